// The block list's files as the tool keeps them beside the table: the list
// itself (marrowby.BLK), the lock file that one change at a time holds
// while it reads, changes and writes the list (marrowby.BLK.lock), and the
// temporary file a change writes the new list into before it takes the
// list's name (marrowby.BLK.new). Each is opened without following a link
// and only as a regular file of one link owned like the table, and each
// the tool creates is readable and writable by its owner only and owned
// like the table, so the guestbook's account can read the list when root
// runs the tool.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "admin/tool_result.h"
#include "platform/file_handle.h"
#include "platform/store_file.h"

struct BlockFiles {
    std::string path;      // the block list
    struct stat table {};  // whose owner the list's files get
};

// The file at path, opened without following a link or waiting on a FIFO,
// when it is one the tool may use beside the table: a regular file of one
// link, owned like the table: done with file open. Otherwise why not (no
// words for a missing file); error is the open's errno when the open
// itself failed, 0 otherwise. The journal's files are kept by the same
// rules as the block list's.
ToolResult OpenOwnFile(const BlockFiles& files, const std::string& path, FileWriting writing,
                       FileHandle& file, int& error);

// Makes an empty file at path owned like the table and for its owner alone:
// made whole under a name of this run's own and moved to path, so no other
// run ever opens it before it is owned like the table. True too when
// another run placed one there first. Why not otherwise.
ToolResult PlaceOwnFile(const BlockFiles& files, const std::string& path);

// The texts of the list as it stands; a missing list is an empty one.
// Refused for a list the tool would not have left there: a link or
// anything but a regular file, a file of more than one link (it is another
// file's name too), one that another account than the table's owner owns,
// or one that cannot be read.
ToolResult ReadListedTexts(const BlockFiles& files, std::vector<std::string>& texts, bool& exists);

// One change of the list, holding the list's lock from its construction
// until it goes. The lock is a byte-range lock on the lock file, which the
// system lets go of when its holder ends however it ends, so a change
// killed at any step holds up no later one; a temporary it left is
// replaced. Another change's lock is waited for up to the store's lock
// wait.
class BlockListChange {
  public:
    explicit BlockListChange(const BlockFiles& files);

    // Done when the lock is held, or why it could not be had.
    const ToolResult& Begun() const { return begun_; }

    // Writes texts, one a line, as the new list and puts it in the list's
    // place. Otherwise why not; the list is then as it was.
    ToolResult Commit(const std::vector<std::string>& texts);

  private:
    const BlockFiles& files_;
    FileHandle lock_;
    ToolResult begun_;
};
