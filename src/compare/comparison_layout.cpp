#include "compare/comparison_layout.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <array>
#include <cmath>
#include <string_view>

#include "compare/ranked_comparison_figure.hpp"

namespace mst {

namespace {

// Box fill colours of the comparison plot, in group order; not cycled.
constexpr std::array<std::string_view, 10> PRISM_COLORS{
    "#2E7D32", "#1976D2", "#D32F2F", "#FBC02D", "#8E24AA",
    "#F57C00", "#0097A7", "#5D4037", "#616161", "#C2185B"};

}  // namespace

BoxStats box_statistics(std::span<const double> values) {
    return plot::box_stats(std::vector<double>(values.begin(), values.end()));
}

namespace {

// The highest level placed over each group index so far: a segment tree
// whose updates raise every index of a range to at least a level and whose
// queries give the highest level within a range. Two bars conflict when
// they share an index, so a bar's level is one above the highest level in
// its range: the same levels as comparing it with every bar placed, in
// O(log k) per bar instead of O(bars).
class LevelTree {
public:
    explicit LevelTree(std::size_t size) : size_(std::max<std::size_t>(size, 1)), top_(4 * size_, -1), raise_(4 * size_, -1) {}
    int highest(std::size_t lo, std::size_t hi) const { return highest(1, 0, size_ - 1, lo, hi); }
    void raise(std::size_t lo, std::size_t hi, int level) { raise(1, 0, size_ - 1, lo, hi, level); }

private:
    int highest(std::size_t node, std::size_t l, std::size_t r, std::size_t lo, std::size_t hi) const {
        if (hi < l || r < lo) return -1;
        if (lo <= l && r <= hi) return top_[node];
        const std::size_t m = l + (r - l) / 2;
        // A level raised over this whole node counts for every part of it.
        return std::max({raise_[node], highest(2 * node, l, m, lo, hi), highest(2 * node + 1, m + 1, r, lo, hi)});
    }
    void raise(std::size_t node, std::size_t l, std::size_t r, std::size_t lo, std::size_t hi, int level) {
        if (hi < l || r < lo) return;
        top_[node] = std::max(top_[node], level);
        if (lo <= l && r <= hi) {
            raise_[node] = std::max(raise_[node], level);
            return;
        }
        const std::size_t m = l + (r - l) / 2;
        raise(2 * node, l, m, lo, hi, level);
        raise(2 * node + 1, m + 1, r, lo, hi, level);
    }

    std::size_t size_;
    std::vector<int> top_;    // highest level anywhere within the node's range
    std::vector<int> raise_;  // a level raised over the node's whole range
};

}  // namespace

std::vector<BarLevel> assign_bar_levels(std::span<const PairTest> significant_pairs) {
    std::vector<PairTest> sorted(significant_pairs.begin(), significant_pairs.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const PairTest& a, const PairTest& b) {
        return a.j - a.i < b.j - b.i;
    });
    std::size_t size = 0;
    for (const PairTest& pair : sorted) size = std::max(size, std::max(pair.i, pair.j) + 1);
    LevelTree placed(size);
    std::vector<BarLevel> levels;
    levels.reserve(sorted.size());
    for (const PairTest& pair : sorted) {
        const std::size_t lo = std::min(pair.i, pair.j), hi = std::max(pair.i, pair.j);
        const int level = placed.highest(lo, hi) + 1;
        placed.raise(lo, hi, level);
        levels.push_back({pair.i, pair.j, level});
    }
    return levels;
}

ComparisonLayout compute_comparison_layout(const GroupResults& group_data) {
    ComparisonLayout layout;
    const std::size_t k = group_data.size();
    for (std::size_t g = 0; g < k; ++g) {
        const auto& [name, kds] = group_data[g];
        layout.group_names.push_back(name);
        layout.pkd_data.push_back(kd_to_pkd(kds));
        layout.kd_summary.push_back(summarize_group(kds, layout.pkd_data.back()));
        layout.positions.push_back(static_cast<double>(g + 1));
        layout.boxes.push_back(box_statistics(layout.pkd_data.back()));
        if (g < PRISM_COLORS.size()) {
            layout.box_colors.emplace_back(PRISM_COLORS[g]);
        } else {
            layout.box_colors.emplace_back(std::nullopt);
        }
    }

    if (k <= MAX_BRACKETED_CONDITIONS) {
        for_each_pair_test(layout, [&](const PairTest& test) {
            if (test.p_value < 0.05) layout.significant_pairs.push_back(test);
        });
    }

    bool first = true;
    for (const auto& pkd : layout.pkd_data) {
        for (double v : pkd) {
            if (first) {
                layout.y_min = layout.y_max = v;
                first = false;
            } else {
                layout.y_min = std::min(layout.y_min, v);
                layout.y_max = std::max(layout.y_max, v);
            }
        }
    }
    layout.y_range = layout.y_max - layout.y_min;

    // Brackets are drawn on the box plot only: a screen's ranked figure has
    // none, and its tens of thousands of significant pairs would cost a
    // bracket each.
    if (k <= MAX_BRACKETED_CONDITIONS) layout.bar_levels = assign_bar_levels(layout.significant_pairs);
    // Each bar's test, by its pair (the first of a pair listed twice).
    std::map<std::pair<std::size_t, std::size_t>, const PairTest*> test_of;
    for (const PairTest& t : layout.significant_pairs) test_of.emplace(std::pair(t.i, t.j), &t);
    for (const BarLevel& bar : layout.bar_levels) {
        Bracket b;
        b.pair = *test_of.at({bar.i, bar.j});
        b.level = bar.level;
        b.x1 = static_cast<double>(bar.i + 1);
        b.x2 = static_cast<double>(bar.j + 1);
        b.y_bar = layout.y_max + layout.y_range * (0.12 + 0.12 * bar.level);
        const double bracket_height = 0.025 * layout.y_range;
        b.tick_bottom = b.y_bar - bracket_height;
        b.stars_bottom = b.y_bar + 0.015 * layout.y_range;
        b.p_text_top = b.y_bar - bracket_height - 0.015 * layout.y_range;
        b.stars = get_significance_stars(b.pair.p_value);
        b.p_label = "p=" + format_p_value(b.pair.p_value);
        layout.brackets.push_back(std::move(b));
        layout.max_level = std::max(layout.max_level, bar.level);
    }

    layout.y_bottom = layout.y_min - 0.1 * layout.y_range;
    layout.y_top = layout.y_max + layout.y_range * (0.3 + 0.15 * layout.max_level);
    layout.x_left = 0.5;
    layout.x_right = static_cast<double>(k) + 0.5;
    layout.figure_width_in = std::max(10.0, 1.5 * static_cast<double>(k));
    layout.figure_height_in = 9.0;
    return layout;
}

std::size_t pair_count(const ComparisonLayout& layout) {
    const std::size_t k = layout.pkd_data.size();
    return k < 2 ? 0 : k * (k - 1) / 2;
}

PairTest pair_test(const ComparisonLayout& layout, std::size_t i, std::size_t j) {
    return PairTest{i, j, pairwise_p_value(layout.pkd_data[i], layout.pkd_data[j])};
}

std::vector<PairTest> pair_tests(const ComparisonLayout& layout) {
    std::vector<PairTest> tests;
    tests.reserve(pair_count(layout));
    for_each_pair_test(layout, [&](const PairTest& t) { tests.push_back(t); });
    return tests;
}

}  // namespace mst
