#include "fit/model_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/simulation.hpp"

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/free_energy.hpp"
#include "fit/hill_model.hpp"
#include "fit/profile_search.hpp"
#include "fit/robust_fit.hpp"

namespace mst {
namespace {

using ::testing::HasSubstr;

using testing::dilutions;
using testing::Noise;

void add_noise(std::vector<double>& y, double sd, std::uint64_t seed) {
    Noise normal(seed);
    for (double& v : y) v += sd * normal.next();
}

// Signal levels of every simulation: 800 unbound, amplitude 25, noise SD
// 0.375 (1.5 % of the amplitude).
constexpr double kUnbound = 800.0, kAmplitude = 25.0, kNoise = 0.375;

std::vector<double> hill_data(const std::vector<double>& x, double ec50, double n, std::uint64_t seed) {
    std::vector<double> y = hill_signal(x, ec50, n, kUnbound, kUnbound + kAmplitude);
    add_noise(y, kNoise, seed);
    return y;
}

std::vector<double> binding_data(const std::vector<double>& x, double kd, double target, std::uint64_t seed) {
    std::vector<double> y = mst_binding_model_constrained(x, kd, kUnbound, kUnbound + kAmplitude, target);
    add_noise(y, kNoise, seed);
    return y;
}

bool within(double value, double truth, double relative) { return std::abs(value / truth - 1.0) <= relative; }

double rss_of(const std::vector<double>& y, const std::vector<double>& model) {
    double s = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) s += (y[i] - model[i]) * (y[i] - model[i]);
    return s;
}

// The lowest residual sum of squares, with the best plateaus, over a grid of
// steps 0.01 (u) and 0.05 (v) of two log10 parameters that fill in the fractions.
double dense_grid_minimum(const std::vector<double>& y, double u0, double u1, double v0, double v1,
                          const std::function<void(double, double, std::vector<double>&)>& fraction) {
    std::vector<double> f(y.size());
    double best = std::numeric_limits<double>::infinity();
    for (double u = u0; u <= u1; u += 0.01) {
        for (double v = v0; v <= v1; v += 0.05) {
            fraction(u, v, f);
            best = std::min(best, plateau_profile(f, y).rss);
        }
    }
    return best;
}

// --- the Hill model ------------------------------------------------------------------

TEST(HillModel, FractionAtBlankHalfwayAndFarAway) {
    const std::vector<double> x{0.0, 1e-7, 1e-15, 1e-1, -1e-9};
    std::vector<double> f(x.size());
    hill_fraction(x, 1e-7, 2.0, f);
    EXPECT_EQ(f[0], 0.0);  // a blank: c^n = 0
    EXPECT_DOUBLE_EQ(f[1], 0.5);
    EXPECT_NEAR(f[2], 1e-16, 1e-30);  // (c / EC50)^2, not lost to rounding
    EXPECT_NEAR(f[3], 1.0, 1e-11);
    EXPECT_TRUE(std::isnan(f[4]));
    const std::vector<double> signal = hill_signal(x, 1e-7, 2.0, 800.0, 825.0);
    EXPECT_DOUBLE_EQ(signal[0], 800.0);
    EXPECT_DOUBLE_EQ(signal[1], 812.5);
}

// --- recovery of known truth ---------------------------------------------------------

// 200 seeded replicates of Hill data (EC50 100 nM, 16 two-fold dilutions from
// 20 uM, noise 1.5 % of the amplitude). Measured: EC50 and n both within 15 %
// in 200/200 replicates for n = 1 and 199/200 for n = 2; the test asks 90 %.
TEST(FitHill, RecoversEc50AndSlopeOfSimulatedTitrations) {
    const std::vector<double> x = dilutions(2e-5);
    for (const double n_true : {1.0, 2.0}) {
        int recovered = 0;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            const ModelFit fit = fit_hill(x, hill_data(x, 1e-7, n_true, seed));
            ASSERT_EQ(fit.model, SignalModel::hill);
            ASSERT_EQ(fit.params.size(), 4u);
            if (within(fit.params[HILL_EC50], 1e-7, 0.15) && within(fit.params[HILL_N], n_true, 0.15)) ++recovered;
        }
        EXPECT_GE(recovered, 180) << "n = " << n_true;
    }
}

