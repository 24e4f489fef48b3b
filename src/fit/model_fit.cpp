#include "fit/model_fit.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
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

// Fills out with the fraction bound at x for the two nonlinear parameters,
// both given as log10 of the model's parameter.
using LogFraction = std::function<void(std::span<const double> x, double u, double v, std::span<double> out)>;

struct LogBox {
    double u_lower, u_upper;
    int u_points;
    double v_lower, v_upper;
    int v_points;
};

void check_points(std::span<const double> x, std::span<const double> y, std::string_view model) {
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

double grid_value(double lower, double upper, int points, int i) {
    return i == points - 1 ? upper : lower + (upper - lower) * i / (points - 1);
}

// The two-parameter profile search with the bounded fit from its best valleys
// (see the top of model_fit.hpp). Returns the winning fit in the fitter's
// parameters (u, v, F_unbound, F_bound); throws FitError when every start fails.
CurveFitResult fit_by_log_profile(std::span<const double> x, std::span<const double> y, const LogFraction& fraction,
                                  const LogBox& box, std::string_view model) {
    const int nu = box.u_points, nv = box.v_points;
    std::vector<double> f(x.size());
    std::vector<PlateauProfile> grid(static_cast<std::size_t>(nu * nv));
    const auto at = [nv](int i, int j) { return static_cast<std::size_t>(i * nv + j); };
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            fraction(x, grid_value(box.u_lower, box.u_upper, nu, i), grid_value(box.v_lower, box.v_upper, nv, j), f);
            PlateauProfile p = plateau_profile(f, y);
            if (std::isnan(p.rss)) p.rss = kInf;
            grid[at(i, j)] = p;
        }
    }
    // Local minima of the grid: below every neighbour before it (row by row)
    // and not above any after it, so a flat stretch counts once.
    std::vector<std::size_t> minima;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            const double r = grid[at(i, j)].rss;
            if (!(r < kInf)) continue;
            bool minimum = true;
            for (int di = -1; di <= 1 && minimum; ++di) {
                for (int dj = -1; dj <= 1 && minimum; ++dj) {
                    const int a = i + di, b = j + dj;
                    if ((di == 0 && dj == 0) || a < 0 || a >= nu || b < 0 || b >= nv) continue;
                    const double other = grid[at(a, b)].rss;
                    const bool before = at(a, b) < at(i, j);
                    minimum = before ? r < other : r <= other;
                }
            }
            if (minimum) minima.push_back(at(i, j));
        }
    }
    if (minima.empty())
        throw FitError(fmt::format("the {} fit cannot start: its sum of squares is not finite anywhere", model));
    std::stable_sort(minima.begin(), minima.end(),
                     [&](std::size_t a, std::size_t b) { return grid[a].rss < grid[b].rss; });
    if (minima.size() > MODEL_REFINED_MINIMA) minima.resize(MODEL_REFINED_MINIMA);

    const FitModel signal = [&fraction](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        std::span<double> o(out.data(), static_cast<std::size_t>(out.size()));
        fraction(xs, p[0], p[1], o);
        for (double& v : o) v = p[2] + (p[3] - p[2]) * v;
    };
    const Eigen::Vector4d lower(box.u_lower, box.v_lower, -kInf, -kInf);
    const Eigen::Vector4d upper(box.u_upper, box.v_upper, kInf, kInf);
    std::optional<CurveFitResult> best;
    std::string failure;
    for (std::size_t k : minima) {
        const int i = static_cast<int>(k) / nv, j = static_cast<int>(k) % nv;
        const Eigen::Vector4d start(grid_value(box.u_lower, box.u_upper, nu, i),
                                    grid_value(box.v_lower, box.v_upper, nv, j), grid[k].f_unbound,
                                    grid[k].f_bound);
        try {
            CurveFitResult fit = curve_fit(signal, x, y, start, lower, upper, kEvaluationCap);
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
    // d(param)/d(fitter's parameter): value * ln 10 for the two in log10, 1 for the plateaus.
    Eigen::Vector4d scale;
    for (Eigen::Index i = 0; i < 4; ++i) scale[i] = i < 2 ? std::pow(10.0, fit.popt[i]) * std::numbers::ln10 : 1.0;
    for (Eigen::Index i = 0; i < 4; ++i)
        for (Eigen::Index j = 0; j < 4; ++j) out.covariance.push_back(scale[i] * scale[j] * fit.pcov(i, j));
    for (Eigen::Index i = 0; i < 4; ++i) {
        const double se = std::sqrt(fit.pcov(i, i));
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

// The two-parameter fit of a fraction bound (plateaus fixed at 0 and 1): the
// lowest grid point and the lowest local minima of the grid each start the
// bounded fitter over (u, v); the lowest sum of squares wins.
CurveFitResult fit_fraction_by_log_grid(std::span<const double> x, std::span<const double> y,
                                        const LogFraction& fraction, const LogBox& box, std::string_view model) {
    const int nu = box.u_points, nv = box.v_points;
    std::vector<double> f(x.size());
    std::vector<double> rss(static_cast<std::size_t>(nu * nv), kInf);
    const auto at = [nv](int i, int j) { return static_cast<std::size_t>(i * nv + j); };
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            fraction(x, grid_value(box.u_lower, box.u_upper, nu, i), grid_value(box.v_lower, box.v_upper, nv, j), f);
            double s = 0.0;
            for (std::size_t p = 0; p < x.size(); ++p) s += (y[p] - f[p]) * (y[p] - f[p]);
            if (std::isfinite(s)) rss[at(i, j)] = s;
        }
    }
    std::vector<std::size_t> minima;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            const double r = rss[at(i, j)];
            if (!(r < kInf)) continue;
            bool minimum = true;
            for (int di = -1; di <= 1 && minimum; ++di) {
                for (int dj = -1; dj <= 1 && minimum; ++dj) {
                    const int a = i + di, b = j + dj;
                    if ((di == 0 && dj == 0) || a < 0 || a >= nu || b < 0 || b >= nv) continue;
                    const bool before = at(a, b) < at(i, j);
                    minimum = before ? r < rss[at(a, b)] : r <= rss[at(a, b)];
                }
            }
            if (minimum) minima.push_back(at(i, j));
        }
    }
    if (minima.empty())
        throw FitError(fmt::format("the {} fit cannot start: its sum of squares is not finite anywhere", model));
    std::stable_sort(minima.begin(), minima.end(), [&](std::size_t a, std::size_t b) { return rss[a] < rss[b]; });
    if (minima.size() > MODEL_REFINED_MINIMA) minima.resize(MODEL_REFINED_MINIMA);
    const FitModel curve = [&fraction](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        fraction(xs, p[0], p[1], std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
    const Eigen::Vector2d lower(box.u_lower, box.v_lower), upper(box.u_upper, box.v_upper);
    std::optional<CurveFitResult> best;
    std::string failure;
    for (std::size_t k : minima) {
        const int i = static_cast<int>(k) / nv, j = static_cast<int>(k) % nv;
        const Eigen::Vector2d start(grid_value(box.u_lower, box.u_upper, nu, i),
                                    grid_value(box.v_lower, box.v_upper, nv, j));
        try {
            CurveFitResult fit = curve_fit(curve, x, y, start, lower, upper, kEvaluationCap);
            if (!best || fit.sum_of_squares < best->sum_of_squares) best = std::move(fit);
        } catch (const FitError& e) {
            failure = e.what();
        }
    }
    if (!best) throw FitError(fmt::format("the {} fit failed from every start: {}", model, failure));
    return *best;
}

LogBox fitted_target_box(double stated_target) {
    const double t_lower = std::log10(stated_target / FITTED_TARGET_FACTOR);
    const double t_upper = std::log10(stated_target * FITTED_TARGET_FACTOR);
    const double kd_lower = std::log10(REPLICATE_KD_LOWER), kd_upper = std::log10(REPLICATE_KD_UPPER);
    return LogBox{kd_lower, kd_upper,
                  static_cast<int>(std::ceil((kd_upper - kd_lower) * MODEL_GRID_PER_DECADE)) + 1, t_lower,
                  t_upper, static_cast<int>(std::ceil((t_upper - t_lower) * MODEL_GRID_TARGET_PER_DECADE)) + 1};
}

LogBox hill_box() {
    const double ec50_lower = std::log10(HILL_EC50_LOWER), ec50_upper = std::log10(HILL_EC50_UPPER);
    return LogBox{ec50_lower, ec50_upper,
                  static_cast<int>(std::ceil((ec50_upper - ec50_lower) * MODEL_GRID_PER_DECADE)) + 1,
                  std::log10(HILL_N_LOWER), std::log10(HILL_N_UPPER), MODEL_GRID_HILL_SLOPES};
}

void log_fitted_target_fraction(std::span<const double> xs, double log_kd, double log_t, std::span<double> out) {
    global_binding_model(xs, std::pow(10.0, log_kd), std::pow(10.0, log_t), out);
}

void log_hill_fraction(std::span<const double> xs, double log_ec50, double log_n, std::span<double> out) {
    hill_fraction(xs, std::pow(10.0, log_ec50), std::pow(10.0, log_n), out);
}

}  // namespace

