#include "platform/file_locks.h"

// The Linux side; platform/file_locks_windows.cpp is the Windows one.
#ifndef _WIN32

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

bool SetRange(const FileHandle& file, short type, std::uint64_t offset, std::uint64_t length) {
    if (!file.IsOpen() || length == 0)
        return false;
    struct flock range = DescribeRange(type, offset, length);
    return ::fcntl(file.Descriptor(), F_OFD_SETLK, &range) == 0;
}

// Once the wait's time is up the timer keeps firing at this interval. A
// signal that lands after the last look at AlarmRang but before the
// thread is asleep in fcntl wakes nothing; the next one does, so a wait
// overshoots its deadline by at most this much.
constexpr long RepeatNanoseconds = 10'000'000;

volatile sig_atomic_t AlarmRang = 0;

// Only the wait's own timer counts; a SIGALRM sent by anyone else merely
// ends one sleep early, and the wait goes on.
extern "C" void WakeFromLockWait(int, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code == SI_TIMER)
        AlarmRang = 1;
}

timespec AsTimespec(std::chrono::nanoseconds span) {
    const long long nanoseconds = span.count() < 1 ? 1 : span.count();
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
}

// A SIGALRM for this thread once the wait's time is up and every
// RepeatNanoseconds after that, while the object lives. The handler only
// notes that the time is up: its real work is to end a blocking fcntl
// with EINTR, which needs it installed without SA_RESTART. Everything the
// object changes is put back when it goes.
//
// The timer is given the time left, not the deadline, and the wait asks
// AlarmRang rather than the clock whether its time is up: the time a run
// waits is then the time that really passes, even where the process's
// clocks are made to stand still (a test pinning the date and time with
// libfaketime stops CLOCK_MONOTONIC as well).
class DeadlineAlarm {
  public:
    explicit DeadlineAlarm(std::chrono::nanoseconds timeLeft) {
        AlarmRang = 0;
        struct sigaction wake {};
        wake.sa_sigaction = WakeFromLockWait;
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = SA_SIGINFO;
        handlerSet_ = ::sigaction(SIGALRM, &wake, &previousAction_) == 0;
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        maskSet_ = ::pthread_sigmask(SIG_UNBLOCK, &alarm, &previousMask_) == 0;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = ::gettid();
        timerMade_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (!handlerSet_ || !maskSet_ || !timerMade_)
            return;
        itimerspec schedule{};
        schedule.it_value = AsTimespec(timeLeft);
        schedule.it_interval.tv_nsec = RepeatNanoseconds;
        armed_ = ::timer_settime(timer_, 0, &schedule, nullptr) == 0;
    }
    ~DeadlineAlarm() {
        // The timer goes first, so no signal arrives once the handler and
        // the mask are back to what the program had.
        if (timerMade_)
            ::timer_delete(timer_);
        if (maskSet_)
            ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        if (handlerSet_)
            ::sigaction(SIGALRM, &previousAction_, nullptr);
    }
    DeadlineAlarm(const DeadlineAlarm&) = delete;
    DeadlineAlarm& operator=(const DeadlineAlarm&) = delete;

    bool Armed() const { return armed_; }
    bool Rang() const { return AlarmRang != 0; }

  private:
    struct sigaction previousAction_ {};
    sigset_t previousMask_{};
    timer_t timer_{};
    bool handlerSet_ = false;
    bool maskSet_ = false;
    bool timerMade_ = false;
    bool armed_ = false;
};

bool HeldByAnother(int error) {
    return error == EAGAIN || error == EACCES;
}

// Takes the range at once when it is free; otherwise sleeps in the kernel
// until it is, or until the alarm ends the wait at the deadline, which is
// asked of deadlineOf only then.
template <class DeadlineOf>
bool WaitForRange(const FileHandle& file, short type, std::uint64_t offset, std::uint64_t length,
                  DeadlineOf deadlineOf) {
    if (!file.IsOpen() || length == 0)
        return false;
    struct flock range = DescribeRange(type, offset, length);
    if (::fcntl(file.Descriptor(), F_OFD_SETLK, &range) == 0)
        return true;
    if (!HeldByAnother(errno))
        return false;
    const auto timeLeft = deadlineOf() - std::chrono::steady_clock::now();
    if (timeLeft <= std::chrono::steady_clock::duration::zero()) {
        errno = EAGAIN;  // still held by another at the deadline
        return false;
    }
    // A wait that cannot be timed is not started: it could last for ever.
    const DeadlineAlarm alarm(std::chrono::duration_cast<std::chrono::nanoseconds>(timeLeft));
    if (!alarm.Armed())
        return false;
    while (!alarm.Rang()) {
        if (::fcntl(file.Descriptor(), F_OFD_SETLKW, &range) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
    errno = EAGAIN;  // still held by another at the deadline
    return false;
}

}  // namespace

bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_WRLCK, offset, length);
}

bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          std::chrono::steady_clock::time_point deadline) {
    return WaitForRange(file, F_WRLCK, offset, length, [deadline] { return deadline; });
}

bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          LockWaitAllowance& allowance) {
    return WaitForRange(file, F_WRLCK, offset, length,
                        [&allowance] { return allowance.Deadline(); });
}

bool ShareFileRangeWaiting(const FileHandle& file, std::uint64_t offset, std::uint64_t length,
                           std::chrono::steady_clock::time_point deadline) {
    return WaitForRange(file, F_RDLCK, offset, length, [deadline] { return deadline; });
}

bool ShareFileRange(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return SetRange(file, F_RDLCK, offset, length);
}

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_UNLCK, offset, length);
}

bool UnshareFileRange(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return SetRange(file, F_UNLCK, offset, length);
}

bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    if (length == 0)
        return false;
    // Asking with F_WRLCK reports any lock another description holds;
    // locks of this description never conflict with it and stay unseen,
    // as a Windows handle may read and write what it locked itself.
    struct flock range = DescribeRange(F_WRLCK, offset, length);
    if (::fcntl(file.Descriptor(), F_OFD_GETLK, &range) != 0)
        return true;
    return range.l_type != F_UNLCK;
}

#endif  // not _WIN32
