// The programs as FastCGI applications, driven over their socket the way a
// web server drives them and held against CGI runs of the same requests on
// the same files: every answer byte for byte the CGI run's, every file the
// same afterwards, nothing carried from one request to the next but what is
// on disk, and a broken request costing only itself.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/fastcgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sanitized_build.h"

namespace {

namespace fs = std::filesystem;

using Variables = std::map<std::string, std::string>;

// Every regular file of the directory by name: the table and the files
// beside it.
using Files = std::map<std::string, std::string>;

Files FilesIn(const fs::path& directory) {
    Files files;
    for (const auto& item : fs::directory_iterator(directory)) {
        if (item.is_regular_file() && !item.is_symlink())
            files[item.path().filename().string()] = ReadFileBytes(item.path());
    }
    return files;
}

void PutFiles(const fs::path& directory, const Files& files) {
    for (const auto& [name, bytes] : FilesIn(directory)) {
        if (files.count(name) == 0)
            fs::remove(directory / name);
    }
    for (const auto& [name, bytes] : files) WriteFileBytes(directory / name, bytes);
}

// The names of the files that are not the same in both, and where they
// part: empty when all are the same.
std::string DifferingFiles(const Files& ours, const Files& theirs) {
    std::string differing;
    for (const auto& [name, bytes] : ours) {
        auto other = theirs.find(name);
        if (other == theirs.end()) {
            differing += name + " (only here) ";
        } else if (other->second != bytes) {
            std::size_t at = 0;
            while (at < bytes.size() && at < other->second.size() && bytes[at] == other->second[at])
                ++at;
            differing += name + " (from byte " + std::to_string(at) + ") ";
        }
    }
    for (const auto& [name, bytes] : theirs) {
        if (ours.count(name) == 0)
            differing += name + " (missing) ";
    }
    return differing;
}

struct Sent {
    Variables variables;
    std::string body;
};

// A form posted as the guestbook's pages post it.
Sent Posted(const guestbook::FormFields& fields, Variables extra = {}) {
    Sent sent{std::move(extra), guestbook::FormBody(fields)};
    sent.variables["REQUEST_METHOD"] = "POST";
    sent.variables["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    sent.variables["CONTENT_LENGTH"] = std::to_string(sent.body.size());
    return sent;
}

guestbook::FormFields SigningForm(const std::string& name) {
    guestbook::FormFields form{{"FILEBASE", "MARROWBY"}, {"FUNCTION", "NEW"}};
    const auto fields = guestbook::EntryFields({.name = name, .password = "pw"});
    form.insert(form.end(), fields.begin(), fields.end());
    return form;
}

class FastCgi : public ::testing::Test {
  protected:
    fs::path program() const { return dir_.path() / "marrowby"; }

    // The clock is pinned, as the CGI runs' are, unless pinnedClock is
    // false: libfaketime's own waits may hold a process past a SIGTERM.
    void Start(const fs::path& binary = MarrowbyProgram(), int processes = 1,
               bool pinnedClock = true) {
        app_.emplace(std::vector<std::string>{binary.string()}, dir_.path(), program(),
                     pinnedClock ? expected::FakeTime : "", processes);
    }

    CgiResult Cgi(const Sent& sent, const fs::path& binary = MarrowbyProgram()) {
        return RunCgi({.program = binary,
                       .startedAs = program(),
                       .environment = sent.variables,
                       .body = sent.body,
                       .workingDirectory = dir_.path(),
                       .fakeTime = expected::FakeTime});
    }

    // The request answered by the live process and by a CGI run, each
    // starting from the files as they are: the answers and the files each
    // leaves must be the same. The FastCGI process's files stay.
    CgiResult ExpectSameAsCgi(const Sent& sent, const std::string& what) {
        const Files before = FilesIn(dir_.path());
        const CgiResult cgi = Cgi(sent);
        const Files afterCgi = FilesIn(dir_.path());
        PutFiles(dir_.path(), before);
        const CgiResult served = app_->Send(sent.variables, sent.body);
        EXPECT_EQ(cgi.exitCode, 0) << what;
        EXPECT_EQ(served.exitCode, 0) << what;
        EXPECT_EQ(served.output, cgi.output) << what;
        EXPECT_EQ(DifferingFiles(FilesIn(dir_.path()), afterCgi), "") << what;
        return served;
    }

    // The change counts file holds a secret of its own, made when the file
    // is made: made once here, it is the same for every run that follows.
    void SetUp() override {
        ASSERT_EQ(Cgi(Posted(SigningForm("First"), {{"REMOTE_ADDR", "203.0.113.1"}})).exitCode, 0);
        ASSERT_TRUE(fs::exists(dir_.path() / "marrowby.LIM"));
    }

    ScratchDirectory dir_;
    std::optional<fastcgi::Application> app_;
};

std::string RandomText(std::mt19937& random, std::size_t longest) {
    static const std::string letters =
        "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789&<>\"'%+=.,;:/?#\xc3\xa9\xe2\x82\xac";
    std::uniform_int_distribution<std::size_t> length(0, longest);
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += letters[pick(random)];
    return text;
}

// One request of any kind a visitor, a broken client or a site's settings
// can make, with record numbers around the table's count.
Sent RandomRequest(std::mt19937& random, int signings) {
    auto chance = [&](int in) {
        return std::uniform_int_distribution<int>(0, in - 1)(random) == 0;
    };
    auto number = [&] {
        return std::to_string(std::uniform_int_distribution<int>(-1, signings + 2)(random));
    };
    auto password = [&] { return chance(3) ? RandomText(random, 9) : "pw" + number(); };
    Variables server;
    if (chance(3))
        server["REMOTE_ADDR"] = chance(2) ? "192.0.2.7" : "198.51.100.1";
    if (chance(4))
        server["MARROWBY_CHANGE_LIMIT"] = chance(2) ? "3" : "0";
    if (chance(5))
        server["MARROWBY_HOLD_NEW"] = "1";
    if (chance(4)) {
        server["HTTP_HOST"] = "guests.example";
        server["HTTP_ORIGIN"] = chance(4) ? "http://elsewhere.example" : "http://guests.example";
    }
    auto entry = [&] {
        guestbook::Entry e{.name = chance(8) ? "" : RandomText(random, 45),
                           .address = RandomText(random, 20),
                           .city = RandomText(random, 25),
                           .email = RandomText(random, 12),
                           .webPage = RandomText(random, 50),
                           .comment = RandomText(random, 300),
                           .password = chance(8) ? "" : "pw" + std::to_string(signings + 1)};
        return guestbook::EntryFields(e);
    };
    guestbook::FormFields form{{"FILEBASE", chance(30) ? "OTHER" : "MARROWBY"}};
    auto add = [&](guestbook::FormFields more) {
        form.insert(form.end(), more.begin(), more.end());
    };
    switch (std::uniform_int_distribution<int>(0, 14)(random)) {
        case 0: {
            static const char* menus[] = {"LIST",   "NEW",    "READ", "LOCATE", "HELP",
                                          "UPDATE", "DELETE", "MENU", "BOGUS"};
            add({{"MENU", menus[std::uniform_int_distribution<int>(0, 8)(random)]}});
            break;
        }
        case 1:
        case 2:
            add({{"FUNCTION", "NEW"}});
            add(entry());
            break;
        case 3:
            add({{"FUNCTION", chance(2) ? "LISTNEXT" : "LISTBACK"}, {"RECORD", number()}});
            break;
        case 4:
            add({{"FUNCTION", "READGOTO"}, {"RECORD", number()}});
            break;
        case 5:
            add({{"FUNCTION", "UPDATE"}, {"RECORD", number()}});
            break;
        case 6: {
            add({{"FUNCTION", "MODIFY"}, {"RECORD", number()}});
            guestbook::FormFields fields = entry();
            fields.back().second = password();
            add(fields);
            break;
        }
        case 7:
            add({{"FUNCTION", "DELETE"}, {"PAGE", number()}, {"PASSWORD", password()}});
            break;
        case 8: {
            static const char* columns[] = {"NAME", "CITY", "COMMENT", "EMAIL"};
            const int which = std::uniform_int_distribution<int>(0, 3)(random);
            const int fieldNumbers[] = {2, 4, 12, 9};
            add({{"FIELDNAME", columns[which]},
                 {"FIELDNUM", std::to_string(fieldNumbers[which])},
                 {columns[which], RandomText(random, 3)},
                 {"LOCATEVALUE", chance(2) ? "0" : "1"},
                 {"RECORD", number()},
                 {"DIRECTION", chance(2) ? "0" : "1"}});
            form.insert(form.begin() + 1, {"FUNCTION", "LOCATENEXT"});
            break;
        }
        case 9: {
            // A GET, as a link or a bookmark sends one.
            Sent sent{server, {}};
            sent.variables["REQUEST_METHOD"] = "GET";
            sent.variables["QUERY_STRING"] =
                chance(3) ? "" : "FILEBASE=MARROWBY&MENU=LIST&FUNCTION=" + RandomText(random, 6);
            return sent;
        }
        case 10: {
            // A body shorter than announced, or longer than any form.
            Sent sent = Posted(form, server);
            sent.variables["CONTENT_LENGTH"] = chance(2) ? "70000" : "900";
            return sent;
        }
        case 11: {
            Sent sent = Posted(form, server);
            sent.variables["CONTENT_TYPE"] = chance(2) ? "text/plain" : "";
            if (chance(2))
                sent.variables["REQUEST_METHOD"] = "HEAD";
            return sent;
        }
        case 12: {
            // Form data as no page of ours posts it.
            Sent sent{server, RandomText(random, 200)};
            sent.variables["REQUEST_METHOD"] = "POST";
            sent.variables["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
            sent.variables["CONTENT_LENGTH"] = std::to_string(sent.body.size());
            return sent;
        }
        default:
            add({{"MENU", "LIST"}});
            break;
    }
    return Posted(form, server);
}

TEST_F(FastCgi, LongRandomSequencesAnswerAsCgiRunsDoAndMemoryStaysFlat) {
    Start();
    std::mt19937 random(20270101);
    int signings = 0;
    long residentAtHalf = 0;
    constexpr int Requests = 600;
    for (int i = 0; i < Requests; ++i) {
        const Sent sent = RandomRequest(random, signings);
        const std::string what = "request " + std::to_string(i) + ": " + sent.body;
        ExpectSameAsCgi(sent, what);
        if (sent.body.find("FUNCTION=NEW") != std::string::npos)
            ++signings;
        if (HasFailure())
            return;
        if (i == Requests / 2)
            residentAtHalf = fastcgi::ResidentKilobytes(app_->pid());
    }
    // The second half of the requests, the same kinds as the first, took
    // no more memory for good: each request's memory is given back. (Under
    // AddressSanitizer freed memory is held back on purpose, to catch a
    // later use of it, so the process grows there whatever it does.)
    const long residentAtEnd = fastcgi::ResidentKilobytes(app_->pid());
    if (!SanitizedBuild()) {
        EXPECT_LE(residentAtEnd, residentAtHalf + 256)
            << residentAtHalf << " KB, then " << residentAtEnd;
    }
}

TEST_F(FastCgi, EchostatsAnswersEachRequestWithItsOwnVariables) {
    Start(EchostatsProgram());
    for (const Variables& variables :
         {Variables{{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=<b>&c"}},
          Variables{{"REQUEST_METHOD", "POST"}, {"HTTP_USER_AGENT", "x & y"}}, Variables{}}) {
        const CgiResult cgi = Cgi({variables, {}}, EchostatsProgram());
        const CgiResult served = app_->Send(variables, "ignored body");
        EXPECT_EQ(served.exitCode, 0);
        EXPECT_EQ(served.output, cgi.output);
    }
}

// A table, block list, held list or change counts put in place under a
// live process (a restore, a repair, an upgrade) is what the next request
// finds, as a fresh CGI run would.
TEST_F(FastCgi, FilesPutInPlaceUnderALiveProcessAreTheOnesTheNextRequestUses) {
    Start();
    const Variables limited{{"REMOTE_ADDR", "192.0.2.9"}, {"MARROWBY_CHANGE_LIMIT", "2"}};
    auto sign = [&](const std::string& name, Variables server = {}) {
        return ExpectSameAsCgi(
            Posted(
                [&] {
                    guestbook::FormFields form{{"FILEBASE", "MARROWBY"}, {"FUNCTION", "NEW"}};
                    const auto fields = guestbook::EntryFields({.name = name, .password = "pw"});
                    form.insert(form.end(), fields.begin(), fields.end());
                    return form;
                }(),
                server),
            "signing " + name);
    };
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    auto read = [](int n) {
        return Posted(
            {{"FILEBASE", "MARROWBY"}, {"FUNCTION", "READGOTO"}, {"RECORD", std::to_string(n)}});
    };
    // Replaces a file by renaming another over it, as a restore does.
    auto putInPlace = [&](const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir_.path() / (name + ".new"), bytes);
        fs::rename(dir_.path() / (name + ".new"), dir_.path() / name);
    };

    sign("Ann");
    sign("Bob");
    const std::string twoEntries = ReadFileBytes(guestbook::TablePath(dir_.path()));
    sign("Cy");
    const std::string listOfThree = ExpectSameAsCgi(list, "list of three").output;
    putInPlace("marrowby.DBF", twoEntries);
    EXPECT_NE(ExpectSameAsCgi(list, "list of the restored two").output, listOfThree);
    sign("Dee");

    // The change counts: at the limit, then put back to one change.
    sign("Eve", limited);
    const std::string oneChange = ReadFileBytes(dir_.path() / "marrowby.LIM");
    sign("Fay", limited);
    EXPECT_NE(sign("Gus", limited).output.find("Too Many Changes"), std::string::npos);
    putInPlace("marrowby.LIM", oneChange);
    EXPECT_EQ(sign("Gus", limited).output.find("Too Many Changes"), std::string::npos);

    // The block list, put in place and replaced again.
    putInPlace("marrowby.BLK", "Hal\n");
    const std::string blocked = sign("Hal Lee").output;
    putInPlace("marrowby.BLK", "nothing of ours\n");
    EXPECT_NE(sign("Hal Lee").output, blocked);

    // The held list: an entry held, then a list that no longer holds it.
    sign("Ivy", {{"MARROWBY_HOLD_NEW", "1"}});
    const int ivy = 9;
    const std::string heldPage = ExpectSameAsCgi(read(ivy), "the held entry").output;
    putInPlace("marrowby.HLD", "");
    EXPECT_NE(ExpectSameAsCgi(read(ivy), "the entry no longer held").output, heldPage);
}

// Each request waits for other runs' locks as a run does, with an
// allowance of its own: a signing that meets a lock held past the bound
// fails as a CGI run's does, and the next one, whose lock is let go a
// moment after it starts waiting, still has its whole allowance and signs.
TEST_F(FastCgi, EachRequestWaitsForLocksWithAnAllowanceOfItsOwn) {
    Start();
    const fs::path table = guestbook::TablePath(dir_.path());
    {
        HeldLock header(table, 0, 32);
        ASSERT_TRUE(header.held());
        const std::string refused = ExpectSameAsCgi(Posted(SigningForm("Waiting")), "held").output;
        EXPECT_NE(refused.find("File Record Lock Error Has Occured"), std::string::npos) << refused;
    }
    HeldLock header(table, 0, 32);
    ASSERT_TRUE(header.held());
    std::thread release([&header] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        header.Release();
    });
    const Sent signing = Posted(SigningForm("Patient"));
    const CgiResult served = app_->Send(signing.variables, signing.body);
    release.join();
    EXPECT_NE(served.output.find("Patient"), std::string::npos) << served.output;
    EXPECT_EQ(served.output.find("Lock Error"), std::string::npos) << served.output;
}

// A request that cannot be read whole costs only itself: the process
// answers or drops it and serves the next request as if nothing happened.
TEST_F(FastCgi, BrokenRequestsCostOnlyThemselves) {
    Start();
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    const CgiResult listPage = Cgi(list);
    const Variables post{{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "400"}};
    struct Case {
        const char* what;
        std::string bytes;  // sent, then the connection is closed
    };
    const std::string begin = fastcgi::BeginRecord(1);
    const std::string params = fastcgi::Record(fastcgi::Params, 1, fastcgi::NameValuePairs(post));
    const std::vector<Case> cases{
        {"nothing at all", ""},
        {"half a header", begin.substr(0, 5)},
        {"the begin record only", begin},
        {"parameters cut short", begin + params.substr(0, params.size() - 7)},
        {"parameters never ended", begin + params},
        {"a body cut short", begin + params + fastcgi::Record(fastcgi::Params, 1, "") +
                                 fastcgi::Record(fastcgi::Stdin, 1, "FILEBASE=MARROWBY&MENU=LI")},
        {"a record of no known type", fastcgi::Record(99, 1, "xyz")},
        {"a record of another protocol version", "\x02" + begin.substr(1)},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.what);
        const int connection = fastcgi::Connect(app_->socket());
        ASSERT_GE(connection, 0);
        fastcgi::SendAll(connection, broken.bytes);
        ::shutdown(connection, SHUT_WR);
        const fastcgi::Response response = fastcgi::ReadResponse(connection, 1);
        ::close(connection);
        // Answered as a CGI run with a short body is (the Help page), or
        // dropped: never anything else.
        if (response.ended) {
            EXPECT_EQ(response.stdoutBytes, Cgi({post, "FILEBASE=MARROWBY&MENU=LI"}).output);
        }
        EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage.output);
    }

    // A visitor who goes away mid-request, and one whose answer is never read.
    for (bool readsAnswer : {false, true}) {
        const int connection = fastcgi::Connect(app_->socket());
        fastcgi::SendAll(connection, fastcgi::RequestRecords(1, list.variables, list.body));
        if (readsAnswer)
            fastcgi::ReadResponse(connection, 1);
        ::close(connection);
        EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage.output);
    }

