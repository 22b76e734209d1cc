/*
 * Sends guestbook forms to the program as CGI requests, each request being one run of it. The
 * helpers are layers: signing builds a NEW function post, a function post adds the verb, a form
 * post adds the file base, and the raw post beneath adds no field. They end in SendTo, which
 * encodes the fields, places them in the query string or the body according to the method, and
 * hands the request to RunCgi. The overloads without a clock argument pass expected::FakeTime, so
 * pages and records carry a known time.
 */
#include "tests/support/guestbook_requests.h"

#include <cctype>
#include <utility>

#include "tests/support/expected_record.h"

namespace guestbook {

std::filesystem::path TablePath(const std::filesystem::path& directory) {
    return directory / "marrowby.DBF";
}

std::filesystem::path ErrorLogPath(const std::filesystem::path& directory) {
    return directory / "marrowby.ERR";
}

// Joins the pairs in the order given, with no merging, so a repeated name is sent twice; an empty
// list gives an empty string.
std::string FormBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return body;
}

namespace {

CgiResult SendTo(const std::filesystem::path& program, const std::filesystem::path& directory,
                 const std::string& method, const FormFields& fields, ServerVariables variables,
                 const std::string& fakeTime) {
    std::string data = FormBody(fields);
    // Set after the caller's variables came in, so the method here wins over a REQUEST_METHOD
    // among them.
    variables["REQUEST_METHOD"] = method;
    // Compares without regard to case, so "post" counts as a post too, while the program still
    // gets the method as spelled. The length test comes first and guards the indexing.
    const bool posted = method.size() == 4 && std::toupper(method[0]) == 'P' &&
                        std::toupper(method[1]) == 'O' && std::toupper(method[2]) == 'S' &&
                        std::toupper(method[3]) == 'T';
    if (!posted) {
        // exchange leaves data empty, so the body passed below is empty and the fields travel in
        // the query string alone.
        variables["QUERY_STRING"] = std::exchange(data, "");
    } else {
        variables["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
        variables["CONTENT_LENGTH"] = std::to_string(data.size());
    }
    return RunCgi({.program = program,
                   .startedAs = directory / "marrowby",
                   .environment = std::move(variables),
                   .body = data,
                   .workingDirectory = directory,
                   .fakeTime = fakeTime});
}

CgiResult Send(const std::filesystem::path& directory, const std::string& method,
               const FormFields& fields, ServerVariables variables, const std::string& fakeTime) {
    return SendTo(MarrowbyProgram(), directory, method, fields, std::move(variables), fakeTime);
}

}  // namespace

CgiResult PostFunctionTo(const std::filesystem::path& program,
                         const std::filesystem::path& directory, const std::string& verb,
                         const FormFields& fields) {
    FormFields all{{"FILEBASE", "MARROWBY"}, {"FUNCTION", verb}};
    all.insert(all.end(), fields.begin(), fields.end());
    return SendTo(program, directory, "POST", all, {}, expected::FakeTime);
}

CgiResult PostRaw(const std::filesystem::path& directory, const FormFields& fields,
                  const std::string& fakeTime) {
    return Send(directory, "POST", fields, {}, fakeTime);
}

CgiResult SendFunction(const std::filesystem::path& directory, const std::string& method,
                       const std::string& verb, const FormFields& fields,
                       const ServerVariables& variables) {
    return SendFunction(directory, method, verb, fields, variables, expected::FakeTime);
}

CgiResult SendFunction(const std::filesystem::path& directory, const std::string& method,
                       const std::string& verb, const FormFields& fields,
                       const ServerVariables& variables, const std::string& fakeTime) {
    // PostForm always posts, so the fields are put together here, where the method and variables
    // can be the caller's.
    FormFields all{{"FILEBASE", "MARROWBY"}, {"FUNCTION", verb}};
    all.insert(all.end(), fields.begin(), fields.end());
    return Send(directory, method, all, variables, fakeTime);
}

CgiResult PostForm(const std::filesystem::path& directory, const FormFields& fields) {
    return PostForm(directory, fields, expected::FakeTime);
}

CgiResult PostForm(const std::filesystem::path& directory, const FormFields& fields,
                   const std::string& fakeTime) {
    FormFields withFileBase{{"FILEBASE", "MARROWBY"}};
    withFileBase.insert(withFileBase.end(), fields.begin(), fields.end());
    return PostRaw(directory, withFileBase, fakeTime);
}

CgiResult PostMenu(const std::filesystem::path& directory, const std::string& verb) {
    return PostForm(directory, {{"MENU", verb}});
}

CgiResult PostFunction(const std::filesystem::path& directory, const std::string& verb,
                       const FormFields& fields) {
    return PostFunction(directory, verb, fields, expected::FakeTime);
}

CgiResult PostFunction(const std::filesystem::path& directory, const std::string& verb,
                       const FormFields& fields, const std::string& fakeTime) {
    // PostForm then puts FILEBASE in front, so the program receives FILEBASE, FUNCTION and then
    // fields.
    FormFields withVerb{{"FUNCTION", verb}};
    withVerb.insert(withVerb.end(), fields.begin(), fields.end());
    return PostForm(directory, withVerb, fakeTime);
}

FormFields EntryFields(const Entry& entry) {
    // Empty values are sent as well, so the form has twelve fields whatever the entry holds.
    return {{"NAME", entry.name},       {"ADDRESS", entry.address}, {"CITY", entry.city},
            {"STATE", entry.state},     {"COUNTRY", entry.country}, {"POSTAL", entry.postal},
            {"PHONE", entry.phone},     {"EMAIL", entry.email},     {"FAX", entry.fax},
            {"WEBPAGE", entry.webPage}, {"COMMENT", entry.comment}, {"PASSWORD", entry.password}};
}

CgiResult SignBook(const std::filesystem::path& directory, const Entry& entry) {
    return SignBook(directory, entry, expected::FakeTime);
}

CgiResult SignBook(const std::filesystem::path& directory, const Entry& entry,
                   const std::string& fakeTime) {
    return PostFunction(directory, "NEW", EntryFields(entry), fakeTime);
}

// Signs Guest 1 with pass1, Guest 2 with pass2 and so on, one run after another, and stops at the
// first nonzero exit code. A count of zero or less runs nothing and returns true. Up to 9999 the
// password fits the 8 characters that RecordBytes gives it.
bool SignBookTimes(const std::filesystem::path& directory, int count) {
    for (int i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        if (SignBook(directory, {.name = "Guest " + number, .password = "pass" + number})
                .exitCode != 0)
            return false;
    }
    return true;
}

}  // namespace guestbook
