/*
 * Writes the opening tag and hidden inputs that forms share; the caller closes the form.
 */
#include "pages/form_lines.h"

#include "request/instance_config.h"

void WriteFormStart() {
    WriteTemplate("<FORM METHOD=%c%s%c ACTION=%c%s%c> \n", {"POST", ScriptUrl});
}

void WriteHiddenInput(std::string_view name, TemplateArgument value) {
    WriteTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n", {name, value});
}

void WriteHiddenNumber(std::string_view name, std::int32_t value) {
    WriteTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n", {name, value});
}

// Without this input a post is answered with the welcome page, not its command.
void WriteFileBaseInput() {
    WriteHiddenInput("FILEBASE", FileBaseValue);
}
