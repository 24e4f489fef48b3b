/*
 * Checks the bounded least-squares fit and the covariance it reports. Hand-made Jacobians test the
 * covariance rule alone; small problems with known answers then test curve_fit for bounds,
 * degenerate data, failures and evaluation caps; stored reference fits close the file. Models
 * share one signature: they read x and the parameter vector and fill an output vector that already
 * has one element per x. Several tests wrap a model in a lambda that records or counts its calls,
 * which is how they see what the fit does between start and result.
 */
#include "fit/curve_fit.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit/binding_model.hpp"
#include "fit/reference_cases.hpp"
#include "fit/robust_fit.hpp"

namespace mst {
namespace {

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

VectorXd vec(std::initializer_list<double> v) {
    VectorXd out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double a : v) out[i++] = a;
    return out;
}

// Writes by index and never resizes, so out must already hold x.size() elements. The parameters
// are intercept, then slope.
void line_model(std::span<const double> x, const VectorXd& p, VectorXd& out) {
    for (std::size_t i = 0; i < x.size(); ++i) out[static_cast<Eigen::Index>(i)] = p[0] + p[1] * x[i];
}

// Parameter order is kd, then the two signal levels. The span views out's own storage, so the
// model writes its result in place without a copy.
void signal_model(std::span<const double> x, const VectorXd& p, VectorXd& out) {
    mst_binding_model_constrained(x, p[0], p[1], p[2], kTarget, std::span<double>(out.data(), x.size()));
}

void fraction_model(std::span<const double> x, const VectorXd& p, VectorXd& out) {
    global_binding_model(x, p[0], kTarget, std::span<double>(out.data(), x.size()));
}

// The error is scaled by b, so the reference value goes second and must not be zero.
double relative(double a, double b) { return std::abs(a - b) / std::abs(b); }

std::string fmt_two(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// --- covariance rule ---------------------------------------------------------

TEST(Covariance, ScalesPseudoInverseBySumOfSquaresPerDegreeOfFreedom) {
    // Four rows and two columns leave 4 - 2 = 2 degrees of freedom, so the inverse is scaled by 6
    // / 2 = 3. The inverse of J^T J is [0.7, -0.3; -0.3, 0.2], which gives [2.1, -0.9; -0.9, 0.6].
    MatrixXd j(4, 2);
    j << 1, 0, 1, 1, 1, 2, 1, 3;
    const MatrixXd c = covariance_from_jacobian(j, 6.0);
    const MatrixXd expected = (j.transpose() * j).inverse() * (6.0 / 2.0);
    EXPECT_TRUE(c.isApprox(expected, 1e-12)) << c;
}

TEST(Covariance, NotEstimableCasesAreAllInfinite) {
    // Each matrix fails for its own reason: 2 rows for 2 parameters leave no degree of freedom, 1
    // row for 3 leaves fewer than none, and the last has rows enough but holds a NaN.
    MatrixXd square(2, 2);
    square << 1, 2, 3, 5;
    MatrixXd wide(1, 3);
    wide << 1, 2, 3;
    MatrixXd with_nan(3, 1);
    with_nan << 1, kNan, 2;
    for (const MatrixXd* j : {&square, &wide, &with_nan}) {
        const MatrixXd c = covariance_from_jacobian(*j, 1.0);
        // An empty matrix would pass the all-infinite check below, so the size is tested first.
        EXPECT_EQ(c.rows(), j->cols());
        EXPECT_TRUE((c.array() == kInf).all()) << c;
    }
}

TEST(Covariance, ExactFitGivesZeroAndZeroJacobianGivesZero) {
    MatrixXd j(3, 1);
    j << 1, 2, 3;
    // A precision of 0.0 makes isZero accept exact zeros only.
    EXPECT_TRUE(covariance_from_jacobian(j, 0.0).isZero(0.0));
    EXPECT_TRUE(covariance_from_jacobian(MatrixXd::Zero(5, 3), 2.0).isZero(0.0));
}

TEST(Covariance, DropsSingularValuesBelowTheCut) {
    // Two identical columns: rank one. Only v = (1, 1)/sqrt(2) survives.
    MatrixXd j(3, 2);
    j << 1, 1, 2, 2, 3, 3;
    // The divisor counts columns, not rank: 3 - 2 = 1. Counting the rank of 1 would give 3 - 1 = 2
    // and halve every entry.
    const MatrixXd c = covariance_from_jacobian(j, 1.0);  // S / (m - k) = 1
    // Each column has the squared length 1 + 4 + 9 = 14, and the two equal columns add up to 28.
    // Every covariance entry is therefore 0.5 / 28, about 0.01786.
    const double s2 = 2.0 * 14.0;                         // largest singular value squared
    EXPECT_NEAR(c(0, 0), 0.5 / s2, 1e-15);
    EXPECT_NEAR(c(0, 1), 0.5 / s2, 1e-15);
    EXPECT_NEAR(c(1, 1), 0.5 / s2, 1e-15);
}

// --- fitting -------------------------------------------------------------------

TEST(CurveFit, LinearLeastSquaresMatchesClosedForm) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    const std::vector<double> y{1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
    const auto fit = curve_fit(line_model, x, y, vec({0.0, 0.0}), vec({-kInf, -kInf}),
                               vec({kInf, kInf}));
    // The same line is solved directly by QR as an independent answer. Six points less two
    // parameters give the divisor 4 in the covariance.
    MatrixXd a(6, 2);
    VectorXd b(6);
    for (int i = 0; i < 6; ++i) {
        a(i, 0) = 1.0;
        a(i, 1) = x[i];
        b[i] = y[i];
    }
    const VectorXd beta = a.colPivHouseholderQr().solve(b);
    const double s = (a * beta - b).squaredNorm();
    const MatrixXd cov = (a.transpose() * a).inverse() * (s / 4.0);
    EXPECT_NEAR(fit.popt[0], beta[0], 1e-7);
    EXPECT_NEAR(fit.popt[1], beta[1], 1e-7);
    EXPECT_NEAR(fit.sum_of_squares, s, 1e-9);
    // The tolerance is wider than for the parameters because the fit's Jacobian comes from finite
    // steps, while this one is exact.
    EXPECT_TRUE(fit.pcov.isApprox(cov, 1e-5)) << fit.pcov << "\nvs\n" << cov;
    EXPECT_GE(fit.nfev, 1);
}

TEST(CurveFit, ActiveBoundHoldsTheSolution) {
    // Unconstrained slope is about 2; the upper bound 1.5 must hold it.
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    const std::vector<double> y{1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
    const auto fit = curve_fit(line_model, x, y, vec({0.0, 0.0}), vec({-kInf, -kInf}),
                               vec({kInf, 1.5}));
    EXPECT_LE(fit.popt[1], 1.5);
    EXPECT_NEAR(fit.popt[1], 1.5, 1e-6);
    // With the slope pinned, the intercept is the mean of y - 1.5 x.
    double mean = 0.0;
    // Here the mean of y is 36.1 / 6 = 6.01667 and 1.5 times the mean of x is 3.75, so the
    // intercept should be 2.26667.
    for (int i = 0; i < 6; ++i) mean += (y[i] - 1.5 * x[i]) / 6.0;
    EXPECT_NEAR(fit.popt[0], mean, 1e-5);
}

TEST(CurveFit, NeverEvaluatesOutsideTheBounds) {
    // Start exactly on the upper bound of kd and on the lower bound of the
    // level; the forward steps of the Jacobian must turn back at the bound.
    const std::vector<double> x{1e-9, 1e-8, 1e-7, 1e-6};
    const std::vector<double> y{0.05, 0.3, 0.8, 0.99};
    const VectorXd lower = vec({1e-12, 0.5});
    const VectorXd upper = vec({1e-7, 2.0});
    std::vector<VectorXd> seen;
    const FitModel recording = [&](std::span<const double> xs, const VectorXd& p, VectorXd& out) {
        // Stores a copy of every parameter vector the fit tries, Jacobian steps included, so that
        // the bounds can be checked for each call and not just for the result.
        seen.push_back(p);
        for (std::size_t i = 0; i < xs.size(); ++i)
            out[static_cast<Eigen::Index>(i)] = p[1] * binding_fraction(xs[i], p[0], kTarget);
    };
    const auto fit = curve_fit(recording, x, y, vec({1e-7, 0.5}), lower, upper);
    // The start and one Jacobian of two parameters take 1 + 2 = 3 calls; a fourth proves that a
    // further point was tried. It also guards the access to seen[0].
    ASSERT_GT(seen.size(), 3u);
    for (const auto& p : seen) {
        EXPECT_GE(p[0], lower[0]);
        EXPECT_LE(p[0], upper[0]);
        EXPECT_GE(p[1], lower[1]);
        EXPECT_LE(p[1], upper[1]);
    }
    // Reference values from SciPy 1.10 curve_fit(method='trf') with the same
    // start and bounds: popt (1.436035689794932e-08, 0.9843514567904998),
    // standard errors (8.000069416934413e-09, 0.052848543792534654), 13 evaluations.
    EXPECT_EQ(fit.nfev, 13);
    EXPECT_NEAR(fit.popt[0], 1.436035689794932e-08, 1e-8 * 1.436035689794932e-08);
    EXPECT_NEAR(fit.popt[1], 0.9843514567904998, 1e-9);
    EXPECT_NEAR(std::sqrt(fit.pcov(0, 0)), 8.000069416934413e-09, 1e-7 * 8e-09);
    EXPECT_NEAR(std::sqrt(fit.pcov(1, 1)), 0.052848543792534654, 1e-9);
    // The start vector is moved inside by 1e-10 * max(1, |bound|).
    EXPECT_EQ(seen[0][1], 0.5 + 1e-10);
    // The shift has a floor of 1e-10 even for a tiny bound, so kd starts at 9.99e-08, a visible
    // 0.1 % below its limit.
    EXPECT_EQ(seen[0][0], 1e-7 - 1e-10);
}

TEST(CurveFit, FewerObservationsThanParametersFitExactly) {
    const std::vector<double> x{1e-8, 1e-6};
    const std::vector<double> y{812.0, 845.0};
    const auto fit = curve_fit(signal_model, x, y, vec({2e-08, 812.0, 845.0}),
                               vec({1e-12, -kInf, -kInf}), vec({1.0, kInf, kInf}), 5000);
    EXPECT_LT(fit.sum_of_squares, 1e-6);
    // Three parameters pass through two points, so the residual vanishes but no degree of freedom
    // is left to estimate an error from.
    EXPECT_TRUE((fit.pcov.array() == kInf).all());
}

TEST(CurveFit, SingleObservationOneParameterHasInfiniteError) {
    const std::vector<double> x{1e-7};
    const std::vector<double> y{0.6};
    const auto fit =
        curve_fit(fraction_model, x, y, vec({2e-08}), vec({1e-12}), vec({1.0}));
    // Tests the fitted kd through the model. By hand: 0.6 of 20 nM is 12 nM bound, which leaves 8
    // nM target and 88 nM ligand free, so kd = 88 * 8 / 12, about 58.7 nM.
    EXPECT_NEAR(binding_fraction(1e-7, fit.popt[0], kTarget), 0.6, 1e-6);
    EXPECT_EQ(fit.pcov(0, 0), kInf);
}

TEST(CurveFit, ExactDataGivesZeroCovariance) {
    // A constant model reproduced exactly at the start: S = 0 at once.
    const std::vector<double> x{1, 2, 3};
    const std::vector<double> y{4.0, 4.0, 4.0};
    const FitModel constant = [](std::span<const double>, const VectorXd& p, VectorXd& out) {
        out.setConstant(p[0]);
    };
    const auto fit = curve_fit(constant, x, y, vec({4.0}), vec({-kInf}), vec({kInf}));
    EXPECT_EQ(fit.popt[0], 4.0);
    // Only the start is evaluated: with all residuals zero there is nothing to improve, so no
    // trial point is needed.
    EXPECT_EQ(fit.nfev, 1);
    EXPECT_EQ(fit.pcov(0, 0), 0.0);
}

TEST(CurveFit, FlatModelGivesZeroJacobianAndZeroCovariance) {
    const std::vector<double> x{1, 2, 3};
    const std::vector<double> y{1.0, 2.0, 3.0};
    // The model ignores its parameter, so the start is returned unchanged. The residuals leave a
    // sum of squares of 2, yet the covariance is zero: a zero here does not prove a good fit.
    const FitModel flat = [](std::span<const double>, const VectorXd&, VectorXd& out) {
        out.setConstant(2.0);
    };
    const auto fit = curve_fit(flat, x, y, vec({0.3}), vec({-1.0}), vec({1.0}));
    EXPECT_EQ(fit.popt[0], 0.3);
    EXPECT_TRUE(fit.pcov.isZero(0.0));
}

struct FailureCase {
    const char* what;
    std::vector<double> x;
    std::vector<double> y;
    VectorXd p0;
    VectorXd lower;
    VectorXd upper;
    // Without a value, curve_fit applies its default cap.
    std::optional<int> cap;
};

TEST(CurveFit, ReportsFailures) {
    const VectorXd lo = vec({-kInf, -kInf});
    const VectorXd hi = vec({kInf, kInf});
    const std::vector<double> x{0, 1, 2, 3};
    const std::vector<double> y{1, 3, 5, 7.5};
    // Each row breaks one rule and keeps the rest valid, so a throw can be traced to that rule.
    const FailureCase cases[] = {
        {"empty y", {}, {}, vec({0, 0}), lo, hi, std::nullopt},
        {"infinite x", {0, kInf, 2}, {1, 2, 3}, vec({0, 0}), lo, hi, std::nullopt},
        {"x longer than y", {0, 1, 2, 3, 4}, y, vec({0, 0}), lo, hi, std::nullopt},
        {"x shorter than y", {0, 1}, y, vec({0, 0}), lo, hi, std::nullopt},
        {"NaN y", x, {1, kNan, 5, 7}, vec({0, 0}), lo, hi, std::nullopt},
        {"start above its bound", x, y, vec({0, 3}), lo, vec({kInf, 2}), std::nullopt},
        {"start below its bound", x, y, vec({-1, 0}), vec({0, -kInf}), hi, std::nullopt},
        {"lower bound not below upper", x, y, vec({0, 1}), vec({-kInf, 1}), vec({kInf, 1}),
         std::nullopt},
        {"cap reached", x, y, vec({0, 0}), lo, hi, 2},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(curve_fit(line_model, c.x, c.y, c.p0, c.lower, c.upper, c.cap), FitError)
            << c.what;
    }
}

TEST(CurveFit, ModelNotFiniteAtStartFails) {
    const std::vector<double> x{1e-9, 1e-8};
    const std::vector<double> y{1.0, 2.0};
    // exp(1000) overflows to infinity, while exp(0) = 1 is finite. The same model and data must
    // fit from the second start, which ties the failure to the start value.
    const FitModel overflowing = [](std::span<const double>, const VectorXd& p, VectorXd& out) {
        out.setConstant(std::exp(p[0]));
    };
    EXPECT_THROW(curve_fit(overflowing, x, y, vec({1000.0}), vec({-kInf}), vec({kInf})),
                 FitError);
    EXPECT_NO_THROW(curve_fit(overflowing, x, y, vec({0.0}), vec({-kInf}), vec({kInf})));
}

TEST(CurveFit, NonFiniteJacobianIsABreakdown) {
    // Finite at the start, NaN one forward step further: the Jacobian is NaN.
    const std::vector<double> x{1, 2, 3};
    const std::vector<double> y{1.0, 2.0, 3.5};
    // The start lies 1e-9 below the edge at 1.0, so a longer forward step lands on NaN although
    // the start itself is finite.
    const FitModel edge = [](std::span<const double> xs, const VectorXd& p, VectorXd& out) {
        for (std::size_t i = 0; i < xs.size(); ++i)
            out[static_cast<Eigen::Index>(i)] = p[0] < 1.0 ? p[0] * xs[i] : kNan;
    };
    EXPECT_THROW(curve_fit(edge, x, y, vec({1.0 - 1e-9}), vec({-kInf}), vec({kInf})), FitError);
}

TEST(CurveFit, CapCountsIterationEvaluationsOnly) {
    // The reference fit below needs 11 iteration evaluations: a cap of 11
    // suffices although the Jacobians cost several times as many calls.
    const auto& rep = test::reference_replicates().front();
    // The start vector below is written out for this replicate, so another one at the front must
    // stop the test.
    ASSERT_EQ(rep.name, "p1_ph7_rep1");
    const VectorXd p0 = vec({2e-08, 809.527488, 817.995578});
    const VectorXd lower = vec({1e-12, -kInf, -kInf});
    const VectorXd upper = vec({1.0, kInf, kInf});
    int calls = 0;
    const FitModel counting = [&](std::span<const double> xs, const VectorXd& p, VectorXd& out) {
        ++calls;
        signal_model(xs, p, out);
    };
    const auto fit = curve_fit(counting, rep.x, rep.y, p0, lower, upper, rep.full_nfev);
    EXPECT_EQ(fit.nfev, rep.full_nfev);
    // One Jacobian costs one call for each of the three parameters, and none of these count in
    // nfev.
    EXPECT_EQ(calls, fit.nfev + 3 * fit.njev);
    // One evaluation less must fail, which together with the fit above fixes the cap as inclusive.
    EXPECT_THROW(curve_fit(signal_model, rep.x, rep.y, p0, lower, upper, rep.full_nfev - 1),
                 FitError);
}

TEST(CurveFit, DefaultCapIsHundredPerParameter) {
    // Finite at the start and for its Jacobian, NaN at every trial point: each
    // trial is rejected and the fit runs until the cap.
    const std::vector<double> x{0, 1, 2};
    const std::vector<double> y{0, 1, 2};
    struct Case {
        std::optional<int> cap;
        int k;
        int expected_iteration_evaluations;
    };
    for (const Case c : {Case{std::nullopt, 1, 100}, Case{std::nullopt, 2, 200}, Case{7, 2, 7}}) {
        int calls = 0;
        // These calls stay finite so that the fit gets past its start and first Jacobian; NaN any
        // earlier would end it before the cap matters.
        const int finite_calls = 1 + c.k;  // start + one Jacobian
        const FitModel spoiled = [&](std::span<const double>, const VectorXd& p, VectorXd& out) {
            ++calls;
            out.setConstant(calls <= finite_calls ? p.sum() : kNan);
        };
        const VectorXd start = VectorXd::Constant(c.k, 0.1);
        const VectorXd lower = VectorXd::Constant(c.k, -kInf);
        const VectorXd upper = VectorXd::Constant(c.k, kInf);
        EXPECT_THROW(curve_fit(spoiled, x, y, start, lower, upper, c.cap), FitError);
        // The start counts towards the cap, the k Jacobian calls do not: for k = 2 the default
        // gives 200 + 2 = 202 calls. Rejected trials leave the point in place, so no second
        // Jacobian is added.
        EXPECT_EQ(calls, c.expected_iteration_evaluations + c.k) << "k=" << c.k;
    }
}

// --- reference fits ------------------------------------------------------------

TEST(CurveFitReference, SignalModelOnExampleReplicates) {
    const VectorXd lower = vec({1e-12, -kInf, -kInf});
    const VectorXd upper = vec({1.0, kInf, kInf});
    for (const auto& rep : test::reference_replicates()) {
        if (rep.full_nfev == 0) continue;  // holds an infinite value
        const ReplicateParams start = fit_start_vector(rep.x, rep.y);
        const VectorXd p0 = vec({start[0], start[1], start[2]});
        const auto fit = curve_fit(signal_model, rep.x, rep.y, p0, lower, upper, 5000);
        // An equal evaluation count is a stricter test than equal parameters: it shows that the
        // search took as many steps as the reference.
        EXPECT_EQ(fit.nfev, rep.full_nfev) << rep.name;
        EXPECT_LT(relative(fit.popt[0], rep.full_popt[0]), 1e-6) << rep.name;
        EXPECT_LT(relative(fit.popt[1], rep.full_popt[1]), 1e-9) << rep.name;
        EXPECT_LT(relative(fit.popt[2], rep.full_popt[2]), 1e-9) << rep.name;
    }
}

TEST(CurveFitReference, GlobalFractionFitAndItsStandardError) {
    for (const auto& g : test::reference_global_fits()) {
        const auto fit = curve_fit(fraction_model, g.conc, g.mean, vec({2e-08}), vec({1e-12}),
                                   vec({1.0}));
        EXPECT_EQ(fit.nfev, g.nfev) << g.name;
        EXPECT_LT(relative(fit.popt[0], g.kd), 1e-6) << g.name;
        EXPECT_LT(relative(std::sqrt(fit.pcov(0, 0)), g.kd_se), 1e-6) << g.name;
        // What the reports print.
        EXPECT_EQ(fmt_two(fit.popt[0] * 1e9), fmt_two(g.kd * 1e9)) << g.name;
        // Compared as text because values within 1e-6 of each other can still round apart:
        // 12.344999 prints as 12.34 and 12.345001 as 12.35.
        EXPECT_EQ(fmt_two(std::sqrt(fit.pcov(0, 0)) * 1e9), fmt_two(g.kd_se * 1e9)) << g.name;
    }
}

}  // namespace
}  // namespace mst
