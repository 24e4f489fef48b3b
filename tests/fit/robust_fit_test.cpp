/*
 * Tests the replicate fit from its parts upwards: the start vector, the fit of one subset, then
 * the search that decides which points to keep. The search returns a mask over the input points
 * with the parameters and score of the kept fit, and the tests often refit the kept points
 * themselves to confirm that these belong together. Expected values come from reference
 * replicates, from stored results for a synthetic titration, or from arithmetic done another way,
 * such as deleting a point and refitting a line. The later tests compare the outlier rules, under
 * which the reported score means different things.
 */
#include "fit/robust_fit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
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

// Writes a mask as text in input order, '1' for a kept point, so that a failed comparison shows at
// once which points differ.
std::string mask_text(const std::vector<bool>& mask) {
    std::string s;
    for (bool b : mask) s += b ? '1' : '0';
    return s;
}

// The second argument is the reference and the divisor, so it must not be zero.
double relative(double a, double b) { return std::abs(a - b) / std::abs(b); }

// 16 two-fold dilutions from 10 uM.
const std::vector<double> kDilution{1e-05,        5e-06,          2.5e-06,       1.25e-06,
                                    6.25e-07,     3.125e-07,      1.5625e-07,    7.8125e-08,
                                    3.90625e-08,  1.953125e-08,   9.765625e-09,  4.8828125e-09,
                                    2.44140625e-09, 1.220703125e-09, 6.103515625e-10,
                                    3.0517578125e-10};

// --- start vector ----------------------------------------------------------------

struct StartCase {
    // Expected levels are exact because they are the smallest and largest signal, put in the order
    // given by comparing the two sides.
    const char* what;
    std::vector<double> x;
    std::vector<double> y;
    double f_unbound;
    double f_bound;
};

TEST(FitStartVector, OrdersTheLevelsByTheDirectionOfTheSignal) {
    // The sides are the points below and above the median x, compared by their mean signal. In the
    // even-count case x = 1, 2 has mean 5.5 and x = 3, 4 has mean 1.5, so the signal falls and the
    // unbound level is the maximum, 6. The point at the median has no say in the direction but
    // still counts for the extremes, which is why 100 is the bound level in the odd case.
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
        // The Kd start is the same 20 nM whatever the concentrations are, even for x between 1 and
        // 5.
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
    // Divides by the number of points, not by points minus three parameters; for 16 points the
    // latter would give a value about 11 % higher. The search compares subsets of different sizes
    // by this number, so the divisor affects which one wins.
    EXPECT_NEAR(fit.rmse, std::sqrt(s / static_cast<double>(pred.size())), 1e-12);
}

TEST(FitSubset, FitterFailureBecomesNothingAndInfinity) {
    std::vector<double> x(kDilution.begin(), kDilution.begin() + 5);
    const std::vector<double> y{830, 829, kInf, 812, 801};
    const SubsetFit bad_y = fit_subset(x, y, kTarget);
    EXPECT_FALSE(bad_y.popt);
    EXPECT_EQ(bad_y.rmse, kInf);
    // Set only after the first fit, so that the second case has its infinity in x alone.
    x[1] = kInf;
    const std::vector<double> fine_y{830, 829, 825, 812, 801};
    const SubsetFit bad_x = fit_subset(x, fine_y, kTarget);
    EXPECT_FALSE(bad_x.popt);
    EXPECT_EQ(bad_x.rmse, kInf);
}

TEST(FitSubset, EmptySubsetThrowsOutsideTheGuard) {
    // A fit that fails is reported as a missing result, but an empty subset is an exception, so a
    // caller that can run out of points must be ready for it.
    EXPECT_THROW(fit_subset({}, {}, kTarget), std::exception);
}

// --- the search ------------------------------------------------------------------

TEST(FindBestRobustFit, FailsWhenItReachesTheEmptySubset) {
    // With up to two points dropped, a replicate of at most two points leads the search to a
    // subset of none, and the exception from that subset ends the whole search.
    for (std::size_t n : {0u, 1u, 2u}) {
        const std::vector<double> x(kDilution.begin(), kDilution.begin() + n);
        const std::vector<double> y(n, 815.0);
        EXPECT_THROW(find_best_robust_fit(x, y, kDefaultFit), std::exception) << "n=" << n;
    }
    // Three points are the fewest that work: dropping two still leaves one to fit.
    const std::vector<double> x3(kDilution.begin(), kDilution.begin() + 3);
    const std::vector<double> y3{830, 820, 801};
    const RobustFit three = find_best_robust_fit(x3, y3, kDefaultFit);
    EXPECT_TRUE(three.best_popt);
    // The mask covers the input points, not just the kept ones, so its length does not shrink with
    // the dropped points.
    EXPECT_EQ(three.best_mask.size(), 3u);
}

