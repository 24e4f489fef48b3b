/*
 * Draws one column per condition, ordered by mean pKd. pkd_rank_order supplies the column order,
 * and build_ranked_comparison_figure walks it once to collect names, points, means and deviations
 * before it plots them and sets up the axes. One index reads group_names, pkd_data and kd_summary
 * alike, so these must run parallel. Layout comes last, once all the text it has to fit is in
 * place.
 */
#include "compare/ranked_comparison_figure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "plot/layout.hpp"

namespace mst {
namespace {

constexpr double MIN_WIDTH_IN = 16.0;
constexpr double MAX_WIDTH_IN = 54.0;          // 32 400 pixels at 600 dpi
constexpr double COLUMN_PT = 9.0;              // width of a condition's column
constexpr double HEIGHT_IN = 9.0;
constexpr double MAX_NAME_PT = 8.0;
constexpr double MIN_NAME_PT = 4.0;
constexpr double POINT_AREA_PT2 = 6.0;
constexpr double MEAN_SIZE_PT = 4.0;
const plot::Color BLACK{0, 0, 0, 1};
const plot::Color GREY{0.45, 0.45, 0.45, 1};
const plot::Color BLUE{0x19 / 255.0, 0x76 / 255.0, 0xD2 / 255.0, 1};

}  // namespace

std::vector<std::size_t> pkd_rank_order(const ComparisonLayout& layout) {
    std::vector<std::size_t> order(layout.group_names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Minus infinity sorts a condition without values last and leaves its mean unread. A NaN key
    // would break the strict ordering that stable_sort requires.
    const auto key = [&](std::size_t g) {
        return layout.pkd_data[g].empty() ? -std::numeric_limits<double>::infinity() : layout.kd_summary[g].mean_pkd;
    };
    // Means of 7.2, 6.8 and 7.2 give the order 0, 2, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
    return order;
}

plot::Figure build_ranked_comparison_figure(const ComparisonLayout& layout) {
    const std::size_t k = layout.group_names.size();
    // Two inches are set aside beside the columns. Up to 112 conditions keep the 16-inch minimum;
    // from 416 on the width stays at 54 inches and the columns narrow instead.
    const double width_in = std::clamp(static_cast<double>(k) * COLUMN_PT / 72.0 + 2.0, MIN_WIDTH_IN, MAX_WIDTH_IN);
    // Names as large as a column leaves room for.
    const double column_pt = (width_in - 2.0) * 72.0 / static_cast<double>(std::max<std::size_t>(k, 1));
    // A 9-point column gives 7.65-point names; from 796 conditions on, the size stays at the
    // 4-point floor.
    const double name_pt = std::clamp(column_pt * 0.85, MIN_NAME_PT, MAX_NAME_PT);

    plot::Figure fig = plot::make_figure(width_in, HEIGHT_IN);
    plot::Axes& ax = plot::add_axes(fig);
    const std::vector<std::size_t> order = pkd_rank_order(layout);
    std::vector<double> xs, means, sds, point_x, point_y;
    std::vector<std::string> names;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t g = order[rank];
        const double x = static_cast<double>(rank + 1);
        // Added before the skip below, so that a condition without values still has its column and
        // names stays as long as the tick positions.
        names.push_back(layout.group_names[g]);
        if (layout.pkd_data[g].empty()) continue;
        for (double v : layout.pkd_data[g]) {
            point_x.push_back(x);
            point_y.push_back(v);
        }
        xs.push_back(x);
        means.push_back(layout.kd_summary[g].mean_pkd);
        const double sd = layout.kd_summary[g].std_pkd;
        // A single replicate has a NaN deviation; zero keeps its mean in the plot, with a bar of
        // no length.
        sds.push_back(std::isfinite(sd) ? sd : 0.0);
    }
    plot::scatter(ax, point_x, point_y,
                  {.marker = plot::Marker::circle, .size = POINT_AREA_PT2, .face = GREY, .edge = GREY,
                   .edge_width = 0.0, .alpha = 0.8, .zorder = 2.0, .label = potency_text("Replicate pKd", layout.ec50)});
    // The higher zorder puts the means over the replicate points, and the grid at 0.5 lies behind
    // both.
    plot::errorbar(ax, xs, means, sds,
                   {.bar_color = BLUE, .bar_width = 1.0, .cap_size = 1.5, .cap_thickness = 1.0,
                    .marker = plot::Marker::circle, .marker_size = MEAN_SIZE_PT, .marker_face = BLUE,
                    .marker_edge = BLUE, .marker_edge_width = 0.0, .zorder = 3.0, .label = "Mean \u00b1 SD"});

    // Columns sit at 1 to k, so half a unit on each side gives the outer ones full width.
    plot::set_xlim(ax, 0.5, static_cast<double>(k) + 0.5);
    // Skipped when all values coincide, as both limits would then be equal. Otherwise a y_range of
    // 2 from 6 to 8 gives limits of 5.8 and 8.2.
    if (layout.y_range > 0 || layout.y_min != layout.y_max) {
        plot::set_ylim(ax, layout.y_min - 0.1 * layout.y_range, layout.y_max + 0.1 * layout.y_range);
    }
    // Positions and labels are both in rank order and must match one to one.
    ax.x.tick_positions.clear();
    for (std::size_t r = 0; r < order.size(); ++r) ax.x.tick_positions.push_back(static_cast<double>(r + 1));
    ax.x.tick_labels = names;
    ax.x.tick_label_rotation = 90.0;
    ax.x.tick_label_ha = plot::HAlign::center;
    ax.x.major.label_size = name_pt;
    ax.x.major.length = 3.0;
    ax.x.major.width = 0.8;
    ax.y.major.label_size = 12.0;
    ax.y.label = {.text = potency_text("Binding Affinity ($pK_d$)", layout.ec50), .size = 12.0, .weight = plot::FontWeight::bold, .pad = 10.0};
    // The count k includes conditions without values, since they have columns too.
    ax.title = {.text = fmt::format("Comparative Binding Analysis: {} conditions ranked by mean {} "
                                    "(pairwise tests in Statistical_Comparison_Report.txt)",
                                    k, potency_text("pKd", layout.ec50)),
                .size = 14.0,
                .weight = plot::FontWeight::bold,
                .pad = 12.0};
    ax.spine_top.visible = false;
    ax.spine_right.visible = false;
    plot::grid(ax.y, true, {.width = 0.8, .dash = plot::Dash::dashed, .alpha = 0.3, .zorder = 0.5});
    plot::legend(ax, {.font_size = 11.0});
    plot::tight_layout(fig);
    return fig;
}

}  // namespace mst
