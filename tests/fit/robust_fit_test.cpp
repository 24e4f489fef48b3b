#include "fit/robust_fit.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit/binding_model.hpp"
#include "fit/reference_cases.hpp"

namespace mst {
namespace {

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;
// The default replicate fit: 20 nM target, at most two outliers.
constexpr RobustFitSettings kDefaultFit{kTarget, 2};

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string mask_text(const std::vector<bool>& mask) {
    std::string s;
    for (bool b : mask) s += b ? '1' : '0';
    return s;
}

double relative(double a, double b) { return std::abs(a - b) / std::abs(b); }

// 16 two-fold dilutions from 10 uM.
const std::vector<double> kDilution{1e-05,        5e-06,          2.5e-06,       1.25e-06,
                                    6.25e-07,     3.125e-07,      1.5625e-07,    7.8125e-08,
                                    3.90625e-08,  1.953125e-08,   9.765625e-09,  4.8828125e-09,
                                    2.44140625e-09, 1.220703125e-09, 6.103515625e-10,
                                    3.0517578125e-10};

// --- start vector ----------------------------------------------------------------

struct StartCase {
    const char* what;
    std::vector<double> x;
    std::vector<double> y;
    double f_unbound;
    double f_bound;
};

TEST(FitStartVector, OrdersTheLevelsByTheDirectionOfTheSignal) {
    const StartCase cases[] = {
        {"rising", {1e-9, 1e-8, 1e-7, 1e-6}, {800, 805, 820, 830}, 800, 830},
        {"falling", {1e-9, 1e-8, 1e-7, 1e-6}, {830, 820, 805, 800}, 830, 800},
        {"falling, file order descending", {1e-6, 1e-7, 1e-8, 1e-9}, {800, 805, 820, 830}, 830,
         800},
        {"equal side means count as rising", {1, 2, 3, 4}, {5, 1, 1, 5}, 1, 5},
        {"all x equal: both sides empty", {2, 2, 2}, {9, 3, 7}, 3, 9},
        {"single point: both sides empty", {1e-8}, {812}, 812, 812},
        // Odd count: the point at the median (x = 3, y = 100) is on neither
        // side; with it the low side would be the larger.
        {"median point belongs to no side", {1, 2, 3, 4, 5}, {10, 10, 100, 11, 11}, 10, 100},
        // Even count: the median 2.5 lies between points; sides (1, 2) and (3, 4).
        {"even count splits between the middle points", {4, 1, 3, 2}, {1, 6, 2, 5}, 6, 1},
    };
    for (const auto& c : cases) {
        const ReplicateParams p = fit_start_vector(c.x, c.y);
        EXPECT_EQ(p[0], 2e-08) << c.what;
        EXPECT_EQ(p[1], c.f_unbound) << c.what;
        EXPECT_EQ(p[2], c.f_bound) << c.what;
    }
}

TEST(FitStartVector, EmptyInputThrows) {
    EXPECT_THROW(fit_start_vector({}, {}), std::exception);
}

// --- one subset ------------------------------------------------------------------

TEST(FitSubset, RmseIsOverThePointsNotTheDegreesOfFreedom) {
    const auto& rep = test::reference_replicates().front();
    const SubsetFit fit = fit_subset(rep.x, rep.y, kTarget);
    ASSERT_TRUE(fit.popt);
    const auto& p = *fit.popt;
    const auto pred = mst_binding_model_constrained(rep.x, p[0], p[1], p[2], kTarget);
    double s = 0.0;
    for (std::size_t i = 0; i < pred.size(); ++i) s += (rep.y[i] - pred[i]) * (rep.y[i] - pred[i]);
    EXPECT_NEAR(fit.rmse, std::sqrt(s / static_cast<double>(pred.size())), 1e-12);
}

TEST(FitSubset, FitterFailureBecomesNothingAndInfinity) {
    std::vector<double> x(kDilution.begin(), kDilution.begin() + 5);
    const std::vector<double> y{830, 829, kInf, 812, 801};
    const SubsetFit bad_y = fit_subset(x, y, kTarget);
    EXPECT_FALSE(bad_y.popt);
    EXPECT_EQ(bad_y.rmse, kInf);
    x[1] = kInf;
    const std::vector<double> fine_y{830, 829, 825, 812, 801};
    const SubsetFit bad_x = fit_subset(x, fine_y, kTarget);
    EXPECT_FALSE(bad_x.popt);
    EXPECT_EQ(bad_x.rmse, kInf);
}

TEST(FitSubset, EmptySubsetThrowsOutsideTheGuard) {
    EXPECT_THROW(fit_subset({}, {}, kTarget), std::exception);
}

// --- the search ------------------------------------------------------------------

TEST(FindBestRobustFit, FailsWhenItReachesTheEmptySubset) {
    for (std::size_t n : {0u, 1u, 2u}) {
        const std::vector<double> x(kDilution.begin(), kDilution.begin() + n);
        const std::vector<double> y(n, 815.0);
        EXPECT_THROW(find_best_robust_fit(x, y, kDefaultFit), std::exception) << "n=" << n;
    }
    const std::vector<double> x3(kDilution.begin(), kDilution.begin() + 3);
    const std::vector<double> y3{830, 820, 801};
    const RobustFit three = find_best_robust_fit(x3, y3, kDefaultFit);
    EXPECT_TRUE(three.best_popt);
    EXPECT_EQ(three.best_mask.size(), 3u);
}

TEST(FindBestRobustFit, MatchesReferenceSearchOnExampleReplicates) {
    for (const auto& rep : test::reference_replicates()) {
        const RobustFit fit = find_best_robust_fit(rep.x, rep.y, kDefaultFit);
        ASSERT_TRUE(fit.best_popt) << rep.name;
        EXPECT_EQ(mask_text(fit.best_mask), rep.best_mask) << rep.name;
        EXPECT_LT(relative((*fit.best_popt)[0], rep.best_popt[0]), 1e-6) << rep.name;
        EXPECT_LT(relative((*fit.best_popt)[1], rep.best_popt[1]), 1e-9) << rep.name;
        EXPECT_LT(relative((*fit.best_popt)[2], rep.best_popt[2]), 1e-9) << rep.name;
        EXPECT_LT(relative(fit.best_rmse, rep.best_score), 1e-9) << rep.name;
    }
}

TEST(FindBestRobustFit, ScoreIsRmseTimesMultiplicativePenalty) {
    for (const auto& rep : test::reference_replicates()) {
        const RobustFit fit = find_best_robust_fit(rep.x, rep.y, kDefaultFit);
        std::vector<double> x, y;
        int dropped = 0;
        for (std::size_t i = 0; i < rep.x.size(); ++i) {
            if (!fit.best_mask[i]) {
                ++dropped;
                continue;
            }
            x.push_back(rep.x[i]);
            y.push_back(rep.y[i]);
        }
        const SubsetFit winner = fit_subset(x, y, kTarget);
        ASSERT_TRUE(winner.popt);
        EXPECT_EQ(fit.best_rmse, winner.rmse * (1.0 + dropped * 0.05)) << rep.name;
        EXPECT_EQ(*fit.best_popt, *winner.popt) << rep.name;
    }
}

TEST(FindBestRobustFit, FallingSignalIsFittedWithFallingLevels) {
    const auto& cases = test::reference_replicates();
    const auto it = std::find_if(cases.begin(), cases.end(),
                                 [](const auto& c) { return c.name == "falling_1"; });
    ASSERT_NE(it, cases.end());
    const ReplicateParams start = fit_start_vector(it->x, it->y);
    EXPECT_GT(start[1], start[2]);
    const RobustFit fit = find_best_robust_fit(it->x, it->y, kDefaultFit);
    ASSERT_TRUE(fit.best_popt);
    EXPECT_GT((*fit.best_popt)[1], (*fit.best_popt)[2]);
}

TEST(FindBestRobustFit, EqualScoresKeepTheEarliestSubset) {
    // A flat signal is reproduced exactly by every subset (score 0): the full
    // set, met first, must stay the winner.
    const std::vector<double> y(16, 815.25);
    const RobustFit flat = find_best_robust_fit(kDilution, y, kDefaultFit);
    EXPECT_EQ(mask_text(flat.best_mask), std::string(16, '1'));
    EXPECT_EQ(flat.best_rmse, 0.0);

    // Points 2 and 3 are identical and off the curve; point 9 is a gross
    // outlier. Dropping (2, 9) and (3, 9) leaves the same data and the same
    // score; the lexicographically first, (2, 9), must win. The reference
    // search with SciPy 1.10 curve_fit picks the same mask.
    std::vector<double> x = kDilution;
    x[3] = x[2];
    const std::vector<double> tied_y{
        830.1504501405892, 829.401801050048,  833.7072072208904, 833.7072072208904,
        828.0152367867081, 825.3571491073017, 822.4659840904554, 816.8459118712677,
        811.8621523924063, 826.5989029898363, 804.0931200275239, 801.6914903370985,
        801.3206408623746, 800.2166906761455, 800.5599561955324, 799.8303830977416};
    const RobustFit tied = find_best_robust_fit(x, tied_y, kDefaultFit);
    EXPECT_EQ(mask_text(tied.best_mask), "1101111110111111");
}

// Synthetic titration: kd 50 nM, levels 800 and 830, alternating noise of
// +-0.3. Reference masks and Kd from the same search done with SciPy 1.10
// curve_fit (trf) on these numbers.
const std::vector<double> kCleanY{
    830.1504501405892, 829.401801050048,  829.7072072208904, 828.5288393839525,
    828.0152367867081, 825.3571491073017, 822.4659840904554, 816.8459118712677,
    811.8621523924063, 806.5989029898363, 804.0931200275239, 801.6914903370985,
    801.3206408623746, 800.2166906761455, 800.5599561955324, 799.8303830977416};

TEST(FindBestRobustFit, CleanTitrationKeepsEveryPoint) {
    const RobustFit fit = find_best_robust_fit(kDilution, kCleanY, kDefaultFit);
    EXPECT_EQ(mask_text(fit.best_mask), std::string(16, '1'));
    ASSERT_TRUE(fit.best_popt);
    EXPECT_NEAR((*fit.best_popt)[0] * 1e9, 50.06078599365169, 1e-5);
    EXPECT_NEAR(fit.best_rmse, 0.2991197006594847, 1e-9);
}

TEST(FindBestRobustFit, GrossOutlierIsDropped) {
    std::vector<double> y = kCleanY;
    y[6] += 15.0;
    const RobustFit fit = find_best_robust_fit(kDilution, y, kDefaultFit);
    EXPECT_FALSE(fit.best_mask[6]);
    EXPECT_EQ(mask_text(fit.best_mask), "1111110101111111");
    ASSERT_TRUE(fit.best_popt);
    EXPECT_NEAR((*fit.best_popt)[0] * 1e9, 52.5537987731088, 1e-5);
}

TEST(FindBestRobustFit, InfinitePointsAreExcluded) {
    std::vector<double> x = kDilution;
    std::vector<double> y = kCleanY;
    x[4] = kInf;   // an overflowing concentration
    y[11] = kInf;  // an overflowing signal
    const RobustFit fit = find_best_robust_fit(x, y, kDefaultFit);
    ASSERT_TRUE(fit.best_popt);
    EXPECT_EQ(mask_text(fit.best_mask), "1111011111101111");
    EXPECT_TRUE(std::isfinite(fit.best_rmse));
}

TEST(FindBestRobustFit, EveryFitFailingGivesNothing) {
    // Three infinite signals among five points: every subset keeps one.
    const std::vector<double> x(kDilution.begin(), kDilution.begin() + 5);
    const std::vector<double> y{830, kInf, kInf, 812, kInf};
    const RobustFit fit = find_best_robust_fit(x, y, kDefaultFit);
    EXPECT_FALSE(fit.best_popt);
    EXPECT_EQ(mask_text(fit.best_mask), "11111");
    EXPECT_EQ(fit.best_rmse, kInf);
}

}  // namespace
}  // namespace mst
