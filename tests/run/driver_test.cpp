/*
 * Runs the whole analysis through run_analysis and judges it by what it leaves behind: the log,
 * summary, manifest and reports on disk, and often the returned status. A test lays out input
 * folders, sets RunOptions and AnalysisSettings, makes the run, then finds the output folder by
 * its name prefix, because the rest of the name is a time stamp. Inputs are mostly given as
 * relative paths while results are looked up under root_, so the tests depend on root_ being the
 * current directory. Log lines are compared after their stamps are checked and cut off, which
 * makes exact texts and line counts usable.
 */
#include "run/driver.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "base/task_log.hpp"
#include "run/discovery.hpp"
#include "run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

// Helpers for reading a finished run. They look at folders and files only and start no run
// themselves, so a test calls run_analysis first.
class DriverRun : public WorkingFolder {
protected:
    // The one output folder of the run whose name starts with `prefix`.
    fs::path output_folder(const std::string& prefix) const {
        // Gathers every match instead of stopping at the first, so that a second output folder
        // with the same prefix is noticed.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(root_)) {
            // rfind with start position 0 can match at the front only, which makes it a test for
            // "starts with".
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        }
        // A fatal ASSERT cannot be used in a function that returns a value, so a wrong count is
        // recorded here and the function still returns a path, empty if nothing matched.
        EXPECT_EQ(found.size(), 1u) << "output folders starting with " << prefix;
        return found.empty() ? fs::path() : found.front();
    }

    // Log lines with their "[HH:MM:SS] " stamp checked and removed.
    static std::vector<std::string> log_lines(const fs::path& folder) {
        // A missing or empty log gives an empty list, which the size checks in the tests then
        // report.
        std::istringstream in(read(folder / "Execution_Task_Log.txt"));
        std::vector<std::string> lines;
        // The pattern is tied to the start of the line and includes the blank after the bracket:
        // "[09:05:00] Error: x" becomes "Error: x", while a stamp further along the line stays.
        const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
        for (std::string line; std::getline(in, line);) {
            // A line without a stamp fails the test but is still kept, unchanged, so the positions
            // of the lines after it stay right.
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            lines.push_back(std::regex_replace(line, stamp, ""));
        }
        return lines;
    }

    // The names directly inside the folder, not those in its subfolders. They are sorted because a
    // directory listing has no fixed order.
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // `names` with the four Run_ files every run with an output folder ends with, sorted.
    static std::vector<std::string> with_run_files(std::vector<std::string> names) {
        // Tests name just the entries peculiar to their case. The result is sorted like that of
        // entries(), so the two lists can be compared as a whole and one stray or absent file
        // fails the test.
        for (const char* run_file : {"Run_Manifest.json", "Run_Overview.html", "Run_Replicates.csv", "Run_Summary.csv"}) {
            names.push_back(run_file);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DriverRun, WithoutGroupFoldersLogsTheErrorAndLeavesOnlyTheLogAndTheRunFiles) {
    // The name has the prefix of a condition folder, but it belongs to a plain file and must not
    // count as one.
    touch("MST_data_notes.txt", "a file, not a folder");
    run_analysis(RunOptions{}, AnalysisSettings{}, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    // regex_match needs the whole name to fit: eight digits, an underscore, six digits and nothing
    // after them.
    EXPECT_TRUE(std::regex_match(master.filename().string(),
                                 std::regex(R"(MST_MultiGroup_Analysis_v8_\d{8}_\d{6})")));
    EXPECT_EQ(entries(master), with_run_files({"Execution_Task_Log.txt"}));
    EXPECT_EQ(log_lines(master), (std::vector<std::string>{
                                     ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.",
                                     "Error: No folders starting with 'MST_data' found."}));
}

TEST_F(DriverRun, FoldersWithoutUsableFilesLeaveEmptyOutputFoldersAndAreNotLogged) {
    fs::create_directories("MST_data_Empty");
    // This folder does hold a CSV file, yet its results folder is expected to stay empty and the
    // log has no line about it, just as for the folders without any CSV file.
    touch("MST_data_X_Audit/rep_1.csv", "whatever");
    touch("MST_data_Notes/readme.txt", "no csv here");
    run_analysis(RunOptions{}, AnalysisSettings{}, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    for (const char* name : {"Analysis_MST_data_Empty", "Analysis_MST_data_X_Audit",
                             "Analysis_MST_data_Notes"}) {
        ASSERT_TRUE(fs::is_directory(master / name)) << name;
        EXPECT_TRUE(fs::is_empty(master / name)) << name;
    }
    const auto lines = log_lines(master);
    // Fatal, because the lines below are read by index. Three lines leave no room for a
    // "Processing Folder" line for any of the three folders.
    ASSERT_EQ(lines.size(), 3u);
    // Only the start of the line is compared, since the order of the names in the brackets depends
    // on the directory listing.
    EXPECT_EQ(lines[1].rfind("Found 3 target folders: [", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Error: No valid data extracted from folders.");
}

TEST_F(DriverRun, ExactlyOneSuccessfulGroupIsNotCompared) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_Good_pH7");
    // A header without a data row: the folder has a CSV file, so it is processed and logged, but
    // yields no valid group.
    touch("MST_data_Bad_pH7/header_only.csv", "Ligand Concentration [M];Fnorm [\u2030]\n");
    run_analysis(RunOptions{}, AnalysisSettings{}, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Warning: Only one valid group found. Cannot perform comparison.");
    // The two processing lines are counted, not read by index, because either folder may be listed
    // first.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>> Processing Folder: MST_data_Good_pH7"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ">>> Processing Folder: MST_data_Bad_pH7"), 1);
    // Both comparison reports need at least two valid groups, so neither may appear. The good
    // group's own report is still written.
    EXPECT_FALSE(fs::exists(master / "ANOVA_Analysis_Report.txt"));
    EXPECT_FALSE(fs::exists(master / "Statistical_Comparison_Report.txt"));
    EXPECT_TRUE(fs::exists(master / "Analysis_MST_data_Good_pH7" / "Analysis_Final_Report.txt"));
}

TEST_F(DriverRun, GivenGroupFoldersThatAreNotFoldersAreLoggedAndListedAsFailed) {
    touch("not_a_folder.txt", "x");
    RunOptions options;
    options.group_folders = {"not_a_folder.txt", "missing_folder"};
    // Neither given folder could be used, hence nothing_analysed. With at least one condition
    // analysed the status would be inputs_not_analysed, as in the next test.
    EXPECT_EQ(run_analysis(options, AnalysisSettings{}, ""), RunStatus::nothing_analysed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    EXPECT_EQ(log_lines(master),
              (std::vector<std::string>{
                  ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.",
                  "Error: --groups folder not_a_folder.txt is not a folder; it is left out (check the path)",
                  "Error: --groups folder missing_folder not found; it is left out (check the path)",
                  "Error: No folders starting with 'MST_data' found."}));
    const std::string summary = read(master / "Run_Summary.csv");
    // The leading line feed ties the match to the start of a row. The two columns after the folder
    // are its name split at the last underscore: "not_a_folder.txt" gives "not_a" and
    // "folder.txt", and "missing_folder" gives "missing" and "folder".
    EXPECT_NE(summary.find("\nnot_a_folder.txt,not_a,folder.txt,failed,folder is not a folder (--groups),0,"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\nmissing_folder,missing,folder,failed,folder not found (--groups),0,"), std::string::npos) << summary;
}

TEST_F(DriverRun, AMistypedGroupFolderLeavesTheRunIncompleteNotSilent) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    RunOptions options;
    // The second name differs from the first only in the case of one letter, so the test needs a
    // file system that tells "pH7" from "ph7".
    options.group_folders = {"MST_data_A_pH7", "MST_data_A_ph7"};
    AnalysisSettings settings;
    settings.draw_figures = false;
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::inputs_not_analysed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    // at() throws if the log is too short, where an index would read past the end.
    EXPECT_EQ(lines.at(1), "Error: --groups folder MST_data_A_ph7 not found; it is left out (check the path)");
    const std::string summary = read(master / "Run_Summary.csv");
    // For condition folders the "MST_data_" prefix is dropped before the split: "MST_data_A_pH7"
    // gives "A" and "pH7". The mistyped folder gets a row of its own, so the loss shows in the
    // summary as well as in the log.
    EXPECT_NE(summary.find("\nMST_data_A_pH7,A,pH7,ok,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nMST_data_A_ph7,A,ph7,failed,folder not found (--groups),"), std::string::npos) << summary;
}

TEST_F(DriverRun, AnUnreadableConditionFolderIsReportedAsSuch) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    fs::create_directories("MST_data_Locked_pH7");
    fs::permissions("MST_data_Locked_pH7", fs::perms::none);
    // Root can list a folder whatever its permissions. Trying the listing shows directly whether
    // the lock works for this user; an empty answer means the folder was read.
    if (listing_failure("MST_data_Locked_pH7").empty()) {
        // GTEST_SKIP leaves the test at once, so the permissions have to be restored before it.
        fs::permissions("MST_data_Locked_pH7", fs::perms::owner_all);
        GTEST_SKIP() << "this user reads folders without permission (root)";
    }
    AnalysisSettings settings;
    settings.draw_figures = false;
    // The status is kept and checked later, so that the folder is unlocked again directly after
    // the run.
    const RunStatus status = run_analysis(RunOptions{}, settings, "");
    fs::permissions("MST_data_Locked_pH7", fs::perms::owner_all);
    EXPECT_EQ(status, RunStatus::inputs_not_analysed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error: cannot read folder MST_data_Locked_pH7: Permission denied (check its permissions)"),
              lines.end());
    EXPECT_NE(read(master / "Run_Summary.csv").find(",failed,cannot read folder: Permission denied,"),
              std::string::npos);
}

TEST_F(DriverRun, SingleGroupModeWarnsForEveryMissingFileThenStops) {
    RunOptions options;
    options.single_group_mode = true;
    // Two missing files show that the first one does not end the run: each gets its warning, and
    // only then comes the error that no file is left.
    options.file_patterns = {"gone_1.csv", "gone_2.csv"};
    run_analysis(options, AnalysisSettings{}, "");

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
    // Single-group mode is reached here by turning multi-group mode off, not by the
    // single_group_mode flag that other tests set.
    options.multi_group_mode = false;
    options.input_dir = "data";
    run_analysis(options, AnalysisSettings{}, "");

    const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
    const std::string report = read(out / "Analysis_Final_Report.txt");
    // The report of a single-group run has no "Group:" line, as there is no condition to name.
    EXPECT_EQ(report.find("Group:"), std::string::npos);
    EXPECT_NE(report.find("Number of Replicates: 4\n"), std::string::npos);
    // The stray statistics file of that folder is excluded from the statement.
    EXPECT_EQ(read(out / "Data_Availability_Statement.txt").find(". Global_Merged_Statistics.csv"), std::string::npos);
}

TEST_F(DriverRun, FoldersAboveTheInputNamedLikeBookkeepingHideNothing) {
    fs::create_directories("StatisticsLab");
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "StatisticsLab/plate3");
    // The same folder is given once as an absolute and once as a relative path. In both,
    // "StatisticsLab" lies above the files, and names above the input must not decide which files
    // are left out.
    for (const std::string& input_dir : {(root_ / "StatisticsLab" / "plate3").string(), std::string("StatisticsLab/plate3")}) {
        SCOPED_TRACE(input_dir);
        RunOptions options;
        options.single_group_mode = true;
        options.input_dir = input_dir;
        AnalysisSettings settings;
        settings.draw_figures = false;
        EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::completed);
        const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
        // The four replicates; the stray statistics file of the folder is still left out.
        EXPECT_NE(read(out / "Analysis_Final_Report.txt").find("Number of Replicates: 4\n"), std::string::npos);
        // output_folder() expects exactly one match, so the first round's results must be gone
        // before the second round looks for its own.
        fs::remove_all(out);
    }
}

TEST_F(DriverRun, LinksToFoldersCountAsTargetFoldersAndPlainFilesDoNot) {
    // The real folder lies one level down, where it is not a target itself. Only the link in the
    // working folder can bring it into the run.
    fs::create_directories("real/MST_data_Target");
    fs::create_directory_symlink("real/MST_data_Target", "MST_data_Link");
    // A link whose target does not exist. It has the right prefix but leads to no folder, so it is
    // neither listed nor given a results folder.
    fs::create_symlink("nowhere", "MST_data_Dangling");
    touch("MST_data_File.csv", "a file");
    run_analysis(RunOptions{}, AnalysisSettings{}, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    EXPECT_EQ(entries(master), with_run_files({"Analysis_MST_data_Link", "Execution_Task_Log.txt"}));
    const auto lines = log_lines(master);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Found 1 target folders: ['MST_data_Link']");
}

TEST_F(DriverRun, GivenGroupFoldersKeepTheirOrderAndPathTexts) {
    fs::create_directories("b/MST_data_B");
    fs::create_directories("a/MST_data_A");
    fs::create_directory_symlink("a/MST_data_A", "link_to_A");
    RunOptions options;
    // A usable folder, a missing one, a link, and the link's own target with a trailing slash. The
    // last two are one folder.
    options.group_folders = {"b/MST_data_B", "missing", "link_to_A", "a/MST_data_A/"};
    run_analysis(options, AnalysisSettings{}, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    ASSERT_EQ(lines.size(), 5u);
    // The folder named again through a link is one condition, under the name met first.
    EXPECT_EQ(lines[2], "Warning: Folder found twice: a/MST_data_A is the same folder as link_to_A; the repeat is "
                        "skipped");
    // The list shows the paths as they were given, in their given order. The results folders use
    // only the last part of the path, and for a link that is the link's name, not its target's:
    // "Analysis_link_to_A".
    EXPECT_EQ(lines[3], "Found 2 target folders: ['b/MST_data_B', 'link_to_A']");
    EXPECT_EQ(entries(master), with_run_files({"Analysis_MST_data_B", "Analysis_link_to_A", "Execution_Task_Log.txt"}));
}

TEST_F(DriverRun, TrailingSeparatorsAsTabCompletionTypesThemNameEachConditionByItsFolder) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_B_pH7");
    RunOptions options;
    // The filename() of a path that ends in a separator is empty. If the separators were not
    // removed first, both conditions would lose their names and share one results folder.
    options.group_folders = {"MST_data_A_pH7/", "MST_data_B_pH7//"};
    AnalysisSettings settings;
    settings.draw_figures = false;
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::completed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    for (const char* name : {"MST_data_A_pH7", "MST_data_B_pH7"}) {
        EXPECT_TRUE(fs::exists(master / (std::string("Analysis_") + name) / "Analysis_Final_Report.txt")) << name;
    }
    const std::string report = read(master / "Statistical_Comparison_Report.txt");
    // The two conditions have different numbers of replicates, 4 and 5, so results filed under the
    // wrong name would show.
    EXPECT_NE(report.find("Group: MST_data_A_pH7\n  n = 4\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Group: MST_data_B_pH7\n  n = 5\n"), std::string::npos) << report;
}

TEST_F(DriverRun, SameFolderNameTwiceIsRefusedBeforeAnythingIsWritten) {
    fs::create_directories("first");
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "first/MST_data_X");
    copy_case_folder("standard/input/MST_data_P2_L1_pH7", "MST_data_Y");
    fs::create_directories("second");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "second/MST_data_X");
    RunOptions options;
    // Two different folders end in the same name and would both claim "Analysis_MST_data_X".
    // Another folder stands between them, so comparing neighbours alone would miss the clash.
    options.group_folders = {"first/MST_data_X", "MST_data_Y", "second/MST_data_X"};
    try {
        run_analysis(options, AnalysisSettings{}, "");
        // Reached only if run_analysis returns instead of throwing.
        ADD_FAILURE() << "the run went on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "--groups: 'first/MST_data_X' and 'second/MST_data_X' are both named 'MST_data_X': "
                               "give each condition once");
    }
    // An empty path means that no output folder was found: the names are checked before the run
    // creates anything.
    EXPECT_TRUE(run_output_folder(root_).empty());
}

TEST_F(DriverRun, SingleGroupModePrintsItsClosingLinesEvenWhenTheAnalysisFails) {
    fs::create_directories("folder_named_like.csv");
    touch("header_only.csv", "Ligand Concentration [M];Fnorm [\u2030]\n");
    RunOptions options;
    options.single_group_mode = true;
    options.multi_group_mode = true;  // the single-group flag wins
    // Literal paths: a folder is taken like a file; nothing is filtered.
    options.file_patterns = {"folder_named_like.csv", "missing.csv", "header_only.csv"};

    ::testing::internal::CaptureStdout();
    run_analysis(options, AnalysisSettings{}, "");
    const std::string console = ::testing::internal::GetCapturedStdout();

    const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
    const auto lines = log_lines(out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Warning: File not found: missing.csv");
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_EQ(lines[2].rfind("Failed folder_named_like.csv: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Failed header_only.csv: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Error: No valid data sets found after processing.");
    EXPECT_EQ(entries(out), with_run_files({"Execution_Task_Log.txt"}));
    // The closing text starts with an empty line and ends with the path of the output folder. It
    // is searched for joined to the error line, which proves that it is printed and that it
    // follows the error directly.
    const std::string closing = "\n\uacb0\uacfc\uac00 \uc800\uc7a5\ub418\uc5c8\uc2b5\ub2c8\ub2e4: " +
                                out.string() + "\n";
    EXPECT_NE(console.find("Error: No valid data sets found after processing.\n" + closing),
              std::string::npos)
        << console;
    EXPECT_FALSE(fs::exists(root_ / "MST_MultiGroup_Analysis_v8_"));
}

TEST_F(DriverRun, AGroupWhoseOutputFolderCannotExistIsListedAsFailedAndTheOthersGoOn) {
    // "Analysis_" + a 249-byte name is longer than a file name may be.
    const std::string too_long = "MST_data_" + std::string(240, 'x');
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_First");
    fs::create_directories(too_long);
    touch(too_long + "/rep.csv", "x");
    // This condition comes after the failing one. Its results folder in the listing below proves
    // that the run went on.
    touch("MST_data_Last/a.txt");
    RunOptions options;
    options.group_folders = {"MST_data_First", too_long, "MST_data_Last"};
    AnalysisSettings settings;
    settings.draw_figures = false;
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::inputs_not_analysed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    EXPECT_EQ(entries(master), with_run_files({"Analysis_MST_data_First", "Analysis_MST_data_Last",
                                               "Execution_Task_Log.txt"}));
    const auto lines = log_lines(master);
    const auto skipped = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Error: Skipped folder ");
    });
    ASSERT_NE(skipped, lines.end());
    // The start and the end of the message are checked separately, because the path of the folder
    // stands between them.
    EXPECT_EQ(skipped->rfind("Error: Skipped folder " + too_long + ": cannot create folder '", 0), 0u) << *skipped;
    EXPECT_TRUE(skipped->ends_with("File name too long; it is listed as failed (give the folder a shorter name)"))
        << *skipped;
    // In the summary, on the page and in the manifest, with its file.
    const std::string summary = read(master / "Run_Summary.csv");
    EXPECT_NE(summary.find("\n" + too_long + ","), std::string::npos) << summary;
    EXPECT_NE(summary.find(",failed,cannot create folder '"), std::string::npos) << summary;
    EXPECT_NE(read(master / "Run_Overview.html").find(too_long), std::string::npos);
    const std::string manifest = read(master / "Run_Manifest.json");
    EXPECT_NE(manifest.find("\"status\": \"completed_with_inputs_not_analysed\""), std::string::npos);
    // The input file of the failed condition is still recorded, so the manifest accounts for it
    // although it was not analysed.
    EXPECT_NE(manifest.find("\"path\": \"" + too_long + "/rep.csv\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("not analysed: its results folder cannot be created"), std::string::npos);
}

// A folder or a replicate reached twice through a link (symbolic or hard) is
// one condition, one replicate: the repeats are skipped and the log says so.
TEST_F(DriverRun, LinkedFoldersAndReplicatesAreCountedOnce) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_B_pH8");
    // The whole condition folder is reachable under two names, and both have the prefix of a
    // target folder.
    fs::create_directory_symlink("MST_data_A_pH7", "MST_data_C_pH7");
    // The target of a symbolic link is resolved from the folder that holds the link, so the bare
    // name means the file beside it. The hard link below takes its target from the current
    // directory and needs the full path.
    fs::create_symlink("Replicate_1.csv", "MST_data_B_pH8/Replicate_linked.csv");
    // Both names of a hard link are equal entries for one file. Resolving paths would not reveal
    // the repeat; the identity of the file has to be compared.
    fs::create_hard_link("MST_data_B_pH8/Replicate_2.csv", "MST_data_B_pH8/Replicate_hard.csv");
    AnalysisSettings settings;
    settings.draw_figures = false;
    EXPECT_EQ(run_analysis(RunOptions{}, settings, ""), RunStatus::completed);

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    const auto lines = log_lines(master);
    auto has_line = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line) == 1; };
    // The listing order decides which name comes first: whichever it is, the other is its repeat.
    EXPECT_TRUE(has_line("Warning: Folder found twice: MST_data_C_pH7 is the same folder as MST_data_A_pH7; the "
                         "repeat is skipped") ||
                has_line("Warning: Folder found twice: MST_data_A_pH7 is the same folder as MST_data_C_pH7; the "
                         "repeat is skipped"));
    // One warning is expected for each linked replicate. The file names are left open, since
    // either name of a pair may be the one that is skipped.
    std::size_t replicate_repeats = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("Warning: File found twice: MST_data_B_pH8/")) continue;
        ++replicate_repeats;
        EXPECT_TRUE(line.ends_with("; the repeat is skipped")) << line;
    }
    EXPECT_EQ(replicate_repeats, 2u);
    // Two conditions, each with its own replicates once.
    const std::string summary = read(master / "Run_Summary.csv");
    // Three line feeds are the header and one row for each of the two conditions. A third
    // condition from the linked folder would make four.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
    const std::string manifest = read(master / "Run_Manifest.json");
    std::size_t repeated = 0;
    for (std::size_t at = manifest.find("\"repeated\""); at != std::string::npos;
         at = manifest.find("\"repeated\"", at + 1)) {
        ++repeated;
    }
    // Three repeats are logged, one folder and two files, but the manifest is expected to hold the
    // mark twice.
    EXPECT_EQ(repeated, 2u) << manifest;
    // Of each pair of names for one file, the statement lists one (whichever the listing gave first).
    const std::string statement = read(master / "Analysis_MST_data_B_pH8" / "Data_Availability_Statement.txt");
    auto lists = [&](const char* name) { return statement.find(name) != std::string::npos; };
    // Two truth values that must differ: the check fails if both names of the file are listed and
    // also if neither is.
    EXPECT_NE(lists("Replicate_1.csv"), lists("Replicate_linked.csv")) << statement;
    EXPECT_NE(lists("Replicate_2.csv"), lists("Replicate_hard.csv")) << statement;
}

