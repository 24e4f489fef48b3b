#pragma once
// What one group analysis found, for the run's summary tables: one record
// per replicate file of the group's list (read, failed or left out by the
// file cap) and the group's own outcome. Filled by analyze_group alongside
// the files it writes; nothing here changes those files.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figure_style.hpp"
#include "fit/model_choice.hpp"
#include "group/group_types.hpp"

namespace mst {

enum class ReplicateStatus {
    ok,        // read and fitted: a replicate Kd
    failed,    // could not be read, or no subset of its points could be fitted
    not_read,  // beyond the per-group file cap
};
// "ok", "failed", "not_read".
std::string_view replicate_status_name(ReplicateStatus status);

struct ReplicateRecord {
    std::string path;  // as listed for the group
    std::string file;  // its last component, as the reports name it
    ReplicateStatus status = ReplicateStatus::not_read;
    std::string failure;  // why it failed; empty otherwise

    std::size_t points_read = 0;  // usable rows (0 when the file could not be read)
    // Size and SHA-256 of the bytes read and parsed; empty digest when the file was not parsed.
    std::uintmax_t bytes_read = 0;
    std::string sha256{};
    // The rest holds for status ok only (NaN, 0 or empty otherwise).
    std::size_t points_used = 0;
    std::vector<double> excluded_conc;  // molar, in file order
    double max_conc_used = std::numeric_limits<double>::quiet_NaN();  // molar
    double min_conc_used = std::numeric_limits<double>::quiet_NaN();  // molar
    double kd = std::numeric_limits<double>::quiet_NaN();             // molar
    double f_unbound = std::numeric_limits<double>::quiet_NaN();      // signal units (Fnorm)
    double f_bound = std::numeric_limits<double>::quiet_NaN();
    // Standard errors from the kept fit's covariance (+inf when not estimable).
    double kd_se = std::numeric_limits<double>::quiet_NaN();         // molar
    double amplitude_se = std::numeric_limits<double>::quiet_NaN();  // of f_bound - f_unbound
    // Root mean square of the kept fit's residuals over the points used.
    double residual_rms = std::numeric_limits<double>::quiet_NaN();
    // Residuals (Fnorm - model at the kept fit) of the points used and of
    // the points removed, each in file order.
    std::vector<double> used_residuals;
    std::vector<double> removed_residuals;
    // How the kept fit ended.
    int fit_evaluations = 0;
    int fit_jacobians = 0;
    std::string fit_stop;  // the fitter's stopping test
    bool kd_at_bound = false;  // Kd (or EC50) ended within 0.1 % of a bound of its fit
    // The kept fit under the model used: its parameters in ModelFit's order
    // ((Kd, F_unbound, F_bound), (Kd, T, F_unbound, F_bound) or (EC50, n,
    // F_unbound, F_bound)) with their standard errors.
    std::vector<double> model_params;
    std::vector<double> model_param_se;
    // The fitted target concentration or the Hill slope ended within 0.1 % of a bound.
    bool second_at_bound = false;
    // AICc of each model fitted to the comparison points (comparison_mask in
    // fit/model_choice.hpp: the same whatever the model used; NaN where it
    // could not be had), and their number.
    ModelAiccs aiccs = no_aiccs();
    std::size_t comparison_points = 0;
    // The 1:1 fit at the stated target on the comparison points: its Kd, its
    // amplitude F_bound - F_unbound with the standard error, and the highest
    // concentration compared (NaN where it failed). KD_ABOVE_RANGE and
    // NO_SIGNAL judge it under the four-parameter models, so that they mean
    // the same under every model.
    double compared_kd = std::numeric_limits<double>::quiet_NaN();
    double compared_amplitude = std::numeric_limits<double>::quiet_NaN();
    double compared_amplitude_se = std::numeric_limits<double>::quiet_NaN();
    double compared_max_conc = std::numeric_limits<double>::quiet_NaN();
    // Profile-likelihood 95 % intervals of Kd (or EC50) and of the second
    // parameter, on the points used (fit/profile_interval.hpp; the penalty
    // rule's threshold scaled as there).
    ModelProfileIntervals profile;

    std::size_t points_excluded() const { return points_used <= points_read ? points_read - points_used : 0; }
};

struct GroupRecord {
    std::optional<std::string> name;  // the group folder name; nothing in single-group mode
    std::string output_dir;
    // Every file of the group's list, in list order.
    std::vector<ReplicateRecord> replicates;

    bool ok = false;
    // The log line that ended a failed group ("Error: ...", "Global Fitting Failed: ...").
    std::string failure;
    // The global fit ended the group by reaching its evaluation cap.
    bool global_fit_capped = false;
    // An output file of the group that could not be written ended it (a
    // full disk, say): a failure of the system, not of the data.
    bool failed_writing = false;

    // The signal model of the analysis, and the comparison of the three
    // models over the fitted replicates (summed AICc; the preferred one, by
    // the replicates' verdicts counted: count_choices).
    SignalModel model = SignalModel::quadratic;
    ModelAiccs aicc_sums = no_aiccs();
    ModelChoice model_choice;

    // The merged data and the global fit, once it ran.
    std::size_t merged_points = 0;
    std::size_t concentrations = 0;
    std::optional<GlobalFitResult> global_fit;
    bool global_kd_at_bound = false;
    // Residual statistics of the global fit, when the group completed.
    std::optional<ResidualStats> residual_stats;
    // The replicate Kd values (M) the final report lists, when the group completed.
    std::vector<double> replicate_kds;
    // Output files that could not be written while the group went on (an SVG).
    int output_errors = 0;
    // Screen copies for the overview page of the figures it shows (the
    // superplot in its theme and the residual figure), by PNG file name,
    // made while the figures were drawn; when the group completed.
    std::map<std::string, ScreenCopy> screen_copies;
};

// Counts over a group's replicate records.
std::size_t files_found(const GroupRecord& group);
std::size_t files_read(const GroupRecord& group);    // within the file cap (attempted)
std::size_t files_failed(const GroupRecord& group);
std::size_t files_fitted(const GroupRecord& group);  // status ok
std::size_t points_read(const GroupRecord& group);
std::size_t points_excluded(const GroupRecord& group);

// The failure as the run's tables and page show it: the log line, and for a
// global fit that reached its evaluation cap, that reason and the option that
// avoids it. Empty for a group that completed.
std::string failure_for_reader(const GroupRecord& group);

// True when value lies within a relative 0.1 % of the lower or upper bound.
bool at_bound(double value, double lower, double upper);

}  // namespace mst
