/*
 * Pins the exact text of the files written for a group of measurements: data availability
 * statement, audit trail, merged statistics and final report. Most tests build small inputs by
 * hand, let a writer fill a temporary folder, then read the file back and compare, so a change in
 * number format, quoting or line order fails here. Several tests write twice into one folder and
 * rely on the later call replacing the earlier file. Non-finite numbers differ by format: NaN is
 * an empty CSV field but "nan" in the report.
 */
#include "group/group_reports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "group/group_test_support.hpp"

namespace mst {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::lines_of;
using testing::read_bytes;
using testing::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Carries both the double and the exact integer, which lets the audit trail print 812 without a
// decimal part.
ReadNumber whole(std::int64_t v) { return {static_cast<double>(v), v}; }
// The empty integer part marks a value that was not read as a whole number; one such record
// switches its column to doubles.
ReadNumber real(double v) { return {v, std::nullopt}; }

TEST(FileNameOf, LastComponent) {
    EXPECT_EQ(file_name_of("MST_data_A/Replicate_1.csv"), "Replicate_1.csv");
    // Non-ASCII folder names are cut away like others, and the comma stays unquoted because
    // quoting belongs to the CSV writer.
    EXPECT_EQ(file_name_of("/abs/\uD55C\uAD6D/r,1.csv"), "r,1.csv");
    EXPECT_EQ(file_name_of("bare.csv"), "bare.csv");
}

TEST(DataAvailability, ListsEveryEntryNumbered) {
    std::vector<std::string> files;
    // Twenty entries reach two-digit numbers, so padding or a shortened list would show up.
    for (int i = 1; i <= 20; ++i) files.push_back("dir/rep_" + std::to_string(i) + ".csv");
    const auto lines = lines_of(data_availability_text(files, ReproductionInfo{}));
    const auto first = std::find(lines.begin(), lines.end(), "Input Data Files:");
    // Must stop the test on failure, since the lines below step forward from this iterator. Entry
    // i stands i lines under the heading, without its folder.
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(*(first + 1), "1. rep_1.csv");
    EXPECT_EQ(*(first + 20), "20. rep_20.csv");
    EXPECT_EQ(*(first + 21), "");
    EXPECT_EQ(*(first + 22), "Processed Data:");
    EXPECT_EQ(lines[1], std::string(60, '='));
    EXPECT_THAT(lines.back(), HasSubstr("SOFTWARE_VERSIONS.md"));
}

TEST(AuditTrail, WholeNumberColumnsOnlyWhenEveryRecordIsWhole) {
    TempDir dir;
    const AuditRecord a{"a,1.csv", real(2e-08), whole(812), "Included", 100.0};
    const AuditRecord b{"b.csv", real(1e-04), whole(-3), "Excluded", 1.5e-08};
    write_audit_trail({a, b}, dir.str());
    // The byte order mark needs its own literal: a hex escape takes every hex digit that follows,
    // so the F of "File" would be read into it. Only the name with a comma is quoted.
    EXPECT_EQ(read_bytes(dir.file(AUDIT_TRAIL_FILE)),
              "\xEF\xBB\xBF"
              "File,Conc_M,Fnorm,Status,Replicate_Kd_nM\n"
              "\"a,1.csv\",2e-08,812,Included,100.0\n"
              "b.csv,0.0001,-3,Excluded,1.5e-08\n");

    // One file read Fnorm as decimals: the whole column is written as doubles.
    const AuditRecord c{"c.csv", whole(1), real(812.5), "Included", kNaN};
    // The choice is made per column and works both ways: 812 becomes 812.0 beside 812.5, and the
    // whole concentration 1 becomes 1.0 beside 2e-08.
    write_audit_trail({a, c}, dir.str());
    EXPECT_EQ(read_bytes(dir.file(AUDIT_TRAIL_FILE)),
              "\xEF\xBB\xBF"
              "File,Conc_M,Fnorm,Status,Replicate_Kd_nM\n"
              "\"a,1.csv\",2e-08,812.0,Included,100.0\n"
              "c.csv,1.0,812.5,Included,\n");
}

TEST(MergedStatistics, Numbers) {
    TempDir dir;
    StatsTable t;
    // These two values straddle the switch in notation: 5e-05 keeps its exponent while 0.0001 is
    // written out.
    t.Conc = {5e-05, 0.0001};
    t.Mean = {0.5, kInf};
    t.Std = {0.0, 0.25};
    t.N = {1, 3};
    t.SEM = {0.0, kNaN};
    write_merged_statistics(t, dir.str());
    EXPECT_EQ(read_bytes(dir.file(MERGED_STATISTICS_FILE)),
              "\xEF\xBB\xBF"
              "Conc,Mean,Std,N,SEM\n"
              "5e-05,0.5,0.0,1,0.0\n"
              "0.0001,inf,0.25,3,\n");
}

// Kd is in mol/L and the report prints nM, so 32.5212e-9 must appear as 32.52. Most other fields
// are infinite or NaN to exercise their formatting.
GlobalFitResult sample_fit() {
    GlobalFitResult fit;
    fit.glob_kd = 32.5212e-9;
    fit.kd_error = kInf;
    fit.r2 = kNaN;
    fit.aic = -kInf;
    fit.bic = -109.5234;
    fit.ci_95_lower = -kInf;
    fit.ci_95_upper = kInf;
    return fit;
}

TEST(FinalReport, LayoutWithGroupAndSpecialValues) {
    TempDir dir;
    const std::vector<IndividualResult> reps{{"r,1.csv", 25.94e-9}, {"r2.csv", 61.56e-9}};
    // Extra digits make rounding visible: the test statistic and p-value keep four decimals, while
    // mean, standard deviation and RMSE keep six, so 0.0192656 becomes 0.019266.
    const ResidualStats rs{0.95412, 0.55741, -0.0008421, 0.0192471, 0.0192656};
    // The 2 before the folder is the outlier limit; the replicate count in the report has to come
    // from the two entries in reps. The target concentration 2e-08 is shown as 20.0 nM.
    write_final_report(std::string("MST_data_A"), sample_fit(), reps, rs, 84, 2e-08, 2, dir.str());
    const std::string text = read_bytes(dir.file(FINAL_REPORT_FILE));
    const std::string expected = std::string(60, '=') +
                                 "\nMST BINDING ANALYSIS - FINAL REPORT\n"
                                 "Veltra Publication Grade Analysis (v8)\n"
                                 "Group: MST_data_A\n" +
                                 std::string(60, '=') + "\n\nGLOBAL FITTING RESULTS\n" +
                                 std::string(60, '-') +
                                 "\nGlobal Kd: 32.52 \u00b1 inf nM\n"
                                 "95% CI: [-inf, inf] nM\n"
                                 "R\u00b2: nan\n"
                                 "AIC: -inf\n"
                                 "BIC: -109.52\n\n"
                                 "INDIVIDUAL REPLICATE RESULTS\n" +
                                 std::string(60, '-') +
                                 "\nr,1.csv: 25.9 nM\n"
                                 "r2.csv: 61.6 nM\n\n"
                                 "RESIDUAL ANALYSIS\n" +
                                 std::string(60, '-') +
                                 "\nShapiro-Wilk Test (Normality):\n"
                                 "  Statistic: 0.9541\n"
                                 "  p-value: 0.5574\n"
                                 "Residual Mean: -0.000842\n"
                                 "Residual Std: 0.019247\n"
                                 "Residual RMSE: 0.019266\n\n"
                                 "EXPERIMENTAL PARAMETERS\n" +
                                 std::string(60, '-') +
                                 "\nTarget Concentration: 20.0 nM\n"
                                 "Number of Replicates: 2\n"
                                 "Total Data Points: 84\n"
                                 "Outlier Detection: Exhaustive search (max 2 points/replicate)\n";
    EXPECT_EQ(text, expected);
}

TEST(FinalReport, OutlierLineNamesTheRuleUsed) {
    struct Case {
        OutlierRule rule;
        int max_outliers;
        const char* line;
    };
    // A limit of 0 keeps the exhaustive search wording, whereas the rule without outlier removal
    // does not mention the limit at all.
    const Case cases[] = {
        {OutlierRule::penalty, 2, "Outlier Detection: Exhaustive search (max 2 points/replicate)"},
        {OutlierRule::penalty, 0, "Outlier Detection: Exhaustive search (max 0 points/replicate)"},
        {OutlierRule::none, 2, "Outlier Detection: None (every point used)"},
        {OutlierRule::studentized, 3,
         "Outlier Detection: Externally studentized residuals, Bonferroni-corrected t test (alpha 0.05), "
         "one point at a time (max 3 points/replicate)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Without replicates and with default residual statistics the report must still be written
        // to its end, because the line under test is the last one.
        write_final_report(std::nullopt, sample_fit(), {}, ResidualStats{}, 0, 2e-08, c.max_outliers, dir.str(),
                           c.rule);
        EXPECT_EQ(lines_of(read_bytes(dir.file(FINAL_REPORT_FILE))).back(), c.line);
    }
}

TEST(FinalReport, NoGroupLineWithoutAName) {
    TempDir dir;
    // A missing name and an empty one are treated alike: the separator moves up to index 3, where
    // the group line would otherwise stand.
    for (const std::optional<std::string>& name : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        write_final_report(name, sample_fit(), {}, ResidualStats{}, 0, 2e-08, 2, dir.str());
        const auto lines = lines_of(read_bytes(dir.file(FINAL_REPORT_FILE)));
        EXPECT_EQ(lines[2], "Veltra Publication Grade Analysis (v8)");
        EXPECT_EQ(lines[3], std::string(60, '='));
        EXPECT_THAT(read_bytes(dir.file(FINAL_REPORT_FILE)), Not(HasSubstr("Group:")));
    }
}

TEST(GroupFiles, UnwritableFolderThrows) {
    TempDir dir;
    // This subfolder is never created, so the test also fixes that writers do not create their
    // output folder. Empty tables and record lists must throw too instead of returning early.
    const std::string missing = (dir.path() / "missing").string();
    EXPECT_THROW(generate_data_availability_statement({"a.csv"}, ReproductionInfo{}, missing), std::runtime_error);
    EXPECT_THROW(write_audit_trail({}, missing), std::runtime_error);
    EXPECT_THROW(write_merged_statistics({}, missing), std::runtime_error);
    EXPECT_THROW(write_final_report(std::nullopt, sample_fit(), {}, {}, 0, 2e-08, 2, missing),
                 std::runtime_error);
}

}  // namespace
}  // namespace mst
