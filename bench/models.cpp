// What the model comparison and the replicate intervals of the other models
// do on data with a known truth.
//
// Simulates conditions of 5 replicate titrations (--replicates sets the
// number; 16 two-fold dilutions each) from one of the three signal models,
// with the "realistic" data of bench_coverage: replicate Kd or EC50 spread by
// 15 % (log-normal) around the condition's, unbound level 800 +- 50 per mille,
// amplitude 15 to 40 (rising or falling), noise 1 to 2 % of the amplitude, and
// with probability 0.15 one outlier of 5 to 15 noise SDs. Every fit uses the
// outlier rule of --rule (penalty by default, at most 2 points dropped), as a
// run with --outlier-rule does. Per condition:
//  - the comparison as a run makes it (under every model): the three models'
//    AICc on each replicate's comparison points (comparison_mask,
//    model_aiccs), each replicate's verdict counted (count_choices): how
//    often each model is preferred and how often the models are not
//    distinguishable (the summed AICc go to --csv);
//  - for the designs made by hill or by the 1:1 model with a target below Kd:
//    the replicates fitted with that model as a run with --model does
//    (find_best_model_fit) and the replicate intervals of its parameters as
//    the analysis computes them (replicate_interval: geometric mean and
//    t-interval of Kd, EC50 and T; mean_interval: arithmetic mean and
//    t-interval of n): how often each holds the truth, and how far the
//    replicate estimates spread around it: the SD over every replicate of
//    log10(estimate / truth) for Kd, EC50 and T (the truth of Kd or EC50 being
//    the condition's, so the simulated 15 % spread between replicates, 0.065
//    in log10, is part of it) and the SD of n - n_true for n.
//
// Designs (truth):
//   1:1          stated = active target 20 nM, Kd log-uniform 5-500 nM, top 10 uM
//   1:1-50nM     stated = active target 50 nM, Kd log-uniform 5-500 nM, top 10 uM
//   1:1-tight    stated = active target 40 nM, Kd log-uniform 1-10 nM, top 2 uM
//   half-active  stated 40 nM, active 20 nM, Kd log-uniform 1-10 nM, top 2 uM
//   far-above    stated = active target 20 nM, Kd log-uniform 2-20 uM, top 500 uM
//   hill-1       Hill n = 1, EC50 log-uniform 100-500 nM, top 10 uM (stated target 20 nM)
//   hill-1-low   Hill n = 1, EC50 log-uniform 20-100 nM, top 10 uM (stated target 20 nM)
//   hill-2       Hill n = 2, EC50 log-uniform 20-500 nM, top 10 uM (stated target 20 nM)
// and, only when named with --design (so that a run of all designs reads as
// before they were added):
//   hill-4       Hill n = 4, EC50 log-uniform 20-500 nM, top 10 uM (a steep curve, a narrow valley)
//   hill-0.5     Hill n = 0.5, EC50 log-uniform 100-500 nM, top 100 uM (a shallow curve)
//   1:1-below    stated = active target 50 nM, Kd log-uniform 5-50 nM (at or below the target), top 10 uM
//   far-above-10 stated = active target 20 nM, Kd log-uniform 200 nM-2 uM (10 to 100 x the target), top 50 uM
//   hill-15      Hill n = 15, EC50 log-uniform 20-500 nM, top 10 uM (steeper than the slope's bound)
//   two-site     two independent sites of equal amplitude, Kd 10 nM and 2 uM (stated target 20 nM), top 100 uM
//   above-range  1:1, target 20 nM, Kd log-uniform 20-100 uM, top 10 uM (Kd above every concentration)
//   flat         no binding: only noise around the unbound level (the noise of an amplitude of 15 to 40)
//
// With --model MODEL every condition is instead analysed as a run with that
// --model (and --outlier-rule) analyses it: the replicates are written as
// files and read, fitted and compared by the group analysis, and the flags
// come from the run's quality assessment. The table then gives how often
// each model is preferred, how often each flag of the model comparison and
// the models is raised on the condition, and how often NO_SIGNAL and
// KD_ABOVE_RANGE are raised on at least one of its replicates.
//
// Usage: bench_models [--conditions N] [--seed S] [--design NAME] [--rule RULE] [--replicates N] [--csv FILE]
//   --conditions N  conditions per design, default 200
//   --seed S        seed of the simulation, default 20261218
//   --design NAME   one design (default: all but those measured on request)
//   --rule RULE     outlier rule of every fit: penalty (default), none or studentized
//   --replicates N  replicates per condition, at least 2, default 5
//   --csv FILE      also write every condition's summed AICc values to FILE
//   --model MODEL   analyse as a run with --model MODEL does and count the flags (see above); --csv
//                   then gets one row per condition: design, number, model, preferred model, flags

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_choice.hpp"
#include "fit/model_fit.hpp"
#include "fit/profile_interval.hpp"
#include "fit/model_robust_fit.hpp"
#include "fit/robust_fit.hpp"
#include "group/group_analysis.hpp"
#include "group/group_record.hpp"
#include "group/result_quality.hpp"
#include "simulation.hpp"

