#include "guestbook/command_dispatch.h"

#include "commands/delete_command.h"
#include "commands/list_read_commands.h"
#include "commands/locate_command.h"
#include "commands/new_entry_command.h"
#include "commands/update_command.h"
#include "guestbook/change_admission.h"
#include "guestbook/run.h"
#include "pages/delete_page.h"
#include "pages/entry_form.h"
#include "pages/help_page.h"
#include "pages/locate_page.h"
#include "pages/page_frame.h"
#include "pages/update_selection_page.h"
#include "request/form_values.h"
#include "text/ascii_text.h"

namespace {

// A MENU verb always leads to a complete page, the error page included.
struct MenuVerb {
    std::string_view verb;
    void (*show)(Run& run);
};

// A FUNCTION command returns true when it has written its page, 0 when it has
// left its message in the run's status for the error page. A command that changes
// the table runs only once the request has passed AdmitTableChange.
struct FunctionVerb {
    std::string_view verb;
    bool (*run)(Run& run);
    bool changesTable = false;
};

// What the guestbook answers to, tried in this order; the first verb equal
// to the request's (A-Z without case, whole words) wins.
constexpr MenuVerb MenuVerbs[] = {
    {"NEW",
     [](Run& run) { WriteEntryForm(run.status.Text(), {GuestEntry{}}, EntryFormMode::New); }},
    {"LIST", [](Run& run) { ListCommand(run); }},
    {"READ", [](Run& run) { ReadCommand(run); }},
    {"UPDATE", [](Run& run) { WriteUpdateSelectionPage(run.status.Text()); }},
    {"LOCATE", [](Run& run) { WriteLocatePage(run.status.Text()); }},
    {"DELETE", [](Run& run) { WriteDeletePage(run.status.Text()); }},
    {"HELP", [](Run&) { WriteHelpPage(); }},
    {"MENU", [](Run&) { WriteWelcomePage(); }},
};

// The commands the pages' forms post, tried in this order.
constexpr FunctionVerb FunctionVerbs[] = {
    {"NEW", NewEntryCommand, true},    {"UPDATE", UpdateCommand},
    {"MODIFY", ModifyCommand, true},   {"LISTBACK", ListBackCommand},
    {"LISTNEXT", ListNextCommand},     {"READGOTO", ReadGotoCommand},
    {"LOCATENEXT", LocateNextCommand}, {"DELETE", DeleteCommand, true},
};

}  // namespace

FormValue ReadVerbText(const FormList& form, std::string_view name, VerbText& verb) {
    const FormValue result = GetFormText(form, name, verb.data(), VerbWidth);
    TrimTrailingBlanks(verb.data());
    return result;
}

bool DispatchMenu(Run& run) {
    run.status.Set("Ready");
    VerbText verb;
    if (ReadVerbText(run.request.form, "MENU", verb) != FormValue::Copied)
        return false;
    for (const MenuVerb& entry : MenuVerbs) {
        if (EqualsIgnoringAsciiCase(verb.data(), entry.verb)) {
            entry.show(run);
            return true;
        }
    }
    return false;
}

bool DispatchFunction(Run& run) {
    VerbText verb;
    if (ReadVerbText(run.request.form, "FUNCTION", verb) != FormValue::Copied) {
        run.status.Set("Invalid Response");
        return false;
    }
    for (const FunctionVerb& entry : FunctionVerbs) {
        if (!EqualsIgnoringAsciiCase(verb.data(), entry.verb))
            continue;
        if (entry.changesTable && !AdmitTableChange(run))
            return false;
        return entry.run(run);
    }
    return false;
}
