/*
 * Draws the comparison plot of the groups' pKd values: boxes, jittered points, mean diamonds and
 * significance brackets. comparison_figure_plan packs a layout and a seed into a deferred build;
 * when that runs, draw_point_jitter makes the horizontal offsets and build_comparison_figure draws
 * with them. Positions, colours, limits and brackets are all read from the ComparisonLayout, whose
 * per-group lists share one index. With more groups than MAX_BRACKETED_CONDITIONS the drawing is
 * left to the ranked figure. Stacking follows the Z_ constants, not the order of the drawing
 * calls.
 */
#include "compare/comparison_figure.hpp"

#include <random>
#include <stdexcept>
#include <utility>

#include "compare/ranked_comparison_figure.hpp"
#include "figures/figure_style.hpp"
#include "plot/layout.hpp"

namespace mst {
namespace {

// Standard deviation of the sideways spread: about 95% of points fall within 0.1 of the group's
// centre, well inside the box's half width of 0.3.
constexpr double JITTER_SD = 0.05;            // axis units
constexpr double BOX_WIDTH = 0.6;             // axis units
constexpr double CAP_WIDTH = BOX_WIDTH / 2;   // axis units
constexpr double BOX_LINE_PT = 2.0;           // outline, whiskers and caps
constexpr double MEDIAN_LINE_PT = 2.5;
constexpr double BOX_ALPHA = 0.6;             // fill and outline of coloured boxes
constexpr double POINT_AREA_PT2 = 40.0;
constexpr double POINT_EDGE_PT = 1.0;
constexpr double POINT_ALPHA = 0.7;
// An area, like POINT_AREA_PT2: 150 against 40 is about 1.9 times the linear size.
constexpr double MEAN_AREA_PT2 = 150.0;
constexpr double MEAN_EDGE_PT = 2.0;
constexpr double BRACKET_LINE_PT = 2.0;
constexpr double STARS_SIZE_PT = 9.0;
constexpr double P_TEXT_SIZE_PT = 7.0;
constexpr double TICK_LABEL_SIZE_PT = 12.0;
constexpr double TICK_LENGTH_PT = 6.0;
constexpr double TICK_WIDTH_PT = 2.0;
constexpr double SPINE_WIDTH_PT = 2.0;
constexpr double X_TICK_ROTATION_DEG = 45.0;
constexpr double LABEL_SIZE_PT = 10.0;
constexpr double LABEL_PAD_PT = 15.0;
constexpr double TITLE_SIZE_PT = 10.0;
constexpr double TITLE_PAD_PT = 25.0;
constexpr double GRID_WIDTH_PT = 1.0;
constexpr double GRID_ALPHA = 0.3;

// Back to front. The frame lines of the facility sit at 2.5, between the
// medians and the points.
constexpr double Z_GRID = 0.5;
constexpr double Z_BOX = 2.0;
// Just above the boxes, so a translucent fill does not tint the median line.
constexpr double Z_MEDIAN = 2.1;
constexpr double Z_POINTS = 3.0;
constexpr double Z_MEANS = 4.0;
constexpr double Z_BRACKET_LINES = 5.0;
constexpr double Z_BRACKET_TEXT = 6.0;

const plot::Color BLACK{0, 0, 0, 1};
const plot::Color WHITE{1, 1, 1, 1};
// The last component is the opacity, so this differs from BLACK only by being fully transparent.
const plot::Color NO_COLOR{0, 0, 0, 0};

// Box from Q1 to Q3 with whiskers, caps and the median line. A palette
// colour fills the box and makes fill and outline translucent; without one
// the box is an opaque black outline.
void draw_box(plot::Axes& ax, double x, const BoxStats& box, const std::optional<std::string_view>& fill) {
    // The cap is given as a share of the box width, here 0.3 / 0.6 = 0.5, so changing BOX_WIDTH
    // alone keeps the proportion.
    plot::box_plot_from_stats(ax, x, box,
                              {.width = BOX_WIDTH,
                               .cap_fraction = CAP_WIDTH / BOX_WIDTH,
                               .face = fill ? plot::parse_color(*fill) : NO_COLOR,
                               .edge = BLACK,
                               .edge_width = BOX_LINE_PT,
                               .alpha = fill ? BOX_ALPHA : 1.0,
                               .whisker_color = BLACK,
                               .whisker_width = BOX_LINE_PT,
                               .median_color = BLACK,
                               .median_width = MEDIAN_LINE_PT,
                               .zorder = Z_BOX,
                               .median_zorder = Z_MEDIAN});
}

// An empty list would give 0 / 0, a NaN; the caller skips empty groups first. As pKd is a
// logarithm, this mean matches the geometric mean of the Kd values: pKd 7 and 9 average to 8,
// which is 10 nM for Kd values of 100 nM and 1 nM.
double mean_of(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

void draw_points_and_means(plot::Axes& ax, const ComparisonLayout& layout,
                           const std::vector<std::vector<double>>& jitter) {
    for (std::size_t g = 0; g < layout.pkd_data.size(); ++g) {
        const std::vector<double>& values = layout.pkd_data[g];
        // An empty group has no mean to mark. It still keeps its position and tick label, which
        // style_axes sets for the whole layout.
        if (values.empty()) continue;
        const double x = layout.positions[g];
        std::vector<double> xs;
        // Only x is shifted: an offset of 0.03 in a group at 2 plots at 2.03, while the pKd on the
        // y axis stays exact.
        for (double dx : jitter[g]) xs.push_back(x + dx);
        plot::scatter(ax, std::move(xs), values,
                      {.marker = plot::Marker::circle,
                       .size = POINT_AREA_PT2,
                       .face = BLACK,
                       .edge = WHITE,
                       .edge_width = POINT_EDGE_PT,
                       .alpha = POINT_ALPHA,
                       .zorder = Z_POINTS});
        // Placed at the unshifted centre, in line with the box.
        plot::scatter(ax, {x}, {mean_of(values)},
                      {.marker = plot::Marker::diamond,
                       .size = MEAN_AREA_PT2,
                       .face = WHITE,
                       .edge = BLACK,
                       .edge_width = MEAN_EDGE_PT,
                       .zorder = Z_MEANS});
    }
}

// A bar with a tick down at either end, the star code standing on it and the
// p text hanging below the ticks.
void draw_bracket(plot::Axes& ax, const Bracket& b) {
    // One path of four points: up the left tick, along the bar and down the right tick.
    plot::line(ax, {b.x1, b.x1, b.x2, b.x2}, {b.tick_bottom, b.y_bar, b.y_bar, b.tick_bottom},
               {.color = BLACK, .width = BRACKET_LINE_PT, .zorder = Z_BRACKET_LINES});
    // Both texts are centred over the pair: groups at 1 and 3 put them at 2.
    const double middle = (b.x1 + b.x2) / 2;
    plot::text(ax, middle, b.stars_bottom, b.stars,
               {.size = STARS_SIZE_PT,
                .weight = plot::FontWeight::bold,
                .color = BLACK,
                .ha = plot::HAlign::center,
                .va = plot::VAlign::bottom,
                .zorder = Z_BRACKET_TEXT});
    plot::text(ax, middle, b.p_text_top, b.p_label,
               {.size = P_TEXT_SIZE_PT,
                .color = BLACK,
                .ha = plot::HAlign::center,
                .va = plot::VAlign::top,
                .zorder = Z_BRACKET_TEXT});
}

void style_axes(plot::Axes& ax, const ComparisonLayout& layout) {
    plot::set_xlim(ax, layout.x_left, layout.x_right);
    plot::set_ylim(ax, layout.y_bottom, layout.y_top);  // equal limits are widened by the facility

    // Positions and labels are matched by index, so both lists must have the same length and
    // order.
    ax.x.tick_positions = layout.positions;
    ax.x.tick_labels = layout.group_names;
    ax.x.tick_label_rotation = X_TICK_ROTATION_DEG;
    // Right-aligned so that the end of each slanted name, not its middle, sits at its tick.
    ax.x.tick_label_ha = plot::HAlign::right;
    ax.x.tick_label_weight = plot::FontWeight::bold;
    for (plot::Axis* axis : {&ax.x, &ax.y}) {
        axis->major.label_size = TICK_LABEL_SIZE_PT;
        axis->major.length = TICK_LENGTH_PT;
        axis->major.width = TICK_WIDTH_PT;
    }

    ax.y.label = {.text = potency_text("Binding Affinity ($pK_d$)", layout.ec50),
                  .size = LABEL_SIZE_PT,
                  .weight = plot::FontWeight::bold,
                  .pad = LABEL_PAD_PT};
    ax.title = {.text = "Comparative Binding Analysis",
                .size = TITLE_SIZE_PT,
                .weight = plot::FontWeight::bold,
                .pad = TITLE_PAD_PT};

    ax.spine_top.visible = false;
    ax.spine_right.visible = false;
    ax.spine_left.width = SPINE_WIDTH_PT;
    ax.spine_bottom.width = SPINE_WIDTH_PT;

    // Horizontal guide lines only, for reading off pKd values; the x axis holds categories.
    plot::grid(ax.y, true, {.width = GRID_WIDTH_PT, .dash = plot::Dash::dashed, .alpha = GRID_ALPHA, .zorder = Z_GRID});
}

}  // namespace

// Returns one offset per pKd value, in the same nested shape as pkd_data. A single generator runs
// through the groups in order, so adding a value to one group also changes the offsets of the
// groups after it. The same seed and layout repeat the offsets with the same standard library; the
// algorithm behind std::normal_distribution is left to each implementation.
std::vector<std::vector<double>> draw_point_jitter(const ComparisonLayout& layout,
                                                   std::optional<std::uint64_t> seed) {
    std::mt19937 generator;
    if (seed) {
        // mt19937 takes a 32-bit seed directly, so the 64-bit seed is split into two words to let
        // both halves count. A seed of 2^32 + 5 gives the words 5 and 1, and so differs from plain
        // 5.
        std::seed_seq sequence{static_cast<std::uint32_t>(*seed), static_cast<std::uint32_t>(*seed >> 32)};
        generator.seed(sequence);
    } else {
        std::random_device entropy;
        generator.seed(entropy());
    }
    std::normal_distribution<double> offset(0.0, JITTER_SD);
    std::vector<std::vector<double>> jitter;
    for (const std::vector<double>& values : layout.pkd_data) {
        std::vector<double>& group = jitter.emplace_back();
        for (std::size_t i = 0; i < values.size(); ++i) group.push_back(offset(generator));
    }
    return jitter;
}

plot::Figure build_comparison_figure(const ComparisonLayout& layout,
                                     const std::vector<std::vector<double>>& jitter) {
    // The group counts are compared first, and the loop stops at the first mismatch, so jitter[g]
    // and pkd_data[g] are both in range when read.
    bool shaped = jitter.size() == layout.pkd_data.size();
    for (std::size_t g = 0; shaped && g < jitter.size(); ++g) shaped = jitter[g].size() == layout.pkd_data[g].size();
    if (!shaped) throw std::invalid_argument("Comparison figure: one jitter offset per pKd value is needed");
    // Comes after the shape check, so the jitter must fit even here, although the ranked figure
    // does not receive it.
    if (layout.group_names.size() > MAX_BRACKETED_CONDITIONS) return build_ranked_comparison_figure(layout);

    plot::Figure fig = plot::make_figure(layout.figure_width_in, layout.figure_height_in);
    plot::Axes& ax = plot::add_axes(fig);
    for (std::size_t g = 0; g < layout.boxes.size(); ++g) {
        // Without values there is no box to draw; the skip matches the one for points and means.
        if (layout.pkd_data[g].empty()) continue;
        draw_box(ax, layout.positions[g], layout.boxes[g], layout.box_colors[g]);
    }
    draw_points_and_means(ax, layout, jitter);
    for (const Bracket& b : layout.brackets) draw_bracket(ax, b);
    style_axes(ax, layout);

    plot::tight_layout(fig);
    // Set after tight_layout, so these explicit margins are applied last. They give the axes 0.95
    // - 0.10 = 0.85 of the width and 0.92 - 0.15 = 0.77 of the height.
    plot::subplots_adjust(fig, {.left = 0.10, .bottom = 0.15, .right = 0.95, .top = 0.92});
    return fig;
}

FigurePlan comparison_figure_plan(const ComparisonLayout& layout, const std::string& output_dir,
                                  std::optional<std::uint64_t> seed) {
    // The layout is captured by copy, so the plan may outlive the caller's value. Jitter is drawn
    // inside the function, on each call: with a seed repeated builds agree, without one each build
    // scatters the points anew.
    return FigurePlan{output_dir, COMPARISON_FIGURE_BASE_NAME,
                      [layout, seed] { return build_comparison_figure(layout, draw_point_jitter(layout, seed)); }, true};
}

}  // namespace mst
