#include "fit/model_choice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/simulation.hpp"

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_fit.hpp"

namespace mst {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr SignalModel Q = SignalModel::quadratic, T = SignalModel::quadratic_fitted_target, H = SignalModel::hill;

std::string text(const std::optional<SignalModel>& m) {
    return m ? std::string(signal_model_name(*m)) : std::string("nothing");
}

// Sums in the order (quadratic, fitted target, hill).
TEST(ChooseModel, PrefersTheLowestSumWithAMarginForTheFourParameterModels) {
    struct Case {
        ModelAiccs sums;
        std::optional<SignalModel> preferred;
        bool distinguishable;
        const char* why;
    };
    const double m = PREFER_COMPLEX_MARGIN, d = DISTINGUISH_MARGIN;
    const std::vector<Case> cases{
        {{-100.0, -85.0, -86.0}, Q, false, "one curve: both bends fit alike and cost their parameter"},
        {{-100.0, -85.0, -85.0 + d + 0.5}, Q, true, "quadratic best, hill clearly worse: the depletion shows"},
        {{-100.0, -85.0, -85.0 + d}, Q, false, "hill worse by exactly the margin is not enough"},
        {{-100.0, -85.0, -85.0 - d - 0.5}, Q, false, "hill's slope bought a chance gain, not enough to be preferred"},
        {{-100.0, -100.0 - m, -90.0}, Q, true, "fitted target lower by exactly the margin is not enough"},
        {{-100.0, -100.0 - m - 0.01, -90.0}, T, true, "fitted target lower by more than the margin"},
        {{-100.0, -120.0, -150.0}, H, true, "hill lowest"},
        {{-100.0, -101.0, -101.5}, Q, false, "both a little lower, neither by the margin"},
        {{-100.0, -150.0, -147.0}, T, true, "a four-parameter model preferred is told apart"},
        {{kNan, -90.0, -95.0}, H, true, "no quadratic sum: the lowest number wins without a margin"},
        {{-100.0, kNan, -80.0}, Q, false, "a bend without a sum cannot show a difference"},
        {{-100.0, kNan, -110.0}, H, true, "hill beats quadratic by the margin"},
        {{kNan, kNan, kNan}, std::nullopt, false, "nothing to choose from"},
        {{-kInf, -kInf, -kInf}, Q, false, "exact fits of every model"},
    };
    for (const Case& c : cases) {
        const ModelChoice choice = choose_model(c.sums);
        EXPECT_EQ(text(choice.preferred), text(c.preferred)) << c.why;
        EXPECT_EQ(choice.distinguishable, c.distinguishable) << c.why;
    }
}

// The models are compared on the same replicates: one that lacks a value
// for a model (too few kept points for four parameters) counts for none, so
// that quadratic does not win a race only it could run.
TEST(SummedAiccs, AddsPerModelOverTheReplicatesEveryModelHasAValueFor) {
    const std::vector<ModelAiccs> replicates{{-10.0, -11.0, -9.0}, {-20.0, kNan, kNan}, {-5.0, -5.0, -7.0}};
    const ModelAiccs sums = summed_aiccs(replicates);
    EXPECT_DOUBLE_EQ(sums[0], -15.0);
    EXPECT_DOUBLE_EQ(sums[1], -16.0);
    EXPECT_DOUBLE_EQ(sums[2], -16.0);
    EXPECT_EQ(text(choose_model(sums).preferred), "quadratic");

    const std::vector<ModelAiccs> short_only{{-20.0, kNan, kNan}, {-8.0, kNan, -9.0}};
    for (double v : summed_aiccs(short_only)) EXPECT_TRUE(std::isnan(v));
    EXPECT_FALSE(choose_model(summed_aiccs(short_only)).preferred.has_value());
    for (double v : summed_aiccs(std::vector<ModelAiccs>{})) EXPECT_TRUE(std::isnan(v));
}

// model_aiccs on real fits: three points are too few for AICc with four
// parameters, and Hill data with n = 2 are best described by hill.
TEST(ModelAiccs, FitsEveryModelToThePoints) {
    const std::vector<double> x3{1e-6, 1e-7, 1e-8}, y3{800.0, 810.0, 820.0};
    for (double v : model_aiccs(x3, y3, 2e-8)) EXPECT_TRUE(std::isnan(v));

    const std::vector<double> x = testing::dilutions(2e-5);
    std::vector<double> y = hill_signal(x, 1e-7, 2.0, 800.0, 825.0);
    testing::Noise normal(5);
    for (double& v : y) v += 0.375 * normal.next();
    const ModelAiccs a = model_aiccs(x, y, 2e-8);
    for (SignalModel m : {Q, T, H}) EXPECT_EQ(a[model_index(m)], aicc(fit_model(m, x, y, 2e-8))) << text(m);
    EXPECT_EQ(text(choose_model(a).preferred), "hill");
}

// A condition's verdict is the one most replicates give, not the lowest
// sum: per-replicate parameter charges and chance differences do not add up.
TEST(CountChoices, TheVerdictMostReplicatesGive) {
    struct Case {
        std::vector<ModelAiccs> replicates;
        std::optional<SignalModel> preferred;
        bool distinguishable;
        const char* why;
    };
    const double d = REPLICATE_BEND_MARGIN;
    const std::vector<Case> cases{
        {{{-100.0, -99.0, -99.0}, {-100.0, -99.0, -99.0}, {-100.0, -130.0, -99.0}}, Q, false,
         "one replicate's strong verdict does not outvote two (its sum would win)"},
        {{{-100.0, -110.0, -99.0}, {-100.0, -110.0, -99.0}, {-100.0, -99.0, -99.0}}, T, true, "two of three"},
        {{{-100.0, -110.0, -99.0}, {-100.0, -99.0, -120.0}}, H, true, "a tie of the two others: the lower sum"},
        {{{-100.0, -110.0, -99.0}, {-100.0, -99.0, -99.0}}, Q, false, "a tie with quadratic goes to quadratic"},
        {{{-100.0, -90.0, -90.0 + d + 1}, {-100.0, -90.0, -90.0 + d + 1}, {-100.0, -90.0, -90.0}}, Q, true,
         "most replicates show the depletion bend"},
        {{{-100.0, -90.0, -90.0 + d + 1}, {-100.0, -90.0, -90.0}}, Q, false, "half do not make most"},
        {{{-100.0, kNan, -99.0}}, std::nullopt, false, "no replicate with every value"},
    };
    for (const Case& c : cases) {
        const ModelChoice choice = count_choices(c.replicates);
        EXPECT_EQ(text(choice.preferred), text(c.preferred)) << c.why;
        EXPECT_EQ(choice.distinguishable, c.distinguishable) << c.why;
    }
}

// A simpler model is charged the parameters of the model used: quadratic
// "fits better" than a four-parameter model only by its fit.
TEST(FitsBetter, ChargesASimplerModelTheParametersOfTheModelUsed) {
    const std::size_t n = 16;
    const double charge = aicc_penalty(n, 4) - aicc_penalty(n, 3);
    EXPECT_NEAR(charge, 2.0 + 40.0 / 11.0 - 24.0 / 12.0, 1e-12);
    const double m = OTHER_MODEL_MARGIN;
    struct Case {
        ModelAiccs aiccs;
        SignalModel other, used;
        bool better;
        const char* why;
    };
    const std::vector<Case> cases{
        {{-100.0, -100.0 + charge + m - 0.5, 0.0}, Q, T, false,
         "the same fit: quadratic lower by its economy and a little more"},
        {{-100.0, -100.0 + charge + m + 0.5, 0.0}, Q, T, true, "quadratic's fit better by more than the margin"},
        {{-100.0, 0.0, -100.0 - m - 0.5}, H, Q, true, "a model with more parameters pays them in its AICc"},
        {{-100.0, 0.0, -100.0 - m + 0.5}, H, Q, false, "not by more than the margin"},
        {{0.0, -100.0, -100.0 + m + 0.5}, T, H, true, "the same number of parameters: the fit alone"},
        {{kNan, -100.0, 0.0}, Q, T, false, "no value"},
    };
    for (const Case& c : cases) EXPECT_EQ(fits_better({c.aiccs, n}, c.other, c.used, m), c.better) << c.why;

    // More than half of the replicates with every value must agree.
    const ReplicateAiccs yes{{-100.0, 0.0, -200.0}, n}, no{{-100.0, 0.0, -100.0}, n}, partial{{-100.0, kNan, -200.0}, n};
    EXPECT_EQ(text(replicate_majority_better(std::vector<ReplicateAiccs>{yes, yes, no}, Q)), "hill");
    EXPECT_EQ(text(replicate_majority_better(std::vector<ReplicateAiccs>{yes, no}, Q)), "nothing");
    EXPECT_EQ(text(replicate_majority_better(std::vector<ReplicateAiccs>{yes, partial, partial}, Q)), "hill");
    EXPECT_EQ(text(replicate_majority_better(std::vector<ReplicateAiccs>{yes, yes}, H)), "nothing");
    // Both four-parameter models beat quadratic everywhere: the one of the lower sum is named.
    const ReplicateAiccs both{{-100.0, -150.0, -200.0}, n};
    EXPECT_EQ(text(replicate_majority_better(std::vector<ReplicateAiccs>{both, both, both}, Q)), "hill");
}

// The comparison points do not depend on the model used; a gross outlier
// that every model's search drops leaves, a point only one model cannot
// follow stays.
TEST(ComparisonMask, DropsOnlyWhatEveryModelDrops) {
    const std::vector<double> x = testing::dilutions(1e-5);
    std::vector<double> y = mst_binding_model_constrained(x, 1e-7, 800.0, 830.0, 2e-8);
    testing::Noise normal(11);
    for (double& v : y) v += 0.3 * normal.next();
    y[5] += 6.0;  // 20 noise SDs
    const std::vector<bool> none = comparison_mask(x, y, 2e-8, 2, OutlierRule::none);
    EXPECT_EQ(std::count(none.begin(), none.end(), false), 0);
    for (OutlierRule rule : {OutlierRule::penalty, OutlierRule::studentized}) {
        const std::vector<bool> mask = comparison_mask(x, y, 2e-8, 2, rule);
        EXPECT_FALSE(mask[5]);
        EXPECT_EQ(std::count(mask.begin(), mask.end(), false), 1);
    }
    const std::vector<bool> no_outliers = comparison_mask(x, y, 2e-8, 0, OutlierRule::penalty);
    EXPECT_EQ(std::count(no_outliers.begin(), no_outliers.end(), false), 0);

    // A steep Hill curve: quadratic's search drops points of the rise, hill's none.
    std::vector<double> steep = hill_signal(x, 1e-7, 4.0, 800.0, 830.0);
    for (double& v : steep) v += 0.3 * normal.next();
    const std::vector<bool> kept = comparison_mask(x, steep, 2e-8, 2, OutlierRule::studentized);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), false), 0);
}

// A stated target the fitted-target model cannot search around (its range,
// 1/20 to 20 times it, is not finite) leaves that model's AICc empty; the
// other models are compared as ever, and nothing throws.
TEST(ModelAiccs, AModelThatCannotBeFittedHasNoAiccAndFailsNothing) {
    const std::vector<double> x = testing::dilutions(2e-5);
    std::vector<double> y = hill_signal(x, 1e-7, 1.0, 800.0, 825.0);
    for (const double target : {1e308, 5e-324, 1e151}) {
        SCOPED_TRACE(target);
        ModelAiccs a{};
        ASSERT_NO_THROW(a = model_aiccs(x, y, target));
        EXPECT_TRUE(std::isnan(a[model_index(T)]));
        EXPECT_FALSE(std::isnan(a[model_index(H)]));
        EXPECT_THROW(fit_model(T, x, y, target), FitError);
    }
}

}  // namespace
}  // namespace mst