TEST(FitHill, ReportsPlateausStandardErrorsAndCounts) {
    const std::vector<double> x = dilutions(2e-5);
    const std::vector<double> y = hill_data(x, 1e-7, 2.0, 7);
    const ModelFit fit = fit_hill(x, y);
    EXPECT_NEAR(fit.f_unbound(), kUnbound, 1.0);
    EXPECT_NEAR(fit.f_bound(), kUnbound + kAmplitude, 1.0);
    EXPECT_EQ(fit.n_points, 16u);
    EXPECT_GT(fit.evaluations, 0);
    EXPECT_NEAR(fit.sum_of_squares, rss_of(y, hill_signal(x, fit.params[0], fit.params[1], fit.params[2],
                                                          fit.params[3])),
                1e-9 * fit.sum_of_squares);
    ASSERT_EQ(fit.standard_errors.size(), 4u);
    // The standard error of EC50 is of the order of its scatter over replicates (a few %), not 0 or inf.
    EXPECT_GT(fit.standard_errors[HILL_EC50], 0.005 * fit.params[HILL_EC50]);
    EXPECT_LT(fit.standard_errors[HILL_EC50], 0.2 * fit.params[HILL_EC50]);
    EXPECT_GT(fit.standard_errors[HILL_N], 0.0);
    EXPECT_LT(fit.standard_errors[HILL_N], 0.5);
}

TEST(FitHill, BlankPointAndFallingSignal) {
    std::vector<double> x = dilutions(2e-5);
    x.back() = 0.0;
    std::vector<double> y = hill_signal(x, 1e-7, 1.5, 900.0, 850.0);
    const ModelFit fit = fit_hill(x, y);
    EXPECT_NEAR(fit.params[HILL_EC50], 1e-7, 1e-10);
    EXPECT_NEAR(fit.params[HILL_N], 1.5, 1e-4);
    EXPECT_NEAR(fit.f_unbound(), 900.0, 1e-3);
    EXPECT_NEAR(fit.f_bound(), 850.0, 1e-3);
}

// 200 seeded replicates with Kd 3 nM and an active target of 20 nM, fitted
// with the stated 40 nM (16 two-fold dilutions from 2 uM, noise 1.5 % of the
// amplitude). Measured: T within 20 % and Kd within 35 % in 189/200; the
// test asks 80 %.
TEST(FitQuadraticFittedTarget, RecoversActiveTargetAndKd) {
    const std::vector<double> x = dilutions(2e-6);
    int recovered = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const ModelFit fit = fit_quadratic_fitted_target(x, binding_data(x, 3e-9, 2e-8, seed), 4e-8);
        ASSERT_EQ(fit.params.size(), 4u);
        ASSERT_GE(fit.params[FITTED_TARGET_T], 4e-8 / FITTED_TARGET_FACTOR);
        ASSERT_LE(fit.params[FITTED_TARGET_T], 4e-8 * FITTED_TARGET_FACTOR);
        if (within(fit.params[FITTED_TARGET_T], 2e-8, 0.20) && within(fit.params[FITTED_TARGET_KD], 3e-9, 0.35))
            ++recovered;
    }
    EXPECT_GE(recovered, 160);
}

// --- the global minimum --------------------------------------------------------------

// A titration with a shallow early step (20 nM, n 1, a third of the change)
// and the main, steep one at 10 uM (n 5). The bounded fitter from the usual
// start (EC50 20 nM, n 1, plateaus at the lowest and highest signal) settles
// in a valley of one wide shallow curve (about 3 uM, n 0.31); the profile
// finds the main step (8.8 uM, n 3.2) with 0.4 times that sum of squares.
TEST(FitHill, ProfileFindsTheDeeperOfTwoValleysWhereANaiveStartStops) {
    const std::vector<double> x = dilutions(1e-4);
    std::vector<double> y = hill_signal(x, 1e-5, 5.0, 800.0, 818.0);
    const std::vector<double> early = hill_signal(x, 2e-8, 1.0, 0.0, 9.0);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += early[i];
    add_noise(y, 0.1, 3);

    const FitModel hill = [](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        const std::vector<double> v = hill_signal(xs, p[0], p[1], p[2], p[3]);
        for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<Eigen::Index>(i)] = v[i];
    };
    const double inf = std::numeric_limits<double>::infinity();
    const CurveFitResult naive = curve_fit(hill, x, y,
                                           Eigen::Vector4d(2e-8, 1.0, *std::min_element(y.begin(), y.end()),
                                                           *std::max_element(y.begin(), y.end())),
                                           Eigen::Vector4d(HILL_EC50_LOWER, HILL_N_LOWER, -inf, -inf),
                                           Eigen::Vector4d(HILL_EC50_UPPER, HILL_N_UPPER, inf, inf), 5000);
    EXPECT_LT(naive.popt[1], 0.5) << "the naive fit should stop in the shallow curve's valley";

    const ModelFit fit = fit_hill(x, y);
    EXPECT_TRUE(within(fit.params[HILL_EC50], 1e-5, 0.3)) << fit.params[HILL_EC50];
    EXPECT_LT(fit.sum_of_squares, 0.5 * naive.sum_of_squares);
    const double grid_best = dense_grid_minimum(y, -12.0, 0.0, std::log10(HILL_N_LOWER), 1.0,
                                                [&](double u, double v, std::vector<double>& f) {
                                                    hill_fraction(x, std::pow(10.0, u), std::pow(10.0, v), f);
                                                });
    EXPECT_LE(fit.sum_of_squares, grid_best * (1.0 + 1e-9));
}

