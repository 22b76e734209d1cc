#include "platform/file_views.h"

#include <utility>

// The same on every system: moving hands the windows over, and what the
// target held is released first.
FileViews::FileViews(FileViews&& other) noexcept
    : windows_(std::exchange(other.windows_, {})),
      uses_(other.uses_),
      reads_(std::exchange(other.reads_, 0)) {}

FileViews& FileViews::operator=(FileViews&& other) noexcept {
    if (this != &other) {
        Release();
        windows_ = std::exchange(other.windows_, {});
        uses_ = other.uses_;
        reads_ = std::exchange(other.reads_, 0);
    }
    return *this;
}

// The Linux side; platform/file_views_windows.cpp is the Windows one.
#ifndef _WIN32

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>

namespace {

// The copy in progress, for the SIGBUS handler to leave. The programs run
// one thread, so one is enough. Volatile: otherwise the compiler, knowing
// that memcpy never reads it, may drop setting it before the copy.
sigjmp_buf* volatile copyInProgress = nullptr;

// A SIGBUS outside a window copy is not ours to answer: the default action
// is put back and the faulting instruction runs again, ending the process
// as it would have without this handler.
void LeaveFailedCopy(int) {
    if (copyInProgress != nullptr)
        siglongjmp(*copyInProgress, 1);
    ::signal(SIGBUS, SIG_DFL);
}

// Installed with the first window. SA_NODEFER keeps SIGBUS unblocked while
// the handler runs, so leaving it by siglongjmp without restoring a signal
// mask (which would cost a system call on every copy) leaves the mask as it
// was.
void CatchFailedCopies() {
    static bool installed = false;
    if (installed)
        return;
    struct sigaction action {};
    action.sa_handler = LeaveFailedCopy;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, nullptr) == 0;
}

bool CopyOut(void* buffer, const std::byte* from, std::uint32_t count) {
    sigjmp_buf failed;
    if (sigsetjmp(failed, 0) != 0) {
        copyInProgress = nullptr;
        return false;
    }
    copyInProgress = &failed;
    std::memcpy(buffer, from, count);
    copyInProgress = nullptr;
    return true;
}

bool FileLength(int descriptor, std::uint64_t& length) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_size < 0)
        return false;
    length = static_cast<std::uint64_t>(status.st_size);
    return true;
}

}  // namespace

void FileViews::Release() {
    for (Window& window : windows_) {
        if (window.base != nullptr) {
            ::munmap(const_cast<std::byte*>(window.base), window.length);
        }
        window = Window{};
    }
    reads_ = 0;
}

ViewRead FileViews::Read(int descriptor, std::uint64_t offset, void* buffer, std::uint32_t count) {
    if (reads_ < ReadsBeforeWindows) {
        ++reads_;
        return ViewRead::NotInView;
    }
    Window* window = Find(offset, count);
    if (window == nullptr)
        window = Map(descriptor, offset, count);
    if (window == nullptr)
        return ViewRead::NotInView;
    window->lastUse = ++uses_;
    const std::byte* from = window->base + (offset - window->start);
    if (CopyOut(buffer, from, count))
        return ViewRead::Copied;
    // The file is shorter than the window now: the window is given up,
    // and the read goes to the file as it is.
    ::munmap(const_cast<std::byte*>(window->base), window->length);
    *window = Window{};
    return ViewRead::NotInView;
}

FileViews::Window* FileViews::Find(std::uint64_t offset, std::uint32_t count) {
    for (Window& window : windows_) {
        if (window.Covers(offset, count))
            return &window;
    }
    return nullptr;
}

// Windows start on multiples of their size, so the header and the records
// near it share the first one and a walk through the table maps each
// stretch once. A read that straddles a boundary gets a window as long as
// it needs. The window that replaces another is the one used least lately.
FileViews::Window* FileViews::Map(int descriptor, std::uint64_t offset, std::uint32_t count) {
    std::uint64_t fileLength = 0;
    if (count == 0 || !FileLength(descriptor, fileLength) || offset + count > fileLength) {
        return nullptr;
    }
    const std::uint64_t start = offset - offset % ViewWindowSize;
    std::uint64_t end = start + ViewWindowSize;
    while (end < offset + count) end += ViewWindowSize;
    if (end > fileLength)
        end = fileLength;
    const auto length = static_cast<std::size_t>(end - start);

    CatchFailedCopies();
    void* base =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return nullptr;

    Window* replaced = &windows_[0];
    for (Window& window : windows_) {
        if (window.lastUse < replaced->lastUse)
            replaced = &window;
    }
    if (replaced->base != nullptr) {
        ::munmap(const_cast<std::byte*>(replaced->base), replaced->length);
    }
    *replaced = Window{static_cast<const std::byte*>(base), start, length, 0};
    return replaced;
}

#endif  // not _WIN32
