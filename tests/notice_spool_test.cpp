// The notice spool's lines and the setting's addresses: what the guestbook
// writes, and what the tool takes from a file a kill may have cut short.
#include "store/notice_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string Header = NoticeHeaderLine({7, 0, 1798767714});

// Puts Header in front so that a case gives only its notice lines, and keeps just the sequence
// numbers, which show what was taken and in what order.
std::vector<std::uint32_t> Sequences(const std::string& lines) {
    std::vector<std::uint32_t> sequences;
    for (const Notice& notice : ReadNotices(Header + lines)) sequences.push_back(notice.sequence);
    return sequences;
}

TEST(NoticeSpoolHeader, IsOneLineOfFixedWidthReadBackAsWritten) {
    EXPECT_EQ(Header, "NOTICES 0000000007 0000000000 00000000001798767714\n");
    NoticeSpoolState state;
    ASSERT_TRUE(ReadNoticeHeader(Header, state));
    EXPECT_EQ(state.told, 7u);
    EXPECT_EQ(state.sending, 0u);
    EXPECT_EQ(state.lastMail, 1798767714);
    // Thirty characters reach to the blank after the second number, so lastMail is missing
    // altogether.
    EXPECT_FALSE(ReadNoticeHeader(Header.substr(0, 30), state));
    EXPECT_FALSE(ReadNoticeHeader("NOTICES 000000000x 0000000000 00000000001798767714\n", state));
}

TEST(NoticeSpoolLines, OnlyWholeRisingNoticesAreTaken) {
    const std::string a = "0000000008 new 0000000017 owner@example.org\n";
    const std::string b = "0000000009 held 0000000018 owner@example.org,other@example.org\n";
    const std::string c = "0000000010 edit 0000000017 owner@example.org\n";
    struct Case {
        const char* what;
        std::string lines;
        std::vector<std::uint32_t> sequences;
    };
    // A bad line is skipped and reading goes on behind it. In the rewrite case 9 and 10 are taken
    // first; the old 8, 9 and 10 behind the broken piece are whole but do not rise above 10, so
    // they are dropped. Cutting c at 20 characters ends it inside its record number.
    const Case cases[] = {
        {"as written", a + b + c, {8, 9, 10}},
        {"a last line cut short", a + b + c.substr(0, 20), {8, 9}},
        {"a line cut short, then a whole one", a + "00000000\n" + b, {8, 9}},
        {"a rewrite cut short: pieces and old lines behind",
         b + c + "0017 owner@example.org\n" + a + b + c,
         {9, 10}},
        {"an unknown kind", "0000000008 gone 0000000017 owner@example.org\n", {}},
        {"no sequence 0", "0000000000 new 0000000017 owner@example.org\n", {}},
        {"an address with a blank", "0000000008 new 0000000017 owner@example.org x\n", {}},
        {"nothing behind the header", "", {}},
    };
    for (const Case& one : cases) EXPECT_EQ(Sequences(one.lines), one.sequences) << one.what;
    // The cases compare sequence numbers only, so one line is read again for its other fields;
    // read[0] needs the size asserted first.
    const std::vector<Notice> read = ReadNotices(Header + b);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, NoticeKind::Held);
    EXPECT_EQ(read[0].record, 18u);
    EXPECT_EQ(read[0].recipients, "owner@example.org,other@example.org");
}

TEST(NoticeRecipients, ArePlainAddressesSeparatedByCommas) {
    for (const char* good :
         {"owner@example.org", "a.b+tag@mail.example.org,c@d.example", "o'brien@example.ie"}) {
        EXPECT_TRUE(IsRecipientList(good)) << good;
    }
    // One bad part refuses the whole list: a trailing comma leaves an empty address, and even a
    // blank after a comma is too much. A line break would let the text behind it stand as a mail
    // header of its own.
    for (const char* bad : {"", "owner", "@example.org", "owner@", "owner@example.org,",
                            "owner@example.org, other@example.org", "Owner <owner@example.org>",
                            "owner@example.org\r\nBcc: x@example.org", "\"a b\"@example.org",
                            "a..b@example.org", "owner@-example.org", "owner@exa mple.org"}) {
        EXPECT_FALSE(IsRecipientList(bad)) << bad;
    }
}

}  // namespace
