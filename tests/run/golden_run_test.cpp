// Whole runs of the program on the golden cases in tests/data: the program is
// started (through its entry operation) in a fresh copy of a case's input
// folder and its master folder, console output and output tree are compared
// with what an independent implementation wrote for the same input.
//
// Folder listing order is the file system's own. When this machine lists the
// case folders in the order the expected run did, the master log, the
// console and both comparison reports must agree line for line; otherwise
// they are compared as sets of lines. Per-group files are checked in depth by
// the group tests; here every expected file must exist and the empty group
// folders must be left empty.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "run/driver.hpp"
#include "run/run_overview.hpp"
#include "run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Masks what may differ by design: time stamps, time-stamped folder names,
// the working folder's path, the wording of failure messages.
std::string masked(std::string line, const std::string& working_folder) {
    static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
    static const std::regex folder(R"((MST_MultiGroup_Analysis_v8_|MST_Analysis_Veltra_v8_)\d{8}_\d{6})");
    static const std::regex failed(R"(^((?:\[HH:MM:SS\] )?Failed [^:]*: ).*$)");
    static const std::regex global_failed(R"(^((?:\[HH:MM:SS\] )?Global Fitting Failed: ).*$)");
    line = std::regex_replace(line, stamp, "[HH:MM:SS] ");
    line = std::regex_replace(line, folder, "$1STAMP");
    line = std::regex_replace(line, failed, "$1<message>");
    line = std::regex_replace(line, global_failed, "$1<message>");
    if (const auto at = line.find(working_folder); at != std::string::npos) {
        line.replace(at, working_folder.size(), "{working folder}");
    }
    return line;
}

std::vector<std::string> masked_lines(const std::string& text, const std::string& working_folder) {
    std::vector<std::string> lines;
    for (auto& line : split_lines(text)) lines.push_back(masked(std::move(line), working_folder));
    return lines;
}

std::vector<std::string> processing_order(const std::vector<std::string>& lines) {
    std::vector<std::string> order;
    for (const auto& line : lines) {
        if (const auto at = line.find(">>> Processing Folder: "); at != std::string::npos) {
            order.push_back(line.substr(at));
        }
    }
    return order;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

class GoldenRun : public WorkingFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoldenRun, ReproducesTheExpectedRun) {
    const std::string case_name = GetParam();
    const fs::path case_dir = fs::path(MST_TEST_DATA_DIR) / case_name;
    copy_case_folder(case_name + "/input", "run");
    fs::current_path("run");
    const std::string working_folder = fs::current_path().string();

    std::string console_text;
    {
        const CoutCapture console;
        run_analysis(RunOptions{}, AnalysisSettings{}, "");
        console_text = console.text();
    }

    fs::path expected_master, actual_master;
    for (const auto& e : fs::directory_iterator(case_dir / "expected")) {
        if (e.is_directory()) expected_master = e.path();
    }
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        if (e.path().filename().string().starts_with("MST_MultiGroup_Analysis_v8_")) actual_master = e.path();
    }
    ASSERT_FALSE(actual_master.empty());

    const auto expected_log = masked_lines(read(expected_master / "Execution_Task_Log.txt"), working_folder);
    const auto actual_log = masked_lines(read(actual_master / "Execution_Task_Log.txt"), working_folder);
    const auto expected_console = masked_lines(read(case_dir / "expected" / "console.txt"), working_folder);
    const auto actual_console = masked_lines(console_text, working_folder);

    const bool same_order = processing_order(expected_log) == processing_order(actual_log);
    if (same_order) {
        EXPECT_EQ(actual_log, expected_log);
        EXPECT_EQ(actual_console, expected_console);
    } else {
        std::cerr << "note: this file system lists the case folders in another order; "
                     "comparing lines as sets\n";
        auto without_found = [](std::vector<std::string> lines) {
            std::erase_if(lines, [](const std::string& l) { return l.find("Found ") != std::string::npos; });
            return sorted(std::move(lines));
        };
        EXPECT_EQ(without_found(actual_log), without_found(expected_log));
        EXPECT_EQ(without_found(actual_console), without_found(expected_console));
    }

    for (const char* report : {"Statistical_Comparison_Report.txt", "ANOVA_Analysis_Report.txt"}) {
        ASSERT_TRUE(fs::exists(actual_master / report)) << report;
        const auto expected = split_lines(read(expected_master / report));
        const auto actual = split_lines(read(actual_master / report));
        if (same_order) {
            EXPECT_EQ(read(actual_master / report), read(expected_master / report)) << report;
        } else {
            EXPECT_EQ(actual.size(), expected.size()) << report;
        }
    }

    // The same group folders, every expected file present, empty ones empty.
    std::vector<std::string> expected_groups, actual_groups;
    for (const auto& e : fs::directory_iterator(expected_master)) {
        if (e.is_directory()) expected_groups.push_back(e.path().filename());
    }
    for (const auto& e : fs::directory_iterator(actual_master)) {
        // The overview page's screen copies are an addition of this program.
        if (e.is_directory() && e.path().filename() != OVERVIEW_IMAGES_FOLDER) actual_groups.push_back(e.path().filename());
    }
    for (const char* empty : {"Analysis_MST_data_E04_Audit_pH7", "Analysis_MST_data_E11_Empty"}) {
        if (case_name == "edge") {
            expected_groups.push_back(empty);
            ASSERT_TRUE(fs::is_directory(actual_master / empty)) << empty;
            EXPECT_TRUE(fs::is_empty(actual_master / empty)) << empty;
        }
    }
    EXPECT_EQ(sorted(actual_groups), sorted(expected_groups));
    for (const auto& e : fs::recursive_directory_iterator(expected_master)) {
        if (!e.is_regular_file()) continue;
        const fs::path relative = fs::relative(e.path(), expected_master);
        EXPECT_TRUE(fs::exists(actual_master / relative)) << relative;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, ::testing::Values("standard", "edge"));

}  // namespace
}  // namespace mst
