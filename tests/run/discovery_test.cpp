#include "run/discovery.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "run_test_support.hpp"

namespace mst {
namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardMatch, StarMatchesAnyRunAndDotNamesNever) {
    const MatchCase cases[] = {
        {"*.csv", "Replicate_1.csv", true},
        {"*.csv", ".csv", false},
        {"*.csv", ".hidden.csv", false},
        {"*.csv", "a.CSV", false},
        {"*.csv", "a.csv.bak", false},
        {"*.csv", "folder_named_like.csv", true},
        {"MST_data*", "MST_data", true},
        {"MST_data*", "MST_data_한국_샘플_pH7", true},
        {"MST_data*", "mst_data_x", false},
        {"MST_data*", "xMST_data", false},
        {"a*b*c", "abbbc", true},
        {"a*b*c", "acb", false},
        {"*", "anything", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    }
}

TEST(ExclusionFilter, DropsStatisticsAndAuditAnywhereCaseSensitively) {
    const std::vector<std::string> in = {
        "g/Global_Merged_Statistics.csv", "g/Audit_old.csv",    "MST_data_E04_Audit_pH7/rep_1.csv",
        "g/rep_statistics_lowercase.csv", "g/AUDIT_caps.csv",   "g/Replicate_1.csv",
    };
    const std::vector<std::string> expected = {
        "g/rep_statistics_lowercase.csv", "g/AUDIT_caps.csv", "g/Replicate_1.csv"};
    EXPECT_EQ(exclude_bookkeeping_files(in, "/work"), expected);
}

TEST(ExclusionFilter, JudgesOnlyThePartBelowTheSearchedFolder) {
    // Single-group mode judges below the input folder, however it is written.
    const std::vector<std::string> in = {"StatisticsLab/plate3/rep_1.csv", "StatisticsLab/plate3/Audit_2.csv",
                                         "/data/StatisticsLab/plate3/rep_3.csv"};
    for (const char* searched : {"StatisticsLab/plate3", "StatisticsLab/plate3/", "/data/StatisticsLab/plate3"}) {
        EXPECT_EQ(exclude_bookkeeping_files(in, "/data", searched),
                  (std::vector<std::string>{"StatisticsLab/plate3/rep_1.csv", "/data/StatisticsLab/plate3/rep_3.csv"}))
            << searched;
    }
}

TEST(ExclusionFilter, JudgesOnlyThePartBelowTheWorkingFolder) {
    // The folders above the data (a lab share named "StatisticsLab") hide nothing;
    // those below the working folder still do.
    const std::vector<std::string> in = {
        "/data/StatisticsLab/plate3/rep_1.csv",    // outside: its name alone counts
        "/data/StatisticsLab/plate3/Audit_1.csv",  // outside, a bookkeeping name
        "/data/Audit/work/MST_data_A/rep_2.csv",   // inside the working folder
        "/data/Audit/work/Statistics/rep_3.csv",   // inside, below a Statistics folder
        "../Statistics_share/rep_4.csv",           // relative, outside
        "./MST_data_Audit_pH7/rep_5.csv",          // relative, inside
    };
    const std::vector<std::string> expected = {"/data/StatisticsLab/plate3/rep_1.csv",
                                               "/data/Audit/work/MST_data_A/rep_2.csv",
                                               "../Statistics_share/rep_4.csv"};
    EXPECT_EQ(exclude_bookkeeping_files(in, "/data/Audit/work"), expected);
}

TEST(ConditionFolderName, IsTheFoldersOwnNameWhateverTrailsIt) {
    EXPECT_EQ(without_trailing_separators("MST_data_A//"), "MST_data_A");
    EXPECT_EQ(without_trailing_separators("/"), "/");
    EXPECT_EQ(condition_folder_name("MST_data_A_pH7/"), "MST_data_A_pH7");
    EXPECT_EQ(condition_folder_name("x/y/MST_data_B_pH7///"), "MST_data_B_pH7");
    EXPECT_EQ(condition_folder_name("/abs/MST_data_C"), "MST_data_C");
}

TEST_F(WorkingFolder, ConditionFolderNameOfDotIsTheCurrentFoldersName) {
    std::filesystem::create_directories("MST_data_here_pH7/sub");
    std::filesystem::current_path("MST_data_here_pH7");
    EXPECT_EQ(condition_folder_name("."), "MST_data_here_pH7");
    EXPECT_EQ(condition_folder_name("./"), "MST_data_here_pH7");
    EXPECT_EQ(condition_folder_name("sub/.."), "MST_data_here_pH7");
}

TEST(LastComponent, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(last_component("MST_data_A"), "MST_data_A");
    EXPECT_EQ(last_component("/x/y/MST_data_A"), "MST_data_A");
    EXPECT_EQ(last_component("x/y/"), "");
}

TEST_F(WorkingFolder, SearchJoinsTheFolderAsWrittenAndListsFilesAndFolders) {
    touch("grp/a.csv");
    touch("grp/b.txt");
    touch("grp/.hidden.csv");
    std::filesystem::create_directories("grp/dir.csv");

    auto found = wildcard_search("grp", "*.csv");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"grp/a.csv", "grp/dir.csv"}));

    auto bare = wildcard_search("", "gr*");
    EXPECT_EQ(bare, std::vector<std::string>{"grp"});

    EXPECT_TRUE(wildcard_search("no_such_folder", "*.csv").empty());
}

