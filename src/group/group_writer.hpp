#pragma once
// The files of one analysed group, written from its GroupResult into its
// output folder, in the order a reader of the task log sees them: the
// analysis's log lines, the residual figure, the superplots with their
// captions, the data-availability statement, the audit trail, the merged
// statistics, the final report and the closing log lines. A group that
// failed gets the line that ended it (and the residual figure, when the
// global fit was made before its residuals failed the test).

#include <optional>
#include <string>
#include <vector>

#include "figures/figure_sink.hpp"
#include "group/group_analysis.hpp"
#include "group/group_figures.hpp"
#include "group/group_record.hpp"
#include "group/group_settings.hpp"

namespace mst {

// Where and how a group's files are written.
struct GroupOutput {
    std::string output_dir;
    std::optional<std::string> group_name;  // the group folder name; nothing in single-group mode
    // The run's command line for the statement; empty when every setting is at its default.
    std::string command_line;
    // The result's log lines are in the task log already (written as the
    // analysis made them).
    bool log_written = false;
};

// Writes the group's files and returns its record. The figures are saved
// through `figures` from `plans` (group_figure_plans of the same result);
// the reports and captions state the settings the result was analysed with.
// A failure while writing ends the group as a failed one, with its log line;
// a failure to write that line, and an interruption, propagate.
GroupRecord write_group(const GroupResult& result, const GroupFigurePlans& plans, const GroupOutput& output,
                        const GroupOutputSettings& settings, FigureSink& figures);

// Saves one theme's superplot from its plan, writes its caption and logs
// "Saved Plot: MST_Superplot_{theme}.png (Theme: {theme})". Returns false
// when its SVG could not be written; other failures throw.
bool plot_combined_analysis(const FigurePlan& plan, const GlobalFitResult& fit, std::size_t n_replicates,
                            const ColorTheme& theme, double target_conc, const std::string& output_dir,
                            FigureSink& figures);

// Analyses the group and writes its files at once, the log lines as the
// analysis makes them: the sequential run's way. Figures go through `figures`.
GroupRecord analyze_and_write_group(const std::vector<std::string>& file_list, const GroupOutput& output,
                                    const GroupSettings& settings, FigureSink& figures);
// The same, every figure drawn where it is saved, without screen copies.
GroupRecord analyze_and_write_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                                    const std::optional<std::string>& group_name, const GroupSettings& settings,
                                    const std::string& command_line);

}  // namespace mst
