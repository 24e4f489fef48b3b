#pragma once
// Bounded nonlinear least squares.
//
// What it minimises: S(p) = sum_i (model(x; p)_i - y_i)^2, unweighted and with
// plain squares, subject to lower <= p <= upper (infinite bounds allowed).
//
// Method: trust-region reflective least squares (Branch, Coleman & Li, SIAM J.
// Sci. Comput. 21 (1999) 1-23). Each iteration scales the variables by the
// Coleman-Li vector (distance to the bound the gradient points at), solves the
// trust-region subproblem of the augmented linear model exactly from its
// singular value decomposition (More's iteration on the Levenberg-Marquardt
// parameter), and takes the best of three candidates: the step truncated to
// (slightly inside) the bounds, its reflection off the first bound it hits,
// and the bounded steepest-descent (Cauchy) step. Parameters are not rescaled.
// Iterates stay strictly inside the bounds; a start on a bound is moved
// inside by 1e-10 * max(1, |bound|).
// Stopping tests (tolerance 1e-8 each): the relative reduction of S in an
// accepted step (with a trust ratio above 1/4), the step length relative to
// |p|, or the infinity norm of the Coleman-Li scaled gradient.
//
// Jacobian: forward differences. Parameter j is stepped by
// h = sqrt(eps) * max(1, |p_j|) away from zero (upwards at 0); when p_j + h
// would leave the bounds the step is reversed (or shortened to the distance
// to the farther bound when neither direction fits). The divisor is the
// representable step (p_j + h) - p_j, not h.
//
// Evaluation cap: counts the model evaluations of the iteration, the one at
// the start included; Jacobian evaluations are not counted. Default 100 * k.
// Reaching it before a stopping test holds is a FitCapReached (a FitError).
//
// Covariance: from the SVD J = U diag(s) V^T of the forward-difference
// Jacobian at the solution, singular values s_j <= eps * max(m, k) * s_1 are
// dropped and C0 = sum_j v_j v_j^T / s_j^2 (zero when none survives). Then
// C = C0 * S(p_hat) / (m - k) when m > k. C is +inf everywhere when m <= k
// or when C0 holds a NaN; that is no failure, the fitted vector stands.

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <Eigen/Dense>

namespace mst {

// A failure of the fitter; its message goes into the task log.
class FitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The failure of a fit that reached its evaluation cap before a stopping test held.
class FitCapReached : public FitError {
public:
    using FitError::FitError;
};

// Model: fills `out` (already sized m) with the predictions at x for parameters p.
using FitModel = std::function<void(std::span<const double> x, const Eigen::VectorXd& p,
                                    Eigen::VectorXd& out)>;

// The stopping test that ended the iteration.
enum class FitStop { gradient, reduction, step, reduction_and_step };
// "gradient", "reduction", "step", "reduction+step".
std::string_view fit_stop_name(FitStop stop);

struct CurveFitResult {
    Eigen::VectorXd popt;  // fitted parameters, within the bounds
    Eigen::MatrixXd pcov;  // k x k covariance; all +inf when not estimable
    int nfev = 0;          // model evaluations of the iteration (Jacobians excluded)
    int njev = 0;          // forward-difference Jacobians computed
    double sum_of_squares = 0.0;  // S(popt)
    FitStop stop = FitStop::gradient;
};

// Fits `model` to (x, y) from start p0 within [lower, upper]. max_nfev caps the
// model evaluations of the iteration (default 100 * k). Throws FitError when y
// is empty, x and y differ in length, x or y holds a non-finite value, the
// model is not finite at p0, p0 lies outside the bounds (or a lower bound is
// not below its upper bound), the cap is reached, or the iteration breaks
// down. m < k is allowed.
CurveFitResult curve_fit(const FitModel& model, std::span<const double> x,
                         std::span<const double> y, const Eigen::VectorXd& p0,
                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                         std::optional<int> max_nfev = std::nullopt);

// The covariance rule above for a Jacobian J (m x k) at the solution and the
// sum of squares S there. Exposed for tests and for callers that already have J.
Eigen::MatrixXd covariance_from_jacobian(const Eigen::MatrixXd& jacobian,
                                         double sum_of_squares);

}  // namespace mst
