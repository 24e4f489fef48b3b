/*
 * Checks the functions that turn an axis range into tick positions and tick positions into labels,
 * for linear and logarithmic axes. They work on plain numbers and strings, so no figure or font is
 * needed. Positions are mostly compared with a tolerance, labels character by character.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plot/ticks.hpp"

namespace mst::plot {
namespace {

struct LinearCase {
    double lo, hi;
    // Upper limit for the intervals, not the ticks: `count` may be one higher.
    int bins;
    double first, step;  // expected first tick and step
    int count;
};

// Expected values worked out by hand from the nice-step rule (steps 1, 2, 2.5,
// 5 × 10^k, the smallest step giving at most `bins` intervals).
TEST(LinearTicks, PicksTheSmallestNiceStepWithinTheBinCount) {
    // For 0 to 1 a step of 0.1 would need ten intervals, one more than the nine allowed, so 0.2 is
    // taken. For the residual panel 0.01 would need 13 intervals, from -0.07 to 0.06, while 0.02
    // needs seven and gives eight ticks.
    const LinearCase cases[] = {
        {0.0, 1.0, 9, 0.0, 0.2, 6},         // 0, 0.2, ..., 1
        {-0.23, 1.2, 9, -0.4, 0.2, 9},      // superplot y range: -0.4 ... 1.2
        {-2.0, 2.0, 9, -2.0, 0.5, 9},
        {0.5, 3.5, 6, 0.5, 0.5, 7},
        {-0.0627, 0.0517, 9, -0.08, 0.02, 8},  // residual panel: -0.08 ... 0.06
        {0.0, 3.15, 9, 0.0, 0.5, 8},
        {5.0, 9.1, 5, 5.0, 1.0, 6},         // 5 ... 10
        {0.0, 100.0, 4, 0.0, 25.0, 5},
    };
    for (const auto& c : cases) {
        const std::vector<double> t = nice_linear_ticks(c.lo, c.hi, c.bins);
        ASSERT_EQ(static_cast<int>(t.size()), c.count) << c.lo << ".." << c.hi;
        EXPECT_NEAR(t.front(), c.first, 1e-12) << c.lo << ".." << c.hi;
        for (std::size_t i = 1; i < t.size(); ++i) EXPECT_NEAR(t[i] - t[i - 1], c.step, 1e-12);
        // The ticks cover the range and reach at most one step beyond it.
        EXPECT_LE(t.front(), c.lo + 1e-12);
        EXPECT_GE(t.back(), c.hi - 1e-12);
        EXPECT_GT(t.front(), c.lo - c.step - 1e-12);
    }
}

TEST(LinearTicks, LargeOffsetAndZeroCrossingStayClean) {
    const auto t = nice_linear_ticks(1000.1, 1000.9, 8);
    ASSERT_GE(t.size(), 2u);
    // Looser than above, because doubles near 1000 lie about 1e-13 apart and the difference of two
    // ticks carries that rounding.
    EXPECT_NEAR(t[1] - t[0], 0.1, 1e-9);
    const auto z = nice_linear_ticks(-0.3, 0.3, 6);
    // The search compares exactly. Adding 0.1 three times to -0.3 leaves a remainder of about
    // 3e-17, which would not be found as zero.
    EXPECT_NE(std::find(z.begin(), z.end(), 0.0), z.end()) << "a tick exactly at zero";
}

TEST(TickLabels, UseOneDecimalCountAndTheHyphenMinus) {
    const struct {
        std::vector<double> ticks;
        std::vector<std::string> labels;
    } cases[] = {
        {{-0.2, 0.0, 0.2, 0.4}, {"-0.2", "0.0", "0.2", "0.4"}},
        {{0.0, 0.25, 0.5}, {"0.00", "0.25", "0.50"}},
        {{-0.06, -0.04, 0.0}, {"-0.06", "-0.04", "0.00"}},
        {{-2, -1, 0, 1}, {"-2", "-1", "0", "1"}},
        {{-1e-17, 0.5}, {"0.0", "0.5"}},  // no "-0.0"
        {{5.0, 10.0, 15.0}, {"5", "10", "15"}},
    };
    // The tick needing the most decimals sets the count for all: 0.25 turns 0 into "0.00" and 0.5
    // into "0.50".
    for (const auto& c : cases) EXPECT_EQ(linear_tick_labels(c.ticks), c.labels);
    for (const auto& label : linear_tick_labels({-1.5, -0.5}))
        EXPECT_EQ(label.find("\u2212"), std::string::npos) << "no typographic minus";
    // The second argument switches to the typographic minus, U+2212.
    EXPECT_EQ(linear_tick_labels({-1.5}, true).front(), "\u22121.5");
}

TEST(LogTicks, DecadesMinorTicksAndPowerOfTenLabels) {
    const auto major = log_major_ticks(3.3e-11, 9e-5, 9);
    // Both ends are widened to whole decades, so exponents -11 to -4 make eight ticks.
    ASSERT_EQ(major.size(), 8u);  // 1e-11 ... 1e-4
    EXPECT_DOUBLE_EQ(major.front(), 1e-11);
    EXPECT_DOUBLE_EQ(major.back(), 1e-4);

    // Forty decades in at most five intervals means skipping decades, at least eight per step; the
    // ticks must still fall on whole powers of ten.
    const auto strided = log_major_ticks(1e-20, 1e20, 5);
    EXPECT_LE(strided.size(), 6u);
    for (double t : strided) EXPECT_NEAR(std::log10(t), std::round(std::log10(t)), 1e-9);

    const auto minor = log_minor_ticks(1e-10, 1e-9);
    // Only the multiples 2 to 9 are minor ticks; the decades themselves belong to the major ones.
    ASSERT_EQ(minor.size(), 8u);
    EXPECT_DOUBLE_EQ(minor.front(), 2e-10);
    EXPECT_DOUBLE_EQ(minor.back(), 9e-10);
    EXPECT_TRUE(log_minor_ticks(1e-30, 1e5).empty()) << "too many decades for minor ticks";

    const struct {
        double v;
        const char* label;
    } labels[] = {{1e-10, "$10^{-10}$"}, {1e-5, "$10^{-5}$"}, {1.0, "$10^{0}$"}, {1e3, "$10^{3}$"}};
    // The labels are math text, with the exponent in braces so that all its characters are raised.
    // 1 is written as a power too, like its neighbours.
    for (const auto& c : labels) EXPECT_EQ(log_tick_label(c.v), c.label);
    EXPECT_EQ(log_tick_label(1e-7, true), "$10^{\u22127}$");
}

}  // namespace
}  // namespace mst::plot
