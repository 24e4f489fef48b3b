/*
 * Builds the superplot of a binding analysis as a plot::Figure, together with its caption text and
 * the names of its files; nothing here writes to disk. There is one way in for a model with a
 * stated target concentration and one for a two-parameter fit (Hill slope or fitted target). Both
 * evaluate the replicate and global curves on one log-spaced grid, work out the half widths of the
 * confidence band and the labels, and hand them as SuperplotCurves to draw_superplot, which does
 * the drawing for both. Concentrations are held in molar and multiplied by 1e9 where a text gives
 * them in nM. The functions keep no state between calls.
 */
#include "figures/superplot.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "figures/figure_style.hpp"
#include "fit/binding_model.hpp"
#include "fit/model_fit.hpp"
#include "plot/figure.hpp"
#include "plot/layout.hpp"
#include "stats/distributions.hpp"
#include "text/number_text.hpp"

namespace mst {
namespace {

constexpr double FIGURE_WIDTH_IN = 10.0;
constexpr double FIGURE_HEIGHT_IN = 8.0;
constexpr std::size_t CURVE_POINTS = 1000;
constexpr double GRID_SPAN_FACTOR = 3.0;  // the curves reach a factor 3 beyond the data
constexpr double BAND_SQRT_FLOOR = 1e-20;  // floor under the discriminant of the band's derivative
constexpr double BAND_CONFIDENCE = 0.95;
constexpr double Y_MARGIN = 0.15;          // added below and above the data and band

constexpr double TEXT_SIZE_L = 11.0;  // axis labels, points
constexpr double TEXT_SIZE_M = 9.0;   // tick labels and statistics box
constexpr double TEXT_SIZE_S = 7.0;   // legend

// Grey positions of the first and last replicate curve on the Greys scale.
constexpr double SHADE_FIRST = 0.3;
constexpr double SHADE_LAST = 0.6;
// With more replicates than this, only the first and last few are labelled.
constexpr std::size_t ALL_LABELLED_MAX = 5;
// Head and tail together make ALL_LABELLED_MAX, so a gap first opens at six replicates: 1, 2, 3, 5
// and 6 are labelled and 4 is not.
constexpr std::size_t LABELLED_HEAD = 3;
constexpr std::size_t LABELLED_TAIL = 2;

// z-orders, bottom to top.
constexpr double Z_GRID = 0.0;
constexpr double Z_POINTS = 1.0;
constexpr double Z_REPLICATES = 2.0;
constexpr double Z_BAND = 3.0;
// The means lie over the band and the replicate curves but under the global curve, which therefore
// crosses their markers.
constexpr double Z_MEANS = 5.0;
constexpr double Z_GLOBAL = 6.0;
constexpr double Z_STATS_BOX = 10.0;

// Frame of the statistics text box.
struct BoxStyle {
    std::string_view boxstyle;   // rounded rectangle, padding 0.6 x font size
    std::string_view facecolor;
    double alpha;                // opacity of fill and frame
    std::string_view edgecolor;
    double linewidth;            // frame width in points
};
// stats_box_frame() parses the first text, so it has to keep the form of a shape name, a comma and
// "pad=" with a number, without spaces.
constexpr BoxStyle BOX_STYLE{"round,pad=0.6", "white", 0.95, "#d0d0d0", 1.5};

// The frame of the statistics box from BOX_STYLE
// ("round,pad=0.6" or "square,pad=…"; the padding defaults to 0.3).
plot::TextBox stats_box_frame() {
    // Padding is left at the default of TextBox here and replaced below when the style text gives
    // one.
    plot::TextBox box{.face = plot::parse_color(BOX_STYLE.facecolor),
                      .edge = plot::parse_color(BOX_STYLE.edgecolor),
                      .edge_width = BOX_STYLE.linewidth,
                      .alpha = BOX_STYLE.alpha};
    const std::string_view style_text = BOX_STYLE.boxstyle;
    const std::size_t comma = style_text.find(',');
    // Without a comma the position is npos and substr takes the whole text, so a bare "round"
    // works too. Any other shape name gives square corners.
    box.rounded = style_text.substr(0, comma) == "round";
    if (comma != std::string_view::npos) {
        const std::string_view option = style_text.substr(comma + 1);
        constexpr std::string_view pad_key = "pad=";
        // An option with another key, or with a space before it, is passed over and the default
        // padding stays.
        if (option.starts_with(pad_key)) {
            const std::string_view value = option.substr(pad_key.size());
            double pad = 0.0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), pad);
            // from_chars stops at the first character that cannot belong to the number, so "0.6x"
            // gives 0.6 without an error code; comparing the end is what refuses it. The error
            // code covers an empty or non-numeric value.
            if (ec != std::errc{} || end != value.data() + value.size())
                throw std::invalid_argument(fmt::format("Unknown box style: {}", style_text));
            box.pad = pad;
        }
    }
    return box;
}

