#include "text/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/errors.hpp"
#include "support/small_filesystem.hpp"
#include "text/csv_writer.hpp"
#include "text/text_file.hpp"
#include "text/text_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

using ::testing::HasSubstr;
using testing::error_of;
using testing::names_in;
using testing::read_bytes;
using testing::TempDir;

// The text layer's ways of writing a whole file, each writing `text`.
struct Writer {
    const char* name;
    std::function<void(const fs::path&, const std::string&)> write;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all{
        {"AtomicOutputFile",
         [](const fs::path& p, const std::string& text) {
             AtomicOutputFile out(p);
             out.write(text);
             out.commit();
         }},
        {"TextFileWriter",
         [](const fs::path& p, const std::string& text) {
             TextFileWriter out(p);
             out.write(text);
             out.close();
         }},
        {"write_text_file", [](const fs::path& p, const std::string& text) { write_text_file(p, text); }},
        {"CsvWriter",
         [](const fs::path& p, const std::string& text) {
             CsvWriter out(p);
             out.write_record({text});
             out.close();
         }},
    };
    return all;
}

TEST(AtomicOutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
    TempDir dir;
    const fs::path p = dir.file("Final_Report.txt");
    AtomicOutputFile out(p);
    out.write(std::string(100000, 'x'));
    out.write("end\n");
    // Until the commit only a hidden temporary file in the same folder exists.
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(out.temporary_path().parent_path(), p.parent_path());
    EXPECT_TRUE(out.temporary_path().filename().string().starts_with(".Final_Report.txt."));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{out.temporary_path().filename().string()});
    out.commit();
    EXPECT_EQ(read_bytes(p), std::string(100000, 'x') + "end\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Final_Report.txt"});
    // Mode 0644 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);
}

// A file written and closed now, named later: meanwhile it holds no
// descriptor, its bytes are all in the temporary file, and nothing more can
// be written; a commit renames it, and without one nothing is left but the
// file that stood under the name before.
TEST(AtomicOutputFile, FileClosedNowIsNamedByALaterCommitOrLeavesNothing) {
    const std::string text = std::string(100000, 'x') + "end\n";  // beyond the write buffer
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        TempDir dir;
        const fs::path p = dir.write("Fig.png", "old");
        {
            AtomicOutputFile out(p);
            out.write(text);
            out.close_written();
            EXPECT_FALSE(out.is_open());
            EXPECT_EQ(out.descriptor(), -1);
            EXPECT_EQ(read_bytes(out.temporary_path()), text);
            EXPECT_EQ(read_bytes(p), "old");
            EXPECT_EQ(error_of([&] { out.write("more"); }), "cannot write '" + p.string() + "': the file is closed");
            if (commit) out.commit();
        }
        EXPECT_EQ(read_bytes(p), commit ? text : "old");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Fig.png"});
    }
}

TEST(AtomicOutputFile, UncommittedFileLeavesTheOldOneAndNothingElse) {
    TempDir dir;
    const fs::path p = dir.write("r.csv", "old\n");
    {
        AtomicOutputFile out(p);
        out.write("new, but never committed\n");
    }
    EXPECT_EQ(read_bytes(p), "old\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"r.csv"});
}

// A link planted at the output's name is replaced, never written through:
// the file it points to stays as it was, or is never created.
TEST(AtomicOutputFile, PlantedSymlinkIsReplacedNotFollowed) {
    for (const Writer& w : writers()) {
        TempDir outside;
        TempDir dir;
        const fs::path victim = outside.write("victim.txt", "precious\n");
        const fs::path dangling = outside.file("created_outside.txt");
        fs::create_symlink(victim, dir.file("to_existing.txt"));
        fs::create_symlink(dangling, dir.file("dangling.txt"));
        for (const char* name : {"to_existing.txt", "dangling.txt"}) {
            w.write(dir.file(name), "ours");
            EXPECT_FALSE(fs::is_symlink(dir.file(name))) << w.name << ' ' << name;
            EXPECT_THAT(read_bytes(dir.file(name)), HasSubstr("ours")) << w.name << ' ' << name;
        }
        EXPECT_EQ(read_bytes(victim), "precious\n") << w.name;
        EXPECT_FALSE(fs::exists(dangling)) << w.name;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"dangling.txt", "to_existing.txt"})) << w.name;
    }
}

