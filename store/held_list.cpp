#include "store/held_list.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/file_length.h"
#include "platform/file_locks.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"

namespace {

constexpr std::uint32_t ListLockOffset = 0;
constexpr std::uint32_t ListLockLength = 1;
constexpr std::size_t MostDigits = 10;

// One line's number; 0 for a line that holds none.
std::uint32_t LineNumber(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || line.size() > MostDigits)
        return 0;
    std::uint64_t number = 0;
    for (char c : line) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number <= UINT32_MAX ? static_cast<std::uint32_t>(number) : 0;
}

}  // namespace

std::string HeldListLine(std::uint32_t n) {
    std::array<char, HeldLineBytes + 1> line{};
    std::snprintf(line.data(), line.size(), "%010u\n", static_cast<unsigned>(n));
    return {line.data(), HeldLineBytes};
}

std::vector<std::uint32_t> HeldListNumbers(std::string_view content) {
    std::vector<std::uint32_t> numbers;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::uint32_t n = LineNumber(content.substr(0, end));
        if (n != 0)
            numbers.push_back(n);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    return numbers;
}

HeldList HeldList::Open(const TableFiles& files, HeldListUse use,
                        std::chrono::steady_clock::time_point deadline) {
    HeldList list(files.Path(beside::HeldList).data(), files.Path(beside::ErrorLog).data(), use);
    if (list.OpenFile() && list.Exists() && list.Lock(deadline)) {
        // A failed read is the list's Failure().
        static_cast<void>(list.ReadContent());
    }
    return list;
}

bool HeldList::Names(std::uint32_t n) const {
    return std::find(numbers_.begin(), numbers_.end(), n) != numbers_.end();
}

StoreResult HeldList::Add(std::uint32_t n) {
    std::string bytes;
    // A last line cut short (by an operator's editor, say) keeps its own
    // line, so the number added is not joined to it.
    if (!content_.empty() && content_.back() != '\n')
        bytes += '\n';
    bytes += HeldListLine(n);
    if (StoreResult written = WriteAt(static_cast<std::uint32_t>(content_.size()), bytes); !written)
        return written;
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage);
    content_ += bytes;
    numbers_.push_back(n);
    return StoreResult::Done();
}

StoreResult HeldList::Rewrite(const std::vector<std::uint32_t>& numbers) {
    if (!Exists())
        return numbers.empty() ? StoreResult::Done() : Fail(CantAppendMessage);
    std::string bytes;
    for (std::uint32_t n : numbers) bytes += HeldListLine(n);
    if (StoreResult written = WriteAt(0, bytes); !written)
        return written;
    if (!SetEndOfStoreFile(file_))
        return Fail(WriteErrorMessage);
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage);
    content_ = std::move(bytes);
    numbers_ = numbers;
    return StoreResult::Done();
}

StoreResult HeldList::Fail(std::string_view message) {
    failure_ = message;
    LogFileErrorTo(logPath_.c_str(), path_.c_str(), message);
    return StoreResult::Failed(message);
}

StoreResult HeldList::OpenFile() {
    if (path_.empty())
        return Fail(CantAppendMessage);  // no program path: nothing beside it
    if (use_ == HeldListUse::Change) {
        file_ = OpenOrCreatePrivateFile(path_.c_str(), 0);
    } else {
        const FileWriting writing =
            use_ == HeldListUse::Read ? FileWriting::Never : FileWriting::AtPosition;
        file_ = OpenStoreFile(path_.c_str(), FileCreation::OpenExisting, writing);
        if (!file_.IsOpen() && errno == ENOENT)
            return StoreResult::Done();  // no list: nothing is held
    }
    return file_.IsOpen() ? StoreResult::Done() : Fail(CantAppendMessage);
}

StoreResult HeldList::Lock(std::chrono::steady_clock::time_point deadline) {
    const bool locked = use_ == HeldListUse::Read
                            ? ShareFileRangeWaiting(file_, ListLockOffset, ListLockLength, deadline)
                            : LockFileRangeWaiting(file_, ListLockOffset, ListLockLength, deadline);
    return locked ? StoreResult::Done() : Fail(LockErrorMessage);
}

// The list's own lock orders its readers and writers, so the bytes are
// read as they are.
StoreResult HeldList::ReadContent() {
    std::array<char, 4096> buffer{};
    file_.position = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!ReadStoreFile(file_, buffer.data(), buffer.size(), got, LockedBytes::Ignore))
            return Fail(ReadErrorMessage);
        content_.append(buffer.data(), got);
        if (got < buffer.size())
            break;
    }
    numbers_ = HeldListNumbers(content_);
    return StoreResult::Done();
}

StoreResult HeldList::WriteAt(std::uint32_t offset, std::string_view bytes) {
    file_.position = offset;
    if (!WriteStoreFile(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return Fail(WriteErrorMessage);
    return StoreResult::Done();
}
