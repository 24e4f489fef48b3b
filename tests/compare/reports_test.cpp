// The pairwise and ANOVA reports written into a scratch output folder.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compare/anova_report.hpp"
#include "compare/comparison_plot.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "text/number_text.hpp"

namespace mst {
namespace {

// The comparison with every figure drawn where it is saved.
int compare_in_place(const GroupResults& groups, const std::string& dir, const ComparisonOptions& options) {
    FigureSink in_place;
    // Each call gets a sink of its own, and the tests look at the output folder right after the
    // return.
    return plot_prism_style_comparison(groups, dir, options, in_place);
}


namespace fs = std::filesystem;

using testing::lines_of;
using testing::log_messages;
using testing::read_bytes;
using testing::TempDir;

// Compares whole lines, so padding and trailing spaces count and a longer line that merely
// contains the text does not match.
bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text)) {
        if (l == line) return true;
    }
    return false;
}

// The length test must come first: for a text shorter than the tail the unsigned subtraction would
// wrap, and compare would throw for a start beyond the end.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// GoogleTest builds a new fixture for each TEST_F, so log lines written by one test are not
// counted in another. dir_ refers to the path held by tmp_, and members are initialised in the
// order they are declared, so tmp_ has to stay above dir_.
class ReportFolder : public ::testing::Test {
protected:
    std::string dir() const { return tmp_.str(); }
    TempDir tmp_;
    const fs::path& dir_ = tmp_.path();
};

// pKd 7.0, 7.2, 7.4 against 7.5, 7.7, 7.9: p = 0.0376 (SciPy 1.10
// scipy.stats.ttest_ind gives 0.037590111511146565), between 0.01 and 0.05.
const GroupResults kModerate{
    {"A", {1e-7, std::pow(10.0, -7.2), std::pow(10.0, -7.4)}},
    {"B", {std::pow(10.0, -7.5), std::pow(10.0, -7.7), std::pow(10.0, -7.9)}},
};

TEST_F(ReportFolder, FortyFiveGroupsGetTheirReportsAndARankedFigureAt600Dpi) {
    // 45 groups with every pair different: the box plot with its brackets
    // would be larger than the largest image; the ranked figure of a screen
    // is drawn at full resolution instead.
    GroupResults many;
    // The group means run from pKd 5.0 to 13.8 in steps of 0.2 with replicates only 0.01 away, so
    // even neighbouring groups differ clearly.
    for (int g = 0; g < 45; ++g) {
        const double pkd = 5.0 + 0.2 * g;
        many.push_back({"G" + std::to_string(g),
                        {std::pow(10.0, -pkd), std::pow(10.0, -pkd - 0.01), std::pow(10.0, -pkd + 0.01)}});
    }
    EXPECT_EQ(compare_in_place(many, dir(), ComparisonOptions{1, true}), 0);
    const auto log = log_messages(dir_);
    // Exactly one line: the switch to the ranked figure adds no message of its own to the log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], ">>> Multi-group comparison plot (GraphPad Prism style) saved.");
    EXPECT_TRUE(fs::exists(dir_ / COMPARISON_REPORT_NAME));
    const std::string svg = read_bytes(dir_ / "MultiGroup_Comparison_PrismStyle.svg");
    // The closing tag as the last line shows that the SVG was written to its end.
    EXPECT_TRUE(ends_with(svg, "</svg>\n"));
    EXPECT_NE(svg.find("ranked by mean pKd"), std::string::npos);
    const std::string png = read_bytes(dir_ / "MultiGroup_Comparison_PrismStyle.png");
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type.
    // The width therefore stands at bytes 16 to 19 and the height at 20 to 23, and reading both
    // takes at least 24 bytes.
    ASSERT_GT(png.size(), 24u);
    // Puts four bytes together, highest first. The casts to unsigned char matter where char is
    // signed, since a byte of 0x80 or more would otherwise turn negative and spoil the higher
    // bits.
    const auto big_endian = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_LE(big_endian(16), 32767u);  // IHDR width
    // 9 inches at 600 dpi, less the tight box's trim.
    EXPECT_GT(big_endian(20), 5000u);
    // 9 * 600 = 5400 is the full height, so trimming can only make the image smaller.
    EXPECT_LE(big_endian(20), 5400u);
    // The ANOVA report is written too.
    EXPECT_TRUE(perform_anova_analysis(many, dir()).has_value());
    EXPECT_TRUE(fs::exists(dir_ / "ANOVA_Analysis_Report.txt"));
}

