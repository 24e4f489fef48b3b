#include "compare/comparison_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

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

std::vector<BarLevel> assign_bar_levels(std::span<const PairTest> significant_pairs) {
    std::vector<PairTest> sorted(significant_pairs.begin(), significant_pairs.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const PairTest& a, const PairTest& b) {
        return a.j - a.i < b.j - b.i;
    });
    std::vector<BarLevel> levels;
    for (const PairTest& pair : sorted) {
        int level = 0;
        for (const BarLevel& placed : levels) {
            const bool overlaps = pair.i <= placed.j && placed.i <= pair.j;
            if (overlaps) level = std::max(level, placed.level + 1);
        }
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

    for (const auto& [i, j] : group_pairs(k)) {
        const PairTest test{i, j, pairwise_p_value(layout.pkd_data[i], layout.pkd_data[j])};
        layout.pair_tests.push_back(test);
        if (test.p_value < 0.05) layout.significant_pairs.push_back(test);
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

    layout.bar_levels = assign_bar_levels(layout.significant_pairs);
    for (const BarLevel& bar : layout.bar_levels) {
        const auto it = std::find_if(layout.significant_pairs.begin(), layout.significant_pairs.end(),
                                     [&](const PairTest& t) { return t.i == bar.i && t.j == bar.j; });
        Bracket b;
        b.pair = *it;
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

}  // namespace mst
