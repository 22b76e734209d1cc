#include "platform/file_locks.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

// An l_len of 0 would mean "to the end of the file and beyond" to fcntl, a
// range Windows has no way to ask for; a zero-length Windows lock is simply
// refused here.
struct flock DescribeRange(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;  // must be 0 for open file description locks
    return range;
}

bool SetRange(const FileHandle& file, short type, std::uint32_t offset, std::uint32_t length) {
    if (!file.IsOpen() || length == 0) return false;
    struct flock range = DescribeRange(type, offset, length);
    return ::fcntl(file.Descriptor(), F_OFD_SETLK, &range) == 0;
}

// Once the deadline has passed the timer keeps firing at this interval. A
// signal that lands after the deadline check but before the thread is
// asleep in fcntl wakes nothing; the next one does, so a wait overshoots
// its deadline by at most this much.
constexpr long RepeatNanoseconds = 10'000'000;

extern "C" void WakeFromLockWait(int) {}

timespec MonotonicTime(std::chrono::steady_clock::time_point at) {
    // steady_clock is CLOCK_MONOTONIC on Linux, the clock the timer runs on.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const long long nanoseconds = since.count() < 0 ? 0 : since.count();
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
}

// A SIGALRM for this thread at the deadline and every RepeatNanoseconds
// after it, while the object lives. The handler does nothing: its only
// work is to end a blocking fcntl with EINTR, which needs it installed
// without SA_RESTART. Everything it changes is put back when it goes.
class DeadlineAlarm {
public:
    explicit DeadlineAlarm(std::chrono::steady_clock::time_point deadline) {
        struct sigaction wake {};
        wake.sa_handler = WakeFromLockWait;
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = 0;
        handlerSet_ = ::sigaction(SIGALRM, &wake, &previousAction_) == 0;
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        maskSet_ = ::pthread_sigmask(SIG_UNBLOCK, &alarm, &previousMask_) == 0;
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = ::gettid();
        timerMade_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (!handlerSet_ || !maskSet_ || !timerMade_) return;
        itimerspec schedule{};
        schedule.it_value = MonotonicTime(deadline);
        schedule.it_interval.tv_nsec = RepeatNanoseconds;
        armed_ = ::timer_settime(timer_, TIMER_ABSTIME, &schedule, nullptr) == 0;
    }
    ~DeadlineAlarm() {
        // The timer goes first, so no signal arrives once the handler and
        // the mask are back to what the program had.
        if (timerMade_) ::timer_delete(timer_);
        if (maskSet_) ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        if (handlerSet_) ::sigaction(SIGALRM, &previousAction_, nullptr);
    }
    DeadlineAlarm(const DeadlineAlarm&) = delete;
    DeadlineAlarm& operator=(const DeadlineAlarm&) = delete;

    bool Armed() const { return armed_; }

private:
    struct sigaction previousAction_ {};
    sigset_t previousMask_{};
    timer_t timer_{};
    bool handlerSet_ = false;
    bool maskSet_ = false;
    bool timerMade_ = false;
    bool armed_ = false;
};

bool HeldByAnother(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace

bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_WRLCK, offset, length);
}

bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          std::chrono::steady_clock::time_point deadline) {
    if (!file.IsOpen() || length == 0) return false;
    struct flock range = DescribeRange(F_WRLCK, offset, length);
    if (::fcntl(file.Descriptor(), F_OFD_SETLK, &range) == 0) return true;
    if (!HeldByAnother(errno)) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A wait that cannot be timed is not started: it could last for ever.
    const DeadlineAlarm alarm(deadline);
    if (!alarm.Armed()) return false;
    while (::fcntl(file.Descriptor(), F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_UNLCK, offset, length);
}

bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return false;
    // Asking with F_WRLCK reports any lock another description holds;
    // locks of this description never conflict with it and stay unseen,
    // as a Windows handle may read and write what it locked itself.
    struct flock range = DescribeRange(F_WRLCK, offset, length);
    if (::fcntl(file.Descriptor(), F_OFD_GETLK, &range) != 0) return true;
    return range.l_type != F_UNLCK;
}
