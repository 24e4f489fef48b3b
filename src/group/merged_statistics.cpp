/*
 * Turns the merged normalised points into one statistics row per concentration and scores a fit by
 * R², AIC and BIC. The table is built in two passes, first collecting values under their
 * concentration, then reducing each collection to a row. Both scores rest on the same sum of
 * squared residuals, and nothing is kept between calls.
 */
#include "group/merged_statistics.hpp"

#include <cmath>
#include <map>
#include <vector>

#include "stats/descriptive.hpp"

namespace mst {

StatsTable aggregate_by_concentration(const NormalizedPoints& all_data) {
    // std::map orders by value; equal doubles share one entry.
    std::map<double, std::vector<double>> by_conc;
    for (std::size_t i = 0; i < all_data.size(); ++i) {
        // The entry is made before the NaN test, so a concentration with only NaN values still
        // gets a row, with N = 0 and SEM = 0 / 0 = NaN.
        std::vector<double>& values = by_conc[all_data.Conc[i]];
        const double fb = all_data.FractionBound[i];
        if (!std::isnan(fb)) values.push_back(fb);
    }
    StatsTable table;
    for (const auto& [conc, values] : by_conc) {
        double std = values.size() >= 2 ? sample_std(values) : 0.0;
        if (std::isnan(std)) std = 0.0;
        const auto n = static_cast<std::int64_t>(values.size());
        table.Conc.push_back(conc);
        table.Mean.push_back(mean(values));
        table.Std.push_back(std);
        table.N.push_back(n);
        // For values 0.2 and 0.4, Std is 0.1414 and SEM is 0.1414 / sqrt(2) = 0.1.
        table.SEM.push_back(calculate_sem(std, static_cast<double>(n)));
    }
    return table;
}

double calculate_sem(double std, double n) { return std / std::sqrt(n); }

namespace {

// y_pred is indexed by the length of y_obs, so it must be at least as long.
double sum_of_squared_residuals(std::span<const double> y_obs, std::span<const double> y_pred) {
    double ssr = 0.0;
    for (std::size_t i = 0; i < y_obs.size(); ++i) {
        const double r = y_obs[i] - y_pred[i];
        ssr += r * r;
    }
    return ssr;
}

}  // namespace

double coefficient_of_determination(std::span<const double> y_obs, std::span<const double> y_pred) {
    // Equal means have exactly zero total spread, even where their computed
    // mean differs from them in the last bit.
    double sst = 0.0;
    if (!all_equal(y_obs)) {
        const double m = mean(y_obs);
        for (double y : y_obs) sst += (y - m) * (y - m);
    }
    return 1.0 - sum_of_squared_residuals(y_obs, y_pred) / sst;
}

// With SSR = 0.04, four points and two parameters, mse is 0.01 and n ln(mse) is -18.42, so aic =
// -14.42 and bic = -15.65.
std::pair<double, double> calculate_aic_bic(std::span<const double> y_obs,
                                            std::span<const double> y_pred, int n_params,
                                            std::size_t n_points) {
    const double n = static_cast<double>(n_points);
    const double mse = sum_of_squared_residuals(y_obs, y_pred) / n;
    const double aic = n * std::log(mse) + 2.0 * n_params;
    const double bic = n * std::log(mse) + n_params * std::log(n);
    return {aic, bic};
}

}  // namespace mst
