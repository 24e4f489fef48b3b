// The overview page's comparison of the conditions: the figure, the one-way
// ANOVA, each condition's summary and the pairwise tests, with a warning on
// every test that a condition makes meaningless.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "compare/anova_report.hpp"
#include "compare/comparison_figure.hpp"
#include "compare/comparison_result.hpp"
#include "compare/comparison_plot.hpp"
#include "compare/group_summary.hpp"
#include "run/overview/number_display.hpp"
#include "run/overview/sections.hpp"
#include "run/run_tables.hpp"
#include "stats/hypothesis_tests.hpp"
#include "text/html_table.hpp"
#include "text/number_text.hpp"

namespace mst::overview {

namespace {

// "not meaningful: A: reason; B: reason" for the conditions of `indices` that have a reason; empty when none has.
std::string not_meaningful_text(const std::vector<std::string>& names, const std::vector<std::string>& reasons,
                                const std::vector<std::size_t>& indices) {
    // Each index must be valid in both names and reasons. With names A, B, C and a reason only for
    // B, the result is "not meaningful: B: reason"; the order of the parts follows the indices.
    std::vector<std::string> parts;
    for (const std::size_t g : indices) {
        if (!reasons[g].empty()) parts.push_back(names[g] + ": " + reasons[g]);
    }
    return parts.empty() ? std::string() : "not meaningful: " + joined(parts, "; ");
}

}  // namespace

// Builds the section as one HTML text, from top to bottom. Tests and summaries come ready from the
// run's comparison layout; this function selects, orders and formats them. The reasons that make a
// test meaningless are fetched once and used twice, for the ANOVA line and for each pair row.
std::string comparison_section(const Page& page, const RunRecord& run, const OverviewImages& images) {
    std::string out = "<section id=\"comparison\">\n<h2>Comparison of the conditions</h2>\n";
    // This early return closes the section itself, so the page stays well formed. Everything below
    // may rely on the comparison being present.
    if (!run.comparison) {
        out += "<p class=\"none\">Fewer than two conditions gave replicate Kd values: nothing to compare.</p>\n</section>\n";
        return out;
    }
    const ComparisonLayout& layout = run.comparison->layout;
    const AnovaResult& anova = run.comparison->anova;
    // The reports print every test; the page says which of them mean nothing.
    const std::vector<std::string> reasons = comparison_caveats(run);
    // The ANOVA takes in all conditions at once, so a reason on a single one already marks its
    // result. The pair rows further down look only at their own two conditions.
    std::vector<std::size_t> every;
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) every.push_back(g);
    const std::string anova_caveat = not_meaningful_text(layout.group_names, reasons, every);
    out += potency_words(page, "<p>On the pKd scale (pKd = \u2212log<sub>10</sub> K<sub>d</sub>), from each condition\u2019s replicate K<sub>d</sub> "
           "values. Stars: * p&nbsp;&lt;&nbsp;0.05, ** p&nbsp;&lt;&nbsp;0.01, *** p&nbsp;&lt;&nbsp;0.001, ns not significant.</p>\n");
    // There are three outcomes: the image, a note that figures were switched off, or nothing when
    // figures were on but no image is at hand.
    if (images.comparison) {
        out += image_html(*images.comparison, potency_words(page, "Box plot of the replicate pKd values per condition with significance brackets"),
                          layout.group_names.size() > 5 ? "comparison many" : "comparison",
                          potency_words(page, "<figcaption>Replicate pKd values per condition (boxes: quartiles; diamonds: means) with "
                          "brackets over the pairs whose Student t-test gives p&nbsp;&lt;&nbsp;0.05.</figcaption>"));
    } else if (!page.settings.draw_figures) {
        out += "<p class=\"placeholder\">Figures were not drawn in this run (<code>--no-figures</code>).</p>\n";
    }
    out += "<p class=\"links\">" +
           joined({file_link(page, std::string(COMPARISON_FIGURE_BASE_NAME) + ".png", "figure PNG (600 dpi)"),
                   file_link(page, std::string(COMPARISON_FIGURE_BASE_NAME) + ".svg", "SVG"),
                   file_link(page, COMPARISON_REPORT_NAME, "pairwise report"),
                   file_link(page, ANOVA_REPORT_NAME, "ANOVA report")},
                  " \u00b7 ") +
           "</p>\n";

