#pragma once
// The analysis of one group of replicate files: read and fit every replicate
// (at most settings.max_files), normalise the kept points, merge them per
// concentration, fit one global Kd to the means and test its residuals. It
// returns what it found as a GroupResult and touches no file and no console;
// group/group_writer.hpp turns the result into the group's files.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "group/global_fit.hpp"
#include "group/group_record.hpp"
#include "group/group_settings.hpp"
#include "group/group_types.hpp"

namespace mst {

// The replicate's included points mapped to fraction bound:
// (Fnorm - f_unbound) / (f_bound - f_unbound), in file order.
NormalizedPoints normalize_replicate(std::span<const double> conc, std::span<const double> fnorm,
                                     const std::vector<bool>& mask, double f_unbound,
                                     double f_bound);

// How far a group's analysis came.
enum class GroupOutcome {
    completed,             // global fit and residual test made
    no_replicates,         // no replicate could be fitted
    global_fit_failed,     // the global fit failed
    residual_test_failed,  // the global fit was made; its residuals could not be tested
};

// What the analysis of one group found.
struct GroupResult {
    // The settings the group was analysed with (its reports state them).
    GroupAnalysisSettings settings;
    // Every file of the group's list, in list order, with what became of it.
    std::vector<ReplicateRecord> replicates;
    std::vector<std::string> files_read;  // the entries within the file cap, in list order
    // The task-log lines of the analysis, in order (one per replicate
    // fitted or failed, notes); the line that ended a failed group is `failure`.
    std::vector<std::string> log;

    // Of the replicates fitted, in processing order.
    std::vector<IndividualResult> fitted;
    std::vector<AuditRecord> audit;  // every point of every fitted replicate
    NormalizedPoints all_data;       // the included points, normalised, merged in order
    StatsTable stats;                // per concentration

    // The three models compared on every fitted replicate's kept points.
    ModelAiccs aicc_sums = no_aiccs();
    ModelChoice model_choice;

    std::optional<GlobalFitResult> global_fit;
    std::optional<ResidualStats> residual_stats;

    GroupOutcome outcome = GroupOutcome::no_replicates;
    // The log line that ended a failed group ("Error: ...", "Global Fitting Failed: ...").
    std::string failure;
    // The type of the failure that ended the global analysis, as the
    // console's trace names it.
    std::string failure_type;
    // The global fit ended the group by reaching its evaluation cap.
    bool global_fit_capped = false;

    // The replicate Kd values (M) in processing order.
    std::vector<double> replicate_kds() const;
};

// Called with each log line as the analysis makes it (the line is kept in
// the result all the same): for a run that shows its progress as it goes.
using GroupLogLine = std::function<void(const std::string& line)>;

// Analyses the files of one group. A replicate that cannot be read or fitted
// fails alone, with its reason; the group fails when none is left or its
// global analysis fails. An interruption (RunInterrupted) propagates.
GroupResult analyze_group(const std::vector<std::string>& file_list, const GroupAnalysisSettings& settings,
                          const GroupLogLine& log_line = {});

}  // namespace mst
