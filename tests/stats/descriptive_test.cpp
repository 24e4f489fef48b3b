/*
 * Checks the mean, sample standard deviation, standard error and equality test on small samples,
 * including ones too small for a result, where NaN is expected.
 */
#include "stats/descriptive.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

TEST(Descriptive, MeanStdAndStandardError) {
    // The sum 40 over 8 values gives 5; the squared deviations add up to 32, which is divided by n
    // - 1 = 7, not by 8.
    const std::vector<double> v{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0};
    EXPECT_DOUBLE_EQ(mean(v), 5.0);
    EXPECT_DOUBLE_EQ(sample_std(v), std::sqrt(32.0 / 7.0));
    EXPECT_DOUBLE_EQ(standard_error(v), std::sqrt(32.0 / 7.0) / std::sqrt(8.0));
}

TEST(Descriptive, UndefinedForTooFewValues) {
    const std::vector<double> none;
    const std::vector<double> one{12.5e-9};
    EXPECT_TRUE(std::isnan(mean(none)));
    EXPECT_DOUBLE_EQ(mean(one), 12.5e-9);
    EXPECT_TRUE(std::isnan(sample_std(one)));
    EXPECT_TRUE(std::isnan(standard_error(one)));
    EXPECT_TRUE(std::isnan(sample_std(none)));
}

TEST(Descriptive, IdenticalValuesHaveExactlyZeroSpread) {
    // The rounded mean of three 0.1 values is not 0.1, so deviations from it
    // would leave a tiny spread; the spread is decided on the values.
    const std::vector<double> v{0.1, 0.1, 0.1};
    ASSERT_NE(mean(v), 0.1);
    EXPECT_EQ(sample_std(v), 0.0);
    EXPECT_EQ(standard_error(v), 0.0);
    const std::vector<double> pkd(5, 6.109789);
    EXPECT_EQ(sample_std(pkd), 0.0);
}

TEST(Descriptive, AllEqual) {
    EXPECT_TRUE(all_equal(std::vector<double>{}));
    EXPECT_TRUE(all_equal(std::vector<double>{3.0}));
    EXPECT_TRUE(all_equal(std::vector<double>{3.0, 3.0}));
    // nextafter gives the closest double above 3.0, so the comparison has to be exact, without a
    // tolerance.
    EXPECT_FALSE(all_equal(std::vector<double>{3.0, std::nextafter(3.0, 4.0)}));
    // NaN compares unequal to itself, so a sample of NaN values does not count as equal.
    EXPECT_FALSE(all_equal(std::vector<double>{NAN, NAN}));
}

}  // namespace
}  // namespace mst
