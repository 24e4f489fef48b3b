/*
 * Turns a finished group comparison into the ANOVA report file, a log line and a returned result.
 * perform_anova_analysis copies the F statistic, p-value and group summaries out of the
 * comparison, then streams the report through write_anova_report. That function knows only a
 * callback, so the same text can go to a file or into a string. Group order ties everything
 * together: entry g of the summaries and entry g of the pKd values must belong to the same group.
 */
#include "compare/anova_report.hpp"

#include <filesystem>

#include "base/task_log.hpp"
#include "stats/hypothesis_tests.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"

namespace mst {

namespace {

// The limits are exclusive, so p = 0.01 gets one star and p = 0.05 none. A NaN p fails each
// comparison and ends as "ns".
std::string significance_line(double p) {
    if (p < 0.001) return "Significance: *** (p < 0.001)";
    if (p < 0.01) return "Significance: ** (p < 0.01)";
    if (p < 0.05) return "Significance: * (p < 0.05)";
    return "Significance: ns (not significant)";
}

}  // namespace

// Writes the header and group summaries in any case, the pairwise part only after a significant
// overall test. pkd_data needs an entry for each group in result.group_stats, as the pair loop
// indexes it by the same number.
void write_anova_report(const std::vector<std::vector<double>>& pkd_data, const AnovaAnalysisResult& result,
                        const std::function<void(std::string_view)>& write) {
    const std::string equals_rule(REPORT_RULE_WIDTH, '=');
    const std::string dash_rule(REPORT_RULE_WIDTH, '-');
    std::string text;
    text += equals_rule + "\n";
    // Handed to the wording helpers, so the potency name can follow the kind of value compared;
    // the plain literals below read the same either way.
    const bool ec50 = result.ec50;
    text += potency_text("ONE-WAY ANOVA ANALYSIS REPORT (pKd Method)\n", ec50);
    text += equals_rule + "\n\n";
    text += potency_text("Note: Analysis performed on pKd = -log10(Kd) values.\n", ec50);
    text += potency_text("      Kd values are log-normally distributed, so pKd transformation\n", ec50);
    text += "      ensures normal distribution assumptions for ANOVA are met.\n\n";
    text += "ANOVA RESULTS\n";
    text += dash_rule + "\n";
    text += "F-statistic: " + fixed(result.f_statistic, 4) + "\n";
    text += "p-value: " + fixed(result.p_value, 6) + "\n";
    text += significance_line(result.p_value) + "\n\n";
    text += "GROUP SUMMARY STATISTICS\n";
    text += dash_rule + "\n";
    write(text);
    for (const auto& [name, summary] : result.group_stats) write(group_summary_block(name, summary, ec50));

    // Written as a negation so that a NaN p-value stops here too, as does p = 0.05 exactly.
    if (!(result.p_value < 0.05)) return;
    const std::size_t k = result.group_stats.size();
    // Each unordered pair counts once: 4 groups give 4 * 3 / 2 = 6 comparisons and a corrected
    // alpha of 0.05 / 6 = 0.008333.
    const std::size_t n_comparisons = k * (k - 1) / 2;
    const double bonferroni_alpha = 0.05 / static_cast<double>(n_comparisons);
    const std::string alpha_text = fixed(bonferroni_alpha, 6);
    text.clear();
    text += "\nPOST-HOC PAIRWISE COMPARISONS (Bonferroni Corrected)\n";
    text += dash_rule + "\n";
    text += "Number of comparisons: " + std::to_string(n_comparisons) + "\n";
    text += "Bonferroni corrected alpha: " + alpha_text + "\n\n";
    text += pad_right("Group 1", 30) + " vs " + pad_right("Group 2", 30) + " | " +
            pad_right("p-value", 12) + " | " + pad_right("Corrected \u03b1", 12) + " | Significance\n";
    text += dash_rule + "\n";
    write(text);
    std::vector<std::string> names;
    names.reserve(k);
    for (const auto& [name, summary] : result.group_stats) names.push_back(name);
    // Padded once up front, since each name recurs in k - 1 lines.
    const std::vector<std::string> padded = padded_names(names, 30);
    // One line at a time, each pair tested as it is written: a screen has
    // millions of pairs.
    std::string line;
    for (std::size_t i = 0; i < k; ++i) {
        // Starting at i + 1 skips self-pairs and mirrored pairs, which keeps the number of lines
        // equal to n_comparisons.
        for (std::size_t j = i + 1; j < k; ++j) {
            const double p = pairwise_p_value(pkd_data[i], pkd_data[j]);
            line.clear();
            line += padded[i];
            line += " vs ";
            line += padded[j];
            line += " | ";
            line += pad_right(format_p_value(p), 12);
            line += " | ";
            line += alpha_text;
            line += " | ";
            // Decided on the unrounded alpha, not on the printed alpha_text. There is one level
            // only: "***" here means below the corrected alpha, unlike the graded stars of the
            // overall test.
            line += p < bonferroni_alpha ? "***" : "ns";
            line += "\n";
            write(line);
        }
    }
}

std::string anova_report_text(const std::vector<std::vector<double>>& pkd_data,
                              const AnovaAnalysisResult& result) {
    std::string text;
    write_anova_report(pkd_data, result, [&](std::string_view piece) { text += piece; });
    return text;
}

std::optional<AnovaAnalysisResult> perform_anova_analysis(const GroupResults& group_data,
                                                          const std::string& output_dir) {
    // Checked before compare_conditions, so no comparison is computed for fewer than two groups.
    // The other overload checks again for callers that come to it directly.
    if (group_data.size() < 2) {
        write_task_log(output_dir, "Warning: Need at least 2 groups for ANOVA.");
        return std::nullopt;
    }
    return perform_anova_analysis(compare_conditions(group_data), output_dir);
}

std::optional<AnovaAnalysisResult> perform_anova_analysis(const ComparisonResult& comparison,
                                                          const std::string& output_dir) {
    const ComparisonLayout& layout = comparison.layout;
    if (layout.group_names.size() < 2) {
        write_task_log(output_dir, "Warning: Need at least 2 groups for ANOVA.");
        return std::nullopt;
    }
    AnovaAnalysisResult result;
    result.ec50 = layout.ec50;
    result.f_statistic = comparison.anova.f_statistic;
    result.p_value = comparison.anova.p_value;
    // Keeps the layout's group order, which write_anova_report relies on when it pairs names with
    // pKd values.
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        result.group_stats.emplace_back(layout.group_names[g], layout.kd_summary[g]);
    }

    TextFileWriter report(std::filesystem::path(output_dir) / ANOVA_REPORT_NAME);
    write_anova_report(layout.pkd_data, result, [&](std::string_view piece) { report.write(piece); });
    // Closed before the log line, so that completion is announced only once the report is
    // finished.
    report.close();
    write_task_log(output_dir, ">>> ANOVA Analysis Complete. F=" + fixed(result.f_statistic, 4) +
                                   ", p=" + fixed(result.p_value, 6));
    return result;
}

}  // namespace mst
