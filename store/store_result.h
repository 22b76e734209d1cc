// What a store operation reports: done, or failed with the message the
// visitor is shown for it (the one the error log already holds). A result
// must be looked at; nothing carries the message anywhere else.
#pragma once

#include <string_view>

class [[nodiscard]] StoreResult {
  public:
    static StoreResult Done() { return StoreResult(true, {}); }
    // message is one of the store's own fixed texts, which outlive the run.
    static StoreResult Failed(std::string_view message) { return StoreResult(false, message); }

    explicit operator bool() const { return done_; }
    // The failure's message; empty when the operation was done.
    std::string_view Failure() const { return failure_; }

  private:
    StoreResult(bool done, std::string_view failure) : done_(done), failure_(failure) {}
    bool done_;
    std::string_view failure_;
};
