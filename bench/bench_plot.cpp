// Saving figures: both files (PNG at 600 dpi and SVG) of a binding-style
// figure (10 × 8 in, log x axis, six dashed curves of 1000 points, 80 points,
// 16 error bars, a band, a text box and a legend), and of the 12 × 10 in
// residual diagnostics figure; then the steps of saving one by one: building
// the scene, the PNG (drawing and encoding), the PNG encoder alone and the
// SVG; last, the binding figure pair on a thread of its own (what a worker's
// first figure costs) and on two threads at once. Files go to a temporary
// folder.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "figures/figure_sink.hpp"
#include "group/residual_figure.hpp"
#include "plot/figure.hpp"
#include "plot/layout.hpp"
#include "plot/png_encoder.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot/threads.hpp"

namespace {

using namespace mst;

// Times figure saving on made-up but repeatable data. fraction_bound supplies the curves,
// binding_figure draws them into one figure, and the benchmarks either save that figure whole or
// go through binding_scene to time a single later step. Warnings are silenced and the style
// applied before a figure is built, and what stands before a state loop is not timed. Output names
// stay the same from round to round, so each round overwrites the files of the last.
double fraction_bound(double x, double kd) {
    const double t = 2e-8;
    const double a = x + t + kd;
    // Smaller root of the quadratic for the bound complex, divided by the target t. With x = t =
    // 20 nM and kd = 10 nM, a is 50 nM, the square root is 30 nM and the result is (50 - 30) / 40
    // = 0.5. The clamp at 0 keeps a rounding error from giving the square root a negative argument
    // and hence NaN.
    return (a - std::sqrt(std::max(a * a - 4 * x * t, 0.0))) / (2 * t);
}

plot::Figure binding_figure() {
    plot::Figure fig = plot::make_figure(10, 8);
    plot::Axes& ax = plot::add_axes(fig);
    ax.x.scale = plot::Scale::log;
    plot::grid(ax.x, true, {.color = plot::parse_color("#f0f0f0"), .alpha = 0.8, .zorder = 0});
    plot::grid(ax.y, true, {.color = plot::parse_color("#f0f0f0"), .alpha = 0.8, .zorder = 0});
    plot::grid(ax.x, false, {.color = plot::parse_color("#f8f8f8"), .dash = plot::Dash::dotted, .alpha = 0.5, .zorder = 0});
    std::vector<double> x_fit;
    // Dividing by 999 puts the last of the 1000 points exactly on the end: exponents run evenly
    // from -10.5 to -4.5, which spaces the points evenly on the log axis.
    for (int i = 0; i < 1000; ++i) x_fit.push_back(std::pow(10.0, -10.5 + i * 6.0 / 999));
    for (int r = 0; r < 6; ++r) {
        std::vector<double> y;
        // Kd runs from 20 to 60 nM in steps of 8, so the six curves lie apart.
        for (double x : x_fit) y.push_back(fraction_bound(x, (20 + 8 * r) * 1e-9));
        plot::line(ax, x_fit, y,
                   {.color = plot::sample_greys(0.3 + r * 0.06), .width = 1.2, .dash = plot::Dash::dashed,
                    .alpha = 0.5, .zorder = 2, .label = "Ind. Fit " + std::to_string(r + 1) + " ($K_d$=25.0 nM)"});
    }
    // A fixed seed in a local generator gives the same scatter on every call, so all rounds and
    // threads draw the same figure.
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> px, py, mx, my, sd;
    for (int c = 0; c < 16; ++c) {
        // Two-fold steps from 0.3 nM up to about 9.8 uM, inside the range of the fitted curves.
        const double x = 3e-10 * std::pow(2.0, c);
        for (int k = 0; k < 5; ++k) {
            px.push_back(x);
            py.push_back(fraction_bound(x, 32e-9) + noise(gen));
        }
        mx.push_back(x);
        // The model value itself, not the average of the five noisy points; the error bar is
        // likewise the scatter's nominal 0.05.
        my.push_back(fraction_bound(x, 32e-9));
        sd.push_back(0.05);
    }
    plot::scatter(ax, px, py,
                  {.size = 45, .face = plot::parse_color("#999999"), .edge_width = 0, .alpha = 0.3, .zorder = 1,
                   .label = "Individual Replicates"});
    plot::errorbar(ax, mx, my, sd,
                   {.cap_size = 5, .marker_size = 9, .marker_edge_width = 1.5, .zorder = 5, .label = "Mean \u00b1 SD (n=5)"});
    std::vector<double> y_glob, lo, hi;
    for (double x : x_fit) {
        y_glob.push_back(fraction_bound(x, 32e-9));
        // A constant half-width of 0.03 stands in for a computed confidence band; only its shape
        // matters for drawing.
        lo.push_back(y_glob.back() - 0.03);
        hi.push_back(y_glob.back() + 0.03);
    }
    plot::fill_between(ax, x_fit, lo, hi,
                       {.color = plot::parse_color("#1565C0"), .alpha = 0.2, .zorder = 3, .label = "95% Confidence Interval"});
    plot::line(ax, x_fit, y_glob,
               {.color = plot::parse_color("#1565C0"), .width = 4.0, .zorder = 6, .label = "Global Fit ($K_d$=32.5 nM)"});
    plot::text(ax, 0.03, 0.97, "Binding Analysis\n\n$K_d$ = 32.5 \u00b1 3.0 nM\n\n$R^2$ = 0.9944",
               {.size = 9, .va = plot::VAlign::top, .line_spacing = 1.4, .zorder = 10}, plot::Coord::axes,
               plot::TextBox{.edge = plot::parse_color("#d0d0d0"), .edge_width = 1.5, .alpha = 0.95, .pad = 0.6});
    ax.x.label = {.text = "Ligand Concentration [M]", .size = 11, .weight = plot::FontWeight::bold, .pad = 12};
    ax.y.label = {.text = "Normalized Fraction Bound", .size = 11, .weight = plot::FontWeight::bold, .pad = 12};
    ax.x.major = {.length = 8, .width = 2, .label_size = 9};
    ax.y.major = {.length = 8, .width = 2, .label_size = 9};
    ax.x.minor = {.length = 5, .width = 1.5};
    plot::legend(ax, {.loc = plot::LegendLoc::lower_right, .font_size = 7, .rounded = false,
                      .edge = plot::parse_color("#d0d0d0"), .edge_width = 1.5, .frame_alpha = 0.95,
                      .border_pad = 0.6, .column_spacing = 1.0});
    plot::tight_layout(fig);
    // Comes after tight_layout so that these explicit margins are the ones set last.
    plot::subplots_adjust(fig, {.left = 0.12, .bottom = 0.12, .right = 0.95, .top = 0.95});
    return fig;
}

// Creating a folder that already exists is no error, so every benchmark may call this. The path
// comes back without a trailing separator; callers that append a file name add their own.
std::string bench_dir() {
    const auto dir = std::filesystem::temp_directory_path() / "mst_bench_plot";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void BM_SaveBindingFigurePair(benchmark::State& state) {
    silence_warnings();
    apply_figure_style();
    const std::string dir = bench_dir();
    for (auto _ : state) {
        // The figure is built inside the loop, so its layout counts towards the time as well as
        // both files.
        save_figure_pair(binding_figure(), dir, "MST_Superplot_Bench");
    }
}
BENCHMARK(BM_SaveBindingFigurePair)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ResidualFigure(benchmark::State& state) {
    silence_warnings();
    apply_figure_style();
    const std::string dir = bench_dir();
    std::vector<double> y_pred, residuals;
    for (int i = 0; i < 16; ++i) {
        // A logistic curve through 0.5 at i = 8, starting near 0.008 at i = 0.
        y_pred.push_back(1.0 / (1.0 + std::exp(-(i - 8) * 0.6)));
        residuals.push_back(0.05 * std::sin(i * 2.3));
    }
    for (auto _ : state) {
        // A new sink for each round, so its construction and destruction are timed too; it is gone
        // before the vectors its plan captures by reference.
        FigureSink in_place;
        in_place.save(FigurePlan{dir, RESIDUAL_FIGURE_NAME, [&] { return residual_figure(y_pred, residuals); }});
    }
}
BENCHMARK(BM_ResidualFigure)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The binding figure's scene with the view box save_figure_pair uses.
struct BindingScene {
    plot::Scene scene;
    plot::Rect view;
};

BindingScene binding_scene() {
    silence_warnings();
    apply_figure_style();
    // The figure is a temporary that ends with this statement, while the scene is used long after
    // it.
    plot::Scene scene = plot::build_scene(binding_figure());
    // The padding is converted from inches to points, 72 to the inch. The view must be taken
    // before the scene is moved into the result.
    const plot::Rect view = plot::tight_view(scene, FIGURE_PAD_INCH * 72.0);
    return {std::move(scene), view};
}

void BM_BindingScene(benchmark::State& state) {
    silence_warnings();
    apply_figure_style();
    // Built once outside the loop, so only build_scene is timed.
    const plot::Figure fig = binding_figure();
    for (auto _ : state) benchmark::DoNotOptimize(plot::build_scene(fig));
}
BENCHMARK(BM_BindingScene)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BindingPng(benchmark::State& state) {
    const BindingScene b = binding_scene();
    const std::string path = bench_dir() + "/binding_png.png";
    for (auto _ : state) plot::write_png(b.scene, b.view, FIGURE_DPI, path);
}
BENCHMARK(BM_BindingPng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BindingSvg(benchmark::State& state) {
    const BindingScene b = binding_scene();
    const std::string path = bench_dir() + "/binding_svg.svg";
    for (auto _ : state) plot::write_svg(b.scene, b.view, path);
}
BENCHMARK(BM_BindingSvg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The PNG encoder alone (row conversion, deflate with its Adler-32, CRCs,
// file) on the binding figure's pixels: the figure is drawn once, read back
// through Cairo and copied into the encoder's input before every round.
void BM_EncodeBindingPng(benchmark::State& state) {
    const BindingScene b = binding_scene();
    const std::string drawn = bench_dir() + "/binding_encode_source.png";
    plot::write_png(b.scene, b.view, FIGURE_DPI, drawn);
    cairo_surface_t* image = cairo_image_surface_create_from_png(drawn.c_str());
    // Cairo reports a failed read through the surface's status, not through a null pointer.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read " + drawn);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    // Counts whole strides, so any padding at the row ends is copied along and the stride passed
    // to the encoder stays valid.
    const std::size_t words = static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(height);
    // The pixels belong to the surface, so they are copied before it is destroyed.
    std::vector<std::uint32_t> source(data, data + words);
    cairo_surface_destroy(image);
    // Sets only the alpha byte: 0x00336699 becomes 0xff336699.
    for (std::uint32_t& p : source) p |= 0xff000000u;  // opaque, as drawn
    std::vector<std::uint32_t> pixels(words);
    const std::string path = bench_dir() + "/binding_encode.png";
    for (auto _ : state) {
        state.PauseTiming();
        // The encoder overwrites its input with the white background passed to it, so without this
        // copy later rounds would encode a blank page. The timer is paused to leave the copy out.
        std::memcpy(pixels.data(), source.data(), words * sizeof(std::uint32_t));
        state.ResumeTiming();
        plot::write_png_argb32_and_refill(path, pixels.data(), width, height, stride, FIGURE_DPI, 0xffffffffu);
    }
    // Throughput is in bytes of 32-bit input pixels, not of the file written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(words) * 4);
}
BENCHMARK(BM_EncodeBindingPng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// A new thread per figure: its text context, fonts and raster buffer are made
// for it, as for the first figure of a worker thread.
void BM_BindingFigurePairOnNewThread(benchmark::State& state) {
    silence_warnings();
    apply_figure_style();
    plot::prepare_plotting();
    const std::string dir = bench_dir();
    for (auto _ : state) {
        // Joining within the round keeps one drawing thread at a time and includes thread start
        // and end in the measurement.
        std::thread([&] { save_figure_pair(binding_figure(), dir, "MST_Superplot_Bench_Thread"); }).join();
    }
}
// Wall time is needed because the benchmark's own thread mostly waits in join, so its processor
// time would miss the drawing.
BENCHMARK(BM_BindingFigurePairOnNewThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Figure pairs drawn on several threads at once; items_per_second counts
// figure pairs of all threads together.
void BM_BindingFigurePairOnThreads(benchmark::State& state) {
    // One thread does the shared setup; the library holds all threads at the start of the state
    // loop until each has arrived, so none draws before it is done.
    if (state.thread_index() == 0) {
        silence_warnings();
        apply_figure_style();
        plot::prepare_plotting();
    }
    const std::string dir = bench_dir();
    // The thread index keeps the threads from writing to the same files.
    const std::string name = "MST_Superplot_Bench_" + std::to_string(state.thread_index());
    for (auto _ : state) save_figure_pair(binding_figure(), dir, name);
    // Each thread reports its own rounds and the library adds them up.
    state.SetItemsProcessed(state.iterations());
}
// The one-thread run is the baseline: with perfect scaling, two threads would double
// items_per_second.
BENCHMARK(BM_BindingFigurePairOnThreads)
    ->Unit(benchmark::kMillisecond)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