namespace {

using mst::bench::log_uniform;
using mst::bench::Proportion;

constexpr double kOutlierChance = 0.15;

enum class Maker { binding, hill, two_site, flat };

struct Design {
    const char* name;
    const char* truth;  // as the table states it
    Maker maker;
    double stated_target;  // molar
    double active_target;  // molar (binding designs)
    double low, high;      // range of Kd or EC50, molar (log-uniform)
    double top;            // highest concentration, molar
    double hill_n;         // hill designs
    // The model whose replicate intervals are measured on this design, if any.
    std::optional<mst::SignalModel> interval_model;
    // Measured only when named with --design.
    bool on_request = false;
};

const std::vector<Design>& designs() {
    using mst::SignalModel;
    static const std::vector<Design> all{
        {"1:1", "1:1, target 20 nM (all active), Kd 5-500 nM", Maker::binding, 2e-8, 2e-8, 5e-9, 5e-7, 1e-5, 0.0,
         std::nullopt},
        {"1:1-50nM", "1:1, target 50 nM (all active), Kd 5-500 nM", Maker::binding, 5e-8, 5e-8, 5e-9, 5e-7, 1e-5, 0.0,
         std::nullopt},
        {"1:1-tight", "1:1, target 40 nM (all active), Kd 1-10 nM", Maker::binding, 4e-8, 4e-8, 1e-9, 1e-8, 2e-6, 0.0,
         SignalModel::quadratic_fitted_target},
        {"half-active", "1:1, stated target 40 nM, active 20 nM, Kd 1-10 nM", Maker::binding, 4e-8, 2e-8, 1e-9, 1e-8,
         2e-6, 0.0, SignalModel::quadratic_fitted_target},
        {"far-above", "1:1, target 20 nM (all active), Kd 2-20 uM", Maker::binding, 2e-8, 2e-8, 2e-6, 2e-5, 5e-4, 0.0,
         std::nullopt},
        {"hill-1", "Hill n = 1, EC50 100-500 nM", Maker::hill, 2e-8, 0.0, 1e-7, 5e-7, 1e-5, 1.0, SignalModel::hill},
        {"hill-1-low", "Hill n = 1, EC50 20-100 nM", Maker::hill, 2e-8, 0.0, 2e-8, 1e-7, 1e-5, 1.0,
         SignalModel::hill},
        {"hill-2", "Hill n = 2, EC50 20-500 nM", Maker::hill, 2e-8, 0.0, 2e-8, 5e-7, 1e-5, 2.0, SignalModel::hill},
        {"hill-4", "Hill n = 4, EC50 20-500 nM", Maker::hill, 2e-8, 0.0, 2e-8, 5e-7, 1e-5, 4.0, SignalModel::hill,
         true},
        {"hill-0.5", "Hill n = 0.5, EC50 100-500 nM", Maker::hill, 2e-8, 0.0, 1e-7, 5e-7, 1e-4, 0.5,
         SignalModel::hill, true},
        {"1:1-below", "1:1, target 50 nM (all active), Kd 5-50 nM", Maker::binding, 5e-8, 5e-8, 5e-9, 5e-8, 1e-5,
         0.0, std::nullopt, true},
        {"far-above-10", "1:1, target 20 nM (all active), Kd 200 nM-2 uM", Maker::binding, 2e-8, 2e-8, 2e-7, 2e-6,
         5e-5, 0.0, std::nullopt, true},
        {"hill-15", "Hill n = 15, EC50 20-500 nM", Maker::hill, 2e-8, 0.0, 2e-8, 5e-7, 1e-5, 15.0, SignalModel::hill,
         true},
        {"two-site", "two sites, Kd 10 nM and 2 uM, equal amplitudes", Maker::two_site, 2e-8, 2e-8, 1e-8, 1e-8, 1e-4,
         0.0, std::nullopt, true},
        {"above-range", "1:1, target 20 nM, Kd 20-100 uM, top 10 uM", Maker::binding, 2e-8, 2e-8, 2e-5, 1e-4, 1e-5,
         0.0, std::nullopt, true},
        {"flat", "no binding (noise only)", Maker::flat, 2e-8, 2e-8, 1e-7, 1e-7, 1e-5, 0.0, std::nullopt, true},
    };
    return all;
}

struct Condition {
    double center = 0.0;  // true Kd or EC50 of the condition (molar)
    std::vector<double> conc;
    std::vector<std::vector<double>> fnorm;  // per replicate
    std::vector<double> mids;                // per replicate: its own true Kd or EC50
};

// How every condition is measured and analysed.
struct Study {
    int replicates = 5;
    mst::OutlierRule rule = mst::OutlierRule::penalty;
};

Condition simulate(std::mt19937_64& rng, const Design& d, int replicates) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Condition c;
    c.center = log_uniform(rng, d.low, d.high);
    c.conc = mst::bench::dilution_series(d.top);
    for (int r = 0; r < replicates; ++r) {
        const double mid = c.center * std::exp(0.15 * normal(rng));
        const double f_unbound = 800.0 + 100.0 * (unit(rng) - 0.5);
        const double size = 15.0 + 25.0 * unit(rng);
        const double amplitude = size * (unit(rng) < 0.5 ? -1.0 : 1.0);
        const double noise = size * (0.01 + 0.01 * unit(rng));
        std::vector<double> y;
        switch (d.maker) {
            case Maker::hill: y = mst::hill_signal(c.conc, mid, d.hill_n, f_unbound, f_unbound + amplitude); break;
            case Maker::binding:
                y = mst::mst_binding_model_constrained(c.conc, mid, f_unbound, f_unbound + amplitude, d.active_target);
                break;
            case Maker::two_site: {
                // The second site 200 times weaker, each half the amplitude.
                y = mst::mst_binding_model_constrained(c.conc, mid, f_unbound, f_unbound + amplitude / 2,
                                                       d.active_target);
                const std::vector<double> weak =
                    mst::mst_binding_model_constrained(c.conc, 200.0 * mid, 0.0, amplitude / 2, d.active_target);
                for (std::size_t i = 0; i < y.size(); ++i) y[i] += weak[i];
                break;
            }
            case Maker::flat: y.assign(c.conc.size(), f_unbound); break;
        }
        for (double& v : y) v += noise * normal(rng);
        if (unit(rng) < kOutlierChance) {
            const auto at = static_cast<std::size_t>(unit(rng) * 16.0) % 16;
            y[at] += (5.0 + 10.0 * unit(rng)) * noise * (unit(rng) < 0.5 ? -1.0 : 1.0);
        }
        c.fnorm.push_back(std::move(y));
        c.mids.push_back(mid);
    }
    return c;
}

