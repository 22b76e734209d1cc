// The programs as they ship. Every request is a fresh process, so they are
// linked statically (MARROWBY_STATIC) and start without the dynamic loader;
// the rest of the suite runs their dynamically linked twins, built from the
// same objects, because the preloaded libfaketime that pins its clock reaches
// no static program. Here the shipped programs must answer each kind of
// request with the twin's page. Neither run is pinned, so the date and time
// texts of the pages and of the stored entries are compared by their shape.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

using guestbook::FormFields;

// The types of the file's program headers; empty when it is no ELF file of
// this machine's word size.
std::vector<ElfW(Word)> ProgramHeaderTypes(const std::filesystem::path& program) {
    const std::string bytes = ReadFileBytes(program);
    ElfW(Ehdr) header{};
    if (bytes.size() < sizeof header)
        return {};
    std::memcpy(&header, bytes.data(), sizeof header);
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != nativeClass || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phoff + std::size_t{header.e_phnum} * sizeof(ElfW(Phdr)) > bytes.size())
        return {};
    std::vector<ElfW(Word)> types;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) programHeader{};
        std::memcpy(&programHeader, bytes.data() + header.e_phoff + i * sizeof programHeader,
                    sizeof programHeader);
        types.push_back(programHeader.p_type);
    }
    return types;
}

// A program the kernel starts on its own: no interpreter (the dynamic
// loader) named, and no dynamic section for one to work through.
bool IsStaticallyLinked(const std::vector<ElfW(Word)>& types) {
    return std::find(types.begin(), types.end(), ElfW(Word){PT_INTERP}) == types.end() &&
           std::find(types.begin(), types.end(), ElfW(Word){PT_DYNAMIC}) == types.end();
}

TEST(ShippedPrograms, AreStaticallyLinkedWhenBuiltSo) {
    const bool builtStatic = SHIPPED_STATICALLY_LINKED;
    for (const auto& [shipped, twin] : {std::pair{ShippedMarrowbyProgram(), MarrowbyProgram()},
                                        std::pair{ShippedEchostatsProgram(), EchostatsProgram()}}) {
        const auto twinTypes = ProgramHeaderTypes(twin);
        ASSERT_FALSE(twinTypes.empty()) << twin;
        EXPECT_FALSE(IsStaticallyLinked(twinTypes)) << twin;
        const auto shippedTypes = ProgramHeaderTypes(shipped);
        ASSERT_FALSE(shippedTypes.empty()) << shipped;
        EXPECT_EQ(IsStaticallyLinked(shippedTypes), builtStatic) << shipped;
    }
}

enum class Program { Guestbook, Echo };

struct Request {
    const char* what;
    Program program;
    const char* method;  // "" for a run started by hand, with no request
    FormFields form;     // the query of a GET, the body of a POST
};

FormFields Menu(const std::string& verb) {
    return {{"FILEBASE", "MARROWBY"}, {"MENU", verb}};
}

FormFields Function(const std::string& verb, const FormFields& fields) {
    FormFields form{{"FILEBASE", "MARROWBY"}, {"FUNCTION", verb}};
    form.insert(form.end(), fields.begin(), fields.end());
    return form;
}

FormFields SearchName(const std::string& value) {
    return Function("LOCATENEXT", {{"FIELDNAME", "NAME"},
                                   {"FIELDNUM", "2"},
                                   {"NAME", value},
                                   {"LOCATEVALUE", "0"},
                                   {"RECORD", "1"},
                                   {"DIRECTION", "0"}});
}

