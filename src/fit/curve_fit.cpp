#include "fit/curve_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace mst {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Tolerances of the three stopping tests (reduction of S, step, gradient).
constexpr double kFtol = 1e-8;
constexpr double kXtol = 1e-8;
constexpr double kGtol = 1e-8;
// A start vector on a bound is moved inside by this much relative to the bound.
constexpr double kStartOffset = 1e-10;

bool all_finite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

// Small dense kernels, summing strictly in index order. The problems here
// have at most a few parameters; plain loops are as fast as anything and keep
// the rounding of every reduction predictable.
double dot(const VectorXd& a, const VectorXd& b) {
    double sum = 0.0;
    for (Eigen::Index i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// sum_i (a_i w_i) b_i
double weighted_dot(const VectorXd& a, const VectorXd& w, const VectorXd& b) {
    double sum = 0.0;
    for (Eigen::Index i = 0; i < a.size(); ++i) sum += (a[i] * w[i]) * b[i];
    return sum;
}

double norm(const VectorXd& a) { return std::sqrt(dot(a, a)); }

// y = A x
void multiply(const MatrixXd& a, const VectorXd& x, VectorXd& y) {
    y.setZero(a.rows());
    for (Eigen::Index j = 0; j < a.cols(); ++j)
        for (Eigen::Index i = 0; i < a.rows(); ++i) y[i] += x[j] * a(i, j);
}

// y = A^T x
void multiply_transposed(const MatrixXd& a, const VectorXd& x, VectorXd& y) {
    y.resize(a.cols());
    for (Eigen::Index j = 0; j < a.cols(); ++j) {
        double sum = 0.0;
        for (Eigen::Index i = 0; i < a.rows(); ++i) sum += a(i, j) * x[i];
        y[j] = sum;
    }
}

// The residual function r(p) = model(x; p) - y and its forward-difference
// Jacobian, with the buffers they reuse.
class Residuals {
public:
    Residuals(const FitModel& model, std::span<const double> x, std::span<const double> y,
              const VectorXd& lower, const VectorXd& upper)
        : model_(model), x_(x), y_(y), lower_(lower), upper_(upper),
          probe_(lower.size()), probe_r_(y.size()) {}

    void evaluate(const VectorXd& p, VectorXd& r) const {
        model_(x_, p, r);
        for (Eigen::Index i = 0; i < r.size(); ++i) r[i] -= y_[static_cast<std::size_t>(i)];
    }

    // J(:, j) = (r(p + h_j e_j) - r(p)) / h_j with r0 = r(p).
    void jacobian(const VectorXd& p, const VectorXd& r0, MatrixXd& jac) {
        const double root_eps = std::sqrt(kEps);
        probe_ = p;
        for (Eigen::Index j = 0; j < p.size(); ++j) {
            const double pj = p[j];
            double h = root_eps * (pj >= 0.0 ? 1.0 : -1.0) * std::max(1.0, std::abs(pj));
            const double below = pj - lower_[j];
            const double above = upper_[j] - pj;
            const double trial = pj + h;
            const bool leaves = trial < lower_[j] || trial > upper_[j];
            const bool fits = std::abs(h) <= std::max(below, above);
            if (leaves && fits) {
                h = -h;
            } else if (!fits) {
                // Neither direction holds a full step: go to the farther bound.
                h = above >= below ? above : -below;
            }
            probe_[j] = pj + h;
            const double dx = probe_[j] - pj;  // the step actually taken
            evaluate(probe_, probe_r_);
            jac.col(j) = (probe_r_ - r0) / dx;
            probe_[j] = pj;
        }
    }

private:
    const FitModel& model_;
    std::span<const double> x_;
    std::span<const double> y_;
    const VectorXd& lower_;
    const VectorXd& upper_;
    VectorXd probe_;
    VectorXd probe_r_;
};

// Coleman-Li scaling: v_j is the distance to the bound that the negative
// gradient points at (1 when that bound is infinite); dv_j = d|v_j|/dp_j.
void coleman_li_scaling(const VectorXd& p, const VectorXd& g, const VectorXd& lower,
                        const VectorXd& upper, VectorXd& v, VectorXd& dv) {
    for (Eigen::Index j = 0; j < p.size(); ++j) {
        v[j] = 1.0;
        dv[j] = 0.0;
        if (g[j] < 0.0 && std::isfinite(upper[j])) {
            v[j] = upper[j] - p[j];
            dv[j] = -1.0;
        } else if (g[j] > 0.0 && std::isfinite(lower[j])) {
            v[j] = p[j] - lower[j];
            dv[j] = 1.0;
        }
    }
}

// max_j |g_j v_j|; NaN when any term is NaN (a NaN gradient must never pass
// the gradient test).
double scaled_gradient_norm(const VectorXd& g, const VectorXd& v) {
    double largest = 0.0;
    for (Eigen::Index j = 0; j < g.size(); ++j) {
        const double a = std::abs(g[j] * v[j]);
        if (std::isnan(a)) return a;
        largest = std::max(largest, a);
    }
    return largest;
}

// Largest t >= 0 with lower <= p + t s <= upper, and which components reach
// their bound at that t (sign of s there, 0 elsewhere).
double component_distance(const VectorXd& p, const VectorXd& s, const VectorXd& lower,
                          const VectorXd& upper, Eigen::Index j) {
    if (s[j] == 0.0) return kInf;
    return std::max((lower[j] - p[j]) / s[j], (upper[j] - p[j]) / s[j]);
}

double distance_to_bound(const VectorXd& p, const VectorXd& s, const VectorXd& lower,
                         const VectorXd& upper, Eigen::VectorXi* hits = nullptr) {
    double best = kInf;
    for (Eigen::Index j = 0; j < p.size(); ++j)
        best = std::min(best, component_distance(p, s, lower, upper, j));
    if (hits) {
        for (Eigen::Index j = 0; j < p.size(); ++j) {
            const bool reaches = component_distance(p, s, lower, upper, j) == best;
            (*hits)[j] = reaches ? (s[j] > 0.0) - (s[j] < 0.0) : 0;
        }
    }
    return best;
}

bool within_bounds(const VectorXd& p, const VectorXd& lower, const VectorXd& upper) {
    for (Eigen::Index j = 0; j < p.size(); ++j)
        if (!(p[j] >= lower[j] && p[j] <= upper[j])) return false;
    return true;
}

// Moves components on or beyond a bound to the nearest representable value
// inside it.
void pull_inside(VectorXd& p, const VectorXd& lower, const VectorXd& upper) {
    for (Eigen::Index j = 0; j < p.size(); ++j) {
        if (p[j] <= lower[j])
            p[j] = std::nextafter(lower[j], upper[j]);
        else if (p[j] >= upper[j])
            p[j] = std::nextafter(upper[j], lower[j]);
        if (p[j] < lower[j] || p[j] > upper[j]) p[j] = 0.5 * (lower[j] + upper[j]);
    }
}

// The start vector, moved strictly inside where it lies on (or within
// kStartOffset of) a finite bound.
VectorXd strictly_inside(const VectorXd& p0, const VectorXd& lower, const VectorXd& upper) {
    VectorXd p = p0;
    for (Eigen::Index j = 0; j < p.size(); ++j) {
        const double below = p0[j] - lower[j];
        const double above = upper[j] - p0[j];
        const double near_lower = kStartOffset * std::max(1.0, std::abs(lower[j]));
        const double near_upper = kStartOffset * std::max(1.0, std::abs(upper[j]));
        if (std::isfinite(lower[j]) && below <= std::min(above, near_lower))
            p[j] = lower[j] + near_lower;
        else if (std::isfinite(upper[j]) && above <= std::min(below, near_upper))
            p[j] = upper[j] - near_upper;
        if (p[j] < lower[j] || p[j] > upper[j]) p[j] = 0.5 * (lower[j] + upper[j]);
    }
    return p;
}

// The trust-region subproblem in scaled ("hat") variables:
//   minimise |A q + b|  subject to |q| <= radius,
// given the SVD of A through s, V and ub = U^T b. More's safeguarded Newton
// iteration on the Levenberg-Marquardt parameter alpha (J. J. More, "The
// Levenberg-Marquardt algorithm: implementation and theory", 1978), with the
// previous alpha as the first guess. Returns the step in q and updates alpha.
struct SubproblemWork {
    VectorXd suf;
    VectorXd denom;
    VectorXd tmp;
};

void solve_trust_region(int residual_count, const VectorXd& ub, const VectorXd& s,
                        const MatrixXd& V, double radius, double& alpha, VectorXd& q,
                        SubproblemWork& w) {
    const Eigen::Index k = s.size();
    w.suf = s.cwiseProduct(ub);
    const bool full_rank = residual_count >= k && s[k - 1] > kEps * residual_count * s[0];
    if (full_rank) {
        w.tmp = ub.cwiseQuotient(s);
        multiply(V, w.tmp, q);
        q = -q;
        if (norm(q) <= radius) {
            alpha = 0.0;
            return;
        }
    }
    // phi(a) = |q(a)| - radius and its derivative.
    auto phi = [&](double a, double& derivative) {
        w.denom = s.cwiseAbs2().array() + a;
        w.tmp = w.suf.cwiseQuotient(w.denom);
        const double qnorm = norm(w.tmp);
        double sum = 0.0;
        for (Eigen::Index j = 0; j < w.suf.size(); ++j)
            sum += w.suf[j] * w.suf[j] / std::pow(w.denom[j], 3.0);
        derivative = -sum / qnorm;
        return qnorm - radius;
    };
    double upper = norm(w.suf) / radius;
    double lower = 0.0;
    if (full_rank) {
        double d0;
        const double f0 = phi(0.0, d0);
        lower = -f0 / d0;
    }
    auto midpoint = [&] { return std::max(0.001 * upper, std::sqrt(lower * upper)); };
    if (!full_rank && alpha == 0.0) alpha = midpoint();
    for (int it = 0; it < 10; ++it) {
        if (alpha < lower || alpha > upper) alpha = midpoint();
        double d;
        const double f = phi(alpha, d);
        if (f < 0.0) upper = alpha;
        const double ratio = f / d;
        lower = std::max(lower, alpha - ratio);
        alpha -= (f + radius) * ratio / radius;
        if (std::abs(f) < 0.01 * radius) break;
    }
    w.denom = s.cwiseAbs2().array() + alpha;
    w.tmp = w.suf.cwiseQuotient(w.denom);
    multiply(V, w.tmp, q);
    q = -q;
    // Put the step exactly on the trust-region boundary.
    q *= radius / norm(q);
}

// Value of the scaled quadratic model 0.5 |Jh q|^2 + 0.5 q^T diag(c) q + gh^T q.
double model_value(const MatrixXd& jh, const VectorXd& gh, const VectorXd& c, const VectorXd& q,
                   VectorXd& tmp) {
    multiply(jh, q, tmp);
    const double quad = dot(tmp, tmp) + weighted_dot(q, c, q);
    return 0.5 * quad + dot(q, gh);
}

// The model along q0 + t s is a t^2 + b t + c0.
struct Parabola {
    double a, b, c;
};

Parabola model_along(const MatrixXd& jh, const VectorXd& gh, const VectorXd& c, const VectorXd& s,
                     const VectorXd* s0, VectorXd& tmp_s, VectorXd& tmp_s0) {
    multiply(jh, s, tmp_s);
    Parabola q{0.5 * (dot(tmp_s, tmp_s) + weighted_dot(s, c, s)), dot(gh, s), 0.0};
    if (s0) {
        multiply(jh, *s0, tmp_s0);
        q.b += dot(tmp_s0, tmp_s);
        q.c = 0.5 * dot(tmp_s0, tmp_s0) + dot(gh, *s0);
        q.b += weighted_dot(*s0, c, s);
        q.c += 0.5 * weighted_dot(*s0, c, *s0);
    }
    return q;
}

// Minimum of the parabola on [lo, hi]: the ends or an interior vertex,
// preferring the first of lo, hi, vertex among equal values.
std::pair<double, double> minimise_on_interval(const Parabola& q, double lo, double hi) {
    double ts[3] = {lo, hi, 0.0};
    int n = 2;
    if (q.a != 0.0) {
        const double vertex = -0.5 * q.b / q.a;
        if (lo < vertex && vertex < hi) ts[n++] = vertex;
    }
    // The first minimum wins; a NaN value, if any, wins outright.
    int best = -1;
    double best_value = 0.0;
    for (int i = 0; i < n; ++i) {
        const double value = ts[i] * (q.a * ts[i] + q.b) + q.c;
        if (std::isnan(value)) {
            best = i;
            best_value = value;
            break;
        }
        if (best < 0 || value < best_value) {
            best = i;
            best_value = value;
        }
    }
    return {ts[best], best_value};
}

// Both t with |q + t s| = radius, smaller first. q must lie inside.
std::pair<double, double> trust_region_crossings(const VectorXd& q, const VectorXd& s,
                                                 double radius) {
    const double a = dot(s, s);
    if (a == 0.0) throw FitError("reflected step direction is zero");
    const double b = dot(q, s);
    const double c = dot(q, q) - radius * radius;
    if (c > 0.0) throw FitError("trust-region step lies outside the trust region");
    const double d = std::sqrt(b * b - a * c);
    const double r = -(b + std::copysign(d, b));
    const double t1 = r / a;
    const double t2 = c / r;
    return t1 < t2 ? std::pair{t1, t2} : std::pair{t2, t1};
}

// Householder QR of the first k columns of `a`, in place: afterwards the upper
// k x k triangle holds R and every further column holds Q^T times the column
// (Golub & Van Loan, Matrix Computations, 5.2.1).
void householder_triangularise(MatrixXd& a, Eigen::Index k) {
    const Eigen::Index rows = a.rows();
    for (Eigen::Index j = 0; j < k && j < rows; ++j) {
        const double alpha = a(j, j);
        double tail = 0.0;
        for (Eigen::Index i = j + 1; i < rows; ++i) tail += a(i, j) * a(i, j);
        if (tail == 0.0) continue;  // already triangular in this column
        const double beta = -std::copysign(std::sqrt(alpha * alpha + tail), alpha);
        const double v0 = alpha - beta;
        const double tau = (beta - alpha) / beta;
        // v = (1, a(j+1:, j) / v0)
        for (Eigen::Index i = j + 1; i < rows; ++i) a(i, j) /= v0;
        for (Eigen::Index c = j + 1; c < a.cols(); ++c) {
            double w = a(j, c);
            for (Eigen::Index i = j + 1; i < rows; ++i) w += a(i, j) * a(i, c);
            w *= tau;
            a(j, c) -= w;
            for (Eigen::Index i = j + 1; i < rows; ++i) a(i, c) -= w * a(i, j);
        }
        a(j, j) = beta;
    }
}

// SVD of the small k x k factor R. Up to three parameters (every fit of this
// program) it runs on fixed-capacity matrices without heap work.
class SmallSvd {
public:
    explicit SmallSvd(Eigen::Index k)
        : fixed_(k <= 3 ? k : 0, k <= 3 ? k : 0, Eigen::ComputeFullU | Eigen::ComputeFullV),
          general_(k > 3 ? k : 0, k > 3 ? k : 0, Eigen::ComputeFullU | Eigen::ComputeFullV),
          s_(k), u_(k, k), v_(k, k) {}

    void compute(const MatrixXd& r) {
        if (r.rows() <= 3) {
            fixed_.compute(Small(r));
            s_ = fixed_.singularValues();
            u_ = fixed_.matrixU();
            v_ = fixed_.matrixV();
        } else {
            general_.compute(r);
            s_ = general_.singularValues();
            u_ = general_.matrixU();
            v_ = general_.matrixV();
        }
    }
    const VectorXd& s() const { return s_; }
    const MatrixXd& u() const { return u_; }
    const MatrixXd& v() const { return v_; }

private:
    using Small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 3, 3>;
    Eigen::JacobiSVD<Small> fixed_;
    Eigen::JacobiSVD<MatrixXd> general_;
    VectorXd s_;
    MatrixXd u_, v_;
};

// Everything one iteration's step selection reads.
struct StepContext {
    const VectorXd& p;
    const VectorXd& lower;
    const VectorXd& upper;
    const MatrixXd& jh;  // J * diag(d)
    const VectorXd& c;   // diag of the Coleman-Li term, g * dv
    const VectorXd& gh;  // d * g
    const VectorXd& d;   // sqrt(v)
    double radius;
    double theta;        // fraction of the way to a bound a step may go
};

struct StepWork {
    VectorXd r_h, r, ag_h, ag, tmp_a, tmp_b, x_on_bound;
    Eigen::VectorXi hits;
};

// Chooses the step from the trust-region solution q (scaled) and
// step = d * q: taken as is when it stays within the bounds, otherwise the
// best of the reflected step, the truncated step and the bounded Cauchy step.
// Writes the step in both spaces and returns the predicted reduction of S/2.
double choose_step(const StepContext& ctx, VectorXd& step, VectorXd& step_h, StepWork& w) {
    w.tmp_b = ctx.p + step;
    if (within_bounds(w.tmp_b, ctx.lower, ctx.upper))
        return -model_value(ctx.jh, ctx.gh, ctx.c, step_h, w.tmp_a);

    const double to_bound = distance_to_bound(ctx.p, step, ctx.lower, ctx.upper, &w.hits);
    // Reflection off the bounds that were hit.
    w.r_h = step_h;
    for (Eigen::Index j = 0; j < w.r_h.size(); ++j)
        if (w.hits[j] != 0) w.r_h[j] = -w.r_h[j];
    w.r = ctx.d.cwiseProduct(w.r_h);

    step *= to_bound;
    step_h *= to_bound;
    w.x_on_bound = ctx.p + step;

    const double to_region_edge = trust_region_crossings(step_h, w.r_h, ctx.radius).second;
    const double reflected_to_bound = distance_to_bound(w.x_on_bound, w.r, ctx.lower, ctx.upper);
    double r_stride = std::min(reflected_to_bound, to_region_edge);
    double r_lo = 0.0;
    double r_hi = -1.0;
    if (r_stride > 0.0) {
        r_lo = (1.0 - ctx.theta) * to_bound / r_stride;
        r_hi = r_stride == reflected_to_bound ? ctx.theta * reflected_to_bound : to_region_edge;
    }
    double r_value = kInf;
    if (r_lo <= r_hi) {
        const Parabola q =
            model_along(ctx.jh, ctx.gh, ctx.c, w.r_h, &step_h, w.tmp_a, w.tmp_b);
        const auto [t, value] = minimise_on_interval(q, r_lo, r_hi);
        r_value = value;
        w.r_h = step_h + t * w.r_h;
        w.r = w.r_h.cwiseProduct(ctx.d);
    }

    // Truncated step, kept strictly inside.
    step *= ctx.theta;
    step_h *= ctx.theta;
    const double p_value = model_value(ctx.jh, ctx.gh, ctx.c, step_h, w.tmp_a);

    // Steepest descent within the trust region and strictly inside the bounds.
    w.ag_h = -ctx.gh;
    w.ag = ctx.d.cwiseProduct(w.ag_h);
    const double ag_to_edge = ctx.radius / norm(w.ag_h);
    const double ag_to_bound = distance_to_bound(ctx.p, w.ag, ctx.lower, ctx.upper);
    const double ag_limit = ag_to_bound < ag_to_edge ? ctx.theta * ag_to_bound : ag_to_edge;
    const Parabola qa = model_along(ctx.jh, ctx.gh, ctx.c, w.ag_h, nullptr, w.tmp_a, w.tmp_b);
    const auto [ag_t, ag_value] = minimise_on_interval(qa, 0.0, ag_limit);
    w.ag_h *= ag_t;
    w.ag *= ag_t;

    if (p_value < r_value && p_value < ag_value) return -p_value;
    if (r_value < p_value && r_value < ag_value) {
        step = w.r;
        step_h = w.r_h;
        return -r_value;
    }
    step = w.ag;
    step_h = w.ag_h;
    return -ag_value;
}

// Trust radius update from the agreement of actual and predicted reduction.
double updated_radius(double radius, double actual, double predicted, double step_h_norm,
                      bool near_edge, double& ratio) {
    if (predicted > 0.0)
        ratio = actual / predicted;
    else if (predicted == actual && actual == 0.0)
        ratio = 1.0;
    else
        ratio = 0.0;
    if (ratio < 0.25) return 0.25 * step_h_norm;
    if (ratio > 0.75 && near_edge) return 2.0 * radius;
    return radius;
}

enum class Stop { none, gradient, reduction, step, reduction_and_step };

Stop stopping_test(double reduction, double half_s, double step_norm, double p_norm,
                   double ratio) {
    const bool by_reduction = reduction < kFtol * half_s && ratio > 0.25;
    const bool by_step = step_norm < kXtol * (kXtol + p_norm);
    if (by_reduction && by_step) return Stop::reduction_and_step;
    if (by_reduction) return Stop::reduction;
    if (by_step) return Stop::step;
    return Stop::none;
}

void check_inputs(std::span<const double> x, std::span<const double> y, const VectorXd& p0,
                  const VectorXd& lower, const VectorXd& upper) {
    if (y.empty()) throw FitError("cannot fit an empty set of observations");
    if (x.size() != y.size())
        throw FitError(fmt::format("x and y differ in length ({} and {})", x.size(), y.size()));
    if (p0.size() == 0) throw FitError("no parameters to fit");
    if (lower.size() != p0.size() || upper.size() != p0.size())
        throw FitError("bound vectors do not match the start vector in length");
    if (!all_finite(x)) throw FitError("x holds a value that is not finite");
    if (!all_finite(y)) throw FitError("y holds a value that is not finite");
    for (Eigen::Index j = 0; j < p0.size(); ++j) {
        if (!(lower[j] < upper[j]))
            throw FitError(fmt::format("lower bound {} of parameter {} is not below its upper "
                                       "bound {}",
                                       lower[j], j, upper[j]));
        if (!(p0[j] >= lower[j] && p0[j] <= upper[j]))
            throw FitError(fmt::format("start value {} of parameter {} lies outside its bounds",
                                       p0[j], j));
    }
}

FitStop public_stop(Stop stop) {
    switch (stop) {
        case Stop::reduction: return FitStop::reduction;
        case Stop::step: return FitStop::step;
        case Stop::reduction_and_step: return FitStop::reduction_and_step;
        default: return FitStop::gradient;
    }
}

}  // namespace

std::string_view fit_stop_name(FitStop stop) {
    switch (stop) {
        case FitStop::gradient: return "gradient";
        case FitStop::reduction: return "reduction";
        case FitStop::step: return "step";
        case FitStop::reduction_and_step: return "reduction+step";
    }
    return "gradient";
}

MatrixXd covariance_from_jacobian(const MatrixXd& jacobian, double sum_of_squares) {
    const Eigen::Index m = jacobian.rows();
    const Eigen::Index k = jacobian.cols();
    const MatrixXd all_inf = MatrixXd::Constant(k, k, kInf);
    // A non-finite Jacobian can only give a NaN pseudo-inverse; do not feed it
    // to the SVD at all.
    if (!jacobian.allFinite()) return all_inf;
    Eigen::JacobiSVD<MatrixXd> svd(jacobian, Eigen::ComputeThinV);
    const VectorXd& s = svd.singularValues();
    MatrixXd c0 = MatrixXd::Zero(k, k);
    if (s.size() > 0) {
        const double cut = kEps * static_cast<double>(std::max(m, k)) * s[0];
        for (Eigen::Index j = 0; j < s.size(); ++j) {
            if (!(s[j] > cut)) continue;
            const auto v = svd.matrixV().col(j);
            c0.noalias() += (v / (s[j] * s[j])) * v.transpose();
        }
    }
    if (c0.array().isNaN().any()) return all_inf;
    if (m <= k) return all_inf;
    return c0 * (sum_of_squares / static_cast<double>(m - k));
}

CurveFitResult curve_fit(const FitModel& model, std::span<const double> x,
                         std::span<const double> y, const VectorXd& p0, const VectorXd& lower,
                         const VectorXd& upper, std::optional<int> max_nfev) {
    check_inputs(x, y, p0, lower, upper);
    const Eigen::Index k = p0.size();
    const Eigen::Index m = static_cast<Eigen::Index>(y.size());
    const int cap = max_nfev.value_or(100 * static_cast<int>(k));

    Residuals residuals(model, x, y, lower, upper);
    VectorXd p = strictly_inside(p0, lower, upper);
    VectorXd r(m);
    residuals.evaluate(p, r);
    int nfev = 1;
    if (!all_finite({r.data(), static_cast<std::size_t>(m)}))
        throw FitError("the model is not finite at the start vector");
    MatrixXd jac(m, k);
    residuals.jacobian(p, r, jac);
    int njev = 1;
    double half_s = 0.5 * dot(r, r);
    VectorXd g(k);
    multiply_transposed(jac, r, g);

    VectorXd v(k), dv(k);
    coleman_li_scaling(p, g, lower, upper, v, dv);
    double radius = norm(p.cwiseQuotient(v.cwiseSqrt()).eval());
    if (radius == 0.0) radius = 1.0;

    // Work space reused by every iteration.
    VectorXd d(k), c(k), gh(k), ub(k), q(k), step(k), step_h(k), p_new(k), r_new(m);
    MatrixXd jh(m, k);
    MatrixXd augmented(m + k, k + 1);  // [J d; diag(sqrt(c))] with [r; 0] appended
    VectorXd qtr(k);
    SmallSvd small_svd(k);
    MatrixXd rfactor(k, k);
    SubproblemWork sub_work;
    StepWork step_work;
    step_work.hits.resize(k);

    double alpha = 0.0;  // Levenberg-Marquardt parameter, carried between subproblems
    Stop stop = Stop::none;
    while (true) {
        coleman_li_scaling(p, g, lower, upper, v, dv);
        const double g_norm = scaled_gradient_norm(g, v);
        if (g_norm < kGtol) stop = Stop::gradient;
        if (stop != Stop::none || nfev == cap) break;

        d = v.cwiseSqrt();
        c = g.cwiseProduct(dv);
        gh = d.cwiseProduct(g);
        jh = jac * d.asDiagonal();
        if (!jh.allFinite()) throw FitError("the Jacobian is not finite");

        // SVD of the augmented matrix through its R factor: U^T [r; 0] is the
        // small SVD's U^T applied to the first k entries of Q^T [r; 0].
        augmented.setZero();
        augmented.topLeftCorner(m, k) = jh;
        augmented.col(k).head(m) = r;
        for (Eigen::Index j = 0; j < k; ++j) augmented(m + j, j) = std::sqrt(c[j]);
        householder_triangularise(augmented, k);
        rfactor = augmented.topLeftCorner(k, k).triangularView<Eigen::Upper>();
        small_svd.compute(rfactor);
        qtr = augmented.col(k).head(k);
        multiply_transposed(small_svd.u(), qtr, ub);
        const VectorXd& s = small_svd.s();
        const MatrixXd& V = small_svd.v();

        const double theta = std::max(0.995, 1.0 - g_norm);
        double reduction = -1.0;
        double half_s_new = half_s;
        while (reduction <= 0.0 && nfev < cap) {
            solve_trust_region(static_cast<int>(m), ub, s, V, radius, alpha, q, sub_work);
            step_h = q;
            step = d.cwiseProduct(q);
            const StepContext ctx{p, lower, upper, jh, c, gh, d, radius, theta};
            const double predicted = choose_step(ctx, step, step_h, step_work);

            p_new = p + step;
            pull_inside(p_new, lower, upper);
            residuals.evaluate(p_new, r_new);
            ++nfev;
            const double step_h_norm = norm(step_h);
            if (!r_new.allFinite()) {
                radius = 0.25 * step_h_norm;
                continue;
            }
            half_s_new = 0.5 * dot(r_new, r_new);
            reduction = half_s - half_s_new;
            double ratio = 0.0;
            const double new_radius = updated_radius(radius, reduction, predicted, step_h_norm,
                                                     step_h_norm > 0.95 * radius, ratio);
            stop = stopping_test(reduction, half_s, norm(step), norm(p), ratio);
            if (stop != Stop::none) break;
            alpha *= radius / new_radius;
            radius = new_radius;
        }
        if (reduction > 0.0) {
            p.swap(p_new);
            r.swap(r_new);
            half_s = half_s_new;
            residuals.jacobian(p, r, jac);
            ++njev;
            multiply_transposed(jac, r, g);
        }
    }
    if (stop == Stop::none)
        throw FitCapReached(fmt::format("the evaluation cap of {} model evaluations was reached "
                                        "before the fit converged",
                                        cap));

    CurveFitResult result;
    result.sum_of_squares = dot(r, r);
    result.pcov = covariance_from_jacobian(jac, result.sum_of_squares);
    result.popt = std::move(p);
    result.nfev = nfev;
    result.njev = njev;
    result.stop = public_stop(stop);
    return result;
}

}  // namespace mst
