#include "group/group_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <tuple>
#include <typeinfo>

#include <boost/core/demangle.hpp>
#include <fmt/format.h>

#include "figures/superplot.hpp"
#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/robust_fit.hpp"
#include "group/group_reports.hpp"
#include "group/merged_statistics.hpp"
#include "group/replicate_reader.hpp"
#include "group/residual_analysis.hpp"
#include "run/settings.hpp"
#include "run/task_log.hpp"
#include "text/atomic_file.hpp"
#include "text/number_text.hpp"

namespace mst {

namespace {

constexpr double GLOBAL_KD_LOWER = 1e-12;
constexpr double GLOBAL_KD_UPPER = 1.0;
constexpr double CI_95_Z = 1.96;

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

// Reads and fits one replicate; nothing when no subset could be fitted.
std::optional<ReplicateOutcome> process_replicate(const std::string& path, const std::string& fname) {
    const ReplicateData data = read_replicate_file(path, MAX_REPLICATE_FILE_BYTES);
    const std::vector<double> x_raw = values_of(data.conc);
    const std::vector<double> y_raw = values_of(data.fnorm);
    const RobustFit fit = find_best_robust_fit(x_raw, y_raw);
    if (!fit.best_popt) return std::nullopt;
    const auto [kd, f_un, f_bo] = *fit.best_popt;

    ReplicateOutcome outcome;
    outcome.kd = kd;
    outcome.audit.reserve(x_raw.size());
    for (std::size_t i = 0; i < x_raw.size(); ++i) {
        outcome.audit.push_back(AuditRecord{fname, data.conc[i], data.fnorm[i],
                                            fit.best_mask[i] ? "Included" : "Excluded", kd * 1e9});
    }
    outcome.normalized = normalize_replicate(x_raw, y_raw, fit.best_mask, f_un, f_bo);
    return outcome;
}

void print_failure_trace(const std::string& output_dir, std::exception_ptr error) {
    std::cerr << "Global fitting failed in '" << output_dir << "':\n";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "  " << boost::core::demangle(typeid(e).name()) << ": " << e.what() << '\n';
    } catch (...) {
        std::cerr << "  unknown exception\n";
    }
    std::cerr.flush();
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

GlobalFitResult fit_global_model(const StatsTable& stats_df) {
    const FitModel model = [](std::span<const double> x, const Eigen::VectorXd& p,
                              Eigen::VectorXd& out) {
        global_binding_model(x, p[0],
                             std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
    const CurveFitResult fit =
        curve_fit(model, stats_df.Conc, stats_df.Mean, Eigen::VectorXd::Constant(1, KD_START),
                  Eigen::VectorXd::Constant(1, GLOBAL_KD_LOWER),
                  Eigen::VectorXd::Constant(1, GLOBAL_KD_UPPER));

    GlobalFitResult result;
    result.glob_kd = fit.popt[0];
    result.pcov_g = fit.pcov;
    result.kd_error = std::sqrt(fit.pcov(0, 0));
    result.y_pred = global_binding_model(stats_df.Conc, result.glob_kd);
    result.r2 = coefficient_of_determination(stats_df.Mean, result.y_pred);
    std::tie(result.aic, result.bic) =
        calculate_aic_bic(stats_df.Mean, result.y_pred, 1, stats_df.size());
    result.ci_95_lower = result.glob_kd - CI_95_Z * result.kd_error;
    result.ci_95_upper = result.glob_kd + CI_95_Z * result.kd_error;
    return result;
}

std::optional<std::vector<double>> analyze_single_group(const std::vector<std::string>& file_list,
                                                        const std::string& output_dir,
                                                        const std::optional<std::string>& group_name) {
    std::vector<AuditRecord> all_points_audit;
    std::vector<NormalizedPoints> normalized_sets;
    std::vector<IndividualResult> individual_results;

    const std::size_t n_read =
        std::min(file_list.size(), static_cast<std::size_t>(MAX_FILES_TO_PROCESS));
    for (std::size_t f = 0; f < n_read; ++f) {
        const std::string fname = file_name_of(file_list[f]);
        try {
            std::optional<ReplicateOutcome> outcome = process_replicate(file_list[f], fname);
            if (!outcome) continue;  // no subset could be fitted: passed over silently
            all_points_audit.insert(all_points_audit.end(),
                                    std::make_move_iterator(outcome->audit.begin()),
                                    std::make_move_iterator(outcome->audit.end()));
            normalized_sets.push_back(std::move(outcome->normalized));
            individual_results.push_back(IndividualResult{fname, outcome->kd});
            write_task_log(output_dir,
                           fmt::format("Processed {}: Kd = {} nM", fname, fixed(outcome->kd * 1e9, 1)));
        } catch (const std::exception& e) {
            write_task_log(output_dir, fmt::format("Failed {}: {}", fname, e.what()));
        }
    }

    if (normalized_sets.empty()) {
        write_task_log(output_dir, "Error: No valid data sets found after processing.");
        return std::nullopt;
    }

    NormalizedPoints all_data;
    for (const NormalizedPoints& set : normalized_sets) {
        all_data.Conc.insert(all_data.Conc.end(), set.Conc.begin(), set.Conc.end());
        all_data.FractionBound.insert(all_data.FractionBound.end(), set.FractionBound.begin(),
                                      set.FractionBound.end());
    }

    const StatsTable stats_df = aggregate_by_concentration(all_data);

    try {
        const GlobalFitResult fit = fit_global_model(stats_df);
        const ResidualStats residual_stats =
            perform_residual_analysis(stats_df.Mean, fit.y_pred, output_dir);

        std::cout << "\n>>> Generating plots in 5 color themes..." << std::endl;
        const std::size_t n_replicates = individual_results.size();
        std::vector<double> replicate_kds;
        for (const IndividualResult& r : individual_results) replicate_kds.push_back(r.kd);
        for (const ColorTheme& theme : COLOR_THEMES) {
            plot_combined_analysis({all_data.Conc, all_data.FractionBound},
                                   {stats_df.Conc, stats_df.Mean, stats_df.Std}, fit.glob_kd, fit.pcov_g,
                                   fit.r2, output_dir, replicate_kds, theme.color, theme.name, n_replicates);
        }

        generate_data_availability_statement(file_list, output_dir);
        write_audit_trail(all_points_audit, output_dir);
        write_merged_statistics(stats_df, output_dir);
        std::vector<double> individual_kds = write_final_report(
            group_name, fit, individual_results, residual_stats, all_data.size(), output_dir);

        write_task_log(output_dir, fmt::format(">>> Analysis Complete. Global Kd: {} \u00b1 {} nM",
                                               fixed(fit.glob_kd * 1e9, 2),
                                               fixed(fit.kd_error * 1e9, 2)));
        write_task_log(output_dir,
                       fmt::format("AIC: {}, BIC: {} (logged only, not displayed in plots)",
                                   fixed(fit.aic, 2), fixed(fit.bic, 2)));
        return individual_kds;
    } catch (const OutputFileError& e) {
        // A figure or report that could not be written is no failed fit.
        write_task_log(output_dir, fmt::format("Error: {}", e.what()));
        return std::nullopt;
    } catch (const std::exception& e) {
        write_task_log(output_dir, fmt::format("Global Fitting Failed: {}", e.what()));
        print_failure_trace(output_dir, std::current_exception());
        return std::nullopt;
    }
}

}  // namespace mst
