#include "tests/support/guestbook_requests.h"

#include "tests/support/expected_frame.h"

namespace guestbook {

std::filesystem::path TablePath(const std::filesystem::path& directory) {
    return directory / "marrowby.DBF";
}

std::filesystem::path ErrorLogPath(const std::filesystem::path& directory) {
    return directory / "marrowby.ERR";
}

std::string FormBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return body;
}

CgiResult PostRaw(const std::filesystem::path& directory, const FormFields& fields,
                  const std::string& fakeTime) {
    std::string body = FormBody(fields);
    return RunCgi({.program = MarrowbyProgram(),
                   .startedAs = directory / "marrowby",
                   .environment = {{"REQUEST_METHOD", "POST"},
                                   {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                   {"CONTENT_LENGTH", std::to_string(body.size())}},
                   .body = body,
                   .workingDirectory = directory,
                   .fakeTime = fakeTime});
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
    FormFields withVerb{{"FUNCTION", verb}};
    withVerb.insert(withVerb.end(), fields.begin(), fields.end());
    return PostForm(directory, withVerb, fakeTime);
}

FormFields EntryFields(const Entry& entry) {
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