// The arithmetic-mean interval of the analysis's Hill n (mean_interval).
bool mean_interval_holds(const std::vector<double>& values, double truth) {
    const mst::MeanInterval interval = mst::mean_interval(values);
    return interval.low <= truth && truth <= interval.high;
}

// The geometric-mean interval of the analysis's Kd (replicate_interval).
bool log_interval_holds(const std::vector<double>& molar, double truth) {
    const mst::ReplicateInterval interval = mst::replicate_interval(molar);
    const double truth_nm = truth * 1e9;
    return interval.computed() && interval.low_nm <= truth_nm && truth_nm <= interval.high_nm;
}

// Sample SD of the values added (Welford's running sums).
struct Spread {
    std::size_t count = 0;
    double mean = 0.0;
    double squares = 0.0;

    void add(double x) {
        ++count;
        const double delta = x - mean;
        mean += delta / static_cast<double>(count);
        squares += delta * (x - mean);
    }
    // "0.123"; `none` with fewer than two values.
    std::string text(std::string_view none) const {
        if (count < 2) return std::string(none);
        return fmt::format("{:.3f}", std::sqrt(squares / static_cast<double>(count - 1)));
    }
};

struct Tally {
    Proportion preferred[mst::SIGNAL_MODEL_COUNT];
    Proportion no_choice;
    Proportion not_distinguishable;
    Proportion first, second;  // coverage of (Kd, T) or (EC50, n)
    // Each replicate's profile-likelihood intervals (on its kept points) holding its own truth.
    Proportion profile_first, profile_second;
    Spread first_spread;       // log10(Kd or EC50 / truth) over every replicate
    Spread second_spread;      // log10(T / truth), or n - n_true
    std::size_t failed_replicates = 0;
};

