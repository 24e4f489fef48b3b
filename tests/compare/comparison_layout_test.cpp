/*
 * Checks how significance brackets are stacked and placed over a group comparison, and how each
 * box's quartiles and whiskers are found. The BarLevels tests pass index pairs through levels_of
 * to assign_bar_levels and compare the result with fixed tables or with a slower reference
 * stacking. The ComparisonLayout tests start from Kd values in molar units, often built from round
 * pKd values, and read the limits, brackets and colours out of compute_comparison_layout.
 * pair_tests gives the p-values of the pairs, significant or not, while the layout itself holds
 * significant pairs only. The last test calls box_statistics directly.
 */
#include "compare/comparison_layout.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

// Holds the indices and level of a placed bar without its p-value. The defaulted comparison lets
// EXPECT_EQ compare whole vectors, so a wrong order fails just as a wrong level does.
struct Level {
    std::size_t i, j;
    int level;
    bool operator==(const Level&) const = default;
};

// Keeps the order in which assign_bar_levels returns the bars, so callers test the sorting by span
// as well.
std::vector<Level> levels_of(const std::vector<PairTest>& significant) {
    std::vector<Level> out;
    for (const BarLevel& b : assign_bar_levels(significant)) out.push_back({b.i, b.j, b.level});
    return out;
}

// Kd values whose pKd values are the given ones.
std::vector<double> kds_for_pkd(const std::vector<double>& pkd) {
    std::vector<double> kds;
    for (double v : pkd) kds.push_back(std::pow(10.0, -v));
    return kds;
}

TEST(BarLevels, FourGroupsAllSignificant) {
    // Pair order in, sorted by span out; each bar above every bar it shares
    // an index with.
    const std::vector<PairTest> pairs{{0, 1, 0.01}, {0, 2, 0.01}, {0, 3, 0.01},
                                      {1, 2, 0.01}, {1, 3, 0.01}, {2, 3, 0.01}};
    // The spans of 1 come first: (0,1) takes level 0, (1,2) meets it at index 1 and takes 1, (2,3)
    // meets that at index 2 and takes 2. The wider (0,2), (1,3) and (0,3) each meet the bar placed
    // just before them, which gives 3, 4 and 5.
    EXPECT_EQ(levels_of(pairs), (std::vector<Level>{{0, 1, 0}, {1, 2, 1}, {2, 3, 2},
                                                    {0, 2, 3}, {1, 3, 4}, {0, 3, 5}}));
}

TEST(BarLevels, TouchingEndsConflictAndGapsAreNotFilled) {
    // (3,5) touches (2,3) at index 3 and goes above it, although no bar lies
    // at level 0 within [3, 5].
    const std::vector<PairTest> gap{{1, 2, 0.01}, {2, 3, 0.01}, {3, 5, 0.01}};
    EXPECT_EQ(levels_of(gap), (std::vector<Level>{{1, 2, 0}, {2, 3, 1}, {3, 5, 2}}));
    // Disjoint bars share level 0.
    const std::vector<PairTest> disjoint{{0, 1, 0.01}, {2, 3, 0.01}, {4, 5, 0.01}};
    EXPECT_EQ(levels_of(disjoint), (std::vector<Level>{{0, 1, 0}, {2, 3, 0}, {4, 5, 0}}));
    // A wide bar over two disjoint ones goes one above the higher of them.
    const std::vector<PairTest> nested{{0, 1, 0.01}, {0, 5, 0.01}, {1, 2, 0.01}, {4, 5, 0.01}};
    // (1,2) meets (0,1) at index 1 and goes to level 1, while (4,5) meets neither and stays at 0.
    // (0,5) covers all three, so it lands at max(0, 1, 0) + 1 = 2.
    EXPECT_EQ(levels_of(nested), (std::vector<Level>{{0, 1, 0}, {1, 2, 1}, {4, 5, 0}, {0, 5, 2}}));
    EXPECT_TRUE(levels_of({}).empty());
}

// The stacking rule in its plainest form: each bar, in order of span, one
// level above every bar placed that shares an index with it.
std::vector<Level> levels_by_comparing_every_bar(std::vector<PairTest> pairs) {
    // The sort must be stable, because levels depend on the order among bars of equal span: (0,1)
    // before (1,2) gives levels 0 and 1, the reverse order swaps them. The unsigned differences
    // need i < j in every pair.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PairTest& a, const PairTest& b) { return a.j - a.i < b.j - b.i; });
    std::vector<Level> placed;
    for (const PairTest& p : pairs) {
        int level = 0;
        // Both ends count as part of a bar, so the <= tests treat a shared end index as a
        // conflict. The level comes from the highest conflicting bar; a free lower level is not
        // looked for.
        for (const Level& q : placed)
            if (p.i <= q.j && q.i <= p.j) level = std::max(level, q.level + 1);
        placed.push_back({p.i, p.j, level});
    }
    return placed;
}

