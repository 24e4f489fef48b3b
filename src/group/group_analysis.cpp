#include "group/group_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>

#include <boost/core/demangle.hpp>
#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_choice.hpp"
#include "fit/model_robust_fit.hpp"
#include "fit/profile_interval.hpp"
#include "fit/robust_fit.hpp"
#include "group/group_reports.hpp"
#include "group/merged_statistics.hpp"
#include "group/replicate_reader.hpp"
#include "group/residual_analysis.hpp"
#include "base/interrupt.hpp"
#include "text/number_text.hpp"
#include "text/utf8.hpp"

namespace mst {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What one replicate file adds to the group.
struct ReplicateOutcome {
    std::vector<AuditRecord> audit;
    NormalizedPoints normalized;
    double kd = 0.0;
};

std::vector<double> values_of(const std::vector<ReadNumber>& numbers) {
    std::vector<double> values(numbers.size());
    std::transform(numbers.begin(), numbers.end(), values.begin(),
                   [](const ReadNumber& n) { return n.value; });
    return values;
}

// Subsets the outlier search fits for n points and at most k dropped.
double subset_count(std::size_t n, int k) {
    double total = 0.0, term = 1.0;  // term = C(n, j)
    for (int j = 0; j <= k && static_cast<std::size_t>(j) <= n; ++j) {
        total += term;
        term = term * static_cast<double>(n - static_cast<std::size_t>(j)) / (j + 1);
    }
    return total;
}

// Points x subsets above which a search takes more than a few seconds.
constexpr double LONG_SEARCH_WORK = 2e7;

// Most subset fits the outlier search makes for one replicate unless
// settings.force_search: a few seconds, up to about ten for the longest
// replicates. The default limits (384 points, 2 outliers: 73 921 fits) stay
// below it under the quadratic model; the four-parameter models count each
// fit by its work (fit_work), so that their limit, too, is some seconds
// (2 outliers: up to about 150 points).
constexpr double MAX_SEARCH_FITS = 100'000;

// The work of one subset fit of `model` to n points, in fits of the quadratic
// model (whose search MAX_SEARCH_FITS counts). The four-parameter models
// profile a grid of their two nonlinear parameters over every point before
// they polish: per fit about 0.06 ms + 6 us per point against about 0.1 ms
// for the quadratic model (a Hill search of 384 points and 2 outliers: 170 s
// against 7 s; 64 and 128 points: 0.26 and 0.46 ms a fit against 0.035 ms).
double fit_work(SignalModel model, std::size_t n) {
    if (model == SignalModel::quadratic) return 1.0;
    return 0.6 + 0.06 * static_cast<double>(n);
}

// A fit estimates an error only from more points than the model's parameters.
std::size_t min_fit_points(SignalModel model) {
    return static_cast<std::size_t>(model_parameter_count(model)) + 1;
}

// Distinct concentrations a replicate needs to be fitted at all. With one,
// no curve can be told from a flat line. (Two do not determine Kd either:
// the fit keeps its start value and flags NO_SIGNAL; such replicates are
// still fitted, as the documented two-concentration case shows.)
constexpr std::size_t MIN_DISTINCT_CONCENTRATIONS = 2;

// The fitted-target and Hill models start from no fixed Kd: with fewer
// distinct concentrations than parameters their fit lands anywhere on a
// ridge of equal fits and reports a Kd or EC50 with a standard error that
// means nothing, so such a replicate is not fitted at all.
std::size_t min_distinct_concentrations(SignalModel model) {
    return model == SignalModel::quadratic ? MIN_DISTINCT_CONCENTRATIONS
                                           : static_cast<std::size_t>(model_parameter_count(model));
}

// Levels closer than this, relative to their size, are one level: the
// points cannot be mapped onto fraction bound.
constexpr double FLAT_SIGNAL_TOLERANCE = 8 * std::numeric_limits<double>::epsilon();

// Usable rows a replicate needs under the settings: every fit made has more
// points than parameters, also after the outlier search has dropped its
// most points (the studentized rule stops by itself at that size).
std::size_t min_usable_points(const GroupAnalysisSettings& settings) {
    if (settings.outlier_rule != OutlierRule::penalty) return min_fit_points(settings.model);
    return min_fit_points(settings.model) + static_cast<std::size_t>(settings.max_outliers);
}

// Fails the replicate, naming why, when its points cannot give a fit with
// an error estimate or its outlier search would take too long.
void check_fittable(const std::vector<double>& x, const GroupAnalysisSettings& settings) {
    const std::size_t n = x.size();
    if (n == 0) {
        throw std::runtime_error("no data rows: no row below the header has both a concentration and an Fnorm value");
    }
    const std::size_t needed = min_usable_points(settings);
    if (n < needed) {
        const std::size_t fit_points = min_fit_points(settings.model);
        const std::string why =
            settings.outlier_rule == OutlierRule::penalty && settings.max_outliers > 0
                ? fmt::format("{} for the {}-parameter fit, plus up to {} the outlier search may drop (--max-outliers)",
                              fit_points, fit_points - 1, settings.max_outliers)
                : fmt::format("{} for the {}-parameter fit", fit_points, fit_points - 1);
        throw std::runtime_error(
            fmt::format("{} usable row{}; at least {} are needed ({})", n, n == 1 ? "" : "s", needed, why));
    }
    std::vector<double> distinct = x;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() < MIN_DISTINCT_CONCENTRATIONS) {
        throw std::runtime_error(fmt::format("only 1 distinct concentration ({} M); at least {} are needed for a "
                                             "binding curve",
                                             distinct.front(), MIN_DISTINCT_CONCENTRATIONS));
    }
    if (const std::size_t needed_distinct = min_distinct_concentrations(settings.model);
        distinct.size() < needed_distinct) {
        throw std::runtime_error(fmt::format(
            "only {} distinct concentrations ({} M to {} M); --model {} needs at least {} to determine its {} "
            "parameters (--model quadratic fits from {})",
            distinct.size(), distinct.front(), distinct.back(), signal_model_name(settings.model), needed_distinct,
            model_parameter_count(settings.model), MIN_DISTINCT_CONCENTRATIONS));
    }
    if (settings.outlier_rule == OutlierRule::penalty && !settings.force_search) {
        const double subsets = subset_count(n, settings.max_outliers);
        const double work = fit_work(settings.model, n);
        if (settings.model == SignalModel::quadratic && subsets > MAX_SEARCH_FITS) {
            throw std::runtime_error(fmt::format(
                "the outlier search would fit {:.0f} subsets of {} points (--max-outliers {}), above the limit "
                "of {:.0f}; lower --max-outliers, use --outlier-rule studentized, or add --force-search to run it",
                subsets, n, settings.max_outliers, MAX_SEARCH_FITS));
        }
        if (settings.model != SignalModel::quadratic && subsets * work > MAX_SEARCH_FITS) {
            throw std::runtime_error(fmt::format(
                "the outlier search would fit {:.0f} subsets of {} points (--max-outliers {}) with --model {}, "
                "each fit about {:.0f} times the work of a quadratic fit: {:.0f} quadratic fits' work, above the "
                "limit of {:.0f}; lower --max-outliers, use --outlier-rule studentized, or add --force-search to "
                "run it",
                subsets, n, settings.max_outliers, signal_model_name(settings.model), work, subsets * work,
                MAX_SEARCH_FITS));
        }
    }
}

