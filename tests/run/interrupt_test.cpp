// Interrupting a run: the program, started as a child process, gets SIGINT,
// SIGTERM or SIGHUP (a closed terminal or ssh session) in the middle of drawing; it must stop at the next safe point, say
// so in its task log, leave no half-written or temporary file, and exit with
// 128 + the signal's number.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run/run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

// The program leaves alone a signal it was started with ignored; a test
// runner started in the background (SIGINT ignored) must not pass that on.
void catch_stop_signals_again() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

struct Stop {
    int signal;
    int status;
    const char* name;
};
void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class Interrupt : public WorkingFolder, public ::testing::WithParamInterface<Stop> {
protected:
    static fs::path master_folder() {
        for (const auto& e : fs::directory_iterator(".")) {
            if (e.path().filename().string().starts_with("MST_MultiGroup_Analysis_v8_")) return e.path();
        }
        return {};
    }
    // True once some group has saved a figure: the run is mid-way.
    static bool drawing_started() {
        const fs::path master = master_folder();
        if (master.empty()) return false;
        for (const auto& e : fs::recursive_directory_iterator(master)) {
            if (e.path().filename() == "Execution_Task_Log.txt" &&
                read(e.path()).find("Saved Plot:") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_P(Interrupt, StopsAtASafePointAndSaysSo) {
    copy_case_folder("edge/input", ".");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        catch_stop_signals_again();
        execl(MST_PROGRAM, MST_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drawing_started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, GetParam().signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the program must exit, not die of the signal";
    EXPECT_EQ(WEXITSTATUS(status), GetParam().status);

    const fs::path master = master_folder();
    const std::string log = read(master / "Execution_Task_Log.txt");
    EXPECT_NE(log.find(std::string("] Run interrupted by ") + GetParam().name), std::string::npos) << log;
    EXPECT_EQ(log.find("ANOVA"), std::string::npos) << "the run must stop, not finish";
    // The manifest closes the run all the same, saying how it ended.
    const std::string manifest = read(master / "Run_Manifest.json");
    EXPECT_NE(manifest.find("\"interrupted\""), std::string::npos) << manifest.substr(0, 400);
    EXPECT_NE(manifest.find(std::string("interrupted by ") + GetParam().name), std::string::npos);
    for (const auto& e : fs::recursive_directory_iterator(master)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        EXPECT_TRUE(ext == ".png" || ext == ".svg" || ext == ".txt" || ext == ".csv" || ext == ".json" || ext == ".html")
            << "left behind: " << name;
        EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
        if (ext == ".png") {
            const std::string bytes = read(e.path());
            ASSERT_GE(bytes.size(), 12u) << name;
            EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << "truncated: " << name;
        }
        if (ext == ".svg") {
            EXPECT_NE(read(e.path()).find("</svg>"), std::string::npos) << "truncated: " << name;
        }
    }
}

// With two jobs a condition may be analysed ahead of its turn; once
// interrupted, every condition folder left must be one the run recorded.
TEST_F(Interrupt, WithTwoJobsLeavesNoConditionFolderTheRunDidNotRecord) {
    copy_case_folder("edge/input", ".");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        catch_stop_signals_again();
        execl(MST_PROGRAM, MST_PROGRAM, "--jobs", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drawing_started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const fs::path master = master_folder();
    const std::string log = read(master / "Execution_Task_Log.txt");
    const std::string summary = read(master / "Run_Summary.csv");
    for (const auto& e : fs::directory_iterator(master)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory() || !name.starts_with("Analysis_")) continue;
        const std::string folder = name.substr(std::string("Analysis_").size());
        const bool logged = log.find("] >>> Processing Folder: " + folder + "\n") != std::string::npos;
        const bool listed = summary.find("\n" + folder + ",") != std::string::npos;
        EXPECT_TRUE(logged || listed) << name << " is in no log line and no summary row";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(Stop{SIGINT, 130, "SIGINT"}, Stop{SIGTERM, 143, "SIGTERM"},
                                           Stop{SIGHUP, 129, "SIGHUP"}));

}  // namespace
}  // namespace mst
