/*
 * Checks the binding model from a single bound fraction up to whole curves. The first tests pin
 * the fraction at points with a known answer, then its limits and how it passes NaN on. The later
 * ones check that the curve functions place this fraction between two signal levels, element by
 * element, and that the fraction form equals the signal form exactly at levels 0 and 1.
 */
#include "fit/binding_model.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct FractionCase {
    const char* what;
    double x;
    double kd;
    double expected;
    double tolerance;
};

TEST(BindingFraction, KnownValues) {
    // In the tight-binding row nearly all the ligand is bound, so the fraction is 1e-08 / 2e-08 =
    // 0.5. The row without ligand has zero tolerance and so demands exactly 0.
    const FractionCase cases[] = {
        {"no ligand binds nothing", 0.0, 2e-08, 0.0, 0.0},
        {"x = T = kd gives (3 - sqrt 5) / 2", 2e-08, 2e-08, (3.0 - std::sqrt(5.0)) / 2.0, 1e-12},
        {"saturating ligand binds nearly all", 1e-3, 2e-08, 1.0, 1e-4},
        {"tight binding titrates stoichiometrically", 1e-08, 1e-12, 0.5, 1e-4},
        {"kd far above x: fraction about x / (x + kd)", 1e-06, 1e-03, 1e-06 / (1e-06 + 1e-03), 1e-5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(binding_fraction(c.x, c.kd, kTarget), c.expected, c.tolerance) << c.what;
    }
}

TEST(BindingFraction, StaysWithinZeroAndLigandRatio) {
    for (double kd : {1e-12, 1e-9, 2e-8, 1e-6, 1.0}) {
        for (double x = 1e-12; x < 1e-2; x *= 3.7) {
            const double f = binding_fraction(x, kd, kTarget);
            EXPECT_GE(f, 0.0) << "x=" << x << " kd=" << kd;
            EXPECT_LE(f, 1.0 + 1e-12) << "x=" << x << " kd=" << kd;
            // Bound target cannot exceed the ligand present: at x = 1e-12 the limit is 1e-12 /
            // 2e-08 = 5e-05. The slack is relative because the limit itself can be this small.
            EXPECT_LE(f, x / kTarget * (1.0 + 1e-9)) << "x=" << x << " kd=" << kd;
        }
    }
}

TEST(BindingFraction, NotANumberPassesThrough) {
    EXPECT_TRUE(std::isnan(binding_fraction(kNan, 2e-08, kTarget)));
    EXPECT_TRUE(std::isnan(binding_fraction(1e-6, kNan, kTarget)));
    // (inf)^2 - inf = NaN: the clamp must not turn it into 0.
    EXPECT_TRUE(std::isnan(binding_fraction(kInf, 2e-08, kTarget)));
}

TEST(SignalModel, MapsFractionOntoTheTwoLevels) {
    const std::vector<double> x{0.0, 2e-08, 1e-3};
    const auto y = mst_binding_model_constrained(x, 2e-08, 800.0, 850.0, kTarget);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(y[0], 800.0);  // free target
    EXPECT_NEAR(y[1], 800.0 + 50.0 * (3.0 - std::sqrt(5.0)) / 2.0, 1e-9);
    EXPECT_NEAR(y[2], 850.0, 50.0 * 1e-4);  // nearly f_bound
}

TEST(SignalModel, FallsWhenBoundSignalIsLower) {
    std::vector<double> x;
    for (double c = 1e-10; c < 1e-4; c *= 2.0) x.push_back(c);
    const auto y = mst_binding_model_constrained(x, 5e-08, 900.0, 850.0, kTarget);
    for (std::size_t i = 1; i < y.size(); ++i) EXPECT_LT(y[i], y[i - 1]) << "at " << x[i];
    // Saturation is approached but not reached: the last x is about 5.2e-05, which leaves near 0.1
    // % of the target free and the signal about 0.05 above 850.
    EXPECT_GT(y.back(), 850.0);
    EXPECT_LT(y.front(), 900.0);
}

TEST(SignalModel, InfiniteConcentrationSpoilsOnlyItsElement) {
    const std::vector<double> x{1e-9, kInf, 1e-6};
    const auto y = mst_binding_model_constrained(x, 2e-08, 800.0, 850.0, kTarget);
    EXPECT_TRUE(std::isnan(y[1]));
    // Exact equality with a one-element call shows that the infinite neighbour changes no bit of
    // the finite results.
    EXPECT_EQ(y[0], mst_binding_model_constrained(std::vector<double>{1e-9}, 2e-08, 800.0, 850.0, kTarget)[0]);
    EXPECT_EQ(y[2], mst_binding_model_constrained(std::vector<double>{1e-6}, 2e-08, 800.0, 850.0, kTarget)[0]);
}

TEST(GlobalModel, IsTheSignalFormWithLevelsZeroAndOne) {
    std::vector<double> x;
    for (double c = 1e-11; c < 1e-3; c *= 1.9) x.push_back(c);
    const auto fraction = global_binding_model(x, 3.3e-07, kTarget);
    const auto signal = mst_binding_model_constrained(x, 3.3e-07, 0.0, 1.0, kTarget);
    std::vector<double> into(x.size());
    global_binding_model(x, 3.3e-07, kTarget, std::span<double>(into));
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(fraction[i], signal[i]);
        EXPECT_EQ(fraction[i], into[i]);
        EXPECT_EQ(fraction[i], binding_fraction(x[i], 3.3e-07, kTarget));
    }
}

}  // namespace
}  // namespace mst
