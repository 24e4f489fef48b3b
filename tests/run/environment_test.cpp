// The program in a poor environment, started as a child process: a console
// closed while it runs, no font installed, tight limits on processes and on
// address space.
// Each must end with an exit status and a message, never a crash.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/run_test_support.hpp"
#include "support/address_limit.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace mst {
namespace {

struct Ended {
    bool exited = false;  // false: killed by a signal
    int status = -1;      // exit status, or the signal's number
    std::string err;
};

class PoorEnvironment : public WorkingFolder {
protected:
    // Runs the program with `args`; `prepare` runs in the child before the
    // program starts. Standard error goes to a file beside (not into) the
    // working folders; standard output goes to /dev/null unless `closed_console`,
    // in which case it is a pipe whose reading end is already closed.
    Ended run(const std::vector<std::string>& args, const std::function<void()>& prepare = [] {},
              bool closed_console = false) {
        const std::string err_path = (root_.parent_path() / (root_.filename().string() + ".err")).string();
        int pipe_ends[2];
        if (closed_console) {
            EXPECT_EQ(pipe(pipe_ends), 0);
        }
        const pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            if (closed_console) {
                close(pipe_ends[0]);
                dup2(pipe_ends[1], STDOUT_FILENO);
            } else {
                freopen("/dev/null", "w", stdout);
            }
            freopen(err_path.c_str(), "w", stderr);
            prepare();
            std::vector<char*> argv{const_cast<char*>(MST_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(MST_PROGRAM, argv.data());
            _exit(127);
        }
        if (closed_console) {
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        Ended e;
        e.exited = WIFEXITED(status);
        e.status = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        e.err = read(err_path);
        fs::remove(err_path);
        return e;
    }

    static std::vector<std::string> tree_of(const fs::path& root) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(PoorEnvironment, AClosedConsoleStopsTheConsoleOutputNotTheRun) {
    copy_case_folder("standard/input", "data");
    const Ended e = run({"--no-figures", "data"}, [] {}, true);
    ASSERT_TRUE(e.exited) << "killed by signal " << e.status;
    EXPECT_EQ(e.status, 0) << e.err;
    const fs::path out = run_output_folder("data");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
    EXPECT_THAT(read(out / "Execution_Task_Log.txt"), HasSubstr("ANOVA"));
}

TEST_F(PoorEnvironment, NoFontEndsBeforeAnythingIsWrittenAndSaysWhatToInstall) {
    copy_case_folder("standard/input", "data");
    touch("no-fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const std::string conf = fs::absolute("no-fonts.conf").string();
    const auto without_fonts = [conf] { setenv("FONTCONFIG_FILE", conf.c_str(), 1); };
    const auto before = tree_of("data");

    const Ended e = run({"data"}, without_fonts);
    ASSERT_TRUE(e.exited) << "killed by signal " << e.status;
    EXPECT_EQ(e.status, 1);
    EXPECT_THAT(e.err, HasSubstr("no font is installed"));
    EXPECT_THAT(e.err, HasSubstr("apt install fonts-liberation2"));
    EXPECT_THAT(e.err, HasSubstr("--no-figures"));
    EXPECT_EQ(tree_of("data"), before);

    // Without figures no font is needed.
    const Ended text_only = run({"--no-figures", "data"}, without_fonts);
    EXPECT_TRUE(text_only.exited && text_only.status == 0) << text_only.err;
}

// Tasks (processes and threads) of user `uid`, as RLIMIT_NPROC counts them.
long tasks_of(uid_t uid) {
    long tasks = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        unsigned long real = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) real = std::stoul(line.substr(4));
            if (line.starts_with("Threads:") && real == uid) tasks += std::stol(line.substr(8));
        }
    }
    return tasks;
}

TEST_F(PoorEnvironment, ALimitOnProcessesGivesFewerJobsNotAnAbort) {
    // `ulimit -u` with room for 16 more tasks, and --jobs 64. Root is not
    // held to the limit: as root the program runs as user nobody.
    copy_case_folder("standard/input", "data");
    fs::permissions(root_, fs::perms::all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
    }
    const Ended e = run({"--jobs", "64", "data"}, [] {
        uid_t uid = getuid();
        if (uid == 0) {
            uid = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        const rlim_t room = static_cast<rlim_t>(tasks_of(uid) + 16);
        const struct rlimit lim { room, room };
        setrlimit(RLIMIT_NPROC, &lim);
    });
    ASSERT_TRUE(e.exited) << "killed by signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_THAT(e.err, HasSubstr("mst_analysis: note: the limit on processes (ulimit -u "));
    EXPECT_THAT(e.err, ::testing::MatchesRegex(".*: analysing with --jobs [1-4] instead of 64\\.\n"));
    const fs::path out = run_output_folder("data");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
}

TEST_F(PoorEnvironment, TwoJobsRunIn300MiBOfAddressSpace) {
    // As `ulimit -v 307200` on a shared host: the run needs far less, so
    // long as the threads do not each reserve an allocator arena.
    if (!testing::address_space_can_be_limited) GTEST_SKIP() << "a sanitizer holds the address space";
    copy_case_folder("standard/input", "data");
    const Ended e = run({"--jobs", "2", "--themes", "Red", "data"}, [] {
        const struct rlimit lim { 300u << 20, 300u << 20 };
        setrlimit(RLIMIT_AS, &lim);
    });
    ASSERT_TRUE(e.exited) << "killed by signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 0) << e.err;
    const fs::path out = run_output_folder("data");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
}

}  // namespace
}  // namespace mst
