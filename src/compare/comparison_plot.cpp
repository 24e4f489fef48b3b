/*
 * Turns comparison results into a saved figure and a text report, noting progress and failures in
 * the task log. The plotting overload that takes raw results computes the layout and forwards to
 * the one that takes a layout, which passes a figure plan to the sink first and writes the report
 * second. The report formatter hands its text to a callback, so the file and the in-memory string
 * come from the same code.
 */
#include "compare/comparison_plot.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "compare/comparison_figure.hpp"
#include "base/task_log.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"

namespace mst {

void write_statistical_comparison_report(const ComparisonLayout& layout,
                                         const std::function<void(std::string_view)>& write) {
    const std::string equals_rule(REPORT_RULE_WIDTH, '=');
    const std::string dash_rule(REPORT_RULE_WIDTH, '-');
    std::string text;
    text += equals_rule + "\n";
    const bool ec50 = layout.ec50;
    text += potency_text("STATISTICAL COMPARISON REPORT (pKd Method - GraphPad Prism Style)\n", ec50);
    text += equals_rule + "\n\n";
    text += potency_text("Note: Analysis performed on pKd = -log10(Kd) values as per scientific best practices.\n", ec50);
    text += "      This ensures normal distribution assumptions for T-tests are met.\n\n";
    text += "GROUP SUMMARY STATISTICS\n";
    text += dash_rule + "\n";
    // Passed on before the group blocks so the pieces arrive in report order; the buffer is then
    // cleared for the next heading.
    write(text);
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        write(group_summary_block(layout.group_names[g], layout.kd_summary[g], ec50));
    }
    text.clear();
    text += "\nPAIRWISE T-TEST RESULTS\n";
    text += dash_rule + "\n";
    // The widths 30, 30 and 12 are repeated for the rows below; change both together or the
    // columns no longer line up.
    text += pad_right("Group 1", 30) + " vs " + pad_right("Group 2", 30) + " | " +
            pad_right("p-value", 12) + " | Significance\n";
    text += dash_rule + "\n";
    write(text);
    // One line at a time: a screen has millions of pairs.
    const std::vector<std::string> padded = padded_names(layout.group_names, 30);
    std::string line;
    // Names are padded once beforehand because each recurs in k - 1 rows: 4 groups give 6 rows, so
    // 12 name cells from 4 paddings. The line buffer is reused, so write must consume or copy its
    // piece before returning.
    for_each_pair_test(layout, [&](const PairTest& t) {
        line.clear();
        line += padded[t.i];
        line += " vs ";
        line += padded[t.j];
        line += " | ";
        line += pad_right(format_p_value(t.p_value), 12);
        line += " | ";
        line += get_significance_stars(t.p_value);
        line += '\n';
        write(line);
    });
}

std::string statistical_comparison_report_text(const ComparisonLayout& layout) {
    std::string text;
    write_statistical_comparison_report(layout, [&](std::string_view piece) { text += piece; });
    return text;
}

// The builder holds its own copies of the results and seed, so it can run after the caller's data
// is gone.
FigurePlan comparison_figure_plan(const GroupResults& group_data, const std::string& output_dir,
                                  std::optional<std::uint64_t> seed) {
    // The layout is computed where the figure is built (on a drawing thread, say).
    return FigurePlan{output_dir, COMPARISON_FIGURE_BASE_NAME,
                      [group_data, seed] {
                          // Jitter and figure take the same layout because build_comparison_figure
                          // throws when their shapes differ.
                          const ComparisonLayout layout = compute_comparison_layout(group_data);
                          return build_comparison_figure(layout, draw_point_jitter(layout, seed));
                      },
                      true};
}

int plot_prism_style_comparison(const GroupResults& group_data, const std::string& output_dir,
                                const ComparisonOptions& options, FigureSink& figures) {
    return plot_prism_style_comparison(compute_comparison_layout(group_data), output_dir, options, figures);
}

int plot_prism_style_comparison(const ComparisonLayout& layout, const std::string& output_dir,
                                const ComparisonOptions& options, FigureSink& figures) {
    // Returns before any output, so a report already in the directory stays as it was, and the 0
    // means this is not counted as an error.
    if (layout.group_names.size() < 2) {
        write_task_log(output_dir, "Warning: Need at least 2 groups for comparison.");
        return 0;
    }
    int output_errors = 0;
    bool drawn = false;
    if (options.draw_figure) {
        // The reports below are the comparison's results: a figure that
        // cannot be made must not take them with it.
        try {
            // The PNG is saved even when its SVG could not be.
            if (!figures.save(comparison_figure_plan(layout, output_dir, options.seed))) ++output_errors;
            // Reached also when save returned false, which adds one error; only an exception
            // leaves it unset.
            drawn = true;
        } catch (const std::exception& e) {
            write_task_log(output_dir, fmt::format("Error: {} not written: {}", COMPARISON_FIGURE_BASE_NAME, e.what()));
            ++output_errors;
        }
    } else {
        write_task_log(output_dir, fmt::format("Figure not drawn (--no-figures): {} skipped.",
                                               COMPARISON_FIGURE_BASE_NAME));
    }
    // Outside the try block: a failure here leaves the function as an exception and is not added
    // to the count.
    TextFileWriter report(std::filesystem::path(output_dir) / COMPARISON_REPORT_NAME);
    write_statistical_comparison_report(layout, [&](std::string_view piece) { report.write(piece); });
    report.close();
    // Said only of a figure that was saved.
    if (drawn) write_task_log(output_dir, ">>> Multi-group comparison plot (GraphPad Prism style) saved.");
    return output_errors;
}

}  // namespace mst
