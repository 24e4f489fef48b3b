/*
 * Fits signal models to concentration and signal points by least squares, and compares fits
 * through aicc. The two models with two nonlinear parameters run as one pipeline: check the input,
 * choose a box of log10 bounds, scan it with grid_starts, start curve_fit from the lowest points
 * found, then let from_log_fit turn the winner into plain units. The quadratic model skips that
 * pipeline and repackages the result of fit_subset_global. The input checks must come first, since
 * the search divides by the number of points and takes logarithms of the bounds. Nothing is kept
 * between calls, and failures surface as FitError.
 */
#include "fit/model_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/profile_search.hpp"
#include "fit/robust_fit.hpp"

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Evaluation cap of one bounded fit, as in the replicate fit.
constexpr int kEvaluationCap = 5000;

// Search ranges of the two nonlinear parameters as log10 values: u is Kd or EC50, v is the target
// concentration or the slope n. The point counts include both ends and must be at least 2, because
// the spacing divides by count minus one.
struct LogBox {
    double u_lower, u_upper;
    int u_points;  // of the coarse grid
    double v_lower, v_upper;
    int v_points;
};

void check_points(std::span<const double> x, std::span<const double> y, std::string_view model) {
    // Tested before the lengths, so one empty and one filled list is reported as having no points
    // rather than as a mismatch.
    if (x.empty() || y.empty())
        throw FitError(fmt::format("the {} fit has no points to fit", model));
    if (x.size() != y.size())
        throw FitError(fmt::format("the {} fit got {} concentrations but {} signal values", model, x.size(),
                                   y.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw FitError(fmt::format("the {} fit cannot use point {} (concentration {}, signal {}): "
                                       "every value must be a finite number",
                                       model, i + 1, x[i], y[i]));
    }
}

// The last point returns upper itself, so rounding cannot push the grid past its bound. With lower
// -12, upper 0 and 49 points the step is 0.25, so i = 1 gives -11.75.
double grid_value(double lower, double upper, int points, int i) {
    return i == points - 1 ? upper : lower + (upper - lower) * i / (points - 1);
}

// The fractions bound of the two models at the grid's log10 parameters, in
// the form the grid evaluates thousands of times: no call per point, and for
// hill one exp per point instead of a pow ((EC50 / c)^n = e^(n (ln EC50 - ln c)),
// ln 0 = -inf giving the blank's 0). The fitter uses the models' own functions.
class HillGridFraction {
public:
    // Natural logarithms, unlike the log10 parameters, taken once here because they are the same
    // for the whole grid.
    explicit HillGridFraction(std::span<const double> x) : log_c_(x.size()) {
        for (std::size_t i = 0; i < x.size(); ++i) log_c_[i] = std::log(x[i]);
    }
    void operator()(double log10_ec50, double log10_n, std::span<double> out) const {
        const double n = std::pow(10.0, log10_n), log_ec50 = log10_ec50 * std::numbers::ln10;
        // At c = EC50 the exponent is 0 and the fraction is 1/2. With n = 2 and c a tenth of EC50
        // it is 2 ln 10, giving 1 / (1 + 100), about 0.0099.
        for (std::size_t i = 0; i < log_c_.size(); ++i) out[i] = 1.0 / (1.0 + std::exp(n * (log_ec50 - log_c_[i])));
    }

private:
    std::vector<double> log_c_;
};

class BindingGridFraction {
public:
    explicit BindingGridFraction(std::span<const double> x) : x_(x) {}
    void operator()(double log10_kd, double log10_t, std::span<double> out) const {
        fitted_target_fraction(x_, std::pow(10.0, log10_kd), std::pow(10.0, log10_t), out);
    }

private:
    // A view, not a copy: the caller's concentrations must outlive this object.
    std::span<const double> x_;
};

// Sum of squares of y against fractions f: with the least-squares plateaus
// (profiled) or with plateaus 0 and 1 (the fraction form). y is centred once;
// the same rule for an undetermined slope as plateau_profile.
class GridRss {
public:
    // y must not be empty, since the mean divides by its size, and must outlive the object, which
    // keeps only a view of it.
    GridRss(std::span<const double> y, bool profiled) : y_(y), centred_(y.size()), profiled_(profiled) {
        double mean = 0.0;
        for (double v : y) mean += v;
        mean /= static_cast<double>(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            centred_[i] = y[i] - mean;
            syy_ += centred_[i] * centred_[i];
        }
    }
    // The profiled form needs no explicit plateaus: the best line through (f, y) leaves Syy -
    // Sfy^2 / Sff. For y = 0, 1, 1 and f = 0, 0.5, 1, Syy is 0.667, Sfy 0.5 and Sff 0.5, which
    // leaves 0.167.
    double operator()(std::span<const double> f) const {
        const std::size_t m = f.size();
        if (!profiled_) {
            double s = 0.0;
            for (std::size_t i = 0; i < m; ++i) s += (y_[i] - f[i]) * (y_[i] - f[i]);
            // NaN becomes +inf so that later comparisons and sorts stay well ordered and
            // grid_starts can skip the cell.
            return std::isnan(s) ? kInf : s;
        }
        double f_mean = 0.0;
        for (std::size_t i = 0; i < m; ++i) f_mean += f[i];
        f_mean /= static_cast<double>(m);
        double sff = 0.0, sfy = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            const double d = f[i] - f_mean;
            sff += d * d;
            sfy += d * centred_[i];
        }
        if (std::isnan(sff + sfy)) return kInf;
        // Fractions whose root-mean-square spread is about 1e-12 or less count as flat. Dividing
        // by such an Sff would amplify rounding noise into a false good fit.
        const bool has_slope = sff > 0.0 && sff > 1e-24 * std::max(1.0, f_mean * f_mean) * static_cast<double>(m);
        // The clamp catches a slightly negative difference from rounding when the fit is nearly
        // exact. Without a slope the best curve is the mean of y, so the whole of Syy remains.
        return has_slope ? std::max(syy_ - sfy * sfy / sff, 0.0) : syy_;
    }

private:
    std::span<const double> y_;
    std::vector<double> centred_;
    // Sum of squares of y about its mean, which is the largest value the profiled form can give
    // for a finite sum.
    double syy_ = 0.0;
    bool profiled_;
};

