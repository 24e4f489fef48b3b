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
    EXPECT_EQ(exclude_bookkeeping_files(in), expected);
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

}  // namespace
}  // namespace mst
