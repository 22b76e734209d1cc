// The guestbook's own limit on changes per client: at most 10 signings,
// edits and deletes (password failures included) per REMOTE_ADDR (an IPv6
// client per /64) per minute, counted in marrowby.LIM beside the table; the
// web server may set MARROWBY_CHANGE_LIMIT (0: no limit). Reads are never
// limited, and a run without a client address is not counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store/change_counts.h"
#include "store/table_files.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

namespace fs = std::filesystem;
using guestbook::FormFields;
using guestbook::ServerVariables;

constexpr const char* TooMany = "Too Many Changes - Try Later";
constexpr const char* Visitor = "192.0.2.1";
constexpr int DefaultLimit = 10;
constexpr std::size_t CountsFileSize = 16512;  // a 128-byte header, 128 buckets of 128

fs::path CountsPath(const fs::path& directory) {
    return directory / "marrowby.LIM";
}

// The key the counts file keeps in its header: what an attacker who could
// read the file would need to aim addresses at one bucket.
CountKey KeyOf(const fs::path& directory) {
    const std::string counts = ReadFileBytes(CountsPath(directory));
    CountKey key{};
    if (counts.size() >= 32)
        std::memcpy(key.data(), counts.data() + 16, key.size());
    return key;
}

std::uint32_t BucketOf(const CountKey& key, const std::string& address) {
    return CountBucketOf(CountedAddressHash(key, address));
}

// IPv4 addresses from 198.0.1.1 on, each of a /24 of its own, as many as
// wanted, taken only where keep says.
template <typename Keep>
std::vector<std::string> AddressesWhere(std::size_t wanted, Keep keep) {
    std::vector<std::string> addresses;
    for (int n = 1; addresses.size() < wanted && n < 65536; ++n) {
        const std::string address =
            "198." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1";
        if (keep(address))
            addresses.push_back(address);
    }
    return addresses;
}

FormFields NewEntry(int n) {
    return guestbook::EntryFields({.name = "Visitor " + std::to_string(n), .password = "pw"});
}

FormFields DeleteBob(const std::string& password) {
    return {{"PAGE", "2"}, {"PASSWORD", password}};
}

CgiResult Change(const fs::path& directory, const std::string& verb, const FormFields& fields,
                 ServerVariables variables, const std::string& time = expected::FakeTime) {
    return guestbook::SendFunction(directory, "POST", verb, fields, variables, time);
}

CgiResult SignFrom(const fs::path& directory, const std::string& address, int n,
                   const std::string& time = expected::FakeTime) {
    return Change(directory, "NEW", NewEntry(n), {{"REMOTE_ADDR", address}}, time);
}

// The error page with the limit's message, at whatever time it was asked.
bool Refused(const CgiResult& run) {
    return run.output.find("<TITLE>Marrowby - Error</TITLE>") != std::string::npos &&
           guestbook::StatusLineOf(run.output) == TooMany;
}

// Signs from the address until a signing is refused, at most limit + 1
// times; the number of signings that were stored.
int SigningsTaken(const fs::path& directory, const ServerVariables& variables, int tries) {
    for (int n = 1; n <= tries; ++n) {
        if (Refused(Change(directory, "NEW", NewEntry(n), variables)))
            return n - 1;
    }
    return tries;
}

