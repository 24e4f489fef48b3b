#pragma once
// The multi-group comparison on the pKd scale: box plot with significance
// brackets and the pairwise t-test report.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "compare/comparison_layout.hpp"
#include "compare/group_results.hpp"
#include "figures/figure_sink.hpp"
#include "plot/figure.hpp"

namespace mst {

inline constexpr const char* COMPARISON_REPORT_NAME = "Statistical_Comparison_Report.txt";

// With fewer than two groups: logs "Warning: Need at least 2 groups for
// comparison." and does nothing else. Otherwise draws the figure, writes
// "Statistical_Comparison_Report.txt" (replacing it) and logs
// ">>> Multi-group comparison plot (GraphPad Prism style) saved.", all in
// output_dir. A file that cannot be written throws std::runtime_error.
// Without figures (draw_figure false), or when the figure could not be
// written, the report is written and the "saved" line is not: one line says
// that the figure was left out (or why it was not written).
struct ComparisonOptions {
    std::optional<std::uint64_t> seed;  // jitter seed; nothing = fresh random jitter
    bool draw_figure = true;
};
// Returns the number of figure files that could not be written (the report
// is written all the same; each failure has its "Error: ..." log line). The
// figure is saved through `figures` (drawn ahead there, or now), from
// comparison_figure_plan of the same results.
int plot_prism_style_comparison(const GroupResults& group_data, const std::string& output_dir,
                                const ComparisonOptions& options, FigureSink& figures);
// The same for the comparison layout of the results, computed once by the
// caller (compute_comparison_layout).
int plot_prism_style_comparison(const ComparisonLayout& layout, const std::string& output_dir,
                                const ComparisonOptions& options, FigureSink& figures);

// The plan of the comparison figure of group_data (at least two groups) in
// output_dir, as plot_prism_style_comparison saves it.
FigurePlan comparison_figure_plan(const GroupResults& group_data, const std::string& output_dir,
                                  std::optional<std::uint64_t> seed);

// The text of "Statistical_Comparison_Report.txt", handed to `write` piece by
// piece (each piece whole lines), the pairs one line at a time as they are
// tested.
void write_statistical_comparison_report(const ComparisonLayout& layout,
                                         const std::function<void(std::string_view)>& write);
// The same text, whole.
std::string statistical_comparison_report_text(const ComparisonLayout& layout);

}  // namespace mst
