#include "fit/model_robust_fit.hpp"

#include <csignal>
#include <cmath>
#include <cstdint>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/simulation.hpp"

#include "base/interrupt.hpp"
#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_fit.hpp"

namespace mst {
namespace {

using testing::dilutions;
using testing::Noise;

// Signal levels of every simulation: 800 unbound, amplitude 25, noise SD
// 0.375 (1.5 % of the amplitude).
constexpr double kUnbound = 800.0, kAmplitude = 25.0, kNoise = 0.375;

// One replicate made by each model, with its own design.
struct Made {
    SignalModel model;
    double top;     // highest concentration, molar
    double stated;  // the stated target concentration
};
const Made kMade[] = {
    {SignalModel::quadratic, 1e-5, 2e-8},                // Kd 50 nM, target 20 nM
    {SignalModel::quadratic_fitted_target, 2e-6, 4e-8},  // Kd 3 nM, active 20 of a stated 40 nM
    {SignalModel::hill, 2e-5, 2e-8},                     // EC50 100 nM, n 2
};

std::vector<double> made_by(const Made& m, const std::vector<double>& x, std::uint64_t seed) {
    std::vector<double> y;
    switch (m.model) {
        case SignalModel::quadratic:
            y = mst_binding_model_constrained(x, 5e-8, kUnbound, kUnbound + kAmplitude, 2e-8);
            break;
        case SignalModel::quadratic_fitted_target:
            y = mst_binding_model_constrained(x, 3e-9, kUnbound, kUnbound + kAmplitude, 2e-8);
            break;
        case SignalModel::hill: y = hill_signal(x, 1e-7, 2.0, kUnbound, kUnbound + kAmplitude); break;
    }
    Noise normal(seed);
    for (double& v : y) v += kNoise * normal.next();
    return y;
}

std::size_t kept(const std::vector<bool>& mask) {
    std::size_t n = 0;
    for (bool k : mask) n += k ? 1 : 0;
    return n;
}

// Each model's replicate fit under the three rules, on its own data with one
// point moved by `sds` noise SDs (none when 0).
TEST(FindBestModelFit, EachRuleTreatsAPlantedOutlierAsDocumented) {
    constexpr std::size_t kOutlier = 6;
    for (const Made& m : kMade) {
        const std::string name(signal_model_name(m.model));
        const std::vector<double> x = dilutions(m.top);
        const std::vector<double> clean = made_by(m, x, 21);
        for (const double sds : {0.0, 10.0, 15.0}) {
            std::vector<double> y = clean;
            y[kOutlier] += sds * kNoise;
            const std::string label = name + ", outlier of " + std::to_string(sds) + " SD";

            const auto penalty = find_best_model_fit(m.model, x, y, RobustFitSettings{m.stated, 2});
            ASSERT_TRUE(penalty) << label;
            EXPECT_EQ(penalty->fit.model, m.model) << label;
            if (sds > 0.0) {
                EXPECT_FALSE(penalty->mask[kOutlier]) << label;
            }
            EXPECT_GE(kept(penalty->mask), 14u) << label;
            EXPECT_EQ(penalty->fit.n_points, kept(penalty->mask)) << label;
            // The score is the kept fit's RMSE times the penalty of its drops.
            const double dropped = static_cast<double>(16 - kept(penalty->mask));
            EXPECT_NEAR(penalty->score,
                        std::sqrt(penalty->fit.sum_of_squares / static_cast<double>(kept(penalty->mask))) *
                            (1.0 + 0.05 * dropped),
                        1e-12 * penalty->score)
                << label;

            const auto none = find_best_model_fit(m.model, x, y, RobustFitSettings{m.stated, 2, OutlierRule::none});
            ASSERT_TRUE(none) << label;
            EXPECT_EQ(kept(none->mask), 16u) << label;
            EXPECT_EQ(none->fit.n_points, 16u) << label;

            const auto studentized =
                find_best_model_fit(m.model, x, y, RobustFitSettings{m.stated, 2, OutlierRule::studentized});
            ASSERT_TRUE(studentized) << label;
            if (sds == 0.0) {
                EXPECT_EQ(kept(studentized->mask), 16u) << label << ": nothing stands out in clean data";
            } else {
                EXPECT_FALSE(studentized->mask[kOutlier]) << label;
                EXPECT_EQ(kept(studentized->mask), 15u) << label << ": only the planted point goes";
            }
        }
    }
}

// The studentized rule stops at max_outliers even when more points stand out.
TEST(FindBestModelFit, StudentizedRuleDropsAtMostMaxOutliers) {
    const Made& m = kMade[2];
    const std::vector<double> x = dilutions(m.top);
    std::vector<double> y = made_by(m, x, 4);
    y[3] += 30.0 * kNoise;
    y[11] -= 25.0 * kNoise;
    const auto one = find_best_model_fit(m.model, x, y, RobustFitSettings{m.stated, 1, OutlierRule::studentized});
    ASSERT_TRUE(one);
    EXPECT_EQ(kept(one->mask), 15u);
    EXPECT_FALSE(one->mask[3]);
    const auto two = find_best_model_fit(m.model, x, y, RobustFitSettings{m.stated, 2, OutlierRule::studentized});
    ASSERT_TRUE(two);
    EXPECT_EQ(kept(two->mask), 14u);
    EXPECT_FALSE(two->mask[3] || two->mask[11]);
}

TEST(FindBestModelFit, EmptyReplicateThrows) {
    const std::vector<double> empty;
    EXPECT_THROW(find_best_model_fit(SignalModel::hill, empty, empty, RobustFitSettings{2e-8, 2}), FitError);
}

// An interrupt that came during an outlier search ends it before the next
// fit, under every model and both searching rules (a Hill search of a long
// replicate runs for minutes). In a child process: the signal is recorded
// for the rest of the process.
TEST(FindBestModelFit, AnInterruptEndsEverySearchBetweenTwoFits) {
    for (const Made& m : kMade) {
        for (const OutlierRule rule : {OutlierRule::penalty, OutlierRule::studentized}) {
            const std::vector<double> x = dilutions(m.top);
            const std::vector<double> y = made_by(m, x, 5);
            const RobustFitSettings settings{m.stated, 2, rule};
            EXPECT_EXIT(
                {
                    install_interrupt_handlers();
                    std::raise(SIGTERM);
                    try {
                        if (m.model == SignalModel::quadratic) {
                            find_best_robust_fit(x, y, settings);
                        } else {
                            find_best_model_fit(m.model, x, y, settings);
                        }
                    } catch (const RunInterrupted& stop) {
                        _exit(128 + stop.signal);
                    }
                    _exit(0);
                },
                ::testing::ExitedWithCode(128 + SIGTERM), "")
                << signal_model_name(m.model) << " under " << outlier_rule_name(rule);
        }
    }
}

// model_signal is the curve each fit's sum of squares was computed with.
TEST(ModelSignal, ReproducesEachFitsSumOfSquares) {
    for (const Made& m : kMade) {
        const std::vector<double> x = dilutions(m.top);
        const std::vector<double> y = made_by(m, x, 8);
        const ModelFit fit = fit_model(m.model, x, y, m.stated);
        std::vector<double> signal(x.size());
        model_signal(m.model, x, fit.params, m.stated, signal);
        double rss = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) rss += (y[i] - signal[i]) * (y[i] - signal[i]);
        EXPECT_NEAR(rss, fit.sum_of_squares, 1e-9 * rss) << signal_model_name(m.model);
    }
}

// --- the fraction-bound fit of the two-parameter models --------------------------------

struct FractionCase {
    SignalModel model;
    double top, first, second;  // (Kd, T) or (EC50, n)
    double stated;
    double noisy_tolerance;  // relative, of both parameters from noisy fractions
};
// T is determined where Kd lies below it (the curve's shape then shows the
// depletion), and less tightly than Kd.
const FractionCase kFractionCases[] = {
    {SignalModel::quadratic_fitted_target, 2e-6, 3e-9, 2e-8, 4e-8, 0.15},  // active 20 of a stated 40 nM
    {SignalModel::quadratic_fitted_target, 1e-5, 1e-8, 2e-8, 2e-8, 0.25},  // all active
    {SignalModel::hill, 2e-5, 1e-7, 2.0, 2e-8, 0.15},
    {SignalModel::hill, 1e-5, 3e-8, 0.7, 2e-8, 0.15},
};

std::vector<double> fraction_of(const FractionCase& c, const std::vector<double>& x) {
    std::vector<double> f(x.size());
    if (c.model == SignalModel::hill)
        hill_fraction(x, c.first, c.second, f);
    else
        global_binding_model(x, c.first, c.second, f);
    return f;
}

TEST(FitFractionModel, RecoversBothParametersOfNoiselessAndNoisyFractions) {
    for (const FractionCase& c : kFractionCases) {
        const std::string name(signal_model_name(c.model));
        const std::vector<double> x = dilutions(c.top);
        const std::vector<double> exact = fraction_of(c, x);
        const ModelFit fit = fit_fraction_model(c.model, x, exact, c.stated);
        ASSERT_EQ(fit.params.size(), 2u) << name;
        ASSERT_EQ(fit.standard_errors.size(), 2u) << name;
        EXPECT_NEAR(fit.params[0] / c.first, 1.0, 1e-4) << name;
        EXPECT_NEAR(fit.params[1] / c.second, 1.0, 1e-4) << name;
        EXPECT_LT(fit.sum_of_squares, 1e-12) << name;
        EXPECT_EQ(fit.n_points, x.size()) << name;

        // Means of five replicates at 1.5 % noise scatter by about 0.7 % of the range.
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            std::vector<double> y = exact;
            Noise normal(seed);
            for (double& v : y) v += 0.007 * normal.next();
            const ModelFit noisy = fit_fraction_model(c.model, x, y, c.stated);
            EXPECT_NEAR(noisy.params[0] / c.first, 1.0, c.noisy_tolerance) << name << " seed " << seed;
            EXPECT_NEAR(noisy.params[1] / c.second, 1.0, c.noisy_tolerance) << name << " seed " << seed;
            // The standard errors are of the order of the error, not 0 or inf.
            EXPECT_GT(noisy.standard_errors[0], 0.0) << name;
            EXPECT_LT(noisy.standard_errors[0], 0.3 * noisy.params[0]) << name;
        }
    }
}

TEST(FitFractionModel, RefusesTheQuadraticModelAndBadInput) {
    const std::vector<double> x = dilutions(1e-5), y(16, 0.5), empty;
    EXPECT_THROW(fit_fraction_model(SignalModel::quadratic, x, y, 2e-8), FitError);
    EXPECT_THROW(fit_fraction_model(SignalModel::hill, empty, empty, 2e-8), FitError);
    EXPECT_THROW(fit_fraction_model(SignalModel::quadratic_fitted_target, x, y, 0.0), FitError);
}

}  // namespace
}  // namespace mst