// Two valleys where the coarse grid's lowest cell lies in the wrong one: a
// steep step (8.5 uM, n 6.4) on top of a shallow early one (4.9 nM, n 1) of
// about the same size. The coarse grid's lowest cell is a wide shallow curve
// (EC50 near the 1 M bound, n 0.2), and the fitter started there stays in that
// valley. The steep step's valley is narrower than the coarse step: its coarse
// cells rank only fourth and fifth among the coarse minima, below the shallow
// curve's; ranked after the fine grid it comes first, and the fit finds it
// with a sum of squares 14 % lower; nothing on a dense grid is lower still.
TEST(FitHill, RefiningSeveralCoarseMinimaFindsTheDeeperValley) {
    const std::vector<double> x = dilutions(1e-4);
    std::vector<double> y = hill_signal(x, 8.46e-6, 6.36, 800.0, 810.8);
    const std::vector<double> early = hill_signal(x, 4.93e-9, 1.0, 0.0, 11.4);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += early[i];
    add_noise(y, 0.1, 2931);

    // The coarse grid of the search, and its lowest cell.
    const double u0 = std::log10(HILL_EC50_LOWER), u1 = std::log10(HILL_EC50_UPPER);
    const double v0 = std::log10(HILL_N_LOWER), v1 = std::log10(HILL_N_UPPER);
    const int nu = static_cast<int>(std::ceil((u1 - u0) * MODEL_GRID_PER_DECADE)) + 1;
    std::vector<double> f(x.size());
    double coarse_rss = std::numeric_limits<double>::infinity(), coarse_u = 0.0, coarse_v = 0.0;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < MODEL_GRID_HILL_SLOPES; ++j) {
            const double u = u0 + (u1 - u0) * i / (nu - 1), v = v0 + (v1 - v0) * j / (MODEL_GRID_HILL_SLOPES - 1);
            hill_fraction(x, std::pow(10.0, u), std::pow(10.0, v), f);
            const PlateauProfile p = plateau_profile(f, y);
            if (p.rss < coarse_rss) coarse_rss = p.rss, coarse_u = u, coarse_v = v;
        }
    }
    EXPECT_GT(coarse_u, -2.0) << "the coarse grid's lowest cell should lie in the shallow curve's valley";

    // The fitter from that cell alone stays in its valley.
    const FitModel hill = [](std::span<const double> xs, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        const std::vector<double> v = hill_signal(xs, std::pow(10.0, p[0]), std::pow(10.0, p[1]), p[2], p[3]);
        for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<Eigen::Index>(i)] = v[i];
    };
    hill_fraction(x, std::pow(10.0, coarse_u), std::pow(10.0, coarse_v), f);
    const PlateauProfile start = plateau_profile(f, y);
    const double inf = std::numeric_limits<double>::infinity();
    const CurveFitResult coarse_only =
        curve_fit(hill, x, y, Eigen::Vector4d(coarse_u, coarse_v, start.f_unbound, start.f_bound),
                  Eigen::Vector4d(u0, v0, -inf, -inf), Eigen::Vector4d(u1, v1, inf, inf), 5000);

    const ModelFit fit = fit_hill(x, y);
    EXPECT_TRUE(within(fit.params[HILL_EC50], 8.46e-6, 0.2)) << fit.params[HILL_EC50];
    EXPECT_GT(fit.params[HILL_N], 3.0);
    EXPECT_LT(fit.sum_of_squares, 0.9 * coarse_only.sum_of_squares);
    const double grid_best = dense_grid_minimum(y, -12.0, 0.0, v0, v1,
                                                [&](double u, double v, std::vector<double>& g) {
                                                    hill_fraction(x, std::pow(10.0, u), std::pow(10.0, v), g);
                                                });
    EXPECT_LE(fit.sum_of_squares, grid_best * (1.0 + 1e-9));
}

