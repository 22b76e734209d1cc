// What a store operation reports: done, or failed with the message the
// visitor is shown for it and its cause, the system call that failed and
// the system's error (none for a failure the store finds itself, such as a
// file that is not a guestbook table). A result must be looked at.
//
// The store writes nothing in the error log: a failure carries its log
// entry (the log it goes in, the file it names, the message with the
// cause after it) up to the caller that decides what becomes of it, which
// logs it there, once, with LogFailure (store/file_access.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FailureCause {
    std::string_view call;  // "open", "read", "write", "flush", "lock" ...; empty for none
    int error = 0;          // the system's error (errno) when call failed

    // " (open: Permission denied)", as the error log's message line ends;
    // empty when there is no cause.
    std::string Text() const;
};

// The failing call's cause, with the system's error as it stands now: to
// be taken right after the call failed, before anything else can change it.
FailureCause SystemCause(std::string_view call);

// One entry a failure makes in an error log.
struct FailureEntry {
    std::string log;      // the error log's path
    std::string path;     // the file whose operation failed
    std::string message;  // the message line: the message, then the cause
};

class [[nodiscard]] StoreResult {
  public:
    static StoreResult Done() { return StoreResult(); }
    // A failure that has no file to name, and so no log entry (a program
    // path that names no table). message is one of the store's own fixed
    // texts, which outlive the run.
    static StoreResult Failed(std::string_view message, FailureCause cause = {});
    // A failure of the file at path, whose entry goes in the error log at
    // log.
    static StoreResult FailedOn(std::string_view log, std::string_view path,
                                std::string_view message, FailureCause cause = {});

    StoreResult() = default;
    StoreResult(const StoreResult& other);
    StoreResult& operator=(const StoreResult& other);
    StoreResult(StoreResult&&) noexcept = default;
    StoreResult& operator=(StoreResult&&) noexcept = default;
    ~StoreResult() = default;

    explicit operator bool() const { return failure_ == nullptr; }
    // The failure's message; empty when the operation was done.
    std::string_view Failure() const;
    // The failure's cause; none when the operation was done.
    const FailureCause& Cause() const;
    // The error log's entries the failure makes, in the order they
    // happened; none when done.
    const std::vector<FailureEntry>& Entries() const;

    // Keeps the entries of later, a failure that came after this one in
    // the same operation and is not reported on its own (a record's lock
    // that could not be let go of after its read failed): they are logged
    // after this one's. Nothing when later was done; this result's message
    // and cause stay.
    void Then(const StoreResult& later);

  private:
    struct Detail {
        std::string_view message;
        FailureCause cause;
        std::vector<FailureEntry> entries;
    };
    std::unique_ptr<Detail> failure_;
};