TEST(AtomicOutputFile, FailedWritesNameTheFileAndLeaveNothing) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* what;
        std::string text;
    };
    // A large write fails at once, a small one when the buffer is written at commit.
    const Case cases[] = {{"large", std::string(1 << 20, 'x')}, {"small", "a line\n"}};
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path p = dir.file("Audit_Trail.csv");
        AtomicOutputFile out(p);
        testing::write_to_device(out, "/dev/full");
        const std::string error = error_of([&] {
            out.write(c.text);
            out.commit();
        });
        EXPECT_EQ(error, "cannot write '" + p.string() + "': No space left on device") << c.what;
        EXPECT_FALSE(out.is_open()) << c.what;
        EXPECT_TRUE(names_in(dir.path()).empty()) << c.what;
    }
}

TEST(AtomicOutputFile, FailuresAreOutputFileErrors) {
    TempDir dir;
    fs::create_directory(dir.file("taken.txt"));
    AtomicOutputFile out(dir.file("taken.txt"));
    out.write("x");
    EXPECT_THROW(out.commit(), OutputFileError);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken.txt"});
    EXPECT_THROW(AtomicOutputFile(dir.file("missing") / "x.txt"), OutputFileError);
}

// Every text-layer writer on a file system that is full: the failure names
// the file and the system's reason, and leaves neither a temporary file nor
// a file under the final name.
TEST(AtomicOutputFile, FullFileSystemLeavesNoFile) {
    testing::FullFilesystem full;
    if (!full.usable()) GTEST_SKIP() << full.why_not();
    for (const Writer& w : writers()) {
        for (const std::string& text : {std::string("short\n"), std::string(1 << 20, 'x')}) {
            const fs::path p = full.file("out.csv");
            EXPECT_EQ(error_of([&] { w.write(p, text); }),
                      "cannot write '" + p.string() + "': No space left on device")
                << w.name << ' ' << text.size();
            EXPECT_TRUE(full.names().empty()) << w.name << ' ' << text.size();
        }
    }
}

TEST(PendingTemporaryFiles, RemovedOnRequestFromEveryThread) {
    TempDir dir;
    constexpr int kThreads = 4;
    constexpr int kFilesPerThread = 25;
    std::vector<std::vector<AtomicOutputFile>> open(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kFilesPerThread; ++i) {
                    AtomicOutputFile done(dir.file("done_" + std::to_string(t) + "_" + std::to_string(i)));
                    done.write("kept");
                    done.commit();
                    open[t].emplace_back(dir.file("open_" + std::to_string(t) + "_" + std::to_string(i)));
                    open[t].back().write("lost");
                }
            });
        }
        for (std::thread& th : threads) th.join();
    }
    EXPECT_EQ(remove_pending_temporary_files(), std::size_t{kThreads * kFilesPerThread});
    EXPECT_EQ(remove_pending_temporary_files(), 0u);
    // Committed files stay; the stopped ones fail to commit and leave nothing.
    EXPECT_EQ(names_in(dir.path()).size(), std::size_t{kThreads * kFilesPerThread});
    EXPECT_THAT(error_of([&] { open[0][0].commit(); }), HasSubstr("No such file or directory"));
    open.clear();
    EXPECT_EQ(names_in(dir.path()).size(), std::size_t{kThreads * kFilesPerThread});
    for (const std::string& name : names_in(dir.path())) EXPECT_TRUE(name.starts_with("done_")) << name;
}

}  // namespace
}  // namespace mst
