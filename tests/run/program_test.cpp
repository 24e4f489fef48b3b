// The whole program through its command line: exit statuses, usage errors
// that leave nothing on disk, the single-group golden cases, a working folder
// given on the command line, and settings that change what is computed.

#include "run/program.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fit/binding_model.hpp"
#include "run/command_line.hpp"
#include "run/run_test_support.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace mst {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Calls run_program inside the test process, so relative folder arguments are taken from the
// test's current folder. The program's name goes in front as the first word. Text written past the
// two C++ streams, for instance by a child process, is not captured.
Outcome run(std::vector<std::string> words) {
    words.insert(words.begin(), "mst_analysis");
    std::ostringstream out, err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    Outcome o;
    o.status = run_program(words);
    // The old buffers go back before the function returns: out and err are local, and std::cout
    // would otherwise write into a destroyed buffer.
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// A text ending with a newline gives no extra empty line, so "a\nb" and "a\nb\n" give the same two
// lines. Blank lines in between are kept as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Time stamps, stamped folder names and the working folder's path masked.
std::vector<std::string> masked(const std::string& text, const std::string& working_folder) {
    static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
    // The prefix is captured so that the replacement can put it back:
    // MST_MultiGroup_Analysis_v8_20260102_030405 becomes MST_MultiGroup_Analysis_v8_STAMP, and the
    // two kinds of output folder stay distinguishable.
    static const std::regex folder(R"((MST_MultiGroup_Analysis_v8_|MST_Analysis_Veltra_v8_)\d{8}_\d{6})");
    std::vector<std::string> lines;
    for (std::string line : lines_of(text)) {
        line = std::regex_replace(line, stamp, "[HH:MM:SS] ");
        line = std::regex_replace(line, folder, "$1STAMP");
        // An empty search text is found at position 0 of any line, so without the second condition
        // an empty working folder would put the marker in front of each line. The first occurrence
        // in a line is replaced.
        if (const auto at = line.find(working_folder); at != std::string::npos && !working_folder.empty()) {
            line.replace(at, working_folder.size(), "{working folder}");
        }
        lines.push_back(line);
    }
    return lines;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, so it shows up as a failed check on the content.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches by prefix because the rest of the name is a time stamp the test cannot know. Returns an
// empty path when there is no match; a second match records a failure, since it would be unclear
// which run is read.
fs::path only_output_folder(const fs::path& root, const std::string& prefix) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path().filename().string().starts_with(prefix)) {
            EXPECT_TRUE(found.empty()) << "two output folders in " << root;
            found = e.path();
        }
    }
    return found;
}

std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        files.push_back(fs::relative(e.path(), root).string());
    }
    // The iteration order of a directory is unspecified; without sorting, equal trees could
    // compare unequal.
    std::sort(files.begin(), files.end());
    return files;
}

// Two CSV texts agree field by field: texts exactly, numbers to 1e-7 relative.
void expect_same_csv(const std::string& actual, const std::string& expected, const std::string& name) {
    // A fatal assertion leaves this function only, and the calling test goes on with its next
    // file. Equal line counts come first because the loop indexes both lists with the same i.
    const auto a = lines_of(actual), e = lines_of(expected);
    ASSERT_EQ(a.size(), e.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::vector<std::string> fa, fe;
        // Cuts at each comma, also at one inside a quoted field. Both texts are cut by the same
        // rule, so such a field compares piece by piece.
        std::stringstream sa(a[i]), se(e[i]);
        for (std::string f; std::getline(sa, f, ',');) fa.push_back(f);
        for (std::string f; std::getline(se, f, ',');) fe.push_back(f);
        ASSERT_EQ(fa.size(), fe.size()) << name << " line " << i + 1;
        for (std::size_t k = 0; k < fa.size(); ++k) {
            char* end_a = nullptr;
            char* end_e = nullptr;
            // strtod stops at the first character that does not belong to a number. A stop at the
            // terminating zero means the whole field was numeric; "12 nM" stops at the space and
            // is compared as text. An empty field also stops there, hence the extra tests for
            // emptiness.
            const double va = std::strtod(fa[k].c_str(), &end_a);
            const double ve = std::strtod(fe[k].c_str(), &end_e);
            if (*end_a == '\0' && *end_e == '\0' && !fa[k].empty() && !fe[k].empty()) {
                // An expected 250 allows a difference of 2.5e-5. The added 1e-12 keeps a tolerance
                // when the expected value is 0.
                EXPECT_NEAR(va, ve, 1e-7 * std::abs(ve) + 1e-12) << name << " line " << i + 1;
            } else {
                EXPECT_EQ(fa[k], fe[k]) << name << " line " << i + 1;
            }
        }
    }
}

