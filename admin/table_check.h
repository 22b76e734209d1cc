// What `marrowby-admin check` finds in a guestbook table, and what `repair`
// may mend of it. The checks hold the file against the bytes the store
// itself writes (store/dbase_header.cpp, store/dbase_record.cpp): the
// header, the fourteen field descriptors, the terminator, the records at
// their places and the end mark behind the counted ones. Nothing here
// writes, locks or logs; the bytes come from a TableSource.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "store/table_layout.h"

namespace table_check {

inline constexpr std::uint32_t HeaderBytes = HeaderLength;
inline constexpr std::uint32_t DescriptorBytes = DescriptorLength;
inline constexpr std::uint32_t DataStart = GuestDataStart;
inline constexpr std::uint32_t RecordBytes = GuestRecordLength;
inline constexpr std::uint32_t EmptyTableBytes = EmptyTableLength;
inline constexpr std::uint32_t PasswordOffset = StoredFieldOffset(PasswordField);
inline constexpr std::uint32_t PasswordBytes = GuestFields[PasswordField].storedLength;

// Records of 581 bytes fit while the table, end mark included, stays inside
// the 4 GiB that the store's 32-bit file positions reach.
inline constexpr std::uint64_t MostRecords = (std::uint64_t{1} << 32) - EmptyTableBytes;
inline constexpr std::uint32_t RecordLimit = static_cast<std::uint32_t>(MostRecords / RecordBytes);

// The bytes checked: a file, or bytes in memory.
class TableSource {
  public:
    virtual ~TableSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads buffer.size() bytes at offset; false when they are not all there
    // or the system fails the read.
    virtual bool Read(std::uint64_t offset, std::span<char> buffer) const = 0;
};

class BytesSource final : public TableSource {
  public:
    explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::span<char> buffer) const override;

  private:
    std::string_view bytes_;
};

// An open file, read where it is asked without moving anything and
// without asking about locks: a check needs only read access.
class FileSource final : public TableSource {
  public:
    explicit FileSource(const FileHandle& file) : file_(file) {}
    std::uint64_t Size() const override;
    bool Read(std::uint64_t offset, std::span<char> buffer) const override;

  private:
    const FileHandle& file_;
};

enum class Severity : std::uint8_t { Problem, Note };

struct Finding {
    Severity severity = Severity::Problem;
    std::uint64_t offset = 0;  // the first byte concerned
    std::string where;         // "header", "descriptor 3 (NAME)", "record 12, flag" ...
    std::string what;
    bool mendable = false;  // repair mends it (see Mending)
};

// What repair does about what was found; empty when the table needs none of
// it. Any problem it does not cover is left as it is.
struct Mending {
    bool buildEmptyTable = false;               // building the first table was cut short
    std::optional<std::uint32_t> lowerCountTo;  // the header counts records the file lacks
    std::optional<std::uint64_t> endMarkAt;     // the end mark is missing there...
    bool cutAfterEndMark = false;               // ...and what follows it is no record
    bool Any() const { return buildEmptyTable || lowerCountTo || endMarkAt; }
};

struct TableReport {
    std::vector<Finding> findings;
    Mending mending;
    std::uint64_t fileSize = 0;
    std::uint32_t counted = 0;  // the header's record count
    std::uint32_t checked = 0;  // the counted records the file holds whole
    std::size_t Problems() const;
    std::size_t Notes() const;
    std::size_t Mendable() const;
    bool Sound() const { return Problems() == 0; }
};

TableReport CheckTable(const TableSource& source);

// One record's 581 bytes.
using RecordView = std::string_view;

// Calls visit with the number and bytes of records 1 to count in order,
// read a stretch at a time; false when a read failed.
bool ForEachRecord(const TableSource& source, std::uint32_t count,
                   const std::function<void(std::uint32_t, RecordView)>& visit);

// The header's count, and how many whole records the file holds after the
// terminator; both 0 for a file too short to say.
std::uint32_t HeaderCount(const TableSource& source);

// A dBASE III header with the guestbook's record length, before at least
// the descriptors and the terminator: records can be counted where they lie.
bool HasRecordLayout(const TableSource& source);
std::uint64_t WholeRecords(std::uint64_t fileSize);

// The 483 bytes of a table with no records, its header dated today as the
// store dates it.
std::string EmptyTable();

// A finding as one line: "problem at byte 8 (header): ...".
std::string FindingLine(const Finding& finding);

}  // namespace table_check