    // A body far past the longest form: refused as a CGI run refuses it.
    Sent oversized = list;
    oversized.body = std::string(200000, 'x');
    oversized.variables["CONTENT_LENGTH"] = std::to_string(oversized.body.size());
    EXPECT_EQ(app_->Send(oversized.variables, oversized.body).output, Cgi(oversized).output);
    EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage.output);
}

// Requests one after another on a connection the web server keeps, each
// with a request id of its own, and the roles this program does not play.
TEST_F(FastCgi, KeptConnectionsAndOtherRoles) {
    Start();
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    const std::string listPage = Cgi(list).output;
    const int connection = fastcgi::Connect(app_->socket());
    for (int id : {1, 7, 1}) {
        fastcgi::SendAll(connection, fastcgi::RequestRecords(id, list.variables, list.body, true));
        const fastcgi::Response response = fastcgi::ReadResponse(connection, id);
        EXPECT_TRUE(response.ended);
        EXPECT_EQ(response.protocolStatus, 0);
        EXPECT_EQ(response.stdoutBytes, listPage);
    }
    ::close(connection);

    const int authorizer = fastcgi::Connect(app_->socket());
    fastcgi::SendAll(authorizer, fastcgi::BeginRecord(3, fastcgi::Authorizer) +
                                     fastcgi::Record(fastcgi::Params, 3, "") +
                                     fastcgi::Record(fastcgi::Stdin, 3, ""));
    const fastcgi::Response refused = fastcgi::ReadResponse(authorizer, 3);
    ::close(authorizer);
    EXPECT_TRUE(refused.ended);
    EXPECT_EQ(refused.protocolStatus, 3);  // FCGI_UNKNOWN_ROLE
    EXPECT_TRUE(refused.stdoutBytes.empty());

    EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage);
}

