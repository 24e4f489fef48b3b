// Where a figure's time goes, stage by stage, for the two figures a run
// draws most (the superplot, five per condition, and the residual figure,
// one per condition), at 600 dpi as a run draws them:
//   figure    laying the figure out (text included)
//   scene     turning it into drawing commands (plot::build_scene)
//   raster    drawing the bands with Cairo (the commands that reach each band)
//   convert   ARGB rows to filtered RGB rows, and setting the band back to its
//             background (plot::png_row_and_refill)
//   deflate   ISA-L level-1 deflate of those rows in 1-MB slices, raw
//   adler     the zlib stream's Adler-32 of the same rows
//   crc       the CRC-32 of the IDAT chunks (over deflate's output)
//   copy      the overview page's screen copy (plot::ImageShrinker: shrinking
//             and encoding it), from the converted rows
//   svg       the SVG document (in memory)
// Each stage is timed on its own inside one pass of the pipeline (the rows are
// in cache as they are in a run); the counters are milliseconds of the
// thread's processor time per figure (the wall time of a stage on a shared
// machine counts whatever else ran meanwhile).
// Then the floors: deflate (with its Adler-32) of the same filtered rows alone,
// held in memory ("floor_deflate"); copying the same bytes, 4 bytes in and 3
// out per pixel ("floor_convert"); and the whole PNG as the program writes it
// with its screen copy ("png_total"). (Drawing the scene once on one surface
// for the whole page is no floor for the drawing: it takes several times the
// bands' time, its pixels never in cache.)

#include <benchmark/benchmark.h>

#include <isa-l/igzip_lib.h>

#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>

#include "figures/figure_style.hpp"
#include "figures/superplot.hpp"
#include "figures/warnings.hpp"
#include "fit/binding_model.hpp"
#include "group/residual_figure.hpp"
#include "plot/band_raster.hpp"
#include "plot/figure.hpp"
#include "plot/png_decoder.hpp"
#include "plot/png_encoder.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"

namespace {

using namespace mst;

// The calling thread's processor time: on a busy machine the wall time of a
// stage counts whatever else ran meanwhile.
struct Cpu {
    using time_point = double;  // milliseconds
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
    }
};

double ms_since(double t0) { return Cpu::now() - t0; }
constexpr double kTarget = 2e-08;    // the program's default target concentration
constexpr int kCopyWidth = 1200;     // the overview page's screen copies
constexpr std::size_t kSlice = std::size_t{1} << 20;  // the encoder's slice of filtered rows


// A superplot of four replicates of sixteen concentrations (as bench_superplot).
plot::Figure superplot() {
    std::vector<double> conc, mean, sd, all_conc, all_fb;
    const std::vector<double> kds = {25.9e-9, 22.6e-9, 61.6e-9, 31.6e-9};
    for (int i = 0; i < 16; ++i) conc.push_back(1e-5 / std::pow(2.0, 15 - i));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.04);
    std::vector<std::vector<double>> reps;
    for (double kd : kds) {
        std::vector<double> y = global_binding_model(conc, kd, kTarget);
        for (double& v : y) v += noise(rng);
        all_conc.insert(all_conc.end(), conc.begin(), conc.end());
        all_fb.insert(all_fb.end(), y.begin(), y.end());
        reps.push_back(std::move(y));
    }
    for (std::size_t i = 0; i < conc.size(); ++i) {
        double sum = 0, sq = 0;
        for (const auto& r : reps) sum += r[i];
        const double m = sum / static_cast<double>(reps.size());
        for (const auto& r : reps) sq += (r[i] - m) * (r[i] - m);
        mean.push_back(m);
        sd.push_back(std::sqrt(sq / static_cast<double>(reps.size() - 1)));
    }
    const Eigen::MatrixXd pcov = Eigen::MatrixXd::Constant(1, 1, 3.03e-9 * 3.03e-9);
    return superplot_figure({all_conc, all_fb}, {conc, mean, sd}, 32.52e-9, pcov, 0.9944, kds, "#1565C0", kTarget);
}

plot::Figure residuals() {
    std::vector<double> y_pred, res;
    for (int i = 0; i < 16; ++i) {
        y_pred.push_back(1.0 / (1.0 + std::exp(-(i - 8) * 0.6)));
        res.push_back(0.05 * std::sin(i * 2.3));
    }
    return residual_figure(y_pred, res);
}

