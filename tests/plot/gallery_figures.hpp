/*
 * Builds three sample figures from fixed data and returns them by value, leaving scenes and files
 * to the caller. Each builder seeds its own random generator, so the builders share no random
 * state and a repeated call draws the same numbers. What they do share is the plot style:
 * use_house_style edits it in place and does not restore it, so a caller should copy the style
 * first, then apply the house settings, then build, as the gallery test does.
 */
#pragma once
// The gallery figures: every primitive of the plotting facility, in the house
// style. Drawn by the gallery test and by the test that draws on several
// threads at once.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "plot/figure.hpp"
#include "plot/layout.hpp"
#include "plot/style.hpp"
#include "plot_test_util.hpp"

namespace mst::plot::testing {

// The house settings the program applies at start-up, set here directly so
// that the plot tests do not depend on the figures folder.
inline void use_house_style() {
    // Must be a reference: changes to a copy would never reach the figures.
    PlotStyle& st = plot_style();
    use_arial_fonts(st);
    st.font_size_pt = 8.0;
    st.axes_linewidth_pt = 2.0;
    st.unicode_minus = false;
}

// Fraction of the target t held in the complex, at total ligand x. The complex c solves (x - c)(t
// - c) = kd * c; the smaller root, divided by t, is the result. With x = 2e-8 and kd = 1e-8, a is
// 5e-8, the root is 3e-8 and the result (5 - 3) / 4 = 0.5.
inline double fraction_bound(double x, double kd) {
    const double t = 2e-8;
    const double a = x + t + kd;
    // In exact arithmetic the difference is not negative for kd >= 0; the clamp keeps rounding
    // from handing sqrt a negative number and giving NaN.
    return (a - std::sqrt(std::max(a * a - 4 * x * t, 0.0))) / (2 * t);
}

// A log-x binding figure with curves, points, error bars, a band, a text box
// with math text and a legend.
inline Figure binding_figure() {
    Figure fig = make_figure(10, 8);
    Axes& ax = add_axes(fig);
    ax.x.scale = Scale::log;
    // The zorder values in this figure run from 0 for the grids, through points, single fits,
    // band, means and global fit, to 10 for the text box.
    grid(ax.x, true, {.color = parse_color("#f0f0f0"), .alpha = 0.8, .zorder = 0});
    grid(ax.y, true, {.color = parse_color("#f0f0f0"), .alpha = 0.8, .zorder = 0});
    grid(ax.x, false, {.color = parse_color("#f8f8f8"), .dash = Dash::dotted, .alpha = 0.5, .zorder = 0});
    std::vector<double> x_fit;
    // Even steps in the exponent give even spacing on the log axis. Dividing by 999, not 1000,
    // puts the last point exactly at 10^-4.5, six decades above the first.
    for (int i = 0; i < 1000; ++i) x_fit.push_back(std::pow(10.0, -10.5 + i * 6.0 / 999));
    const double kds[] = {25e-9, 22e-9, 60e-9, 31e-9, 28e-9, 45e-9};
    for (int r = 0; r < 6; ++r) {
        std::vector<double> y;
        for (double x : x_fit) y.push_back(fraction_bound(x, kds[r]));
        // The grey level goes from 0.3 at r = 0 to 0.6 at r = 5. The curve at r = 3 has an empty
        // label, so the labels skip "Ind. Fit 4".
        line(ax, x_fit, y,
             {.color = sample_greys(0.3 + r * 0.3 / 5), .width = 1.2, .dash = Dash::dashed, .alpha = 0.5,
              .zorder = 2, .label = r == 3 ? "" : "Ind. Fit " + std::to_string(r + 1) + " ($K_d$=25.0 nM)"});
    }
    // The draws are used in loop order, so an extra draw anywhere shifts every later point.
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> px, py, mx, my, sd;
    for (int c = 0; c < 16; ++c) {
        // Doubling sixteen times from 3e-10 ends at about 9.8e-6, inside the range of the fitted
        // curves.
        const double x = 3e-10 * std::pow(2.0, c);
        double sum = 0;
        for (int k = 0; k < 5; ++k) {
            const double v = fraction_bound(x, 32e-9) + noise(gen);
            px.push_back(x);
            py.push_back(v);
            sum += v;
        }
        mx.push_back(x);
        my.push_back(sum / 5);
        // An invented spread between 0.02 and 0.06, not computed from the five points, so that
        // bars of different lengths appear.
        sd.push_back(0.04 + 0.02 * std::sin(c));
    }
    scatter(ax, px, py,
            {.size = 45, .face = parse_color("#999999"), .edge_width = 0, .alpha = 0.3, .zorder = 1,
             .label = "Individual Replicates"});
    errorbar(ax, mx, my, sd,
             {.bar_width = 1.5, .cap_size = 5, .cap_thickness = 1.5, .marker_size = 9,
              .marker_edge_width = 1.5, .zorder = 5, .label = "Mean \u00b1 SD (n=5)"});
    // Both band edges are sampled at the x_fit positions, so all the vectors passed below have
    // equal length.
    std::vector<double> y_glob, lo, hi;
    for (double x : x_fit) {
        const double y = fraction_bound(x, 32e-9);
        y_glob.push_back(y);
        lo.push_back(y - 0.03);
        hi.push_back(y + 0.03);
    }
    fill_between(ax, x_fit, lo, hi,
                 {.color = parse_color("#1565C0"), .alpha = 0.2, .zorder = 3, .label = "95% Confidence Interval"});
    line(ax, x_fit, y_glob,
         {.color = parse_color("#1565C0"), .width = 4.0, .zorder = 6, .label = "Global Fit ($K_d$=32.5 nM)"});
    // With Coord::axes the position is a fraction of the axes box, so the text stays in the top
    // left corner whatever the data limits are.
    text(ax, 0.03, 0.97, "Binding Analysis\n\n$K_d$ = 32.5 \u00b1 3.0 nM\n\n$R^2$ = 0.9944",
         {.size = 9, .va = VAlign::top, .line_spacing = 1.4, .zorder = 10}, Coord::axes,
         TextBox{.edge = parse_color("#d0d0d0"), .edge_width = 1.5, .alpha = 0.95, .pad = 0.6});
    ax.x.label = {.text = "Ligand Concentration [M]", .size = 11, .weight = FontWeight::bold, .pad = 12};
    ax.y.label = {.text = "Normalized Fraction Bound", .size = 11, .weight = FontWeight::bold, .pad = 12};
    ax.x.major = {.length = 8, .width = 2, .label_size = 9};
    ax.y.major = {.length = 8, .width = 2, .label_size = 9};
    ax.x.minor = {.length = 5, .width = 1.5};
    set_ylim(ax, -0.3, 1.3);
    LegendStyle ls{.loc = LegendLoc::lower_right, .font_size = 7, .rounded = false, .edge = parse_color("#d0d0d0"),
                   .edge_width = 1.5, .frame_alpha = 0.95, .border_pad = 0.6, .column_spacing = 1.0};
    // Entries are read from what the axes hold at this moment, so this has to come after every
    // labelled item.
    ls.entries = unique_legend_entries(collect_legend_entries(ax));
    legend(ax, ls);
    tight_layout(fig);
    // Sets the final margins, so it follows tight_layout; in the reverse order the automatic
    // layout would replace them.
    subplots_adjust(fig, {.left = 0.12, .bottom = 0.12, .right = 0.95, .top = 0.95});
    return fig;
}

// Box plots with jittered points, diamonds, brackets, rotated bold category
// labels (one Korean), hidden spines and a dashed horizontal grid.
inline Figure comparison_figure() {
    Figure fig = make_figure(10, 9);
    Axes& ax = add_axes(fig);
    const std::vector<std::vector<double>> groups{
        {7.2, 7.5, 7.6, 7.65, 7.55}, {5.3, 5.31, 5.45, 5.65, 5.3}, {6.05, 6.3, 6.46, 6.47, 6.33}};
    const char* colors[] = {"#2E7D32", "#1976D2", "#D32F2F"};
    std::mt19937 gen(3);
    std::normal_distribution<double> jitter(0.0, 0.05);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Groups sit at 1, 2 and 3. The tick positions, the bracket and the x limits below are
        // written for these numbers.
        const double pos = static_cast<double>(g) + 1;
        box_plot(ax, pos, groups[g],
                 {.width = 0.6, .face = parse_color(colors[g]), .edge_width = 2.0, .alpha = 0.6,
                  .whisker_width = 2.0, .median_width = 2.5});
        std::vector<double> xs;
        // Only x is jittered, so the heights remain the true values. A deviation of 0.05 keeps
        // points well within the 0.3 half width of the box.
        for (std::size_t i = 0; i < groups[g].size(); ++i) xs.push_back(pos + jitter(gen));
        scatter(ax, xs, groups[g],
                {.size = 40, .face = parse_color("black"), .edge = parse_color("white"), .edge_width = 1,
                 .alpha = 0.7, .zorder = 3});
        double mean = 0;
        // For the first group the sum is 37.5, so its diamond lies at 7.5.
        for (double v : groups[g]) mean += v / static_cast<double>(groups[g].size());
        scatter(ax, {pos}, {mean},
                {.marker = Marker::diamond, .size = 150, .face = parse_color("white"), .edge = parse_color("black"),
                 .edge_width = 2, .zorder = 4});
    }
    // The bracket joins groups 1 and 2 above their highest value, 7.65. Its legs end at 7.84, the
    // stars stand on 7.93 and the p text hangs from 7.81.
    const double y_bar = 7.9, h = 0.06;
    line(ax, {1, 1, 2, 2}, {y_bar - h, y_bar, y_bar, y_bar - h}, {.color = parse_color("black"), .width = 2, .zorder = 5});
    text(ax, 1.5, y_bar + 0.03, "***", {.size = 9, .weight = FontWeight::bold, .ha = HAlign::center, .va = VAlign::bottom});
    text(ax, 1.5, y_bar - h - 0.03, "p=<0.001", {.size = 7, .ha = HAlign::center, .va = VAlign::top});
    ax.x.tick_positions = {1, 2, 3};
    // Labels pair with tick_positions by index, so both lists need the same length. The gallery
    // test searches the SVG for the Korean one.
    ax.x.tick_labels = {"MST_data_P1_L1_pH7", "MST_data_한국어_그룹", "MST_data_P1_L1_pH8"};
    ax.x.tick_label_rotation = 45;
    ax.x.tick_label_ha = HAlign::right;
    ax.x.tick_label_weight = FontWeight::bold;
    set_xlim(ax, 0.5, 3.5);
    set_ylim(ax, 5.0, 9.1);
    ax.x.major = {.length = 6, .width = 2, .label_size = 12};
    ax.y.major = {.length = 6, .width = 2, .label_size = 12};
    ax.y.label = {.text = "Binding Affinity ($pK_d$)", .size = 10, .weight = FontWeight::bold, .pad = 15};
    ax.title = {.text = "Comparative Binding Analysis", .size = 10, .weight = FontWeight::bold, .pad = 25};
    ax.spine_top.visible = false;
    ax.spine_right.visible = false;
    grid(ax.y, true, {.width = 1, .dash = Dash::dashed, .alpha = 0.3, .zorder = 0});
    tight_layout(fig);
    subplots_adjust(fig, {.left = 0.10, .bottom = 0.15, .right = 0.95, .top = 0.92});
    return fig;
}