// In order: each run sees the table the runs before it left.
const std::vector<Request>& Requests() {
    static const std::vector<Request> requests{
        {"set-up run", Program::Guestbook, "", {}},
        {"welcome page", Program::Guestbook, "GET", {}},
        {"help", Program::Guestbook, "POST", Menu("HELP")},
        {"entry form", Program::Guestbook, "POST", Menu("NEW")},
        {"sign Ann", Program::Guestbook, "POST",
         Function("NEW", guestbook::EntryFields(sample::Ann))},
        {"sign in markup", Program::Guestbook, "POST",
         Function("NEW", guestbook::EntryFields(sample::BobInMarkup))},
        {"list", Program::Guestbook, "POST", Menu("LIST")},
        {"read", Program::Guestbook, "POST", Menu("READ")},
        {"read page 2", Program::Guestbook, "POST", Function("READGOTO", {{"RECORD", "2"}})},
        {"search page", Program::Guestbook, "POST", Menu("LOCATE")},
        {"search found", Program::Guestbook, "POST", SearchName("bob")},
        {"search not found", Program::Guestbook, "POST", SearchName("nobody")},
        {"update selection", Program::Guestbook, "POST", Menu("UPDATE")},
        {"edit form", Program::Guestbook, "POST", Function("UPDATE", {{"RECORD", "1"}})},
        {"delete page", Program::Guestbook, "POST", Menu("DELETE")},
        {"delete", Program::Guestbook, "POST",
         Function("DELETE", {{"PAGE", "2"}, {"PASSWORD", sample::BobInMarkup.password}})},
        {"wrong password", Program::Guestbook, "POST",
         Function("DELETE", {{"PAGE", "1"}, {"PASSWORD", "x"}})},
        {"echo GET", Program::Echo, "GET", {{"a", "<1>"}}},
        {"echo POST", Program::Echo, "POST", {{"b", "2"}}},
    };
    return requests;
}

CgiResult RunAs(const Request& request, const std::filesystem::path& program,
                const std::filesystem::path& dir) {
    const std::string form = guestbook::FormBody(request.form);
    const std::string method = request.method;
    CgiRequest run{
        .program = program,
        .startedAs = dir / (request.program == Program::Guestbook ? "marrowby" : "echostats"),
        .environment = {{"SERVER_NAME", "guestbook.test"}, {"HTTP_USER_AGENT", "test"}},
        .body = {},
        .workingDirectory = dir,
        .fakeTime = ""};
    if (method == "GET") {
        run.environment.insert({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", form}});
    } else if (method == "POST") {
        run.environment.insert({{"REQUEST_METHOD", "POST"},
                                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                {"CONTENT_LENGTH", std::to_string(form.size())}});
        run.body = form;
    }
    return RunCgi(run);
}

// The date and time texts as the pages and the DATE and TIME values show
// them, "YYYY/MM/DD" and "HH:MM:SS", replaced by their shape.
std::string ClockTextsByShape(const std::string& text) {
    static const std::regex date("[0-9]{4}/[0-9]{2}/[0-9]{2}");
    static const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(std::regex_replace(text, date, "YYYY/MM/DD"), time, "HH:MM:SS");
}

// The table with its clock-dependent bytes by shape: the DATE and TIME of
// each entry, and the header's date of the last change (bytes 1 to 3).
std::string TableByShape(std::string table) {
    if (table.size() > 3)
        table.replace(1, 3, "YMD");
    return ClockTextsByShape(table);
}

// The error log beside the program with its clock texts by shape and the
// directory it names as "DIR".
std::string ErrorLogByShape(const std::filesystem::path& dir) {
    std::string log = ClockTextsByShape(ReadFileBytes(guestbook::ErrorLogPath(dir)));
    const std::string named = dir.string();
    for (std::size_t at = log.find(named); at != std::string::npos; at = log.find(named, at))
        log.replace(at, named.size(), "DIR");
    return log;
}

TEST(ShippedPrograms, AnswerEveryRequestAsTheirDynamicTwinsDo) {
    ScratchDirectory shippedDir;
    ScratchDirectory twinDir;
    for (const Request& request : Requests()) {
        SCOPED_TRACE(request.what);
        const bool guestbookRun = request.program == Program::Guestbook;
        const CgiResult shipped =
            RunAs(request, guestbookRun ? ShippedMarrowbyProgram() : ShippedEchostatsProgram(),
                  shippedDir.path());
        const CgiResult twin =
            RunAs(request, guestbookRun ? MarrowbyProgram() : EchostatsProgram(), twinDir.path());
        EXPECT_EQ(shipped.exitCode, 0);
        EXPECT_EQ(twin.exitCode, 0);
        const std::string page = ClockTextsByShape(shipped.output);
        EXPECT_NE(page.find("Date - YYYY/MM/DD - Time - HH:MM:SS"), std::string::npos)
            << shipped.output;
        EXPECT_EQ(page, ClockTextsByShape(twin.output));
    }
    const std::string table = ReadFileBytes(guestbook::TablePath(shippedDir.path()));
    EXPECT_NE(table.find(sample::Ann.name), std::string::npos);
    EXPECT_EQ(TableByShape(table),
              TableByShape(ReadFileBytes(guestbook::TablePath(twinDir.path()))));
    EXPECT_EQ(ErrorLogByShape(shippedDir.path()), ErrorLogByShape(twinDir.path()));
}

}  // namespace
