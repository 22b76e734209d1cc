/*
 * Builds and combines the results that store operations return. A failure keeps its message, cause
 * and log entries in one heap-allocated detail; without that detail the accessors fall back to
 * empty values, so callers may ask any result.
 */
#include "store/store_result.h"

#include <cerrno>
#include <cstring>

std::string FailureCause::Text() const {
    // The leading space lets the text follow a message directly: call "open" with error 2 gives "
    // (open: No such file or directory)" on Linux, and error 0 just " (open)".
    if (call.empty())
        return {};
    std::string text = " (";
    text += call;
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    text += ")";
    return text;
}

FailureCause SystemCause(std::string_view call) {
    // Reads errno as it stands, so call this before any other call can overwrite it.
    return {call, errno};
}

StoreResult StoreResult::Failed(std::string_view message, FailureCause cause) {
    StoreResult result;
    result.failure_ = std::make_unique<Detail>(Detail{message, cause, {}});
    return result;
}

StoreResult StoreResult::FailedOn(std::string_view log, std::string_view path,
                                  std::string_view message, FailureCause cause) {
    StoreResult result = Failed(message, cause);
    // The entry owns copies of its strings, with the cause already spelled out.
    result.failure_->entries.push_back(
        {std::string(log), std::string(path), std::string(message) + cause.Text()});
    return result;
}

StoreResult::StoreResult(const StoreResult& other)
    : failure_(other.failure_ ? std::make_unique<Detail>(*other.failure_) : nullptr) {}

StoreResult& StoreResult::operator=(const StoreResult& other) {
    if (this != &other)
        failure_ = other.failure_ ? std::make_unique<Detail>(*other.failure_) : nullptr;
    return *this;
}

std::string_view StoreResult::Failure() const {
    return failure_ ? failure_->message : std::string_view();
}

const FailureCause& StoreResult::Cause() const {
    static const FailureCause none;
    return failure_ ? failure_->cause : none;
}

const std::vector<FailureEntry>& StoreResult::Entries() const {
    static const std::vector<FailureEntry> none;
    return failure_ ? failure_->entries : none;
}

void StoreResult::Then(const StoreResult& later) {
    // Only two failures combine: this one keeps its message and cause and gains the later one's
    // entries behind its own.
    if (!failure_ || !later.failure_)
        return;
    const std::vector<FailureEntry>& entries = later.failure_->entries;
    failure_->entries.insert(failure_->entries.end(), entries.begin(), entries.end());
}
