/*
 * Checks the numbers and texts behind the superplot without drawing it: caption, confidence band,
 * curve grid, replicate shades and labels, and y limits. Captions are compared with stored files
 * byte for byte, and most other results with small tables of expected values. Concentrations go
 * into the functions in mol/L and come out in texts as nM, hence the factors of 1e-9. The tests
 * share only constants and helpers, so they can run in any order.
 */
#include "figures/superplot.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "figures/color_themes.hpp"
#include "figures/figure_style.hpp"
#include "fit/binding_model.hpp"
#include "plot/style.hpp"

namespace mst {
namespace {

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;

namespace fs = std::filesystem;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The 0.975 quantile of the standard normal distribution (Python's
// statistics.NormalDist().inv_cdf(0.975)); 1.96 would be off in the fourth digit.
constexpr double Z_975 = 1.9599639845400536;

// A file that cannot be opened reads as an empty string, so a caller has to check for that. Binary
// mode keeps line ends as stored, which a byte comparison needs.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps one number as the 1 x 1 covariance matrix that the interval function takes, with Kd as the
// single parameter.
Eigen::MatrixXd variance(double v) { return Eigen::MatrixXd::Constant(1, 1, v); }

// ------------------------------------------------------------------ caption

// The expected output folder of a golden case (its name carries a time stamp).
fs::path expected_run_dir(const std::string& case_name) {
    // Takes the first folder with the prefix, and directory order is unspecified, so a case should
    // hold just one such run.
    for (const auto& entry : fs::directory_iterator(fs::path(MST_TEST_DATA_DIR) / case_name / "expected"))
        if (entry.is_directory() && entry.path().filename().string().starts_with("MST_MultiGroup_Analysis_v8_"))
            return entry.path();
    // An empty path makes the group folder a relative name, which the caller's directory check
    // then rejects.
    return {};
}

// Global Kd, its error and R² as the group's final report prints them (two and
// four decimals); none of them lies on a rounding boundary of the caption's one
// decimal, so the report's values reproduce the caption exactly.
struct CaptionCase {
    // Folder of the case below the test data directory; the group is given without the "Analysis_"
    // prefix of its folder.
    std::string case_name;
    std::string group;
    // Kd and its error are in nM, as in the report, and are scaled to mol/L at the call.
    double kd_nm;
    double kd_error_nm;
    double r2;
    std::size_t n_replicates;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of CaptionCase;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.case_name << "/" << c.group; }

class CaptionGolden : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionGolden, EveryThemeMatchesTheExpectedFileByteForByte) {
    const CaptionCase& c = GetParam();
    const fs::path group_dir = expected_run_dir(c.case_name) / ("Analysis_" + c.group);
    ASSERT_TRUE(fs::is_directory(group_dir)) << group_dir;
    for (const ColorTheme& theme : default_color_themes()) {
        const std::string name(theme.name);
        const std::string expected = read_file(group_dir / ("Figure_Caption_" + name + ".txt"));
        // Catches a missing file by theme name before it can appear as a long text mismatch.
        ASSERT_FALSE(expected.empty()) << name;
        // For the first case 32.52 becomes 3.252e-8 mol/L, and the caption shows it as 32.5 nM.
        EXPECT_EQ(generate_figure_caption(c.kd_nm * 1e-9, c.kd_error_nm * 1e-9, c.r2, c.n_replicates, kTarget,
                                          theme.name),
                  expected)
            << c.group << " / " << name;
    }
}

// Tests are named by position, case0 to case3, which stays valid and unique whatever characters a
// group name contains.
INSTANTIATE_TEST_SUITE_P(
    Groups, CaptionGolden,
    ::testing::Values(CaptionCase{"standard", "MST_data_P1_L1_pH7", 32.52, 3.03, 0.9944, 4},
                      CaptionCase{"standard", "MST_data_P1_L1_pH8", 480.27, 63.26, 0.9772, 5},
                      CaptionCase{"edge", "MST_data_E06_Single_pH7", 3283.76, 58.20, 0.9995, 1},
                      CaptionCase{"edge", "MST_data_E08_Falling_pH7", 22.43, 3.93, 0.9848, 4}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Caption, ShapeNumbersAndNonFiniteValues) {
    // The inputs make rounding visible in both directions: 12.34 becomes 12.3 and 1.26 becomes
    // 1.3. The theme name is expected in lower case inside the sentence.
    const std::string caption = generate_figure_caption(12.34e-9, 1.26e-9, 0.98765, 7, 5e-8, "Purple");
    EXPECT_NE(caption.find("(solid purple line)"), std::string::npos);
    EXPECT_NE(caption.find("n=7 biological replicates"), std::string::npos);
    EXPECT_NE(caption.find("Kd = 12.3 \u00b1 1.3 nM (mean \u00b1 SEM), R\u00b2 = 0.9877. \n"), std::string::npos);
    EXPECT_NE(caption.find("Target concentration: 50.0 nM. \n"), std::string::npos);
    EXPECT_TRUE(caption.ends_with("from the covariance matrix of the fitted parameters."));

    // 14 lines; a trailing blank on lines 3, 4, 5, 6, 9, 10 and 13 only.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass stores the text up to the next newline and moves start just past it, so empty
    // lines are kept as empty strings.
    for (std::size_t nl; (nl = caption.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(caption.substr(start, nl - start));
    // The caption has no final newline, so its last line is left over here: 13 newlines give 14
    // lines. A newline at the end would add an empty fifteenth.
    lines.push_back(caption.substr(start));
    // Must stop the test on a mismatch, since fixed positions up to lines[11] are read below.
    ASSERT_EQ(lines.size(), 14u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const bool blank = number == 3 || number == 4 || number == 5 || number == 6 || number == 9 ||
                           number == 10 || number == 13;
        EXPECT_EQ(lines[i].ends_with(' '), blank) << "line " << number;
    }
    EXPECT_TRUE(lines[1].empty() && lines[7].empty() && lines[11].empty());

    // An infinite error and an undefined R² must still give a caption, with "inf" and "nan" in
    // place of the numbers.
    const std::string inf_caption = generate_figure_caption(3e-8, INF, NaN, 1, kTarget, "Red");
    EXPECT_NE(inf_caption.find("Kd = 30.0 \u00b1 inf nM (mean \u00b1 SEM), R\u00b2 = nan. "), std::string::npos);
}

// ------------------------------------------------------------ band and grid

struct BandCase {
    const char* what;
    // Concentrations are in mol/L and the variance is in their square; the expected half-width is
    // in units of fraction bound.
    double x, kd, kd_variance, confidence, expected;
};

TEST(ConfidenceInterval, HalfWidthsAgainstHandComputedValues) {
    // Expected values computed independently in Python (math, statistics.NormalDist).
    const BandCase cases[] = {
        {"ordinary point", 2e-8, 3e-8, 9e-18, 0.95, 0.032125317657315085},
        {"zero variance", 2e-8, 3e-8, 0.0, 0.95, 0.0},
        // x = T and Kd = 0: the discriminant is exactly 0 and the 1e-20 floor applies.
        {"discriminant floor", 2e-8, 0.0, 1e-30, 0.95, 1.9550640745787036e-05},
        {"99 % band", 2e-8, 3e-8, 9e-18, 0.99, 0.032125317657315085 / Z_975 * 2.5758293035489},
    };
    for (const BandCase& c : cases) {
        const std::vector<double> x{c.x};
        const ConfidenceBand band = calculate_confidence_interval(x, c.kd, variance(c.kd_variance), kTarget, c.confidence);
        ASSERT_EQ(band.half_widths.size(), 1u) << c.what;
        EXPECT_EQ(band.kd_variance, c.kd_variance) << c.what;
        // The tolerance is relative, and the tiny added term keeps it above zero when the expected
        // width is 0.
        EXPECT_NEAR(band.half_widths[0], c.expected, 1e-13 * std::abs(c.expected) + 1e-300) << c.what;
    }
}

TEST(ConfidenceInterval, OneHalfWidthPerGridPointAndNonFiniteVariances) {
    const std::vector<double> x = curve_grid(1e-10, 1e-5);
    const ConfidenceBand zero = calculate_confidence_interval(x, 3e-8, variance(0.0), kTarget);
    ASSERT_EQ(zero.half_widths.size(), x.size());
    for (double h : zero.half_widths) EXPECT_EQ(h, 0.0);

    // An infinite variance makes the band infinite wherever the slope is not 0.
    const ConfidenceBand infinite = calculate_confidence_interval(x, 3e-8, variance(INF), kTarget);
    EXPECT_EQ(infinite.kd_variance, INF);
    // The grid starts at 1e-10 / 3, above zero, so the slope is never 0 here. A zero slope times
    // infinity would be NaN and fail this comparison.
    for (double h : infinite.half_widths) EXPECT_EQ(h, INF);
}

TEST(CurveGrid, ThousandLogSpacedPointsAFactorThreeBeyondTheData) {
    const std::vector<double> x = curve_grid(1e-10, 1e-5);
    ASSERT_EQ(x.size(), 1000u);
    EXPECT_NEAR(x.front(), 1e-10 / 3, 1e-12 * 1e-10 / 3);
    EXPECT_NEAR(x.back(), 3e-5, 1e-12 * 3e-5);
    const double ratio = std::log10(x[1] / x[0]);
    // A thousand points leave 999 steps. The range spans a factor of 9e5, so each step is about
    // 5.954 / 999 = 0.00596 in log10.
    EXPECT_NEAR(ratio, (std::log10(3e-5) - std::log10(1e-10 / 3)) / 999, 1e-12);
    for (std::size_t i = 1; i < x.size(); ++i) ASSERT_NEAR(std::log10(x[i] / x[i - 1]), ratio, 1e-9) << i;
}

// ----------------------------------------------------- replicate curves

TEST(ReplicateCurves, GreyShadesFromTheGreysScale) {
    struct ShadeCase {
        std::size_t num_inds;
        std::vector<std::string> expected;
    };
    // The middle shade of three is #a5a5a5, while averaging the end shades, 206 and 122, gives 164
    // or #a4, so blending the two ends directly would miss it.
    const ShadeCase cases[] = {
        {1, {"#cecece"}},
        {2, {"#cecece", "#7a7a7a"}},
        {3, {"#cecece", "#a5a5a5", "#7a7a7a"}},
    };
    for (const ShadeCase& c : cases)
        for (std::size_t i = 0; i < c.num_inds; ++i)
            EXPECT_EQ(plot::to_hex(replicate_shade(i, c.num_inds)), c.expected[i]) << i << " of " << c.num_inds;

    // Whatever the count, the first and the last replicate keep their shades.
    for (std::size_t n : {4u, 6u, 15u}) {
        EXPECT_EQ(plot::to_hex(replicate_shade(0, n)), "#cecece") << n;
        EXPECT_EQ(plot::to_hex(replicate_shade(n - 1, n)), "#7a7a7a") << n;
    }
}

TEST(ReplicateCurves, LabelsOfTheFirstThreeAndLastTwoBeyondFive) {
    struct LabelCase {
        std::size_t num_inds;
        std::vector<std::size_t> labelled;  // fit numbers (1-based)
    };
    const LabelCase cases[] = {
        {1, {1}},
        {5, {1, 2, 3, 4, 5}},
        {6, {1, 2, 3, 5, 6}},
        {15, {1, 2, 3, 14, 15}},
    };
    for (const LabelCase& c : cases) {
        std::vector<std::size_t> labelled;
        // An empty label marks a replicate left unlabelled. The index counts from 0 and the fit
        // number from 1, so with 15 replicates the indices 0, 1, 2, 13 and 14 are kept.
        for (std::size_t i = 0; i < c.num_inds; ++i)
            if (!replicate_label(i, c.num_inds, 1e-8).empty()) labelled.push_back(i + 1);
        EXPECT_EQ(labelled, c.labelled) << c.num_inds << " replicates";
    }
    EXPECT_EQ(replicate_label(1, 4, 25.94e-9), "Ind. Fit 2 ($K_d$=25.9 nM)");
    // Values above 1000 nM stay in nM, with one decimal, and do not switch to a larger unit.
    EXPECT_EQ(replicate_label(13, 15, 1.2345e-6), "Ind. Fit 14 ($K_d$=1234.5 nM)");
}

// ------------------------------------------------------------- y limits

TEST(SuperplotYLimits, PointsAndBandWithAMarginOfFifteenHundredths) {
    struct LimitCase {
        const char* what;
        std::vector<double> points, band_low, band_high;
        double low, high;
    };
    // The limits lie 0.15 outside the extremes of points and band together: -0.08 gives -0.23, and
    // a band top of 1.3 gives 1.45. In the NaN case the finite band values -1.0 and 2.0 do not
    // widen the limits either, whereas an infinite band edge passes through.
    const LimitCase cases[] = {
        {"band inside the points", {-0.08, 0.5, 1.05}, {0.0, 0.4}, {0.6, 1.0}, -0.23, 1.2},
        {"band beyond the points", {0.1, 0.9}, {-0.2, 0.3}, {0.5, 1.3}, -0.35, 1.45},
        {"missing points ignored", {NaN, 0.0, 1.0, NaN}, {0.1}, {0.9}, -0.15, 1.15},
        {"NaN band ignored", {0.0, 1.0}, {-1.0, NaN}, {NaN, 2.0}, -0.15, 1.15},
        {"infinite band", {0.0, 1.0}, {-INF, 0.5}, {0.5, INF}, -INF, INF},
    };
    for (const LimitCase& c : cases) {
        const auto [low, high] = superplot_y_limits(c.points, c.band_low, c.band_high);
        for (const auto& [actual, expected] : {std::pair{low, c.low}, std::pair{high, c.high}}) {
            // The difference of two equal infinities is NaN, so a tolerance check would fail;
            // infinite limits are compared exactly.
            if (std::isinf(expected)) {
                EXPECT_EQ(actual, expected) << c.what;
            } else {
                EXPECT_NEAR(actual, expected, 1e-12) << c.what;
            }
        }
    }
}

}  // namespace
}  // namespace mst