TEST(BarLevels, SameLevelsAsComparingEveryBarForRandomSets) {
    // The fixed seed repeats the same sets on each run with a given standard library; std::shuffle
    // may use the generator differently in another one.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        // k runs from 2 to 41, so a set is drawn from 1 to 820 possible pairs. Small k often gives
        // an empty set, which is compared too.
        const std::size_t k = 2 + rng() % 40;
        std::vector<PairTest> pairs;
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i + 1; j < k; ++j)
                if (rng() % 4 == 0) pairs.push_back({i, j, 0.01});
        // Shuffling puts bars of equal span in arbitrary order, so the two sides agree only if
        // assign_bar_levels also keeps the input order among ties.
        std::shuffle(pairs.begin(), pairs.end(), rng);
        EXPECT_EQ(levels_of(pairs), levels_by_comparing_every_bar(pairs)) << "round " << round << ", k " << k;
    }
}

TEST(ComparisonLayout, WorkedExampleGeometry) {
    // Four groups far apart with small spread: every pair significant.
    // y_min 6.0 and y_max 8.0, so y_range 2.0.
    const GroupResults groups{
        {"A", kds_for_pkd({6.0, 6.05, 6.1})},
        {"B", kds_for_pkd({6.6, 6.65, 6.7})},
        {"C", kds_for_pkd({7.3, 7.35, 7.4})},
        {"D", kds_for_pkd({7.9, 7.95, 8.0})},
    };
    const ComparisonLayout layout = compute_comparison_layout(groups);
    ASSERT_EQ(layout.significant_pairs.size(), 6u);
    EXPECT_NEAR(layout.y_min, 6.0, 1e-12);
    EXPECT_NEAR(layout.y_max, 8.0, 1e-12);
    EXPECT_NEAR(layout.y_range, 2.0, 1e-12);
    EXPECT_EQ(layout.max_level, 5);

    ASSERT_EQ(layout.brackets.size(), 6u);
    // Brackets come by span, not in pair order: three neighbours, then the two pairs of span 2,
    // then (0,3).
    const std::vector<std::pair<std::size_t, std::size_t>> drawing_order{
        {0, 1}, {1, 2}, {2, 3}, {0, 2}, {1, 3}, {0, 3}};
    for (std::size_t b = 0; b < 6; ++b) {
        SCOPED_TRACE(b);
        const Bracket& br = layout.brackets[b];
        EXPECT_EQ(br.pair.i, drawing_order[b].first);
        EXPECT_EQ(br.pair.j, drawing_order[b].second);
        // Level and position coincide here only because each bar meets the one before it; disjoint
        // bars would share a level.
        EXPECT_EQ(br.level, static_cast<int>(b));
        // Groups are drawn at x = 1, 2, 3, 4, so a zero-based index is shifted by one.
        EXPECT_EQ(br.x1, static_cast<double>(br.pair.i + 1));
        EXPECT_EQ(br.x2, static_cast<double>(br.pair.j + 1));
        // One level is 0.24 high, which is 0.12 of the y_range 2.0. The bar at level 2 therefore
        // lies at 8.24 + 0.48 = 8.72, and its tick, stars and p text move up by the same 0.48.
        const double up = 0.24 * static_cast<double>(b);
        EXPECT_NEAR(br.y_bar, 8.24 + up, 1e-9);
        EXPECT_NEAR(br.tick_bottom, 8.19 + up, 1e-9);
        EXPECT_NEAR(br.stars_bottom, 8.27 + up, 1e-9);
        EXPECT_NEAR(br.p_text_top, 8.16 + up, 1e-9);
        // The expected stars and label are built from the bracket's own p-value, so these two
        // lines check that the texts belong to the pair, not how they are worded.
        EXPECT_EQ(br.stars, get_significance_stars(br.pair.p_value));
        EXPECT_EQ(br.p_label, "p=" + format_p_value(br.pair.p_value));
    }
    EXPECT_NEAR(layout.y_bottom, 5.8, 1e-9);
    // Room for the brackets grows with the highest level: 8.0 + 2.0 * (0.3 + 0.75) = 10.1, above
    // the top bar at 8.24 + 1.2 = 9.44. The lower limit 5.8 is y_min less a tenth of the range.
    EXPECT_NEAR(layout.y_top, 8.0 + 2.0 * (0.3 + 0.15 * 5), 1e-9);
    EXPECT_EQ(layout.x_left, 0.5);
    EXPECT_EQ(layout.x_right, 4.5);
    EXPECT_EQ(layout.figure_width_in, 10.0);
    EXPECT_EQ(layout.figure_height_in, 9.0);
    EXPECT_EQ(layout.positions, (std::vector<double>{1, 2, 3, 4}));
}