const char* short_name(mst::SignalModel m) {
    switch (m) {
        case mst::SignalModel::quadratic: return "quadratic";
        case mst::SignalModel::quadratic_fitted_target: return "fitted target";
        case mst::SignalModel::hill: return "hill";
    }
    return "";
}

void analyse(const Design& d, const Condition& c, mst::OutlierRule rule, Tally& tally, std::ofstream* csv) {
    const mst::RobustFitSettings settings{d.stated_target, 2, rule};
    std::vector<mst::ModelAiccs> per_replicate;
    std::vector<double> first, second;
    for (std::size_t r = 0; r < c.fnorm.size(); ++r) {
        const std::vector<double>& y = c.fnorm[r];
        // The default model's replicate fit, as the analysis makes it.
        const mst::RobustFit q = mst::find_best_robust_fit(c.conc, y, settings);
        if (!q.best_popt) {
            ++tally.failed_replicates;
            continue;
        }
        // The comparison on the points a run compares the models on (the same under every model).
        const std::vector<bool> compared = mst::comparison_mask(c.conc, y, d.stated_target, 2, rule);
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (!compared[i]) continue;
            xs.push_back(c.conc[i]);
            ys.push_back(y[i]);
        }
        per_replicate.push_back(mst::model_aiccs(xs, ys, d.stated_target));
        if (d.interval_model) {
            const std::optional<mst::ModelRobustFit> m = mst::find_best_model_fit(*d.interval_model, c.conc, y,
                                                                                  settings);
            if (!m) {
                ++tally.failed_replicates;
                continue;
            }
            first.push_back(m->fit.params[0]);
            second.push_back(m->fit.params[1]);
            std::vector<double> mx, my;
            for (std::size_t i = 0; i < y.size(); ++i) {
                if (!m->mask[i]) continue;
                mx.push_back(c.conc[i]);
                my.push_back(y[i]);
            }
            const mst::ModelProfileIntervals p = mst::signal_profile_intervals(
                *d.interval_model, mx, my, d.stated_target, mst::profile_scale(rule));
            if (p.potency.computed()) tally.profile_first.add(p.potency.contains(c.mids[r]));
            if (p.second.computed())
                tally.profile_second.add(p.second.contains(*d.interval_model == mst::SignalModel::hill ? d.hill_n
                                                                                                          : d.active_target));
            tally.first_spread.add(std::log10(m->fit.params[0] / c.center));
            tally.second_spread.add(*d.interval_model == mst::SignalModel::hill
                                        ? m->fit.params[1] - d.hill_n
                                        : std::log10(m->fit.params[1] / d.active_target));
        }
    }
    const mst::ModelAiccs sums = mst::summed_aiccs(per_replicate);
    const mst::ModelChoice choice = mst::count_choices(per_replicate);
    for (std::size_t m = 0; m < mst::SIGNAL_MODEL_COUNT; ++m)
        tally.preferred[m].add(choice.preferred && mst::model_index(*choice.preferred) == m);
    tally.no_choice.add(!choice.preferred);
    tally.not_distinguishable.add(!choice.distinguishable);
    if (d.interval_model && first.size() >= 2) {
        tally.first.add(log_interval_holds(first, c.center));
        if (*d.interval_model == mst::SignalModel::hill)
            tally.second.add(mean_interval_holds(second, d.hill_n));
        else
            tally.second.add(log_interval_holds(second, d.active_target));
    }
    if (csv)
        *csv << fmt::format("{},{:.6g},{:.6f},{:.6f},{:.6f},{},{}\n", d.name, c.center, sums[0], sums[1], sums[2],
                            choice.preferred ? short_name(*choice.preferred) : "", choice.distinguishable ? 1 : 0);
}