struct GridPoint {
    double u = 0.0, v = 0.0, rss = kInf;
};

// The search of model_fit.hpp's top comment up to the fitter's starts: the
// coarse grid over the whole box, its lowest MODEL_GRID_REFINED_MINIMA local
// minima, and around each the fine grid (MODEL_REFINE_STEPS points per coarse
// step, one coarse step to every side); returns the lowest fine point of the
// lowest MODEL_REFINED_MINIMA neighbourhoods, lowest first. Throws FitError when no grid point has a finite
// sum of squares.
template <class Fraction>
std::vector<GridPoint> grid_starts(const Fraction& fraction, const GridRss& rss_of, std::size_t m, const LogBox& box,
                                   std::string_view model) {
    const int nu = box.u_points, nv = box.v_points;
    std::vector<double> f(m);
    // Stored row by row with u as the row, so cell (i, j) is at i * nv + j; the split back into i
    // and j below relies on this layout.
    std::vector<double> rss(static_cast<std::size_t>(nu * nv));
    const auto at = [nv](int i, int j) { return static_cast<std::size_t>(i * nv + j); };
    for (int i = 0; i < nu; ++i) {
        const double u = grid_value(box.u_lower, box.u_upper, nu, i);
        for (int j = 0; j < nv; ++j) {
            fraction(u, grid_value(box.v_lower, box.v_upper, nv, j), f);
            rss[at(i, j)] = rss_of(f);
        }
    }
    // Local minima of the grid: below every neighbour before it (row by row)
    // and not above any after it, so a flat stretch counts once.
    std::vector<std::size_t> minima;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            const double r = rss[at(i, j)];
            // Cells set to +inf cannot be a minimum, so they are left out here.
            if (!(r < kInf)) continue;
            bool minimum = true;
            for (int di = -1; di <= 1 && minimum; ++di) {
                for (int dj = -1; dj <= 1 && minimum; ++dj) {
                    const int a = i + di, b = j + dj;
                    // Neighbours outside the box are ignored, so a minimum may lie on an edge or
                    // corner.
                    if ((di == 0 && dj == 0) || a < 0 || a >= nu || b < 0 || b >= nv) continue;
                    const double other = rss[at(a, b)];
                    // If two adjacent cells both hold 0.5, the earlier one passes with <= and the
                    // later one fails with <.
                    minimum = at(a, b) < at(i, j) ? r < other : r <= other;
                }
            }
            if (minimum) minima.push_back(at(i, j));
        }
    }
    // The first cell holding the lowest finite value always passes the test above, so the list is
    // empty only when no cell is finite.
    if (minima.empty())
        throw FitError(fmt::format("the {} fit cannot start: its sum of squares is not finite anywhere", model));
    // Stable, so equal sums keep grid order and the choice of valleys is repeatable.
    std::stable_sort(minima.begin(), minima.end(), [&](std::size_t a, std::size_t b) { return rss[a] < rss[b]; });
    if (minima.size() > MODEL_GRID_REFINED_MINIMA) minima.resize(MODEL_GRID_REFINED_MINIMA);

    // Fine step in u: a coarse step of 0.25 decades split by 3 gives about 0.083.
    const double du = (box.u_upper - box.u_lower) / (nu - 1) / MODEL_REFINE_STEPS;
    const double dv = (box.v_upper - box.v_lower) / (nv - 1) / MODEL_REFINE_STEPS;
    std::vector<GridPoint> starts;
    for (std::size_t k : minima) {
        const int i = static_cast<int>(k) / nv, j = static_cast<int>(k) % nv;
        const double u0 = grid_value(box.u_lower, box.u_upper, nu, i);
        const double v0 = grid_value(box.v_lower, box.v_upper, nv, j);
        // Starting from the coarse point lets the loops skip the centre, and ensures that refining
        // never returns a worse point than it was given.
        GridPoint best{u0, v0, rss[k]};
        // With 3 refine steps this runs from -3 to 3, so the fine patch is at most 7 by 7 points
        // and ends on the neighbouring coarse nodes.
        for (int a = -MODEL_REFINE_STEPS; a <= MODEL_REFINE_STEPS; ++a) {
            const double u = u0 + a * du;
            // Around a minimum at the edge of the box part of the patch falls outside; the
            // fitter's bounds would not allow a start there.
            if (u < box.u_lower || u > box.u_upper) continue;
            for (int b = -MODEL_REFINE_STEPS; b <= MODEL_REFINE_STEPS; ++b) {
                const double v = v0 + b * dv;
                if ((a == 0 && b == 0) || v < box.v_lower || v > box.v_upper) continue;
                fraction(u, v, f);
                const double r = rss_of(f);
                if (r < best.rss) best = GridPoint{u, v, r};
            }
        }
        starts.push_back(best);
    }
    // Sorted again because refining can change the ranking: coarse sums of 1.0 and 1.2 may become
    // 0.9 and 0.3, which puts the second valley first.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const GridPoint& a, const GridPoint& b) { return a.rss < b.rss; });
    if (starts.size() > MODEL_REFINED_MINIMA) starts.resize(MODEL_REFINED_MINIMA);
    return starts;
}

