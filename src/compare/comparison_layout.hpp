#pragma once
// Everything the multi-group comparison figure and its pairwise report
// need, computed without drawing: pKd values and summaries per group, box
// statistics, the pairwise tests, the significant pairs with their bracket
// levels and bracket geometry, axis limits and figure size. The jitter of
// the points is not part of it: it is drawn afresh at every drawing.
//
// Groups stand at x = 1..k in group order. Vertical places are expressed in
// y_range = y_max - y_min, the spread of all pKd values:
//   bracket of level L at y_max + y_range (0.12 + 0.12 L), ticks 0.025 y_range
//   long, stars from 0.015 y_range above the bar, p text hanging from
//   0.015 y_range below the ticks; limits y_min - 0.1 y_range to
//   y_max + y_range (0.3 + 0.15 max_level).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/group_results.hpp"
#include "compare/group_summary.hpp"
#include "plot/figure.hpp"

namespace mst {

// Box-plot figures of one group, by the plot library's box rule:
// quantiles interpolate linearly at place (n - 1) q of the sorted values;
// whiskers reach the most extreme values within 1.5 IQR of the box and
// never into it.
using BoxStats = plot::BoxStats;

BoxStats box_statistics(std::span<const double> values);

// A pair of group indices (i < j) with its pairwise p-value.
struct PairTest {
    std::size_t i = 0;
    std::size_t j = 0;
    double p_value = 0.0;
};

struct BarLevel {
    std::size_t i = 0;
    std::size_t j = 0;
    int level = 0;
};

// Sorts the pairs stably by span j - i and gives each, in that order, one
// level above the highest level of the bars placed before it whose index
// interval shares an index with its own (touching ends conflict); 0 when it
// conflicts with none. Not the lowest free level. Result in order of
// assignment.
std::vector<BarLevel> assign_bar_levels(std::span<const PairTest> significant_pairs);

struct Bracket {
    PairTest pair;
    int level = 0;
    double x1 = 0.0;           // group i's position, i + 1
    double x2 = 0.0;           // group j's position, j + 1
    double y_bar = 0.0;        // the horizontal line
    double tick_bottom = 0.0;  // lower end of the two vertical ticks
    double stars_bottom = 0.0; // bottom edge of the star code
    double p_text_top = 0.0;   // top edge of "p=..."
    std::string stars;         // get_significance_stars
    std::string p_label;       // "p=" + format_p_value
};

struct ComparisonLayout {
    // The values compared are EC50s of the Hill model, not Kd values: the
    // reports and figures say pEC50 and EC50 where they would say pKd and Kd.
    bool ec50 = false;
    std::vector<std::string> group_names;
    std::vector<std::vector<double>> pkd_data;  // per group, in replicate order
    std::vector<GroupSummary> kd_summary;
    std::vector<double> positions;              // 1..k
    std::vector<BoxStats> boxes;
    // Box fill of group i: the i-th palette colour, none from the eleventh group on.
    std::vector<std::optional<std::string_view>> box_colors;
    // The pairs' tests are not held: a screen of thousands of conditions has
    // millions of pairs. for_each_pair_test computes them as they are asked for.
    // p < 0.05, pair order, for the box plot's brackets: held only up to
    // MAX_BRACKETED_CONDITIONS groups (compare/ranked_comparison_figure.hpp);
    // beyond, the ranked figure has no brackets and this is empty.
    std::vector<PairTest> significant_pairs;
    // Of the significant pairs, for the box plot: none beyond MAX_BRACKETED_CONDITIONS
    // groups, whose figure has no brackets.
    std::vector<BarLevel> bar_levels;         // order of assignment
    std::vector<Bracket> brackets;            // drawing order (= bar_levels order)
    double y_min = 0.0;
    double y_max = 0.0;
    double y_range = 0.0;
    int max_level = 0;  // 0 without significant pairs
    double y_bottom = 0.0;
    double y_top = 0.0;
    double x_left = 0.0;   // 0.5
    double x_right = 0.0;  // k + 0.5
    double figure_width_in = 0.0;   // max(10, 1.5 k)
    double figure_height_in = 0.0;  // 9
};

ComparisonLayout compute_comparison_layout(const GroupResults& group_data);

// The number of pairs of the layout's k groups, k (k - 1) / 2.
std::size_t pair_count(const ComparisonLayout& layout);

// The pairwise test of groups i < j (pairwise_p_value of their pKd values).
PairTest pair_test(const ComparisonLayout& layout, std::size_t i, std::size_t j);

// Calls visit(const PairTest&) for every pair (i < j) in pair order, (0,1),
// (0,2), ..., (k-2,k-1), each test computed as it is visited, so that the
// reports and tables of a screen stream their pairs in memory that grows
// with the conditions, not with the pairs.
template <typename Visit>
void for_each_pair_test(const ComparisonLayout& layout, Visit&& visit) {
    const std::size_t k = layout.pkd_data.size();
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = i + 1; j < k; ++j) visit(pair_test(layout, i, j));
    }
}

// Every pair's test, in pair order, held in one vector: for a few conditions.
std::vector<PairTest> pair_tests(const ComparisonLayout& layout);

}  // namespace mst