TEST(FindBestRobustFit, MatchesReferenceSearchOnExampleReplicates) {
    for (const auto& rep : test::reference_replicates()) {
        const RobustFit fit = find_best_robust_fit(rep.x, rep.y, kDefaultFit);
        ASSERT_TRUE(fit.best_popt) << rep.name;
        EXPECT_EQ(mask_text(fit.best_mask), rep.best_mask) << rep.name;
        // Kd gets a looser tolerance than the levels: it is tiny beside plateaus in the hundreds,
        // so a fitter that judges its steps against the whole parameter vector settles it less
        // sharply.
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
        // Refits the kept points in their input order, the way the penalty search fits a subset,
        // so the results can be compared exactly and not just closely.
        const SubsetFit winner = fit_subset(x, y, kTarget);
        ASSERT_TRUE(winner.popt);
        // Each dropped point costs 5 %: one gives a factor of 1.05, two give 1.10. Two points are
        // therefore dropped in place of none only if the RMSE falls by more than about 9 %. Under
        // this rule best_rmse holds the penalised score, not the plain RMSE.
        EXPECT_EQ(fit.best_rmse, winner.rmse * (1.0 + dropped * 0.05)) << rep.name;
        EXPECT_EQ(*fit.best_popt, *winner.popt) << rep.name;
    }
}

TEST(FindBestRobustFit, FallingSignalIsFittedWithFallingLevels) {
    const auto& cases = test::reference_replicates();
    const auto it = std::find_if(cases.begin(), cases.end(),
                                 [](const auto& c) { return c.name == "falling_1"; });
    // Stops here if the named replicate is gone, since the iterator is dereferenced next.
    ASSERT_NE(it, cases.end());
    const ReplicateParams start = fit_start_vector(it->x, it->y);
    // The start already has the levels in falling order, and the fit must keep them so.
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
    // The penalty is a factor, so zero stays zero however many points are dropped and cannot break
    // the tie. Only a strict "less than" in the search keeps the full set.
    EXPECT_EQ(flat.best_rmse, 0.0);

    // Points 2 and 3 are identical and off the curve; point 9 is a gross
    // outlier. Dropping (2, 9) and (3, 9) leaves the same data and the same
    // score; the lexicographically first, (2, 9), must win. The reference
    // search with SciPy 1.10 curve_fit picks the same mask.
    std::vector<double> x = kDilution;
    // Equal x together with equal y at points 2 and 3 makes the two subsets the same numbers in
    // the same order, so their scores tie exactly.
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
    // Nothing is dropped, so the penalty factor is 1 and the score is the plain RMSE, close to the
    // 0.3 of the added noise.
    EXPECT_NEAR(fit.best_rmse, 0.2991197006594847, 1e-9);
}

TEST(FindBestRobustFit, GrossOutlierIsDropped) {
    std::vector<double> y = kCleanY;
    y[6] += 15.0;
    const RobustFit fit = find_best_robust_fit(kDilution, y, kDefaultFit);
    EXPECT_FALSE(fit.best_mask[6]);
    // Point 8 goes as well as the shifted point 6. Going from one dropped point to two raises the
    // factor from 1.05 to 1.10, so a further fall in RMSE of more than about 4.5 % is enough. The
    // studentized rule drops only point 6 from the same data.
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
    // A subset that keeps either infinite point fails and scores infinity. Only the one without
    // points 4 and 11 can win, and it uses up the whole allowance of two.
    EXPECT_EQ(mask_text(fit.best_mask), "1111011111101111");
    EXPECT_TRUE(std::isfinite(fit.best_rmse));
}

