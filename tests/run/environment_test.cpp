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
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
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
        const std::string program = program_.empty() ? std::string(MST_PROGRAM) : program_.string();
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
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            const std::string why = "test: cannot start " + program + ": " + std::strerror(errno) + "\n";
            [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, why.data(), why.size());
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

    // Makes the working folder and everything in it open to every user, and
    // runs a copy of the program from it: a child that changes to another
    // user (as root, `nobody`) must reach both, also when the build folder
    // lies in a home folder only its owner may enter (Debian's /root is 0700).
    // Empty (and nothing changed) when the folders above the working folder
    // are closed to others: the reason is returned for a skip.
    std::string open_to_every_user() {
        for (fs::path above = root_.parent_path(); !above.empty(); above = above.parent_path()) {
            if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none) {
                return above.string() + " is closed to other users, so a child running as another user cannot "
                                        "reach the working folder below it";
            }
            if (above == above.root_path()) break;
        }
        fs::permissions(root_, fs::perms::all, fs::perm_options::add);
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
        }
        program_ = root_ / "program" / "mst_analysis";
        fs::create_directories(program_.parent_path());
        fs::copy_file(MST_PROGRAM, program_);
        fs::permissions(program_.parent_path(), fs::perms::all, fs::perm_options::add);
        fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        return {};
    }

    static std::vector<std::string> tree_of(const fs::path& root) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path program_;  // the program the children run; empty: the one in the build folder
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

// For the child, before the program starts: a limit on processes (as
// `ulimit -u`) that leaves room for `room` more tasks of its user. Root is
// not held to the limit, so as root the child becomes user nobody first.
std::function<void()> room_for_tasks(long room) {
    return [room] {
        uid_t uid = getuid();
        if (uid == 0) {
            uid = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                const std::string why = std::string("test: cannot become user nobody: ") + std::strerror(errno) + "\n";
                [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, why.data(), why.size());
                _exit(126);
            }
        }
        const rlim_t limit = static_cast<rlim_t>(tasks_of(uid) + room);
        const struct rlimit lim { limit, limit };
        setrlimit(RLIMIT_NPROC, &lim);
    };
}

TEST_F(PoorEnvironment, ALimitOnProcessesGivesFewerJobsNotAnAbort) {
    // `ulimit -u` with room for 16 more tasks, and --jobs 64.
    copy_case_folder("standard/input", "data");
    if (const std::string closed = open_to_every_user(); !closed.empty()) GTEST_SKIP() << closed;
    const Ended e = run({"--jobs", "64", "data"}, room_for_tasks(16));
    ASSERT_TRUE(e.exited) << "killed by signal " << e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_THAT(e.err, HasSubstr("mst_analysis: note: the limit on processes (ulimit -u "));
    EXPECT_THAT(e.err, ::testing::MatchesRegex(".*: analysing with --jobs [1-4] instead of 64\\.\n"));
    const fs::path out = run_output_folder("data");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
}

// A run that draws nothing starts no font library: it is held to the threads
// it starts itself (one worker per job beyond the first), not to the drawing
// run's 14.
TEST_F(PoorEnvironment, ARunWithoutFiguresIsHeldOnlyToTheThreadsItStarts) {
    copy_case_folder("standard/input", "data");
    if (const std::string closed = open_to_every_user(); !closed.empty()) GTEST_SKIP() << closed;
    struct Case {
        const char* jobs;
        long room;
        const char* note;  // on the error stream; empty: none
    };
    for (const Case& c : {Case{"1", 2, ""}, Case{"8", 4, "analysing with --jobs 3 instead of 8."}}) {
        const Ended e = run({"--no-figures", "--jobs", c.jobs, "data"}, room_for_tasks(c.room));
        ASSERT_TRUE(e.exited) << "killed by signal " << e.status << "\n" << e.err;
        EXPECT_EQ(e.status, 0) << "--jobs " << c.jobs << ": " << e.err;
        if (*c.note) {
            EXPECT_THAT(e.err, HasSubstr(c.note));
        } else {
            EXPECT_EQ(e.err, "");
        }
        const fs::path out = run_output_folder("data");
        ASSERT_FALSE(out.empty());
        EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
        fs::remove_all(out);
    }
    // Drawing figures with that little room is refused before anything is written.
    const auto before = tree_of("data");
    const Ended drawing = run({"--jobs", "1", "data"}, room_for_tasks(2));
    ASSERT_TRUE(drawing.exited) << "killed by signal " << drawing.status;
    EXPECT_EQ(drawing.status, 1);
    EXPECT_THAT(drawing.err, HasSubstr("a run that draws figures needs about 14"));
    EXPECT_THAT(drawing.err, HasSubstr("--no-figures"));
    EXPECT_EQ(tree_of("data"), before);
}