// Smallest / largest value ignoring NaN; NaN when there is none.
double nan_min(std::span<const double> v) {
    // NaN doubles as the mark for "no number seen yet": the first number replaces it through the
    // isnan(out) test, since a comparison with NaN is false. For NaN, 0.4, 0.1 the result goes
    // from NaN to 0.4 to 0.1.
    double out = std::numeric_limits<double>::quiet_NaN();
    for (double x : v)
        if (!std::isnan(x) && (std::isnan(out) || x < out)) out = x;
    return out;
}
double nan_max(std::span<const double> v) {
    double out = std::numeric_limits<double>::quiet_NaN();
    for (double x : v)
        if (!std::isnan(x) && (std::isnan(out) || x > out)) out = x;
    return out;
}

// Smallest / largest value, NaN as soon as one value is NaN.
double strict_min(std::span<const double> v) {
    // An empty span returns +infinity, which lower_of() never takes over the points' minimum.
    double out = std::numeric_limits<double>::infinity();
    for (double x : v) {
        // The test has to be explicit: std::min(out, x) with a NaN x returns out, and the NaN
        // would be lost.
        if (std::isnan(x)) return x;
        out = std::min(out, x);
    }
    return out;
}
double strict_max(std::span<const double> v) {
    double out = -std::numeric_limits<double>::infinity();
    for (double x : v) {
        // As in strict_min, std::max would drop the NaN without this test.
        if (std::isnan(x)) return x;
        out = std::max(out, x);
    }
    return out;
}

// The band's extreme only replaces the points' extreme when it is a number
// and lies beyond it; a NaN band leaves the points' extreme standing.
double lower_of(double points, double band) { return band < points ? band : points; }
double upper_of(double points, double band) { return band > points ? band : points; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes of non-ASCII text become where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Sets scale, grid, ticks and labels before any data is drawn. The x axis is logarithmic, so it
// has no place for a concentration of zero; the y axis keeps its linear scale.
void style_axes(plot::Axes& ax) {
    ax.x.scale = plot::Scale::log;

    const plot::GridStyle major_grid{.color = plot::parse_color("#f0f0f0"), .alpha = 0.8, .zorder = Z_GRID};
    const plot::GridStyle minor_grid{
        .color = plot::parse_color("#f8f8f8"), .dash = plot::Dash::dotted, .alpha = 0.5, .zorder = Z_GRID};
    plot::grid(ax.x, true, major_grid);
    plot::grid(ax.y, true, major_grid);
    plot::grid(ax.x, false, minor_grid);  // the linear y axis has no minor ticks

    const plot::TickStyle major{
        .direction = plot::TickDir::out, .length = 8.0, .width = 2.0, .label_size = TEXT_SIZE_M};
    ax.x.major = major;
    ax.y.major = major;
    ax.x.minor = {.direction = plot::TickDir::out, .length = 5.0, .width = 1.5};

    ax.x.label = {.text = "Ligand Concentration [M]", .size = TEXT_SIZE_L, .weight = plot::FontWeight::bold,
                  .pad = 12.0};
    ax.y.label = {.text = "Normalized Fraction Bound", .size = TEXT_SIZE_L, .weight = plot::FontWeight::bold,
                  .pad = 12.0};
}

// Takes Kd and its error in molar: 2.5e-8 and 3e-9 read "25.0 ± 3.0 nM". The parts between dollar
// signs are math text.
std::string stats_box_text(double global_kd, double kd_error, double r2) {
    return fmt::format("Binding Analysis\n\n$K_d$ = {} \u00b1 {} nM\n\n$R^2$ = {}", fixed(global_kd * 1e9, 1),
                       fixed(kd_error * 1e9, 1), fixed(r2, 4));
}

}  // namespace

