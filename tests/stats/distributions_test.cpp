#include "stats/distributions.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reference values from SciPy 1.10 (scipy.stats.norm.ppf, t.sf, f.sf).
TEST(Distributions, ReferenceValues) {
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-14);
    EXPECT_NEAR(normal_quantile(0.025), -1.959963984540054, 1e-14);
    EXPECT_DOUBLE_EQ(normal_cdf(0.0), 0.5);
    EXPECT_NEAR(normal_cdf(1.959963984540054), 0.975, 1e-15);
    EXPECT_NEAR(normal_sf(1.959963984540054), 0.025, 1e-15);
    EXPECT_NEAR(student_t_sf(2.5, 7), 0.020496109292876437, 1e-14);
    EXPECT_DOUBLE_EQ(student_t_sf(0.0, 3), 0.5);
    EXPECT_NEAR(fisher_f_sf(3.7, 2, 9), 0.06718835005742521, 1e-14);
}

TEST(Distributions, FarTailKeepsItsDigits) {
    // 1 - cdf would round to 0 here.
    EXPECT_GT(normal_sf(10.0), 0.0);
    EXPECT_NEAR(normal_sf(10.0) / 7.61985302416047e-24, 1.0, 1e-12);
    EXPECT_GT(student_t_sf(60.0, 10), 0.0);
}

TEST(Distributions, DomainErrorsGiveNaNNotExceptions) {
    EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
    EXPECT_TRUE(std::isnan(normal_quantile(-0.1)));
    EXPECT_TRUE(std::isnan(normal_quantile(NAN)));
    EXPECT_TRUE(std::isnan(normal_cdf(NAN)));
    EXPECT_TRUE(std::isnan(student_t_sf(1.0, 0.0)));
    EXPECT_TRUE(std::isnan(student_t_sf(1.0, -2.0)));
    EXPECT_TRUE(std::isnan(student_t_sf(NAN, 4.0)));
    EXPECT_TRUE(std::isnan(fisher_f_sf(2.0, 0.0, 5.0)));
    EXPECT_TRUE(std::isnan(fisher_f_sf(2.0, 1.0, 0.0)));
    EXPECT_TRUE(std::isnan(fisher_f_sf(NAN, 1.0, 5.0)));
}

TEST(Distributions, InfiniteArgumentsGiveTheirLimits) {
    EXPECT_EQ(normal_quantile(0.0), -kInf);
    EXPECT_EQ(normal_quantile(1.0), kInf);
    EXPECT_EQ(normal_cdf(-kInf), 0.0);
    EXPECT_EQ(normal_sf(kInf), 0.0);
    EXPECT_EQ(student_t_sf(kInf, 3), 0.0);
    EXPECT_EQ(student_t_sf(-kInf, 3), 1.0);
    EXPECT_EQ(fisher_f_sf(kInf, 2, 9), 0.0);
    EXPECT_EQ(fisher_f_sf(0.0, 2, 9), 1.0);
}

}  // namespace
}  // namespace mst
