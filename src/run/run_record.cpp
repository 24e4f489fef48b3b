/*
 * Gives the run's states their fixed texts, makes the run's groups and keeps the comparison in
 * step with the groups compared. Groups enter through make_run_group, which assesses the record
 * before storing both; group_without_files takes the same path, so an empty group carries a
 * quality assessment too. record_comparison can be called repeatedly, since it keeps a result that
 * still fits.
 */
#include "run/run_record.hpp"

#include <algorithm>
#include <utility>

namespace mst {

std::string_view run_mode_name(RunMode mode) {
    return mode == RunMode::single_group ? "single-group" : "multi-group";
}

std::string_view run_status_name(RunStatus status) {
    switch (status) {
        case RunStatus::completed: return "completed";
        case RunStatus::output_errors: return "completed_with_output_errors";
        case RunStatus::inputs_not_analysed: return "completed_with_inputs_not_analysed";
        case RunStatus::nothing_analysed: return "nothing_analysed";
        case RunStatus::interrupted: return "interrupted";
        case RunStatus::failed: return "failed";
    }
    // Reached only by a value outside the enumerators, which is then reported as a failure.
    return "failed";
}

std::string_view input_status_name(InputStatus status) {
    switch (status) {
        case InputStatus::read: return "read";
        case InputStatus::failed: return "failed";
        case InputStatus::not_read_cap: return "not_read_file_cap";
        case InputStatus::skipped_filter: return "skipped_filter";
        case InputStatus::not_matched: return "not_matched";
        case InputStatus::not_found: return "not_found";
        case InputStatus::repeated: return "repeated";
    }
    return "read";
}

RunGroup make_run_group(std::string folder, bool split_folder_name, GroupRecord record,
                        const AnalysisSettings& settings) {
    // Assess before the moves below: they leave `record` without its contents.
    GroupQuality quality = assess_group(record, settings.target_conc, settings.flags);
    return RunGroup{std::move(folder), split_folder_name, std::move(record), std::move(quality)};
}

RunGroup group_without_files(const std::string& folder, bool split_folder_name, const AnalysisSettings& settings,
                             const std::string& failure) {
    GroupRecord record;
    record.name = folder;
    record.failure = failure;
    // The tables choose a group's columns by its record's model, so a group without files needs it
    // as well.
    record.model = settings.model;
    return make_run_group(folder, split_folder_name, std::move(record), settings);
}

// Groups count as the same when their number, names and order all match.
void record_comparison(RunRecord& run) {
    if (run.comparison && run.comparison->layout.group_names.size() == run.compared.size() &&
        std::equal(run.compared.begin(), run.compared.end(), run.comparison->layout.group_names.begin(),
                   [](const auto& group, const std::string& name) { return group.first == name; })) {
        return;  // already made from these groups
    }
    // Dropping the old result first leaves none behind when fewer than two groups remain.
    run.comparison.reset();
    if (run.compared.size() >= 2) {
        run.comparison = compare_conditions(run.compared);
        run.comparison->layout.ec50 = run.settings.model == SignalModel::hill;
    }
}

}  // namespace mst