// Propagates the variance of Kd through the derivative of the 1:1 binding curve with depletion, F
// = (a - b) / (2t), where a = x + t + Kd and b = sqrt(a² - 4xt). With x = t = Kd = 1, a is 3, b is
// 2.236 and the derivative is -0.171; a standard error of 0.1 in Kd then gives a half width of
// 1.96 × 0.0171 = 0.033. The target concentration is a divisor and must be above zero.
ConfidenceBand calculate_confidence_interval(std::span<const double> x_fit, double kd, const Eigen::MatrixXd& pcov,
                                             double target_conc, double confidence) {
    const double t = target_conc;
    ConfidenceBand band;
    // Handed back with the widths, so that superplot_figure() takes the error in the statistics
    // box from the same variance as the band.
    band.kd_variance = pcov(0, 0);
    // The interval is two-sided: a confidence of 0.95 leaves 0.025 in each tail, so the quantile
    // is taken at 0.975 and z is about 1.96.
    const double z = normal_quantile((1.0 + confidence) / 2.0);
    band.half_widths.reserve(x_fit.size());
    for (double x : x_fit) {
        const double a = x + t + kd;
        // The discriminant falls to zero when x equals t and Kd is zero, and rounding may take it
        // below. The floor keeps b at 1e-10 or more, so that neither the root nor the division by
        // b breaks down.
        const double b = std::sqrt(std::max(a * a - 4.0 * x * t, BAND_SQRT_FLOOR));
        const double d_fraction_d_kd = (1.0 / (2.0 * t)) * (1.0 - a / b);
        // Squaring and taking the root gives the size of the derivative without its sign, times
        // the standard error of Kd, so a half width is not negative.
        const double se = std::sqrt(d_fraction_d_kd * d_fraction_d_kd * band.kd_variance);
        band.half_widths.push_back(z * se);
    }
    return band;
}

namespace {

// The caption's frame around its parameter and model lines (`fit` names the
// global curve: "binding curve" or "curve").
std::string caption_frame(std::size_t n_replicates, std::string_view theme_name, std::string_view fit,
                          const std::string& parameters_and_model) {
    // The inserted parameter and model text must end with a newline of its own; the one that
    // follows it here then makes the blank line before the closing paragraph.
    return fmt::format(
        "Figure: MST binding analysis showing normalized fraction bound as a function of ligand concentration.\n"
        "\n"
        "Data points represent individual replicates (gray circles, n={} biological replicates). \n"
        "Mean values with standard deviation are shown as black circles with error bars. \n"
        "Individual fits for each replicate are shown as dashed gray lines. \n"
        "The global fit (solid {} line) represents the best-fit {} for all data combined, \n"
        "with the 95% confidence interval shown as a shaded band.\n"
        "\n"
        "{}"
        "\n"
        "Error bars represent standard deviation. The confidence interval was calculated using error propagation \n"
        "from the covariance matrix of the fitted parameters.",
        n_replicates, ascii_lower(theme_name), fit, parameters_and_model);
}

}  // namespace

std::string generate_figure_caption(double global_kd, double kd_error, double r2, std::size_t n_replicates,
                                    double target_conc, std::string_view theme_name) {
    return caption_frame(
        n_replicates, theme_name, "binding curve",
        fmt::format("Binding parameters: Kd = {} \u00b1 {} nM (mean \u00b1 SEM), R\u00b2 = {}. \n"
                    "Target concentration: {} nM. \n"
                    "Data were fitted using a 1:1 binding model accounting for target concentration depletion.\n",
                    fixed(global_kd * 1e9, 1), fixed(kd_error * 1e9, 1), fixed(r2, 4), fixed(target_conc * 1e9, 1)));
}

