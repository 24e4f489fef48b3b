/*
 * Draws the four diagnostic panels of a fit from its fitted values and residuals: residuals
 * against fit, normal probability plot, histogram and scale-location plot. The probability plot
 * takes the most work: the residuals are sorted, paired with normal quantiles of Filliben's
 * medians, and given a least-squares line. The other panels use the residuals in their incoming
 * order or just their distribution. The caller gets the finished figure back, and nothing is saved
 * here.
 */
#include "group/residual_figure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "figures/figure_style.hpp"
#include "plot/figure.hpp"
#include "plot/layout.hpp"
#include "stats/distributions.hpp"

namespace mst {
namespace {

constexpr double FIGURE_WIDTH_IN = 12.0;
constexpr double FIGURE_HEIGHT_IN = 10.0;
constexpr double AXIS_LABEL_SIZE_PT = 9.0;   // bold axis labels of the panels
constexpr double TITLE_SIZE_PT = 10.0;       // bold panel titles
constexpr double TICK_LABEL_SIZE_PT = 8.0;
constexpr double POINT_AREA_PT2 = 50.0;      // scatter markers, square points
constexpr double POINT_ALPHA = 0.6;
constexpr double GRID_ALPHA = 0.3;
constexpr double HIST_ALPHA = 0.7;
constexpr int HIST_BINS = 15;
constexpr double QQ_MARKER_PT = 6.0;         // diameter of the probability-plot points
constexpr double QQ_LINE_WIDTH_PT = 1.5;
constexpr double ZERO_LINE_WIDTH_PT = 2.0;
constexpr std::string_view FIRST_COLOR = "#1f77b4";   // the facility's first default colour
constexpr std::string_view QQ_LINE_COLOR = "#d62728";

// Gives a panel its texts, sizes and grid. Horizontal grid lines are drawn in each case, vertical
// ones only on request, which the histogram declines.
void style_panel(plot::Axes& ax, const std::string& x_label, const std::string& y_label, const std::string& title,
                 bool vertical_grid, double label_size = AXIS_LABEL_SIZE_PT,
                 plot::FontWeight label_weight = plot::FontWeight::bold) {
    ax.x.label = {.text = x_label, .size = label_size, .weight = label_weight};
    ax.y.label = {.text = y_label, .size = label_size, .weight = label_weight};
    ax.title = {.text = title, .size = TITLE_SIZE_PT, .weight = plot::FontWeight::bold};
    ax.x.major.label_size = TICK_LABEL_SIZE_PT;
    ax.y.major.label_size = TICK_LABEL_SIZE_PT;
    const plot::GridStyle grid_style{.alpha = GRID_ALPHA};
    if (vertical_grid) plot::grid(ax.x, true, grid_style);
    plot::grid(ax.y, true, grid_style);
}

// Shared by the two scatter panels, so that residuals look the same in both.
plot::MarkerStyle residual_points() {
    return {.size = POINT_AREA_PT2, .face = plot::parse_color(FIRST_COLOR), .alpha = POINT_ALPHA};
}

}  // namespace

// Estimates the median position, as a probability, of each of m ordered uniform samples, in
// ascending order. For m = 3 the result is 0.2063, 0.5, 0.7937: the middle one is (2 - 0.3175) /
// 3.365, the last is 0.5^(1/3), and the first mirrors the last.
std::vector<double> filliben_medians(std::size_t m) {
    std::vector<double> u(m);
    if (m == 0) return u;
    const double dm = static_cast<double>(m);
    // Only the inner positions use this formula. The bound is written i + 1 < m because both ends
    // are set separately below; with m of 1 or 2 the loop does nothing.
    for (std::size_t i = 1; i + 1 < m; ++i) u[i] = (static_cast<double>(i + 1) - 0.3175) / (dm + 0.365);
    u[m - 1] = std::pow(0.5, 1.0 / dm);
    // Needs the last element set first. For m = 1 both lines address the same element, which stays
    // 0.5.
    u[0] = 1.0 - u[m - 1];
    return u;
}

// Ordinary least squares of y on x over the length the two have in common. For x = 0, 1, 2 and y =
// 1, 3, 5 the means are 1 and 3, sxy is 4 and sxx is 2, giving slope 2 and intercept 3 - 2 * 1 =
// 1.
LineFit least_squares_line(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    // A single point or equal x values fix no slope, so both results are NaN. This also covers
    // empty input, whose means are already 0 / 0.
    if (n < 2 || sxx == 0.0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const double slope = sxy / sxx;
    return {slope, my - slope * mx};
}

// The two vectors are paired by index: residuals[i] belongs to y_pred[i].
plot::Figure residual_figure(const std::vector<double>& y_pred, const std::vector<double>& residuals) {
    plot::Figure fig = plot::make_figure(FIGURE_WIDTH_IN, FIGURE_HEIGHT_IN);
    const std::vector<plot::Axes*> panels = plot::add_subplots(fig, 2, 2);

    // Residuals against fitted values, with the zero line across the panel.
    plot::Axes& fitted = *panels[0];
    plot::scatter(fitted, y_pred, residuals, residual_points());
    plot::axhline(fitted, 0.0,
                  {.color = plot::parse_color("red"), .width = ZERO_LINE_WIDTH_PT, .dash = plot::Dash::dashed});
    style_panel(fitted, "Fitted Values", "Residuals", "Residuals vs Fitted", true);

    // Normal probability plot against Filliben's order-statistic medians.
    plot::Axes& qq = *panels[1];
    // A copy is sorted because the scale-location panel further down still needs the residuals in
    // step with y_pred.
    std::vector<double> ordered = residuals;
    std::sort(ordered.begin(), ordered.end());
    std::vector<double> quantiles;
    for (double u : filliben_medians(ordered.size())) quantiles.push_back(normal_quantile(u));
    // The i-th smallest residual is set against the i-th quantile. Normally distributed residuals
    // lie near a line whose slope is about their deviation and whose intercept is about their
    // mean.
    const LineFit fit = least_squares_line(quantiles, ordered);
    std::vector<double> fitted_line;
    for (double q : quantiles) fitted_line.push_back(fit.slope * q + fit.intercept);
    // Without a dash pattern the points are not joined, leaving only the circles set through the
    // returned reference before the next line is added.
    plot::Line& points = plot::line(qq, quantiles, ordered,
                                    {.color = plot::parse_color(FIRST_COLOR), .dash = plot::Dash::none});
    points.marker = plot::Marker::circle;
    points.marker_size = QQ_MARKER_PT;
    plot::line(qq, quantiles, fitted_line, {.color = plot::parse_color(QQ_LINE_COLOR), .width = QQ_LINE_WIDTH_PT});
    style_panel(qq, "Theoretical quantiles", "Ordered Values", "Q-Q Plot (Normality Test)", true, 0.0,
                plot::FontWeight::normal);

    // Histogram of the residuals.
    plot::Axes& histogram = *panels[2];
    plot::hist(histogram, residuals, HIST_BINS,
               {.face = plot::parse_color(FIRST_COLOR), .edge = plot::parse_color("black"), .alpha = HIST_ALPHA});
    style_panel(histogram, "Residuals", "Frequency", "Distribution of Residuals", false);

    // Scale-location: square root of the absolute residual.
    plot::Axes& scale = *panels[3];
    std::vector<double> root_abs;
    // The sign is dropped so that only the size of the scatter shows: residuals of -0.04 and 0.04
    // both plot at 0.2.
    for (double r : residuals) root_abs.push_back(std::sqrt(std::abs(r)));
    plot::scatter(scale, y_pred, root_abs, residual_points());
    style_panel(scale, "Fitted Values", "\u221a|Residuals|", "Scale-Location Plot", true);

    // Comes after the panels have their titles and axis labels, since these are what the spacing
    // has to make room for.
    plot::tight_layout(fig);
    return fig;
}

}  // namespace mst
