// throwaway: cost of a fresh text context
#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>
#include "figures/figure_style.hpp"
#include "figures/superplot.hpp"
#include "group/residual_figure.hpp"
#include "plot/scene.hpp"
#include "plot/threads.hpp"
#include "base/settings.hpp"

// Compares what the same figure work costs on a new thread with what it costs when repeated there.
// Each of four threads, run one after another, calls work twice; it times the second call itself,
// while main times the whole thread. CPU time is that of the whole process, so helper threads
// count too.
static double cpu_ms() { rusage r; getrusage(RUSAGE_SELF, &r); return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3; }
static double wall_ms() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The data are flat because only the cost of drawing matters.
static void work() {
    std::vector<double> conc, y, m, s, kds{2.6e-8, 2.2e-8, 6e-8};
    for (int i = 0; i < 16; ++i) { conc.push_back(1e-5 / std::pow(2.0, i)); y.push_back(0.5); m.push_back(0.5); s.push_back(0.05); }
    const Eigen::MatrixXd pcov = Eigen::MatrixXd::Constant(1, 1, 1e-18);
    std::vector<double> res(16, 0.01);
    for (const mst::ColorTheme& theme : mst::default_color_themes()) {
        mst::plot::Figure f = mst::superplot_figure({conc, y}, {conc, m, s}, 3e-8, pcov, 0.99, kds, theme.color, 2e-8);
        (void)mst::figure_png_size(f);
        mst::plot::Scene sc = mst::plot::build_scene(f);
    }
    mst::plot::Figure r = mst::residual_figure(m, res);
    (void)mst::figure_png_size(r);
    mst::plot::Scene sc = mst::plot::build_scene(r);
}

int main() {
    mst::apply_figure_style();
    // Runs before the first clock reading, so one-time preparation isn't charged to thread 0.
    mst::plot::prepare_plotting();
    for (int k = 0; k < 4; ++k) {
        double c0 = cpu_ms(), w0 = wall_ms();
        // The first call's cost is roughly the total minus the "warm again" figure. Joining at
        // once keeps the threads from overlapping, which would mix their CPU times.
        std::thread([] { work(); double c1 = cpu_ms(), w1 = wall_ms(); work(); double c2 = cpu_ms(), w2 = wall_ms();
            std::printf("  warm again: cpu %.1f wall %.1f\n", c2 - c1, w2 - w1); }).join();
        std::printf("thread %d total: cpu %.1f wall %.1f\n", k, cpu_ms() - c0, wall_ms() - w0);
    }
}
