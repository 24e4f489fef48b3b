#include "fit/profile_search.hpp"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/simulation.hpp"

#include "fit/binding_model.hpp"
#include "fit/robust_fit.hpp"

namespace mst {
namespace {

constexpr double kTarget = 2e-08;

using testing::dilutions;
using testing::Noise;

struct Titration {
    std::vector<double> x, y;
};

// A replicate of the signal model with Gaussian noise of SD `noise`.
Titration simulate(double top, double kd, double f_unbound, double amplitude, double noise, std::uint64_t seed) {
    Titration t{dilutions(top), {}};
    t.y = mst_binding_model_constrained(t.x, kd, f_unbound, f_unbound + amplitude, kTarget);
    Noise normal(seed);
    for (double& v : t.y) v += noise * normal.next();
    return t;
}

double rss_of(const Titration& t, const ReplicateParams& p) {
    const std::vector<double> model = mst_binding_model_constrained(t.x, p[0], p[1], p[2], kTarget);
    double rss = 0.0;
    for (std::size_t i = 0; i < t.x.size(); ++i) rss += (t.y[i] - model[i]) * (t.y[i] - model[i]);
    return rss;
}

// --- the profile -------------------------------------------------------------------

TEST(SignalProfile, PlateausAreTheLeastSquaresLineOnTheFractionBound) {
    // Noise-free data: at the true Kd the plateaus are exact and nothing is left over.
    const Titration exact = simulate(1e-5, 5e-8, 810.0, -25.0, 0.0, 1);
    const PlateauProfile at_truth = signal_profile(exact.x, exact.y, 5e-8, kTarget);
    EXPECT_NEAR(at_truth.f_unbound, 810.0, 1e-9);
    EXPECT_NEAR(at_truth.f_bound, 785.0, 1e-9);
    EXPECT_NEAR(at_truth.rss, 0.0, 1e-18);

    // Elsewhere the plateaus are those no other pair beats: nudging either raises the sum.
    const Titration noisy = simulate(1e-5, 5e-8, 810.0, -25.0, 0.5, 2);
    const PlateauProfile p = signal_profile(noisy.x, noisy.y, 2e-7, kTarget);
    EXPECT_NEAR(rss_of(noisy, {2e-7, p.f_unbound, p.f_bound}), p.rss, 1e-9 * p.rss);
    for (const auto& [du, db] : {std::pair{0.01, 0.0}, {-0.01, 0.0}, {0.0, 0.01}, {0.0, -0.01}}) {
        EXPECT_GT(rss_of(noisy, {2e-7, p.f_unbound + du, p.f_bound + db}), p.rss);
    }
}

TEST(SignalProfile, WithoutSpreadOfTheFractionBothPlateausAreTheMean) {
    const std::vector<double> x{1e-6, 1e-6, 1e-6}, y{3.0, 5.0, 10.0};
    const PlateauProfile p = signal_profile(x, y, 1e-8, kTarget);
    EXPECT_DOUBLE_EQ(p.f_unbound, 6.0);
    EXPECT_DOUBLE_EQ(p.f_bound, 6.0);
    EXPECT_DOUBLE_EQ(p.rss, 26.0);
}

TEST(ProfileMinimum, FindsTheDeeperOfTwoValleysWhereverItLies) {
    // Two valleys in log10 Kd; the deeper one at either end of the range.
    struct Case {
        double shallow, deep;  // log10 Kd of the valleys
    };
    for (const Case c : {Case{-8.0, -3.3}, Case{-3.0, -10.7}, Case{-6.0, -0.2}, Case{-2.0, -11.9}}) {
        const auto f = [&](double kd) {
            const double l = std::log10(kd);
            return std::min((l - c.shallow) * (l - c.shallow) + 1.0, 4.0 * (l - c.deep) * (l - c.deep));
        };
        EXPECT_NEAR(std::log10(profile_minimum(f, 1e-12, 1.0)), c.deep, 1e-6) << c.deep;
    }
}

TEST(ProfileMinimum, MinimumOnABoundAndNaNValues) {
    const auto falling = [](double kd) { return -std::log10(kd); };
    EXPECT_DOUBLE_EQ(profile_minimum(falling, 1e-12, 1.0), 1.0);
    const auto rising = [](double kd) { return std::log10(kd); };
    EXPECT_NEAR(profile_minimum(rising, 1e-12, 1.0), 1e-12, 1e-18);
    const auto nan_below = [](double kd) { return kd < 1e-6 ? std::nan("") : std::abs(std::log10(kd) + 4.0); };
    EXPECT_NEAR(std::log10(profile_minimum(nan_below, 1e-12, 1.0)), -4.0, 1e-6);
    EXPECT_DOUBLE_EQ(profile_minimum([](double) { return std::nan(""); }, 1e-12, 1.0), 1e-12);
}

TEST(BestFractionKd, RecoversTheKdOfNoiseFreeFractions) {
    for (double kd : {3e-10, 4e-8, 2e-6, 3e-4}) {
        const std::vector<double> x = dilutions(kd * 200.0);
        const std::vector<double> y = global_binding_model(x, kd, kTarget);
        EXPECT_NEAR(best_fraction_kd(x, y, kTarget, 1e-12, 1.0) / kd, 1.0, 1e-6) << kd;
    }
}

// --- the replicate fit that finds the best curve -----------------------------------------

// Kd 4 uM titrated from 500 uM (125 x Kd): from the usual 20 nM start the
// fitter often stops in a shallow second valley (a small amplitude at a Kd
// beyond the top concentration).
struct WideCase {
    double top, kd, amplitude;
};
constexpr WideCase kWide[] = {{5e-4, 4e-6, 30.0}, {5e-4, 4e-6, -22.0}, {1.2e-4, 4e-6, 38.0}, {1.2e-5, 4e-7, 25.0},
                              {4e-6, 3e-8, -30.0}};

TEST(FitSubsetGlobal, FindsTheTrueCurveOfTitrationsFarAboveKd) {
    int usual_fit_wrong = 0, cases = 0;
    for (const WideCase& w : kWide) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            const Titration t = simulate(w.top, w.kd, 800.0, w.amplitude, 0.5, seed);
            const SubsetFit usual = fit_subset(t.x, t.y, kTarget);
            const SubsetFit best = fit_subset_global(t.x, t.y, kTarget);
            ASSERT_TRUE(best.popt);
            ++cases;
            // Never worse than the fit from the usual start.
            if (usual.popt) {
                EXPECT_LE(best.fit.sum_of_squares, usual.fit.sum_of_squares);
            }
            // The true curve: residuals at the noise level, Kd and amplitude near the truth.
            EXPECT_LT(best.rmse, 3 * 0.5) << w.kd << " seed " << seed;
            EXPECT_NEAR((*best.popt)[0] / w.kd, 1.0, 0.35) << w.kd << " seed " << seed;
            EXPECT_NEAR(((*best.popt)[2] - (*best.popt)[1]) / w.amplitude, 1.0, 0.2) << w.kd << " seed " << seed;
            if (!usual.popt || usual.rmse > 3 * 0.5) ++usual_fit_wrong;
        }
    }
    // The fixture shows the fault the search mends.
    EXPECT_GE(usual_fit_wrong, 8) << "of " << cases;
}