bool names_the_software(const std::string& line) {
    return line.starts_with("- Analysis was performed using ") ||
           line.starts_with("- Software versions should be documented in ");
}

// The parameter names a folder below single-group that holds args.txt, the input folder and the
// expected results.
class SingleGroupGolden : public WorkingFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(SingleGroupGolden, ThroughTheCommandLine) {
    const fs::path case_dir = fs::path(MST_TEST_DATA_DIR) / "single-group" / GetParam();
    copy_case_folder(fs::path("single-group") / GetParam() / "input", "work");
    std::vector<std::string> args;
    for (const std::string& word : lines_of(read_file(case_dir / "args.txt"))) {
        if (!word.empty()) args.push_back(word);
    }
    args.insert(args.begin(), {"-C", "work"});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, EXIT_NORMAL) << o.err;

    // The absolute path is what gets masked. The stored console text goes through the same
    // masking, which turns its own time stamps into the same markers.
    const std::string working = fs::absolute("work").string();
    const fs::path actual = only_output_folder("work", "MST_Analysis_Veltra_v8_");
    const fs::path expected = only_output_folder(case_dir / "expected", "MST_Analysis_Veltra_v8_");
    ASSERT_FALSE(actual.empty());
    EXPECT_EQ(masked(o.out, working), masked(read_file(case_dir / "expected" / "console.txt"), working));

    // Walks the stored results, not the new ones: a stored file missing from the run fails, an
    // additional file written by the run does not.
    for (const auto& e : fs::directory_iterator(expected)) {
        const std::string name = e.path().filename().string();
        ASSERT_TRUE(fs::exists(actual / name)) << name;
        const std::string got = read_file(actual / name), want = read_file(e.path());
        if (name.ends_with(".csv")) {
            expect_same_csv(got, want, name);
        } else {
            // Text files must agree line by line once stamps, paths and the lines about software
            // are taken out. Their numbers get no tolerance, unlike those in the CSV files.
            auto without_software = [&](const std::string& text) {
                auto lines = masked(text, working);
                std::erase_if(lines, names_the_software);
                return lines;
            };
            EXPECT_EQ(without_software(got), without_software(want)) << name;
        }
    }
    for (const char* figure : {"Residual_Analysis.png", "MST_Superplot_Red.svg", "MST_Superplot_Orange.png"}) {
        EXPECT_TRUE(fs::exists(actual / figure)) << figure;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleGroupGolden, ::testing::Values("mode", "files"));

class Program : public WorkingFolder {};