// Raw deflate at level 1 of `size` bytes as one more slice of a stream.
struct Deflater {
    isal_zstream stream{};
    std::vector<unsigned char> level = std::vector<unsigned char>(ISAL_DEF_LVL1_DEFAULT);
    std::vector<unsigned char> out = std::vector<unsigned char>(std::size_t{1} << 20);
    std::size_t produced = 0;

    explicit Deflater(int gzip_flag) {
        isal_deflate_init(&stream);
        stream.level = 1;
        stream.level_buf = level.data();
        stream.level_buf_size = static_cast<std::uint32_t>(level.size());
        stream.gzip_flag = static_cast<std::uint16_t>(gzip_flag);
        stream.flush = NO_FLUSH;
    }
    // Calls `chunk` with each full output buffer (and the last).
    template <class Chunk>
    void add(const unsigned char* in, std::size_t size, bool last, Chunk&& chunk) {
        stream.next_in = const_cast<unsigned char*>(in);
        stream.avail_in = static_cast<std::uint32_t>(size);
        stream.end_of_stream = last ? 1 : 0;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<std::uint32_t>(out.size());
            if (isal_deflate(&stream) != COMP_OK) throw std::runtime_error("deflate failed");
            plot::after_isal_call();
            const std::size_t n = out.size() - stream.avail_out;
            produced += n;
            if (n > 0) chunk(out.data(), n);
        } while (stream.avail_in > 0 || stream.avail_out == 0 || (last && stream.internal_state.state != ZSTATE_END));
    }
};

struct Stages {
    double raster = 0, convert = 0, deflate = 0, adler = 0, crc = 0, copy = 0;
};

// One pass of the PNG pipeline over the scene, each stage timed on its own;
// `keep`, if given, receives every filtered row.
Stages timed_png(const plot::Scene& scene, const plot::Rect& view, std::vector<unsigned char>* keep) {
    const plot::PixelSize size = plot::png_size(view, FIGURE_DPI);
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(size.width);
    const std::size_t slice_rows = std::max<std::size_t>(1, kSlice / row_bytes);
    std::vector<unsigned char> slice(slice_rows * row_bytes + 64);
    std::size_t rows_in_slice = 0;
    int rows_done = 0;
    Deflater deflater(IGZIP_DEFLATE);
    std::uint32_t adler = 1, crc = 0;
    plot::ImageShrinker shrinker(size.width, size.height, plot::png_file_dpi(FIGURE_DPI), kCopyWidth, "copy");
    Stages s;
    const auto flush = [&] {
        const std::size_t n = rows_in_slice * row_bytes;
        const bool last = rows_done == size.height;
        auto t = Cpu::now();
        adler = isal_adler32(adler, slice.data(), n);
        plot::after_isal_call();
        s.adler += ms_since(t);
        t = Cpu::now();
        double crc_ms = 0;
        deflater.add(slice.data(), n, last, [&](const unsigned char* out, std::size_t bytes) {
            const auto c = Cpu::now();
            crc = plot::png_crc32(out, bytes, crc);
            crc_ms += ms_since(c);
        });
        s.deflate += ms_since(t) - crc_ms;
        s.crc += crc_ms;
        if (keep) keep->insert(keep->end(), slice.data(), slice.data() + n);
        rows_in_slice = 0;
    };
    const auto t0 = Cpu::now();
    plot::draw_in_bands(scene, view, FIGURE_DPI, size.width, size.height, "bench",
                        [&](std::uint32_t* rows, int count, int stride, std::uint32_t background) {
                            // The band's rows a slice at a time, as the encoder takes them.
                            for (int y = 0; y < count;) {
                                const int n = std::min(count - y, static_cast<int>(slice_rows - rows_in_slice));
                                unsigned char* const first = slice.data() + rows_in_slice * row_bytes;
                                auto t = Cpu::now();
                                for (int k = 0; k < n; ++k) {
                                    auto* row = rows + static_cast<std::size_t>(y + k) * static_cast<std::size_t>(stride / 4);
                                    plot::png_row_and_refill(row, size.width, stride / 4,
                                                             first + static_cast<std::size_t>(k) * row_bytes, background);
                                }
                                s.convert += ms_since(t);
                                t = Cpu::now();
                                for (int k = 0; k < n; ++k) shrinker.add_row(first + static_cast<std::size_t>(k) * row_bytes + 1);
                                s.copy += ms_since(t);
                                y += n;
                                rows_done += n;
                                rows_in_slice += static_cast<std::size_t>(n);
                                if (rows_in_slice == slice_rows || rows_done == size.height) flush();
                            }
                        });
    const double whole = ms_since(t0);
    auto t = Cpu::now();
    benchmark::DoNotOptimize(shrinker.png());
    s.copy += ms_since(t);
    s.raster = whole - s.convert - s.deflate - s.adler - s.crc - s.copy;
    benchmark::DoNotOptimize(adler);
    benchmark::DoNotOptimize(crc);
    return s;
}

