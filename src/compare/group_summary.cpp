/*
 * Turns molar Kd replicates into the numbers and text that the comparison reports print. The
 * output of kd_to_pkd feeds both summarize_group and pairwise_p_value, while group_pairs gives the
 * index pairs to test. The remaining functions only format names, labels and p-values, and none of
 * them shares state with another.
 */
#include "compare/group_summary.hpp"

#include <cmath>

#include "stats/descriptive.hpp"
#include "stats/hypothesis_tests.hpp"
#include "text/number_text.hpp"
#include "text/utf8.hpp"

namespace mst {

std::vector<double> kd_to_pkd(std::span<const double> kd_values) {
    std::vector<double> pkd;
    pkd.reserve(kd_values.size());
    // 1e-6 M gives 6. Zero gives +infinity and a negative value NaN, as log10 defines them.
    for (double kd : kd_values) pkd.push_back(-std::log10(kd));
    return pkd;
}

GroupSummary summarize_group(std::span<const double> kd_values, std::span<const double> pkd_values) {
    GroupSummary s;
    s.n = static_cast<int>(kd_values.size());
    // Averaging molar values weights the large ones: 1e-7 and 1e-5 M give 5050 nM, while their
    // mean pKd of 6 corresponds to 1000 nM.
    s.mean_kd_nm = mean(kd_values) * 1e9;
    s.sem_kd_nm = standard_error(kd_values) * 1e9;
    s.mean_pkd = mean(pkd_values);
    s.sem_pkd = standard_error(pkd_values);
    s.std_pkd = sample_std(pkd_values);
    return s;
}

std::vector<std::pair<std::size_t, std::size_t>> group_pairs(std::size_t group_count) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < group_count; ++i) {
        // Starting at i + 1 leaves out self-pairs and mirrored pairs; zero or one group gives no
        // pair.
        for (std::size_t j = i + 1; j < group_count; ++j) pairs.emplace_back(i, j);
    }
    return pairs;
}

double pairwise_p_value(std::span<const double> pkd_a, std::span<const double> pkd_b) {
    return pooled_t_test_pvalue(pkd_a, pkd_b);
}

std::string format_p_value(double p_value) {
    if (p_value < 0.001) return "<0.001";
    return fixed(p_value, 3);
}

std::string get_significance_stars(double p_value) {
    // A NaN fails every comparison and so ends as "ns".
    if (p_value < 0.001) return "***";
    if (p_value < 0.01) return "**";
    // The unrounded value is tested, so 0.0496 earns a star although format_p_value prints it as
    // "0.050".
    if (p_value < 0.05) return "*";
    return "ns";
}

std::vector<std::string> padded_names(const std::vector<std::string>& names, std::size_t width) {
    std::vector<std::string> padded;
    padded.reserve(names.size());
    // one_line runs first, so that the padding is measured on the text actually printed.
    for (const std::string& name : names) padded.push_back(pad_right(one_line(name), width));
    return padded;
}

std::string potency_text(std::string_view kd_text, bool ec50) {
    std::string text(kd_text);
    if (!ec50) return text;
    // No spelling contains another, so each pass finds only its own: "pK_d" becomes "pEC_{50}" and
    // "pKd" becomes "pEC50".
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"K<sub>d</sub>", "EC<sub>50</sub>"},
                                   {"K_d", "EC_{50}"},
                                   {"Kd", "EC50"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

std::string group_summary_block(const std::string& group_name, const GroupSummary& summary, bool ec50) {
    std::string text;
    text += "Group: " + one_line(group_name) + "\n";
    text += "  n = " + std::to_string(summary.n) + "\n";
    // Only the label passes through potency_text; a group name containing "Kd" stays as it is.
    text += potency_text("  Mean Kd = ", ec50) + fixed(summary.mean_kd_nm, 2) + " \u00b1 " + fixed(summary.sem_kd_nm, 2) +
            " nM (mean \u00b1 SEM)\n";
    text += potency_text("  Mean pKd = ", ec50) + fixed(summary.mean_pkd, 4) + " \u00b1 " + fixed(summary.sem_pkd, 4) +
            " (mean \u00b1 SEM)\n";
    text += "\n";
    return text;
}

}  // namespace mst