TEST_F(ReportFolder, FewerThanTwoGroupsOnlyWarn) {
    // Two replicates are enough for a summary of the group, so it is the number of groups alone
    // that stops both reports.
    const GroupResults one{{"A", {1e-7, 2e-7}}};
    compare_in_place(one, dir(), ComparisonOptions{});
    EXPECT_FALSE(perform_anova_analysis(one, dir()).has_value());
    EXPECT_FALSE(fs::exists(dir_ / COMPARISON_REPORT_NAME));
    EXPECT_FALSE(fs::exists(dir_ / ANOVA_REPORT_NAME));
    // The comparison runs first and the ANOVA second, and each leaves one warning, in that order,
    // but no report.
    EXPECT_EQ(log_messages(dir_), (std::vector<std::string>{
                                      "Warning: Need at least 2 groups for comparison.",
                                      "Warning: Need at least 2 groups for ANOVA."}));
}

TEST_F(ReportFolder, ReportThatCannotBeWrittenFailsBeforeTheLogLine) {
    // A folder stands where the report should go: the failure reaches the
    // caller, and the closing log line is not written.
    struct Case {
        const char* report;
        // A plain function pointer is enough, because lambdas without captures convert to it; both
        // report writers can then share one loop.
        void (*run)(const GroupResults&, const std::string&);
    };
    const std::vector<Case> cases{
        {COMPARISON_REPORT_NAME,
         [](const GroupResults& g, const std::string& d) { compare_in_place(g, d, ComparisonOptions{}); }},
        {ANOVA_REPORT_NAME,
         [](const GroupResults& g, const std::string& d) { perform_anova_analysis(g, d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // A file cannot be opened for writing under a name that a directory holds, which makes the
        // write fail without touching permissions.
        fs::create_directory(dir_ / c.report);
        EXPECT_THROW(c.run(kModerate, dir()), std::runtime_error);
        // The folder is shared by both cases, so a log line left by the first would also fail the
        // second.
        EXPECT_TRUE(log_messages(dir_).empty());
        fs::remove(dir_ / c.report);
    }
}

TEST_F(ReportFolder, LongAndKoreanNamesArePaddedByCodePoints) {
    // 18 code points (24 bytes) padded to 30 code points; 36 characters
    // written whole.
    const std::string korean = "MST_data_\xed\x95\x9c\xea\xb5\xad_\xec\x83\x98\xed\x94\x8c_pH7";
    const std::string long_name = "MST_data_An_Unusually_Long_Name_pH7";
    const GroupResults groups{{korean, {1e-7, 2e-7}}, {long_name, {1e-6, 2e-6}}, {"S", {5e-8, 6e-8}}};
    compare_in_place(groups, dir(), ComparisonOptions{});
    const std::string report = read_bytes(dir_ / COMPARISON_REPORT_NAME);
    // The p-value is computed afresh through the layout, whose pair 0 is the Korean name against
    // the long one. The test thus fixes the form of the row, not the value in it. The p column is
    // 12 wide and the text at most 6 characters for a p up to 1, so 12 - p01.size() cannot wrap.
    const std::string p01 = format_p_value(pair_tests(compute_comparison_layout(groups))[0].p_value);
    EXPECT_TRUE(has_line(report, korean + std::string(12, ' ') + " vs " + long_name + " | " + p01 +
                                     std::string(12 - p01.size(), ' ') + " | " +
                                     get_significance_stars(pair_tests(compute_comparison_layout(groups))[0].p_value)))
        << report;
    EXPECT_TRUE(ends_with(report, "\n"));
    bool found_long_first = false;
    for (const auto& line : lines_of(report)) {
        // A name longer than the 30-wide column is neither cut nor padded, so " vs " follows it at
        // once. "S" gets 29 spaces to fill its own column. rfind with position 0 tests only the
        // start of the line.
        if (line.rfind(long_name + " vs S" + std::string(29, ' ') + " | ", 0) == 0) found_long_first = true;
    }
    EXPECT_TRUE(found_long_first) << report;

    perform_anova_analysis(groups, dir());
    const std::string anova = read_bytes(dir_ / ANOVA_REPORT_NAME);
    // The leading line break ties the match to the start of a row, so the name inside a group
    // block does not count.
    EXPECT_NE(anova.find("\n" + korean + std::string(12, ' ') + " vs " + long_name + " | "), std::string::npos)
        << anova;
}

TEST_F(ReportFolder, PairwiseReportLayout) {
    compare_in_place(kModerate, dir(), ComparisonOptions{});
    const std::string report = read_bytes(dir_ / COMPARISON_REPORT_NAME);
    const auto lines = lines_of(report);
    ASSERT_GE(lines.size(), 5u);
    // Two empty lines between the last group block and the pairwise heading,
    // and the file ends with the one pair row.
    const std::string tail =
        "  Mean pKd = 7.7000 \u00b1 0.1155 (mean \u00b1 SEM)\n"
        "\n"
        "\n"
        "PAIRWISE T-TEST RESULTS\n" +
        std::string(70, '-') + "\n" +
        "Group 1                        vs Group 2                        | p-value      | Significance\n" +
        std::string(70, '-') + "\n" +
        "A                              vs B                              | 0.038        | *\n";
    // Group B has pKd 7.5, 7.7 and 7.9: mean 7.7, deviation 0.2 and standard error 0.2 / sqrt(3) =
    // 0.1155. Matching from the end fixes each space and line break from that line on, and also
    // that nothing follows the pair row.
    EXPECT_TRUE(ends_with(report, tail)) << report;
    EXPECT_EQ(log_messages(dir_),
              (std::vector<std::string>{">>> Multi-group comparison plot (GraphPad Prism style) saved."}));
}

TEST_F(ReportFolder, TwoGroupsPostHocUsesFullAlpha) {
    const auto result = perform_anova_analysis(kModerate, dir());
    ASSERT_TRUE(result.has_value());
    // With two groups the ANOVA's F is the square of the pooled t, so its p-value is the 0.0376 of
    // the t-test.
    EXPECT_GT(result->p_value, 0.01);
    EXPECT_LT(result->p_value, 0.05);
    const std::string report = read_bytes(dir_ / ANOVA_REPORT_NAME);
    // The overall line grades p = 0.0376 by the usual limits and gives one star, while the
    // post-hoc row below compares it with the corrected alpha.
    EXPECT_TRUE(has_line(report, "Significance: * (p < 0.05)"));
    const std::string tail =
        "  Mean pKd = 7.7000 \u00b1 0.1155 (mean \u00b1 SEM)\n"
        "\n"
        "\n"
        "POST-HOC PAIRWISE COMPARISONS (Bonferroni Corrected)\n" +
        std::string(70, '-') + "\n" +
        "Number of comparisons: 1\n"
        "Bonferroni corrected alpha: 0.050000\n"
        "\n"
        "Group 1                        vs Group 2                        | p-value      | Corrected \u03b1  | Significance\n" +
        std::string(70, '-') + "\n" +
        "A                              vs B                              | 0.038        | 0.050000 | ***\n";
    // One pair means alpha 0.05 / 1, printed with six decimals. The row's 0.038 lies below it and
    // is marked "***" here, although the pairwise report shows "*" for the same p.
    EXPECT_TRUE(ends_with(report, tail)) << report;
    ASSERT_EQ(result->group_stats.size(), 2u);
    EXPECT_EQ(result->group_stats[1].first, "B");
    EXPECT_NEAR(result->group_stats[1].second.std_pkd, 0.2, 1e-9);
    // F and p are taken from the returned result, so this checks that the log shows the same
    // numbers, with four and six decimals.
    EXPECT_EQ(log_messages(dir_), (std::vector<std::string>{">>> ANOVA Analysis Complete. F=" +
                                                            fixed(result->f_statistic, 4) + ", p=" +
                                                            fixed(result->p_value, 6)}));
}

TEST_F(ReportFolder, PairBetweenCorrectedAlphaAndFiveHundredthsIsNotSignificantPostHoc) {
    GroupResults groups = kModerate;
    // C lies near pKd 5, far from A and B. That makes the overall ANOVA significant, without which
    // no post-hoc rows would be written.
    groups.push_back({"C", {1e-5, 1.1e-5, 1.2e-5}});
    perform_anova_analysis(groups, dir());
    compare_in_place(groups, dir(), ComparisonOptions{});
    const std::string anova = read_bytes(dir_ / ANOVA_REPORT_NAME);
    // Three groups make three pairs, so alpha is 0.05 / 3 = 0.016667.
    EXPECT_TRUE(has_line(anova, "Bonferroni corrected alpha: 0.016667"));
    // A against B keeps its p of 0.038 although C was added, since the pairwise test uses only the
    // two groups it compares. It now lies above the corrected alpha and becomes "ns".
    EXPECT_TRUE(has_line(anova, "A                              vs B                              | 0.038        | 0.016667 | ns"))
        << anova;
    const std::string pairwise = read_bytes(dir_ / COMPARISON_REPORT_NAME);
    // The pairwise report applies no correction, so the same pair keeps its star there.
    EXPECT_TRUE(has_line(pairwise, "A                              vs B                              | 0.038        | *"));
}

TEST_F(ReportFolder, AnovaDegenerateCases) {
    struct Case {
        const char* name;
        GroupResults groups;
        const char* f_line;
        const char* p_line;
        const char* significance;
        bool post_hoc;
        const char* log;
    };
    // In the first case the within-group variance is 0 and the means differ, so F is infinite and
    // p is 0; the single value in C does no harm, as A and B supply degrees of freedom. With all
    // values equal F is 0 / 0. With single replicates there are 3 - 3 = 0 degrees of freedom
    // within groups. Both of these give NaN.
    const std::vector<Case> cases{
        {"identical within, different between",
         {{"A", {1e-7, 1e-7, 1e-7}}, {"B", {1e-6, 1e-6}}, {"C", {1e-8}}},
         "F-statistic: inf", "p-value: 0.000000", "Significance: *** (p < 0.001)", true,
         ">>> ANOVA Analysis Complete. F=inf, p=0.000000"},
        {"all values equal",
         {{"A", {1e-7, 1e-7, 1e-7}}, {"B", {1e-7, 1e-7}}},
         "F-statistic: nan", "p-value: nan", "Significance: ns (not significant)", false,
         ">>> ANOVA Analysis Complete. F=nan, p=nan"},
        {"single replicates",
         {{"A", {1e-7}}, {"B", {1e-6}}, {"C", {1e-8}}},
         "F-statistic: nan", "p-value: nan", "Significance: ns (not significant)", false,
         ">>> ANOVA Analysis Complete. F=nan, p=nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log so that the check at the end of the loop sees only this case's line. On
        // the first pass there is no such file, and fs::remove then just returns false.
        fs::remove(dir_ / "Execution_Task_Log.txt");
        perform_anova_analysis(c.groups, dir());
        const std::string report = read_bytes(dir_ / ANOVA_REPORT_NAME);
        EXPECT_TRUE(has_line(report, c.f_line)) << report;
        EXPECT_TRUE(has_line(report, c.p_line)) << report;
        EXPECT_TRUE(has_line(report, c.significance)) << report;
        // Post-hoc rows appear only for a p below 0.05; NaN fails that test, so both undefined
        // cases leave them out.
        EXPECT_EQ(report.find("POST-HOC") != std::string::npos, c.post_hoc) << report;
        if (!c.post_hoc) {
            // Without the post-hoc part the report ends with the last group block, including its
            // empty line.
            EXPECT_TRUE(ends_with(report, "(mean \u00b1 SEM)\n\n")) << report;
        }
        EXPECT_EQ(log_messages(dir_), (std::vector<std::string>{c.log}));
    }
    // Post-hoc rows of the separated groups: p = 0 between differing groups.
    perform_anova_analysis(cases[0].groups, dir());
    // The first case had to be run again, because all cases write to the same report name and the
    // last one left a report without post-hoc rows.
    const std::string report = read_bytes(dir_ / ANOVA_REPORT_NAME);
    EXPECT_TRUE(has_line(report, "A                              vs B                              | <0.001       | 0.016667 | ***"));
    // A versus the single replicate C: pooled variance 0, means differ.
    EXPECT_TRUE(has_line(report, "A                              vs C                              | <0.001       | 0.016667 | ***"));

    // Every group a single replicate: no standard errors, every pair "nan".
    compare_in_place(cases[2].groups, dir(), ComparisonOptions{});
    const std::string pairwise = read_bytes(dir_ / COMPARISON_REPORT_NAME);
    // 1e-7 M is 100.00 nM: the mean of one replicate is defined, only its error is not.
    EXPECT_TRUE(has_line(pairwise, "  Mean Kd = 100.00 \u00b1 nan nM (mean \u00b1 SEM)")) << pairwise;
    // An undefined p-value keeps its row in the table, with "nan" and "ns", instead of being
    // skipped.
    EXPECT_TRUE(has_line(pairwise, "B                              vs C                              | nan          | ns"));
}

TEST(AnovaReportText, SignificanceLineAndPostHocAtTheBoundaries) {
    const std::vector<std::vector<double>> pkd{{7.0, 7.1}, {6.0, 6.1}};
    // The result is filled in by hand and passed straight to anova_report_text, so p can sit
    // exactly on a limit without data that would produce it. Nothing here ties p to the pKd
    // values.
    AnovaAnalysisResult result;
    result.f_statistic = 4.0;
    result.group_stats = {{"A", GroupSummary{}}, {"B", GroupSummary{}}};
    struct Case {
        double p;
        const char* line;
        bool post_hoc;
    };
    // The limits are strict: 0.001 already falls to "**", 0.01 to "*" and 0.05 to "ns". The
    // post-hoc part goes with p < 0.05, so 0.0499999 still has it and 0.05 does not.
    const std::vector<Case> cases{
        {0.0009, "Significance: *** (p < 0.001)", true},
        {0.001, "Significance: ** (p < 0.01)", true},
        {0.01, "Significance: * (p < 0.05)", true},
        {0.0499999, "Significance: * (p < 0.05)", true},
        {0.05, "Significance: ns (not significant)", false},
        {std::numeric_limits<double>::quiet_NaN(), "Significance: ns (not significant)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        result.p_value = c.p;
        const std::string text = anova_report_text(pkd, result);
        EXPECT_TRUE(has_line(text, c.line)) << text;
        EXPECT_EQ(text.find("POST-HOC PAIRWISE COMPARISONS") != std::string::npos, c.post_hoc);
    }
}

TEST(AnovaReportText, CorrectedAlphaForElevenGroups) {
    std::vector<std::vector<double>> pkd;
    AnovaAnalysisResult result;
    result.f_statistic = 50.0;
    result.p_value = 1e-9;
    for (int g = 0; g < 11; ++g) {
        // Each group lies 1.0 above the one before, with 0.1 between its two replicates. Entry g
        // here belongs to entry g of group_stats, where the name is.
        pkd.push_back({6.0 + g, 6.1 + g});
        std::string name = "G";
        name += std::to_string(g);
        result.group_stats.emplace_back(name, GroupSummary{});
    }
    const std::string text = anova_report_text(pkd, result);
    EXPECT_TRUE(has_line(text, "Number of comparisons: 55"));
    // 11 * 10 / 2 = 55 pairs, and 0.05 / 55 = 0.000909.
    EXPECT_TRUE(has_line(text, "Bonferroni corrected alpha: 0.000909"));
    std::size_t rows = 0;
    for (const auto& line : lines_of(text)) {
        // The bars around the number restrict the count to table rows; the line that announces the
        // corrected alpha has none.
        if (line.find(" | 0.000909 | ") != std::string::npos) ++rows;
    }
    // One row for each pair, whether or not it is significant.
    EXPECT_EQ(rows, 55u);
}

}  // namespace
}  // namespace mst