// The meaning of global.second depends on the model: a Hill slope, printed as it is because it has
// no unit, or a fitted target concentration, scaled to nM like global.first. A slope at the bound
// of its fit is given without a standard error.
std::string model_figure_caption(const CurveParameters& global, std::size_t n_replicates, double target_conc,
                                 std::string_view theme_name) {
    const bool hill = global.model == SignalModel::hill;
    const std::string parameters =
        hill ? fmt::format("Binding parameters: EC50 = {} \u00b1 {} nM, Hill slope n = {} (estimate "
                           "\u00b1 SE), R\u00b2 = {}. \n",
                           fixed(global.first * 1e9, 1), fixed(global.first_se * 1e9, 1),
                           hill_slope_at_bound(global.second)
                               ? fixed(global.second, 2) + " (at the bound of its fit: not determined)"
                               : fixed(global.second, 2) + " \u00b1 " + fixed(global.second_se, 2),
                           fixed(global.r2, 4))
             : fmt::format("Binding parameters: Kd = {} \u00b1 {} nM, fitted active target concentration = {} "
                           "\u00b1 {} nM (estimate \u00b1 SE), R\u00b2 = {}. \n"
                           "Stated target concentration: {} nM. \n",
                           fixed(global.first * 1e9, 1), fixed(global.first_se * 1e9, 1),
                           fixed(global.second * 1e9, 1), fixed(global.second_se * 1e9, 1), fixed(global.r2, 4),
                           fixed(target_conc * 1e9, 1));
    const std::string model =
        hill ? "Data were fitted using the Hill equation, F = F_unbound + (F_bound - F_unbound) c^n / (EC50^n + c^n); "
               "EC50 is the concentration of half-maximal change, not a dissociation constant.\n"
             : "Data were fitted using a 1:1 binding model accounting for target concentration depletion, with the "
               "active target concentration fitted (within 1/20 to 20 times the stated one).\n";
    // Parameters and model go in as an argument, not as part of the format string, so their text
    // is not searched for braces again.
    return caption_frame(n_replicates, theme_name, "curve", parameters + model);
}

// Spreads the replicates evenly over the grey range: four of them get 0.3, 0.4, 0.5 and 0.6. The
// last is set to SHADE_LAST directly, free of rounding, and a single replicate gets SHADE_FIRST,
// which also avoids dividing by zero.
plot::Color replicate_shade(std::size_t i, std::size_t num_inds) {
    double p = SHADE_FIRST;
    if (num_inds > 1) {
        p = i + 1 == num_inds ? SHADE_LAST
                              : SHADE_FIRST + static_cast<double>(i) * ((SHADE_LAST - SHADE_FIRST) /
                                                                        static_cast<double>(num_inds - 1));
    }
    return plot::sample_greys(p);
}

// Returns an empty label for a replicate in the unlabelled middle; its curve is still drawn.
// Numbers shown count from 1 and keep the replicate's own position, so eight replicates are
// labelled 1, 2, 3, 7 and 8.
std::string replicate_label(std::size_t i, std::size_t num_inds, double kd) {
    const bool labelled = num_inds <= ALL_LABELLED_MAX || i < LABELLED_HEAD || i + LABELLED_TAIL >= num_inds;
    if (!labelled) return {};
    return fmt::format("Ind. Fit {} ($K_d$={} nM)", i + 1, fixed(kd * 1e9, 1));
}

// The margin is an absolute amount of fraction bound, not a share of the range: points from 0 to 1
// and a band from -0.05 to 0.98 give -0.20 and 1.15. NaN points are ignored, while one NaN in a
// band edge discards that whole edge. Without a single numeric point the limits are NaN.
std::pair<double, double> superplot_y_limits(std::span<const double> points, std::span<const double> band_low,
                                             std::span<const double> band_high) {
    return {lower_of(nan_min(points), strict_min(band_low)) - Y_MARGIN,
            upper_of(nan_max(points), strict_max(band_high)) + Y_MARGIN};
}

// Spaces the points evenly in log10, so that they lie evenly along the logarithmic axis. For data
// from 1e-9 to 1e-6 the exponents run from -9.477 to -5.523 in 999 steps of about 0.00396. x_min
// must be above zero, as its logarithm is not finite otherwise.
std::vector<double> curve_grid(double x_min, double x_max) {
    const double a = std::log10(x_min / GRID_SPAN_FACTOR);
    const double b = std::log10(GRID_SPAN_FACTOR * x_max);
    const double step = (b - a) / static_cast<double>(CURVE_POINTS - 1);
    std::vector<double> grid(CURVE_POINTS);
    for (std::size_t i = 0; i < CURVE_POINTS; ++i) {
        // The last exponent is b itself, so that rounding in the multiplied steps cannot move the
        // end of the grid.
        const double exponent = i + 1 == CURVE_POINTS ? b : a + static_cast<double>(i) * step;
        grid[i] = std::pow(10.0, exponent);
    }
    return grid;
}