TEST(FindBestRobustFit, EveryFitFailingGivesNothing) {
    // Three infinite signals among five points: every subset keeps one.
    const std::vector<double> x(kDilution.begin(), kDilution.begin() + 5);
    const std::vector<double> y{830, kInf, kInf, 812, kInf};
    const RobustFit fit = find_best_robust_fit(x, y, kDefaultFit);
    EXPECT_FALSE(fit.best_popt);
    // No infinite score beats another, so the result still has the full mask, and that mask does
    // not mean a fit was found. Callers have to look at best_popt first.
    EXPECT_EQ(mask_text(fit.best_mask), "11111");
    EXPECT_EQ(fit.best_rmse, kInf);
}

// --- outlier rules -----------------------------------------------------------------

// Leverages and externally studentized residuals of a straight-line fit
// equal those got by deleting each point and refitting: h_i from the design
// matrix [1 x] and s_(i) as the residual SD of the fit without point i.
struct LineCase {
    const char* what;
    std::vector<double> x;
    std::vector<double> y;
};

struct Line {
    double intercept, slope;
};

// Least-squares line in closed form, kept apart from the code under test so that it can serve as a
// check. It needs at least two different x values, or the divisor of the slope is zero.
Line fit_line(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {(sy - slope * sx) / n, slope};
}

TEST(StudentizedResiduals, MatchDeletingEachPointFromALineFit) {
    const LineCase cases[] = {
        {"evenly spaced, one high point", {0, 1, 2, 3, 4, 5, 6}, {0.1, 1.0, 2.2, 2.9, 7.0, 5.1, 5.9}},
        {"a far x (high leverage)", {0, 1, 2, 3, 4, 20}, {0.2, 0.9, 2.1, 3.2, 3.8, 21.0}},
        {"falling, noisy", {1, 2, 3, 4, 5, 6, 7, 8}, {9.8, 9.1, 7.7, 7.2, 5.5, 5.3, 3.6, 3.1}},
    };
    for (const LineCase& c : cases) {
        const std::size_t n = c.x.size();
        // For a straight line the Jacobian is the design matrix itself: a column of ones and the x
        // values, hence p = 2 below.
        Eigen::MatrixXd design(static_cast<Eigen::Index>(n), 2);
        std::vector<double> residuals(n);
        const Line all = fit_line(c.x, c.y);
        for (std::size_t i = 0; i < n; ++i) {
            design(static_cast<Eigen::Index>(i), 0) = 1.0;
            design(static_cast<Eigen::Index>(i), 1) = c.x[i];
            // Residuals come from the fit of all points, while the SD they are divided by comes
            // from the fit without the point.
            residuals[i] = c.y[i] - (all.intercept + all.slope * c.x[i]);
        }
        const std::vector<double> h = hat_diagonal(design);
        const std::vector<double> t = externally_studentized_residuals(residuals, h, 2);
        double mean_x = 0, sxx = 0;
        for (double v : c.x) mean_x += v / static_cast<double>(n);
        for (double v : c.x) sxx += (v - mean_x) * (v - mean_x);
        for (std::size_t i = 0; i < n; ++i) {
            // Known leverage formula for a line: 1 / n plus the squared distance from the mean x
            // over the sum of those squares. For x = 0 to 6 the first point has 1/7 + 9/28 =
            // 0.464; the far x = 20 in the second case has 1/6 + 225/280 = 0.970.
            EXPECT_NEAR(h[i], 1.0 / static_cast<double>(n) + (c.x[i] - mean_x) * (c.x[i] - mean_x) / sxx, 1e-12)
                << c.what << " point " << i;
            std::vector<double> x = c.x, y = c.y;
            x.erase(x.begin() + static_cast<std::ptrdiff_t>(i));
            y.erase(y.begin() + static_cast<std::ptrdiff_t>(i));
            const Line without = fit_line(x, y);
            double ssr = 0;
            for (std::size_t j = 0; j < x.size(); ++j) {
                const double r = y[j] - (without.intercept + without.slope * x[j]);
                ssr += r * r;
            }
            // After the deletion n - 1 points remain and the line takes two parameters, which
            // leaves n - 3 degrees of freedom.
            const double s_deleted = std::sqrt(ssr / static_cast<double>(n - 3));
            // The tolerance grows with the residual's size, because a large value comes from a
            // small SD and carries its rounding error with it.
            EXPECT_NEAR(t[i], residuals[i] / (s_deleted * std::sqrt(1.0 - h[i])), 1e-9 * std::max(1.0, std::abs(t[i])))
                << c.what << " point " << i;
        }
    }
}

