// What a store operation reports: done, or failed with the message the
// visitor is shown for it and its cause, the system call that failed and
// the system's error (none for a failure the store finds itself, such as a
// file that is not a guestbook table). A result must be looked at.
#pragma once

#include <string>
#include <string_view>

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

class [[nodiscard]] StoreResult {
  public:
    static StoreResult Done() { return StoreResult(true, {}, {}); }
    // message is one of the store's own fixed texts, which outlive the run.
    static StoreResult Failed(std::string_view message, FailureCause cause = {}) {
        return StoreResult(false, message, cause);
    }

    explicit operator bool() const { return done_; }
    // The failure's message; empty when the operation was done.
    std::string_view Failure() const { return failure_; }
    const FailureCause& Cause() const { return cause_; }

  private:
    StoreResult(bool done, std::string_view failure, FailureCause cause)
        : done_(done), failure_(failure), cause_(cause) {}
    bool done_;
    std::string_view failure_;
    FailureCause cause_;
};