// Fills out with the fraction bound at x for the two nonlinear parameters,
// both given as log10 of the model's parameter (the fitter's model).
using LogFraction = void (*)(std::span<const double> x, double u, double v, std::span<double> out);

// The two-parameter search (see the top of model_fit.hpp) and the bounded
// fit from each of its starts over (u, v, F_unbound, F_bound), or over (u, v)
// alone with plateaus fixed at 0 and 1 when not profiled. Returns the lowest
// fit in the fitter's parameters; throws FitError when every start fails.
template <class GridFraction>
CurveFitResult fit_by_log_search(std::span<const double> x, std::span<const double> y, LogFraction fraction,
                                 const LogBox& box, bool profiled, std::string_view model) {
    const GridFraction grid_fraction(x);
    const GridRss rss_of(y, profiled);
    const std::vector<GridPoint> starts = grid_starts(grid_fraction, rss_of, x.size(), box, model);

    FitModel curve;
    Eigen::VectorXd lower, upper;
    if (profiled) {
        curve = [fraction](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
            // Wraps the fitter's own output vector, so the fraction is written in place and then
            // scaled to the plateaus without a temporary.
            std::span<double> o(out.data(), static_cast<std::size_t>(out.size()));
            fraction(xs, p[0], p[1], o);
            for (double& v : o) v = p[2] + (p[3] - p[2]) * v;
        };
        // Only the two log10 parameters are bounded. The plateaus may take whatever value the
        // signal needs.
        lower = Eigen::Vector4d(box.u_lower, box.v_lower, -kInf, -kInf);
        upper = Eigen::Vector4d(box.u_upper, box.v_upper, kInf, kInf);
    } else {
        curve = [fraction](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
            fraction(xs, p[0], p[1], std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
        };
        lower = Eigen::Vector2d(box.u_lower, box.v_lower);
        upper = Eigen::Vector2d(box.u_upper, box.v_upper);
    }
    std::vector<double> f(x.size());
    std::optional<CurveFitResult> best;
    std::string failure;
    for (const GridPoint& s : starts) {
        Eigen::VectorXd start;
        if (profiled) {
            grid_fraction(s.u, s.v, f);
            // The grid points carry only u and v, so their closed-form plateaus are worked out
            // again here. The fitter then starts at the sum of squares the grid ranked, not at
            // guessed plateaus.
            const PlateauProfile p = plateau_profile(f, y);
            start = Eigen::Vector4d(s.u, s.v, p.f_unbound, p.f_bound);
        } else {
            start = Eigen::Vector2d(s.u, s.v);
        }
        // A start that fails is passed over so the others can still succeed; only the last message
        // is kept, for the case where none does.
        try {
            CurveFitResult fit = curve_fit(curve, x, y, start, lower, upper, kEvaluationCap);
            // The strict comparison keeps the earlier start on a tie, which is the one with the
            // lower grid sum.
            if (!best || fit.sum_of_squares < best->sum_of_squares) best = std::move(fit);
        } catch (const FitError& e) {
            failure = e.what();
        }
    }
    if (!best) throw FitError(fmt::format("the {} fit failed from every start: {}", model, failure));
    return *best;
}

// The fitter's result with its first two parameters mapped from log10 back.
ModelFit from_log_fit(SignalModel model, const CurveFitResult& fit, std::size_t n_points) {
    ModelFit out;
    out.model = model;
    const Eigen::Index k = fit.popt.size();
    // d(param)/d(fitter's parameter): value * ln 10 for the two in log10, 1 for the plateaus.
    Eigen::VectorXd scale(k);
    // For u = -6 the value is 1e-6 and the scale about 2.3e-6, so a standard error of 0.1 in log10
    // becomes about 2.3e-7 in the parameter.
    for (Eigen::Index i = 0; i < k; ++i) scale[i] = i < 2 ? std::pow(10.0, fit.popt[i]) * std::numbers::ln10 : 1.0;
    // First-order error propagation: entry (i, j) is multiplied by both scales, which keeps the
    // matrix consistent with the standard errors below.
    for (Eigen::Index i = 0; i < k; ++i)
        for (Eigen::Index j = 0; j < k; ++j) out.covariance.push_back(scale[i] * scale[j] * fit.pcov(i, j));
    for (Eigen::Index i = 0; i < k; ++i) {
        const double se = std::sqrt(fit.pcov(i, i));
        // Relies on both fit forms putting the log10 parameters first. With fixed plateaus k is 2
        // and the other branch is not reached.
        if (i < 2) {
            const double value = std::pow(10.0, fit.popt[i]);
            out.params.push_back(value);
            out.standard_errors.push_back(value * std::numbers::ln10 * se);
        } else {
            out.params.push_back(fit.popt[i]);
            out.standard_errors.push_back(se);
        }
    }
    out.sum_of_squares = fit.sum_of_squares;
    out.n_points = n_points;
    out.evaluations = fit.nfev;
    return out;
}

// A stated target the fitted-target model can search around (its grid over
// 1/20 to 20 times it is finite).
void check_stated_target(double stated_target, std::string_view name) {
    // Written as a negated range test so that NaN is refused too.
    if (!(stated_target >= TARGET_CONC_LOWEST && stated_target <= TARGET_CONC_HIGHEST))
        throw FitError(fmt::format("the {} fit needs a stated target concentration within {} M to {} M, not {}",
                                   name, TARGET_CONC_LOWEST, TARGET_CONC_HIGHEST, stated_target));
}

// Needs a positive stated target, which check_stated_target ensures. A target of 1e-8 M gives
// 5e-10 to 2e-7 M, or 2.60 decades; at 4 per decade that is 10.4, rounded up to 11 steps and 12
// points. Rounding up keeps the step from exceeding a quarter of a decade.
LogBox fitted_target_box(double stated_target) {
    const double t_lower = std::log10(stated_target / FITTED_TARGET_FACTOR);
    const double t_upper = std::log10(stated_target * FITTED_TARGET_FACTOR);
    const double kd_lower = std::log10(REPLICATE_KD_LOWER), kd_upper = std::log10(REPLICATE_KD_UPPER);
    return LogBox{kd_lower, kd_upper,
                  static_cast<int>(std::ceil((kd_upper - kd_lower) * MODEL_GRID_PER_DECADE)) + 1, t_lower,
                  t_upper, static_cast<int>(std::ceil((t_upper - t_lower) * MODEL_GRID_TARGET_PER_DECADE)) + 1};
}

// The slope axis has a fixed number of points instead of a density: n from 0.2 to 10 in 12 points
// makes neighbouring slopes differ by a factor of about 1.43.
LogBox hill_box() {
    const double ec50_lower = std::log10(HILL_EC50_LOWER), ec50_upper = std::log10(HILL_EC50_UPPER);
    return LogBox{ec50_lower, ec50_upper,
                  static_cast<int>(std::ceil((ec50_upper - ec50_lower) * MODEL_GRID_PER_DECADE)) + 1,
                  std::log10(HILL_N_LOWER), std::log10(HILL_N_UPPER), MODEL_GRID_HILL_SLOPES};
}

// Adapts the plain-unit model to the LogFraction signature; the order (Kd, T) must match u and v
// of fitted_target_box.
void log_fitted_target_fraction(std::span<const double> xs, double log_kd, double log_t, std::span<double> out) {
    fitted_target_fraction(xs, std::pow(10.0, log_kd), std::pow(10.0, log_t), out);
}

void log_hill_fraction(std::span<const double> xs, double log_ec50, double log_n, std::span<double> out) {
    hill_fraction(xs, std::pow(10.0, log_ec50), std::pow(10.0, log_n), out);
}

CurveFitResult search_fitted_target(std::span<const double> x, std::span<const double> y, double stated_target,
                                    bool profiled, std::string_view model) {
    return fit_by_log_search<BindingGridFraction>(x, y, log_fitted_target_fraction, fitted_target_box(stated_target),
                                                  profiled, model);
}

// The grid and the fitter compute the same curve by different routes here, so a change to the hill
// formula has to be made in both HillGridFraction and hill_fraction.
CurveFitResult search_hill(std::span<const double> x, std::span<const double> y, bool profiled,
                           std::string_view model) {
    return fit_by_log_search<HillGridFraction>(x, y, log_hill_fraction, hill_box(), profiled, model);
}

}  // namespace