std::string_view signal_model_name(SignalModel model) {
    switch (model) {
        case SignalModel::quadratic: return "quadratic";
        case SignalModel::quadratic_fitted_target: return "quadratic-fitted-target";
        case SignalModel::hill: return "hill";
    }
    return "quadratic";
}

std::optional<SignalModel> parse_signal_model(std::string_view name) {
    for (SignalModel model : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill}) {
        if (name == signal_model_name(model)) return model;
    }
    return std::nullopt;
}

double aicc(double rss, std::size_t n, int k) {
    const double m = static_cast<double>(n);
    if (!(rss >= 0.0) || m - k - 1.0 < 1.0) return kNan;
    return m * std::log(rss / m) + 2.0 * k + 2.0 * k * (k + 1.0) / (m - k - 1.0);
}

double aicc(const ModelFit& fit) { return aicc(fit.sum_of_squares, fit.n_points, fit.parameter_count()); }

ModelFit fit_quadratic(std::span<const double> x, std::span<const double> y, double target_conc) {
    check_points(x, y, "quadratic");
    const SubsetFit fit = fit_subset_global(x, y, target_conc);
    if (!fit.popt) throw FitError("the quadratic fit failed: the bounded fitter found no minimum");
    ModelFit out;
    out.model = SignalModel::quadratic;
    out.params.assign(fit.popt->begin(), fit.popt->end());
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
    if (!(stated_target > 0.0) || !std::isfinite(stated_target))
        throw FitError(fmt::format("the {} fit needs a stated target concentration above 0 M, not {}", name,
                                   stated_target));
    return from_log_fit(SignalModel::quadratic_fitted_target,
                        fit_by_log_profile(x, y, log_fitted_target_fraction, fitted_target_box(stated_target), name),
                        x.size());
}