// The same in single-group mode, with several jobs: a replicate linked into
// the input folder is read once.
TEST_F(DriverRun, ALinkedReplicateIsReadOnceInSingleGroupModeToo) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "data");
    fs::create_hard_link("data/Replicate_3.csv", "data/Replicate_again.csv");
    RunOptions options;
    options.single_group_mode = true;
    options.input_dir = "data";
    // With two jobs the order of the "Processed" lines is not relied on; they are counted instead.
    options.jobs = 2;
    AnalysisSettings settings;
    settings.draw_figures = false;
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::completed);

    const fs::path out = output_folder("MST_Analysis_Veltra_v8_");
    const auto lines = log_lines(out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Warning: File found twice: data/"); }),
              1);
    // The folder has four replicates. A fifth line would mean that the linked one was read again.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Processed "); }),
              4);
    EXPECT_NE(read(out / "Run_Manifest.json").find("\"repeated\""), std::string::npos);
}

// The folder given with -o is where the run writes, never a condition, even
// when it is named like one; named with --groups it is refused as input.
TEST_F(DriverRun, TheRunsOwnOutputFolderIsNeverInput) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_B_pH8");
    AnalysisSettings settings;
    settings.draw_figures = false;
    RunOptions options;
    // The name has the prefix of a condition folder, so a search for targets would pick up the
    // results folder unless it is left out on purpose.
    options.output_root = "MST_data_results";
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::completed);
    const fs::path master = run_output_folder("MST_data_results");
    ASSERT_FALSE(master.empty());
    const auto lines = log_lines(master);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Note: MST_data_results holds this run's results (-o); it is not a condition"),
              1);
    EXPECT_EQ(read(master / "Run_Summary.csv").find("MST_data_results"), std::string::npos);
    EXPECT_FALSE(fs::exists(master / "Analysis_MST_data_results"));

    // The second run keeps output_root from the first. The trailing slash shows that the folder is
    // recognised by more than its exact text.
    options.group_folders = {"MST_data_A_pH7", "MST_data_results/"};
    EXPECT_EQ(run_analysis(options, settings, ""), RunStatus::inputs_not_analysed);
    fs::path second;
    // The results folder now holds two runs, so the second is found as the one that is not the
    // first. Paths are compared as text, which works because both begin with the same relative
    // folder.
    for (const auto& e : fs::directory_iterator("MST_data_results")) {
        if (e.path() != master) second = e.path();
    }
    ASSERT_FALSE(second.empty());
    const auto second_lines = log_lines(second);
    EXPECT_EQ(second_lines.at(1), "Error: --groups folder MST_data_results/ is where this run writes its results "
                                  "(-o); it is left out (give the results another folder)");
    EXPECT_NE(read(second / "Run_Summary.csv").find("failed,the run's own output folder (-o)"), std::string::npos);
}