// A titration far above its Kd (4 uM, from 500 uM), where the sum of squares
// has a second, shallower valley at a small amplitude: the fit finds the true
// curve, and no point of a dense (Kd, T) grid with its best plateaus does better.
TEST(FitQuadraticFittedTarget, FindsTheGlobalMinimumOfATitrationFarAboveKd) {
    const std::vector<double> x = dilutions(5e-4);
    const std::vector<double> y = binding_data(x, 4e-6, 2e-8, 5);
    const ModelFit fit = fit_quadratic_fitted_target(x, y, 2e-8);
    EXPECT_TRUE(within(fit.params[FITTED_TARGET_KD], 4e-6, 0.3)) << fit.params[FITTED_TARGET_KD];
    const double grid_best = dense_grid_minimum(y, -12.0, 0.0, std::log10(1e-9), std::log10(4e-7),
                                                [&](double log_kd, double log_t, std::vector<double>& f) {
                                                    global_binding_model(x, std::pow(10.0, log_kd),
                                                                         std::pow(10.0, log_t), f);
                                                });
    EXPECT_LE(fit.sum_of_squares, grid_best * (1.0 + 1e-9));
}

// --- comparing the models ------------------------------------------------------------

TEST(Aicc, FormulaAndDegenerateCases) {
    // n ln(rss / n) + 2k + 2k(k + 1) / (n - k - 1)
    EXPECT_NEAR(aicc(2.0, 16, 3), 16.0 * std::log(2.0 / 16.0) + 6.0 + 24.0 / 12.0, 1e-12);
    EXPECT_NEAR(aicc(2.0, 16, 4), 16.0 * std::log(2.0 / 16.0) + 8.0 + 40.0 / 11.0, 1e-12);
    EXPECT_TRUE(std::isnan(aicc(2.0, 5, 4)));  // n - k - 1 = 0
    EXPECT_TRUE(std::isnan(aicc(-1.0, 16, 3)));
    EXPECT_EQ(aicc(0.0, 16, 3), -std::numeric_limits<double>::infinity());
    ModelFit fit;
    fit.params = {1e-8, 800.0, 825.0};
    fit.sum_of_squares = 2.0;
    fit.n_points = 16;
    EXPECT_EQ(aicc(fit), aicc(2.0, 16, 3));
}

// For each generating model, 30 seeded replicates fitted by all three: the
// lowest AICc names the generator. Measured: quadratic 26/30 (1:1 data, Kd
// 50 nM, target 20 nM), hill 30/30 (n = 2), fitted target 27/30 (Kd 3 nM,
// active 20 nM of a stated 40 nM); the test asks 24/30 each.
TEST(Aicc, LowestNamesTheGeneratingModel) {
    struct Case {
        SignalModel truth;
        double top;
    };
    for (const Case& c : {Case{SignalModel::quadratic, 1e-5}, Case{SignalModel::hill, 2e-5},
                          Case{SignalModel::quadratic_fitted_target, 2e-6}}) {
        const std::vector<double> x = dilutions(c.top);
        const double stated = c.truth == SignalModel::quadratic_fitted_target ? 4e-8 : 2e-8;
        int picked = 0;
        for (std::uint64_t seed = 1; seed <= 30; ++seed) {
            const std::vector<double> y = c.truth == SignalModel::hill ? hill_data(x, 1e-7, 2.0, seed)
                                          : c.truth == SignalModel::quadratic ? binding_data(x, 5e-8, 2e-8, seed)
                                                                              : binding_data(x, 3e-9, 2e-8, seed);
            SignalModel best = SignalModel::quadratic;
            double best_aicc = std::numeric_limits<double>::infinity();
            for (SignalModel m : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill}) {
                const double a = aicc(fit_model(m, x, y, stated));
                if (a < best_aicc) best_aicc = a, best = m;
            }
            if (best == c.truth) ++picked;
        }
        EXPECT_GE(picked, 24) << signal_model_name(c.truth);
    }
}

