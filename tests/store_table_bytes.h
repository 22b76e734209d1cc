// What the guestbook's table file and error log hold, byte for byte, built
// from the file layout itself (never from the store's own writers), and a
// fixture that points the store at a fresh directory inside the test
// process.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_locks.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"
#include "tests/support/cgi_process.h"

namespace table_bytes {

struct Column {
    std::string_view name;
    std::uint8_t length;
};

inline constexpr std::array<Column, 14> Columns{{
    {"DATE", 10},
    {"TIME", 8},
    {"NAME", 40},
    {"ADDRESS", 40},
    {"CITY", 20},
    {"STATE", 20},
    {"COUNTRY", 20},
    {"POSTAL", 20},
    {"PHONE", 20},
    {"EMAIL", 40},
    {"FAX", 20},
    {"WEBPAGE", 60},
    {"COMMENT", 254},
    {"PASSWORD", 8},
}};

inline constexpr std::size_t EmptyTableSize = 483;
inline constexpr std::size_t DataStart = 481;
inline constexpr std::size_t RecordSize = 581;

using Values = std::array<std::string, 14>;

inline std::string Zeros(std::size_t n) {
    return std::string(n, '\0');
}

// 03, the date of the last update, the record count, 481, 581, 20 zeros.
inline std::string Header(std::uint8_t year, std::uint8_t month, std::uint8_t day,
                          std::uint32_t records) {
    std::string header{'\x03', static_cast<char>(year), static_cast<char>(month),
                       static_cast<char>(day)};
    for (int i = 0; i < 4; ++i) header += static_cast<char>((records >> (8 * i)) & 0xFF);
    header += std::string("\xE1\x01\x45\x02", 4);
    return header + Zeros(20);
}

inline std::string Descriptors() {
    std::string bytes;
    for (const Column& column : Columns) {
        std::string descriptor(column.name);
        descriptor += Zeros(11 - column.name.size());
        descriptor += 'C';
        descriptor += Zeros(4);
        descriptor += static_cast<char>(column.length);
        descriptor += Zeros(15);
        bytes += descriptor;
    }
    return bytes + "\x0D";
}

inline const std::string EndMark = "\x0D\x1A";

inline std::string EmptyTable(std::uint8_t year, std::uint8_t month, std::uint8_t day) {
    return Header(year, month, day, 0) + Descriptors() + EndMark;
}

// The flag byte and each value blank-padded to its column's length.
inline std::string Record(char flag, const Values& values) {
    std::string record(1, flag);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        std::string value = values[i].substr(0, Columns[i].length);
        record += value + std::string(Columns[i].length - value.size(), ' ');
    }
    return record;
}

// Four lines, each ended by a line feed and then a carriage return.
inline std::string LogEntry(std::string_view date, std::string_view time, std::string_view path,
                            std::string_view message) {
    std::string entry;
    for (std::string_view line : {date, time, path, message}) {
        entry += line;
        entry += "\x0A\x0D";
    }
    return entry;
}

inline std::uint32_t RecordCountIn(const std::string& table) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(table[4 + i]);
    return count;
}

}  // namespace table_bytes

// A store operation that was done; one that failed shows its message.
inline ::testing::AssertionResult Done(const StoreResult& result) {
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << result.Failure();
}

// A store operation's result as the program that decides on it reports
// it: its failure's entries written in the error log.
inline const StoreResult& Logged(const StoreResult& result) {
    LogFailure(result);
    return result;
}

// What a store operation reported: "done", or its failure's message.
inline std::string Outcome(const StoreResult& result) {
    return result ? "done" : std::string(result.Failure());
}

// What a store set up outside a StoreTest waits for other runs' locks on.
inline LockWaitAllowance& StoreLockWaitForTests() {
    static LockWaitAllowance allowance;
    return allowance;
}

// The store pointed at <scratch>/marrowby, as a run started there would be.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitTable(guest_, ProgramPath().string()));
        ASSERT_TRUE(InitTable(second_, ProgramPath().string()));
        DefineTable(guest_, guest_.files);
    }
    void TearDown() override {
        CloseTable(guest_);
        CloseTable(second_);
    }

    // What this test's store waits for other runs' locks draw on.
    LockWaitAllowance lockWait_;
    // The guestbook table the test works on, and a second open of the same
    // file with locks of its own, as another run has it.
    Table guest_;
    Table second_;
    // The entries each works on.
    GuestEntry entry_;
    GuestEntry secondEntry_;

    std::filesystem::path ProgramPath() const { return directory_.path() / "marrowby"; }
    std::filesystem::path TablePath() const { return directory_.path() / "marrowby.DBF"; }
    std::filesystem::path LogPath() const { return directory_.path() / "marrowby.ERR"; }
    std::string TableBytes() const { return ReadFileBytes(TablePath()); }
    std::string Log() const { return ReadFileBytes(LogPath()); }

    static void PutValues(GuestEntry& entry, const table_bytes::Values& values) {
        for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
            const std::string& value = values[i];
            char* target = FieldValue(entry, i);
            const std::size_t length =
                std::min<std::size_t>(value.size(), GuestFields[i].storedLength);
            value.copy(target, length);
            target[length] = '\0';
        }
    }

    static table_bytes::Values GetValues(const GuestEntry& entry) {
        table_bytes::Values values;
        for (std::uint16_t i = 0; i < GuestFieldCount; ++i) values[i] = FieldValue(entry, i);
        return values;
    }

    // Opens the table, appends one live record and closes it.
    static void AppendEntry(Table& table, const table_bytes::Values& values) {
        ASSERT_TRUE(Done(OpenTable(table, StoreLockWaitForTests())));
        GuestEntry entry;
        PutValues(entry, values);
        ASSERT_TRUE(Done(AppendRecord(table, entry)));
        CloseTable(table);
    }

    ScratchDirectory directory_;
};
