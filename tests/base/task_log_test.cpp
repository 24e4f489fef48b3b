/*
 * Checks that write_task_log appends a stamped entry to the log file and echoes the bare message
 * to stdout, and that a failed write throws with nothing echoed. The log tests capture stdout
 * around their calls and then look at the files left behind. A last test covers the shapes of the
 * time texts.
 */
#include "base/task_log.hpp"

#include <filesystem>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "run/run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

// Adds nothing to its base but a suite name. The paths in the tests are relative, so they depend
// on the current folder.
class TaskLog : public WorkingFolder {};

TEST_F(TaskLog, AppendsStampedLinesAndEchoesTheMessageAlone) {
    fs::create_directories("out");
    // A fixed old stamp lets the pattern below demand this line exactly, which shows that the log
    // is appended to, not replaced.
    touch("out/Execution_Task_Log.txt", "[01:02:03] from an earlier run\n");

    ::testing::internal::CaptureStdout();
    write_task_log("out", "first");
    write_task_log("out", "Failed rep.csv: line one\nline two");
    write_task_log("out", "\ud55c\uad6d \u2030 \u00b1 R\u00b2");
    // An empty message still counts: a stamp and a blank in the file, a bare line feed on the
    // console.
    write_task_log("out", "");
    const std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(console,
              "first\nFailed rep.csv: line one\nline two\n\ud55c\uad6d \u2030 \u00b1 R\u00b2\n\n");
    const std::string log = read("out/Execution_Task_Log.txt");
    // Earlier lines stay; a message's own line break is written as is and
    // only its first line carries the stamp; non-ASCII text is UTF-8.
    const std::regex expected(
        "\\[01:02:03\\] from an earlier run\n"
        "\\[(\\d\\d:\\d\\d:\\d\\d)\\] first\n"
        "\\[\\d\\d:\\d\\d:\\d\\d\\] Failed rep.csv: line one\nline two\n"
        "\\[\\d\\d:\\d\\d:\\d\\d\\] \xED\x95\x9C\xEA\xB5\xAD \xE2\x80\xB0 \xC2\xB1 R\xC2\xB2\n"
        "\\[\\d\\d:\\d\\d:\\d\\d\\] \n");
    // regex_match must cover the whole file, so a surplus line fails as well as a wrong one.
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(TaskLog, CreatesTheLogInAFreshFolder) {
    fs::create_directories("fresh");
    ::testing::internal::CaptureStdout();
    write_task_log("fresh", "start");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(read("fresh/Execution_Task_Log.txt"),
                                 std::regex(R"(\[([01]\d|2[0-3]):[0-5]\d:[0-5]\d\] start\n)")));
}

TEST_F(TaskLog, FailureToWriteReachesTheCallerAndIsNotEchoed) {
    touch("plain_file", "x");
    // Neither name can serve as a folder: one does not exist, the other is a plain file.
    for (const char* folder : {"missing_folder", "plain_file"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(write_task_log(folder, "lost line"), std::runtime_error) << folder;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << folder;
    }
    // The failed call must not have made the folder on its way.
    EXPECT_FALSE(fs::exists("missing_folder"));
}

// A link planted at the log's name fails the call; the file it points to
// gets nothing.
TEST_F(TaskLog, PlantedSymlinkIsNeverAppendedTo) {
    fs::create_directories("out");
    touch("outside.txt", "precious\n");
    fs::create_symlink(fs::absolute("outside.txt"), "out/Execution_Task_Log.txt");
    ::testing::internal::CaptureStdout();
    // Caught by hand, not with EXPECT_THROW, because the message is checked too.
    try {
        write_task_log("out", "line");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("never written through a symbolic link"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read("outside.txt"), "precious\n");
}

TEST(TimeTexts, HaveTheirFixedShapes) {
    EXPECT_TRUE(std::regex_match(local_time_hms(), std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(local_timestamp(), std::regex(R"(\d{8}_\d{6})")));
}

}  // namespace
}  // namespace mst