// True when the fitted levels are one level (or not numbers): the replicate
// shows no binding amplitude to normalise by.
bool flat_signal(double f_unbound, double f_bound) {
    const double amplitude = std::abs(f_bound - f_unbound);
    return !std::isfinite(amplitude) ||
           !(amplitude > FLAT_SIGNAL_TOLERANCE * std::max(std::abs(f_unbound), std::abs(f_bound)));
}

// The record's account of the points under the kept fit (model: its signal at
// every point): the points used and removed, their residuals and range.
void record_points(ReplicateRecord& record, std::span<const double> x, std::span<const double> y,
                   std::span<const double> model, const std::vector<bool>& kept) {
    double sum_of_squares = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double residual = y[i] - model[i];
        if (kept[i]) {
            ++record.points_used;
            record.used_residuals.push_back(residual);
            sum_of_squares += residual * residual;
            record.max_conc_used = std::isnan(record.max_conc_used) ? x[i] : std::max(record.max_conc_used, x[i]);
            record.min_conc_used = std::isnan(record.min_conc_used) ? x[i] : std::min(record.min_conc_used, x[i]);
        } else {
            record.excluded_conc.push_back(x[i]);
            record.removed_residuals.push_back(residual);
        }
    }
    if (record.points_used > 0) {
        record.residual_rms = std::sqrt(sum_of_squares / static_cast<double>(record.points_used));
    }
}

// The record's account of the kept fit: levels, standard errors, residuals.
void record_fit(ReplicateRecord& record, const RobustFit& fit, std::span<const double> x,
                std::span<const double> y, double target_conc) {
    const auto [kd, f_unbound, f_bound] = *fit.best_popt;
    record.kd = kd;
    record.f_unbound = f_unbound;
    record.f_bound = f_bound;
    const Eigen::MatrixXd& c = fit.best_fit.pcov;
    if (c.rows() == 3 && c.cols() == 3) {
        record.kd_se = std::sqrt(c(0, 0));
        const double variance = c(1, 1) + c(2, 2) - 2.0 * c(1, 2);
        record.amplitude_se = c.allFinite() ? std::sqrt(std::max(variance, 0.0)) : kInfinity;
    }
    record.fit_evaluations = fit.best_fit.nfev;
    record.fit_jacobians = fit.best_fit.njev;
    record.fit_stop = std::string(fit_stop_name(fit.best_fit.stop));
    record.kd_at_bound = at_bound(kd, REPLICATE_KD_LOWER, REPLICATE_KD_UPPER);

    std::vector<double> model(x.size());
    mst_binding_model_constrained(x, kd, f_unbound, f_bound, target_conc, model);
    record_points(record, x, y, model, fit.best_mask);
}

// The record's account of a kept fit of the fitted-target or Hill model.
void record_model_fit(ReplicateRecord& record, const ModelRobustFit& kept, std::span<const double> x,
                      std::span<const double> y, double target_conc) {
    const ModelFit& fit = kept.fit;
    record.kd = fit.params[0];
    record.f_unbound = fit.f_unbound();
    record.f_bound = fit.f_bound();
    record.model_params = fit.params;
    record.model_param_se = fit.standard_errors;
    record.kd_se = fit.standard_errors[0];
    if (fit.covariance.size() == 16) {
        const auto c = [&](std::size_t i, std::size_t j) { return fit.covariance[i * 4 + j]; };
        const double variance = c(2, 2) + c(3, 3) - 2.0 * c(2, 3);
        record.amplitude_se = std::isfinite(variance) ? std::sqrt(std::max(variance, 0.0)) : kInfinity;
    }
    record.fit_evaluations = fit.evaluations;
    record.kd_at_bound = at_bound(fit.params[0], REPLICATE_KD_LOWER, REPLICATE_KD_UPPER);
    record.second_at_bound =
        fit.model == SignalModel::hill
            ? at_bound(fit.params[1], HILL_N_LOWER, HILL_N_UPPER)
            : at_bound(fit.params[1], target_conc / FITTED_TARGET_FACTOR, target_conc * FITTED_TARGET_FACTOR);

    std::vector<double> model(x.size());
    model_signal(fit.model, x, fit.params, target_conc, model);
    record_points(record, x, y, model, kept.mask);
}

// An infinite value ("inf" in the file) fits no curve. The penalty rule's
// search drops it as an outlier, as any point no fit can use; the rules that
// fit every point first (none, studentized) cannot, and name it.
void check_finite(const ReplicateData& data, OutlierRule rule) {
    for (std::size_t i = 0; i < data.conc.size(); ++i) {
        for (const auto& [what, value] : {std::pair{"concentration", data.conc[i].value},
                                          std::pair{"signal", data.fnorm[i].value}}) {
            if (std::isfinite(value)) continue;
            throw std::runtime_error(fmt::format("infinite {} {} in line {}: --outlier-rule {} fits every point, so "
                                                 "this row cannot be used (remove it; the penalty rule drops it as "
                                                 "an outlier)",
                                                 what, value, i < data.lines.size() ? data.lines[i] : i + 2,
                                                 outlier_rule_name(rule)));
        }
    }
}