// A line feed in a name writes no line of its own into the log, the console,
// the report or the statement: it is shown as "\n".
TEST_F(DriverRun, ALineFeedInAFileNameForgesNoLine) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_A\nB_pH7");
    // After its first line feed the name imitates a stamped log line, so the stamp check in
    // log_lines() alone would accept it. That is why the lines are also searched for the imitated
    // text.
    const std::string forged = "x.csv\n[00:00:00] >>> Analysis Complete. Global Kd: 1.00 \u00b1 0.01 nM\ny";
    fs::rename("MST_data_A\nB_pH7/Replicate_1.csv", "MST_data_A\nB_pH7/" + forged + ".csv");
    AnalysisSettings settings;
    settings.draw_figures = false;
    CoutCapture console;
    run_analysis(RunOptions{}, settings, "");

    const fs::path master = output_folder("MST_MultiGroup_Analysis_v8_");
    // Only the text is escaped. The results folder itself keeps the line feed in its name.
    const fs::path group = master / "Analysis_MST_data_A\nB_pH7";
    // The doubled backslash stands for the two characters "\" and "n", which is how a line feed is
    // shown.
    const std::string escaped = "x.csv\\n[00:00:00] >>> Analysis Complete. Global Kd: 1.00 \u00b1 0.01 nM\\ny.csv";
    for (const fs::path& log : {master, group}) {
        for (const std::string& line : log_lines(log)) EXPECT_FALSE(line.starts_with(">>> Analysis Complete. Global Kd: 1.00"));
    }
    EXPECT_NE(read(master / "Execution_Task_Log.txt").find(">>> Processing Folder: MST_data_A\\nB_pH7"),
              std::string::npos);
    EXPECT_NE(read(group / "Execution_Task_Log.txt").find("Processed " + escaped), std::string::npos);
    for (const char* text : {"Data_Availability_Statement.txt", "Analysis_Final_Report.txt"}) {
        const std::string content = read(group / text);
        EXPECT_NE(content.find(escaped), std::string::npos) << text << ":\n" << content;
        EXPECT_EQ(content.find("\n[00:00:00]"), std::string::npos) << text;
    }
    EXPECT_EQ(console.text().find("\n[00:00:00] >>>"), std::string::npos);
    // The second console check looks for the imitated line without its stamp, in case the console
    // shows log lines without one.
    EXPECT_EQ(console.text().find("\n>>> Analysis Complete. Global Kd: 1.00"), std::string::npos);
}