TEST(ChangeLimit, TenChangesAMinutePerAddressPasswordFailuresIncluded) {
    sample::TwoEntryBook book;
    const ServerVariables visitor{{"REMOTE_ADDR", Visitor}};
    for (int n = 1; n <= 8; ++n) ASSERT_FALSE(Refused(SignFrom(book.dir.path(), Visitor, n))) << n;
    EXPECT_PAGE(Change(book.dir.path(), "DELETE", DeleteBob("wrong"), visitor).output,
                "delete-password-invalid");
    FormFields badModify{{"RECORD", "1"}};
    for (const auto& field : guestbook::EntryFields({.name = "Ann", .password = "wrong"}))
        badModify.push_back(field);
    EXPECT_NE(Change(book.dir.path(), "MODIFY", badModify, visitor).output.find("Password Invalid"),
              std::string::npos);

    const std::string table = book.current();
    EXPECT_PAGE(SignFrom(book.dir.path(), Visitor, 9).output, "error-too-many-changes");
    EXPECT_TRUE(
        Refused(Change(book.dir.path(), "DELETE", DeleteBob(sample::Bob.password), visitor)));
    EXPECT_TRUE(Refused(Change(book.dir.path(), "MODIFY", badModify, visitor)));
    EXPECT_EQ(book.current(), table);

    // Other networks, and runs with no address, are not held back by it
    // (an address of Visitor's /24 shares its count when the two fall in
    // one bucket).
    for (const char* other : {"198.51.100.2", "2001:db8::1", "203.0.113.10"})
        EXPECT_NE(SignFrom(book.dir.path(), other, 1).output.find("Marrowby - Read"),
                  std::string::npos)
            << other;
    EXPECT_NE(guestbook::SignBook(book.dir.path(), {.name = "Nobody", .password = "pw"})
                  .output.find("Marrowby - Read"),
              std::string::npos);
    EXPECT_EQ(guestbook::ReadThroughStore(book.dir.path()).count, 2u + 8u + 4u);
}

TEST(ChangeLimit, ANewMinuteStartsTheCountAfresh) {
    ScratchDirectory dir;
    for (int n = 1; n <= DefaultLimit; ++n) ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, n)));
    EXPECT_TRUE(Refused(SignFrom(dir.path(), Visitor, 11, "2026-07-04 09:05:59")));
    EXPECT_FALSE(Refused(SignFrom(dir.path(), Visitor, 11, "2026-07-04 09:06:00")));
    EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count, 11u);
}

TEST(ChangeLimit, TheServerSetsTheLimitOrTurnsItOff) {
    const struct {
        const char* setting;
        int taken;
    } cases[] = {
        {"0", 25},
        {"3", 3},
        {"1", 1},
        {"010", 10},
        {"", DefaultLimit},
        {"abc", DefaultLimit},
        {"-1", DefaultLimit},
        {" 5", DefaultLimit},
        {"5 ", DefaultLimit},
        {"9999999999", DefaultLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("MARROWBY_CHANGE_LIMIT=") + c.setting);
        ScratchDirectory dir;
        const ServerVariables variables{{"REMOTE_ADDR", Visitor},
                                        {"MARROWBY_CHANGE_LIMIT", c.setting}};
        EXPECT_EQ(SigningsTaken(dir.path(), variables, 25), c.taken);
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
                  static_cast<std::uint32_t>(c.taken));
    }
}

// A change by GET or from another site is refused before it is counted, so
// it costs the address nothing.
TEST(ChangeLimit, ChangesRefusedForHowTheyCameAreNotCounted) {
    ScratchDirectory dir;
    const ServerVariables foreign{
        {"REMOTE_ADDR", Visitor}, {"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://evil.test"}};
    for (int n = 1; n <= 15; ++n) {
        EXPECT_PAGE(guestbook::SendFunction(dir.path(), "GET", "NEW", NewEntry(n),
                                            {{"REMOTE_ADDR", Visitor}})
                        .output,
                    "error-changes-must-be-posted");
        EXPECT_PAGE(Change(dir.path(), "NEW", NewEntry(n), foreign).output,
                    "error-form-posted-from-another-site");
    }
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
              DefaultLimit);
    // Past the limit, how a change came is still told first.
    EXPECT_PAGE(
        guestbook::SendFunction(dir.path(), "GET", "NEW", NewEntry(1), {{"REMOTE_ADDR", Visitor}})
            .output,
        "error-changes-must-be-posted");
}

