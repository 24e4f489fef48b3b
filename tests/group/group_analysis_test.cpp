#include "group/group_analysis.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "fit/binding_model.hpp"
#include "group/group_reports.hpp"
#include "group/group_test_support.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::log_messages;
using testing::read_bytes;
using testing::TempDir;

const fs::path kGoodReplicate =
    testing::test_data_dir() / "standard/input/MST_data_P1_L1_pH7/Replicate_1.csv";

TEST(NormalizeReplicate, MapsUnboundToZeroAndBoundToOneEitherWay) {
    const std::vector<double> x{1e-9, 1e-8, 1e-7, 1e-6};
    const std::vector<double> rising{800.0, 850.0, 900.0, 700.0};
    const std::vector<bool> mask{true, true, false, true};
    auto p = normalize_replicate(x, rising, mask, 800.0, 900.0);
    EXPECT_THAT(p.Conc, ElementsAre(1e-9, 1e-8, 1e-6));
    EXPECT_THAT(p.FractionBound, ElementsAre(0.0, 0.5, -1.0));
    // A falling signal (bound below unbound) normalises the same way.
    const std::vector<double> falling{900.0, 850.0, 800.0, 800.0};
    p = normalize_replicate(x, falling, {true, true, true, true}, 900.0, 800.0);
    EXPECT_THAT(p.FractionBound, ElementsAre(0.0, 0.5, 1.0, 1.0));
}

TEST(FitGlobalModel, RecoversKdOfNoiselessMeans) {
    StatsTable t;
    for (double c = 1e-9; c < 2e-4; c *= 2) t.Conc.push_back(c);
    t.Mean = global_binding_model(t.Conc, 3.0e-7);
    const GlobalFitResult fit = fit_global_model(t);
    EXPECT_NEAR(fit.glob_kd, 3.0e-7, 3.0e-7 * 1e-5);
    EXPECT_NEAR(fit.r2, 1.0, 1e-9);
    EXPECT_EQ(fit.y_pred.size(), t.size());
    EXPECT_DOUBLE_EQ(fit.ci_95_lower, fit.glob_kd - 1.96 * fit.kd_error);
    EXPECT_DOUBLE_EQ(fit.ci_95_upper, fit.glob_kd + 1.96 * fit.kd_error);
}

// A folder of copies of one good replicate, some replaced by broken files.
std::vector<std::string> make_group(const TempDir& dir, int n, const std::vector<int>& broken) {
    std::vector<std::string> files;
    for (int i = 1; i <= n; ++i) {
        const fs::path p = dir.file("rep_" + std::to_string(i) + ".csv");
        if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
            dir.write(p.filename().string(), "Ligand Concentration [M];Fnorm [\u2030]\n");
        } else {
            fs::copy_file(kGoodReplicate, p);
        }
        files.push_back(p.string());
    }
    return files;
}

TEST(AnalyzeSingleGroup, ReadsOnlyTheFirstFifteenEntries) {
    TempDir in;
    TempDir out;
    // The third entry fails; the 16th must still not be read.
    const auto files = make_group(in, 16, {3});
    const auto result = analyze_single_group(files, out.str(), std::nullopt);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 14u);

    const auto log = log_messages(out.path());
    ASSERT_GE(log.size(), 15u);
    EXPECT_THAT(log[2], HasSubstr("Failed rep_3.csv: "));
    EXPECT_THAT(log[14], HasSubstr("Processed rep_15.csv: Kd = "));
    for (const auto& line : log) EXPECT_THAT(line, ::testing::Not(HasSubstr("rep_16")));
    EXPECT_THAT(log.back(), HasSubstr("(logged only, not displayed in plots)"));

    const std::string statement = read_bytes(out.file(DATA_AVAILABILITY_FILE));
    EXPECT_THAT(statement, HasSubstr("\n3. rep_3.csv\n"));
    EXPECT_THAT(statement, HasSubstr("\n16. rep_16.csv\n\nProcessed Data:"));
    EXPECT_THAT(read_bytes(out.file(FINAL_REPORT_FILE)), HasSubstr("Number of Replicates: 14\n"));
}

TEST(AnalyzeSingleGroup, NoFittedReplicateReturnsNothing) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 2, {1, 2});
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G")).has_value());
    const auto log = log_messages(out.path());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "Error: No valid data sets found after processing.");
    EXPECT_FALSE(fs::exists(out.file(DATA_AVAILABILITY_FILE)));
}

TEST(AnalyzeSingleGroup, TwoConcentrationsFailAtTheNormalityTest) {
    TempDir in;
    TempDir out;
    const fs::path source = testing::test_data_dir() / "edge/input/MST_data_E07_TwoConc_pH7";
    std::vector<std::string> files;
    for (const char* name : {"rep_1.csv", "rep_2.csv", "rep_3.csv"}) {
        fs::copy_file(source / name, in.file(name));
        files.push_back(in.file(name).string());
    }
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G")).has_value());
    const auto log = log_messages(out.path());
    ASSERT_EQ(log.size(), 4u);
    // The residual figure comes first; the failure is the normality test's.
    EXPECT_EQ(log[3], "Global Fitting Failed: Data must be at least length 3.");
    for (std::string_view name :
         {DATA_AVAILABILITY_FILE, AUDIT_TRAIL_FILE, MERGED_STATISTICS_FILE, FINAL_REPORT_FILE}) {
        EXPECT_FALSE(fs::exists(out.file(name))) << name;
    }
}

TEST(AnalyzeSingleGroup, FailureWhileWritingTheReportEndsInTheGuard) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 2, {});
    fs::create_directory(out.file(FINAL_REPORT_FILE));  // in the report's way
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G")).has_value());
    // A write that failed is no failed fit: no fit failure trace.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const auto log = log_messages(out.path());
    // Two replicates, the five themed superplots, then the failure.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[2], "Saved Plot: MST_Superplot_Red.png (Theme: Red)");
    EXPECT_EQ(log[6], "Saved Plot: MST_Superplot_Orange.png (Theme: Orange)");
    EXPECT_EQ(log[7], "Error: cannot write '" + out.file(FINAL_REPORT_FILE).string() + "': Is a directory");
    // The files before the report stay.
    EXPECT_TRUE(fs::exists(out.file(DATA_AVAILABILITY_FILE)));
    EXPECT_TRUE(fs::exists(out.file(AUDIT_TRAIL_FILE)));
    EXPECT_TRUE(fs::exists(out.file(MERGED_STATISTICS_FILE)));
}

TEST(AnalyzeSingleGroup, UnwritableTaskLogReachesTheCaller) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 1, {});
    EXPECT_THROW(analyze_single_group(files, (out.path() / "missing").string(), std::nullopt),
                 std::runtime_error);
}

}  // namespace
}  // namespace mst
