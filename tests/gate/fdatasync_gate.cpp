// Preloaded into a run of the program to stop it in the middle of a write
// sequence, so a test can send another request while the first is there.
//
// With MARROWBY_GATE naming a FIFO and MARROWBY_GATE_CALL a number n, the
// run's n-th fdatasync first opens the FIFO for reading, which waits until
// the test opens it for writing (so the test knows the run has arrived), and
// then reads until the test closes it again; only then is the flush made.
//
// With MARROWBY_FAIL_FLUSH a number n, the run's n-th fdatasync fails with
// EIO instead, as a disk that cannot take the write makes it fail.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int fdatasync(int descriptor) {
    static int calls = 0;
    static int flushes = 0;
    const char* failAt = std::getenv("MARROWBY_FAIL_FLUSH");
    if (failAt != nullptr && ++flushes == std::atoi(failAt)) {
        errno = EIO;
        return -1;
    }
    const char* gate = std::getenv("MARROWBY_GATE");
    const char* stopAt = std::getenv("MARROWBY_GATE_CALL");
    if (gate != nullptr && stopAt != nullptr && ++calls == std::atoi(stopAt)) {
        const int fifo = ::open(gate, O_RDONLY | O_CLOEXEC);
        if (fifo >= 0) {
            char ignored;
            while (::read(fifo, &ignored, 1) > 0) {
            }
            ::close(fifo);
        }
    }
    return static_cast<int>(::syscall(SYS_fdatasync, descriptor));
}
