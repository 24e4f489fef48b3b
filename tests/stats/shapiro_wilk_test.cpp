/*
 * Checks shapiro_wilk from three sides: against tabulated SciPy results, against properties that W
 * and p must have whatever the data, and on input where the formula has no ordinary answer. The
 * sample sizes are chosen to reach the exact case n = 3 as well as the small-n and large-n p-value
 * branches. Bad input has two outcomes that callers must tell apart: too few values throw, while
 * non-finite values give NaN in both fields. A sample without spread gives 1 and 1.
 */
#include "stats/shapiro_wilk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/distributions.hpp"

namespace mst {
namespace {

// One reference sample with its expected statistic w and p-value p; the name only labels failures.
struct ShapiroCase {
    std::string name;
    std::vector<double> values;
    double w;
    double p;
};

// W and p from SciPy 1.10 scipy.stats.shapiro. SciPy runs the algorithm in
// single precision, so its figures agree with ours to about 1e-7 in W and
// 1e-6 in p, not to double precision.
const std::vector<ShapiroCase> kScipyCases = {
    {"n3_exact", {2.1, 3.5, 9.8}, 0.88106811, 0.327547133},
    {"n3_symmetric", {1.0, 2.0, 3.0}, 1, 0.999998927},
    {"n4_ties", {1.0, 1.0, 2.0, 3.0}, 0.863369107, 0.272453278},
    {"n4", {0.31, -0.12, 0.05, 0.44}, 0.959596276, 0.776368439},
    {"n5", {10.2, 9.8, 10.5, 11.9, 10.0}, 0.824797988, 0.127084181},
    {"n6", {-0.021, 0.013, 0.004, -0.008, 0.03, -0.017}, 0.951077819, 0.749002159},
    {"n7_symmetric", {-3.0, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0}, 0.978001654, 0.949288666},
    {"n11",
     {-1.4238, 1.2637, -0.8707, -0.2592, -0.0753, -0.7409, -1.3678, 0.6489, 0.3611, -1.9529,
      2.3474},
     0.967158258, 0.85648936},
    {"n12",
     {6.937, 3.4812, 6.8044, 4.0661, 4.8786, 6.5777, 2.4867, 6.1517, 7.798, 7.6446, 4.4006,
      6.8058},
     0.918438196, 0.273241878},
    {"n15_skewed",
     {0.7426, 0.3721, 0.8098, 0.5035, 0.3346, 0.3136, 0.3492, 0.1624, 1.6988, 2.3718, 3.1929,
      1.2813, 1.6718, 1.0882, 2.1467},
     0.890972555, 0.0693708509},
    {"n16_residuals",
     {-0.03686, 0.007727, 0.009387, -0.003924, 0.038099, -0.002789, -0.001985, -0.033246,
      0.004079, 0.040412, 0.001834, 0.002127, 0.01301, 0.008325, 0.015908, 0.016102},
     0.909953475, 0.116169751},
    {"n20",
     {109.2753, 88.0747, 104.5005, 75.9595, 104.002, 81.0756, 98.9309, 107.1107, 93.7772,
      101.4657, 75.3937, 87.1411, 110.3242, 82.6821, 109.7568, 79.1746, 86.3893, 83.5686,
      100.1072, 108.0154},
     0.9047454, 0.050657589},
    {"n20_ties",
     {1.0, 2.0, 2.0, 3.0, 3.0, 3.0, 4.0, 4.0, 4.0, 4.0, 5.0, 5.0, 5.0, 6.0, 6.0, 7.0, 8.0, 9.0,
      12.0, 20.0},
     0.780703664, 0.000451650849},
};

TEST(ShapiroWilk, AgreesWithScipy) {
    for (const auto& c : kScipyCases) {
        SCOPED_TRACE(c.name);
        const ShapiroResult r = shapiro_wilk(c.values);
        EXPECT_NEAR(r.statistic, c.w, 3e-7);
        // The allowance grows with p: about 3e-6 for the smallest p in the table, 0.00045, and
        // 1.3e-5 for p near 1.
        EXPECT_NEAR(r.pvalue, c.p, 3e-6 + 1e-5 * c.p);
    }
}

TEST(ShapiroWilk, ThreeValuesAreExact) {
    // Equally spaced values are perfectly "normal" for n = 3: W = 1, p = 1.
    const ShapiroResult even = shapiro_wilk(std::vector<double>{1.0, 2.0, 3.0});
    EXPECT_NEAR(even.statistic, 1.0, 1e-15);
    // Much wider than the tolerance on W, because for n = 3 p falls with the square root of 1 - W
    // near W = 1: an error of 1e-15 in W already moves p by about 6e-8.
    EXPECT_NEAR(even.pvalue, 1.0, 1e-7);
    // Two equal values and one apart give the smallest W possible for
    // n = 3, 3/4, where the exact p-value is 0 (SciPy's single precision
    // gives -9e-7 here).
    const ShapiroResult tie = shapiro_wilk(std::vector<double>{5.0, 5.0, 7.0});
    // By hand: the outer values differ by 2, and 2 * 2 / 2 = 2 is the numerator; the squared
    // deviations from 17/3 add up to 8/3, so W = 2 / (8/3) = 3/4.
    EXPECT_NEAR(tie.statistic, 0.75, 1e-15);
    EXPECT_GE(tie.pvalue, 0.0);
    EXPECT_NEAR(tie.pvalue, 0.0, 1e-7);
}

TEST(ShapiroWilk, IndependentOfOrderScaleAndShift) {
    // Picked by position, so a case inserted before it in the table changes which sample is used
    // here.
    const auto& base = kScipyCases[9].values;  // n15_skewed
    const ShapiroResult ref = shapiro_wilk(base);
    std::vector<double> changed;
    // W is a ratio of two squared spreads, so the factor cancels and the shift drops out with the
    // mean. Values of order 1e-9 also show up any absolute threshold on the spread: 3.1929 becomes
    // 8.1929e-9.
    for (double v : base) changed.push_back(v * 1e-9 + 5e-9);
    std::reverse(changed.begin(), changed.end());
    const ShapiroResult r = shapiro_wilk(changed);
    EXPECT_NEAR(r.statistic, ref.statistic, 1e-12);
    EXPECT_NEAR(r.pvalue, ref.pvalue, 1e-10);
}

TEST(ShapiroWilk, NearlyNormalDataKeepsWBelowOne) {
    // Expected normal order statistics: W is close to 1 but 1 - W must stay
    // positive and finite.
    const std::vector<double> v{-1.5341, -0.8871, -0.4888, -0.1573, 0.1573, 0.4888, 0.8871, 1.5341};
    const ShapiroResult r = shapiro_wilk(v);
    EXPECT_LT(r.statistic, 1.0);
    EXPECT_GT(r.statistic, 0.95);
    EXPECT_GT(r.pvalue, 0.8);
    EXPECT_LE(r.pvalue, 1.0);
}

TEST(ShapiroWilk, ValuesMatchingTheCoefficientsGiveWOfOne) {
    // Each set is the test's own coefficient vector (n = 10 takes the small-n
    // p-value branch, n = 12 the large-n one), so W is 1 up to rounding. The
    // rounded 1 - W came out slightly negative here, W above 1 and p NaN.
    const std::vector<std::vector<double>> sets{
        {-0.57371470669038738, -0.32897004648781614, -0.2143490180343989, -0.12279062486575774,
         -0.040088711051024767, 0.040088711051024767, 0.12279062486575774, 0.2143490180343989,
         0.32897004648781614, 0.57371470669038738},
        {-0.54743362603973311, -0.33257798186090087, -0.23454343540360764, -0.15885610209663059,
         -0.092414096495305242, -0.030365466685280007, 0.030365466685280007, 0.092414096495305242,
         0.15885610209663059, 0.23454343540360764, 0.33257798186090087, 0.54743362603973311},
    };
    for (const auto& base : sets) {
        SCOPED_TRACE(base.size());
        // The shift of 0.5 is there to provoke rounding. At scale 3.7e-9 the ten values span only
        // about 4e-9 around 0.5, where doubles lie about 1e-16 apart, so each value is off by
        // roughly 1e-8 of the spread. W is at its maximum here, so such errors enter it squared
        // and stay far below 1e-12.
        for (double scale : {1.0, 3.7e-9, 250.0}) {
            std::vector<double> v;
            for (double x : base) v.push_back(x * scale + 0.5);
            const ShapiroResult r = shapiro_wilk(v);
            // Both bounds are needed: the upper one catches rounding past 1, the lower one a
            // result that is merely capped. A NaN would fail either comparison.
            EXPECT_LE(r.statistic, 1.0) << scale;
            EXPECT_GT(r.statistic, 1.0 - 1e-12) << scale;
            EXPECT_LE(r.pvalue, 1.0) << scale;
            EXPECT_GT(r.pvalue, 0.999) << scale;
        }
    }
}

TEST(ShapiroWilk, LargeSamplesSeparateNormalFromOtherShapes) {
    // Quantiles at (i + 0.5) / n of three distributions, up to n = 5000.
    for (std::size_t n : {200u, 5000u}) {
        SCOPED_TRACE(n);
        std::vector<double> normal, uniform, exponential;
        for (std::size_t i = 0; i < n; ++i) {
            // The half step keeps u strictly between 0 and 1: for n = 200 it runs from 0.0025 to
            // 0.9975. At 0 or 1 the normal quantile is infinite, and so is the exponential one at
            // 1. Fixed quantiles instead of random draws also make the outcome the same in each
            // run.
            const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            normal.push_back(normal_quantile(u));
            uniform.push_back(u);
            // Inverse of the exponential distribution function 1 - exp(-x); log1p keeps the digits
            // of a small u that 1 - u would lose.
            exponential.push_back(-std::log1p(-u));
        }
        const ShapiroResult r_normal = shapiro_wilk(normal);
        EXPECT_GT(r_normal.statistic, 0.999);
        EXPECT_LE(r_normal.statistic, 1.0);
        EXPECT_GT(r_normal.pvalue, 0.5);
        EXPECT_LE(r_normal.pvalue, 1.0);
        for (const auto* other : {&uniform, &exponential}) {
            const ShapiroResult r = shapiro_wilk(*other);
            EXPECT_GT(r.statistic, 0.8);
            EXPECT_LT(r.statistic, 0.96);
            // Zero is allowed, since p can become too small for a double when n is large.
            EXPECT_GE(r.pvalue, 0.0);
            EXPECT_LT(r.pvalue, 1e-5);
        }
    }
}

TEST(ShapiroWilk, NonFiniteValuesGiveNaNWithoutThrowing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN has no place in a sorted order, so it is tried at the front, in the middle and alone.
    // Four NaN values must not pass as an all-equal sample, which would give 1 and 1. Infinities
    // of either sign make the mean infinite and the deviations undefined.
    const std::vector<std::vector<double>> sets{
        {nan, 1.0, 2.0},
        {1.0, 2.0, 3.0, 4.0, nan, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0},
        {nan, nan, nan, nan},
        {1.0, 2.0, inf},
        {-inf, 0.5, 0.1, 0.2, 0.3},
    };
    for (const auto& v : sets) {
        SCOPED_TRACE(v.size());
        const ShapiroResult r = shapiro_wilk(v);
        EXPECT_TRUE(std::isnan(r.statistic));
        EXPECT_TRUE(std::isnan(r.pvalue));
    }
}

TEST(ShapiroWilk, FewerThanThreeValuesThrow) {
    for (const std::vector<double>& v : {std::vector<double>{}, std::vector<double>{1.0},
                                         std::vector<double>{1.0, 2.0}}) {
        // Written out instead of using EXPECT_THROW because the message is checked too; an
        // exception of another type leaves the loop and fails the test.
        try {
            shapiro_wilk(v);
            ADD_FAILURE() << "no exception for " << v.size() << " values";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Data must be at least length 3.");
        }
    }
}

TEST(ShapiroWilk, AllEqualValuesGiveOneAndOne) {
    // Without spread W would be 0 / 0, so the result has to be set directly and is compared
    // exactly. The sizes cover n = 3, a small n and the large-n branch.
    for (std::size_t n : {3u, 4u, 12u}) {
        const ShapiroResult r = shapiro_wilk(std::vector<double>(n, 0.0));
        EXPECT_EQ(r.statistic, 1.0);
        EXPECT_EQ(r.pvalue, 1.0);
    }
    // Repeats the check with a value that has no exact binary form, where a computed mean could
    // leave a tiny spread.
    const ShapiroResult r = shapiro_wilk(std::vector<double>{0.1, 0.1, 0.1, 0.1});
    EXPECT_EQ(r.statistic, 1.0);
    EXPECT_EQ(r.pvalue, 1.0);
}

}  // namespace
}  // namespace mst