TEST(StudentizedResiduals, UndefinedCasesGiveNaNOrInfinityNotAFailure) {
    // n - p - 1 = 0: nothing can be said of any point.
    for (double t : externally_studentized_residuals(std::vector<double>{1, -1, 0.5}, std::vector<double>{0.5, 0.5, 0.5}, 2)) {
        EXPECT_TRUE(std::isnan(t));
    }
    // All residuals zero: 0 / 0. One point alone off an otherwise exact fit: infinite.
    const std::vector<double> h(6, 0.3);
    for (double t : externally_studentized_residuals(std::vector<double>(6, 0.0), h, 2)) EXPECT_TRUE(std::isnan(t));
    // Taking point 2 out leaves 4 - 4 / 0.7 = -1.71 as the remaining sum of squares. Such a value,
    // not above zero, has to end as infinity and not as the NaN of a negative root.
    const auto lone = externally_studentized_residuals(std::vector<double>{0, 0, 2, 0, 0, 0}, h, 2);
    EXPECT_EQ(lone[2], kInf);
    // A point with leverage 1 is fitted exactly and has no studentized residual.
    const auto pinned = externally_studentized_residuals(std::vector<double>{0.1, -0.2, 0.0, 0.1, 0.3},
                                                         std::vector<double>{0.2, 0.2, 1.0, 0.3, 0.3}, 2);
    EXPECT_TRUE(std::isnan(pinned[2]));
    // The undefined point must not spoil the others: they still have 5 - 2 - 1 = 2 degrees of
    // freedom and get ordinary values.
    EXPECT_TRUE(std::isfinite(pinned[4]));
}

TEST(StudentizedResiduals, CriticalValueNeedsOneDegreeOfFreedom) {
    EXPECT_TRUE(std::isnan(bonferroni_t_critical(4, 3)));  // 4 - 3 - 1 = 0
    EXPECT_TRUE(std::isfinite(bonferroni_t_critical(5, 3)));
    // More points: a stricter per-point level, but more degrees of freedom.
    EXPECT_GT(bonferroni_t_critical(16, 3), bonferroni_t_critical(200, 3) - 1.0);
    // A point among 16 must lie more than three deleted-point SDs off the curve before it can be
    // dropped, since the level is shared out over all the points tested.
    EXPECT_GT(bonferroni_t_critical(16, 3), 3.0);
}

TEST(HatDiagonal, RankDeficientJacobianProjectsOntoItsColumns) {
    // Two equal columns: the projection is onto one vector; leverages sum to 1.
    Eigen::MatrixXd j(4, 2);
    j << 1, 1, 2, 2, 3, 3, 4, 4;
    const std::vector<double> h = hat_diagonal(j);
    // Leverages sum to the rank, here 1, not to the column count of 2. With equal columns the
    // product of the Jacobian with its transpose cannot be inverted, so hat_diagonal must not
    // depend on that inverse.
    EXPECT_NEAR(h[0] + h[1] + h[2] + h[3], 1.0, 1e-12);
    // The projection is onto (1, 2, 3, 4), so the last leverage is 4 * 4 / (1 + 4 + 9 + 16).
    EXPECT_NEAR(h[3], 16.0 / 30.0, 1e-12);
}

// One run on the synthetic titration: the rule and its limit, the changes made to the signal, and
// the mask expected, with points counted from 0.
struct RuleCase {
    const char* what;
    OutlierRule rule;
    int max_outliers;
    std::vector<std::pair<std::size_t, double>> shifts;  // (point, added signal)
    std::string mask;
};

