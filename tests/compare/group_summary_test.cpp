/*
 * Checks the numbers and texts the comparison reports are built from: p-value notation, group
 * summaries, pair order, the pairwise test and the storing of results. Molar Kd values go through
 * kd_to_pkd, and summarize_group takes both lists, so its Kd figures come from the molar values
 * and its pKd figures from the logarithms. group_summary_block turns that summary into text.
 */
#include "compare/group_summary.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compare/group_results.hpp"

namespace mst {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PValueNotation, DisplayTextAndStarsAtTheBoundaries) {
    struct Case {
        double p;
        const char* text;
        const char* stars;
    };
    // Stars follow the unrounded p with strict limits, so text and stars can seem to disagree:
    // 0.0099 and 0.01 both show as 0.010 but get "**" and "*". NaN is below no limit and ends at
    // "ns".
    const std::vector<Case> cases{
        {0.0, "<0.001", "***"},
        {0.0009999, "<0.001", "***"},
        {0.001, "0.001", "**"},      // exactly 0.001 is no longer "<0.001"
        {0.0014999, "0.001", "**"},
        {0.0099, "0.010", "**"},     // displays 0.010 but stays below 0.01
        {0.01, "0.010", "*"},
        {0.0495, "0.050", "*"},      // displays 0.050 yet is significant
        {0.0499999, "0.050", "*"},
        {0.05, "0.050", "ns"},
        {0.126, "0.126", "ns"},
        {1.0, "1.000", "ns"},
        {kNaN, "nan", "ns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(format_p_value(c.p), c.text);
        EXPECT_EQ(get_significance_stars(c.p), c.stars);
    }
}

TEST(GroupSummary, FieldsFromKdAndPkd) {
    const std::vector<double> kds{10e-9, 20e-9, 40e-9};
    const std::vector<double> pkd = kd_to_pkd(kds);
    ASSERT_EQ(pkd.size(), 3u);
    EXPECT_NEAR(pkd[0], 8.0, 1e-14);
    EXPECT_NEAR(pkd[2], 8.0 - std::log10(4.0), 1e-14);

    const GroupSummary s = summarize_group(kds, pkd);
    EXPECT_EQ(s.n, 3);
    // The mean of the molar values, not 10^-mean(pKd) (which would be 20 nM).
    EXPECT_NEAR(s.mean_kd_nm, 70.0 / 3.0, 1e-9);
    EXPECT_NEAR(s.sem_kd_nm, std::sqrt((std::pow(10 - 70.0 / 3, 2) + std::pow(20 - 70.0 / 3, 2) +
                                        std::pow(40 - 70.0 / 3, 2)) / 2.0) / std::sqrt(3.0),
                1e-9);
    // The three pKd values are evenly spaced by log10(2), and with the n - 1 divisor the deviation
    // is sqrt((d*d + 0 + d*d) / 2) = d, the spacing itself.
    EXPECT_NEAR(s.std_pkd, std::log10(2.0), 1e-12);
    EXPECT_NEAR(s.sem_pkd, std::log10(2.0) / std::sqrt(3.0), 1e-12);
}

TEST(GroupSummary, BlockText) {
    const std::vector<double> kds{25e-9, 50e-9};
    const GroupSummary s = summarize_group(kds, kd_to_pkd(kds));
    // For 25 and 50 nM the standard error is half the difference, 12.50. In pKd the values are
    // 7.6021 and 7.3010, which gives 7.4515 and 0.1505. The closing empty line separates one block
    // from the next.
    EXPECT_EQ(group_summary_block("MST_data_P1_pH7", s),
              "Group: MST_data_P1_pH7\n"
              "  n = 2\n"
              "  Mean Kd = 37.50 \u00b1 12.50 nM (mean \u00b1 SEM)\n"
              "  Mean pKd = 7.4515 \u00b1 0.1505 (mean \u00b1 SEM)\n"
              "\n");
}

TEST(GroupSummary, SingleReplicateHasUndefinedErrors) {
    const std::vector<double> kds{12.5e-9};
    const GroupSummary s = summarize_group(kds, kd_to_pkd(kds));
    EXPECT_EQ(s.n, 1);
    // One value leaves n - 1 = 0 as divisor, so the errors are NaN rather than 0 and are printed
    // as "nan"; the means stay defined.
    EXPECT_TRUE(std::isnan(s.sem_kd_nm));
    EXPECT_TRUE(std::isnan(s.sem_pkd));
    EXPECT_TRUE(std::isnan(s.std_pkd));
    EXPECT_EQ(group_summary_block("G", s),
              "Group: G\n"
              "  n = 1\n"
              "  Mean Kd = 12.50 \u00b1 nan nM (mean \u00b1 SEM)\n"
              "  Mean pKd = 7.9031 \u00b1 nan (mean \u00b1 SEM)\n"
              "\n");
}

TEST(GroupSummary, IdenticalReplicatesHaveZeroErrors) {
    const std::vector<double> kds(3, 776.5566e-9);
    const GroupSummary s = summarize_group(kds, kd_to_pkd(kds));
    // The comparison with 0.0 is exact, so even a tiny rounding remainder would fail.
    EXPECT_EQ(s.sem_kd_nm, 0.0);
    EXPECT_EQ(s.sem_pkd, 0.0);
}

TEST(PairOrder, LexicographicOverIndices) {
    using P = std::pair<std::size_t, std::size_t>;
    // The first index is the outer one, and n groups give n(n - 1) / 2 pairs: 6 for four, 55 for
    // eleven, none for one.
    EXPECT_EQ(group_pairs(4), (std::vector<P>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(group_pairs(11).size(), 55u);
    EXPECT_TRUE(group_pairs(1).empty());
}

TEST(PairwiseTest, DegenerateGroups) {
    // Identical within each group, clearly different between: p = 0.
    const std::vector<double> a(3, 6.1);
    const std::vector<double> b(3, 6.7);
    // Zero pooled variance with different means is an infinite t, hence p exactly 0 and not NaN.
    EXPECT_EQ(pairwise_p_value(a, b), 0.0);
    EXPECT_EQ(format_p_value(pairwise_p_value(a, b)), "<0.001");
    // Two single replicates: undefined.
    EXPECT_TRUE(std::isnan(pairwise_p_value(std::vector<double>{6.1}, std::vector<double>{6.7})));
}

TEST(GroupResults, StoreReplacesInPlaceOrAppends) {
    GroupResults results;
    store_group_result(results, "A", {1e-9});
    store_group_result(results, "B", {2e-9});
    store_group_result(results, "A", {3e-9, 4e-9});
    // Storing "A" again overwrites its values but keeps it ahead of "B", so the group order stays
    // that of first storage.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, "A");
    EXPECT_EQ(results[0].second, (std::vector<double>{3e-9, 4e-9}));
    EXPECT_EQ(results[1].first, "B");
}

}  // namespace
}  // namespace mst