// What a run with --model counts of a condition.
struct FlagTally {
    Proportion preferred[mst::SIGNAL_MODEL_COUNT];
    Proportion not_distinguishable, other_better, simpler_suffices, slope_not_one, slope_at_bound, no_signal, above_range, capped,
        failed;
    std::size_t named[mst::SIGNAL_MODEL_COUNT] = {};
};

bool has(const std::vector<mst::Flag>& flags, mst::Flag flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The condition analysed as a run with settings analyses it: its replicates
// written as files into folder, read, fitted and judged.
// With csv, one row per condition: its design and number, the preferred
// model and the condition's flags.
void analyse_as_run(const Condition& c, const mst::GroupAnalysisSettings& settings, const std::filesystem::path& folder,
                    FlagTally& tally, std::ofstream* csv, std::string_view design, std::size_t number) {
    std::vector<std::string> files;
    for (std::size_t r = 0; r < c.fnorm.size(); ++r) {
        const std::filesystem::path path = folder / fmt::format("Replicate_{}.csv", r + 1);
        std::ofstream out(path);
        out << "Index;Fnorm [\u2030];Ligand Concentration [M];Target Concentration [M];Include\n";
        for (std::size_t i = 0; i < c.conc.size(); ++i)
            out << fmt::format("{};{:.9g};{:.9g};{:.9g};TRUE\n", i + 1, c.fnorm[r][i], c.conc[i], settings.target_conc);
        files.push_back(path.string());
    }
    const mst::GroupResult result = mst::analyze_group(files, settings);
    mst::GroupRecord record;
    record.replicates = result.replicates;
    record.model = settings.model;
    record.aicc_sums = result.aicc_sums;
    record.model_choice = result.model_choice;
    record.global_fit_capped = result.global_fit_capped;
    record.ok = result.outcome == mst::GroupOutcome::completed;
    if (result.global_fit) {
        record.global_fit = result.global_fit;
        record.global_kd_at_bound =
            mst::at_bound(result.global_fit->glob_kd, mst::GLOBAL_KD_LOWER, mst::GLOBAL_KD_UPPER);
    }
    const mst::GroupQuality q = mst::assess_group(record, settings.target_conc, mst::QualityThresholds{});
    for (std::size_t m = 0; m < mst::SIGNAL_MODEL_COUNT; ++m)
        tally.preferred[m].add(record.model_choice.preferred && mst::model_index(*record.model_choice.preferred) == m);
    tally.not_distinguishable.add(!record.model_choice.distinguishable);
    tally.other_better.add(has(q.flags, mst::Flag::other_model_fits_better));
    if (q.model.better_model) ++tally.named[mst::model_index(*q.model.better_model)];
    tally.simpler_suffices.add(has(q.flags, mst::Flag::simpler_model_suffices));
    tally.slope_not_one.add(has(q.flags, mst::Flag::hill_slope_not_one));
    tally.slope_at_bound.add(has(q.flags, mst::Flag::hill_slope_at_bound));
    tally.no_signal.add(has(q.flags, mst::Flag::no_signal));
    tally.above_range.add(has(q.flags, mst::Flag::kd_above_range));
    tally.capped.add(result.global_fit_capped);
    tally.failed.add(result.outcome != mst::GroupOutcome::completed);
    if (csv)
        *csv << fmt::format("{},{},{},{},{},{}\n", design, number, mst::signal_model_name(settings.model),
                            record.model_choice.preferred ? mst::signal_model_name(*record.model_choice.preferred) : "",
                            record.model_choice.distinguishable ? 1 : 0, mst::flag_codes_text(q.flags));
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: bench_models [--conditions N] [--seed S] [--design NAME] [--rule penalty|none|studentized] "
        "[--replicates N] [--csv FILE] [--model quadratic|quadratic-fitted-target|hill]\n";
    std::size_t conditions = 200;
    std::uint64_t seed = 20261218;
    std::string only, csv_path;
    std::optional<mst::SignalModel> run_model;
    Study study;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--conditions" && has_value) {
            conditions = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && has_value) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--design" && has_value) {
            only = argv[++i];
        } else if (arg == "--rule" && has_value) {
            const std::optional<mst::OutlierRule> rule = mst::parse_outlier_rule(argv[++i]);
            if (!rule) {
                std::cerr << "bench_models: --rule must be penalty, none or studentized, not '" << argv[i] << "'\n";
                return 2;
            }
            study.rule = *rule;
        } else if (arg == "--replicates" && has_value) {
            const unsigned long long n = std::strtoull(argv[++i], nullptr, 10);
            if (n < 2 || n > 100) {
                std::cerr << "bench_models: --replicates must be a whole number from 2 to 100 (an interval needs "
                             "two replicates), not '"
                          << argv[i] << "'\n";
                return 2;
            }
            study.replicates = static_cast<int>(n);
        } else if (arg == "--model" && has_value) {
            run_model = mst::parse_signal_model(argv[++i]);
            if (!run_model) {
                std::cerr << "bench_models: --model must be quadratic, quadratic-fitted-target or hill, not '"
                          << argv[i] << "'\n";
                return 2;
            }
        } else if (arg == "--csv" && has_value) {
            csv_path = argv[++i];
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    const bool known = only.empty() || std::any_of(designs().begin(), designs().end(),
                                                   [&](const Design& d) { return only == d.name; });
    if (conditions == 0 || !known) {
        std::cerr << "bench_models: --conditions must be at least 1 and --design one of:";
        for (const Design& d : designs()) std::cerr << ' ' << d.name;
        std::cerr << '\n';
        return 2;
    }
    std::optional<std::ofstream> csv;
    if (!csv_path.empty()) {
        csv.emplace(csv_path);
        if (!*csv) {
            std::cerr << "bench_models: cannot write --csv " << csv_path << '\n';
            return 1;
        }
        *csv << (run_model ? "design,condition,model,preferred,distinguishable,flags\n"
                           : "design,center_M,aicc_quadratic,aicc_fitted_target,aicc_hill,preferred,distinguishable\n");
    }

    const auto started = std::chrono::steady_clock::now();
    if (run_model) {
        mst::GroupAnalysisSettings settings;
        settings.model = *run_model;
        settings.outlier_rule = study.rule;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / fmt::format("bench_models_{}_{}", seed, ::getpid());
        std::filesystem::create_directories(folder);
        std::cout << fmt::format("Conditions of {} replicates analysed as a run with --model {} --outlier-rule {}, "
                                 "{} conditions per design (seed {}); percent of conditions [Clopper-Pearson 95 % "
                                 "range]\n\n",
                                 study.replicates, mst::signal_model_name(*run_model),
                                 mst::outlier_rule_name(study.rule), conditions, seed);
        std::cout << "| design | truth | quadratic / fitted target / hill preferred | not distinguishable | OTHER_MODEL_FITS_BETTER (named: "
                     "q / ft / hill) | SIMPLER_MODEL_SUFFICES | HILL_SLOPE_NOT_ONE | HILL_SLOPE_AT_BOUND | NO_SIGNAL | "
                     "KD_ABOVE_RANGE | global fit at its cap | failed |\n";
        std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
        const auto pct = [](const Proportion& p) {
            return p.trials == 0 ? std::string("\u2014")
                                 : fmt::format("{:.1f}", 100.0 * static_cast<double>(p.hits) / static_cast<double>(p.trials));
        };
        for (std::size_t k = 0; k < designs().size(); ++k) {
            const Design& d = designs()[k];
            if (only.empty() ? d.on_request : only != d.name) continue;
            std::mt19937_64 rng(seed + 1000 * k);
            settings.target_conc = d.stated_target;
            FlagTally tally;
            for (std::size_t i = 0; i < conditions; ++i)
                analyse_as_run(simulate(rng, d, study.replicates), settings, folder, tally, csv ? &*csv : nullptr,
                               d.name, i);
            std::cout << fmt::format("| {} | {} | {} / {} / {} | {} | {} ({} / {} / {}) | {} | {} | {} | {} | {} | {} | {} |\n",
                                     d.name, d.truth, pct(tally.preferred[0]), pct(tally.preferred[1]),
                                     pct(tally.preferred[2]), pct(tally.not_distinguishable), tally.other_better.text("\u2014"), tally.named[0],
                                     tally.named[1], tally.named[2], tally.simpler_suffices.text("\u2014"),
                                     tally.slope_not_one.text("\u2014"), tally.slope_at_bound.text("\u2014"),
                                     tally.no_signal.text("\u2014"), tally.above_range.text("\u2014"),
                                     tally.capped.text("\u2014"), pct(tally.failed));
            std::cout.flush();
        }
        std::filesystem::remove_all(folder);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << fmt::format("\n{:.0f} s in all.\n", seconds);
        return 0;
    }
    // The default rule is left unnamed, so the default output reads as before the option existed.
    const std::string rule_text = study.rule == mst::OutlierRule::penalty
                                      ? std::string()
                                      : fmt::format(" under the outlier rule {}", mst::outlier_rule_name(study.rule));
    std::cout << fmt::format("The model comparison on simulated conditions of {} replicates{}, {} conditions per "
                             "design (seed {}); percent [Clopper-Pearson 95 % range]\n\n",
                             study.replicates, rule_text, conditions, seed);
    std::cout << "| design | truth | quadratic preferred | fitted target preferred | hill preferred | "
                 "not distinguishable | interval holds Kd or EC50 | interval holds T or n | failed replicates | "
                 "SD of log10(Kd or EC50 / truth) | SD of log10(T / truth) or of n - n_true | "
                 "each replicate's profile interval holds its Kd or EC50 | holds T or n |\n";
    std::cout << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    const auto share = [](const Proportion& p) { return p.text("\u2014"); };
    for (std::size_t k = 0; k < designs().size(); ++k) {
        const Design& d = designs()[k];
        if (only.empty() ? d.on_request : only != d.name) continue;
        std::mt19937_64 rng(seed + 1000 * k);
        Tally tally;
        for (std::size_t i = 0; i < conditions; ++i)
            analyse(d, simulate(rng, d, study.replicates), study.rule, tally, csv ? &*csv : nullptr);
        std::cout << fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |\n", d.name, d.truth,
                                 share(tally.preferred[0]), share(tally.preferred[1]), share(tally.preferred[2]),
                                 share(tally.not_distinguishable), share(tally.first), share(tally.second),
                                 tally.failed_replicates, tally.first_spread.text("\u2014"),
                                 tally.second_spread.text("\u2014"), share(tally.profile_first),
                                 share(tally.profile_second));
        std::cout.flush();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << fmt::format("\n{:.0f} s in all.\n", seconds);
    return 0;
}
