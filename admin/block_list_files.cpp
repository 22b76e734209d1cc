/*
 * Opens, creates, locks and replaces the files that make up the block list. A change constructs a
 * BlockListChange, which opens the lock file, placing it first if missing, and waits for the lock;
 * the caller then reads the texts, edits them and calls Commit. Commit writes a complete temporary
 * file and renames it over the list. OpenOwnFile decides which existing files may be used, and
 * CreateOwnFile gives new ones their mode and owner. Reading needs no lock by itself, but a read
 * that leads to a Commit must happen under it.
 */
#include "admin/block_list_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "store/block_list.h"

namespace {

constexpr std::string_view LockSuffix = ".lock";
// Added to the list's full path, so the temporary lies in the list's own directory; rename cannot
// move a file across file systems.
constexpr std::string_view TemporarySuffix = ".new";

}  // namespace

ToolResult OpenOwnFile(const BlockFiles& files, const std::string& path, FileWriting writing,
                       FileHandle& file, int& error) {
    RegularFileOpen opened = OpenRegularFile(path.c_str(), FileCreation::OpenExisting, writing);
    error = opened.error;
    if (opened.error == ELOOP) {
        return ToolResult::CouldNot(Quoted(path) +
                                    " is a symbolic link; the tool does not use it. Remove it "
                                    "and try again");
    }
    // A missing file is reported without words because callers treat it as normal: ReadListedTexts
    // takes it as an empty list and OpenLockFile as the cue to place one. They tell it from other
    // failures by error.
    if (opened.error == ENOENT)
        return ToolResult::Said(ExitCouldNot);
    if (opened.error != 0)
        return ToolResult::CouldNot(Quoted(path) +
                                    " cannot be opened: " + std::strerror(opened.error));
    // From here the open itself has succeeded and error is 0, so a caller testing for ENOENT does
    // not mistake a refused file for a missing one.
    std::string problem;
    if (opened.notRegular) {
        problem = " is not a regular file";
    } else if (opened.status.links != 1) {
        problem = " has " + std::to_string(opened.status.links) +
                  " links, so it is another file's name as well";
    } else if (opened.status.owner != files.table.st_uid) {
        problem = " belongs to " + AccountName(opened.status.owner) +
                  ", not to the table's owner " + AccountName(files.table.st_uid);
    }
    if (!problem.empty()) {
        // Refused: nothing was read or written through it.
        return ToolResult::CouldNot(Quoted(path) + problem +
                                    "; the tool neither reads nor writes it. Remove it and try "
                                    "again");
    }
    // Handed over only after the checks above, so a caller gets no handle to a refused file.
    file = std::move(opened.file);
    return ToolResult::Done();
}

