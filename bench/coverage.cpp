// Coverage study of the two Kd intervals, and what the outlier rules and the
// quality flags do on data with a known truth.
//
// Simulates groups of replicate titrations from the binding model with a
// known Kd, runs the group analysis on them (no figures, in a temporary
// folder) under each outlier rule, and reports how often each interval
// contains the true Kd (with the Clopper-Pearson 95 % range of that
// fraction), how many points each rule removes from replicates without an
// injected outlier (and how many of those do not stand out), how many
// injected outliers it removes, and how often the flags NO_SIGNAL or LOW_SNR
// are raised on replicates whose true signal-to-noise is above 10.
//
// Designs (the titration series; 16 two-fold dilutions, target 20 nM):
//   standard   true Kd log-uniform in [20 nM, 500 nM], top 10 uM;
//   wide       true Kd log-uniform in [30 nM, 4 uM], top log-uniform in
//              [30, 333] x Kd (titrations reaching far above Kd);
//   high-top   true Kd log-uniform in [2 uM, 8 uM], top 500 uM (63 to 250 x
//              Kd: where a fit from the usual 20 nM start most often stops
//              in a second, shallow valley of the sum of squares);
//   low-start  true Kd log-uniform in [30 nM, 4 uM], the lowest concentration
//              at 4 x Kd (the lower plateau never measured).
// Data:
//   ideal      every replicate has the true Kd, unbound level 800 +- 50 per
//              mille, amplitude 20 to 40 (rising or falling), noise SD 0.5,
//              no outlier;
//   realistic  replicate Kd spread by 15 % (log-normal) around the true one,
//              amplitude 15 to 40, noise 1 to 2 % of the amplitude, and with
//              probability 0.15 one outlier: a random point moved by 5 to 15
//              noise SDs up or down.
//
// Usage: bench_coverage [--groups N] [--seed S] [--design NAME] [--data NAME]
//   --groups N     groups per row, default 400
//   --seed S       seed of the simulation, default 20261215
//   --design NAME  standard, wide, high-top or low-start (default: the first three)
//   --data NAME    ideal or realistic (default: both)

#include <algorithm>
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

#include <fmt/format.h>

#include <optional>

#include "fit/binding_model.hpp"
#include "fit/profile_interval.hpp"
#include "group/group_analysis.hpp"
#include "group/group_writer.hpp"
#include "group/result_quality.hpp"
#include "simulation.hpp"

namespace fs = std::filesystem;
using mst::bench::dilution_series;
using mst::bench::log_uniform;
using mst::bench::Proportion;