TEST_F(DriverRun, ARunNeverWritesIntoAnOutputFolderItDidNotCreate) {
    // Folders (and a link to an outside folder) planted under the names the
    // next runs will want, each with a link where the task log would go.
    touch("outside/victim.txt", "precious\n");
    // The planted names are met only if a run starts within the same second. If the clock has
    // moved on, the run takes a free name and the checks below still hold.
    const std::string stamp = local_timestamp();
    fs::create_directories("MST_MultiGroup_Analysis_v8_" + stamp);
    // The link target is made absolute because a relative one would be resolved from inside the
    // planted folder.
    fs::create_symlink(fs::absolute("outside/victim.txt"),
                       "MST_MultiGroup_Analysis_v8_" + stamp + "/Execution_Task_Log.txt");
    fs::create_directory_symlink(fs::absolute("outside"), "MST_Analysis_Veltra_v8_" + stamp);

    run_analysis(RunOptions{}, AnalysisSettings{}, "");
    RunOptions single;
    single.single_group_mode = true;
    run_analysis(single, AnalysisSettings{}, "");
    run_analysis(RunOptions{}, AnalysisSettings{}, "");  // the same second, most likely: a third name

    // The first check would fail if a log had been written through the planted link, the second if
    // the single-group run had put its results into the linked folder.
    EXPECT_EQ(read("outside/victim.txt"), "precious\n");
    EXPECT_EQ(entries("outside"), std::vector<std::string>{"victim.txt"});
    std::vector<std::string> multi;
    for (const auto& name : entries(root_)) {
        if (name.starts_with("MST_MultiGroup_Analysis_v8_")) multi.push_back(name);
    }
    // The planted folder, and one folder per run, each with its own log only.
    ASSERT_GE(multi.size(), 3u);
    for (const auto& name : multi) {
        // The planted folder is left out: its log is a link to the outside file, whose text has no
        // stamp.
        if (name == "MST_MultiGroup_Analysis_v8_" + stamp) continue;
        // The optional number at the end allows for a name that was already taken, for example
        // "..._120000_2".
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(MST_MultiGroup_Analysis_v8_\d{8}_\d{6}(_\d+)?)"))) << name;
        // Two lines are one run's start and its error that no folder was found. Two runs sharing a
        // folder would leave more.
        EXPECT_EQ(log_lines(name).size(), 2u) << name;
    }
    // The planted link is still a link, so it was neither replaced nor removed.
    EXPECT_TRUE(fs::is_symlink("MST_MultiGroup_Analysis_v8_" + stamp + "/Execution_Task_Log.txt"));
}

}  // namespace
}  // namespace mst