TEST(FindBestRobustFit, EachRuleKeepsTheExpectedPoints) {
    // The shifts are set against noise of 0.3: 15 and -12 stand far outside it, while 0.6 is only
    // twice its size and must be kept. With a limit of 1 the larger shift, at point 6, goes first
    // and point 12 stays.
    const RuleCase cases[] = {
        {"none keeps a gross outlier", OutlierRule::none, 2, {{6, 15.0}}, "1111111111111111"},
        {"studentized keeps clean data whole", OutlierRule::studentized, 2, {}, "1111111111111111"},
        {"studentized drops a gross outlier", OutlierRule::studentized, 2, {{6, 15.0}}, "1111110111111111"},
        {"studentized drops two, one at a time", OutlierRule::studentized, 2, {{6, 15.0}, {12, -12.0}},
         "1111110111110111"},
        {"studentized stops at the limit", OutlierRule::studentized, 1, {{6, 15.0}, {12, -12.0}},
         "1111110111111111"},
        {"studentized with a limit of 0", OutlierRule::studentized, 0, {{6, 15.0}}, "1111111111111111"},
        {"studentized keeps a point within the noise", OutlierRule::studentized, 2, {{6, 0.6}},
         "1111111111111111"},
    };
    for (const RuleCase& c : cases) {
        // A fresh copy for each case, so that shifts do not add up from one case to the next.
        std::vector<double> y = kCleanY;
        for (const auto& [point, shift] : c.shifts) y[point] += shift;
        const RobustFit fit = find_best_robust_fit(kDilution, y, RobustFitSettings{kTarget, c.max_outliers, c.rule});
        ASSERT_TRUE(fit.best_popt) << c.what;
        EXPECT_EQ(mask_text(fit.best_mask), c.mask) << c.what;
        // The kept fit is the best fit of the kept points, and its RMSE is reported unpenalised.
        std::vector<double> kept_x, kept_y;
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (!fit.best_mask[i]) continue;
            kept_x.push_back(kDilution[i]);
            kept_y.push_back(y[i]);
        }
        // These rules fit with the global search, not with fit_subset as the penalty rule does, so
        // only this call gives numbers that match exactly.
        const SubsetFit direct = fit_subset_global(kept_x, kept_y, kTarget);
        EXPECT_EQ(fit.best_popt, direct.popt) << c.what;
        EXPECT_EQ(fit.best_rmse, direct.rmse) << c.what;
    }
}

TEST(FindBestRobustFit, StudentizedRuleNeedsFivePointsToTestAny) {
    // Four points leave n - p - 1 = 0 degrees of freedom: the all-points fit stands.
    const std::vector<double> x{1e-9, 1e-8, 1e-7, 1e-6};
    // The signal of 840 at the third point stands out above its neighbours, yet it cannot be
    // tested and must stay.
    const std::vector<double> y{800, 802, 840, 829};
    const RobustFit fit = find_best_robust_fit(x, y, RobustFitSettings{kTarget, 2, OutlierRule::studentized});
    ASSERT_TRUE(fit.best_popt);
    EXPECT_EQ(mask_text(fit.best_mask), "1111");
}

TEST(FindBestRobustFit, RulesOtherThanPenaltyFailWhenTheFullFitFails) {
    const std::vector<double> x(kDilution.begin(), kDilution.begin() + 6);
    const std::vector<double> y{830, 826, kInf, 812, 805, 801};
    // Both rules begin with the fit of all points, and the studentized rule needs its residuals to
    // choose a point to drop. When that fit fails there is nothing to go on, so the result is
    // empty, with the full mask and an infinite RMSE.
    for (OutlierRule rule : {OutlierRule::none, OutlierRule::studentized}) {
        const RobustFit fit = find_best_robust_fit(x, y, RobustFitSettings{kTarget, 2, rule});
        EXPECT_FALSE(fit.best_popt) << outlier_rule_name(rule);
        EXPECT_EQ(mask_text(fit.best_mask), "111111");
        EXPECT_EQ(fit.best_rmse, kInf);
    }
    // The penalty search finds the subsets without the infinite point.
    EXPECT_TRUE(find_best_robust_fit(x, y, kDefaultFit).best_popt);
}

TEST(FindBestRobustFit, KeptFitCarriesTheFittersCovariance) {
    for (OutlierRule rule : {OutlierRule::penalty, OutlierRule::none, OutlierRule::studentized}) {
        const RobustFit fit = find_best_robust_fit(kDilution, kCleanY, RobustFitSettings{kTarget, 2, rule});
        // Three rows for Kd and the two levels, in that order, so that element (0, 0) is the
        // variance of Kd.
        ASSERT_EQ(fit.best_fit.pcov.rows(), 3) << outlier_rule_name(rule);
        EXPECT_GT(fit.best_fit.pcov(0, 0), 0.0);
        // The Kd is held twice, in best_popt and in best_fit. Both must come from the same winning
        // fit, or the covariance would describe another subset than the reported parameters.
        EXPECT_EQ(fit.best_fit.popt[0], (*fit.best_popt)[0]);
        EXPECT_GT(fit.best_fit.nfev, 0);
    }
}

}  // namespace
}  // namespace mst