// Every navigation button posts a form: a visitor at the limit still pages
// through the book, reads and searches it, and opens the forms.
TEST(ChangeLimit, ReadsAndPagesAreNeverLimited) {
    sample::TwoEntryBook book;
    for (int n = 1; n <= DefaultLimit; ++n)
        ASSERT_FALSE(Refused(SignFrom(book.dir.path(), Visitor, n)));
    ASSERT_TRUE(Refused(SignFrom(book.dir.path(), Visitor, 11)));
    const std::string table = book.current();
    const std::string counts = ReadFileBytes(CountsPath(book.dir.path()));

    const std::vector<std::pair<std::string, FormFields>> reads = {
        {"LISTNEXT", {{"RECORD", "1"}}},
        {"LISTBACK", {{"RECORD", "12"}}},
        {"READGOTO", {{"RECORD", "3"}}},
        {"UPDATE", {{"RECORD", "1"}}},
        {"LOCATENEXT",
         {{"FIELDNAME", "NAME"},
          {"FIELDNUM", "2"},
          {"LOCATEVALUE", "visitor"},
          {"DIRECTION", "NEXT"},
          {"RECORD", "0"}}},
    };
    int pages = 0;
    for (int round = 0; round < 12; ++round) {
        for (const auto& [verb, fields] : reads) {
            const CgiResult run = Change(book.dir.path(), verb, fields, {{"REMOTE_ADDR", Visitor}});
            EXPECT_EQ(run.output, guestbook::PostFunction(book.dir.path(), verb, fields).output)
                << verb;
            ++pages;
        }
    }
    EXPECT_EQ(pages, 60);
    for (const char* verb : {"LIST", "READ", "NEW", "UPDATE", "LOCATE", "DELETE", "HELP", "MENU"}) {
        CgiResult run = guestbook::SendFunction(book.dir.path(), "POST", "", {{"MENU", verb}},
                                                {{"REMOTE_ADDR", Visitor}});
        EXPECT_EQ(run.output, guestbook::PostMenu(book.dir.path(), verb).output) << verb;
    }
    EXPECT_EQ(book.current(), table);
    EXPECT_EQ(ReadFileBytes(CountsPath(book.dir.path())), counts);
}

TEST(ChangeLimit, CountsFileIsMadeBesideTheTableForTheOwnerOnly) {
    ScratchDirectory dir;
    guestbook::SignBook(dir.path(), {.name = "Nobody", .password = "pw"});
    guestbook::PostMenu(dir.path(), "LIST");
    EXPECT_FALSE(fs::exists(CountsPath(dir.path()))) << "made without a client address to count";

    const mode_t previous = ::umask(0);
    const CgiResult run = SignFrom(dir.path(), Visitor, 1);
    ::umask(previous);
    ASSERT_NE(run.output.find("Marrowby - Read"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::lstat(CountsPath(dir.path()).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_TRUE(CreatedForOwnerOnly(status.st_mode)) << std::oct << status.st_mode;
    // Fixed in size: however many addresses come, it never grows.
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), CountsFileSize);
    for (int n = 1; n <= 40; ++n) SignFrom(dir.path(), "198.51.100." + std::to_string(n), n);
    EXPECT_EQ(fs::file_size(CountsPath(dir.path())), CountsFileSize);
}

// Signings from one address at the same moment queue for its part of the
// counts file, here behind another program's lock that lets go after a
// moment: exactly the limit gets through, however they interleave. So it
// does when the file is still empty and the first of them to get it alone
// builds it: the others count under the key it made. On the real clock,
// since a queue waits on the monotonic clock, which a pinned clock would
// hold still.
TEST(ChangeLimit, SimultaneousChangesFromOneAddressNeverPassTheLimit) {
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "counts file built" : "counts file empty");
        ScratchDirectory dir;
        ASSERT_NE(SignFrom(dir.path(), "198.51.100.99", 0, "").output.find("Marrowby - Read"),
                  std::string::npos);
        if (!built)
            WriteFileBytes(CountsPath(dir.path()), "");
        constexpr int Signers = 24;
        std::vector<CgiResult> runs(Signers);
        const auto minute = [] { return std::time(nullptr) / 60; };
        const auto startedIn = minute();
        std::vector<std::thread> signers;
        {
            HeldLock held(CountsPath(dir.path()), 0, CountsFileSize);
            ASSERT_TRUE(held.held());
            for (int n = 0; n < Signers; ++n)
                signers.emplace_back([&, n] { runs[n] = SignFrom(dir.path(), Visitor, n, ""); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        for (std::thread& signer : signers) signer.join();
        if (minute() != startedIn)
            GTEST_SKIP() << "the minute turned while they signed";
        int refused = 0;
        int stored = 0;
        int locked = 0;
        for (const CgiResult& run : runs) {
            refused += Refused(run) ? 1 : 0;
            stored += run.output.find("Marrowby - Read") != std::string::npos ? 1 : 0;
            locked += guestbook::IsStoreMessage(guestbook::StatusLineOf(run.output)) ? 1 : 0;
        }
        EXPECT_EQ(refused, Signers - DefaultLimit);
        // A counted signing may still meet another's lock on the table; it
        // is not stored then, and shows the store's message.
        EXPECT_EQ(stored + locked, DefaultLimit);
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
                  static_cast<std::uint32_t>(1 + stored));
        EXPECT_EQ(fs::file_size(CountsPath(dir.path())), CountsFileSize);
    }
}

// Many addresses in one minute: each is counted as its own, whatever other
// addresses share its bucket (up to the eight a bucket holds; see below).
TEST(ChangeLimit, ManyAddressesInOneMinuteAreEachCountedAlone) {
    ScratchDirectory dir;
    ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, 0)));
    const CountKey key = KeyOf(dir.path());
    std::map<std::uint32_t, int> perBucket{{BucketOf(key, Visitor), 1}};
    const std::vector<std::string> addresses = AddressesWhere(200, [&](const std::string& a) {
        return ++perBucket[BucketOf(key, a)] <= static_cast<int>(CountSlotsPerBucket);
    });
    ASSERT_EQ(addresses.size(), 200u);
    for (std::size_t n = 0; n < addresses.size(); ++n)
        ASSERT_FALSE(Refused(SignFrom(dir.path(), addresses[n], static_cast<int>(n)))) << n;
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
              DefaultLimit - 1);
}

