#pragma once
// The binding superplot of a group and its caption.
//
// On a logarithmic concentration axis the superplot shows each replicate's own
// fitted curve (dashed, in greys), every normalised point, the mean ± SD per
// concentration, and the global fitted curve with its pointwise 95 % band in
// the colour of one theme, plus a box stating the global Kd ± SE and R².
// One figure per theme: "MST_Superplot_{theme}.png/.svg", captioned by
// "Figure_Caption_{theme}.txt".
//
// The band comes from propagating the variance of Kd through the fraction-bound
// model (the only fitted parameter), with T the target concentration:
//   A = x + T + Kd,  B = sqrt(max(A² - 4 x T, 1e-20)),
//   dF/dKd = (1 - A / B) / (2 T),
//   half-width(x) = z · sqrt((dF/dKd)² · var(Kd)),  z = Φ⁻¹((1 + confidence) / 2).
// z is the exact normal quantile (1.959964... at 95 %), not the rounded 1.96.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "fit/model_fit.hpp"
#include "plot/color.hpp"
#include "plot/figure.hpp"

namespace mst {

// Result of calculate_confidence_interval: one half-width per grid
// concentration and the variance of Kd that produced them (M²).
struct ConfidenceBand {
    std::vector<double> half_widths;
    double kd_variance = 0.0;
};

// Pointwise half-widths of the band around the global curve at every x_fit
// (molar), from element (0, 0) of the fit's covariance `pcov`. Never throws;
// an infinite variance gives infinite half-widths (NaN where dF/dKd is 0).
ConfidenceBand calculate_confidence_interval(std::span<const double> x_fit, double kd,
                                             const Eigen::MatrixXd& pcov, double target_conc,
                                             double confidence = 0.95);

// The 14-line figure caption (no line break after the last line). Numbers in
// nM with one decimal, R² with four; inf / nan spelt as in the reports.
std::string generate_figure_caption(double global_kd, double kd_error, double r2, std::size_t n_replicates,
                                    double target_conc, std::string_view theme_name);

// The global fit of a two-parameter model (fitted target or Hill), as its
// superplot and caption state it.
struct CurveParameters {
    SignalModel model = SignalModel::hill;
    double first = 0.0, first_se = 0.0;    // Kd or EC50 (molar) and its SE
    double second = 0.0, second_se = 0.0;  // the fitted target (molar) or n, and its SE
    double r2 = 0.0;
};

// The caption of such a superplot: the model, its parameters (an EC50 is
// never called Kd), the stated target for the fitted-target model.
std::string model_figure_caption(const CurveParameters& global, std::size_t n_replicates, double target_conc,
                                 std::string_view theme_name);

// Pointwise half-widths of the band around a two-parameter model's global
// curve: the delta method with the curve's central-difference gradient in
// both parameters and their 2 x 2 covariance pcov.
std::vector<double> model_band_half_widths(std::span<const double> x_fit, const CurveParameters& global,
                                           const Eigen::MatrixXd& pcov, double confidence = 0.95);

// Grey of replicate curve i (from 0) of num_inds: position 0.3 … 0.6 on the
// nine-class sequential Greys scale (0.3 alone for a single replicate).
plot::Color replicate_shade(std::size_t i, std::size_t num_inds);

// Legend text of replicate curve i (from 0) of num_inds, or "" when it gets
// no entry: with more than five replicates only the first three and the last
// two are labelled.
std::string replicate_label(std::size_t i, std::size_t num_inds, double kd);

// The 1000-point curve grid, evenly spaced in log10 from x_min / 3 to 3 x_max.
std::vector<double> curve_grid(double x_min, double x_max);

// Y range of the superplot: the smallest / largest point (missing points
// ignored) or band value, whichever lies further out, widened by 0.15. A band
// holding a NaN leaves that side to the points; an infinite band gives an
// infinite limit.
std::pair<double, double> superplot_y_limits(std::span<const double> points, std::span<const double> band_low,
                                             std::span<const double> band_high);

// Every included normalised point of every replicate (all_data).
struct SuperplotPoints {
    std::span<const double> Conc;           // molar
    std::span<const double> FractionBound;
};

// Per-concentration statistics (stats_df), ascending concentration.
struct SuperplotMeans {
    std::span<const double> Conc;  // molar
    std::span<const double> Mean;
    std::span<const double> Std;
};

// One theme's superplot, laid out. A y range that is not finite (an infinite
// Kd variance) throws std::invalid_argument.
plot::Figure superplot_figure(const SuperplotPoints& all_data, const SuperplotMeans& stats_df, double global_kd,
                              const Eigen::MatrixXd& pcov_g, double r2, std::span<const double> replicate_kds,
                              std::string_view theme_color, double target_conc);

// The superplot of a two-parameter model: the same figure with each
// replicate's curve from its (Kd, T) or (EC50, n), the global curve and its
// band (model_band_half_widths), labels and box naming EC50 or Kd and the
// second parameter.
plot::Figure model_superplot_figure(const SuperplotPoints& all_data, const SuperplotMeans& stats_df,
                                    const CurveParameters& global, const Eigen::MatrixXd& pcov_g,
                                    std::span<const std::array<double, 2>> replicate_params,
                                    std::string_view theme_color);

// "MST_Superplot_{theme_name}", the base name of its files.
std::string superplot_name(std::string_view theme_name);

// "Figure_Caption_{theme_name}.txt", the caption of that theme's superplot.
std::string figure_caption_file(std::string_view theme_name);

}  // namespace mst