namespace {

// What the superplot draws of a model's fit on the curve grid.
struct SuperplotCurves {
    // Needs one entry in replicate_labels for each curve, empty where unlabelled, because
    // draw_superplot() indexes both by replicate without a check.
    std::vector<std::vector<double>> replicate_y;  // one curve per replicate
    std::vector<std::string> replicate_labels;
    // y_glob and half_widths need one value per grid point, as they are indexed together over
    // x_fit.
    std::vector<double> y_glob;
    std::vector<double> half_widths;  // of the band around y_glob
    std::string global_label;
    std::string box_text;
};

plot::Figure draw_superplot(const SuperplotPoints& all_data, const SuperplotMeans& stats_df,
                            const std::vector<double>& x_fit, const SuperplotCurves& curves,
                            std::string_view theme_color) {
    // The replicate count comes from the fitted curves, not from the data points; it sets the
    // shades and the n in the label of the means.
    const std::size_t num_inds = curves.replicate_y.size();
    const plot::Color theme = plot::parse_color(theme_color);

    plot::Figure fig = plot::make_figure(FIGURE_WIDTH_IN, FIGURE_HEIGHT_IN);
    plot::Axes& ax = plot::add_axes(fig);
    style_axes(ax);

    for (std::size_t i = 0; i < num_inds; ++i) {
        plot::line(ax, x_fit, curves.replicate_y[i],
                   {.color = replicate_shade(i, num_inds),
                    .width = 1.2,
                    .dash = plot::Dash::dashed,
                    .alpha = 0.5,
                    .zorder = Z_REPLICATES,
                    .label = curves.replicate_labels[i]});
    }
    plot::scatter(ax, {all_data.Conc.begin(), all_data.Conc.end()},
                  {all_data.FractionBound.begin(), all_data.FractionBound.end()},
                  {.marker = plot::Marker::circle,
                   .size = 45.0,
                   .face = plot::parse_color("#999999"),
                   .edge_width = 0.0,
                   .alpha = 0.3,
                   .zorder = Z_POINTS,
                   .label = "Individual Replicates"});

    plot::errorbar(ax, {stats_df.Conc.begin(), stats_df.Conc.end()}, {stats_df.Mean.begin(), stats_df.Mean.end()},
                   {stats_df.Std.begin(), stats_df.Std.end()},
                   {.bar_color = plot::parse_color("black"),
                    .bar_width = 1.5,
                    .cap_size = 5.0,
                    .cap_thickness = 1.5,
                    .marker = plot::Marker::circle,
                    .marker_size = 9.0,
                    .marker_face = plot::parse_color("white"),
                    .marker_edge = plot::parse_color("black"),
                    .marker_edge_width = 1.5,
                    .zorder = Z_MEANS,
                    .label = fmt::format("Mean \u00b1 SD (n={})", num_inds)});

    const std::vector<double>& y_glob = curves.y_glob;
    std::vector<double> band_low(x_fit.size()), band_high(x_fit.size());
    // The edges are not clipped to the range 0 to 1; the y limits below are widened to take them
    // in instead.
    for (std::size_t i = 0; i < x_fit.size(); ++i) {
        band_low[i] = y_glob[i] - curves.half_widths[i];
        band_high[i] = y_glob[i] + curves.half_widths[i];
    }
    plot::fill_between(ax, x_fit, band_low, band_high,
                       {.color = theme, .alpha = 0.2, .zorder = Z_BAND, .label = "95% Confidence Interval"});

    plot::line(ax, x_fit, y_glob,
               {.color = theme,
                .width = 4.0,
                .zorder = Z_GLOBAL,
                .label = curves.global_label});

    plot::text(ax, 0.03, 0.97, curves.box_text,
               {.size = TEXT_SIZE_M,
                .ha = plot::HAlign::left,
                .va = plot::VAlign::top,
                .line_spacing = 1.4,
                .zorder = Z_STATS_BOX},
               plot::Coord::axes, stats_box_frame());

    // Fails for a range that is not finite (an infinite Kd variance), before
    // anything is written.
    const auto [y_low, y_high] = superplot_y_limits(all_data.FractionBound, band_low, band_high);
    plot::set_ylim(ax, y_low, y_high);

    // Comes after all labelled items, because the entries are collected from the axes at this
    // moment; an item added later would be missing from the legend.
    plot::legend(ax, {.loc = plot::LegendLoc::lower_right,
                      .font_size = TEXT_SIZE_S,
                      .frame = true,
                      .rounded = false,
                      .face = plot::parse_color("white"),
                      .edge = plot::parse_color("#d0d0d0"),
                      .edge_width = 1.5,
                      .frame_alpha = 0.95,
                      .border_pad = 0.6,
                      .handle_length = 2.0,
                      .handle_text_pad = 0.8,
                      .column_spacing = 1.0,
                      .columns = 1,
                      .entries = plot::unique_legend_entries(plot::collect_legend_entries(ax))});

    plot::tight_layout(fig);
    // Follows tight_layout so that these fixed margins are the ones that stand, whatever the
    // length of the labels.
    plot::subplots_adjust(fig, {.left = 0.12, .bottom = 0.12, .right = 0.95, .top = 0.95});
    return fig;
}


// The grid of the curves: nothing without concentrations.
std::vector<double> grid_of(const SuperplotMeans& stats_df) {
    // For an empty range minmax_element returns the end twice, so the test has to come before the
    // iterators are read. The concentrations need not be sorted. An empty grid leads to empty
    // curves and an empty band.
    const auto [conc_min, conc_max] = std::minmax_element(stats_df.Conc.begin(), stats_df.Conc.end());
    return conc_min == stats_df.Conc.end() ? std::vector<double>{} : curve_grid(*conc_min, *conc_max);
}

}  // namespace

