// Coverage study of the two Kd intervals.
//
// Simulates groups of replicate titrations from the binding model with a
// known Kd, runs the group analysis on them (no figures, in a temporary
// folder) under each outlier rule, and reports how often each interval
// contains the true Kd, with the Clopper-Pearson 95 % range of that
// fraction, and how many points each rule removes from replicates without an
// injected outlier.
//
// Design of one group: true Kd log-uniform in [20 nM, 500 nM]; 16 two-fold
// dilutions from 10 uM; target 20 nM; each replicate has its own Kd (the
// true one times exp(spread x z), z standard normal), its own unbound level
// (800 +- 50 per mille), its own amplitude (15 to 40 per mille, rising or
// falling at random) and Gaussian noise of 1 to 2 % of its amplitude; with
// probability 0.15 a replicate gets one outlier, a random point moved by 8 to
// 15 noise SDs up or down.
//
// Usage: bench_coverage [--groups N] [--seed S]
//   --groups N   groups per setting (replicate count x spread), default 400
//   --seed S     seed of the simulation, default 20261215

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/math/distributions/beta.hpp>
#include <fmt/format.h>

#include "base/settings.hpp"
#include "fit/binding_model.hpp"
#include "group/group_analysis.hpp"
#include "group/result_quality.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kTarget = 2e-8;
constexpr double kOutlierChance = 0.15;

struct Replicate {
    std::vector<double> conc;
    std::vector<double> fnorm;
    bool has_outlier = false;
    std::size_t outlier_index = 0;
};

struct SimulatedGroup {
    double true_kd = 0.0;  // molar
    std::vector<Replicate> replicates;
};

std::vector<double> dilution_series() {
    std::vector<double> conc;
    for (int i = 0; i < 16; ++i) conc.push_back(1e-5 / std::pow(2.0, i));
    return conc;
}

SimulatedGroup simulate_group(std::mt19937_64& rng, int replicates, double spread) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    SimulatedGroup group;
    group.true_kd = std::exp(std::log(20e-9) + unit(rng) * (std::log(500e-9) - std::log(20e-9)));
    const std::vector<double> conc = dilution_series();
    for (int r = 0; r < replicates; ++r) {
        Replicate rep;
        rep.conc = conc;
        const double kd = group.true_kd * std::exp(spread * normal(rng));
        const double f_unbound = 800.0 + 100.0 * (unit(rng) - 0.5);
        const double amplitude = (15.0 + 25.0 * unit(rng)) * (unit(rng) < 0.5 ? -1.0 : 1.0);
        const double noise = std::abs(amplitude) * (0.01 + 0.01 * unit(rng));
        rep.fnorm = mst::mst_binding_model_constrained(conc, kd, f_unbound, f_unbound + amplitude, kTarget);
        for (double& y : rep.fnorm) y += noise * normal(rng);
        if (unit(rng) < kOutlierChance) {
            rep.has_outlier = true;
            rep.outlier_index = static_cast<std::size_t>(unit(rng) * static_cast<double>(conc.size())) % conc.size();
            rep.fnorm[rep.outlier_index] += (8.0 + 7.0 * unit(rng)) * noise * (unit(rng) < 0.5 ? -1.0 : 1.0);
        }
        group.replicates.push_back(std::move(rep));
    }
    return group;
}

std::vector<std::string> write_group(const SimulatedGroup& group, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (std::size_t r = 0; r < group.replicates.size(); ++r) {
        const fs::path path = folder / fmt::format("rep_{}.csv", r + 1);
        std::ofstream out(path, std::ios::binary);
        out << "Ligand Concentration [M];Fnorm [\u2030]\n";
        const Replicate& rep = group.replicates[r];
        for (std::size_t i = 0; i < rep.conc.size(); ++i) out << fmt::format("{};{}\n", rep.conc[i], rep.fnorm[i]);
        files.push_back(path.string());
    }
    return files;
}

// A count of successes out of trials, with its Clopper-Pearson 95 % range.
struct Proportion {
    std::size_t hits = 0;
    std::size_t trials = 0;

    void add(bool hit) {
        ++trials;
        hits += hit ? 1 : 0;
    }
    std::string text() const {
        if (trials == 0) return "n/a";
        const double x = static_cast<double>(hits), n = static_cast<double>(trials);
        const double low = hits == 0 ? 0.0 : boost::math::quantile(boost::math::beta_distribution<>(x, n - x + 1), 0.025);
        const double high =
            hits == trials ? 1.0 : boost::math::quantile(boost::math::beta_distribution<>(x + 1, n - x), 0.975);
        return fmt::format("{:.1f} % [{:.1f}, {:.1f}]", 100.0 * x / n, 100.0 * low, 100.0 * high);
    }
};