// A web server that keeps several connections open (nginx's upstream
// keepalive) sends its next request on any of them: one process serves them
// all, one request at a time, and a kept connection the server closes, idle
// or in the middle of a request, costs only itself.
TEST_F(FastCgi, OneProcessServesEveryConnectionItKeeps) {
    Start();
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    const std::string listPage = Cgi(list).output;
    auto request = [&](int id) {
        return fastcgi::RequestRecords(id, list.variables, list.body, true);
    };
    auto answered = [&](int connection, int id) {
        const fastcgi::Response response = fastcgi::ReadResponse(connection, id);
        return response.ended && response.protocolStatus == 0 && response.stdoutBytes == listPage;
    };
    std::vector<int> kept;
    for (int i = 0; i < 4; ++i) {
        kept.push_back(fastcgi::Connect(app_->socket()));
        ASSERT_GE(kept.back(), 0);
    }
    // In an order other than the one they were opened in, so that each
    // request comes while the others lie idle.
    for (int round = 0; round < 3; ++round) {
        for (int index : {2, 0, 3, 1}) {
            fastcgi::SendAll(kept[index], request(index + 1));
            EXPECT_TRUE(answered(kept[index], index + 1)) << "connection " << index;
        }
    }
    // Requests waiting on several connections at once are each answered.
    for (int index : {3, 1, 0}) fastcgi::SendAll(kept[index], request(9));
    for (int index : {0, 3, 1}) EXPECT_TRUE(answered(kept[index], 9)) << "connection " << index;

    // The server closes one kept connection idle and gives up on another
    // in the middle of a request.
    ::close(kept[3]);
    fastcgi::SendAll(kept[2], request(5).substr(0, 30));
    ::close(kept[2]);
    for (int index : {1, 0}) {
        fastcgi::SendAll(kept[index], request(6));
        EXPECT_TRUE(answered(kept[index], 6)) << "connection " << index;
    }
    EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage);
    ::close(kept[0]);
    ::close(kept[1]);
    EXPECT_EQ(app_->Send(list.variables, list.body).output, listPage);

    // Kept connections open do not hold a stopping process.
    const int idle = fastcgi::Connect(app_->socket());
    fastcgi::SendAll(idle, request(2));
    EXPECT_TRUE(answered(idle, 2));
    const int stopped = app_->Stop();
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
    ::close(idle);
}

