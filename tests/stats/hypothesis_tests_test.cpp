#include "stats/hypothesis_tests.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

using Values = std::vector<double>;

const Values kA{7.41, 7.52, 7.63, 7.39};
const Values kB{7.12, 7.25, 7.30, 7.08, 7.22};
const Values kC{5.43, 5.51, 5.38};

// Reference p-values from SciPy 1.10 scipy.stats.ttest_ind (equal_var=True).
TEST(PooledTTest, MatchesScipy) {
    EXPECT_NEAR(pooled_t_test_pvalue(kA, kB), 0.003302303460134622, 1e-13);
    EXPECT_NEAR(pooled_t_test_pvalue(kB, kA), 0.003302303460134622, 1e-13);
    EXPECT_NEAR(pooled_t_test_pvalue(Values{1.0, 2.0, 3.0}, Values{1.5, 2.5, 3.5}),
                0.5733922538253555, 1e-13);
}

TEST(PooledTTest, SingleValueGroupAddsNoSumOfSquares) {
    // df = 4 + 1 - 2 = 3; the reference was computed from the pooled
    // formula with scipy.stats.t.sf (ttest_ind itself gives NaN here).
    EXPECT_NEAR(pooled_t_test_pvalue(kA, Values{7.0}), 0.029273492637429725, 1e-12);
    EXPECT_NEAR(pooled_t_test_pvalue(Values{7.0}, kA), 0.029273492637429725, 1e-12);
}

TEST(PooledTTest, DegenerateCasesDecidedOnValues) {
    struct Case {
        const char* name;
        Values a;
        Values b;
        double expected;  // NaN: undefined
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"two single values", {6.1}, {7.2}, nan},
        {"two equal single values", {6.1}, {6.1}, nan},
        {"identical within, different between", {6.1, 6.1, 6.1}, {5.5, 5.5}, 0.0},
        {"single vs identical group, different", {6.1}, {5.5, 5.5}, 0.0},
        // Rounded means of these would differ by an ulp and give a tiny
        // non-zero spread; on the values they are all equal.
        {"all values equal", {0.1, 0.1, 0.1}, {0.1, 0.1}, nan},
        {"empty group", {}, {1.0, 2.0}, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double p = pooled_t_test_pvalue(c.a, c.b);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(p)) << p;
        } else {
            EXPECT_EQ(p, c.expected);
        }
    }
}

// Reference F and p from SciPy 1.10 scipy.stats.f_oneway.
TEST(OneWayAnova, MatchesScipy) {
    const AnovaResult three = one_way_anova({kA, kB, kC});
    EXPECT_NEAR(three.f_statistic, 466.06269384138807, 1e-9);
    EXPECT_NEAR(three.p_value, 8.178574079237481e-10, 1e-20);
    const AnovaResult two = one_way_anova({kA, kB});
    EXPECT_NEAR(two.f_statistic, 19.035308694588473, 1e-10);
    EXPECT_NEAR(two.p_value, 0.003302303460134627, 1e-13);
    // With two groups the F-test and the pooled t-test agree.
    EXPECT_NEAR(two.p_value, pooled_t_test_pvalue(kA, kB), 1e-13);
    const AnovaResult single = one_way_anova({kA, {6.9}, kC});
    EXPECT_NEAR(single.f_statistic, 399.13757559097877, 1e-9);
    EXPECT_NEAR(single.p_value, 3.056779974055248e-06, 1e-16);
}

TEST(OneWayAnova, DegenerateCasesDecidedOnValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const AnovaResult singles = one_way_anova({{6.1}, {7.2}, {5.0}});
    EXPECT_TRUE(std::isnan(singles.f_statistic));
    EXPECT_TRUE(std::isnan(singles.p_value));

    const AnovaResult all_same = one_way_anova({{0.1, 0.1, 0.1}, {0.1, 0.1}, {0.1}});
    EXPECT_TRUE(std::isnan(all_same.f_statistic));
    EXPECT_TRUE(std::isnan(all_same.p_value));

    const AnovaResult separated = one_way_anova({{6.1, 6.1, 6.1}, {5.5, 5.5}, {7.0}});
    EXPECT_EQ(separated.f_statistic, inf);
    EXPECT_EQ(separated.p_value, 0.0);

    // One group with spread is enough for the ordinary formula.
    const AnovaResult ordinary = one_way_anova({{6.1, 6.1, 6.1}, {5.5, 5.6}});
    EXPECT_TRUE(std::isfinite(ordinary.f_statistic));
    EXPECT_GT(ordinary.p_value, 0.0);
    EXPECT_LT(ordinary.p_value, 0.001);
}

}  // namespace
}  // namespace mst
