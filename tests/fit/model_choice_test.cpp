#include "fit/model_choice.hpp"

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

TEST(BetterModel, NamesTheLowestSumBelowTheUsedModelsByMoreThanTheMargin) {
    struct Case {
        ModelAiccs sums;
        SignalModel used;
        double margin;
        std::optional<SignalModel> better;
    };
    const double m = OTHER_MODEL_MARGIN;
    const std::vector<Case> cases{
        {{-100.0, -105.0, -109.0}, Q, m, std::nullopt},
        {{-100.0, -100.0 - m, -90.0}, Q, m, std::nullopt},  // by exactly the margin: not better
        {{-100.0, -111.0, -90.0}, Q, m, T},
        {{-100.0, -111.0, -130.0}, Q, m, H},    // the lowest of the two that qualify
        {{-130.0, -111.0, -100.0}, H, m, Q},
        {{-130.0, -111.0, -100.0}, T, m, Q},
        {{-100.0, -105.0, -109.0}, Q, 2.0, H},  // a smaller margin
        {{kNan, -150.0, -100.0}, Q, m, std::nullopt},  // the used model has no sum
        {{-100.0, kNan, -120.0}, Q, m, H},             // a model without a sum is skipped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(better_model(c.sums, c.used, c.margin)), text(c.better))
            << c.sums[0] << ", " << c.sums[1] << ", " << c.sums[2] << " used " << text(c.used);
    }
    EXPECT_EQ(text(better_model({-100.0, -111.0, -90.0}, Q)), "quadratic-fitted-target");  // the default margin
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