std::string_view signal_model_name(SignalModel model) {
    switch (model) {
        case SignalModel::quadratic: return "quadratic";
        case SignalModel::quadratic_fitted_target: return "quadratic-fitted-target";
        case SignalModel::hill: return "hill";
    }
    // Reached only for a value that is none of the enumerators.
    return "quadratic";
}

void fitted_target_fraction(std::span<const double> x, double kd, double target, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double sum = x[i] + target + kd;
        // Mathematically at least (x - T)^2 for non-negative inputs, but rounding can take it just
        // below zero, where the square root would give NaN.
        const double term = std::max(sum * sum - 4.0 * x[i] * target, 0.0);
        // With x, T and Kd all 1 the sum is 3 and the term 5, so the fraction is 2 / (3 + 2.236),
        // about 0.382.
        out[i] = 2.0 * x[i] / (sum + std::sqrt(term));
    }
}

std::optional<SignalModel> parse_signal_model(std::string_view name) {
    // Compares against signal_model_name, so the spelling lives in one place; a new enumerator
    // must also be added to this list to be parsed.
    for (SignalModel model : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill}) {
        if (name == signal_model_name(model)) return model;
    }
    return std::nullopt;
}

double aicc(double rss, std::size_t n, int k) {
    const double m = static_cast<double>(n);
    // The smallest usable n is k + 2, so a model with 4 parameters needs 6 points.
    if (!(rss >= 0.0) || m - k - 1.0 < 1.0) return kNan;
    // For n = 12, k = 4 and rss = 0.12 the terms are -55.26, 8 and 5.71, giving about -41.55.
    return m * std::log(rss / m) + 2.0 * k + 2.0 * k * (k + 1.0) / (m - k - 1.0);
}