TEST(FitQuadratic, IsTheReplicateFitOfTheStatedTarget) {
    const std::vector<double> x = dilutions(1e-5);
    const std::vector<double> y = binding_data(x, 5e-8, 2e-8, 11);
    const ModelFit fit = fit_quadratic(x, y, 2e-8);
    ASSERT_EQ(fit.params.size(), 3u);
    EXPECT_TRUE(within(fit.params[QUADRATIC_KD], 5e-8, 0.3));
    EXPECT_NEAR(fit.sum_of_squares,
                rss_of(y, mst_binding_model_constrained(x, fit.params[0], fit.params[1], fit.params[2], 2e-8)),
                1e-9 * fit.sum_of_squares);
    EXPECT_EQ(signal_model_name(fit.model), "quadratic");
    const SubsetFit replicate = fit_subset_global(x, y, 2e-8);
    ASSERT_TRUE(replicate.popt);
    EXPECT_EQ(fit.params, std::vector<double>(replicate.popt->begin(), replicate.popt->end()));
}

// --- bad input -----------------------------------------------------------------------

TEST(ModelFits, RefuseInputTheyCannotFitWithAMessage) {
    const std::vector<double> x{1e-6, 1e-7, 1e-8, 1e-9}, y{1, 2, 3, 4};
    const std::vector<double> nan_y{1, std::nan(""), 3, 4}, negative_x{1e-6, -1e-7, 1e-8, 1e-9};
    const std::vector<double> empty, short_y{1, 2};
    struct Case {
        std::function<ModelFit()> fit;
        std::string message;
    };
    const std::vector<Case> cases{
        {[&] { return fit_hill(empty, empty); }, "no points"},
        {[&] { return fit_hill(x, short_y); }, "4 concentrations but 2 signal values"},
        {[&] { return fit_hill(x, nan_y); }, "point 2"},
        {[&] { return fit_hill(negative_x, y); }, "negative"},
        {[&] { return fit_quadratic(x, nan_y, 2e-8); }, "point 2"},
        {[&] { return fit_quadratic_fitted_target(x, y, 0.0); }, "stated target"},
        {[&] { return fit_quadratic_fitted_target(empty, empty, 2e-8); }, "no points"},
    };
    for (const Case& c : cases) {
        try {
            c.fit();
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const FitError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// What the comparison meets at its edges: every model fits a flat signal exactly
// (AICc -inf) and too few points without an error (standard errors +inf, AICc
// NaN), so no replicate makes the comparison throw.
TEST(ModelFits, DegenerateReplicatesFitWithoutThrowing) {
    const std::vector<double> x16 = dilutions(1e-5), flat(16, 800.0);
    const std::vector<double> x3{1e-6, 1e-7, 1e-8}, y3{800.0, 810.0, 820.0};
    for (SignalModel m : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill}) {
        const ModelFit exact = fit_model(m, x16, flat, 2e-8);
        EXPECT_EQ(exact.sum_of_squares, 0.0) << signal_model_name(m);
        EXPECT_EQ(aicc(exact), -std::numeric_limits<double>::infinity()) << signal_model_name(m);
        const ModelFit few = fit_model(m, x3, y3, 2e-8);
        EXPECT_TRUE(std::isnan(aicc(few))) << signal_model_name(m);
        EXPECT_EQ(few.standard_errors[0], std::numeric_limits<double>::infinity()) << signal_model_name(m);
    }
}

// --- free energy ---------------------------------------------------------------------

TEST(DeltaG, IsRTLnKd) {
    // 1 nM at 25 °C: 1.987204259e-3 * 298.15 * ln(1e-9) = -12.2782... kcal/mol.
    EXPECT_NEAR(delta_g_kcal_per_mol(1e-9, 298.15), -12.27822, 1e-5);
    EXPECT_DOUBLE_EQ(delta_g_kcal_per_mol(1.0, 298.15), 0.0);
    EXPECT_TRUE(std::isnan(delta_g_kcal_per_mol(0.0, 298.15)));
    EXPECT_TRUE(std::isnan(delta_g_kcal_per_mol(1e-9, 0.0)));
}

}  // namespace
}  // namespace mst