// Started on a TCP socket (spawn-fcgi -p), a program takes requests only
// from the addresses FCGI_WEB_SERVER_ADDRS lists, when it lists any, as
// libfcgi's own accept does: another peer's connection is closed unanswered.
TEST_F(FastCgi, OnATcpSocketOnlyTheListedWebServersAreAnswered) {
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    const std::string listPage = Cgi(list).output;
    for (const std::string allowed : {"", "192.0.2.7,127.0.0.1", "192.0.2.7"}) {
        SCOPED_TRACE("FCGI_WEB_SERVER_ADDRS=" + allowed);
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 8), 0);
        ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
        const std::string setting = "FCGI_WEB_SERVER_ADDRS=" + allowed;
        const std::string binary = MarrowbyProgram().string();
        const std::string startedAs = program().string();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(listening, STDIN_FILENO);
            if (::chdir(dir_.path().c_str()) != 0)
                ::_exit(126);
            char* arguments[] = {const_cast<char*>(startedAs.c_str()), nullptr};
            char* environment[] = {const_cast<char*>("TZ=UTC"), const_cast<char*>(setting.c_str()),
                                   nullptr};
            ::execve(binary.c_str(), arguments, environment);
            ::_exit(127);
        }
        ::close(listening);
        const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        fastcgi::SendAll(connection, fastcgi::RequestRecords(1, list.variables, list.body));
        const fastcgi::Response response = fastcgi::ReadResponse(connection, 1);
        ::close(connection);
        if (allowed == "192.0.2.7") {
            EXPECT_FALSE(response.ended);
            EXPECT_TRUE(response.stdoutBytes.empty());
        } else {
            EXPECT_TRUE(response.ended);
            // The page as the CGI run's, up to the footer's clock, which is
            // not pinned here.
            const std::size_t clock = listPage.rfind(" - Date - ");
            EXPECT_EQ(response.stdoutBytes.substr(0, clock), listPage.substr(0, clock));
        }
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The system call a process is in, as /proc shows it: its number, or -1.
long SystemCallOf(pid_t pid) {
    const std::string text = ReadFileBytes("/proc/" + std::to_string(pid) + "/syscall");
    return text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::stol(text);
}

