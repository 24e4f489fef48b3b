/*
 * Checks the normal, Student t and F functions against reference figures, then at the edges of
 * their domains. Quantiles and tails are also run against each other, so a change to one side
 * alone shows up. Arguments outside the domain must come back as NaN, while infinite ones must
 * give the exact limit.
 */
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
    // The arguments are the value, then the numerator and denominator degrees of freedom. With 2
    // in the numerator the tail has a closed form: (1 + 2 * 3.7 / 9)^(-4.5) = 0.0672.
    EXPECT_NEAR(fisher_f_sf(3.7, 2, 9), 0.06718835005742521, 1e-14);
}

// Two-sided 95 % quantiles of Student's t (printed tables, six decimals).
TEST(Distributions, StudentTUpperQuantiles) {
    struct Case {
        double q, df, t;
    };
    // q is the area of the upper tail alone: 0.025 is half of the 5 % outside a two-sided 95 %
    // interval, and 0.5 is the median, 0 by symmetry.
    const Case cases[] = {
        {0.025, 1, 12.706205}, {0.025, 2, 4.302653}, {0.025, 4, 2.776445},
        {0.025, 9, 2.262157},  {0.005, 9, 3.249836}, {0.5, 5, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(student_t_isf(c.q, c.df), c.t, 1e-6) << c.q << " df " << c.df;
    }
}

TEST(Distributions, StudentTUpperQuantileInvertsTheTailAtBonferroniLevels) {
    for (const double df : {1.0, 3.0, 12.0, 100.0}) {
        for (const double q : {0.05 / 32, 0.05 / 200, 1e-9}) {
            const double t = student_t_isf(q, df);
            // The ratio makes the tolerance relative; an absolute 1e-9 would accept almost any
            // tail at q = 1e-9. For df = 1 that q puts t near 3.2e8.
            EXPECT_NEAR(student_t_sf(t, df) / q, 1.0, 1e-9) << "q " << q << " df " << df;
        }
    }
    EXPECT_EQ(student_t_isf(0.0, 4), kInf);
    EXPECT_EQ(student_t_isf(1.0, 4), -kInf);
    EXPECT_TRUE(std::isnan(student_t_isf(0.025, 0.0)));
    EXPECT_TRUE(std::isnan(student_t_isf(1.5, 4)));
    EXPECT_TRUE(std::isnan(student_t_isf(NAN, 4)));
}

TEST(Distributions, FarTailKeepsItsDigits) {
    // 1 - cdf would round to 0 here.
    EXPECT_GT(normal_sf(10.0), 0.0);
    // Divided by the reference because an absolute tolerance of 1e-12 would also accept 0.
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
    // An F value is never negative, so the whole distribution lies above 0.
    EXPECT_EQ(fisher_f_sf(0.0, 2, 9), 1.0);
}

}  // namespace
}  // namespace mst
