#pragma once
// Bounded nonlinear least squares: minimises S(p) = sum_i (model(x; p)_i - y_i)^2
// subject to lower <= p <= upper with a trust-region reflective method
// (Branch, Coleman & Li), forward-difference Jacobian, and returns the fitted
// parameters with their covariance. See curve_fit.cpp for the full contract.

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

namespace mst {

// A failure of the fitter; its message goes into the task log.
class FitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Model: fills `out` (already sized m) with the predictions at x for parameters p.
using FitModel = std::function<void(std::span<const double> x, const Eigen::VectorXd& p,
                                    Eigen::VectorXd& out)>;

struct CurveFitResult {
    Eigen::VectorXd popt;  // fitted parameters, within the bounds
    Eigen::MatrixXd pcov;  // k x k covariance; all +inf when not estimable
    int nfev = 0;          // model evaluations of the iteration (Jacobians excluded)
};

// Fits `model` to (x, y) from start p0 within [lower, upper]. max_nfev caps the
// model evaluations of the iteration (default 100 * k). Throws FitError when y
// is empty, x or y holds a non-finite value, the model is not finite at p0, p0
// lies outside the bounds, the cap is reached, or the iteration breaks down.
CurveFitResult curve_fit(const FitModel& model, std::span<const double> x,
                         std::span<const double> y, const Eigen::VectorXd& p0,
                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                         std::optional<int> max_nfev = std::nullopt);

}  // namespace mst