void BM_PngStages(benchmark::State& state, const std::function<plot::Figure()>& make) {
    silence_warnings();
    apply_figure_style();
    std::vector<unsigned char> rows;  // the image's filtered rows, for the floors
    {
        const plot::Figure fig = make();
        const plot::Scene scene = plot::build_scene(fig);
        timed_png(scene, plot::tight_view(scene, FIGURE_PAD_INCH * 72.0), &rows);
    }
    const std::string path = (std::filesystem::temp_directory_path() / "mst_bench_png_stages.png").string();
    double figure = 0, scene_ms = 0, svg = 0, floor_deflate = 0, floor_convert = 0, total = 0;
    Stages sum;
    for (auto _ : state) {
        auto t = Cpu::now();
        const plot::Figure fig = make();
        figure += ms_since(t);
        t = Cpu::now();
        const plot::Scene scene = plot::build_scene(fig);
        scene_ms += ms_since(t);
        const plot::Rect view = plot::tight_view(scene, FIGURE_PAD_INCH * 72.0);
        const Stages s = timed_png(scene, view, nullptr);
        sum.raster += s.raster;
        sum.convert += s.convert;
        sum.deflate += s.deflate;
        sum.adler += s.adler;
        sum.crc += s.crc;
        sum.copy += s.copy;
        t = Cpu::now();
        benchmark::DoNotOptimize(plot::svg_document(scene, view));
        svg += ms_since(t);

        t = Cpu::now();
        Deflater zlib(IGZIP_ZLIB);
        for (std::size_t at = 0; at < rows.size(); at += kSlice) {
            const std::size_t n = std::min(kSlice, rows.size() - at);
            zlib.add(rows.data() + at, n, at + n == rows.size(), [](const unsigned char*, std::size_t) {});
        }
        floor_deflate += ms_since(t);

        {
            const plot::PixelSize size = plot::png_size(view, FIGURE_DPI);
            std::vector<std::uint32_t> band(static_cast<std::size_t>(size.width) * 256, 0xffffffffu);
            std::vector<unsigned char> out(3 * band.size());
            t = Cpu::now();
            for (int y = 0; y < size.height; y += 256) {
                std::memcpy(out.data(), band.data(), out.size());
                std::memset(band.data(), 0xff, out.size() / 3 * 4);
                benchmark::ClobberMemory();
            }
            floor_convert += ms_since(t);
        }

        t = Cpu::now();
        const plot::PixelSize size = plot::png_size(view, FIGURE_DPI);
        plot::ImageShrinker shrinker(size.width, size.height, plot::png_file_dpi(FIGURE_DPI), kCopyWidth, "copy");
        plot::write_png(scene, view, FIGURE_DPI, path, &shrinker);
        benchmark::DoNotOptimize(shrinker.png());
        total += ms_since(t);
    }
    const auto per = [&](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters["figure"] = per(figure);
    state.counters["scene"] = per(scene_ms);
    state.counters["raster"] = per(sum.raster);
    state.counters["convert"] = per(sum.convert);
    state.counters["deflate"] = per(sum.deflate);
    state.counters["adler"] = per(sum.adler);
    state.counters["crc"] = per(sum.crc);
    state.counters["copy"] = per(sum.copy);
    state.counters["svg"] = per(svg);
    state.counters["floor_deflate"] = per(floor_deflate);
    state.counters["floor_convert"] = per(floor_convert);
    state.counters["png_total"] = per(total);
    state.counters["MB_rgb"] = static_cast<double>(rows.size()) / 1e6;
}

BENCHMARK_CAPTURE(BM_PngStages, superplot, superplot)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_CAPTURE(BM_PngStages, residuals, residuals)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace
