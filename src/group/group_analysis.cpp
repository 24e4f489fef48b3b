#include "group/group_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <tuple>
#include <typeinfo>

#include <boost/core/demangle.hpp>
#include <fmt/format.h>

#include "figures/superplot.hpp"
#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/profile_search.hpp"
#include "fit/robust_fit.hpp"
#include "group/group_reports.hpp"
#include "group/merged_statistics.hpp"
#include "group/replicate_reader.hpp"
#include "group/residual_analysis.hpp"
#include "group/residual_figure.hpp"
#include "base/console.hpp"
#include "base/interrupt.hpp"
#include "base/settings.hpp"
#include "base/task_log.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"

namespace mst {

namespace {

constexpr double CI_95_Z = 1.96;
// A restart from the search's best Kd needs a sum of squares lower than this share below the fit's.
constexpr double GLOBAL_PROFILE_GAIN = 1e-6;
// A restart that moves Kd by more than this (natural log, about 1 %) found another valley.
constexpr double GLOBAL_OTHER_VALLEY = 0.01;
// The cap of a restarted global fit that did not converge within the default one.
constexpr int GLOBAL_CONTINUED_CAP = 5000;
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
// below it.
constexpr double MAX_SEARCH_FITS = 100'000;

// A fit estimates an error only from more points than the model's parameters.
constexpr std::size_t MIN_FIT_POINTS = REPLICATE_PARAMETER_COUNT + 1;

// Distinct concentrations a replicate needs to be fitted at all. With one,
// no curve can be told from a flat line. (Two do not determine Kd either:
// the fit keeps its start value and flags NO_SIGNAL; such replicates are
// still fitted, as the documented two-concentration case shows.)
constexpr std::size_t MIN_DISTINCT_CONCENTRATIONS = 2;

// Levels closer than this, relative to their size, are one level: the
// points cannot be mapped onto fraction bound.
constexpr double FLAT_SIGNAL_TOLERANCE = 8 * std::numeric_limits<double>::epsilon();

// Usable rows a replicate needs under the settings: every fit made has more
// points than parameters, also after the outlier search has dropped its
// most points (the studentized rule stops by itself at that size).
std::size_t min_usable_points(const AnalysisSettings& settings) {
    if (settings.outlier_rule != OutlierRule::penalty) return MIN_FIT_POINTS;
    return MIN_FIT_POINTS + static_cast<std::size_t>(settings.max_outliers_to_check);
}

// Fails the replicate, naming why, when its points cannot give a fit with
// an error estimate or its outlier search would take too long.
void check_fittable(const std::vector<double>& x, const AnalysisSettings& settings) {
    const std::size_t n = x.size();
    if (n == 0) {
        throw std::runtime_error("no data rows: no row below the header has both a concentration and an Fnorm value");
    }
    const std::size_t needed = min_usable_points(settings);
    if (n < needed) {
        const std::string why =
            settings.outlier_rule == OutlierRule::penalty && settings.max_outliers_to_check > 0
                ? fmt::format("{} for the 3-parameter fit, plus up to {} the outlier search may drop (--max-outliers)",
                              MIN_FIT_POINTS, settings.max_outliers_to_check)
                : fmt::format("{} for the 3-parameter fit", MIN_FIT_POINTS);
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
    if (settings.outlier_rule == OutlierRule::penalty && !settings.force_search) {
        const double subsets = subset_count(n, settings.max_outliers_to_check);
        if (subsets > MAX_SEARCH_FITS) {
            throw std::runtime_error(fmt::format(
                "the outlier search would fit {:.0f} subsets of {} points (--max-outliers {}), above the limit "
                "of {:.0f}; lower --max-outliers, use --outlier-rule studentized, or add --force-search to run it",
                subsets, n, settings.max_outliers_to_check, MAX_SEARCH_FITS));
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
    double sum_of_squares = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double residual = y[i] - model[i];
        if (fit.best_mask[i]) {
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

// Reads and fits one replicate; nothing when no subset could be fitted. The
// record learns what was read and fitted, also when this throws.
std::optional<ReplicateOutcome> process_replicate(const std::string& path, const std::string& fname,
                                                  const AnalysisSettings& settings, const std::string& output_dir,
                                                  ReplicateRecord& record) {
    const ReplicateData data = read_replicate_file(path, replicate_format(settings));
    record.points_read = data.conc.size();
    record.bytes_read = data.bytes;
    record.sha256 = data.sha256;
    if (data.conc.size() > static_cast<std::size_t>(settings.max_points)) {
        throw std::runtime_error(fmt::format(
            "{} usable rows, above the limit of {} points per replicate (--max-points)",
            data.conc.size(), settings.max_points));
    }
    const std::vector<double> x_raw = values_of(data.conc);
    const std::vector<double> y_raw = values_of(data.fnorm);
    check_fittable(x_raw, settings);
    if (settings.outlier_rule == OutlierRule::penalty) {
        const double subsets = subset_count(x_raw.size(), settings.max_outliers_to_check);
        if (subsets * static_cast<double>(x_raw.size()) > LONG_SEARCH_WORK) {
            write_task_log(output_dir, fmt::format("Fitting {}: {} points, {:.0f} subsets to try in the outlier "
                                                   "search; this may take a while",
                                                   fname, x_raw.size(), subsets));
        }
    }
    const RobustFit fit = find_best_robust_fit(
        x_raw, y_raw,
        RobustFitSettings{settings.target_conc, settings.max_outliers_to_check, settings.outlier_rule});
    if (!fit.best_popt) return std::nullopt;
    const auto [kd, f_un, f_bo] = *fit.best_popt;
    NormalizedPoints normalized = normalize_replicate(x_raw, y_raw, fit.best_mask, f_un, f_bo);
    if (flat_signal(f_un, f_bo) ||
        !std::all_of(normalized.FractionBound.begin(), normalized.FractionBound.end(),
                     [](double v) { return std::isfinite(v); })) {
        throw std::runtime_error("flat signal: the fit found no binding amplitude, points cannot be normalised");
    }
    record_fit(record, fit, x_raw, y_raw, settings.target_conc);

    ReplicateOutcome outcome;
    outcome.kd = kd;
    outcome.audit.reserve(x_raw.size());
    for (std::size_t i = 0; i < x_raw.size(); ++i) {
        outcome.audit.push_back(AuditRecord{fname, data.conc[i], data.fnorm[i],
                                            fit.best_mask[i] ? "Included" : "Excluded", kd * 1e9});
    }
    outcome.normalized = std::move(normalized);
    return outcome;
}

void print_failure_trace(const std::string& output_dir, std::exception_ptr error) {
    console_err() << "Global fitting failed in '" << output_dir << "':\n";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        console_err() << "  " << boost::core::demangle(typeid(e).name()) << ": " << e.what() << '\n';
    } catch (...) {
        console_err() << "  unknown exception\n";
    }
    console_err().flush();
}

// Without figures the captions are still written, word for word as with them,
// and one log line says which figures were left out.
void write_figure_captions(const GlobalFitResult& fit, std::size_t n_replicates,
                           const AnalysisSettings& settings, const std::string& output_dir) {
    for (const ColorTheme& theme : settings.color_themes) {
        write_text_file(std::filesystem::path(output_dir) / figure_caption_file(theme.name),
                        generate_figure_caption(fit.glob_kd, fit.kd_error, fit.r2, n_replicates,
                                                settings.target_conc, theme.name));
    }
    write_task_log(output_dir,
                   fmt::format("Figures not drawn (--no-figures): Residual_Analysis and {} superplot(s) "
                               "skipped; captions written.",
                               settings.color_themes.size()));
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

GlobalFitResult fit_global_model(const StatsTable& stats_df, double target_conc, GlobalFitSearch search) {
    const FitModel model = [target_conc](std::span<const double> x, const Eigen::VectorXd& p,
                                         Eigen::VectorXd& out) {
        global_binding_model(x, p[0], target_conc,
                             std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
    const auto fit_from = [&](double kd_start, std::optional<int> cap) {
        return curve_fit(model, stats_df.Conc, stats_df.Mean, Eigen::VectorXd::Constant(1, kd_start),
                         Eigen::VectorXd::Constant(1, GLOBAL_KD_LOWER),
                         Eigen::VectorXd::Constant(1, GLOBAL_KD_UPPER), cap);
    };
    std::optional<CurveFitResult> found;
    std::string restart_reason;
    if (search == GlobalFitSearch::from_start) {
        found = fit_from(KD_START, std::nullopt);
    } else {
        try {
            found = fit_from(KD_START, std::nullopt);
        } catch (const FitCapReached& e) {
            restart_reason = fmt::format("the fit from {} nM stopped: {}", fixed(KD_START * 1e9, 0), e.what());
        }
        const double best_kd =
            best_fraction_kd(stats_df.Conc, stats_df.Mean, target_conc, GLOBAL_KD_LOWER, GLOBAL_KD_UPPER);
        std::vector<double> at_best(stats_df.size());
        global_binding_model(stats_df.Conc, best_kd, target_conc, at_best);
        double best_rss = 0.0;
        for (std::size_t i = 0; i < at_best.size(); ++i)
            best_rss += (stats_df.Mean[i] - at_best[i]) * (stats_df.Mean[i] - at_best[i]);
        const bool lower = found && best_rss < found->sum_of_squares * (1.0 - GLOBAL_PROFILE_GAIN);
        // Another valley, not the same one polished: worth a line in the log.
        if (lower && std::abs(std::log(best_kd / found->popt[0])) > GLOBAL_OTHER_VALLEY)
            restart_reason = fmt::format("the fit from {} nM stopped at Kd {} nM with a sum of squares of {:.6g}, "
                                         "above the {:.6g} at {} nM",
                                         fixed(KD_START * 1e9, 0), fixed(found->popt[0] * 1e9, 2),
                                         found->sum_of_squares, best_rss, fixed(best_kd * 1e9, 2));
        if (!found || lower) {
            try {
                found = fit_from(best_kd, std::nullopt);
            } catch (const FitCapReached&) {
                found = fit_from(best_kd, GLOBAL_CONTINUED_CAP);
            }
        }
    }
    const CurveFitResult& fit = *found;

    GlobalFitResult result;
    result.glob_kd = fit.popt[0];
    result.pcov_g = fit.pcov;
    result.kd_error = std::sqrt(fit.pcov(0, 0));
    result.y_pred = global_binding_model(stats_df.Conc, result.glob_kd, target_conc);
    result.r2 = coefficient_of_determination(stats_df.Mean, result.y_pred);
    std::tie(result.aic, result.bic) =
        calculate_aic_bic(stats_df.Mean, result.y_pred, 1, stats_df.size());
    result.ci_95_lower = result.glob_kd - CI_95_Z * result.kd_error;
    result.ci_95_upper = result.glob_kd + CI_95_Z * result.kd_error;
    result.restart_reason = std::move(restart_reason);
    return result;
}

GroupRecord analyze_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                          const std::optional<std::string>& group_name, const AnalysisSettings& settings,
                          const std::string& command_line) {
    FiguresAhead none;
    return analyze_group(file_list, output_dir, group_name, settings, command_line, none);
}

namespace {

// Hands the group's figures to the drawing queue in the order they are saved:
// the residual figure, then a superplot per theme. Each goes as the function
// that builds it from copies of the group's results, since the group goes on
// meanwhile; a figure that cannot be built fails its drawing, and the
// analysis meets that failure where it saves the figure.
void draw_figures_ahead(FiguresAhead& ahead, const StatsTable& stats_df, const NormalizedPoints& all_data,
                        const GlobalFitResult& fit, const std::vector<double>& replicate_kds,
                        const AnalysisSettings& settings, const std::string& output_dir) {
    ahead.draw(output_dir, RESIDUAL_FIGURE_NAME,
               [y_pred = fit.y_pred, residuals = residuals_of(stats_df.Mean, fit.y_pred)] {
                   return residual_figure(y_pred, residuals);
               });
    // One copy of what every theme's superplot shows.
    struct Shown {
        NormalizedPoints all_data;
        std::vector<double> conc, mean, std, replicate_kds;
        double glob_kd, r2, target_conc;
        Eigen::MatrixXd pcov_g;
    };
    const auto shown = std::make_shared<const Shown>(Shown{all_data, stats_df.Conc, stats_df.Mean, stats_df.Std,
                                                           replicate_kds, fit.glob_kd, fit.r2, settings.target_conc,
                                                           fit.pcov_g});
    for (const ColorTheme& theme : settings.color_themes) {
        ahead.draw(output_dir, superplot_name(theme.name), [shown, color = theme.color] {
            return superplot_figure({shown->all_data.Conc, shown->all_data.FractionBound},
                                    {shown->conc, shown->mean, shown->std}, shown->glob_kd, shown->pcov_g, shown->r2,
                                    shown->replicate_kds, color, shown->target_conc);
        });
    }
}

}  // namespace

GroupRecord analyze_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                          const std::optional<std::string>& group_name, const AnalysisSettings& settings,
                          const std::string& command_line, FiguresAhead& ahead,
                          const GroupFittedCallback& fitted) {
    if (settings.draw_figures && settings.write_overview) {
        // The overview page shows these two; their copies are made on the way.
        ahead.want_screen_copy(superplot_name(overview_theme(settings)), OVERVIEW_IMAGE_WIDTH);
        ahead.want_screen_copy(RESIDUAL_FIGURE_NAME, OVERVIEW_IMAGE_WIDTH);
    }
    GroupRecord record;
    record.name = group_name;
    record.output_dir = output_dir;
    record.replicates.resize(file_list.size());
    for (std::size_t f = 0; f < file_list.size(); ++f) {
        record.replicates[f].path = file_list[f];
        record.replicates[f].file = file_name_of(file_list[f]);
    }

    std::vector<AuditRecord> all_points_audit;
    std::vector<NormalizedPoints> normalized_sets;
    std::vector<IndividualResult> individual_results;

    const std::size_t n_read =
        std::min(file_list.size(), static_cast<std::size_t>(settings.max_files_to_process));
    for (std::size_t f = 0; f < n_read; ++f) {
        throw_if_interrupted();
        const std::string& fname = record.replicates[f].file;
        ReplicateRecord& replicate = record.replicates[f];
        replicate.status = ReplicateStatus::failed;
        try {
            std::optional<ReplicateOutcome> outcome = process_replicate(file_list[f], fname, settings, output_dir, replicate);
            if (!outcome) {
                // No subset could be fitted: passed over silently in the log.
                replicate.failure = "no subset of its points could be fitted";
                continue;
            }
            replicate.status = ReplicateStatus::ok;
            all_points_audit.insert(all_points_audit.end(),
                                    std::make_move_iterator(outcome->audit.begin()),
                                    std::make_move_iterator(outcome->audit.end()));
            normalized_sets.push_back(std::move(outcome->normalized));
            individual_results.push_back(IndividualResult{fname, outcome->kd});
            write_task_log(output_dir,
                           fmt::format("Processed {}: Kd = {} nM", fname, fixed(outcome->kd * 1e9, 1)));
        } catch (const std::exception& e) {
            replicate.failure = e.what();
            write_task_log(output_dir, fmt::format("Failed {}: {}", fname, e.what()));
        }
    }

    if (normalized_sets.empty()) {
        record.failure = "Error: No valid data sets found after processing.";
        write_task_log(output_dir, record.failure);
        return record;
    }

    NormalizedPoints all_data;
    for (const NormalizedPoints& set : normalized_sets) {
        all_data.Conc.insert(all_data.Conc.end(), set.Conc.begin(), set.Conc.end());
        all_data.FractionBound.insert(all_data.FractionBound.end(), set.FractionBound.begin(),
                                      set.FractionBound.end());
    }

    const StatsTable stats_df = aggregate_by_concentration(all_data);
    record.merged_points = all_data.size();
    record.concentrations = stats_df.size();

    try {
        throw_if_interrupted();
        const GlobalFitResult fit = fit_global_model(stats_df, settings.target_conc,
                                                     settings.outlier_rule == OutlierRule::penalty
                                                         ? GlobalFitSearch::from_start
                                                         : GlobalFitSearch::global_minimum);
        if (!fit.restart_reason.empty())
            write_task_log(output_dir, fmt::format("Note: global fit made again from the best Kd of a search over "
                                                   "every Kd ({})",
                                                   fit.restart_reason));
        record.global_fit = fit;
        record.global_kd_at_bound = at_bound(fit.glob_kd, GLOBAL_KD_LOWER, GLOBAL_KD_UPPER);
        std::vector<double> replicate_kds;
        for (const IndividualResult& r : individual_results) replicate_kds.push_back(r.kd);
        if (settings.draw_figures && ahead.enabled())
            draw_figures_ahead(ahead, stats_df, all_data, fit, replicate_kds, settings, output_dir);
        if (fitted) fitted(replicate_kds);
        const ResidualStats residual_stats =
            perform_residual_analysis(stats_df.Mean, fit.y_pred, output_dir, settings.draw_figures, ahead);
        record.output_errors += residual_stats.figure_errors;

        const std::size_t n_replicates = individual_results.size();
        if (settings.draw_figures) {
            console_out() << fmt::format("\n>>> Generating plots in {} color themes...",
                                     settings.color_themes.size())
                      << std::endl;
            for (const ColorTheme& theme : settings.color_themes) {
                throw_if_interrupted();
                if (!plot_combined_analysis({all_data.Conc, all_data.FractionBound},
                                       {stats_df.Conc, stats_df.Mean, stats_df.Std}, fit.glob_kd,
                                       fit.pcov_g, fit.r2, output_dir, replicate_kds, theme.color,
                                       theme.name, n_replicates, settings.target_conc, ahead))
                    ++record.output_errors;
            }
        } else {
            write_figure_captions(fit, n_replicates, settings, output_dir);
        }

        const std::vector<std::string> files_read(file_list.begin(),
                                                  file_list.begin() + static_cast<std::ptrdiff_t>(n_read));
        generate_data_availability_statement(
            files_read, ReproductionInfo{settings.seed, command_line, file_list.size() - n_read}, output_dir);
        write_audit_trail(all_points_audit, output_dir);
        write_merged_statistics(stats_df, output_dir);
        std::vector<double> individual_kds =
            write_final_report(group_name, fit, individual_results, residual_stats, all_data.size(),
                               settings.target_conc, settings.max_outliers_to_check, output_dir,
                               settings.outlier_rule);

        write_task_log(output_dir, fmt::format(">>> Analysis Complete. Global Kd: {} \u00b1 {} nM",
                                               fixed(fit.glob_kd * 1e9, 2),
                                               fixed(fit.kd_error * 1e9, 2)));
        write_task_log(output_dir,
                       fmt::format("AIC: {}, BIC: {} (logged only, not displayed in plots)",
                                   fixed(fit.aic, 2), fixed(fit.bic, 2)));
        record.residual_stats = residual_stats;
        record.replicate_kds = std::move(individual_kds);
        record.screen_copies = ahead.take_screen_copies();
        record.ok = true;
        return record;
    } catch (const std::exception& e) {
        record.failure = fmt::format("Global Fitting Failed: {}", e.what());
        record.global_fit_capped = dynamic_cast<const FitCapReached*>(&e) != nullptr;
        write_task_log(output_dir, record.failure);
        print_failure_trace(output_dir, std::current_exception());
        return record;
    }
}

std::optional<std::vector<double>> analyze_single_group(const std::vector<std::string>& file_list,
                                                        const std::string& output_dir,
                                                        const std::optional<std::string>& group_name,
                                                        const AnalysisSettings& settings,
                                                        const std::string& command_line) {
    GroupRecord record = analyze_group(file_list, output_dir, group_name, settings, command_line);
    if (!record.ok) return std::nullopt;
    return std::move(record.replicate_kds);
}

}  // namespace mst