// The kept points of a replicate.
std::pair<std::vector<double>, std::vector<double>> kept_points(std::span<const double> x, std::span<const double> y,
                                                                const std::vector<bool>& mask) {
    std::pair<std::vector<double>, std::vector<double>> kept;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!mask[i]) continue;
        kept.first.push_back(x[i]);
        kept.second.push_back(y[i]);
    }
    return kept;
}

// The record's account of the model comparison on its points x.
void record_comparison(ReplicateRecord& record, const ComparedFits& compared, std::span<const double> x) {
    record.aiccs = compared.aiccs;
    record.comparison_points = x.size();
    const std::optional<ModelFit>& one_to_one = compared.fits[model_index(SignalModel::quadratic)];
    if (!one_to_one || x.empty()) return;
    record.compared_kd = one_to_one->params[QUADRATIC_KD];
    record.compared_amplitude = one_to_one->f_bound() - one_to_one->f_unbound();
    const std::vector<double>& c = one_to_one->covariance;
    record.compared_amplitude_se =
        c.size() == 9 && std::isfinite(c[4] + c[8] - 2.0 * c[5]) ? std::sqrt(std::max(c[4] + c[8] - 2.0 * c[5], 0.0))
                                                                 : kInfinity;
    record.compared_max_conc = *std::max_element(x.begin(), x.end());
}

// The kept fit of a replicate, whatever the model: the mask and the levels.
struct KeptFit {
    std::vector<bool> mask;
    double kd, f_unbound, f_bound;
};

// Reads and fits one replicate; nothing when no subset could be fitted. The
// record learns what was read and fitted, also when this throws.
std::optional<ReplicateOutcome> process_replicate(const std::string& path, const std::string& fname,
                                                  const GroupAnalysisSettings& settings,
                                                  const std::function<void(std::string)>& log,
                                                  ReplicateRecord& record) {
    const ReplicateData data = read_replicate_file(path, settings.format);
    record.points_read = data.conc.size();
    record.bytes_read = data.bytes;
    record.sha256 = data.sha256;
    if (data.conc.size() > static_cast<std::size_t>(settings.format.max_points)) {
        throw std::runtime_error(fmt::format(
            "{} usable rows, above the limit of {} points per replicate (--max-points)",
            data.conc.size(), settings.format.max_points));
    }
    const std::vector<double> x_raw = values_of(data.conc);
    const std::vector<double> y_raw = values_of(data.fnorm);
    check_fittable(x_raw, settings);
    if (settings.outlier_rule != OutlierRule::penalty) check_finite(data, settings.outlier_rule);
    if (settings.outlier_rule == OutlierRule::penalty) {
        const double subsets = subset_count(x_raw.size(), settings.max_outliers);
        if (subsets * static_cast<double>(x_raw.size()) * fit_work(settings.model, x_raw.size()) >
            LONG_SEARCH_WORK) {
            log(fmt::format("Fitting {}: {} points, {:.0f} subsets to try in the outlier search; this may take a "
                            "while",
                            one_line(fname), x_raw.size(), subsets));
        }
    }
    const RobustFitSettings fit_settings{settings.target_conc, settings.max_outliers, settings.outlier_rule};
    KeptFit kept;
    std::optional<RobustFit> quadratic;
    std::optional<ModelRobustFit> other;
    if (settings.model == SignalModel::quadratic) {
        quadratic = find_best_robust_fit(x_raw, y_raw, fit_settings);
        if (!quadratic->best_popt) return std::nullopt;
        const auto [kd, f_un, f_bo] = *quadratic->best_popt;
        kept = KeptFit{quadratic->best_mask, kd, f_un, f_bo};
    } else {
        other = find_best_model_fit(settings.model, x_raw, y_raw, fit_settings);
        if (!other)
            throw std::runtime_error(fmt::format("the {} fit cannot start: no subset of the {} points could be fitted",
                                                 signal_model_name(settings.model), x_raw.size()));
        kept = KeptFit{other->mask, other->fit.params[0], other->fit.f_unbound(), other->fit.f_bound()};
    }
    const double kd = kept.kd;
    NormalizedPoints normalized = normalize_replicate(x_raw, y_raw, kept.mask, kept.f_unbound, kept.f_bound);
    if (flat_signal(kept.f_unbound, kept.f_bound) ||
        !std::all_of(normalized.FractionBound.begin(), normalized.FractionBound.end(),
                     [](double v) { return std::isfinite(v); })) {
        throw std::runtime_error("flat signal: the fit found no binding amplitude, points cannot be normalised");
    }
    if (quadratic) {
        record_fit(record, *quadratic, x_raw, y_raw, settings.target_conc);
        record.model_params = {record.kd, record.f_unbound, record.f_bound};
        const Eigen::MatrixXd& c = quadratic->best_fit.pcov;
        if (c.rows() == 3 && c.cols() == 3)
            for (Eigen::Index i = 0; i < 3; ++i) record.model_param_se.push_back(std::sqrt(c(i, i)));
    } else {
        record_model_fit(record, *other, x_raw, y_raw, settings.target_conc);
    }
    // Every model on the same points, whatever the model used.
    const auto [x_compared, y_compared] = kept_points(
        x_raw, y_raw,
        comparison_mask(x_raw, y_raw, settings.target_conc, settings.max_outliers, settings.outlier_rule));
    record_comparison(record, compared_fits(x_compared, y_compared, settings.target_conc), x_compared);
    // The intervals on the points the model used kept.
    const auto [x_kept, y_kept] = kept_points(x_raw, y_raw, kept.mask);
    record.profile = signal_profile_intervals(settings.model, x_kept, y_kept, settings.target_conc,
                                              profile_scale(settings.outlier_rule));

    ReplicateOutcome outcome;
    outcome.kd = kd;
    outcome.audit.reserve(x_raw.size());
    for (std::size_t i = 0; i < x_raw.size(); ++i) {
        outcome.audit.push_back(AuditRecord{fname, data.conc[i], data.fnorm[i],
                                            kept.mask[i] ? "Included" : "Excluded", kd * 1e9});
    }
    outcome.normalized = std::move(normalized);
    return outcome;
}