// Addresses aimed at one bucket, even by someone who has read the key: seven
// fill it with ten changes each while the target has one slot, then the
// target and an eighth take turns. Nobody's count is pushed out of its slot
// to make room, so each address ends at the limit and the eighth, finding
// no slot free this minute, is refused as over it; the next minute it has
// its turn.
TEST(ChangeLimit, AddressesSharingABucketNeverEmptyEachOthersCounts) {
    sample::TwoEntryBook book;
    const auto wrongDelete = [&](const std::string& address,
                                 const std::string& time = expected::FakeTime) {
        return Change(book.dir.path(), "DELETE", DeleteBob("wrong"), {{"REMOTE_ADDR", address}},
                      time);
    };
    ASSERT_PAGE(wrongDelete(Visitor).output, "delete-password-invalid");
    const CountKey key = KeyOf(book.dir.path());
    const std::uint32_t bucket = BucketOf(key, Visitor);
    const std::vector<std::string> aimed =
        AddressesWhere(8, [&](const std::string& a) { return BucketOf(key, a) == bucket; });
    ASSERT_EQ(aimed.size(), 8u);

    for (std::size_t i = 0; i < 7; ++i) {
        for (int n = 1; n <= DefaultLimit; ++n)
            ASSERT_PAGE(wrongDelete(aimed[i]).output, "delete-password-invalid")
                << aimed[i] << " " << n;
        EXPECT_TRUE(Refused(wrongDelete(aimed[i]))) << aimed[i];
    }
    std::map<std::string, int> admitted;
    for (int round = 0; round < 20; ++round) {
        for (const std::string& address : {std::string(Visitor), aimed[7]})
            admitted[address] += Refused(wrongDelete(address)) ? 0 : 1;
    }
    EXPECT_EQ(admitted[Visitor], DefaultLimit - 1);
    EXPECT_EQ(admitted[aimed[7]], 0);
    EXPECT_FALSE(Refused(wrongDelete(aimed[7], "2026-07-04 09:06:00")));
    EXPECT_EQ(book.current(), book.table);
}

