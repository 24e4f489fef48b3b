/*
 * Checks the confidence intervals read off a profile, that is, the least sum of squares left when
 * one parameter is held at a given value. The tests go from the threshold formula, through made-up
 * profiles whose ends can be worked out by hand, to simulated titrations under the quadratic, Hill
 * and fitted-target models. The simulations start from known parameters and add seeded noise, then
 * ask whether the interval holds the fitted or the true value. The last test repeats this over
 * many series to count how often the truth is held.
 */
#include "fit/profile_interval.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fit/binding_model.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_fit.hpp"
#include "fit/profile_search.hpp"
#include "fit/robust_fit.hpp"
#include "support/simulation.hpp"

namespace mst {
namespace {

constexpr double kTarget = 2e-8;

// A rising titration with noise of SD `noise` per mille.
std::vector<double> titration(const std::vector<double>& x, double kd, double noise, std::uint64_t seed) {
    std::vector<double> y = mst_binding_model_constrained(x, kd, 800.0, 830.0, kTarget);
    testing::Noise normal(seed);
    for (double& v : y) v += noise * normal.next();
    return y;
}

TEST(ProfileThreshold, IsTheFTestOfOneParameter) {
    // F(0.95; 1, 10) = 4.9646: the threshold lies 4.9646 / 10 above the minimum.
    EXPECT_NEAR(profile_threshold(2.0, 13, 3), 2.0 * (1.0 + 4.96460 / 10.0), 1e-4);
    // The scale stretches only the F term, not the minimum: 2 * (1 + 2 * 0.49646) = 3.98584,
    // against 2.99292 at scale 1.
    EXPECT_NEAR(profile_threshold(2.0, 13, 3, 2.0), 2.0 * (1.0 + 2.0 * 4.96460 / 10.0), 1e-4);
    // Three points and three parameters leave no degrees of freedom to divide by; that and a
    // negative sum of squares give NaN, not a number that could pass for a threshold.
    EXPECT_TRUE(std::isnan(profile_threshold(2.0, 3, 3)));
    EXPECT_TRUE(std::isnan(profile_threshold(-1.0, 13, 3)));
}

// A made-up profile on log10 of the parameter: its ends are known exactly.
TEST(ProfileInterval, EndsAreWhereTheProfileCrossesTheThreshold) {
    struct Case {
        const char* name;
        double centre;      // log10 of the minimum
        double width;       // profile = 1 + ((u - centre) / width)^2 (n = 13, p = 3)
        bool second_valley;  // a second dip below the threshold at centre + 3
        bool low_open, high_open;
    };
    // An end lies where (d / width)^2 equals this rise, so width * sqrt(0.49646) = 0.7046 * width
    // from the centre. Width 0.2 gives -7.141 and -6.859; width 5 gives 3.52 decades, which from
    // -1 passes 1 M and from -11.5 passes 1 pM, so that end is open.
    const double rise = 4.96460 / 10.0;  // the threshold above the minimum of 1
    for (const Case& c : {Case{"inside", -7.0, 0.2, false, false, false},
                          Case{"second valley taken in", -7.0, 0.2, true, false, false},
                          Case{"flat towards 1 M", -1.0, 5.0, false, false, true},
                          Case{"flat towards 1 pM", -11.5, 5.0, false, true, false}}) {
        SCOPED_TRACE(c.name);
        const auto profile = [&](double v) {
            const double u = std::log10(v);
            const double d = (u - c.centre) / c.width;
            double value = 1.0 + d * d;
            // The dip covers -4.3 to -3.7 at 1.1, under the threshold of 1.49646. The interval
            // must reach its far edge at -3.7, although the profile rises above the threshold
            // between the two valleys.
            if (c.second_valley && std::abs(u - (c.centre + 3.0)) < 0.3) value = 1.1;
            return value;
        };
        const ProfileInterval i = profile_interval(profile, 1e-12, 1.0, 13, 3);
        ASSERT_TRUE(i.computed());
        EXPECT_NEAR(i.minimum, 1.0, 1e-9);
        EXPECT_EQ(i.low_open, c.low_open);
        EXPECT_EQ(i.high_open, c.high_open);
        const double half = c.width * std::sqrt(rise);
        if (!c.low_open) {
            EXPECT_NEAR(std::log10(i.low), c.centre - half, 2e-4);
        }
        if (!c.high_open) {
            const double high = c.second_valley ? c.centre + 3.3 : c.centre + half;
            // The dip ends in a jump, not a smooth crossing, so its edge gets a much wider
            // tolerance.
            EXPECT_NEAR(std::log10(i.high), high, c.second_valley ? 0.09 : 2e-4);
        }
        // An open end has no number: the flag and NaN must go together, or a caller could take a
        // search bound for a real limit.
        EXPECT_EQ(std::isnan(i.low), c.low_open);
        EXPECT_EQ(std::isnan(i.high), c.high_open);
    }
}

TEST(ProfileInterval, NothingWithoutDegreesOfFreedomOrAFiniteProfile) {
    EXPECT_FALSE(profile_interval([](double) { return 1.0; }, 1e-12, 1.0, 3, 3).computed());
    // Here 16 points leave enough degrees of freedom, so only the NaN profile can be what stops
    // the interval.
    EXPECT_FALSE(profile_interval([](double) { return NAN; }, 1e-12, 1.0, 16, 3).computed());
    const std::vector<double> x = testing::dilutions(1e-5);
    const std::vector<double> y = titration(x, 1e-7, 0.5, 1);
    // Cutting good data to three points leaves 3 - 3 = 0 degrees of freedom for the Kd and two
    // plateaus.
    EXPECT_FALSE(signal_profile_intervals(SignalModel::quadratic, std::span(x).first(3), std::span(y).first(3),
                                          kTarget, 1.0)
                     .potency.computed());
}

// The quadratic replicate fit: the interval brackets the least-squares Kd,
// is wider above than below (on the nM scale), its ends sit at the
// threshold, and it widens with the threshold's scale.
TEST(SignalProfileIntervals, QuadraticBracketsTheFitAsymmetrically) {
    const std::vector<double> x = testing::dilutions(1e-5);
    const std::vector<double> y = titration(x, 3e-7, 1.0, 7);
    const ModelFit fit = fit_quadratic(x, y, kTarget);
    const double kd = fit.params[QUADRATIC_KD];
    const ProfileInterval i = signal_profile_intervals(SignalModel::quadratic, x, y, kTarget, 1.0).potency;
    ASSERT_TRUE(i.bounded());
    EXPECT_LT(i.low, kd);
    EXPECT_GT(i.high, kd);
    EXPECT_GT(i.high - kd, kd - i.low);
    // The profile search may go a little deeper than the fitter, but must not end above it; the
    // factor only allows for rounding.
    EXPECT_LE(i.minimum, fit.sum_of_squares * (1.0 + 1e-9));
    // Evaluates the profile afresh at both ends, so a wrong end cannot hide behind the value the
    // interval search stored.
    for (const double end : {i.low, i.high})
        EXPECT_NEAR(signal_profile(x, y, end, kTarget).rss / i.threshold, 1.0, 1e-3);
    // Doubling the scale lifts the threshold over the same minimum, so both ends must move
    // outwards.
    const ProfileInterval wider = signal_profile_intervals(SignalModel::quadratic, x, y, kTarget, 2.0).potency;
    EXPECT_LT(wider.low, i.low);
    EXPECT_GT(wider.high, i.high);
}

TEST(SignalProfileIntervals, ATitrationStoppingBelowKdIsOpenAbove) {
    const std::vector<double> x = testing::dilutions(2e-7);  // top 200 nM
    // At the top concentration only about 1 % is bound, a signal change of 0.3 against noise of SD
    // 1, so no large Kd can be ruled out.
    const std::vector<double> y = titration(x, 2e-5, 1.0, 3);  // Kd 20 uM
    const ProfileInterval i = signal_profile_intervals(SignalModel::quadratic, x, y, kTarget, 1.0).potency;
    ASSERT_TRUE(i.computed());
    EXPECT_TRUE(i.high_open);
    EXPECT_TRUE(std::isnan(i.high));
    // The upper limit is NaN here, so contains() has to go by the open flag; a plain comparison
    // with NaN would be false.
    EXPECT_TRUE(i.contains(2e-5));
}

TEST(SignalProfileIntervals, TwoParameterModelsBracketBothParameters) {
    const std::vector<double> x = testing::dilutions(1e-5);
    {
        std::vector<double> f(x.size());
        // The vector has its full length before the call, which fills it with fractions; the
        // plateaus 800 and 830 are put on afterwards.
        hill_fraction(x, 2e-7, 1.5, f);
        testing::Noise normal(11);
        std::vector<double> y;
        for (double v : f) y.push_back(800.0 + 30.0 * v + 0.5 * normal.next());
        const ModelFit fit = fit_hill(x, y);
        const ModelProfileIntervals p = signal_profile_intervals(SignalModel::hill, x, y, kTarget, 1.0);
        ASSERT_TRUE(p.potency.bounded());
        ASSERT_TRUE(p.second.bounded());
        EXPECT_TRUE(p.potency.contains(fit.params[HILL_EC50]));
        EXPECT_TRUE(p.second.contains(fit.params[HILL_N]));
        EXPECT_TRUE(p.potency.contains(2e-7));
        EXPECT_TRUE(p.second.contains(1.5));
    }
    {
        // Kd far below a 200 nM target: the titration measures T, not Kd.
        std::vector<double> f(x.size());
        fitted_target_fraction(x, 1e-9, 2e-7, f);
        testing::Noise normal(12);
        std::vector<double> y;
        for (double v : f) y.push_back(800.0 + 30.0 * v + 0.3 * normal.next());
        const ModelFit fit = fit_quadratic_fitted_target(x, y, kTarget * 10.0);
        const ModelProfileIntervals p =
            signal_profile_intervals(SignalModel::quadratic_fitted_target, x, y, kTarget * 10.0, 1.0);
        // With Kd 200 times below the target, binding rises almost linearly until the target is
        // used up. The place of that bend fixes T, while any still smaller Kd gives nearly the
        // same curve, hence the open lower end.
        ASSERT_TRUE(p.second.bounded());
        EXPECT_TRUE(p.second.contains(fit.params[FITTED_TARGET_T]));
        EXPECT_TRUE(p.potency.low_open);
    }
}

TEST(FractionProfileIntervals, TheGlobalFitFormHasNoPlateaus) {
    const std::vector<double> x = testing::dilutions(1e-5);
    std::vector<double> y = global_binding_model(x, 1e-7, kTarget);
    testing::Noise normal(5);
    for (double& v : y) v += 0.02 * normal.next();
    const ProfileInterval i = fraction_profile_intervals(SignalModel::quadratic, x, y, kTarget).potency;
    ASSERT_TRUE(i.bounded());
    // Works out the expected minimum by another route: the best Kd from its own search, then the
    // squared residuals summed by hand.
    EXPECT_NEAR(i.minimum,
                [&] {
                    const double kd = best_fraction_kd(x, y, kTarget, 1e-12, 1.0);
                    const std::vector<double> f = global_binding_model(x, kd, kTarget);
                    double s = 0.0;
                    for (std::size_t k = 0; k < x.size(); ++k) s += (y[k] - f[k]) * (y[k] - f[k]);
                    return s;
                }(),
                1e-9);
    EXPECT_TRUE(i.contains(1e-7));
}

// The penalty rule drops the two points that lower its score most, so the
// sum of squares of its kept fit understates the noise: with the plain F
// threshold the interval held the true Kd of about 80 % of single series.
// Its threshold is widened (PENALTY_PROFILE_SCALE); 120 simulated series
// with a 1-2 % noise and Kd 10 nM to 2 uM.
TEST(SignalProfileIntervals, ThePenaltyRulesIntervalHoldsTheTruthAsOftenAsItSays) {
    // One generator serves all series, so an added or removed draw changes each later series and
    // the counts below.
    testing::Noise normal(2026);
    int plain = 0, widened = 0, none_rule = 0;
    constexpr int kSeries = 120;
    for (int s = 0; s < kSeries; ++s) {
        // The normal distribution function turns the draw into a uniform one, which makes Kd
        // uniform on a log scale: u = 0.5 gives 1e-8 * sqrt(200), about 141 nM.
        const double u = 0.5 + 0.5 * std::erf(normal.next() / std::sqrt(2.0));  // uniform in (0, 1)
        const double kd = 1e-8 * std::pow(200.0, u);
        const std::vector<double> x = testing::dilutions(1e-5);
        // The bracket stays between 0.01 and 0.02, so the SD is 0.3 to 0.6 on an amplitude of 30.
        const double noise = 30.0 * (0.01 + 0.01 * (0.5 + 0.5 * std::erf(normal.next())));
        std::vector<double> y = mst_binding_model_constrained(x, kd, 800.0, 830.0, kTarget);
        for (double& v : y) v += noise * normal.next();
        const RobustFit fit = find_best_robust_fit(x, y, RobustFitSettings{kTarget, 2, OutlierRule::penalty});
        std::vector<double> kx, ky;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!fit.best_mask[i]) continue;
            kx.push_back(x[i]);
            ky.push_back(y[i]);
        }
        // Both penalty counts use only the kept points and differ in the scale alone; the third
        // count uses the whole series.
        plain += signal_profile_intervals(SignalModel::quadratic, kx, ky, kTarget, 1.0).potency.contains(kd);
        widened += signal_profile_intervals(SignalModel::quadratic, kx, ky, kTarget,
                                            profile_scale(OutlierRule::penalty))
                       .potency.contains(kd);
        none_rule += signal_profile_intervals(SignalModel::quadratic, x, y, kTarget, profile_scale(OutlierRule::none))
                         .potency.contains(kd);
    }
    // The limit is 108 of 120 series, leaving room for chance below the nominal 95 % (114). The
    // first check guards the reason for widening: if the plain threshold reached 108 too, the
    // larger scale would no longer be shown to be needed.
    EXPECT_LT(plain, 0.9 * kSeries);
    EXPECT_GE(widened, 0.9 * kSeries);
    EXPECT_GE(none_rule, 0.9 * kSeries);
}

}  // namespace
}  // namespace mst