namespace {

// A new file at path for this account's writing alone, owned like the
// table; never made where anything is already, a link included.
ToolResult CreateOwnFile(const BlockFiles& files, const std::string& path, FileHandle& file) {
    std::string failure;
    file = CreateNewFile(path, failure);
    // Set explicitly because the mode a file is created with is cut by the process's umask,
    // whereas fchmod gives exactly 0600.
    bool made = file.IsOpen() && ::fchmod(file.Descriptor(), 0600) == 0;
    // Only root needs to give the file away, and only when the table is not root's own.
    if (made && ::geteuid() == 0 && files.table.st_uid != 0)
        made = ::fchown(file.Descriptor(), files.table.st_uid, files.table.st_gid) == 0;
    if (made)
        return ToolResult::Done();
    // The message is built before the unlink and close below, since either may overwrite errno.
    ToolResult refused = ToolResult::CouldNot(
        file.IsOpen() ? Quoted(path) + " cannot be set up: " + std::strerror(errno) : failure);
    // Removes only a file made by this call. When creation itself failed, whatever is at path
    // belongs to someone else and stays.
    if (file.IsOpen())
        ::unlink(path.c_str());
    (void)file.Close();  // refused: nothing was written through it
    return refused;
}

// Moves from to to unless something is at to already (false, EEXIST),
// in one step: no moment in which the file has two names. A file system
// without that step gets a link and an unlink instead.
bool MoveToFreeName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean the flag or the call is not supported. Any other error, EEXIST
    // included, goes back with errno untouched for PlaceOwnFile to read.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // link also fails with EEXIST when the name is taken, so the fallback replaces nothing either.
    // It does give the file two links until the unlink, a state OpenOwnFile refuses, which is why
    // the single step is tried first.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

// A run killed before the move leaves only its own name behind.
ToolResult PlaceOwnFile(const BlockFiles& files, const std::string& lockPath) {
    // For marrowby.BLK.lock and process 4321 this is marrowby.BLK.lock.4321. Process numbers come
    // round again, so a leftover of that name is removed before creating.
    const std::string own = lockPath + "." + std::to_string(::getpid());
    ::unlink(own.c_str());
    FileHandle made;
    if (ToolResult created = CreateOwnFile(files, own, made); !created)
        return created;
    if (!made.Close()) {
        ToolResult failed =
            ToolResult::CouldNot(Quoted(own) + " cannot be made: " + std::strerror(errno));
        ::unlink(own.c_str());
        return failed;
    }
    if (MoveToFreeName(own, lockPath))
        return ToolResult::Done();
    // Saved before the unlink, which may change errno.
    const int error = errno;
    ::unlink(own.c_str());
    if (error == EEXIST)
        return ToolResult::Done();  // another change placed it first
    return ToolResult::CouldNot(Quoted(lockPath) + " cannot be made: " + std::strerror(error));
}

namespace {

ToolResult OpenLockFile(const BlockFiles& files, FileHandle& lock) {
    const std::string lockPath = files.path + std::string(LockSuffix);
    // Normally the first pass finds the file, or finds it missing and places it, and the second
    // opens it. If it is missing again, the loop gives up instead of running on.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        ToolResult opened = OpenOwnFile(files, lockPath, FileWriting::AtPosition, lock, error);
        if (opened || error != ENOENT)
            return opened;
        if (ToolResult placed = PlaceOwnFile(files, lockPath); !placed)
            return placed;
    }
    return ToolResult::CouldNot(Quoted(lockPath) + " keeps vanishing; nothing was changed");
}

// write may take fewer bytes than asked: if it takes 6 of 10, the loop goes on with the remaining
// 4. An interrupted call is repeated, and empty input succeeds without a write, as for a list
// whose last text was removed.
bool WriteAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(file, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

ToolResult ReadListedTexts(const BlockFiles& files, std::vector<std::string>& texts, bool& exists) {
    int error = 0;
    FileHandle list;
    ToolResult opened = OpenOwnFile(files, files.path, FileWriting::Never, list, error);
    // Tested before opened, because a missing list also comes back as a failed open yet counts
    // here as success with no texts.
    exists = error != ENOENT;
    if (!exists)
        return ToolResult::Done();
    if (!opened)
        return opened;
    std::string content;
    if (!ReadBlockListBytes(list, content))
        return ToolResult::CouldNot(Quoted(files.path) +
                                    " cannot be read: " + std::strerror(errno));
    // Each text is copied into a string of its own, since content ends with this function. Texts
    // are appended, so the caller passes an empty vector.
    for (std::string_view text : BlockListTexts(content)) texts.emplace_back(text);
    return ToolResult::Done();
}

// Keeps a reference to files, which must therefore outlive this object.
BlockListChange::BlockListChange(const BlockFiles& files) : files_(files) {
    FileHandle lock;
    if (begun_ = OpenLockFile(files, lock); !begun_)
        return;
    // The deadline is a point on the steady clock, so setting the system time neither shortens nor
    // lengthens the wait. The lock file is created empty, and a byte-range lock may lie past the
    // end of a file.
    if (!LockFileRangeWaiting(lock, 0, 1, std::chrono::steady_clock::now() + StoreLockWait)) {
        begun_ = ToolResult::CouldNot(
            "another block change held " + Quoted(files.path + std::string(LockSuffix)) +
            " for more than " + std::to_string(StoreLockWait.count() / 1000) +
            " seconds; nothing was changed, try again");
        return;
    }
    // Kept only once the lock is held; the lock then lasts as long as this handle stays open.
    lock_ = std::move(lock);
}

ToolResult BlockListChange::Commit(const std::vector<std::string>& texts) {
    // Texts "foo" and "bar" become "foo\nbar\n"; no texts at all give an empty file, not a removed
    // one.
    std::string content;
    for (const std::string& text : texts) {
        content += text;
        content += '\n';
    }
    // Under the lock no other change writes the temporary: one that is
    // there was left by a change cut short.
    const std::string temporary = files_.path + std::string(TemporarySuffix);
    // Having nothing to remove is the usual case. A leftover must go because CreateOwnFile does
    // not build on an existing file.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        return ToolResult::CouldNot(Quoted(temporary) + " cannot be removed (" +
                                    std::strerror(errno) + "); the list is as it was");
    }
    FileHandle file;
    if (ToolResult created = CreateOwnFile(files_, temporary, file); !created)
        return created;
    // The bytes are forced to disk before the rename; otherwise a crash could leave the list's
    // name on a file whose contents never arrived.
    bool written = WriteAll(file.Descriptor(), content) && ::fsync(file.Descriptor()) == 0;
    int error = errno;
    // Close stands first so that it runs even when writing failed.
    written = file.Close() && written;
    if (written && ::rename(temporary.c_str(), files_.path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (written)
        return SyncDirectoryOf(files_.path);
    ::unlink(temporary.c_str());
    return ToolResult::CouldNot(Quoted(files_.path) + " could not be written (" +
                                std::strerror(error) + "); the list is as it was");
}