// A subscriber is given a whole IPv6 /64 and may change addresses within it
// at will: the /64 is counted, however its addresses are written. An IPv4
// client that a dual-stack server names as an IPv4-mapped IPv6 address, or
// that reaches it through a translator (64:ff9b::/96, or the old ::a.b.c.d
// form), is counted as the IPv4 address it is, not with every other such
// client. Another client of the same network (IPv6 /48, IPv4 /24) that
// shares the client's bucket shares its count; any other is counted alone.
TEST(ChangeLimit, AnIPv6ClientIsCountedByItsSlash64AnIPv4OneByItsAddress) {
    struct Other {
        std::string address;
        bool sameNetwork;
    };
    const struct {
        std::vector<std::string> sameClient;
        std::vector<Other> others;
    } cases[] = {
        {{"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:0DB8:0001:0002:0:0:0:5",
          "2001:db8:1:2:8000::"},
         {{"2001:db8:1:3::1", true},
          {"2001:db8:1::2", true},
          {"2001:db8:2:2::1", false},
          {"2001:db8:1:2::1:0:0:0", false}}},
        {{"192.0.2.1", "::ffff:192.0.2.1", "::FFFF:c000:201", "64:ff9b::192.0.2.1",
          "64:ff9b::c000:201", "::192.0.2.1"},
         {{"192.0.2.2", true},
          {"::ffff:192.0.2.2", true},
          {"64:ff9b::192.0.2.3", true},
          {"::192.0.2.4", true},
          {"192.0.3.1", false},
          {"64:ff9b:1::192.0.2.1", false},
          {"::ffff:0:0", false},
          {"::1", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sameClient.front());
        ScratchDirectory dir;
        for (int n = 0; n < DefaultLimit; ++n) {
            const std::string& address = c.sameClient[n % c.sameClient.size()];
            ASSERT_FALSE(Refused(SignFrom(dir.path(), address, n))) << address;
        }
        for (const std::string& address : c.sameClient)
            EXPECT_TRUE(Refused(SignFrom(dir.path(), address, 99))) << address;
        const CountKey key = KeyOf(dir.path());
        const std::uint32_t bucket = BucketOf(key, c.sameClient.front());
        for (const Other& other : c.others) {
            const bool shares = other.sameNetwork && BucketOf(key, other.address) == bucket;
            EXPECT_EQ(Refused(SignFrom(dir.path(), other.address, 99)), shares) << other.address;
        }
    }
}

// Slots every one counted full in the pinned minute, as both earlier
// layouts kept them: an address hash of 8 bytes, the minute, the count.
std::string FullSlots(std::size_t bytes) {
    std::tm pinned{};
    if (::strptime(expected::FakeTime, "%Y-%m-%d %H:%M:%S", &pinned) == nullptr)
        return {};
    const auto minute = static_cast<std::uint32_t>(::timegm(&pinned) / 60);
    std::string slots(bytes, '\0');
    for (std::size_t slot = 0; slot < slots.size() / 16; ++slot) {
        const std::uint64_t hash = slot + 1;
        std::memcpy(&slots[slot * 16], &hash, 8);
        std::memcpy(&slots[slot * 16 + 8], &minute, 4);
        const std::uint32_t full = DefaultLimit;
        std::memcpy(&slots[slot * 16 + 12], &full, 4);
    }
    return slots;
}

// The header names the layout and keeps the key; a file without it (one of
// an earlier layout, here every slot of it counted full this minute) is
// built afresh, its counts dropped, with a key of its own that then stays.
TEST(ChangeLimit, ACountsFileOfAnEarlierLayoutIsBuiltAfresh) {
    std::string second = "Marrowby LIM v2\n" + std::string(16, '\x5a') + std::string(96, '\0');
    second += FullSlots(16384);
    for (const std::string& earlier : {FullSlots(16384), second}) {
        ScratchDirectory dir;
        WriteFileBytes(CountsPath(dir.path()), earlier);
        EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
                  DefaultLimit);
        const std::string built = ReadFileBytes(CountsPath(dir.path()));
        ASSERT_EQ(built.size(), CountsFileSize);
        EXPECT_EQ(built.substr(0, 16), "Marrowby LIM v3\n");
    }
    ScratchDirectory dir;
    WriteFileBytes(CountsPath(dir.path()), FullSlots(16384));
    ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, 1)));
    const std::string built = ReadFileBytes(CountsPath(dir.path()));
    const CountKey key = KeyOf(dir.path());
    EXPECT_NE(key, CountKey{});
    EXPECT_EQ(built.substr(32, 96), std::string(96, '\0'));

    ScratchDirectory other;
    ASSERT_FALSE(Refused(SignFrom(other.path(), Visitor, 1)));
    EXPECT_NE(KeyOf(other.path()), key) << "two files, one key";
    ASSERT_FALSE(Refused(SignFrom(dir.path(), "192.0.2.2", 1)));
    EXPECT_EQ(KeyOf(dir.path()), key);
}

