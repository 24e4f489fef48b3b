#include "run/driver.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

class DriverRun : public WorkingFolder {
protected:
    // The one output folder of the run whose name starts with `prefix`.
    fs::path output_folder(const std::string& prefix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        }
        EXPECT_EQ(found.size(), 1u) << "output folders starting with " << prefix;
        return found.empty() ? fs::path() : found.front();
    }

    // Log lines with their "[HH:MM:SS] " stamp checked and removed.
    static std::vector<std::string> log_lines(const fs::path& folder) {
        std::istringstream in(read(folder / "Execution_Task_Log.txt"));
        std::vector<std::string> lines;
        const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            lines.push_back(std::regex_replace(line, stamp, ""));
        }
        return lines;
    }

    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DriverRun, WithoutGroupFoldersLogsTheErrorAndLeavesOnlyTheLog) {
    touch("MST_data_notes.txt", "a file, not a folder");
    main(RunOptions{});

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    EXPECT_TRUE(std::regex_match(master.filename().string(),
                                 std::regex(R"(MST_MultiGroup_Analysis_v8_\d{8}_\d{6})")));
    EXPECT_EQ(entries(master), std::vector<std::string>{"Execution_Task_Log.txt"});
    EXPECT_EQ(log_lines(master), (std::vector<std::string>{
                                     ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.",
                                     "Error: No folders starting with 'MST_data' found."}));
}

TEST_F(DriverRun, FoldersWithoutUsableFilesLeaveEmptyOutputFoldersAndAreNotLogged) {
    fs::create_directories("MST_data_Empty");
    touch("MST_data_X_Audit/rep_1.csv", "whatever");
    touch("MST_data_Notes/readme.txt", "no csv here");
    main(RunOptions{});

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    for (const char* name : {"Analysis_MST_data_Empty", "Analysis_MST_data_X_Audit",
                             "Analysis_MST_data_Notes"}) {
        ASSERT_TRUE(fs::is_directory(master / name)) << name;
        EXPECT_TRUE(fs::is_empty(master / name)) << name;
    }
    const auto lines = log_lines(master);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("Found 3 target folders: [", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Error: No valid data extracted from folders.");
}

TEST_F(DriverRun, ExactlyOneSuccessfulGroupIsNotCompared) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_Good_pH7");
    touch("MST_data_Bad_pH7/header_only.csv", "Ligand Concentration [M];Fnorm [\u2030]\n");
    main(RunOptions{});

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Warning: Only one valid group found. Cannot perform comparison.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>> Processing Folder: MST_data_Good_pH7"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>> Processing Folder: MST_data_Bad_pH7"), 1);
    EXPECT_FALSE(fs::exists(master / "ANOVA_Analysis_Report.txt"));
    EXPECT_FALSE(fs::exists(master / "Statistical_Comparison_Report.txt"));
    EXPECT_TRUE(fs::exists(master / "Analysis_MST_data_Good_pH7" / "Analysis_Final_Report.txt"));
}

TEST_F(DriverRun, GivenGroupFoldersThatAreNotFoldersAreDroppedSilently) {
    touch("not_a_folder.txt", "x");
    RunOptions options;
    options.group_folders = {"not_a_folder.txt", "missing_folder"};
    main(options);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    EXPECT_EQ(log_lines(master), (std::vector<std::string>{
                                     ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.",
                                     "Error: No folders starting with 'MST_data' found."}));
}

TEST_F(DriverRun, SingleGroupModeWarnsForEveryMissingFileThenStops) {
    RunOptions options;
    options.single_group_mode = true;
    options.file_patterns = {"gone_1.csv", "gone_2.csv"};
    main(options);

    const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
    EXPECT_EQ(log_lines(out), (std::vector<std::string>{
                                  ">>> Ostrelle Engine (Veltra Publication Grade v8) Started.",
                                  "Warning: File not found: gone_1.csv",
                                  "Warning: File not found: gone_2.csv",
                                  "Error: No CSV files found."}));
    EXPECT_FALSE(fs::exists(root_ / "MST_MultiGroup_Analysis_v8_"));
}

TEST_F(DriverRun, SingleGroupModeAnalysesTheWorkingFolderWithoutGroupLine) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "data");
    RunOptions options;
    options.multi_group_mode = false;
    options.input_dir = "data";
    main(options);

    const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
    const std::string report = read(out / "Analysis_Final_Report.txt");
    EXPECT_EQ(report.find("Group:"), std::string::npos);
    EXPECT_NE(report.find("Number of Replicates: 4\n"), std::string::npos);
    // The stray statistics file of that folder is excluded from the statement.
    EXPECT_EQ(read(out / "Data_Availability_Statement.txt").find(". Global_Merged_Statistics.csv"), std::string::npos);
}

}  // namespace
}  // namespace mst