// A 2 × 2 grid: histogram, dash patterns and markers, text alignment and
// rotation, negative linear ticks with minor ticks and an inward tick style.
inline Figure primitives_figure() {
    Figure fig = make_figure(12, 10);
    // The pointers lead to axes owned by fig, so they are used only while it is being built here.
    std::vector<Axes*> p = add_subplots(fig, 2, 2);
    std::vector<double> values;
    std::mt19937 gen(11);
    std::normal_distribution<double> nd(0.0, 0.02);
    for (int i = 0; i < 60; ++i) values.push_back(nd(gen));
    hist(*p[0], values, 15, {.edge = parse_color("black"), .alpha = 0.7});
    p[0]->title = {.text = "Histogram, 15 bins", .weight = FontWeight::bold};
    grid(p[0]->y, true, {.alpha = 0.3});

    const Dash dashes[] = {Dash::solid, Dash::dashed, Dash::dotted, Dash::dashdot};
    const char* names[] = {"solid", "dashed", "dotted", "dashdot"};
    // Line i zigzags between i and i + 0.5 and is i + 1 wide. The highest reaches 3.5, which
    // leaves the marker rows at 4.5 and above clear.
    for (int i = 0; i < 4; ++i)
        line(*p[1], {0, 1, 2, 3}, {double(i), i + 0.5, double(i), i + 0.5},
             {.width = 1.0 + i, .dash = dashes[i], .label = names[i]});
    scatter(*p[1], {0.5, 1.5, 2.5}, {4.5, 4.5, 4.5}, {.marker = Marker::circle, .size = 80, .label = "circle"});
    scatter(*p[1], {0.5, 1.5, 2.5}, {5.2, 5.2, 5.2},
            {.marker = Marker::diamond, .size = 80, .face = parse_color("white"), .edge = parse_color("black"),
             .label = "diamond"});
    scatter(*p[1], {0.5, 1.5, 2.5}, {5.9, 5.9, 5.9}, {.marker = Marker::square, .size = 80, .alpha = 0.4, .label = "square"});
    legend(*p[1], {.loc = LegendLoc::center_right});
    p[1]->title = {.text = "Lines, markers, legend", .weight = FontWeight::bold};

    Axes& t = *p[2];
    const HAlign has[] = {HAlign::left, HAlign::center, HAlign::right};
    const VAlign vas[] = {VAlign::top, VAlign::center, VAlign::baseline, VAlign::bottom};
    // Goes through all twelve pairs of horizontal and vertical alignment. The red dot marks the
    // anchor, so a misaligned text shows at once.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            scatter(t, {i * 1.0}, {j * 1.0}, {.size = 16, .face = parse_color("red"), .zorder = 4});
            // The braces are math text for a subscript and a superscript; the loop counter is not
            // inserted.
            text(t, i, j, "Align $x_{i}^{2}$", {.size = 9, .ha = has[i], .va = vas[j]});
        }
    text(t, 1, -0.7, "rotated 30\u00b0", {.size = 10, .weight = FontWeight::bold, .ha = HAlign::center,
                                           .va = VAlign::center, .rotation = 30});
    text(t, 2.2, -0.7, "그룹 이름 (Korean)", {.size = 10, .ha = HAlign::left, .va = VAlign::center});
    t.x.label = {.text = "Text alignment: $K_d$, $R^2$, $pK_d$, $10^{-9}$", .weight = FontWeight::bold};
    t.title = {.text = "Text", .weight = FontWeight::bold};
    set_xlim(t, -1, 4);
    // Starts below the lowest row of anchors to make room for the two texts at -0.7.
    set_ylim(t, -1.3, 3.8);

    Axes& n = *p[3];
    std::vector<double> xs, ys;
    for (int i = 0; i <= 100; ++i) {
        // 101 points from -2 to 2 in steps of 0.04. The x value is pushed first because the next
        // line reads it back.
        xs.push_back(-2.0 + i * 0.04);
        ys.push_back(-0.35 * std::sin(xs.back() * 2));
    }
    line(n, xs, ys, {.width = 2});
    axhline(n, 0.0, {.color = parse_color("red"), .width = 2, .dash = Dash::dashed});
    n.y.minor_visible = true;
    n.x.minor_visible = true;
    n.x.major.direction = TickDir::in;
    n.y.major.direction = TickDir::inout;
    n.x.label = {.text = "Negative ticks with hyphen-minus"};
    // The root sign is a plain character outside math text, so the font itself has to supply it.
    n.y.label = {.text = "\u221a|Residuals|", .weight = FontWeight::bold};
    n.title = {.text = "Linear ticks, minor ticks, in/inout", .weight = FontWeight::bold};
    grid(n.x, true, {.alpha = 0.3});
    grid(n.y, true, {.alpha = 0.3});
    tight_layout(fig);
    return fig;
}

}  // namespace mst::plot::testing
