/*
 * Builds the tool's messages and exit statuses as plain values and prints them in one place.
 * CouldNot, Note and UsageError all end in Said, which stores status and text together; none of
 * the text reaches standard error until WriteResult passes it through PrintableLines.
 */
#include "admin/tool_result.h"

#include <cstdio>

#include "admin/printable_text.h"
#include "store/file_access.h"

ToolResult ToolResult::CouldNot(std::string_view message) {
    std::string text = "marrowby-admin: ";
    text += message;
    text += '\n';
    return Said(ExitCouldNot, std::move(text));
}

ToolResult ToolResult::CouldNot(std::string_view message, const StoreResult& failure) {
    LogFailure(failure);
    return CouldNot(message);
}

ToolResult ToolResult::Note(std::string_view message) {
    // Made as a failure to get the same prefix and line end, then turned to ExitDone, so callers
    // that test the result carry on.
    ToolResult note = CouldNot(message);
    note.status_ = ExitDone;
    return note;
}

ToolResult ToolResult::UsageError(std::string_view verb, std::string_view message) {
    std::string text = "marrowby-admin: ";
    text += verb;
    text += ": ";
    text += message;
    text += "\n(marrowby-admin TABLE ";
    text += verb;
    text += " --help tells how to use it)\n";
    return Said(ExitUsage, std::move(text));
}

ToolResult ToolResult::Said(int status, std::string text) {
    ToolResult result;
    result.status_ = status;
    result.text_ = std::move(text);
    return result;
}

ToolResult& ToolResult::Then(const ToolResult& later) {
    // ExitDone then ExitCouldNot gives ExitCouldNot; ExitUsage then ExitCouldNot stays ExitUsage.
    if (status_ == ExitDone)
        status_ = later.status_;
    text_ += later.text_;
    return *this;
}

void WriteNote(std::string_view message) {
    (void)WriteResult(ToolResult::Note(message));
}

int WriteResult(const ToolResult& result) {
    if (!result.Text().empty()) {
        const std::string shown = PrintableLines(result.Text());
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
    return result.Status();
}
