/*
 * Turns a filled ModerationView into the moderation page's HTML, or a reason into a short refusal
 * page. Both start with the same head, which also ends the HTTP headers, so no header can follow
 * it. The full page then writes its sections in a fixed order, and each change it offers is a
 * small form holding the moderator's token, the thing to change and a button that names the
 * action. Nothing here reads the table or sorts; strings taken from the view pass through Escaped
 * on their way out.
 */
#include "moderate/moderation_page.h"

#include "request/output_stream.h"

namespace {

// An empty status leaves the Status header out, which CGI takes as 200 OK. One that is given has
// to come before the blank line written below, where the headers end.
void WriteHead(std::string_view status) {
    if (!status.empty())
        WriteTemplate("Status: %s\n", {status});
    // A page of the moderators' own: no cache keeps it, and the token in it
    // is never stored.
    WriteText(
        "Content-type: text/html; charset=utf-8\n"
        "Cache-Control: no-store\n"
        "\n"
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Moderation - Marrowby</title>\n"
        "<link rel=\"stylesheet\" href=\"/marrowby/moderate.css\">\n"
        "</head>\n"
        "<body>\n");
}

// Leaves the form open: the caller adds its fields and button and must write the closing tag. Each
// form needs the token, because a post whose TOKEN does not match is refused before its ACTION is
// looked at.
void WriteFormStart(std::string_view token) {
    WriteTemplate(
        "<form method=\"post\" action=\"%s\">"
        "<input type=\"hidden\" name=\"TOKEN\" value=\"%s\">",
        {ModeratePageUrl, Escaped{token}});
}

void WriteButton(std::string_view action, std::string_view label) {
    WriteTemplate("<button type=\"submit\" name=\"ACTION\" value=\"%s\">%s</button>",
                  {action, label});
}

std::string_view StateText(ShownEntry::State state) {
    switch (state) {
        case ShownEntry::State::Held:
            return "waiting for approval";
        case ShownEntry::State::Live:
            return "shown";
        case ShownEntry::State::Hidden:
            return "hidden";
        case ShownEntry::State::Deleted:
            return "deleted by its visitor";
    }
    // Reached only by a value outside the enumerators above; the cell then stays empty.
    return "";
}

void WriteEntryActions(const ShownEntry& entry, std::string_view token) {
    WriteFormStart(token);
    // Posts the version, not the bare number: for a held entry it can be 12@ followed by a mark
    // made from the entry as it was read for this page, so the post also says which content the
    // moderator saw.
    WriteTemplate("<input type=\"hidden\" name=\"ENTRY\" value=\"%s\">", {Escaped{entry.version}});
    if (entry.state == ShownEntry::State::Held) {
        WriteButton("approve", "Approve");
        WriteButton("reject", "Reject");
    } else if (entry.state == ShownEntry::State::Live) {
        WriteButton("hide", "Hide");
    } else {
        // Hidden and Deleted both end here, so an entry deleted by its visitor is offered Restore
        // too.
        WriteButton("restore", "Restore");
    }
    WriteText("</form>");
}

// withReasons switches the sixth column between the reasons for holding and the state. Its heading
// and the data-label of its cells are chosen separately and must stay the same.
void WriteEntryTable(std::string_view caption, const std::vector<ShownEntry>& entries,
                     bool withReasons, std::string_view token) {
    WriteTemplate(
        "<table>\n<caption>%s</caption>\n<thead><tr><th scope=\"col\">No.</th>"
        "<th scope=\"col\">Date</th><th scope=\"col\">Name</th><th scope=\"col\">Place</th>"
        "<th scope=\"col\">Comment</th><th scope=\"col\">%s</th>"
        "<th scope=\"col\">Action</th></tr></thead>\n<tbody>\n",
        {caption, withReasons ? "Held for" : "State"});
    for (const ShownEntry& entry : entries) {
        // Leaves the Action cell open for the form that follows. A held entry without recorded
        // reasons reads "holding new entries"; the string_view casts give both choices one type,
        // so the reasons are not copied.
        WriteTemplate(
            "<tr><td data-label=\"No.\">%i</td><td data-label=\"Date\">%s</td>"
            "<td data-label=\"Name\">%s</td><td data-label=\"Place\">%s</td>"
            "<td data-label=\"Comment\" class=\"comment\">%s</td><td data-label=\"%s\">%s</td>"
            "<td data-label=\"Action\">",
            {entry.number, Escaped{entry.date}, Escaped{entry.name}, Escaped{entry.place},
             Escaped{entry.comment}, withReasons ? "Held for" : "State",
             Escaped{withReasons ? (entry.reasons.empty() ? std::string_view("holding new entries")
                                                          : std::string_view(entry.reasons))
                                 : StateText(entry.state)}});
        WriteEntryActions(entry, token);
        WriteText("</td></tr>\n");
    }
    WriteText("</tbody>\n</table>\n");
}

void WriteHeldSection(const ModerationView& view) {
    WriteText("<section aria-labelledby=\"held\">\n<h2 id=\"held\">Waiting for approval</h2>\n");
    // The caption's "oldest first" relies on the order in which the view was filled.
    if (view.held.empty())
        WriteText("<p>No entry is waiting for approval.</p>\n");
    else
        WriteEntryTable("Entries waiting for approval, oldest first", view.held, true, view.token);
    WriteText("</section>\n");
}

// Expects page to lie between 1 and pages, as ReadEntries clamps it. With 45 entries that are not
// held, at 20 a page, there are 3 pages, and page 2 links to PAGE=1 and PAGE=3. Held entries are
// not counted, since they appear in full on each page.
void WritePageLinks(const ModerationView& view) {
    if (view.pages <= 1)
        return;
    WriteText("<nav aria-label=\"Pages of entries\"><p>");
    if (view.page > 1)
        WriteTemplate("<a href=\"%s?PAGE=%i\">Newer entries</a> ",
                      {ModeratePageUrl, view.page - 1});
    WriteTemplate("Page %i of %i", {view.page, view.pages});
    if (view.page < view.pages)
        WriteTemplate(" <a href=\"%s?PAGE=%i\">Older entries</a>",
                      {ModeratePageUrl, view.page + 1});
    WriteText("</p></nav>\n");
}

void WriteNewestSection(const ModerationView& view) {
    WriteText("<section aria-labelledby=\"newest\">\n<h2 id=\"newest\">Newest entries</h2>\n");
    if (view.newest.empty())
        WriteText("<p>The book holds no other entry.</p>\n");
    else
        WriteEntryTable("Entries, newest first", view.newest, false, view.token);
    // Written even when the list is empty: if none of this page's entries could be read, the
    // moderator can still move to another page.
    WritePageLinks(view);
    WriteText("</section>\n");
}

void WriteBlockSection(const ModerationView& view) {
    WriteText(
        "<section aria-labelledby=\"blocked\">\n<h2 id=\"blocked\">Block list</h2>\n"
        "<p>A new entry or an edit that holds one of these texts is refused.</p>\n");
    WriteFormStart(view.token);
    // The required and maxlength attributes act in the browser only; ToolWords turns away an empty
    // TEXT again when the form arrives.
    WriteText(
        "<label for=\"block-text\">Text to block</label> "
        "<input type=\"text\" id=\"block-text\" name=\"TEXT\" required maxlength=\"254\"> ");
    WriteButton("block-add", "Add");
    WriteText("</form>\n");
    if (view.blocked.empty()) {
        WriteText("<p>Nothing is blocked.</p>\n");
    } else {
        WriteText("<ul class=\"blocked\">\n");
        for (const std::string& text : view.blocked) {
            WriteTemplate("<li><span>%s</span> ", {Escaped{text}});
            WriteFormStart(view.token);
            // The text itself names what to remove, not its place in the list, so a list that has
            // changed since the page was written cannot make this button point at a different
            // text.
            WriteTemplate("<input type=\"hidden\" name=\"TEXT\" value=\"%s\">", {Escaped{text}});
            WriteButton("block-remove", "Remove");
            WriteText("</form></li>\n");
        }
        WriteText("</ul>\n");
    }
    WriteText("</section>\n");
}

void WriteJournalSection(const ModerationView& view) {
    WriteText("<section aria-labelledby=\"journal\">\n<h2 id=\"journal\">Journal</h2>\n");
    if (view.journal.empty()) {
        // This path returns early, so it has to close the section itself.
        WriteText("<p>No change has been made yet.</p>\n</section>\n");
        return;
    }
    WriteText(
        "<table>\n<caption>The latest changes, newest first</caption>\n<thead><tr>"
        "<th scope=\"col\">Line</th><th scope=\"col\">Time</th><th scope=\"col\">Who</th>"
        "<th scope=\"col\">Change</th><th scope=\"col\">Undo</th></tr></thead>\n<tbody>\n");
    for (const ShownJournalLine& line : view.journal) {
        WriteTemplate(
            "<tr><td data-label=\"Line\">%i</td><td data-label=\"Time\">%s</td>"
            "<td data-label=\"Who\">%s</td><td data-label=\"Change\">%s</td>"
            "<td data-label=\"Undo\">",
            {static_cast<std::uint32_t>(line.number), Escaped{line.time}, Escaped{line.who},
             Escaped{line.what}});
        // The view has already decided whether a line can be undone; otherwise the cell stays
        // empty. LINE is the line's number in the journal, not its row here, and is written as
        // plain digits, the only form ToolWords accepts for an undo.
        if (line.undoable) {
            WriteFormStart(view.token);
            WriteTemplate("<input type=\"hidden\" name=\"LINE\" value=\"%i\">",
                          {static_cast<std::uint32_t>(line.number)});
            WriteButton("undo", "Undo");
            WriteText("</form>");
        }
        WriteText("</td></tr>\n");
    }
    WriteText("</tbody>\n</table>\n</section>\n");
}

}  // namespace