// The slots counted in the current minute.
std::size_t SlotsTakenNow(const fs::path& directory) {
    const std::string counts = ReadFileBytes(CountsPath(directory));
    const auto minute = static_cast<std::uint32_t>(std::time(nullptr) / 60);
    std::size_t taken = 0;
    for (std::size_t at = CountHeaderBytes; at + CountSlotBytes <= counts.size();
         at += CountSlotBytes) {
        std::uint32_t slotMinute = 0;
        std::memcpy(&slotMinute, counts.data() + at + 8, 4);
        if (counts.compare(at, 8, std::string(8, '\0')) != 0 && slotMinute == minute)
            ++taken;
    }
    return taken;
}

// One network floods the counts: 4,000 changes from 4,000 /64s of one IPv6
// /48, or from the 256 addresses of one IPv4 /24. It takes at most one slot
// a bucket, an eighth of them, and a visitor from any other network is
// counted as ever, never refused; the flood's own changes are held to the
// limit a bucket. Counted in the store as the guestbook counts, on the real
// clock: a minute turning meanwhile only frees slots.
TEST(ChangeLimit, OneNetworkNeverFillsTheCounts) {
    const struct {
        const char* what;
        std::string (*address)(int n);
    } floods[] = {
        {"an IPv6 /48",
         [](int n) {
             char text[64];
             std::snprintf(text, sizeof text, "2001:db8:4242:%x::%x", n, n + 1);
             return std::string(text);
         }},
        {"an IPv4 /24", [](int n) { return "203.0.113." + std::to_string(n % 256); }},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.what);
        ScratchDirectory dir;
        const TableFiles files = TableFiles::OfTable((dir.path() / "marrowby.DBF").string());
        LockWaitAllowance allowance;
        int admitted = 0;
        for (int n = 0; n < 4000; ++n) {
            allowance.Renew();
            admitted += CountChange(files, flood.address(n), DefaultLimit, allowance) ==
                        ChangeCount::Counted;
        }
        const std::size_t taken = SlotsTakenNow(dir.path());
        EXPECT_LE(taken, CountBuckets);
        EXPECT_LE(admitted, static_cast<int>(CountBuckets) * DefaultLimit);

        // Visitors of other networks, seven to a bucket: all that the flood
        // leaves free of each.
        const CountKey key = KeyOf(dir.path());
        std::map<std::uint32_t, int> perBucket;
        std::vector<std::string> others;
        for (int n = 1; others.size() < 600 && n < 65536; ++n) {
            const std::string address = "198." + std::to_string(18 + n / 65536) + "." +
                                        std::to_string(n / 256 % 256) + "." +
                                        std::to_string(n % 256);
            if (n % 256 == 1 && ++perBucket[BucketOf(key, address)] <= 7)
                others.push_back(address);
        }
        for (int n = 1; others.size() < 900 && n < 65536; ++n) {
            char text[64];
            std::snprintf(text, sizeof text, "2001:db8:%x::1", 0x5000 + n);
            if (++perBucket[BucketOf(key, text)] <= 7)
                others.push_back(text);
        }
        int refused = 0;
        for (const std::string& address : others) {
            allowance.Renew();
            refused +=
                CountChange(files, address, DefaultLimit, allowance) == ChangeCount::OverLimit;
        }
        EXPECT_EQ(refused, 0);
        std::printf(
            "%s: 4000 changes, %d admitted, %zu of %u slots taken; %zu visitors of other "
            "networks, %d refused\n",
            flood.what, admitted, taken, CountBuckets * CountSlotsPerBucket, others.size(),
            refused);
    }
}