ModelFit fit_hill(std::span<const double> x, std::span<const double> y) {
    check_points(x, y, "hill");
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < 0.0)
            throw FitError(fmt::format("the hill fit cannot use point {}: its concentration {} M is negative",
                                       i + 1, x[i]));
    }
    return from_log_fit(SignalModel::hill, fit_by_log_profile(x, y, log_hill_fraction, hill_box(), "hill"),
                        x.size());
}

std::vector<double> fraction_curve(SignalModel model, std::span<const double> x, double first, double second) {
    std::vector<double> out(x.size());
    if (model == SignalModel::hill) {
        hill_fraction(x, first, second, out);
    } else {
        global_binding_model(x, first, second, out);
    }
    return out;
}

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
    if (model == SignalModel::quadratic)
        throw FitError("the fraction fit of the quadratic model is the global fit of the default analysis");
    const std::string_view name = signal_model_name(model);
    check_points(x, y, name);
    const bool hill = model == SignalModel::hill;
    if (!hill && (!(stated_target > 0.0) || !std::isfinite(stated_target)))
        throw FitError(fmt::format("the {} fit needs a stated target concentration above 0 M, not {}", name,
                                   stated_target));
    const CurveFitResult fit =
        hill ? fit_fraction_by_log_grid(x, y, log_hill_fraction, hill_box(), name)
             : fit_fraction_by_log_grid(x, y, log_fitted_target_fraction, fitted_target_box(stated_target), name);
    ModelFit out;
    out.model = model;
    for (Eigen::Index i = 0; i < 2; ++i) {
        const double value = std::pow(10.0, fit.popt[i]);
        out.params.push_back(value);
        out.standard_errors.push_back(value * std::numbers::ln10 * std::sqrt(fit.pcov(i, i)));
    }
    for (Eigen::Index i = 0; i < 2; ++i)
        for (Eigen::Index j = 0; j < 2; ++j)
            out.covariance.push_back(out.params[static_cast<std::size_t>(i)] * out.params[static_cast<std::size_t>(j)] *
                                     std::numbers::ln10 * std::numbers::ln10 * fit.pcov(i, j));
    out.sum_of_squares = fit.sum_of_squares;
    out.n_points = x.size();
    out.evaluations = fit.nfev;
    return out;
}

}  // namespace mst