struct Tally {
    Proportion reported;      // Kd +- 1.96 SE (the reports' interval) holds the true Kd
    Proportion replicate;     // replicate t-interval holds the true Kd
    Proportion clean_touched;  // clean replicates with at least one point removed
    std::size_t clean_removed = 0;
    Proportion outlier_caught;  // injected outliers removed
    std::size_t failed_groups = 0;
};

// Swallows the task log's echo on the console.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void analyse(const SimulatedGroup& group, const std::vector<std::string>& files, const fs::path& out,
             mst::OutlierRule rule, Tally& tally) {
    mst::AnalysisSettings settings;
    settings.draw_figures = false;
    settings.outlier_rule = rule;
    fs::create_directories(out);
    const mst::GroupRecord record = mst::analyze_group(files, out.string(), std::string("G"), settings, "");
    const mst::GroupQuality quality = mst::assess_group(record, settings.target_conc, settings.flags);
    if (!record.ok || !record.global_fit) {
        ++tally.failed_groups;
    } else {
        const double truth = group.true_kd;
        tally.reported.add(record.global_fit->ci_95_lower <= truth && truth <= record.global_fit->ci_95_upper);
    }
    if (quality.interval.computed()) {
        const double truth_nm = group.true_kd * 1e9;
        tally.replicate.add(quality.interval.low_nm <= truth_nm && truth_nm <= quality.interval.high_nm);
    }
    for (std::size_t r = 0; r < record.replicates.size(); ++r) {
        const mst::ReplicateRecord& rec = record.replicates[r];
        if (rec.status != mst::ReplicateStatus::ok) continue;
        const Replicate& sim = group.replicates[r];
        if (sim.has_outlier) {
            bool caught = false;
            for (double c : rec.excluded_conc) caught |= c == sim.conc[sim.outlier_index];
            tally.outlier_caught.add(caught);
        } else {
            tally.clean_touched.add(rec.points_excluded() > 0);
            tally.clean_removed += rec.points_excluded();
        }
    }
}

// Removes the study's folder at the end.
struct ScratchFolder {
    fs::path path;
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t groups = 400;
    std::uint64_t seed = 20261215;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--groups" && i + 1 < argc) {
            groups = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::cerr << "usage: bench_coverage [--groups N] [--seed S]\n";
            return 2;
        }
    }
    if (groups == 0) {
        std::cerr << "bench_coverage: --groups must be at least 1\n";
        return 2;
    }

    const ScratchFolder scratch{fs::temp_directory_path() / fmt::format("mst_coverage_{}", ::getpid())};
    const mst::OutlierRule rules[] = {mst::OutlierRule::penalty, mst::OutlierRule::none, mst::OutlierRule::studentized};
    const auto started = std::chrono::steady_clock::now();

    std::cout << fmt::format("Coverage of the true Kd, {} simulated groups per row (seed {}); "
                             "percent [Clopper-Pearson 95 % range]\n\n",
                             groups, seed);
    std::cout << "| replicates | Kd spread | outlier rule | Kd \u00b1 1.96 SE | replicate t-interval | "
                 "clean replicates with points removed | points removed per clean replicate | "
                 "injected outliers removed | failed groups |\n";
    std::cout << "|---|---|---|---|---|---|---|---|---|\n";
    for (const int replicates : {3, 5, 10}) {
        for (const double spread : {0.0, 0.15}) {
            std::mt19937_64 rng(seed + static_cast<std::uint64_t>(replicates) * 1000 +
                                static_cast<std::uint64_t>(spread * 100));
            Tally tallies[3];
            NullBuffer null_buffer;
            std::streambuf* console = std::cout.rdbuf(&null_buffer);
            for (std::size_t g = 0; g < groups; ++g) {
                const SimulatedGroup group = simulate_group(rng, replicates, spread);
                const fs::path folder = scratch.path / "input";
                fs::remove_all(folder);
                const std::vector<std::string> files = write_group(group, folder);
                for (std::size_t r = 0; r < 3; ++r) {
                    const fs::path out = scratch.path / fmt::format("out_{}", r);
                    fs::remove_all(out);
                    analyse(group, files, out, rules[r], tallies[r]);
                }
            }
            std::cout.rdbuf(console);
            for (std::size_t r = 0; r < 3; ++r) {
                const Tally& t = tallies[r];
                const double per_clean = t.clean_touched.trials == 0
                                             ? 0.0
                                             : static_cast<double>(t.clean_removed) /
                                                   static_cast<double>(t.clean_touched.trials);
                std::cout << fmt::format("| {} | {:.0f} % | {} | {} | {} | {} | {:.2f} | {} | {} |\n", replicates,
                                         spread * 100.0, mst::outlier_rule_name(rules[r]), t.reported.text(),
                                         t.replicate.text(), t.clean_touched.text(), per_clean,
                                         t.outlier_caught.text(), t.failed_groups);
            }
            std::cout.flush();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << fmt::format("\n{:.0f} s in all.\n", seconds);
    return 0;
}
