// The sample guests the signing, editing, deleting, reading and searching
// tests share, and a book that holds the two ordinary ones:
//
//     sample::TwoEntryBook book;  // Ann as page 1, Bob as page 2
//     CgiResult run = guestbook::PostFunction(book.dir.path(), "DELETE",
//                                             {{"PAGE", "2"}, {"PASSWORD", sample::Bob.password}});
//     EXPECT_EQ(book.current(), book.table);
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"

namespace sample {

// Every field filled, each well within its stored length.
inline const guestbook::Entry Ann{.name = "Ann Example",
                                  .address = "1 High Street",
                                  .city = "Marrowby",
                                  .state = "North Riding",
                                  .country = "England",
                                  .postal = "MB1 2AB",
                                  .phone = "01234 567890",
                                  .email = "ann@example.org",
                                  .fax = "01234 567891",
                                  .webPage = "http://example.org/ann",
                                  .comment = "Lovely village.",
                                  .password = "Secret12"};

inline const guestbook::Entry Bob{.name = "Bob",
                                  .address = "2 Low Lane",
                                  .city = "York",
                                  .state = "Yorks",
                                  .country = "UK",
                                  .postal = "YO1",
                                  .phone = "1",
                                  .email = "bob@example.org",
                                  .fax = "2",
                                  .webPage = "w",
                                  .comment = "c",
                                  .password = "bobpw"};

// Every field filled with a short plain value, as most visitors leave them,
// so a case that changes a few fields shows only what those do.
inline const guestbook::Entry Plain{.name = "Ann",
                                    .address = "a",
                                    .city = "c",
                                    .state = "s",
                                    .country = "k",
                                    .postal = "p",
                                    .phone = "t",
                                    .email = "e",
                                    .fax = "f",
                                    .webPage = "w",
                                    .comment = "m",
                                    .password = "pw"};

// The entry with some fields changed:
//     sample::With(sample::Plain, {{&guestbook::Entry::city, "York"}})
using Change = std::pair<std::string guestbook::Entry::*, std::string>;
inline guestbook::Entry With(guestbook::Entry entry, std::initializer_list<Change> changes) {
    for (const auto& [field, value] : changes) entry.*field = value;
    return entry;
}

// Markup in every field a form sends back, the password and a closing
// TEXTAREA tag included.
inline const guestbook::Entry Markup{.name = "<b>Ann</b> & \"Co\"",
                                     .address = "<i>1</i>",
                                     .city = "A&B",
                                     .state = "\"S\"",
                                     .country = "<c>",
                                     .postal = "&amp;",
                                     .phone = "1<2",
                                     .email = "a\"@b",
                                     .fax = "f>g",
                                     .webPage = "<a href=\"x\">x</a>",
                                     .comment = "</TEXTAREA><script>x & y</script>",
                                     .password = "p<&\"w"};

// A tag, an ampersand and double quotes in every field a page shows.
inline const guestbook::Entry BobInMarkup{.name = "<B>Bob</B> & \"Co\"",
                                          .address = "<I>2</I> & \"Lane\"",
                                          .city = "<C> & \"c\"",
                                          .state = "<S> & \"s\"",
                                          .country = "<K> & \"k\"",
                                          .postal = "<P> & \"p\"",
                                          .phone = "<T> & \"t\"",
                                          .email = "<E> & \"e\"",
                                          .fax = "<F> & \"f\"",
                                          .webPage = "<A HREF=\"x\">&amp;</A>",
                                          .comment = "<SCRIPT>alert(\"&\")</SCRIPT>",
                                          .password = "bobpw"};

// A book signed with Ann as page 1 and Bob as page 2 at the given time;
// table holds its bytes as signed.
struct TwoEntryBook {
    ScratchDirectory dir;
    std::string table;

    explicit TwoEntryBook(const std::string& signTime = expected::FakeTime) {
        guestbook::SignBook(dir.path(), Ann, signTime);
        guestbook::SignBook(dir.path(), Bob, signTime);
        table = ReadFileBytes(guestbook::TablePath(dir.path()));
    }

    std::string current() const { return ReadFileBytes(guestbook::TablePath(dir.path())); }
};

// Every value carries the tag, so a record put together from two writes
// shows as one nobody sent; the comment is long enough to span several disk
// writes of its own.
inline guestbook::Entry TaggedEntry(const std::string& name, const std::string& tag,
                                    const std::string& password) {
    std::string comment;
    while (comment.size() < 230) comment += "Comment " + tag + ". ";
    return {.name = name,
            .address = "Street " + tag,
            .city = "City " + tag,
            .state = "State " + tag,
            .country = "Country " + tag,
            .postal = "P" + tag,
            .phone = "Phone " + tag,
            .email = tag + "@example.org",
            .fax = "Fax " + tag,
            .webPage = "http://example.org/" + tag,
            .comment = comment,
            .password = password};
}

}  // namespace sample
