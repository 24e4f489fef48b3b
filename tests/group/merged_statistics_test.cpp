/*
 * Checks how normalized points are pooled by concentration into a table of mean, spread and count,
 * and how fit quality is computed from observed and predicted values. The table columns run in
 * parallel, so one index addresses the same group in each of them. Exact comparison is used where
 * a result must be precisely 0 or infinite, and a tolerant one where rounding may differ.
 */
#include "group/merged_statistics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mst {
namespace {

using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AggregateByConcentration, ExactGroupsAscending) {
    NormalizedPoints all_data;
    // Two replicates; 1e-06 and 1.0000000000000002e-06 differ in the last bit.
    all_data.Conc = {1e-05, 1e-06, 1e-07, 1e-05, 1.0000000000000002e-06, 1e-07};
    // Values pair with concentrations by index, so 1e-07 collects 0.1 and 0.3 from positions 2 and
    // 5.
    all_data.FractionBound = {0.9, 0.5, 0.1, 0.7, 0.4, 0.3};
    const StatsTable t = aggregate_by_concentration(all_data);
    EXPECT_THAT(t.Conc, ElementsAre(1e-07, 1e-06, 1.0000000000000002e-06, 1e-05));
    EXPECT_THAT(t.N, ElementsAre(2, 1, 1, 2));
    EXPECT_DOUBLE_EQ(t.Mean[0], 0.2);
    // The squared deviations add up to 0.02 and are divided by n - 1 = 1; dividing by n would give
    // 0.1 instead.
    EXPECT_DOUBLE_EQ(t.Std[0], std::sqrt(0.02));
    EXPECT_DOUBLE_EQ(t.SEM[0], std::sqrt(0.02) / std::sqrt(2.0));
    // A single value: Std and SEM exactly 0.
    EXPECT_EQ(t.Mean[1], 0.5);
    EXPECT_EQ(t.Std[1], 0.0);
    EXPECT_EQ(t.SEM[1], 0.0);
    EXPECT_DOUBLE_EQ(t.Mean[3], 0.8);
}

TEST(AggregateByConcentration, IdenticalValuesHaveZeroSpread) {
    NormalizedPoints all_data;
    all_data.Conc = {1e-06, 1e-06, 1e-06};
    // Three times 0.1 does not sum to exactly 0.3 in doubles, so deviations from a plainly
    // computed mean could leave a tiny spread where exactly 0 is required.
    all_data.FractionBound = {0.1, 0.1, 0.1};
    const StatsTable t = aggregate_by_concentration(all_data);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.Std[0], 0.0);
    EXPECT_EQ(t.SEM[0], 0.0);
}

TEST(AggregateByConcentration, NaNLeftOutInfiniteKept) {
    NormalizedPoints all_data;
    all_data.Conc = {1e-06, 1e-06, 1e-06, 2e-06, 2e-06, 3e-06};
    all_data.FractionBound = {0.2, kNaN, 0.4, kInf, 0.5, kNaN};
    const StatsTable t = aggregate_by_concentration(all_data);
    // The 3e-06 group keeps its row although its only value is NaN.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.N[0], 2);
    EXPECT_DOUBLE_EQ(t.Mean[0], 0.3);
    EXPECT_EQ(t.N[1], 2);
    EXPECT_EQ(t.Mean[1], kInf);
    EXPECT_EQ(t.Std[1], 0.0);  // not a number -> 0
    // Only NaN: no values, the mean is undefined, SEM = 0 / sqrt(0).
    EXPECT_EQ(t.N[2], 0);
    EXPECT_TRUE(std::isnan(t.Mean[2]));
    EXPECT_EQ(t.Std[2], 0.0);
    EXPECT_TRUE(std::isnan(t.SEM[2]));
}

TEST(CoefficientOfDetermination, RegularAndDegenerate) {
    const std::vector<double> obs{0.0, 0.5, 1.0};
    EXPECT_DOUBLE_EQ(coefficient_of_determination(obs, std::vector<double>{0.0, 0.5, 1.0}), 1.0);
    // Residuals give 0.01 + 0.01 = 0.02 and the spread around the mean 0.5 gives 0.25 + 0.25 =
    // 0.5, hence 0.96.
    EXPECT_DOUBLE_EQ(coefficient_of_determination(obs, std::vector<double>{0.1, 0.5, 0.9}),
                     1.0 - 0.02 / 0.5);
    // All means equal: -inf with residuals, NaN without, also for values
    // whose computed mean is off in the last bit (three times 0.4 averages
    // to 0.4000000000000001).
    for (double level : {0.5, 0.4}) {
        const std::vector<double> flat(3, level);
        // With 0.4, a total spread left tiny by rounding would yield a huge finite number here,
        // and 1 for the perfect match below.
        EXPECT_EQ(coefficient_of_determination(flat, std::vector<double>{0.25, 0.5, 0.75}), -kInf)
            << level;
        EXPECT_TRUE(std::isnan(coefficient_of_determination(flat, flat))) << level;
    }
}

TEST(CalculateAicBic, FormulaAndPerfectFit) {
    const std::vector<double> obs{0.0, 0.5, 1.0, 1.0};
    const std::vector<double> pred{0.1, 0.5, 0.9, 1.0};
    // The last arguments are the parameter count k = 1 and the point count n = 4; the penalties
    // are 2k for AIC and k ln(n) for BIC.
    const auto [aic, bic] = calculate_aic_bic(obs, pred, 1, 4);
    const double mse = 0.02 / 4;
    EXPECT_DOUBLE_EQ(aic, 4 * std::log(mse) + 2);
    EXPECT_DOUBLE_EQ(bic, 4 * std::log(mse) + std::log(4.0));
    // A perfect fit has a mean squared error of 0, whose logarithm is -inf, and the finite
    // penalties cannot change that.
    const auto [aic0, bic0] = calculate_aic_bic(obs, obs, 1, 4);
    EXPECT_EQ(aic0, -kInf);
    EXPECT_EQ(bic0, -kInf);
}

TEST(CalculateSem, StdOverRootN) {
    // The root of 9 is 3, so 0.3 / 3 = 0.1.
    EXPECT_DOUBLE_EQ(calculate_sem(0.3, 9), 0.1);
    EXPECT_EQ(calculate_sem(0.0, 1), 0.0);
}

}  // namespace
}  // namespace mst
