// Faults the fuzzers and the sanitizer build found, each kept as the
// smallest case that shows it. The inputs that found them stay in the
// fuzzers' corpus (fuzz/corpus/) as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "request/output_stream.h"
#include "tests/support/cgi_process.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/table_files.h"

namespace {

// Everything the output stream hands to standard output while it lives.
class StandardOutputCapture {
  public:
    StandardOutputCapture() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~StandardOutputCapture() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string Written() const {
        std::string bytes(static_cast<std::size_t>(::lseek(::fileno(file_), 0, SEEK_CUR)), '\0');
        ::pread(::fileno(file_), bytes.data(), bytes.size(), 0);
        return bytes;
    }

  private:
    std::FILE* file_;
    int saved_;
};

// An empty text may come without any storage behind it; copying "its"
// bytes from a null pointer was undefined even for no bytes (found by the
// sanitizer build on the echo page's unset variables). Each way of writing
// one adds nothing between the texts around it.
TEST(FuzzFindings, AnEmptyTextWithoutStorageWritesNothing) {
    ASSERT_EQ(std::string_view{}.data(), nullptr);
    StandardOutputCapture output;
    DiscardOutput();
    WriteText("[");
    WriteText(std::string_view{});
    WriteEscapedText(std::string_view{});
    WriteTemplate("%s|%s", {std::string_view{}, Escaped{std::string_view{}}});
    WriteText("]");
    FlushOutput();
    EXPECT_EQ(output.Written(), "[|]");
}

// A header counting 4294967295 records leaves no number for another one:
// the append once wrapped round to record 0, whose place (one record length
// before the first record) lies among the field descriptors whenever the
// header gives records shorter than the descriptors, and wrote the entry
// over them (fuzz/corpus/table_file/regression-append-after-the-largest-count).
TEST(FuzzFindings, NoAppendAfterTheLargestRecordCount) {
    ScratchDirectory dir;
    std::string table = guestbook::BuildTable(guestbook::NumberedGuests(2));
    ASSERT_FALSE(table.empty());
    table.replace(4, 4, std::string(4, '\xFF'));
    table.replace(10, 2, std::string("\x64\x00", 2));  // records of 100 bytes
    guestbook::InstallTable(dir.path(), table);

    CgiResult run = guestbook::SignBook(dir.path(), {.name = "Ann", .password = "pw"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "error-file-record-seek-error");
    EXPECT_TRUE(ReadFileBytes(guestbook::TablePath(dir.path())) == table)
        << "the table was changed";
}

}  // namespace