TEST_F(Program, AWorkingFolderArgumentWritesWhatARunInsideItWrites) {
    copy_case_folder("standard/input", "inside");
    copy_case_folder("standard/input", "given");
    // The seed fixes the random jitter of the comparison plot; without it the SVG files of the two
    // runs could differ.
    const Outcome given = run({"--seed", "5", "given"});
    // The current folder belongs to the whole process. It is set back before the assertions, which
    // may leave the test early, and before "given" and "inside" are looked up as relative paths.
    fs::current_path("inside");
    const Outcome inside = run({"--seed", "5"});
    fs::current_path("..");
    ASSERT_EQ(given.status, EXIT_NORMAL) << given.err;
    ASSERT_EQ(inside.status, EXIT_NORMAL) << inside.err;

    const fs::path a = only_output_folder("given", "MST_MultiGroup_Analysis_v8_");
    const fs::path b = only_output_folder("inside", "MST_MultiGroup_Analysis_v8_");
    ASSERT_EQ(tree_of(a), tree_of(b));
    // Everything but the command line's folder word reads the same.
    auto comparable = [](const std::string& text, const std::string& working) {
        auto lines = masked(text, working);
        // The recorded command line ends in the folder word in one run only: "--seed 5 given" is
        // cut to "--seed 5".
        for (auto& line : lines) line = std::regex_replace(line, std::regex(" given$"), "");
        return lines;
    };
    EXPECT_EQ(comparable(given.out, fs::absolute("given").string()),
              comparable(inside.out, fs::absolute("inside").string()));
    for (const std::string& file : tree_of(a)) {
        // Folders and other file kinds are passed over, such as the JSON manifest, which holds the
        // run's duration.
        if (!file.ends_with(".txt") && !file.ends_with(".csv") && !file.ends_with(".svg")) continue;
        EXPECT_EQ(comparable(read_file(a / file), fs::absolute("given").string()),
                  comparable(read_file(b / file), fs::absolute("inside").string()))
            << file;
    }
}

// The tree is compared once, after the last refused command line, so a leftover from any of the
// cases fails the test.
TEST_F(Program, UsageErrorsExitTwoAndCreateNothing) {
    copy_case_folder("standard/input", "data");
    const auto before = tree_of(".");
    // The first list spells out its type because the braces after it have no type from which the
    // loop's could be deduced. The last case names one folder in two spellings, with a trailing
    // slash and with a leading "./".
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--target-conc", "5 nm", "data"}, {"--groups", "x", "--single-group"},
          {"--files", "a.csv"}, {"--config", "missing.toml"}, {"no_such_folder"}, {"--bogus"},
          {"-o", "data/MST_data_notes.txt", "data"},
          {"--groups", "data/MST_data_P1_L1_pH7/", "./data/MST_data_P1_L1_pH7", "data"}}) {
        const Outcome o = run(args);
        EXPECT_EQ(o.status, EXIT_USAGE) << args[0];
        const auto err = lines_of(o.err);
        ASSERT_EQ(err.size(), 2u) << o.err;
        EXPECT_THAT(err[0], ::testing::StartsWith("mst_analysis: "));
        EXPECT_EQ(err[1], "Run 'mst_analysis --help' to see the options.");
        EXPECT_TRUE(o.out.empty());
    }
    EXPECT_EQ(tree_of("."), before);
}

// The results of a condition go to a folder named Analysis_ plus its name, so these two would
// share one. The refusal gives the full paths because the name alone does not tell them apart.
TEST_F(Program, TwoConditionsOfOneNameAreRefusedNamingBoth) {
    fs::create_directories("x");
    fs::create_directories("y");
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "x/MST_data_A_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "y/MST_data_A_pH7");
    const auto before = tree_of(".");
    const Outcome o = run({"--no-figures", "--groups", "x/MST_data_A_pH7", "y/MST_data_A_pH7"});
    EXPECT_EQ(o.status, EXIT_USAGE);
    EXPECT_THAT(o.err, HasSubstr("'x/MST_data_A_pH7' and 'y/MST_data_A_pH7' are both named 'MST_data_A_pH7'"));
    EXPECT_EQ(tree_of("."), before);
}

// Two valid folders give the baseline; the second run adds an entry that differs from a real
// folder in letter case alone. This needs a file system that tells upper from lower case.
TEST_F(Program, AConditionNotAnalysedMakesTheExitStatusFour) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_B_pH7");
    EXPECT_EQ(run({"--no-figures", "--groups", "MST_data_A_pH7", "MST_data_B_pH7"}).status, EXIT_NORMAL);
    const Outcome typo = run({"--no-figures", "--groups", "MST_data_A_pH7", "MST_data_B_ph7", "MST_data_B_pH7"});
    EXPECT_EQ(typo.status, EXIT_OUTPUT_ERRORS);
    EXPECT_THAT(typo.out, HasSubstr("Error: --groups folder MST_data_B_ph7 not found; it is left out (check the path)"));
}

