// What a command of the operator's tool comes to: the exit status, and
// what it has to say about it on standard error. Every command returns one
// up to the tool's entry point (admin/main.cpp), which writes the message
// and exits with the status. Nothing else writes one but the moderation
// page (its child that runs a command, and its log of a failure to read
// the table) and notify's process that hands the mail over. The data a
// command produces (a listing, an export) goes to standard output as it is
// produced, and notes that do not stop a command go to standard error as
// they arise (WriteNote, below).
#pragma once

#include <string>
#include <string_view>

#include "store/store_result.h"

// The tool's exit codes: done, could not do what was asked, usage error.
enum : int { ExitDone = 0, ExitCouldNot = 1, ExitUsage = 2 };

class [[nodiscard]] ToolResult {
  public:
    // Done, with nothing to say.
    ToolResult() = default;
    static ToolResult Done() { return {}; }

    // Could not do what was asked: "marrowby-admin: MESSAGE".
    static ToolResult CouldNot(std::string_view message);
    // Could not, for the store's failure, whose message the command's own
    // message carries: the failure's entries are written in the error log
    // here, where the command turns it into what the tool says, as the
    // guestbook logs a failure where it becomes the page.
    static ToolResult CouldNot(std::string_view message, const StoreResult& failure);
    // A usage error of the command verb: "marrowby-admin: VERB: MESSAGE",
    // and where the command's help is.
    static ToolResult UsageError(std::string_view verb, std::string_view message);
    // Done, with a note that did not stop the command: "marrowby-admin:
    // MESSAGE" (an entry left as it was, a text taken as another).
    static ToolResult Note(std::string_view message);
    // status with the whole text given for standard error (empty when what
    // went wrong needs no words of its own: standard output that could not
    // be written).
    static ToolResult Said(int status, std::string text = {});

    bool IsDone() const { return status_ == ExitDone; }
    explicit operator bool() const { return IsDone(); }
    int Status() const { return status_; }
    // What is written on standard error, each line ended; empty for none.
    const std::string& Text() const { return text_; }

    // later's message after this one's; the status is the first failure's.
    ToolResult& Then(const ToolResult& later);

  private:
    int status_ = ExitDone;
    std::string text_;
};

// Writes result's message on standard error, nothing in it able to drive a
// terminal (admin/printable_text.h); returns the exit status.
int WriteResult(const ToolResult& result);

// Writes ToolResult::Note(message) on standard error at once, for a note
// met before the work it is about: a text taken as another, before the
// table is walked. What stops a command is its result.
void WriteNote(std::string_view message);
