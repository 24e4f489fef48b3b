// The overview page's screen copies: reading back a 600-dpi figure (the
// 12 x 10 in residual diagnostics, the largest figure of a group, 7176 x 5976
// pixels) and writing it shrunk to at most 1200 pixels wide; a run makes one
// per figure the page shows (two per group and the comparison figure).

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "figures/figure_sink.hpp"
#include "group/residual_figure.hpp"
#include "plot/png_decoder.hpp"

namespace {

using namespace mst;

std::string residual_png() {
    const auto dir = std::filesystem::temp_directory_path() / "mst_bench_overview";
    std::filesystem::create_directories(dir);
    silence_warnings();
    apply_figure_style();
    std::vector<double> y_pred, residuals;
    for (int i = 0; i < 16; ++i) {
        y_pred.push_back(1.0 / (1.0 + std::exp(-(i - 8) * 0.6)));
        residuals.push_back(0.05 * std::sin(i * 2.3));
    }
    FigureSink in_place;
    in_place.save(FigurePlan{dir.string(), RESIDUAL_FIGURE_NAME, [&] { return residual_figure(y_pred, residuals); }});
    return (dir / "Residual_Analysis.png").string();
}

void BM_ReadPngRows(benchmark::State& state) {
    const std::string source = residual_png();
    for (auto _ : state) {
        plot::PngRowReader reader(source);
        for (int y = 0; y < reader.info().height; ++y) benchmark::DoNotOptimize(reader.next_row().data());
    }
}
BENCHMARK(BM_ReadPngRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScreenCopy(benchmark::State& state) {
    const std::string source = residual_png();
    const std::string target = std::filesystem::path(source).replace_filename("screen.png").string();
    for (auto _ : state) plot::write_shrunk_png(source, target, 1200);
}
BENCHMARK(BM_ScreenCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