// Kd is the one fitted parameter here: replicate and global curves share the stated target
// concentration, and of pcov_g just the element (0, 0) is used.
plot::Figure superplot_figure(const SuperplotPoints& all_data, const SuperplotMeans& stats_df, double global_kd,
                              const Eigen::MatrixXd& pcov_g, double r2, std::span<const double> replicate_kds,
                              std::string_view theme_color, double target_conc) {
    const std::vector<double> x_fit = grid_of(stats_df);
    SuperplotCurves curves;
    for (std::size_t i = 0; i < replicate_kds.size(); ++i) {
        curves.replicate_y.push_back(global_binding_model(x_fit, replicate_kds[i], target_conc));
        curves.replicate_labels.push_back(replicate_label(i, replicate_kds.size(), replicate_kds[i]));
    }
    curves.y_glob = global_binding_model(x_fit, global_kd, target_conc);
    const ConfidenceBand band = calculate_confidence_interval(x_fit, global_kd, pcov_g, target_conc, BAND_CONFIDENCE);
    curves.half_widths = band.half_widths;
    curves.global_label = fmt::format("Global Fit ($K_d$={} nM)", fixed(global_kd * 1e9, 1));
    curves.box_text = stats_box_text(global_kd, std::sqrt(band.kd_variance), r2);
    return draw_superplot(all_data, stats_df, x_fit, curves, theme_color);
}

// Propagates the covariance of both parameters through numerical derivatives of the curve. The
// steps are relative because the parameters can differ by many orders of magnitude: an EC50 of
// 2e-8 is moved by 2e-14, a slope of 1.2 by 1.2e-6. Neither parameter may be exactly zero, since
// its step would be zero and the quotient 0/0.
std::vector<double> model_band_half_widths(std::span<const double> x_fit, const CurveParameters& global,
                                           const Eigen::MatrixXd& pcov, double confidence) {
    const double z = normal_quantile((1.0 + confidence) / 2.0);
    std::vector<double> half_widths(x_fit.size());
    // Central differences of the curve in each parameter (relative step 1e-6).
    const double h1 = 1e-6 * std::abs(global.first), h2 = 1e-6 * std::abs(global.second);
    const auto curve = [&](double first, double second) {
        return fraction_curve(global.model, x_fit, first, second);
    };
    // Each parameter is shifted alone while the other stays at its fitted value, which takes four
    // evaluations of the whole curve.
    const std::vector<double> up1 = curve(global.first + h1, global.second), down1 = curve(global.first - h1, global.second);
    const std::vector<double> up2 = curve(global.first, global.second + h2), down2 = curve(global.first, global.second - h2);
    for (std::size_t i = 0; i < x_fit.size(); ++i) {
        const double g1 = (up1[i] - down1[i]) / (2.0 * h1), g2 = (up2[i] - down2[i]) / (2.0 * h2);
        // The covariance term counts twice and may narrow the band. With g1 = 2, g2 = 1, variances
        // 0.01 and 0.04 and covariance -0.01 the sum is 0.04 - 0.04 + 0.04 = 0.04, a half width of
        // 1.96 × 0.2 = 0.39. Just one off-diagonal element is read, so the matrix must be
        // symmetric.
        const double variance = g1 * g1 * pcov(0, 0) + 2.0 * g1 * g2 * pcov(0, 1) + g2 * g2 * pcov(1, 1);
        // With strongly correlated parameters rounding can leave a tiny negative variance, which
        // becomes a width of zero instead of NaN. A variance that is NaN stays NaN, given this
        // order of the arguments to std::max.
        half_widths[i] = z * std::sqrt(std::max(variance, 0.0));
    }
    return half_widths;
}