// SIGTERM ends a waiting process at once and a busy one once its request is
// answered, with exit code 0 either way; processes sharing one socket stop
// alike.
TEST_F(FastCgi, SigtermFinishesTheRequestInHandThenExitsWithZero) {
    const Sent list = Posted({{"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}});
    // The clock is not pinned here, so a page is held to being whole.
    auto whole = [](const std::string& page) {
        return page.starts_with("Content-type: text/html\n\n<HTML>") &&
               page.find("<TITLE>Marrowby - List</TITLE>") != std::string::npos &&
               page.ends_with("</BODY></HTML> \n");
    };

    Start(MarrowbyProgram(), 3, false);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(whole(app_->Send(list.variables, list.body).output));
    // The other processes may have answered all six while the first was
    // still starting: it is signalled once it waits for a connection.
    auto waiting = [](long call) { return call == SYS_epoll_pwait || call == SYS_ppoll; };
    for (int look = 0; look < 10000 && !waiting(SystemCallOf(app_->pid())); ++look) ::usleep(1000);
    ASSERT_TRUE(waiting(SystemCallOf(app_->pid()))) << "the first process never waited";
    const int idle = app_->Stop();
    EXPECT_TRUE(WIFEXITED(idle) && WEXITSTATUS(idle) == 0) << idle;

    // A request whose body is still coming is in hand once the process
    // waits in read for the rest of it (after a first request, so that the
    // read is not one of its start-up).
    Start(MarrowbyProgram(), 1, false);
    ASSERT_TRUE(whole(app_->Send(list.variables, list.body).output));
    const int connection = fastcgi::Connect(app_->socket());
    const std::string records = fastcgi::RequestRecords(1, list.variables, list.body);
    const std::string last = fastcgi::Record(fastcgi::Stdin, 1, list.body.substr(5)) +
                             fastcgi::Record(fastcgi::Stdin, 1, "");
    fastcgi::SendAll(connection, records.substr(0, records.find(list.body) - 8) +
                                     fastcgi::Record(fastcgi::Stdin, 1, list.body.substr(0, 5)));
    for (int look = 0; look < 10000 && SystemCallOf(app_->pid()) != 0; ++look) ::usleep(1000);
    ASSERT_EQ(SystemCallOf(app_->pid()), 0) << "the process never waited for the body";
    ::kill(app_->pid(), SIGTERM);
    fastcgi::SendAll(connection, last);
    const fastcgi::Response response = fastcgi::ReadResponse(connection, 1);
    ::close(connection);
    EXPECT_TRUE(response.ended);
    EXPECT_TRUE(whole(response.stdoutBytes)) << response.stdoutBytes;
    const int busy = app_->Stop();
    EXPECT_TRUE(WIFEXITED(busy) && WEXITSTATUS(busy) == 0) << busy;
}

}  // namespace