namespace {

constexpr double kTarget = 2e-8;
constexpr double kOutlierChance = 0.15;
constexpr double kScales[] = {1.0, 1.5, 2.0, 2.5, 3.0, 4.0};

enum class Design { standard, wide, high_top, low_start, broad, tight, below_kd };
enum class Data { ideal, realistic };

const char* design_name(Design d) {
    switch (d) {
        case Design::standard: return "standard";
        case Design::wide: return "wide";
        case Design::high_top: return "high-top";
        case Design::low_start: return "low-start";
        case Design::broad: return "broad";
        case Design::tight: return "tight";
        case Design::below_kd: return "below-kd";
    }
    return "";
}
const char* data_name(Data d) { return d == Data::ideal ? "ideal" : "realistic"; }

struct Replicate {
    std::vector<double> conc;
    std::vector<double> fnorm;
    double true_snr = 0.0;  // |amplitude| / noise SD
    double true_kd = 0.0;   // molar, this series' own
    bool has_outlier = false;
    std::size_t outlier_index = 0;
    double outlier_sds = 0.0;
};

struct SimulatedGroup {
    double true_kd = 0.0;  // molar
    std::vector<Replicate> replicates;
};

SimulatedGroup simulate_group(std::mt19937_64& rng, Design design, Data data, int replicates) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    SimulatedGroup group;
    double top = 1e-5;
    switch (design) {
        case Design::standard: group.true_kd = log_uniform(rng, 20e-9, 500e-9); break;
        case Design::wide:
            group.true_kd = log_uniform(rng, 30e-9, 4e-6);
            top = group.true_kd * log_uniform(rng, 30.0, 333.0);
            break;
        case Design::high_top:
            group.true_kd = log_uniform(rng, 2e-6, 8e-6);
            top = 5e-4;
            break;
        case Design::low_start:
            group.true_kd = log_uniform(rng, 30e-9, 4e-6);
            top = group.true_kd * 4.0 * std::pow(2.0, 15);
            break;
        case Design::broad: group.true_kd = log_uniform(rng, 10e-9, 2e-6); break;
        case Design::tight: group.true_kd = log_uniform(rng, 0.1e-9, 2e-9); break;
        case Design::below_kd:
            group.true_kd = log_uniform(rng, 2e-6, 20e-6);
            top = 1e-6;
            break;
    }
    const std::vector<double> conc = dilution_series(top);
    const bool ideal = data == Data::ideal;
    for (int r = 0; r < replicates; ++r) {
        Replicate rep;
        rep.conc = conc;
        // One series has no spread between replicates: its Kd is the condition's.
        const double kd = ideal || replicates == 1 ? group.true_kd : group.true_kd * std::exp(0.15 * normal(rng));
        rep.true_kd = kd;
        const double f_unbound = 800.0 + 100.0 * (unit(rng) - 0.5);
        const double size = ideal ? 20.0 + 20.0 * unit(rng) : 15.0 + 25.0 * unit(rng);
        const double amplitude = size * (unit(rng) < 0.5 ? -1.0 : 1.0);
        const double noise = ideal ? 0.5 : size * (0.01 + 0.01 * unit(rng));
        rep.true_snr = size / noise;
        rep.fnorm = mst::mst_binding_model_constrained(conc, kd, f_unbound, f_unbound + amplitude, kTarget);
        for (double& y : rep.fnorm) y += noise * normal(rng);
        if (!ideal && unit(rng) < kOutlierChance) {
            rep.has_outlier = true;
            rep.outlier_index = static_cast<std::size_t>(unit(rng) * static_cast<double>(conc.size())) % conc.size();
            rep.outlier_sds = 5.0 + 10.0 * unit(rng);
            rep.fnorm[rep.outlier_index] += rep.outlier_sds * noise * (unit(rng) < 0.5 ? -1.0 : 1.0);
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

struct Tally {
    Proportion reported;      // Kd +- 1.96 SE (the reports' interval) holds the true Kd
    Proportion replicate;     // replicate t-interval holds the true Kd
    Proportion clean_touched;  // clean replicates with at least one point removed
    std::size_t clean_removed = 0;
    std::size_t clean_removed_without_cause = 0;
    Proportion small_outlier_caught;  // injected outliers of 5 to 10 SDs removed
    Proportion large_outlier_caught;  // injected outliers of 10 to 15 SDs removed
    Proportion no_signal_flagged;     // NO_SIGNAL or LOW_SNR on replicates with true SNR > 10
    Proportion below_range_flagged;   // KD_BELOW_RANGE on fitted replicates
    std::size_t failed_groups = 0;
    // The condition's profile-likelihood interval: computed (over groups),
    // bounded on both sides, holding the true Kd (over groups with one).
    Proportion profile_given;
    Proportion profile_bounded;
    Proportion profile_holds;
    // Each fitted series' own profile interval holding that series' true Kd.
    Proportion series_profile_holds;
    // The global fit's profile interval on the merged means holding the true Kd.
    Proportion global_profile_holds;
    // Each series' profile interval, recomputed with the threshold scaled by
    // kScales[s], holding that series' true Kd (the calibration of --calibrate).
    std::vector<Proportion> scaled_holds = std::vector<Proportion>(std::size(kScales));
    // log10(high / low) of the bounded condition intervals, summed, and of the replicate intervals.
    double profile_width = 0.0;
    double replicate_width = 0.0;
};

// Swallows the task log's echo on the console.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void analyse(const SimulatedGroup& group, const std::vector<std::string>& files, const fs::path& out,
             mst::OutlierRule rule, bool calibrate, Tally& tally) {
    mst::GroupSettings settings;
    settings.output.draw_figures = false;
    settings.analysis.outlier_rule = rule;
    fs::create_directories(out);
    const mst::GroupRecord record = mst::analyze_and_write_group(files, out.string(), std::string("G"), settings, "");
    const mst::GroupQuality quality = mst::assess_group(record, settings.analysis.target_conc, mst::QualityThresholds{});
    if (!record.ok || !record.global_fit) {
        ++tally.failed_groups;
    } else {
        const double truth = group.true_kd;
        tally.reported.add(record.global_fit->ci_95_lower <= truth && truth <= record.global_fit->ci_95_upper);
        if (record.global_fit->profile.potency.computed())
            tally.global_profile_holds.add(record.global_fit->profile.potency.contains(truth));
    }
    if (quality.interval.computed()) {
        const double truth_nm = group.true_kd * 1e9;
        tally.replicate.add(quality.interval.low_nm <= truth_nm && truth_nm <= quality.interval.high_nm);
        tally.replicate_width += std::log10(quality.interval.high_nm / quality.interval.low_nm);
    }
    const mst::ProfileInterval& profile = quality.profile.potency;
    tally.profile_given.add(profile.computed());
    if (profile.computed()) {
        tally.profile_bounded.add(profile.bounded());
        tally.profile_holds.add(profile.contains(group.true_kd));
        if (profile.bounded()) tally.profile_width += std::log10(profile.high / profile.low);
    }
    for (std::size_t r = 0; r < record.replicates.size(); ++r) {
        const mst::ReplicateRecord& rec = record.replicates[r];
        if (rec.status != mst::ReplicateStatus::ok) continue;
        const Replicate& sim = group.replicates[r];
        const std::vector<mst::Flag>& flags = quality.replicate_flags[r];
        if (rec.profile.potency.computed()) tally.series_profile_holds.add(rec.profile.potency.contains(sim.true_kd));
        if (calibrate) {
            std::vector<double> x, y;
            for (std::size_t i = 0; i < sim.conc.size(); ++i) {
                if (std::find(rec.excluded_conc.begin(), rec.excluded_conc.end(), sim.conc[i]) != rec.excluded_conc.end())
                    continue;
                x.push_back(sim.conc[i]);
                y.push_back(sim.fnorm[i]);
            }
            for (std::size_t s = 0; s < std::size(kScales); ++s) {
                const mst::ProfileInterval p =
                    mst::signal_profile_intervals(mst::SignalModel::quadratic, x, y, kTarget, kScales[s], false).potency;
                if (p.computed()) tally.scaled_holds[s].add(p.contains(sim.true_kd));
            }
        }
        const auto raised = [&](mst::Flag f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
        if (sim.true_snr > 10.0)
            tally.no_signal_flagged.add(raised(mst::Flag::no_signal) || raised(mst::Flag::low_signal_to_noise));
        tally.below_range_flagged.add(raised(mst::Flag::kd_below_range));
        if (sim.has_outlier) {
            bool caught = false;
            for (double c : rec.excluded_conc) caught |= c == sim.conc[sim.outlier_index];
            (sim.outlier_sds < 10.0 ? tally.small_outlier_caught : tally.large_outlier_caught).add(caught);
        } else {
            tally.clean_touched.add(rec.points_excluded() > 0);
            tally.clean_removed += rec.points_excluded();
            tally.clean_removed_without_cause += quality.removed_without_cause[r];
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
    std::vector<Design> designs{Design::standard, Design::wide, Design::high_top};
    std::vector<Data> kinds{Data::ideal, Data::realistic};
    std::vector<int> replicate_counts;  // default: 3, 5, 10 (1, 2, 3, 5 with --profile)
    std::vector<mst::OutlierRule> rules{mst::OutlierRule::penalty, mst::OutlierRule::none,
                                        mst::OutlierRule::studentized};
    bool profile_table = false;
    bool calibrate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--groups" && has_value) {
            groups = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && has_value) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--design" && has_value) {
            const std::string name = argv[++i];
            if (name == "standard") designs = {Design::standard};
            else if (name == "wide") designs = {Design::wide};
            else if (name == "high-top") designs = {Design::high_top};
            else if (name == "low-start") designs = {Design::low_start};
            else if (name == "broad") designs = {Design::broad};
            else if (name == "tight") designs = {Design::tight};
            else if (name == "below-kd") designs = {Design::below_kd};
            else designs.clear();
        } else if (arg == "--replicates" && has_value) {
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                const int k = std::atoi(item.c_str());
                if (k < 1) designs.clear();
                replicate_counts.push_back(k);
            }
        } else if (arg == "--rule" && has_value) {
            const std::optional<mst::OutlierRule> rule = mst::parse_outlier_rule(argv[++i]);
            if (rule) rules = {*rule};
            else designs.clear();
        } else if (arg == "--profile") {
            profile_table = true;
        } else if (arg == "--calibrate") {
            profile_table = calibrate = true;
        } else if (arg == "--data" && has_value) {
            const std::string name = argv[++i];
            if (name == "ideal") kinds = {Data::ideal};
            else if (name == "realistic") kinds = {Data::realistic};
            else kinds.clear();
        } else {
            designs.clear();
        }
        if (designs.empty() || kinds.empty()) {
            std::cerr << "usage: bench_coverage [--groups N] [--seed S] "
                         "[--design standard|wide|high-top|low-start|broad|tight|below-kd] [--data ideal|realistic] "
                         "[--replicates K[,K...]] [--rule penalty|none|studentized] [--profile] [--calibrate]\n";
            return 2;
        }
    }
    if (groups == 0) {
        std::cerr << "bench_coverage: --groups must be at least 1\n";
        return 2;
    }

    const ScratchFolder scratch{fs::temp_directory_path() / fmt::format("mst_coverage_{}", ::getpid())};
    if (replicate_counts.empty()) replicate_counts = profile_table ? std::vector<int>{1, 2, 3, 5} : std::vector<int>{3, 5, 10};
    const auto started = std::chrono::steady_clock::now();

    std::cout << fmt::format("Coverage of the true Kd, {} simulated groups per row (seed {}); "
                             "percent [Clopper-Pearson 95 % range]\n\n",
                             groups, seed);
    if (profile_table) {
        std::cout << "| design | data | replicates | outlier rule | Kd \u00b1 1.96 SE | replicate t-interval | "
                     "profile interval given | bounded | profile interval holds true Kd | each series' profile "
                     "interval holds its Kd | global fit's profile interval holds true Kd | mean log10 width: "
                     "profile | replicate | failed groups |\n";
        std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    } else {
    std::cout << "| design | data | replicates | outlier rule | Kd \u00b1 1.96 SE | replicate t-interval | "
                 "clean replicates with points removed | points removed per clean replicate | "
                 "of them without cause | outliers of 5-10 SD removed | outliers of 10-15 SD removed | "
                 "NO_SIGNAL or LOW_SNR at true SNR > 10 | KD_BELOW_RANGE | failed groups |\n";
    std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    }
    for (const Design design : designs) {
        for (const Data data : kinds) {
            for (const int replicates : replicate_counts) {
                std::mt19937_64 rng(seed + static_cast<std::uint64_t>(replicates) * 1000 +
                                    static_cast<std::uint64_t>(design) * 100 + static_cast<std::uint64_t>(data) * 10);
                std::vector<Tally> tallies(rules.size());
                NullBuffer null_buffer;
                std::streambuf* console = std::cout.rdbuf(&null_buffer);
                for (std::size_t g = 0; g < groups; ++g) {
                    const SimulatedGroup group = simulate_group(rng, design, data, replicates);
                    const fs::path folder = scratch.path / "input";
                    fs::remove_all(folder);
                    const std::vector<std::string> files = write_group(group, folder);
                    for (std::size_t r = 0; r < rules.size(); ++r) {
                        const fs::path out = scratch.path / fmt::format("out_{}", r);
                        fs::remove_all(out);
                        analyse(group, files, out, rules[r], calibrate, tallies[r]);
                    }
                }
                std::cout.rdbuf(console);
                for (std::size_t r = 0; r < rules.size(); ++r) {
                    const Tally& t = tallies[r];
                    if (profile_table) {
                        const auto mean_width = [](double sum, std::size_t n) {
                            return n == 0 ? std::string("n/a") : fmt::format("{:.2f}", sum / static_cast<double>(n));
                        };
                        std::cout << fmt::format(
                            "| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |\n", design_name(design),
                            data_name(data), replicates, mst::outlier_rule_name(rules[r]), t.reported.text("n/a"),
                            t.replicate.text("n/a"), t.profile_given.text("n/a"), t.profile_bounded.text("n/a"),
                            t.profile_holds.text("n/a"), t.series_profile_holds.text("n/a"),
                            t.global_profile_holds.text("n/a"), mean_width(t.profile_width, t.profile_bounded.hits),
                            mean_width(t.replicate_width, t.replicate.trials), t.failed_groups);
                        if (calibrate) {
                            std::cout << "|  | each series' interval, threshold scale c:";
                            for (std::size_t s = 0; s < std::size(kScales); ++s)
                                std::cout << fmt::format(" {} \u2192 {};", kScales[s], t.scaled_holds[s].text("n/a"));
                            std::cout << " |\n";
                        }
                        continue;
                    }
                    const double clean = static_cast<double>(t.clean_touched.trials);
                    const auto per_clean = [&](std::size_t n) {
                        return clean == 0 ? std::string("n/a") : fmt::format("{:.2f}", static_cast<double>(n) / clean);
                    };
                    const auto share = [](const Proportion& p) { return p.text("n/a"); };
                    std::cout << fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |\n",
                                             design_name(design), data_name(data), replicates,
                                             mst::outlier_rule_name(rules[r]), share(t.reported), share(t.replicate),
                                             share(t.clean_touched), per_clean(t.clean_removed),
                                             per_clean(t.clean_removed_without_cause), share(t.small_outlier_caught),
                                             share(t.large_outlier_caught), share(t.no_signal_flagged),
                                             share(t.below_range_flagged), t.failed_groups);
                }
                std::cout.flush();
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << fmt::format("\n{:.0f} s in all.\n", seconds);
    return 0;
}