// Each pair in replicate_params holds the parameters in the order of global.first and
// global.second: EC50 and slope, or Kd and target concentration. The target is thus part of each
// fit and no stated value is needed. The errors in the statistics box come from global, while
// pcov_g serves the band.
plot::Figure model_superplot_figure(const SuperplotPoints& all_data, const SuperplotMeans& stats_df,
                                    const CurveParameters& global, const Eigen::MatrixXd& pcov_g,
                                    std::span<const std::array<double, 2>> replicate_params,
                                    std::string_view theme_color) {
    const std::vector<double> x_fit = grid_of(stats_df);
    const bool hill = global.model == SignalModel::hill;
    // Single braces are right here, as this text is inserted as an argument; in the format string
    // of the box below they have to be doubled.
    const std::string potency = hill ? "EC$_{50}$" : "$K_d$";
    SuperplotCurves curves;
    const std::size_t n = replicate_params.size();
    for (std::size_t i = 0; i < n; ++i) {
        curves.replicate_y.push_back(fraction_curve(global.model, x_fit, replicate_params[i][0], replicate_params[i][1]));
        // The same rule as in replicate_label(), repeated because the parameter's name varies with
        // the model. A change to one must be made in the other for both kinds of superplot to
        // label the same replicates.
        const bool labelled = n <= ALL_LABELLED_MAX || i < LABELLED_HEAD || i + LABELLED_TAIL >= n;
        curves.replicate_labels.push_back(
            labelled ? fmt::format("Ind. Fit {} ({}={} nM)", i + 1, potency, fixed(replicate_params[i][0] * 1e9, 1))
                     : std::string());
    }
    curves.y_glob = fraction_curve(global.model, x_fit, global.first, global.second);
    curves.half_widths = model_band_half_widths(x_fit, global, pcov_g, BAND_CONFIDENCE);
    curves.global_label = fmt::format("Global Fit ({}={} nM)", potency, fixed(global.first * 1e9, 1));
    curves.box_text =
        hill ? fmt::format("Hill Fit\n\nEC$_{{50}}$ = {} \u00b1 {} nM\n\n$n$ = {} \u00b1 {}\n\n$R^2$ = {}",
                           fixed(global.first * 1e9, 1), fixed(global.first_se * 1e9, 1), fixed(global.second, 2),
                           fixed(global.second_se, 2), fixed(global.r2, 4))
             : fmt::format("Binding Analysis (fitted target)\n\n$K_d$ = {} \u00b1 {} nM\n\n$T$ = {} \u00b1 {} "
                           "nM\n\n$R^2$ = {}",
                           fixed(global.first * 1e9, 1), fixed(global.first_se * 1e9, 1),
                           fixed(global.second * 1e9, 1), fixed(global.second_se * 1e9, 1), fixed(global.r2, 4));
    return draw_superplot(all_data, stats_df, x_fit, curves, theme_color);
}

// A base name without extension, as save_figure_pair() appends ".png" and ".svg". The theme name
// keeps its case: "Blue" gives "MST_Superplot_Blue".
std::string superplot_name(std::string_view theme_name) { return "MST_Superplot_" + std::string(theme_name); }

// Unlike superplot_name(), this is a complete file name with its extension.
std::string figure_caption_file(std::string_view theme_name) {
    return "Figure_Caption_" + std::string(theme_name) + ".txt";
}

}  // namespace mst
