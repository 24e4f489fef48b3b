// The five themed superplots of one group as the group analysis draws them:
// four replicates of sixteen concentrations, each theme written as a 600-dpi
// PNG, an SVG and a caption, plus its task-log line. Goal: median <= 1 s for
// all five.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "figures/color_themes.hpp"
#include "figures/figure_style.hpp"
#include "figures/superplot.hpp"
#include "group/group_writer.hpp"
#include "fit/binding_model.hpp"

namespace {

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;

namespace fs = std::filesystem;

struct Group {
    std::vector<double> conc, mean, std, all_conc, all_fb, kds;
};

// The generator has a fixed seed, so every call returns the same data. Each replicate's curve is
// appended to all_conc and all_fb in step, giving 4 x 16 = 64 points paired by index, while mean
// and std hold one value per concentration.
Group realistic_group() {
    Group g;
    g.kds = {25.9e-9, 22.6e-9, 61.6e-9, 31.6e-9};
    // Halving fifteen times takes 1e-5 M down to about 3.05e-10 M; the sort then puts the series
    // in ascending order.
    for (int i = 0; i < 16; ++i) g.conc.push_back(1e-5 / std::pow(2.0, i));
    std::sort(g.conc.begin(), g.conc.end());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.04);
    std::vector<std::vector<double>> reps;
    for (double kd : g.kds) {
        std::vector<double> y = mst::global_binding_model(g.conc, kd, kTarget);
        for (double& v : y) v += noise(rng);
        g.all_conc.insert(g.all_conc.end(), g.conc.begin(), g.conc.end());
        g.all_fb.insert(g.all_fb.end(), y.begin(), y.end());
        // The move empties y, so it has to follow the copy into all_fb.
        reps.push_back(std::move(y));
    }
    for (std::size_t i = 0; i < g.conc.size(); ++i) {
        double sum = 0, sq = 0;
        for (const auto& r : reps) sum += r[i];
        const double m = sum / static_cast<double>(reps.size());
        for (const auto& r : reps) sq += (r[i] - m) * (r[i] - m);
        g.mean.push_back(m);
        // Sample SD: four replicates divide by 3. With a single replicate the divisor would be
        // zero.
        g.std.push_back(std::sqrt(sq / static_cast<double>(reps.size() - 1)));
    }
    return g;
}

// Style, data and folder are set up before the state loop, so their cost stays out of the measured
// time.
void BM_FiveThemedSuperplots(benchmark::State& state) {
    mst::apply_figure_style();
    const Group g = realistic_group();
    // The random suffix keeps the folders of concurrent runs and of successive repetitions apart.
    const fs::path dir = fs::temp_directory_path() / ("mst_bench_superplot_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // The 1 x 1 covariance holds the variance of Kd, so a standard error of 3.03 nM is entered
    // squared.
    const Eigen::MatrixXd pcov = Eigen::MatrixXd::Constant(1, 1, 3.03e-9 * 3.03e-9);
    for (auto _ : state) {
        for (const mst::ColorTheme& theme : mst::default_color_themes()) {
            // The lambda captures by reference, so the plan must not outlive this pass of the
            // theme loop.
            const mst::FigurePlan plan{dir.string(), mst::superplot_name(theme.name), [&] {
                                           return mst::superplot_figure({g.all_conc, g.all_fb},
                                                                        {g.conc, g.mean, g.std}, 32.52e-9, pcov,
                                                                        0.9944, g.kds, theme.color, kTarget);
                                       }};
            // Repeats the Kd, covariance and R2 used in the plan's lambda, so both describe the
            // same fit.
            mst::GlobalFitResult fit;
            fit.glob_kd = 32.52e-9;
            fit.pcov_g = pcov;
            fit.r2 = 0.9944;
            mst::FigureSink in_place;
            mst::plot_combined_analysis(plan, fit, g.kds.size(), theme, kTarget, dir.string(), in_place);
        }
    }
    std::error_code ec;
    // With the error_code overload a failed cleanup doesn't throw.
    fs::remove_all(dir, ec);
}
// One iteration draws all the themes once; the median comes from the five repetitions.
BENCHMARK(BM_FiveThemedSuperplots)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
