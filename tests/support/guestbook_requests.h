// Requests to the guestbook as its own pages post them, for black-box tests
// that drive the real program in a scratch directory:
//
//     ScratchDirectory dir;
//     guestbook::SignBook(dir.path(), {.name = "Ann", .password = "secret"});
//     CgiResult run = guestbook::PostFunction(dir.path(), "DELETE",
//                                             {{"PAGE", "1"}, {"PASSWORD", "secret"}});
//
// Every request carries FILEBASE=MARROWBY first, is posted the way a browser
// posts a form (url-encoded body, CONTENT_TYPE and CONTENT_LENGTH set), and
// runs with the clock pinned to expected::FakeTime unless told otherwise. The
// program is started as <directory>/marrowby, so the table is
// <directory>/marrowby.DBF and the error log <directory>/marrowby.ERR.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cgi_process.h"

namespace guestbook {

// Form fields in the order they are posted; names may repeat.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The twelve typed fields of the entry form, as a visitor fills them in.
struct Entry {
    std::string name{};
    std::string address{};
    std::string city{};
    std::string state{};
    std::string country{};
    std::string postal{};
    std::string phone{};
    std::string email{};
    std::string fax{};
    std::string webPage{};
    std::string comment{};
    std::string password{};
};

std::filesystem::path TablePath(const std::filesystem::path& directory);
std::filesystem::path ErrorLogPath(const std::filesystem::path& directory);

// name=value pairs url-encoded and joined with "&", in the given order.
std::string FormBody(const FormFields& fields);

// Posts the fields as they are, FILEBASE not added.
CgiResult PostRaw(const std::filesystem::path& directory, const FormFields& fields,
                  const std::string& fakeTime);
// Posts FILEBASE=MARROWBY and then the fields.
CgiResult PostForm(const std::filesystem::path& directory, const FormFields& fields);
CgiResult PostForm(const std::filesystem::path& directory, const FormFields& fields,
                   const std::string& fakeTime);

// A button of the command bar: FILEBASE and MENU=verb.
CgiResult PostMenu(const std::filesystem::path& directory, const std::string& verb);
// A form of a page: FILEBASE, FUNCTION=verb, then the fields.
CgiResult PostFunction(const std::filesystem::path& directory, const std::string& verb,
                       const FormFields& fields);
CgiResult PostFunction(const std::filesystem::path& directory, const std::string& verb,
                       const FormFields& fields, const std::string& fakeTime);

// PostFunction with the clock pinned to expected::FakeTime, run by the
// given program (the Linux build's or the Windows one, say) instead of
// MarrowbyProgram().
CgiResult PostFunctionTo(const std::filesystem::path& program,
                         const std::filesystem::path& directory, const std::string& verb,
                         const FormFields& fields);

// CGI variables a web server adds to the request's own, such as
// REMOTE_ADDR, HTTP_HOST, HTTP_ORIGIN or MARROWBY_CHANGE_LIMIT.
using ServerVariables = std::map<std::string, std::string>;

// FILEBASE, FUNCTION=verb and the fields, sent by method: url-encoded in the
// body for a POST (in any letter case), in QUERY_STRING for any other, with
// the server's variables added.
CgiResult SendFunction(const std::filesystem::path& directory, const std::string& method,
                       const std::string& verb, const FormFields& fields,
                       const ServerVariables& variables);
CgiResult SendFunction(const std::filesystem::path& directory, const std::string& method,
                       const std::string& verb, const FormFields& fields,
                       const ServerVariables& variables, const std::string& fakeTime);

// The twelve fields of an entry in the entry form's order (NAME ... COMMENT,
// PASSWORD), as the Send button posts them.
FormFields EntryFields(const Entry& entry);

// Posts the entry form in NEW mode: FUNCTION=NEW and the twelve fields.
CgiResult SignBook(const std::filesystem::path& directory, const Entry& entry);
CgiResult SignBook(const std::filesystem::path& directory, const Entry& entry,
                   const std::string& fakeTime);

// Signs the book count times with entries named "Guest 1", "Guest 2", ...
// and passwords "pass1", "pass2", ...; true when every run answered with
// exit code 0.
bool SignBookTimes(const std::filesystem::path& directory, int count);

}  // namespace guestbook