TEST_F(Program, OutputRootThatDoesNotExistYetIsCreated) {
    fs::create_directories("data");
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "data/MST_data_A_pH7");
    const Outcome o = run({"--no-figures", "-o", "results/2026/run", "data"});
    ASSERT_EQ(o.status, EXIT_NORMAL) << o.err;
    EXPECT_FALSE(only_output_folder("results/2026/run", "MST_MultiGroup_Analysis_v8_").empty());
}

TEST_F(Program, AReadOnlyWorkingFolderPointsToTheOutputRoot) {
    // A read-only file system, as a data share is: only root may mount one here.
    fs::create_directories("share");
    // Mounting needs privileges that an ordinary test run does not have, so a refused mount skips
    // the test. The mounted file system is empty: the expected status therefore also shows that an
    // unwritable folder is reported ahead of there being nothing to analyse.
    if (::mount("tmpfs", "share", "tmpfs", MS_RDONLY, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a read-only file system: " << std::strerror(errno);
    }
    const Outcome o = run({"--no-figures", "share"});
    ::umount2("share", MNT_DETACH);
    EXPECT_EQ(o.status, EXIT_FAILURE_ENDED_RUN);
    EXPECT_THAT(o.err, HasSubstr("Read-only file system (for read-only data, give a writable folder for the "
                                 "results with -o DIR)"));
}

TEST_F(Program, StartedInsideAConditionFolderSaysWhereToStart) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    const Outcome o = run({"--no-figures", "MST_data_A_pH7"});
    EXPECT_EQ(o.status, EXIT_NOTHING_ANALYSED);
    EXPECT_THAT(o.out, HasSubstr("Note: the working folder is itself a condition folder (named MST_data*): start "
                                 "the program in its parent folder, or analyse its files as one condition with "
                                 "--single-group."));
}

// Runs the built program as a child process whose files may not grow beyond
// `limit` bytes: a longer write fails with "File too large", as on a full
// disk. Its error stream goes to "err.txt". Returns its exit status.
int run_with_file_size_limit(const std::vector<std::string>& words, rlim_t limit) {
    // The size limit applies to a whole process, and a lowered hard limit cannot be raised again
    // without privileges, so it is set in a child and the test process keeps its own.
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("err.txt", "w", stderr);
        // SIGXFSZ ends a process by default when a write passes the limit. Ignored, the write
        // fails with EFBIG instead. Both the ignored signal and the limit survive execv.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit files{limit, limit};
        setrlimit(RLIMIT_FSIZE, &files);
        // execv wants non-const pointers, the program itself first and a null pointer last. The
        // pointers lead into words, which must live until the call.
        std::vector<char*> argv{const_cast<char*>(MST_PROGRAM)};
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execv(MST_PROGRAM, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the buffered output
        // copied from the test process; 127 is the shell's customary status for a command that
        // could not be run.
        _exit(127);
    }
    int status = 0;
    // -1 stands for no usable status: the fork or the wait failed, or a signal ended the child.
    // Exit statuses are 0 to 255, so it cannot be mistaken for one.
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Program, AnOverviewPageThatCannotBeWrittenEndsTheRunSayingSoWithAManifest) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_P1_L1_pH8");
    // Every file of the run fits but the overview page (some 27 kB).
    EXPECT_EQ(run_with_file_size_limit({"--no-figures", "--jobs", "1"}, 16000), EXIT_FAILURE_ENDED_RUN);
    // The log and the manifest are expected in the output folder even though the run failed, and
    // both have to fit under the same limit of 16000 bytes.
    const fs::path master = only_output_folder(".", "MST_MultiGroup_Analysis_v8_");
    EXPECT_THAT(read_file(master / "Execution_Task_Log.txt"),
                ::testing::ContainsRegex("\\] Run ended by a failure: cannot write '[^']*Run_Overview.html': File too large\n"));
    const std::string manifest = read_file(master / "Run_Manifest.json");
    EXPECT_THAT(manifest, HasSubstr("\"status\": \"failed\""));
    EXPECT_THAT(manifest, HasSubstr("Run_Overview.html': File too large"));
    EXPECT_THAT(read_file("err.txt"), HasSubstr("run ended by a failure: cannot write"));
}

