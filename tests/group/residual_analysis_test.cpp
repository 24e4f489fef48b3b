#include "group/residual_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "group/group_analysis.hpp"
#include "group/group_test_support.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ResidualStatistics, PopulationSpreadAndRmseOfTheResiduals) {
    // Residuals 0.1, -0.1, 0: mean 0, deviation with divisor m, RMSE equal to it.
    ResidualStats s = residual_statistics({0.6, 0.4, 0.5}, {0.5, 0.5, 0.5});
    EXPECT_NEAR(s.residual_mean, 0.0, 1e-17);
    EXPECT_NEAR(s.residual_std, std::sqrt(0.02 / 3.0), 1e-15);
    EXPECT_NEAR(s.residual_rmse, s.residual_std, 1e-15);
    EXPECT_GT(s.shapiro_statistic, 0.0);
    EXPECT_LE(s.shapiro_statistic, 1.0);

    // With a non-zero mean: rmse^2 = std^2 + mean^2.
    s = residual_statistics({0.3, 0.1, 0.45, 0.2}, {0.0, 0.0, 0.0, 0.0});
    EXPECT_NEAR(s.residual_mean, 0.2625, 1e-15);
    EXPECT_NEAR(s.residual_rmse * s.residual_rmse,
                s.residual_std * s.residual_std + s.residual_mean * s.residual_mean, 1e-15);

    // All residuals zero: no failure, a record all the same.
    s = residual_statistics({0.1, 0.5, 0.9}, {0.1, 0.5, 0.9});
    EXPECT_EQ(s.residual_std, 0.0);
    EXPECT_EQ(s.residual_rmse, 0.0);
}

TEST(ResidualStatistics, FewerThanThreeResidualsFail) {
    for (std::size_t m : {1u, 2u}) {
        const std::vector<double> obs(m, 0.5);
        const std::vector<double> pred(m, 0.4);
        EXPECT_THROW(residual_statistics(obs, pred), std::exception) << m;
    }
}

TEST(FitGlobalModel, SingleConcentrationHasAnInfiniteError) {
    // One concentration: as many observations as parameters, so the error
    // is infinite and so is the interval.
    StatsTable one;
    one.Conc = {1e-7};
    one.Mean = {0.6};
    const GlobalFitResult fit = fit_global_model(one, 2e-08);
    EXPECT_EQ(fit.kd_error, kInf);
    EXPECT_EQ(fit.ci_95_lower, -kInf);
    EXPECT_EQ(fit.ci_95_upper, kInf);
    EXPECT_NEAR(fit.y_pred[0], 0.6, 1e-6);
}

}  // namespace
}  // namespace mst