TEST(ComparisonLayout, OnlySignificantPairsGetBrackets) {
    // B and C overlap (p well above 0.05); A lies far from both.
    const GroupResults groups{
        {"A", kds_for_pkd({5.0, 5.1, 5.2})},
        {"B", kds_for_pkd({7.0, 7.4, 7.8})},
        {"C", kds_for_pkd({7.1, 7.5, 7.7})},
    };
    const ComparisonLayout layout = compute_comparison_layout(groups);
    ASSERT_EQ(pair_tests(layout).size(), 3u);
    // Pairs run (0,1), (0,2), (1,2), so entry 2 is B against C. A NaN would fail this comparison
    // as well.
    EXPECT_GE(pair_tests(layout)[2].p_value, 0.05);
    ASSERT_EQ(layout.significant_pairs.size(), 2u);
    EXPECT_EQ(layout.significant_pairs[0].j, 1u);
    EXPECT_EQ(layout.significant_pairs[1].j, 2u);
    // (0,1) at level 0, then (0,2) above it.
    ASSERT_EQ(layout.brackets.size(), 2u);
    EXPECT_EQ(layout.brackets[1].pair.j, 2u);
    // Both bars start at index 0, so the wider one cannot share level 0.
    EXPECT_EQ(layout.brackets[1].level, 1);
    EXPECT_EQ(layout.max_level, 1);
}

TEST(ComparisonLayout, TwoGroupsTopLimitWithOrWithoutBracket) {
    for (const bool far_apart : {true, false}) {
        SCOPED_TRACE(far_apart);
        const GroupResults groups{
            {"A", kds_for_pkd({6.0, 6.1, 6.2})},
            {"B", kds_for_pkd(far_apart ? std::vector<double>{7.0, 7.1, 7.2}
                                        : std::vector<double>{6.05, 6.15, 6.25})},
        };
        const ComparisonLayout layout = compute_comparison_layout(groups);
        EXPECT_EQ(layout.brackets.size(), far_apart ? 1u : 0u);
        // max_level is 0 both for a single bar at level 0 and for no bar, so both cases get the
        // same headroom. Far apart, the values span 6.0 to 7.2 and the top is 7.2 + 0.36 = 7.56.
        EXPECT_EQ(layout.max_level, 0);
        EXPECT_NEAR(layout.y_top, layout.y_max + 0.3 * layout.y_range, 1e-12);
        EXPECT_EQ(pair_tests(layout).size(), 1u);
    }
}

TEST(ComparisonLayout, BracketsOnlyUpToTheBoxPlotsLimitOfConditions) {
    // Every pair far apart: every pair significant.
    for (const std::size_t k : {std::size_t{36}, std::size_t{37}}) {
        SCOPED_TRACE(k);
        GroupResults groups;
        for (std::size_t g = 0; g < k; ++g) {
            // Neighbouring groups lie 0.2 apart in pKd, while replicates 2 % off in Kd move it by
            // only about 0.009, so even neighbours differ clearly.
            const double kd = std::pow(10.0, -5.0 - 0.2 * static_cast<double>(g));
            std::string name = "G";
            name += std::to_string(g);
            groups.push_back({name, {kd, 1.02 * kd, 0.98 * kd}});
        }
        const ComparisonLayout layout = compute_comparison_layout(groups);
        const std::vector<PairTest> tests = pair_tests(layout);
        // Counted from pair_tests because the layout keeps no significant pairs for 37 groups,
        // although all 666 of them are below 0.05.
        EXPECT_EQ(std::count_if(tests.begin(), tests.end(), [](const PairTest& t) { return t.p_value < 0.05; }),
                  static_cast<std::ptrdiff_t>(k * (k - 1) / 2));
        // Held for the brackets only: a screen's significant pairs are not held.
        EXPECT_EQ(layout.significant_pairs.size(), k <= 36 ? k * (k - 1) / 2 : 0u);
        EXPECT_EQ(layout.brackets.size(), layout.significant_pairs.size());
        EXPECT_EQ(layout.max_level > 0, k <= 36);
    }
}

TEST(ComparisonLayout, SingleReplicatesGiveNoBrackets) {
    const GroupResults groups{{"A", {1e-7}}, {"B", {1e-6}}, {"C", {1e-8}}};
    const ComparisonLayout layout = compute_comparison_layout(groups);
    // Two single values leave 1 + 1 - 2 = 0 degrees of freedom, so no p-value exists. NaN < 0.05
    // is false, which keeps these pairs out of the significant ones.
    for (const auto& t : pair_tests(layout)) EXPECT_TRUE(std::isnan(t.p_value));
    EXPECT_TRUE(layout.significant_pairs.empty());
    EXPECT_TRUE(layout.brackets.empty());
    EXPECT_EQ(layout.max_level, 0);
    // Each box shrinks to its single value.
    EXPECT_NEAR(layout.boxes[0].q1, 7.0, 1e-12);
    EXPECT_NEAR(layout.boxes[0].whisker_high, 7.0, 1e-12);
}