// k is the length of params, so a fit with fixed plateaus counts 2 parameters, not 4.
double aicc(const ModelFit& fit) { return aicc(fit.sum_of_squares, fit.n_points, fit.parameter_count()); }

ModelFit fit_quadratic(std::span<const double> x, std::span<const double> y, double target_conc) {
    check_points(x, y, "quadratic");
    const SubsetFit fit = fit_subset_global(x, y, target_conc);
    // fit_subset_global reports failure by an empty popt; it is turned into an exception here so
    // that the fits fail alike.
    if (!fit.popt) throw FitError("the quadratic fit failed: the bounded fitter found no minimum");
    ModelFit out;
    out.model = SignalModel::quadratic;
    out.params.assign(fit.popt->begin(), fit.popt->end());
    // Taken over without scaling, unlike in from_log_fit. The loops follow the size of pcov, so an
    // empty matrix leaves both lists empty.
    for (Eigen::Index i = 0; i < fit.fit.pcov.rows(); ++i) out.standard_errors.push_back(std::sqrt(fit.fit.pcov(i, i)));
    for (Eigen::Index i = 0; i < fit.fit.pcov.rows(); ++i)
        for (Eigen::Index j = 0; j < fit.fit.pcov.cols(); ++j) out.covariance.push_back(fit.fit.pcov(i, j));
    out.sum_of_squares = fit.fit.sum_of_squares;
    out.n_points = x.size();
    out.evaluations = fit.fit.nfev;
    return out;
}