TEST(FitSubsetGlobal, AgreesWithTheUsualFitWhereThatFoundTheMinimum) {
    // A standard titration, where the fit from 20 nM reaches the right valley.
    // It stops once a step is small beside the whole parameter vector, which
    // the plateaus (about 800) dominate, so its Kd can stay a few tenths of a
    // percent short of the bottom; the search's fit is never higher.
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        const Titration t = simulate(1e-5, 8e-8, 812.0, 18.0, 0.4, seed);
        const SubsetFit usual = fit_subset(t.x, t.y, kTarget);
        const SubsetFit best = fit_subset_global(t.x, t.y, kTarget);
        ASSERT_TRUE(usual.popt && best.popt);
        EXPECT_NEAR((*best.popt)[0] / (*usual.popt)[0], 1.0, 0.01) << seed;
        EXPECT_NEAR((*best.popt)[1], (*usual.popt)[1], 0.05) << seed;
        EXPECT_NEAR((*best.popt)[2], (*usual.popt)[2], 0.05) << seed;
        EXPECT_LE(best.fit.sum_of_squares, usual.fit.sum_of_squares) << seed;
    }
    // Noise-free data: both find the exact curve, and the usual fit's numbers stand.
    const Titration exact = simulate(1e-5, 8e-8, 812.0, 18.0, 0.0, 1);
    const SubsetFit usual = fit_subset(exact.x, exact.y, kTarget);
    const SubsetFit best = fit_subset_global(exact.x, exact.y, kTarget);
    ASSERT_TRUE(usual.popt && best.popt);
    EXPECT_NEAR((*best.popt)[0] / 8e-8, 1.0, 1e-4);
}

TEST(FitSubsetGlobal, FailsOnlyWhereTheUsualFitFailsAndThrowsOnNoPoints) {
    const std::vector<double> x{1e-8, 1e-7, std::numeric_limits<double>::infinity(), 1e-5};
    const std::vector<double> y{800, 805, 820, 830};
    const SubsetFit fit = fit_subset_global(x, y, kTarget);
    EXPECT_FALSE(fit.popt);
    EXPECT_EQ(fit.rmse, std::numeric_limits<double>::infinity());
    EXPECT_THROW(fit_subset_global({}, {}, kTarget), FitError);
}

TEST(FindBestRobustFit, RulesBeyondThePenaltyFitTheTrueCurveOfAWideTitration) {
    const Titration t = simulate(5e-4, 4e-6, 800.0, 30.0, 0.5, 3);
    for (OutlierRule rule : {OutlierRule::none, OutlierRule::studentized}) {
        const RobustFit fit = find_best_robust_fit(t.x, t.y, RobustFitSettings{kTarget, 2, rule});
        ASSERT_TRUE(fit.best_popt) << outlier_rule_name(rule);
        EXPECT_NEAR((*fit.best_popt)[0] / 4e-6, 1.0, 0.35) << outlier_rule_name(rule);
        EXPECT_NEAR((*fit.best_popt)[2] - (*fit.best_popt)[1], 30.0, 5.0) << outlier_rule_name(rule);
    }
}

}  // namespace
}  // namespace mst