// The hash is SipHash-2-4 under the file's key; a text that is no address is
// hashed as it stands, which the reference vectors of SipHash show.
TEST(ChangeLimit, AddressesAreHashedWithSipHash24) {
    CountKey key{};
    std::string message;
    for (unsigned char i = 0; i < 16; ++i) key[i] = i;
    for (char i = 0; i < 15; ++i) message.push_back(i);
    EXPECT_EQ(CountedAddressHash(key, ""), 0x726fdb47dd0e0e31u);
    EXPECT_EQ(CountedAddressHash(key, message), 0xa129ca6149be45e5u);
}

// Whatever lies where the counts file belongs, the guestbook neither reads
// nor writes through it: the change goes ahead uncounted, and the error log
// says which file it could not use.
TEST(ChangeLimit, ALinkOrOtherFileInPlaceOfTheCountsIsNeverFollowed) {
    enum class Planted { LinkToFile, DanglingLink, Directory, Fifo };
    for (Planted planted :
         {Planted::LinkToFile, Planted::DanglingLink, Planted::Directory, Planted::Fifo}) {
        SCOPED_TRACE(static_cast<int>(planted));
        ScratchDirectory dir;
        const fs::path counts = CountsPath(dir.path());
        const fs::path target = dir.path() / "elsewhere";
        switch (planted) {
            case Planted::LinkToFile:
                WriteFileBytes(target, "untouched");
                fs::create_symlink(target, counts);
                break;
            case Planted::DanglingLink:
                fs::create_symlink(target, counts);
                break;
            case Planted::Directory:
                fs::create_directory(counts);
                break;
            case Planted::Fifo:
                ASSERT_EQ(::mkfifo(counts.c_str(), 0600), 0);
                break;
        }
        for (int n = 1; n <= DefaultLimit + 2; ++n) {
            EXPECT_NE(SignFrom(dir.path(), Visitor, n).output.find("Marrowby - Read"),
                      std::string::npos)
                << n;
        }
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
                  static_cast<std::uint32_t>(DefaultLimit + 2));
        if (planted == Planted::LinkToFile) {
            EXPECT_EQ(ReadFileBytes(target), "untouched");
        }
        if (planted == Planted::DanglingLink) {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_EQ(fs::is_symlink(counts),
                  planted == Planted::LinkToFile || planted == Planted::DanglingLink);

        const guestbook::ErrorLog log =
            guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
        ASSERT_TRUE(log.whole);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().path, PathAsProgramSees(counts));
        const char* cause = planted == Planted::Directory ? "Is a directory"
                            : planted == Planted::Fifo    ? "Invalid argument"
                                                          : "Too many levels of symbolic links";
        EXPECT_EQ(log.entries.back().message,
                  std::string("Can't Append File (open: ") + cause + ")");
    }
}

TEST(ChangeLimit, ACountsFileOfAnyBytesStillCounts) {
    ScratchDirectory dir;
    WriteFileBytes(CountsPath(dir.path()), std::string(16384, '\xFF'));
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
              DefaultLimit);
    WriteFileBytes(CountsPath(dir.path()), "short");
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", "192.0.2.2"}}, DefaultLimit + 1),
              DefaultLimit);
}

// Another program holding the counts for longer than a change may wait:
// the change is let through uncounted rather than refused, and logged.
TEST(ChangeLimit, CountsLockedPastTheWaitLetTheChangeThroughAndAreLogged) {
    ScratchDirectory dir;
    ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, 1)));
    HeldLock held(CountsPath(dir.path()), 0, 16384);
    ASSERT_TRUE(held.held());
    // On the real clock: the wait is timed on the monotonic clock, which a
    // pinned clock would hold still for ever.
    EXPECT_NE(SignFrom(dir.path(), Visitor, 2, "").output.find("Marrowby - Read"),
              std::string::npos);
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().path, PathAsProgramSees(CountsPath(dir.path())));
    EXPECT_EQ(log.entries.back().message, "File Record Lock Error Has Occured");
    EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count, 2u);
}

}  // namespace