// The log line of a replicate fitted: its Kd (or EC50 and n, or Kd and the fitted target).
std::string processed_line(const std::string& fname, SignalModel model, const ReplicateRecord& r) {
    switch (model) {
        case SignalModel::quadratic: break;
        case SignalModel::quadratic_fitted_target:
            return fmt::format("Processed {}: Kd = {} nM, fitted target = {} nM", fname, fixed(r.kd * 1e9, 1),
                               fixed(r.model_params[FITTED_TARGET_T] * 1e9, 1));
        case SignalModel::hill:
            return fmt::format("Processed {}: EC50 = {} nM, Hill n = {}", fname, fixed(r.kd * 1e9, 1),
                               fixed(r.model_params[HILL_N], 2));
    }
    return fmt::format("Processed {}: Kd = {} nM", fname, fixed(r.kd * 1e9, 1));
}

}  // namespace

NormalizedPoints normalize_replicate(std::span<const double> conc, std::span<const double> fnorm,
                                     const std::vector<bool>& mask, double f_unbound,
                                     double f_bound) {
    NormalizedPoints points;
    for (std::size_t i = 0; i < conc.size(); ++i) {
        if (!mask[i]) continue;
        points.Conc.push_back(conc[i]);
        points.FractionBound.push_back((fnorm[i] - f_unbound) / (f_bound - f_unbound));
    }
    return points;
}

std::vector<double> GroupResult::replicate_kds() const {
    std::vector<double> kds;
    kds.reserve(fitted.size());
    for (const IndividualResult& r : fitted) kds.push_back(r.kd);
    return kds;
}