// Two paths to one file or folder (a symbolic or hard link, another
// spelling) are one entry: the first met is kept, each later one is its repeat.
TEST_F(WorkingFolder, DistinctPathsKeepTheFirstOfEachFileOrFolder) {
    touch("g/a.csv", "a");
    touch("g/b.csv", "b");
    std::filesystem::create_symlink("a.csv", "g/link_to_a.csv");
    std::filesystem::create_hard_link("g/b.csv", "g/hard_b.csv");
    std::filesystem::create_directory_symlink("g", "g_link");
    const DistinctPaths files =
        distinct_paths({"g/a.csv", "g/b.csv", "g/link_to_a.csv", "./g/a.csv", "g/hard_b.csv", "g/missing.csv"});
    EXPECT_EQ(files.kept, (std::vector<std::string>{"g/a.csv", "g/b.csv", "g/missing.csv"}));
    ASSERT_EQ(files.repeats.size(), 3u);
    const std::pair<const char*, const char*> repeats[] = {
        {"g/link_to_a.csv", "g/a.csv"}, {"./g/a.csv", "g/a.csv"}, {"g/hard_b.csv", "g/b.csv"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(files.repeats[i].path, repeats[i].first);
        EXPECT_EQ(files.repeats[i].first, repeats[i].second);
    }
    const DistinctPaths folders = distinct_paths({"g_link", "g"});
    EXPECT_EQ(folders.kept, std::vector<std::string>{"g_link"});
}

// The files of a folder that are no replicate of it: only what the
// bookkeeping filter dropped and what the pattern does not match. A matching
// file the listing did not hold (it appeared while the folder was analysed)
// was no input, and is not called filtered.
TEST_F(WorkingFolder, UnlistedFilesAreTheFilteredAndTheUnmatchedOnly) {
    touch("g/Replicate_1.csv");
    touch("g/appeared_later.csv");
    touch("g/Global_Merged_Statistics.csv");
    touch("g/notes.txt");
    std::filesystem::create_directories("g/sub.csv");
    const UnlistedFiles unlisted = unlisted_files("g", "*.csv", std::filesystem::current_path());
    EXPECT_EQ(unlisted.filtered, std::vector<std::string>{"g/Global_Merged_Statistics.csv"});
    EXPECT_EQ(unlisted.not_matched, std::vector<std::string>{"g/notes.txt"});
}

}  // namespace
}  // namespace mst
