#include "admin/block_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "admin/arguments.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "store/ascii_text.h"
#include "store/block_list.h"
#include "store/entry_match.h"
#include "store/program_path.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

struct BlockFiles {
    std::string path;      // the block list
    struct stat table {};  // whose owner the list gets
};

bool SameText(std::string_view left, std::string_view right) {
    return MatchText(left) == MatchText(right);
}

bool Listed(const std::vector<std::string>& texts, std::string_view text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& listed) { return SameText(listed, text); });
}

// The table must be a guestbook table: the list belongs beside one.
int LocateBlockList(const AdminInvocation& invocation, BlockFiles& files) {
    if (const int opened = OpenTargetTable(invocation.tablePath, TableAccess::Read);
        opened != ExitDone) {
        return opened;
    }
    ::fstat(TableSlots[GuestSlot].handle.Descriptor(), &files.table);
    CloseTable(GuestSlot);
    std::array<char, PathCapacity + 1> path{};
    BuildSiblingPath(path, BlockListExtension);
    files.path = path.data();
    return ExitDone;
}

// The list as it stands; a missing file is an empty list. False after a
// message for a list that is there but is a link, not a regular file, or
// cannot be read.
bool ReadTexts(const BlockFiles& files, std::vector<std::string>& texts, bool& exists) {
    struct stat status {};
    exists = ::lstat(files.path.c_str(), &status) == 0;
    if (!exists) {
        if (errno == ENOENT)
            return true;
        ReportMessage(Quoted(files.path) + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ReportMessage(Quoted(files.path) +
                      " is not a regular file (a link, perhaps); the guestbook does not read "
                      "it. Remove it, then add the texts again");
        return false;
    }
    std::string content;
    if (!ReadBlockListFile(files.path.c_str(), content)) {
        ReportMessage(Quoted(files.path) + " cannot be read: " + std::strerror(errno));
        return false;
    }
    for (std::string_view text : BlockListTexts(content)) texts.emplace_back(text);
    return true;
}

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

// A change of the list is made in a file of its own beside it, which then
// takes the list's name, so a guestbook run reading the list meanwhile sees
// the old list or the new one whole, and a cut-short change leaves the old
// one. The new file is made first, before the list is read: its exclusive
// creation (O_EXCL, which also never follows a link) lets one change at a
// time read, change and write the list, so two operators adding texts at
// the same moment both keep theirs. A change that finds the file there
// waits for the other one to finish, up to the store's lock wait; a file
// left by a change cut short is reported after that wait. The file is
// readable and writable by its owner only, and owned like the table, so the
// guestbook's account can read it when root runs the tool.
class ListChange {
  public:
    explicit ListChange(const BlockFiles& files) : files_(files), fresh_(files.path + ".new") {
        const auto deadline = std::chrono::steady_clock::now() + StoreLockWait;
        while ((file_ = Create()) < 0 && errno == EEXIST &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (file_ < 0) {
            ReportMessage(Quoted(fresh_) + " cannot be created (" + std::strerror(errno) +
                          "); another block change is under way, or one cut short left it: "
                          "then remove it");
        }
    }
    ~ListChange() {
        if (file_ < 0)
            return;
        ::close(file_);
        ::unlink(fresh_.c_str());
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

    bool Begun() const { return file_ >= 0; }

    bool Commit(const std::vector<std::string>& texts) {
        std::string content;
        for (const std::string& text : texts) {
            content += text;
            content += '\n';
        }
        bool written = ::fchmod(file_, 0600) == 0;
        if (written && ::geteuid() == 0 && files_.table.st_uid != 0) {
            written = ::fchown(file_, files_.table.st_uid, files_.table.st_gid) == 0;
        }
        written = written && WriteAll(file_, content) && ::fsync(file_) == 0;
        const int error = errno;
        written = ::close(file_) == 0 && written;
        file_ = -1;
        if (written && ::rename(fresh_.c_str(), files_.path.c_str()) == 0)
            return true;
        ReportMessage(Quoted(files_.path) + " could not be written (" +
                      std::strerror(written ? errno : error) + "); the list is as it was");
        ::unlink(fresh_.c_str());
        return false;
    }

  private:
    int Create() const {
        return ::open(fresh_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }

    const BlockFiles& files_;
    std::string fresh_;
    int file_ = -1;
};

// The texts given must be lines of the list: not blank, no line ends.
bool ReadGivenTexts(const std::vector<std::string_view>& words, std::vector<std::string>& given) {
    if (words.size() < 2) {
        ReportUsageError("block", "give at least one TEXT after " + std::string(words[0]));
        return false;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view text = WithoutTrailingBlanks(words[i]);
        if (text.empty()) {
            ReportUsageError("block", "a blank text would block every entry");
            return false;
        }
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            ReportUsageError("block", "a text is one line: " + Quoted(text));
            return false;
        }
        given.emplace_back(text);
    }
    return true;
}

// The guestbook reads the list as the table's owner, and the list is its
// writer's alone (0600): written by any other account but root, which
// hands it to the table's owner, it would block nothing.
bool MayWriteList(const BlockFiles& files) {
    const uid_t me = ::geteuid();
    if (me == 0 || me == files.table.st_uid)
        return true;
    const passwd* owner = ::getpwuid(files.table.st_uid);
    const std::string name =
        owner != nullptr ? std::string(owner->pw_name) : std::to_string(files.table.st_uid);
    ReportMessage("the block list must belong to the table's owner, " + name +
                  ", or the guestbook cannot read it; nothing was changed. Run the tool as "
                  "that account: runuser -u " +
                  name + " -- marrowby-admin ...");
    return false;
}

// Runs one change of the list: edit gets the list as it stands and changes
// it in place, returning ExitDone to have it written, or another status to
// leave the list as it is; ExitDone without a write when it asks for none.
template <typename Edit>
int ChangeTexts(const BlockFiles& files, Edit edit) {
    if (!MayWriteList(files))
        return ExitCouldNot;
    ListChange change(files);
    if (!change.Begun())
        return ExitCouldNot;
    std::vector<std::string> texts;
    bool exists = false;
    if (!ReadTexts(files, texts, exists))
        return ExitCouldNot;
    bool write = true;
    if (const int edited = edit(texts, exists, write); edited != ExitDone)
        return edited;
    if (!write)
        return ExitDone;
    return change.Commit(texts) ? ExitDone : ExitCouldNot;
}

int AddTexts(const BlockFiles& files, const std::vector<std::string>& given) {
    return ChangeTexts(files, [&](std::vector<std::string>& texts, bool exists, bool& write) {
        std::size_t added = 0;
        for (const std::string& text : given) {
            if (Listed(texts, text)) {
                ReportMessage(Quoted(text) + " is already listed");
                continue;
            }
            texts.push_back(text);
            ++added;
        }
        write = added > 0 || !exists;
        return ExitDone;
    });
}

int RemoveTexts(const BlockFiles& files, const std::vector<std::string>& given) {
    return ChangeTexts(files, [&](std::vector<std::string>& texts, bool, bool&) {
        bool allListed = true;
        for (const std::string& text : given) {
            if (!Listed(texts, text)) {
                ReportMessage(Quoted(text) + " is not listed; nothing was changed");
                allListed = false;
            }
        }
        if (!allListed)
            return ExitCouldNot;
        std::erase_if(texts, [&](const std::string& listed) { return Listed(given, listed); });
        return ExitDone;
    });
}

int ListTexts(const BlockFiles& files) {
    std::vector<std::string> texts;
    bool exists = false;
    if (!ReadTexts(files, texts, exists))
        return ExitCouldNot;
    if (texts.empty())
        ReportMessage("the block list is empty: nothing is blocked");
    std::string out;
    for (const std::string& text : texts) {
        out += text;
        out += '\n';
    }
    return WriteStandardOutput(out) ? ExitDone : ExitCouldNot;
}

}  // namespace

int BlockCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (!ParseArguments("block", invocation.arguments, {}, parsed))
        return ExitUsage;
    if (parsed.words.empty())
        return ReportUsageError("block", "give add, remove or list");
    const std::string_view action = parsed.words[0];
    std::vector<std::string> given;
    if (action == "list") {
        if (parsed.words.size() != 1)
            return ReportUsageError("block", "list takes no TEXT");
    } else if (action == "add" || action == "remove") {
        if (!ReadGivenTexts(parsed.words, given))
            return ExitUsage;
    } else {
        return ReportUsageError("block", "give add, remove or list, not " + Quoted(action));
    }
    BlockFiles files;
    if (const int located = LocateBlockList(invocation, files); located != ExitDone)
        return located;
    if (action == "list")
        return ListTexts(files);
    if (action == "add")
        return AddTexts(files, given);
    return RemoveTexts(files, given);
}
