#pragma once
// The analysis of one group of replicate files: read and fit every replicate
// (at most max_files_to_process), normalise the kept points, merge them per
// concentration, fit one global Kd to the means, then write the residual
// figure, the superplots, the statement, the two data files and the final
// report into output_dir, logging to its task log.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "figures/figure_queue.hpp"
#include "group/group_record.hpp"
#include "group/group_reports.hpp"
#include "group/group_types.hpp"

namespace mst {

// The replicate's included points mapped to fraction bound:
// (Fnorm - f_unbound) / (f_bound - f_unbound), in file order.
NormalizedPoints normalize_replicate(std::span<const double> conc, std::span<const double> fnorm,
                                     const std::vector<bool>& mask, double f_unbound,
                                     double f_bound);

// Bounds of Kd (molar) in the global fit.
inline constexpr double GLOBAL_KD_LOWER = 1e-12;
inline constexpr double GLOBAL_KD_UPPER = 1.0;

// How the global fit looks for its Kd.
enum class GlobalFitSearch {
    // One fit from KD_START with the fitter's default cap (100 evaluations):
    // the default analysis, whose failure at the cap is documented output.
    from_start,
    // The same fit, then a search over every Kd in the bounds
    // (fit/profile_search.hpp): when the fit from the start reached its cap
    // or stopped at a sum of squares higher (by a relative 1e-6) than the
    // search's best, the fit is made again from that best Kd (with a cap of
    // 5000 if 100 do not do). restart_reason says why when the cap was
    // reached or Kd moved by more than 1 %. The non-default outlier rules use this.
    global_minimum,
};

// Fits global_binding_model to (Conc, Mean) within [1e-12, 1] with the given
// target concentration: Kd, its standard error, predictions, R^2, AIC/BIC and
// the 1.96-sigma interval. Throws FitError when the fitter fails
// (FitCapReached at the cap).
GlobalFitResult fit_global_model(const StatsTable& stats_df, double target_conc,
                                 GlobalFitSearch search = GlobalFitSearch::from_start);

// Analyses the group and returns its record: replicate by replicate what was
// read and fitted, and the group's outcome (ok, or the log line that ended
// it). Failures outside the guarded parts (the task log, say) propagate.
// `command_line` goes into the data-availability statement; the driver passes
// it only when some setting differs from its default (empty otherwise).
GroupRecord analyze_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                          const std::optional<std::string>& group_name, const AnalysisSettings& settings,
                          const std::string& command_line);
// Called as soon as the global fit has succeeded, long before the group's
// figures are done, with the replicate Kd values (M) that the record will
// hold unless a later step fails.
using GroupFittedCallback = std::function<void(const std::vector<double>& replicate_kds)>;

// The same, with the group's figures drawn ahead on `ahead`'s queue while
// the analysis goes on (every file, log line and console line as above),
// and `fitted` (when given) told the replicate Kd values early.
GroupRecord analyze_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                          const std::optional<std::string>& group_name, const AnalysisSettings& settings,
                          const std::string& command_line, FiguresAhead& ahead,
                          const GroupFittedCallback& fitted = {});

// The same analysis, reduced to the replicate Kd values (M) in processing
// order, or nothing when no replicate could be fitted or the global analysis
// failed (the reason is in the task log).
std::optional<std::vector<double>> analyze_single_group(const std::vector<std::string>& file_list,
                                                        const std::string& output_dir,
                                                        const std::optional<std::string>& group_name,
                                                        const AnalysisSettings& settings,
                                                        const std::string& command_line);

}  // namespace mst