// As `ulimit -f`: a write past the limit fails as a write to a full disk
// does (EFBIG, "File too large"), instead of killing the process. Under
// 256 KiB every condition's residual figure fails, so nothing is analysed
// (status 1); under 1337 KiB one superplot of the standard example does
// (status 4). Either way the manifest is written and no temporary file left.
TEST_F(PoorEnvironment, AFileSizeLimitFailsTheWritesPastItNotTheProcess) {
    copy_case_folder("standard/input", "data");
    struct Case {
        rlim_t kib;
        int status;
        const char* err;  // on the error stream
    };
    for (const Case& c : {Case{256, 1, "mst_analysis: run ended by a failure: nothing could be analysed: "},
                          Case{1337, 4, "MST_Superplot_Red.png': File too large"}}) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::to_string(c.kib) + " KiB, --jobs " + jobs);
            const Ended e = run({"--jobs", jobs, "--themes", "Red", "data"}, [kib = c.kib] {
                const struct rlimit lim { kib << 10, kib << 10 };
                setrlimit(RLIMIT_FSIZE, &lim);
            });
            ASSERT_TRUE(e.exited) << "killed by signal " << e.status << "\n" << e.err;
            EXPECT_EQ(e.status, c.status) << e.err;
            EXPECT_THAT(e.err, HasSubstr(c.err));
            EXPECT_THAT(e.err, HasSubstr(std::strerror(EFBIG)));
            const fs::path out = run_output_folder("data");
            ASSERT_FALSE(out.empty());
            const char* manifest_status = c.status == 1 ? "\"failed\"" : "\"completed_with_output_errors\"";
            EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr(manifest_status));
            for (const auto& f : fs::recursive_directory_iterator(out)) {
                const std::string name = f.path().filename().string();
                EXPECT_FALSE(name.starts_with(".") || name.ends_with(".tmp")) << "left behind: " << f.path();
            }
            fs::remove_all(out);
        }
    }
}

// As `ulimit -v`: the font library ends the process when an allocation
// fails, so a limit too small to draw in is found before anything is written,
// and one that leaves room for fewer drawing jobs lowers --jobs.
TEST_F(PoorEnvironment, ALimitOnAddressSpaceIsMetBeforeDrawingNotInTheFontLibrary) {
    if (!testing::address_space_can_be_limited) GTEST_SKIP() << "a sanitizer holds the address space";
    copy_case_folder("standard/input", "data");
    const auto limited_to = [](rlim_t mib) {
        return [mib] {
            const struct rlimit lim { mib << 20, mib << 20 };
            setrlimit(RLIMIT_AS, &lim);
        };
    };
    const auto before = tree_of("data");
    for (const auto& [mib, jobs] : {std::pair<rlim_t, const char*>{150, "2"}, {100, "1"}}) {
        const Ended e = run({"--jobs", jobs, "data"}, limited_to(mib));
        ASSERT_TRUE(e.exited) << mib << " MiB: killed by signal " << e.status << "\n" << e.err;
        EXPECT_EQ(e.status, 1) << e.err;
        EXPECT_THAT(e.err, HasSubstr("limit on address space (ulimit -v " + std::to_string(mib << 10) + ", "));
        EXPECT_THAT(e.err, HasSubstr("--no-figures"));
        EXPECT_EQ(tree_of("data"), before) << mib << " MiB";
    }

    const Ended fewer = run({"--jobs", "8", "--themes", "Red", "data"}, limited_to(400));
    ASSERT_TRUE(fewer.exited) << "killed by signal " << fewer.status << "\n" << fewer.err;
    EXPECT_EQ(fewer.status, 0) << fewer.err;
    EXPECT_THAT(fewer.err, HasSubstr("analysing with --jobs 3 instead of 8."));
    fs::path out = run_output_folder("data");
    ASSERT_FALSE(out.empty());
    EXPECT_THAT(read(out / "Run_Manifest.json"), HasSubstr("\"completed\""));
    fs::remove_all(out);

    // Without figures no font library is started: 100 MiB are plenty.
    const Ended text_only = run({"--no-figures", "--jobs", "2", "data"}, limited_to(100));
    ASSERT_TRUE(text_only.exited) << "killed by signal " << text_only.status << "\n" << text_only.err;
    EXPECT_EQ(text_only.status, 0) << text_only.err;
    out = run_output_folder("data");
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