ModelFit fit_quadratic_fitted_target(std::span<const double> x, std::span<const double> y, double stated_target) {
    constexpr std::string_view name = "quadratic-fitted-target";
    check_points(x, y, name);
    check_stated_target(stated_target, name);
    return from_log_fit(SignalModel::quadratic_fitted_target, search_fitted_target(x, y, stated_target, true, name),
                        x.size());
}

ModelFit fit_hill(std::span<const double> x, std::span<const double> y) {
    check_points(x, y, "hill");
    // The search works with ln c, which is NaN below zero. Zero is accepted as a blank.
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < 0.0)
            throw FitError(fmt::format("the hill fit cannot use point {}: its concentration {} M is negative",
                                       i + 1, x[i]));
    }
    return from_log_fit(SignalModel::hill, search_hill(x, y, true, "hill"), x.size());
}

std::vector<double> fraction_curve(SignalModel model, std::span<const double> x, double first, double second) {
    std::vector<double> out(x.size());
    if (model == SignalModel::hill) {
        hill_fraction(x, first, second, out);
    } else if (model == SignalModel::quadratic_fitted_target) {
        fitted_target_fraction(x, first, second, out);  // the curve its fits minimise
    } else {
        global_binding_model(x, first, second, out);
    }
    return out;
}

// The stated target plays no part in the hill fit, so its value is not checked there.
ModelFit fit_model(SignalModel model, std::span<const double> x, std::span<const double> y, double stated_target) {
    switch (model) {
        case SignalModel::quadratic: return fit_quadratic(x, y, stated_target);
        case SignalModel::quadratic_fitted_target: return fit_quadratic_fitted_target(x, y, stated_target);
        case SignalModel::hill: return fit_hill(x, y);
    }
    return fit_quadratic(x, y, stated_target);
}

ModelFit fit_fraction_model(SignalModel model, std::span<const double> x, std::span<const double> y,
                            double stated_target) {
    // Refused before the points are looked at, because this search needs two nonlinear parameters.
    if (model == SignalModel::quadratic)
        throw FitError("the fraction fit of the quadratic model is the global fit of the default analysis");
    const std::string_view name = signal_model_name(model);
    check_points(x, y, name);
    const bool hill = model == SignalModel::hill;
    // Hill has no target concentration. A negative concentration makes its fraction NaN in every
    // grid cell, so grid_starts throws.
    if (!hill) check_stated_target(stated_target, name);
    // Passing false fixes the plateaus at 0 and 1, so the fitter varies only u and v and the
    // result holds two parameters.
    const CurveFitResult fit =
        hill ? search_hill(x, y, false, name) : search_fitted_target(x, y, stated_target, false, name);
    return from_log_fit(model, fit, x.size());
}

}  // namespace mst