// With its figures unwritable the one condition cannot be completed, which leaves the run without
// any result. That must count as a failed run with the cause named, not as data without content.
TEST_F(Program, OutputThatCannotBeWrittenIsReportedAsSuchNotAsNothingToAnalyse) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    // The text files fit, the condition's 600-dpi figures do not: the disk is "full".
    EXPECT_EQ(run_with_file_size_limit({"--no-overview", "--jobs", "1"}, 40000), EXIT_FAILURE_ENDED_RUN);
    const fs::path master = only_output_folder(".", "MST_MultiGroup_Analysis_v8_");
    const std::string log = read_file(master / "Execution_Task_Log.txt");
    EXPECT_THAT(log, HasSubstr("] Run ended by a failure: nothing could be analysed: cannot write '"));
    EXPECT_THAT(log, HasSubstr("File too large (free disk space, or raise the limit, and run again)\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("No valid data extracted")));
    EXPECT_THAT(read_file(master / "Run_Manifest.json"), HasSubstr("\"status\": \"failed\""));
}

// Three ways to have nothing: an empty folder as a multi-group run, the same folder as a single
// group, and a condition folder whose one file has no recognised columns.
TEST_F(Program, NothingToAnalyseExitsThree) {
    fs::create_directories("empty");
    EXPECT_EQ(run({"empty"}).status, EXIT_NOTHING_ANALYSED);
    EXPECT_EQ(run({"--single-group", "empty"}).status, EXIT_NOTHING_ANALYSED);
    touch("bad/MST_data_X/r.csv", "no columns here\n1;2\n");
    EXPECT_EQ(run({"bad"}).status, EXIT_NOTHING_ANALYSED);
}

TEST_F(Program, HelpVersionAndPrintConfigWriteNothing) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, EXIT_NORMAL);
    for (const char* part : {"--target-conc", "Exit status:", "Examples:", "n^N", "[20nM]"}) {
        EXPECT_THAT(help.out, HasSubstr(part));
    }
    const Outcome version = run({"--version"});
    EXPECT_THAT(version.out, ::testing::StartsWith("mst_analysis "));
    EXPECT_THAT(version.out, HasSubstr("Cairo "));
    const Outcome config = run({"--print-config", "--target-conc", "5nM"});
    EXPECT_THAT(config.out, HasSubstr("target_conc = \"5nM\"\n"));
    EXPECT_TRUE(fs::is_empty("."));
}

// An option that changes nothing under the chosen model says so before the run.
TEST_F(Program, ATemperatureUnderTheHillModelIsNotedAsWithoutEffect) {
    // The note depends on both options together, so each is also tried alone. The current folder
    // has no data, and the checks look at stderr, not at the exit status.
    const std::string note = "note: --temperature has no effect under --model hill";
    EXPECT_THAT(run({"--model", "hill", "--temperature", "37C", "--no-figures"}).err, HasSubstr(note));
    EXPECT_THAT(run({"--model", "hill", "--no-figures"}).err, Not(HasSubstr(note)));
    EXPECT_THAT(run({"--temperature", "37C", "--no-figures"}).err, Not(HasSubstr(note)));
}

// Replicates simulated from the binding model with a 5 nM target.
void write_replicates(const fs::path& folder, double kd, double target, int replicates) {
    // Seeded anew in each call, so two calls with equal arguments write the same numbers. The
    // target concentration test relies on this: its two runs differ in settings, not in data.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> conc;
    // Sixteen concentrations, each half the one before, from 2 uM down to 2e-6 / 32768, about
    // 0.061 nM, which reaches well to both sides of a Kd of 2 nM.
    for (int i = 0; i < 16; ++i) conc.push_back(2e-6 / std::pow(2.0, i));
    for (int r = 1; r <= replicates; ++r) {
        std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
        const std::vector<double> fraction = global_binding_model(conc, kd, target);
        for (std::size_t i = 0; i < conc.size(); ++i) {
            // A baseline of 800 plus 40 at full binding: a fraction of 0.5 gives 820 before noise.
            // The noise of 0.3 is under one percent of the amplitude, so the Kd can be recovered
            // closely.
            text += fmt::format("{};{}\n", conc[i], 800.0 + 40.0 * fraction[i] + noise(rng));
        }
        std::ofstream(folder / fmt::format("rep_{}.csv", r)) << text;
    }
}

