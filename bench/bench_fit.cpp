// Speed of the per-replicate fitting: one exhaustive outlier search (137
// bounded fits for 16 points), one single subset fit, the fit that searches
// every Kd for the global minimum (on this replicate and on one titrated far
// above its Kd), the whole replicate fit under the other two rules, and the
// fits of the other signal models (fit/model_fit.hpp) on one replicate each
// and on a group's fraction bound.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "fit/binding_model.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_fit.hpp"
#include "fit/profile_interval.hpp"
#include "fit/robust_fit.hpp"

namespace {

// A realistic replicate: standard example, group P1_L1_pH7, Replicate_1.csv.
const std::vector<double> kConc{1e-05,         5e-06,          2.5e-06,        1.25e-06,
                                6.25e-07,      3.125e-07,      1.5625e-07,     7.8125e-08,
                                3.90625e-08,   1.953125e-08,   9.765625e-09,   4.8828125e-09,
                                2.44140625e-09, 1.220703125e-09, 6.103515625e-10,
                                3.0517578125e-10};
const std::vector<double> kFnorm{815.975311, 817.112087, 817.995578, 817.550104,
                                 815.873265, 814.814515, 814.58915,  814.552036,
                                 812.662634, 812.503885, 809.527488, 811.015025,
                                 810.444325, 811.250931, 809.791846, 811.790206};

void BM_FindBestRobustFit(benchmark::State& state) {
    for (auto _ : state) {
        auto fit = mst::find_best_robust_fit(kConc, kFnorm, mst::RobustFitSettings{2e-08, 2});
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FindBestRobustFit)->Unit(benchmark::kMillisecond);

void BM_FitSubset(benchmark::State& state) {
    for (auto _ : state) {
        auto fit = mst::fit_subset(kConc, kFnorm, 2e-08);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitSubset)->Unit(benchmark::kMicrosecond);

void BM_FitSubsetGlobal(benchmark::State& state) {
    for (auto _ : state) {
        auto fit = mst::fit_subset_global(kConc, kFnorm, 2e-08);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitSubsetGlobal)->Unit(benchmark::kMicrosecond);

// Kd 4 uM titrated from 500 uM, amplitude 30, a fixed scatter of about 0.5.
std::pair<std::vector<double>, std::vector<double>> wide_titration() {
    std::vector<double> x, y;
    for (int i = 0; i < 16; ++i) {
        x.push_back(5e-4 / std::pow(2.0, i));
        y.push_back(800.0 + 30.0 * mst::binding_fraction(x.back(), 4e-6, 2e-08) + 0.5 * std::sin(2.3 * i));
    }
    return {x, y};
}

void BM_FitSubsetGlobalWideTitration(benchmark::State& state) {
    const auto [x, y] = wide_titration();
    for (auto _ : state) {
        auto fit = mst::fit_subset_global(x, y, 2e-08);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitSubsetGlobalWideTitration)->Unit(benchmark::kMicrosecond);

void BM_ReplicateFitByRule(benchmark::State& state) {
    const auto rule = static_cast<mst::OutlierRule>(state.range(0));
    state.SetLabel(std::string(mst::outlier_rule_name(rule)));
    for (auto _ : state) {
        auto fit = mst::find_best_robust_fit(kConc, kFnorm, mst::RobustFitSettings{2e-08, 2, rule});
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_ReplicateFitByRule)
    ->Arg(static_cast<int>(mst::OutlierRule::penalty))
    ->Arg(static_cast<int>(mst::OutlierRule::none))
    ->Arg(static_cast<int>(mst::OutlierRule::studentized))
    ->Unit(benchmark::kMicrosecond);

// 16 two-fold dilutions from `top` with a fixed scatter of about 0.4 (1.5 % of the amplitude 25).
std::vector<double> scattered(std::vector<double> y) {
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += 0.4 * std::sin(2.3 * static_cast<double>(i));
    return y;
}
std::vector<double> dilution_series(double top) {
    std::vector<double> x;
    for (int i = 0; i < 16; ++i) x.push_back(top / std::pow(2.0, i));
    return x;
}

// Hill data, EC50 100 nM, n 2.
void BM_FitHill(benchmark::State& state) {
    const std::vector<double> x = dilution_series(2e-5);
    const std::vector<double> y = scattered(mst::hill_signal(x, 1e-7, 2.0, 800.0, 825.0));
    for (auto _ : state) {
        auto fit = mst::fit_hill(x, y);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitHill)->Unit(benchmark::kMicrosecond);

// Kd 3 nM with an active target of 20 nM, fitted from the stated 40 nM.
void BM_FitQuadraticFittedTarget(benchmark::State& state) {
    const std::vector<double> x = dilution_series(2e-6);
    const std::vector<double> y = scattered(mst::mst_binding_model_constrained(x, 3e-9, 800.0, 825.0, 2e-8));
    for (auto _ : state) {
        auto fit = mst::fit_quadratic_fitted_target(x, y, 4e-8);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitQuadraticFittedTarget)->Unit(benchmark::kMicrosecond);

// The global fit of a group's fraction bound with each two-parameter model:
// the Hill and the fitted-target data above, rescaled to 0..1.
void BM_FitFractionModel(benchmark::State& state) {
    const auto model = static_cast<mst::SignalModel>(state.range(0));
    state.SetLabel(std::string(mst::signal_model_name(model)));
    const bool hill = model == mst::SignalModel::hill;
    const std::vector<double> x = dilution_series(hill ? 2e-5 : 2e-6);
    std::vector<double> y = scattered(hill ? mst::hill_signal(x, 1e-7, 2.0, 800.0, 825.0)
                                           : mst::mst_binding_model_constrained(x, 3e-9, 800.0, 825.0, 2e-8));
    for (double& v : y) v = (v - 800.0) / 25.0;
    for (auto _ : state) {
        auto fit = mst::fit_fraction_model(model, x, y, 4e-8);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitFractionModel)
    ->Arg(static_cast<int>(mst::SignalModel::quadratic_fitted_target))
    ->Arg(static_cast<int>(mst::SignalModel::hill))
    ->Unit(benchmark::kMicrosecond);

void BM_FitQuadratic(benchmark::State& state) {
    for (auto _ : state) {
        auto fit = mst::fit_quadratic(kConc, kFnorm, 2e-08);
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitQuadratic)->Unit(benchmark::kMicrosecond);

}  // namespace

// The profile-likelihood intervals of one replicate (fit/profile_interval.hpp),
// by model: 0 quadratic (Kd), 1 fitted target (Kd and T), 2 hill (EC50 and n).
void BM_ProfileIntervals(benchmark::State& state) {
    const mst::SignalModel model = state.range(0) == 0   ? mst::SignalModel::quadratic
                                   : state.range(0) == 1 ? mst::SignalModel::quadratic_fitted_target
                                                         : mst::SignalModel::hill;
    for (auto _ : state) {
        auto intervals = mst::signal_profile_intervals(model, kConc, kFnorm, 2e-08, 1.0);
        benchmark::DoNotOptimize(intervals);
    }
}
BENCHMARK(BM_ProfileIntervals)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
