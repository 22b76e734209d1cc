/*
 * Opens, creates and names the files a command works with beside the table, and turns a failure
 * into words for the operator. The helpers that return a FileHandle report through a failure
 * string, the others through a ToolResult. WriteNewFile is the full path for a new file: create,
 * write, flush, close, then flush the directory so the name lasts too.
 */
#include "admin/admin_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "platform/store_file.h"
#include "store/held_list.h"

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

ToolResult OpenTableFile(std::string_view tablePath, TableAccess access, FileHandle& file) {
    return OpenTargetFile(tablePath, access, file);
}

// An empty rule list makes ParseArguments refuse any option as unknown, so what is left to check
// here is plain words. A lone "--" leaves no word and passes.
ToolResult OpenTableAlone(std::string_view verb, const AdminInvocation& invocation,
                          FileHandle& file) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments(verb, invocation.arguments, {}, parsed); !read)
        return read;
    if (!parsed.words.empty())
        return ToolResult::UsageError(verb, "takes no arguments, not " + Quoted(parsed.words[0]));
    return OpenTableFile(invocation.tablePath, TableAccess::Read, file);
}

FileHandle OpenRegularFile(std::string_view path, std::string& failure) {
    const std::string text(path);
    RegularFileOpen opened =
        OpenRegularFile(text.c_str(), FileCreation::OpenExisting, FileWriting::Never);
    if (opened.notRegular)
        failure = Quoted(path) + " is not a regular file";
    else if (opened.error == ELOOP)
        failure = Quoted(path) + " is a symbolic link";
    else if (!opened.file.IsOpen())
        failure = Quoted(path) + ": " + std::strerror(opened.error);
    return std::move(opened.file);
}

// lstat looks at the link itself, so a dangling link counts as something. Any error but ENOENT,
// such as a directory that may not be searched, gives false: the path is not known to be free.
bool NothingAt(std::string_view path) {
    struct stat status {};
    return ::lstat(std::string(path).c_str(), &status) != 0 && errno == ENOENT;
}

ToolResult SyncDirectoryOf(std::string_view path) {
    if (FlushDirectoryOf(std::string(path).c_str()))
        return ToolResult::Done();
    return ToolResult::CouldNot(
        Quoted(path) +
        " is in place, but its directory could not be flushed to disk: " + std::strerror(errno));
}

FileHandle CreateNewFile(std::string_view path, std::string& failure) {
    const std::string text(path);
    // The creation fails on any existing name, a dangling link too, so
    // nothing is ever written through a link planted at the path.
    RegularFileOpen made =
        OpenRegularFile(text.c_str(), FileCreation::CreateNew, FileWriting::AtPosition);
    if (!made.file.IsOpen()) {
        if (made.error == EEXIST)
            failure = Quoted(path) + " already exists; nothing is written over it";
        else if (made.error == EACCES)
            failure = UnwritableDirectoryMessage(path);
        // Covers the other errors, and EACCES when the directory message came back empty. It
        // relies on the caller passing failure in empty.
        if (failure.empty())
            failure = Quoted(path) + " cannot be created: " + std::strerror(made.error);
    }
    return std::move(made.file);
}

ToolResult WriteNewFile(std::string_view path, std::string_view content, std::string_view then) {
    std::string failure;
    FileHandle file = CreateNewFile(path, failure);
    if (!file.IsOpen())
        return ToolResult::CouldNot(Joined({failure, then}));
    ToolResult written;
    // Order matters: the mode is set before any content goes in, and the file is flushed and
    // closed before its name is synced. The first step to fail skips the rest. Empty content skips
    // the write alone.
    if (::fchmod(file.Descriptor(), 0600) == 0 &&
        (content.empty() ||
         WriteStoreFile(file, content.data(), static_cast<std::uint32_t>(content.size()))) &&
        FlushStoreFile(file) && file.Close() && (written = SyncDirectoryOf(path)))
        return written;
    written.Then(ToolResult::CouldNot(
        Joined({Quoted(path), " could not be written: ", std::strerror(errno), then})));
    ::unlink(std::string(path).c_str());
    return written;
}

std::string HeldCopyPath(std::string_view path) {
    // The dot must lie in the last component: "copy.DBF" becomes "copy.HLD", while "/a.b/copy" has
    // its dot at 2, before the name at 5, and becomes "/a.b/copy.HLD".
    const std::size_t name = path.find_last_of("/\\") + 1;  // 0 when there is no directory
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot >= name)
        path = path.substr(0, dot);
    return Joined({path, beside::HeldList.extension});
}
