/*
 * Checks that a text file appears at its path whole or not at all. The tests write through a
 * TextFileWriter or write_text_file, then read the bytes back from a fresh folder. Closing is what
 * puts the new text in place; a writer destroyed before that leaves the earlier file as it was.
 * Failures to open, write or close arrive as std::runtime_error.
 */
#include "text/text_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "text/text_test_support.hpp"

namespace mst {
namespace {

using ::testing::HasSubstr;
using testing::read_bytes;
using testing::TempDir;

TEST(TextFileWriter, WritesLinesAndReplaces) {
    TempDir dir;
    // The old text is longer than the new one, so any of it left behind would show up in the
    // comparison.
    const auto p = dir.write("r.txt", "previous text, longer than the new one\n");
    TextFileWriter out(p);
    out.write_line("R\u00b2: 0.9977");
    out.write("x");
    out.write_line("");
    out.close();
    EXPECT_EQ(read_bytes(p), "R\u00b2: 0.9977\nx\n");
}

TEST(TextFileWriter, MovedWriterKeepsTheFile) {
    TempDir dir;
    const auto p = dir.file("m.txt");
    TextFileWriter first(p);
    // Text written before the move must come out ahead of what the second writer adds, with no
    // line end between: "a" then "b\n" gives "ab\n".
    first.write("a");
    TextFileWriter second = std::move(first);
    second.write_line("b");
    second.close();
    EXPECT_EQ(read_bytes(p), "ab\n");
}

TEST(WriteTextFile, WholeText) {
    TempDir dir;
    write_text_file(dir.file("w.txt"), "one\ntwo\n");
    EXPECT_EQ(read_bytes(dir.file("w.txt")), "one\ntwo\n");
}

TEST(TextFileWriter, FailuresThrowWithPath) {
    TempDir dir;
    try {
        TextFileWriter out(dir.file("missing_dir") / "x.txt");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("x.txt"));
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    // A folder in the way of the file.
    std::filesystem::create_directory(dir.file("taken.txt"));
    EXPECT_THROW(write_text_file(dir.file("taken.txt"), "x"), std::runtime_error);
}

TEST(TextFileWriter, FullDeviceFailsAtTheLatestOnClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    AtomicOutputFile file(dir.file("full.txt"));
    // Redirect the descriptor while `file` still owns it; the next line moves it into the writer.
    testing::write_to_device(file, "/dev/full");
    TextFileWriter out(std::move(file));
    // Buffering may delay the error, so 65536 bytes and the close share one block and either call
    // may throw.
    EXPECT_THROW(
        {
            out.write(std::string(1 << 16, 'x'));
            out.close();
        },
        std::runtime_error);
}

TEST(TextFileWriter, ScopeLeftByAnExceptionLeavesNoFile) {
    TempDir dir;
    const auto p = dir.write("r.txt", "the previous report\n");
    try {
        TextFileWriter out(p);
        out.write_line("half a report");
        throw std::runtime_error("stopped");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(read_bytes(p), "the previous report\n");
    // The old name must be the only entry, which also proves that no temporary file stays behind.
    EXPECT_EQ(testing::names_in(dir.path()), std::set<std::string>{"r.txt"});
}

}  // namespace
}  // namespace mst