// Takes the first "Global Kd" in the report and reads the digits up to the space, so the standard
// error is left out. Without a match it records a failure and returns NAN, for which the callers'
// comparisons fail as well.
double global_kd_nm(const fs::path& group_folder) {
    const std::string report = read_file(group_folder / "Analysis_Final_Report.txt");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(report, m, std::regex(R"(Global Kd: ([0-9.]+) )")));
    return m.empty() ? NAN : std::stod(m[1]);
}

TEST_F(Program, TargetConcentrationIsTheOneUsed) {
    // A tight binder (Kd 2 nM) titrated against a 5 nM target: the depletion
    // model gives the Kd back only with the right target.
    for (const char* root : {"five", "default"}) {
        fs::create_directories(fs::path(root) / "MST_data_T_pH7");
        write_replicates(fs::path(root) / "MST_data_T_pH7", 2e-9, 5e-9, 3);
    }
    ASSERT_EQ(run({"--target-conc", "5nM", "--no-figures", "five"}).status, EXIT_NORMAL);
    ASSERT_EQ(run({"--no-figures", "default"}).status, EXIT_NORMAL);
    const fs::path five = only_output_folder("five", "MST_MultiGroup_Analysis_v8_") / "Analysis_MST_data_T_pH7";
    const fs::path dflt = only_output_folder("default", "MST_MultiGroup_Analysis_v8_") / "Analysis_MST_data_T_pH7";
    // Allows five percent either way of the Kd the data were made with; the run with the default
    // target has to miss by more than five times that.
    EXPECT_NEAR(global_kd_nm(five), 2.0, 0.1);
    EXPECT_GT(std::abs(global_kd_nm(dflt) - 2.0), 0.5) << "the default 20 nM target cannot fit this titration";

    EXPECT_THAT(read_file(five / "Analysis_Final_Report.txt"), HasSubstr("Target Concentration: 5.0 nM\n"));
    EXPECT_THAT(read_file(five / "Figure_Caption_Red.txt"), HasSubstr("5.0 nM"));
    const std::string log = read_file(five.parent_path() / "Execution_Task_Log.txt");
    EXPECT_THAT(log, HasSubstr("] Command line: mst_analysis --target-conc 5nM --no-figures five\n"));
    EXPECT_THAT(log, HasSubstr("] Settings differing from the defaults: target_conc = \"5nM\", no_figures = true\n"));
    EXPECT_THAT(read_file(five / "Data_Availability_Statement.txt"),
                HasSubstr("- Command line: mst_analysis --target-conc 5nM --no-figures five\n"));
}

TEST_F(Program, NoFiguresWritesEveryTextButNoImage) {
    copy_case_folder("standard/input", "data");
    const Outcome o = run({"--no-figures", "data"});
    ASSERT_EQ(o.status, EXIT_NORMAL) << o.err;
    const fs::path master = only_output_folder("data", "MST_MultiGroup_Analysis_v8_");
    for (const std::string& file : tree_of(master)) {
        EXPECT_FALSE(file.ends_with(".png") || file.ends_with(".svg")) << file;
    }
    for (const char* file : {"Statistical_Comparison_Report.txt", "ANOVA_Analysis_Report.txt",
                             "Analysis_MST_data_P1_L1_pH7/Figure_Caption_Orange.txt",
                             "Analysis_MST_data_P1_L1_pH7/Analysis_Final_Report.txt"}) {
        EXPECT_TRUE(fs::exists(master / file)) << file;
    }
    EXPECT_THAT(read_file(master / "Analysis_MST_data_P1_L1_pH7" / "Execution_Task_Log.txt"),
                HasSubstr("Figures not drawn (--no-figures): Residual_Analysis and 5 superplot(s) skipped; "
                          "captions written."));
    EXPECT_THAT(read_file(master / "Execution_Task_Log.txt"),
                HasSubstr("Figure not drawn (--no-figures): MultiGroup_Comparison_PrismStyle skipped."));
    // No figure was drawn, so none is said to be saved.
    EXPECT_THAT(read_file(master / "Execution_Task_Log.txt"), ::testing::Not(HasSubstr("comparison plot")));
    EXPECT_THAT(o.out, ::testing::Not(HasSubstr("comparison plot")));
}