    out += fmt::format("<h3>One-way ANOVA</h3>\n<p>F = {}, {} <strong>{}</strong> ({} conditions, {} replicate values).{}</p>\n",
                       esc(decimals(anova.f_statistic, 4)), esc(p_phrase(anova.p_value)),
                       esc(get_significance_stars(anova.p_value)), layout.group_names.size(),
                       [&] {
                           // Sums the replicates over the conditions: 3, 4 and 3 values give 10.
                           std::size_t total = 0;
                           for (const auto& values : layout.pkd_data) total += values.size();
                           return total;
                       }(),
                       anova_caveat.empty() ? std::string()
                                            : " <span class=\"flag caution not-meaningful\">" + esc(anova_caveat) + "</span>");

    // Per-condition summaries.
    std::vector<std::string> ns, mean_pkd, sem_pkd, mean_kd, sem_kd;
    // The texts of a whole column are gathered before any row is built, because the alignment
    // helpers take complete columns.
    for (const GroupSummary& s : layout.kd_summary) {
        ns.push_back(std::to_string(s.n));
        mean_pkd.push_back(decimals(s.mean_pkd, 3));
        sem_pkd.push_back(decimals(s.sem_pkd, 3));
        mean_kd.push_back(significant(s.mean_kd_nm));
        sem_kd.push_back(significant(s.sem_kd_nm));
    }
    const auto pkd_col = aligned_pm(mean_pkd, sem_pkd), kd_col = aligned_pm(mean_kd, sem_kd);
    std::vector<std::vector<HtmlCell>> rows;
    // Names, summaries and formatted columns are joined by position, so kd_summary must hold one
    // entry per group name in the same order. Each numeric cell gets the raw number beside its
    // formatted text.
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        rows.push_back({text_cell(esc(layout.group_names[g])), number_cell(ns[g], layout.kd_summary[g].n),
                        number_cell(pkd_col[g], layout.kd_summary[g].mean_pkd),
                        number_cell(kd_col[g], layout.kd_summary[g].mean_kd_nm)});
    }
    out += html_table("summaries",
                      {{"Condition", "", false},
                       {"n", potency_words(page, "replicate Kd values"), true},
                       {potency_words(page, "pKd<br>mean \u00b1 SEM"), "", true},
                       {potency_words(page, "K<sub>d</sub> (nM)<br>mean \u00b1 SEM"),
                        potency_words(page, "arithmetic mean of the replicate Kd values"), true}},
                      rows, true);

    // Pairwise tests: every pair; for a screen, the smallest p first (the
    // Bonferroni-significant pairs lead) and only the first SHOWN_PAIRS.
    const std::size_t k = layout.group_names.size();
    const std::size_t n_pairs = pair_count(layout);
    // The Bonferroni divisor is the number of possible pairs: 4 conditions give 4 * 3 / 2 = 6
    // pairs and an alpha of 0.05 / 6, about 0.0083.
    const double corrected_alpha = 0.05 / static_cast<double>(k * (k - 1) / 2);
    const bool screen = k > FULL_PAGE_CONDITIONS;
    std::vector<PairTest> shown;
    // Filled only for a screen, where the sentence above the table quotes it. From here on the
    // name hides the significant() formatter used for the summaries.
    std::size_t significant = 0;
    if (!screen) {
        shown = pair_tests(layout);
    } else {
        // The smallest p first (NaN last), then pair order; the first
        // SHOWN_PAIRS are kept as the pairs go by (a screen's millions of
        // pairs are never held).
        const auto smaller_p = [](const PairTest& a, const PairTest& b) {
            // A number comes before NaN, and two NaN count as equal. A plain < would make NaN
            // equal to everything, which breaks the strict ordering the heap calls require.
            if (std::isnan(a.p_value) || std::isnan(b.p_value)) return !std::isnan(a.p_value) && std::isnan(b.p_value);
            return a.p_value < b.p_value;
        };
        // Equal p values, and NaN among themselves, fall back to the pair's indices, so the
        // selection does not depend on the order in which the pairs are visited.
        const auto before = [&](const PairTest& a, const PairTest& b) {
            return smaller_p(a, b) || (!smaller_p(b, a) && std::pair(a.i, a.j) < std::pair(b.i, b.j));
        };
        const std::size_t kept = std::min(n_pairs, SHOWN_PAIRS);
        shown.reserve(kept + 1);
        for_each_pair_test(layout, [&](const PairTest& t) {
            // Counted before the cut, so significant pairs that miss the table are included. A NaN
            // p compares false and is not counted.
            if (t.p_value < corrected_alpha) ++significant;
            if (shown.size() < kept) {
                shown.push_back(t);
                std::push_heap(shown.begin(), shown.end(), before);
            } else if (kept > 0 && before(t, shown.front())) {
                std::pop_heap(shown.begin(), shown.end(), before);
                shown.back() = t;
                std::push_heap(shown.begin(), shown.end(), before);
            }
        });
        // Turns the heap into ascending order, smallest p first; it must use the same comparison
        // that built the heap.
        std::sort_heap(shown.begin(), shown.end(), before);
    }
    std::vector<std::string> ps;
    for (const PairTest& t : shown) ps.push_back(p_text(t.p_value));
    const auto p_col = aligned_column(ps);
    // The vector still holds the summary rows, which would otherwise reappear in the pairs table.
    rows.clear();
    for (std::size_t r = 0; r < shown.size(); ++r) {
        const PairTest& pair = shown[r];
        const bool bonferroni = pair.p_value < corrected_alpha;
        // A reason on either condition takes precedence over the Bonferroni verdict in the last
        // column, while the p value and its stars are still printed. Without a reason, a NaN p
        // fails the comparison above and reads "ns".
        const std::string pair_reasons = pair_caveat(layout, reasons, pair.i, pair.j);
        const std::string caveat = pair_reasons.empty() ? std::string() : "not meaningful: " + pair_reasons;
        rows.push_back({text_cell(esc(layout.group_names[pair.i])), text_cell(esc(layout.group_names[pair.j])),
                        number_cell(p_col[r], pair.p_value),
                        text_cell(fmt::format("<strong>{}</strong>", esc(get_significance_stars(pair.p_value)))),
                        text_cell(!caveat.empty() ? "<span class=\"flag caution not-meaningful\">" + esc(caveat) + "</span>"
                                  : bonferroni    ? "significant"
                                                  : "<span class=\"none\">ns</span>")});
    }
    // Four decimals would show a screen's alpha as zero: 200 conditions make 19900 pairs and an
    // alpha of about 0.0000025, which the two-digit form prints as 2.5e-06.
    out += fmt::format("<h3>Pairwise tests</h3>\n<p>Two-sided Student t-tests (pooled variance) on the replicate {} "
                       "values; the last column applies the Bonferroni correction of the ANOVA report "
                       "(\u03b1 = 0.05 / {} = {}).</p>\n",
                       potency_words(page, "pKd"), k * (k - 1) / 2,
                       // A screen's alpha is far below 0.0001: two significant digits.
                       esc(screen ? fmt::format("{:.2g}", corrected_alpha) : fixed(corrected_alpha, 4)));
    if (screen) {
        // If the joined links come out empty, the sentence below names the pairwise file as plain
        // text instead.
        const std::string every_pair =
            joined({file_link(page, RUN_PAIRWISE_FILE, std::string(RUN_PAIRWISE_FILE)),
                    file_link(page, COMPARISON_REPORT_NAME, "the pairwise report")},
                   " and ");
        out += fmt::format("<p class=\"pairs-shown\">{} of the {} pairs are significant at the corrected \u03b1. {} "
                           "with the smallest p are listed here, the significant ones first; every pair is in {}.</p>\n",
                           significant, n_pairs,
                           shown.size() == n_pairs ? std::string("All pairs")
                                                   : fmt::format("The {} pairs", shown.size()),
                           every_pair.empty() ? std::string(RUN_PAIRWISE_FILE) : every_pair);
    }
    // The headers must keep the order of the five cells pushed for each row above.
    out += html_table("pairs",
                      {{"Condition A", "", false},
                       {"Condition B", "", false},
                       {"p", "two-sided Student t-test", true},
                       {"", "significance stars", false},
                       {"Bonferroni", "significant at the corrected alpha", false}},
                      rows, true);
    out += "</section>\n";
    return out;
}

}  // namespace mst::overview