GroupResult analyze_group(const std::vector<std::string>& file_list, const GroupAnalysisSettings& settings,
                          const GroupLogLine& log_line) {
    GroupResult result;
    result.settings = settings;
    const auto log = [&](std::string line) {
        if (log_line) log_line(line);
        result.log.push_back(std::move(line));
    };
    result.replicates.resize(file_list.size());
    for (std::size_t f = 0; f < file_list.size(); ++f) {
        result.replicates[f].path = file_list[f];
        result.replicates[f].file = file_name_of(file_list[f]);
    }

    std::vector<NormalizedPoints> normalized_sets;
    const std::size_t n_read =
        std::min(file_list.size(), static_cast<std::size_t>(settings.max_files));
    result.files_read.assign(file_list.begin(), file_list.begin() + static_cast<std::ptrdiff_t>(n_read));
    for (std::size_t f = 0; f < n_read; ++f) {
        throw_if_interrupted();
        ReplicateRecord& replicate = result.replicates[f];
        const std::string& fname = replicate.file;
        replicate.status = ReplicateStatus::failed;
        try {
            std::optional<ReplicateOutcome> outcome = process_replicate(file_list[f], fname, settings, log, replicate);
            if (!outcome) {
                // No subset could be fitted: passed over silently in the log.
                replicate.failure = "no subset of its points could be fitted";
                continue;
            }
            replicate.status = ReplicateStatus::ok;
            result.audit.insert(result.audit.end(), std::make_move_iterator(outcome->audit.begin()),
                                std::make_move_iterator(outcome->audit.end()));
            normalized_sets.push_back(std::move(outcome->normalized));
            result.fitted.push_back(IndividualResult{
                fname, outcome->kd,
                settings.model == SignalModel::quadratic ? std::numeric_limits<double>::quiet_NaN()
                                                         : replicate.model_params[1]});
            // A line break in a name is shown escaped: the log's lines are the analysis's own.
            log(processed_line(one_line(fname), settings.model, replicate));
        } catch (const std::exception& e) {
            replicate.failure = e.what();
            log(fmt::format("Failed {}: {}", one_line(fname), e.what()));
        }
    }

    if (normalized_sets.empty()) {
        result.outcome = GroupOutcome::no_replicates;
        result.failure = "Error: No valid data sets found after processing.";
        return result;
    }
    for (const NormalizedPoints& set : normalized_sets) {
        result.all_data.Conc.insert(result.all_data.Conc.end(), set.Conc.begin(), set.Conc.end());
        result.all_data.FractionBound.insert(result.all_data.FractionBound.end(), set.FractionBound.begin(),
                                             set.FractionBound.end());
    }
    result.stats = aggregate_by_concentration(result.all_data);
    std::vector<ModelAiccs> compared;
    for (const ReplicateRecord& r : result.replicates)
        if (r.status == ReplicateStatus::ok) compared.push_back(r.aiccs);
    result.aicc_sums = summed_aiccs(compared);
    result.model_choice = count_choices(compared);

    const auto fail = [&](GroupOutcome outcome, const std::exception& e) {
        result.outcome = outcome;
        result.failure = fmt::format("Global Fitting Failed: {}", e.what());
        result.failure_type = boost::core::demangle(typeid(e).name());
        result.global_fit_capped = dynamic_cast<const FitCapReached*>(&e) != nullptr;
    };
    throw_if_interrupted();
    try {
        if (settings.model == SignalModel::quadratic) {
            result.global_fit = fit_global_model(result.stats, settings.target_conc,
                                                 settings.outlier_rule == OutlierRule::penalty
                                                     ? GlobalFitSearch::from_start
                                                     : GlobalFitSearch::global_minimum);
        } else {
            result.global_fit = fit_global_two_parameter_model(result.stats, settings.model, settings.target_conc);
        }
    } catch (const std::exception& e) {
        fail(GroupOutcome::global_fit_failed, e);
        return result;
    }
    result.global_fit->profile =
        fraction_profile_intervals(settings.model, result.stats.Conc, result.stats.Mean, settings.target_conc);
    if (!result.global_fit->restart_reason.empty())
        log(fmt::format("Note: global fit made again from the best Kd of a search over every Kd ({})",
                        result.global_fit->restart_reason));
    try {
        result.residual_stats = residual_statistics(result.stats.Mean, result.global_fit->y_pred);
    } catch (const std::exception& e) {
        fail(GroupOutcome::residual_test_failed, e);
        return result;
    }
    result.outcome = GroupOutcome::completed;
    return result;
}

}  // namespace mst