TEST_F(Program, HostileNamesReachNeitherTheTerminalNorTheFilesRaw) {
    // A folder name with a terminal escape sequence and a byte that is not UTF-8.
    const std::string name = std::string("MST_data_\x1b]0;owned\x07_\xff_pH7");
    fs::create_directories("w");
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "w/" + name);
    const Outcome o = run({"--no-figures", "w"});
    ASSERT_EQ(o.status, EXIT_NORMAL) << o.err;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << "no raw escape on the console";
    EXPECT_EQ(o.out.find('\x07'), std::string::npos);
    // The console spells out the two control characters as visible \x1b and \x07, and the invalid
    // byte 0xff has become EF BF BD, the UTF-8 form of the replacement character.
    EXPECT_THAT(o.out, HasSubstr(">>> Processing Folder: MST_data_\\x1b]0;owned\\x07_\xEF\xBF\xBD_pH7\n"));
    const fs::path master = only_output_folder("w", "MST_MultiGroup_Analysis_v8_");
    for (const auto& e : fs::recursive_directory_iterator(master)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".txt" && ext != ".csv" && ext != ".json") continue;
        EXPECT_TRUE(is_valid_utf8(read_file(e.path()))) << e.path().filename();
    }
    // In the log the invalid byte is replaced as on the console, while the two control characters
    // are written as they are.
    EXPECT_THAT(read_file(master / "Execution_Task_Log.txt"),
                HasSubstr("] >>> Processing Folder: MST_data_\x1b]0;owned\x07_\xEF\xBF\xBD_pH7\n"));
}

TEST_F(Program, ThemesSeedAndQuiet) {
    copy_case_folder("standard/input", "a");
    copy_case_folder("standard/input", "b");
    const Outcome first = run({"--themes", "Blue,Red", "--seed", "99", "--quiet", "a"});
    const Outcome second = run({"--themes", "Blue,Red", "--seed", "99", "--quiet", "b"});
    ASSERT_EQ(first.status, EXIT_NORMAL) << first.err;
    EXPECT_TRUE(first.out.empty()) << "--quiet prints nothing";
    const fs::path a = only_output_folder("a", "MST_MultiGroup_Analysis_v8_");
    const fs::path b = only_output_folder("b", "MST_MultiGroup_Analysis_v8_");
    EXPECT_TRUE(fs::exists(a / "Analysis_MST_data_P1_L1_pH7" / "MST_Superplot_Blue.png"));
    EXPECT_FALSE(fs::exists(a / "Analysis_MST_data_P1_L1_pH7" / "MST_Superplot_Green.png"));
    const std::string log = read_file(a / "Analysis_MST_data_P1_L1_pH7" / "Execution_Task_Log.txt");
    // The log messages follow the order of the theme list, Blue before Red.
    EXPECT_LT(log.find("MST_Superplot_Blue.png"), log.find("MST_Superplot_Red.png"));
    // The same seed scatters the comparison points the same way.
    EXPECT_EQ(read_file(a / "MultiGroup_Comparison_PrismStyle.svg"),
              read_file(b / "MultiGroup_Comparison_PrismStyle.svg"));
    EXPECT_THAT(read_file(a / "Analysis_MST_data_P1_L1_pH7" / "Data_Availability_Statement.txt"),
                HasSubstr("- Random seed: 99 (jitter of the comparison plot)\n"));
}

}  // namespace
}  // namespace mst