void WriteModerationPage(const ModerationView& view) {
    // Passes no status because the caller writes the Status line of a refused change just before
    // this call, and the headers begun here continue it.
    WriteHead({});
    WriteTemplate(
        "<header>\n<h1>Marrowby moderation</h1>\n<p>Signed in as %s. "
        "<a href=\"/marrowby/marrowby.exe?\">The guestbook</a></p>\n</header>\n<main>\n",
        {Escaped{view.moderator}});
    // A plain GET brings no message and gets no paragraph. The "refused" class marks a refused
    // post as well as a command that ran but did not succeed.
    if (!view.message.empty())
        WriteTemplate("<p role=\"status\" class=\"%s\">%s</p>\n",
                      {view.failed ? "message refused" : "message", Escaped{view.message}});
    WriteHeldSection(view);
    WriteNewestSection(view);
    WriteBlockSection(view);
    WriteJournalSection(view);
    WriteText("</main>\n</body>\n</html>\n");
}

// Needs no view, so it can answer before the table or the token has been read. It is a complete
// page with its own head and must not be combined with WriteModerationPage. An empty status suits
// an answer that is no error, such as a guestbook without entries.
void WriteRefusalPage(std::string_view status, std::string_view reason) {
    WriteHead(status);
    WriteTemplate(
        "<main>\n<h1>Marrowby moderation</h1>\n<p role=\"alert\" class=\"message refused\">%s</p>\n"
        "<p><a href=\"%s\">Back to the moderation page</a></p>\n</main>\n</body>\n</html>\n",
        {Escaped{reason}, ModeratePageUrl});
}
