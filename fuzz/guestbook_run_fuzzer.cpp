// Whole runs of the guestbook over arbitrary form data: the intake, the
// dispatch, every command and page, and the store, on a small table of three
// entries that is put back before each run. Each run starts from the state
// a fresh process has.
//
// What must hold for any request:
//  - no crash, no memory error, no undefined behaviour, no exception;
//  - exactly one complete page: one response header, at the very start, and
//    the page's end;
//  - the table still opens afterwards, no entry is lost, and every record
//    the header counts has a proper deletion flag.
//
// The first input byte chooses the delivery: bit 0 a GET (the data up to its
// first NUL as the query string) rather than a POST body, bit 1 leaving out
// the FILEBASE pair that every page's form carries and the data otherwise
// starts with, bit 2 adding what a browser behind a web server brings: the
// client's address, counted against a limit of two changes a minute, and a
// Host with an Origin of the same site, or with bit 3 of another site. Bit 4
// holds new entries for approval, with the third entry held already: it
// must stay hidden whatever the request.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "guestbook/request_flow.h"
#include "guestbook/run.h"
#include "request/output_stream.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

using fuzzing::Require;

constexpr std::uint32_t SeededEntries = 3;
constexpr std::string_view ResponseHeader = "Content-type: text/html\n\n";
constexpr std::string_view PageEnd = "</BODY></HTML> \n";

fuzzing::RequestEnvironment Environment;

struct Site {
    std::filesystem::path program;
    std::filesystem::path table;
    std::filesystem::path errorLog;
    std::filesystem::path heldList;
    std::string seededTable;
};

using Variables = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint8_t HoldingChoice = 16;
// Entries that look like spam held too: the rules run on whatever is posted.
constexpr std::uint8_t SuspectChoice = 32;
constexpr std::size_t HeldFlagOffset = 481 + (SeededEntries - 1) * 581;  // record 3's flag

Variables BrowserVariables(std::uint8_t choice) {
    Variables variables;
    if ((choice & HoldingChoice) != 0)
        variables.emplace_back("MARROWBY_HOLD_NEW", "1");
    if ((choice & SuspectChoice) != 0)
        variables.emplace_back("MARROWBY_HOLD_SUSPECT", "1");
    if ((choice & 4) == 0)
        return variables;
    variables.insert(
        variables.end(),
        {{"REMOTE_ADDR", "192.0.2.7"},
         {"MARROWBY_CHANGE_LIMIT", "2"},
         {"HTTP_HOST", "guestbook.test"},
         {"HTTP_ORIGIN", (choice & 8) != 0 ? "http://elsewhere.test" : "http://guestbook.test"}});
    return variables;
}

// Runs one request with its page collected in a memory file.
std::string RunPage(const Site& site, const std::string& method, const std::string& data,
                    Variables variables) {
    if (method == "GET") {
        variables.insert(variables.end(), {{"REQUEST_METHOD", "GET"},
                                           {"QUERY_STRING", data.substr(0, data.find('\0'))}});
    } else {
        variables.insert(variables.end(), {{"REQUEST_METHOD", "POST"},
                                           {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                           {"CONTENT_LENGTH", std::to_string(data.size())}});
        fuzzing::SetStandardInput(data);
    }
    Environment.Set(std::move(variables));
    const int page = ::memfd_create("page", MFD_CLOEXEC);
    Require(page >= 0, "memfd_create");
    const int standardOutput = ::dup(STDOUT_FILENO);
    ::dup2(page, STDOUT_FILENO);
    DiscardOutput();
    Run run;
    RunRequest(run, site.program.c_str());
    FlushOutput();
    ::dup2(standardOutput, STDOUT_FILENO);
    ::close(standardOutput);
    std::string output(static_cast<std::size_t>(::lseek(page, 0, SEEK_END)), '\0');
    ::pread(page, output.data(), output.size(), 0);
    ::close(page);
    return output;
}

const Site& TheSite() {
    static const Site site = [] {
        const std::filesystem::path& directory = fuzzing::RunDirectory("run");
        Site made{directory / "marrowby",
                  directory / "marrowby.DBF",
                  directory / "marrowby.ERR",
                  directory / "marrowby.HLD",
                  {}};
        for (std::uint32_t i = 1; i <= SeededEntries; ++i) {
            const std::string n = std::to_string(i);
            RunPage(
                made, "POST",
                "FILEBASE=MARROWBY&FUNCTION=NEW&NAME=Guest+" + n +
                    "&ADDRESS=&CITY=Town&STATE=&COUNTRY=" +
                    "&POSTAL=&PHONE=&EMAIL=&FAX=&WEBPAGE=&COMMENT=Line+one%0D%0Aline+two&PASSWORD=pass" +
                    n,
                {});
        }
        made.seededTable = fuzzing::ReadFile(made.table);
        Require(made.seededTable.size() == 483 + SeededEntries * 581,
                "the seed table was not signed");
        return made;
    }();
    return site;
}

void RequireOnePage(const std::string& output) {
    Require(output.starts_with(ResponseHeader),
            "the answer does not start with the response header");
    Require(output.find(ResponseHeader, 1) == std::string::npos, "the answer holds two pages");
    Require(output.ends_with(PageEnd), "the page is not complete");
}

void RequireTableIntact(const Site& site, bool holding) {
    static LockWaitAllowance lockWait;
    Table table;
    Require(InitTable(table, site.program.string()), "the scratch program path is refused");
    DefineTable(table, table.files);
    Require(static_cast<bool>(OpenTable(table, lockWait)), "the table no longer opens");
    const std::uint32_t count = table.recordCount;
    Require(count >= SeededEntries, "an entry was lost");
    for (std::uint32_t n = 1; n <= count; ++n) {
        GuestEntry entry;
        Require(static_cast<bool>(ReadRecord(table, n, entry)), "a counted record cannot be read");
        const std::int16_t flag = entry.deletionFlag;
        Require(flag == LiveRecordFlag || flag == DeletedRecordFlag,
                "a record has a broken deletion flag");
        Require(!holding || n != SeededEntries || flag == DeletedRecordFlag,
                "a held entry was made live");
    }
    CloseTable(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const Site& site = TheSite();
    const std::string method = (bytes[0] & 1) != 0 ? "GET" : "POST";
    std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    if ((bytes[0] & 2) == 0)
        data = "FILEBASE=MARROWBY&" + data;

    const bool holding = (bytes[0] & HoldingChoice) != 0;
    std::string table = site.seededTable;
    std::error_code error;
    std::filesystem::remove(site.heldList, error);
    if (holding) {
        table[HeldFlagOffset] = DeletedRecordFlag;
        fuzzing::WriteFile(site.heldList, "0000000003\n");
    }
    fuzzing::WriteFile(site.table, table);
    std::filesystem::remove(site.errorLog, error);
    RequireOnePage(RunPage(site, method, data, BrowserVariables(bytes[0])));
    RequireTableIntact(site, holding);
    return 0;
}
