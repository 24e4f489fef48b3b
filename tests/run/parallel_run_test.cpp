// Runs with several jobs write exactly what the one-job run writes: every
// file byte for byte (time stamps in logs and folder names aside), the same
// console in the same order, failing groups included.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/program.hpp"
#include "run/run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

struct RunResult {
    int status = -1;
    std::string console;
    fs::path output;
};

// Masks what differs by design between two runs: clock readings (log
// stamps, folder stamps, the manifest's times), and the working folder.
std::string masked(std::string text, const std::string& working) {
    static const std::regex stamp(R"(\[\d\d:\d\d:\d\d\])");
    static const std::regex folder(R"((_v8_)\d{8}_\d{6})");
    static const std::regex iso(R"re("(started|ended|duration_seconds)": [^,\n]*)re");
    text = std::regex_replace(text, stamp, "[HH:MM:SS]");
    text = std::regex_replace(text, folder, "$1STAMP");
    text = std::regex_replace(text, iso, "\"$1\": X");
    // The manifest's checksums of a task log and of the overview page (which
    // states the start time and duration) cover clock readings.
    static const std::regex log_hash(
        R"re(((Execution_Task_Log.txt|Run_Overview.html)",\s*"size": )\d+(,\s*"sha256": ")[0-9a-f]+)re");
    text = std::regex_replace(text, log_hash, "$1X$3X");
    static const std::regex page_clock(R"re((<dt>(Started|Duration)</dt><dd>)[^<]*)re");
    text = std::regex_replace(text, page_clock, "$1X");
    static const std::regex date_time(R"re(\d{4}-\d\d-\d\d \d\d:\d\d)re");
    text = std::regex_replace(text, date_time, "DATE TIME");
    for (std::size_t at; (at = text.find(working)) != std::string::npos;) text.replace(at, working.size(), "{w}");
    return text;
}

class ParallelRun : public WorkingFolder {
protected:
    // Runs the case in "{parent}/work", so that every run's command line reads the same.
    RunResult run(const std::string& case_name, const std::string& parent, std::vector<std::string> extra) {
        const std::string as = parent + "/work";
        fs::create_directories(parent);
        copy_case_folder(case_name + "/input", as);
        std::vector<std::string> args{"mst_analysis", "-C", "work"};
        fs::current_path(parent);
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r;
        {
            const CoutCapture console;
            r.status = run_program(args);
            r.console = console.text();
        }
        fs::current_path(root_);
        r.console = masked(r.console, fs::absolute(as).string());
        r.output = run_output_folder(as);
        return r;
    }

    static std::vector<std::string> tree(const fs::path& root) {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root)) files.push_back(fs::relative(e.path(), root));
        std::sort(files.begin(), files.end());
        return files;
    }

    void expect_same_run(const RunResult& one, const RunResult& many, const std::string& label) {
        EXPECT_EQ(one.status, many.status) << label;
        EXPECT_EQ(one.console, many.console) << label;
        ASSERT_EQ(tree(one.output), tree(many.output)) << label;
        for (const std::string& file : tree(one.output)) {
            if (fs::is_directory(one.output / file)) continue;
            const std::string a = read(one.output / file), b = read(many.output / file);
            const bool textual = file.ends_with(".txt") || file.ends_with(".json") || file.ends_with(".html");
            if (textual) {
                EXPECT_EQ(masked(a, fs::absolute(one.output.parent_path()).string()),
                          masked(b, fs::absolute(many.output.parent_path()).string()))
                    << label << ": " << file;
            } else {
                EXPECT_TRUE(a == b) << label << ": " << file << " differs";
            }
        }
    }
};

TEST_F(ParallelRun, StandardCaseIsTheSameWithAnyNumberOfJobs) {
    // The seed makes the comparison plot's jitter, the one random step, repeatable.
    const RunResult one = run("standard", "one", {"--seed", "3", "--jobs", "1"});
    ASSERT_EQ(one.status, 0);
    for (const char* jobs : {"2", "8"}) {
        const RunResult many = run("standard", std::string("jobs") + jobs, {"--seed", "3", "--jobs", jobs});
        expect_same_run(one, many, std::string("--jobs ") + jobs);
    }
}

TEST_F(ParallelRun, EdgeCaseWithFailingGroupsAndFilesIsTheSame) {
    // Unreadable files, groups whose global fit fails, empty and skipped
    // folders, a Korean name: every kind of failure a group can have, with
    // figures drawn ahead for groups that then fail and without figures.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"figures", {"--seed", "5"}}, {"no_figures", {"--no-figures"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> one_args = c.args, many_args = c.args;
        one_args.insert(one_args.end(), {"--jobs", "1"});
        many_args.insert(many_args.end(), {"--jobs", "4"});
        const RunResult one = run("edge", std::string(c.name) + "_one", one_args);
        ASSERT_EQ(one.status, 0);
        const RunResult many = run("edge", std::string(c.name) + "_many", many_args);
        expect_same_run(one, many, "--jobs 4");
    }
}

TEST_F(ParallelRun, SingleGroupRunIsTheSame) {
    // One condition: its figures are drawn side by side.
    const RunResult one = run("single-group/mode", "one", {"--single-group", "--jobs", "1"});
    ASSERT_EQ(one.status, 0);
    const RunResult many = run("single-group/mode", "many", {"--single-group", "--jobs", "2"});
    expect_same_run(one, many, "--jobs 2");
}

}  // namespace
}  // namespace mst
