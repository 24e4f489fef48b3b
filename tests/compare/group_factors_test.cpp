/*
 * Checks how a folder name is split into a group and a condition, and how results are nested by
 * the two. extract_group_info drops the "MST_data_" occurrences in one pass and splits the rest at
 * its last underscore. organize_groups_by_factor then nests the Kd lists by group and condition,
 * in order of first appearance.
 */
#include "compare/group_factors.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

TEST(ExtractGroupInfo, Examples) {
    struct Case {
        std::string folder;
        std::string group;
        std::string condition;
    };
    // "MST_data_P1_L2_pH7" becomes "P1_L2_pH7" and splits before "pH7". With no underscore left
    // the condition is "Unknown", whereas a trailing underscore gives an empty condition.
    const std::vector<Case> cases{
        {"MST_data_P1_L2_pH7", "P1_L2", "pH7"},
        {"MST_data_P1_pH7", "P1", "pH7"},
        {"MST_data_P1", "P1", "Unknown"},
        {"MST_data", "MST", "data"},  // no "MST_data_" to remove
        {"MST_data_P1_MST_data_pH7", "P1", "pH7"},
        {"MST_data_P1__pH7", "P1_", "pH7"},  // empty middle part
        {"MST_data_P1_pH7_", "P1_pH7", ""},
        {"MST_data_", "", "Unknown"},
        {"MST_data_E03_MixedNum_pH8", "E03_MixedNum", "pH8"},
        {"MST_data_\xed\x95\x9c\xea\xb5\xad_\xec\x83\x98\xed\x94\x8c_pH7",
         "\xed\x95\x9c\xea\xb5\xad_\xec\x83\x98\xed\x94\x8c", "pH7"},
        // One pass of removal: the occurrence formed by removing the inner
        // one stays.
        {"MST_MST_data_data_X", "MST_data", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto [group, condition] = extract_group_info(c.folder);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(condition, c.condition);
    }
}

TEST(OrganizeGroupsByFactor, NestsByGroupThenCondition) {
    const GroupResults groups{
        {"MST_data_P1_L1_pH7", {1e-7}},
        {"MST_data_P2_L1_pH7", {2e-7}},
        {"MST_data_P1_L1_pH8", {3e-7, 4e-7}},
    };
    const OrganizedGroups organized = organize_groups_by_factor(groups);
    // The third folder joins the first under "P1_L1" although "P2_L1" came between them.
    ASSERT_EQ(organized.size(), 2u);
    EXPECT_EQ(organized[0].first, "P1_L1");
    ASSERT_EQ(organized[0].second.size(), 2u);
    EXPECT_EQ(organized[0].second[0].first, "pH7");
    EXPECT_EQ(organized[0].second[1].first, "pH8");
    // full_name keeps the folder name as given, prefix included, so the source folder can still be
    // told.
    EXPECT_EQ(organized[0].second[1].second.full_name, "MST_data_P1_L1_pH8");
    EXPECT_EQ(organized[0].second[1].second.kds, (std::vector<double>{3e-7, 4e-7}));
    EXPECT_EQ(organized[1].first, "P2_L1");
    ASSERT_EQ(organized[1].second.size(), 1u);
}

TEST(OrganizeGroupsByFactor, LaterFolderReplacesEarlierInPlace) {
    const GroupResults groups{
        {"MST_data_P1_pH7", {1e-7}},
        {"MST_data_P1_pH8", {2e-7}},
        {"MST_data_MST_data_P1_pH7", {5e-7}},
    };
    // Both prefixes of the third folder are removed, so it maps to "P1" and "pH7" like the first.
    // Its name and values replace the earlier entry, which keeps its place before "pH8"; the Kd
    // lists are not merged.
    const OrganizedGroups organized = organize_groups_by_factor(groups);
    ASSERT_EQ(organized.size(), 1u);
    const auto& conditions = organized[0].second;
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0].first, "pH7");
    EXPECT_EQ(conditions[0].second.full_name, "MST_data_MST_data_P1_pH7");
    EXPECT_EQ(conditions[0].second.kds, (std::vector<double>{5e-7}));
    EXPECT_EQ(conditions[1].first, "pH8");
}

}  // namespace
}  // namespace mst