TEST(ComparisonLayout, AllValuesEqualCollapseOntoTheValue) {
    // Identical within and between: every p is NaN, y_range is 0.
    const GroupResults groups{{"A", {1e-7, 1e-7}}, {"B", {1e-7, 1e-7, 1e-7}}};
    const ComparisonLayout layout = compute_comparison_layout(groups);
    // Exact comparison works because equal Kd values give the same pKd double, and their
    // difference is exactly 0.
    EXPECT_EQ(layout.y_range, 0.0);
    EXPECT_EQ(layout.y_bottom, layout.y_max);
    EXPECT_EQ(layout.y_top, layout.y_max);
    EXPECT_TRUE(layout.brackets.empty());
}

TEST(ComparisonLayout, IdenticalWithinDifferentBetweenBracketed) {
    // Pooled variance 0 and different means: p = 0, a "***" bracket.
    const GroupResults groups{{"A", {1e-7, 1e-7, 1e-7}}, {"B", {1e-6, 1e-6}}};
    const ComparisonLayout layout = compute_comparison_layout(groups);
    ASSERT_EQ(layout.brackets.size(), 1u);
    EXPECT_EQ(layout.brackets[0].stars, "***");
    EXPECT_EQ(layout.brackets[0].p_label, "p=<0.001");
}

TEST(ComparisonLayout, ElevenGroupsWidenTheFigureAndRunOutOfColours) {
    GroupResults groups;
    for (int g = 0; g < 11; ++g) {
        std::string name = "G";
        name += std::to_string(g);
        groups.push_back({name, {1e-7, 2e-7}});
    }
    const ComparisonLayout layout = compute_comparison_layout(groups);
    // Eleven groups at 1.5 inches each make 16.5; four groups would need only 6.0, yet the worked
    // example above expects 10.0.
    EXPECT_DOUBLE_EQ(layout.figure_width_in, 16.5);
    EXPECT_EQ(layout.x_right, 11.5);
    EXPECT_EQ(pair_tests(layout).size(), 55u);
    ASSERT_EQ(layout.box_colors.size(), 11u);
    EXPECT_EQ(layout.box_colors[0], "#2E7D32");
    EXPECT_EQ(layout.box_colors[9], "#C2185B");
    // There are colours for indices 0 to 9. The eleventh group still has an entry, but an empty
    // one; the colours do not start over.
    EXPECT_FALSE(layout.box_colors[10].has_value());
}

TEST(BoxStatistics, QuartilesAndWhiskers) {
    struct Case {
        const char* name;
        std::vector<double> values;
        // The expected numbers stand in the order q1, median, q3, lower whisker, upper whisker.
        BoxStats expected;
    };
    // For 1, 2, 3, 4 the first quartile sits at position 0.25 * 3 = 0.75, hence 1 + 0.75 = 1.75.
    // That case is given unsorted, so the caller need not sort. In the low outlier case the limit
    // is 2 - 1.5 * 2 = -1, so -50 is left out and the whisker ends at 2.
    const std::vector<Case> cases{
        // Linear interpolation between order statistics.
        {"four values", {4.0, 1.0, 3.0, 2.0}, {1.75, 2.5, 3.25, 1.0, 4.0}},
        // 100 lies beyond Q3 + 1.5 IQR = 7: the whisker stops at 4.
        {"high outlier", {1.0, 2.0, 3.0, 4.0, 100.0}, {2.0, 3.0, 4.0, 1.0, 4.0}},
        {"low outlier", {-50.0, 2.0, 3.0, 4.0, 5.0}, {2.0, 3.0, 4.0, 2.0, 5.0}},
        // Zero IQR: both outer values are outliers, and the whiskers stay
        // on the box instead of reaching into it.
        {"flat box", {0.0, 10.0, 10.0, 10.0, 20.0}, {10.0, 10.0, 10.0, 10.0, 10.0}},
        {"single value", {6.5}, {6.5, 6.5, 6.5, 6.5, 6.5}},
        {"two values", {6.0, 7.0}, {6.25, 6.5, 6.75, 6.0, 7.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxStats b = box_statistics(c.values);
        EXPECT_DOUBLE_EQ(b.q1, c.expected.q1);
        EXPECT_DOUBLE_EQ(b.median, c.expected.median);
        EXPECT_DOUBLE_EQ(b.q3, c.expected.q3);
        EXPECT_DOUBLE_EQ(b.whisker_low, c.expected.whisker_low);
        EXPECT_DOUBLE_EQ(b.whisker_high, c.expected.whisker_high);
    }
}

}  // namespace
}  // namespace mst
