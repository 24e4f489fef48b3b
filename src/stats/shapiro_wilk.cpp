#include "stats/shapiro_wilk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "stats/descriptive.hpp"
#include "stats/distributions.hpp"

namespace mst {

namespace {

// c[0] + c[1] x + c[2] x^2 + ...
template <std::size_t N>
double polynomial(const double (&c)[N], double x) {
    double result = 0.0;
    for (std::size_t i = N; i-- > 0;) result = result * x + c[i];
    return result;
}

// Royston (1992): polynomial corrections in u = 1/sqrt(n) of the two
// outermost coefficients.
constexpr double kOuterCoef[] = {0.0, 0.221157, -0.147981, -2.071190, 4.434685, -2.706056};
constexpr double kNextCoef[] = {0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
// Royston (1995): null distribution of W.
constexpr double kGamma[] = {-2.273, 0.459};                                 // in n, 4..11
constexpr double kMeanSmall[] = {0.5440, -0.39978, 0.025054, -6.714e-4};     // in n, 4..11
constexpr double kLogSdSmall[] = {1.3822, -0.77857, 0.062767, -0.0020322};  // in n, 4..11
constexpr double kMeanLarge[] = {-1.5861, -0.31082, -0.083751, 0.0038915};   // in log n, >= 12
constexpr double kLogSdLarge[] = {-0.4803, -0.082676, 0.0030302};           // in log n, >= 12

// The upper half of the antisymmetric coefficient vector: a[i] belongs to
// the i-th largest value (a[0] to the largest) and -a[i] to the i-th smallest.
std::vector<double> upper_coefficients(std::size_t n) {
    const std::size_t half = n / 2;
    std::vector<double> a(half);
    if (n == 3) {
        a[0] = std::numbers::sqrt2 / 2.0;
        return a;
    }
    const double dn = static_cast<double>(n);
    // m[i]: expected i-th largest normal order statistic (positive).
    std::vector<double> m(half);
    double sum_m2 = 0.0;
    for (std::size_t i = 0; i < half; ++i) {
        m[i] = -normal_quantile((static_cast<double>(i + 1) - 0.375) / (dn + 0.25));
        sum_m2 += m[i] * m[i];
    }
    sum_m2 *= 2.0;
    const double norm = std::sqrt(sum_m2);
    const double u = 1.0 / std::sqrt(dn);

    a[0] = m[0] / norm + polynomial(kOuterCoef, u);
    std::size_t first_plain = 1;
    double phi = 0.0;
    if (n > 5) {
        a[1] = m[1] / norm + polynomial(kNextCoef, u);
        first_plain = 2;
        phi = (sum_m2 - 2.0 * m[0] * m[0] - 2.0 * m[1] * m[1]) /
              (1.0 - 2.0 * a[0] * a[0] - 2.0 * a[1] * a[1]);
    } else {
        phi = (sum_m2 - 2.0 * m[0] * m[0]) / (1.0 - 2.0 * a[0] * a[0]);
    }
    const double root_phi = std::sqrt(phi);
    for (std::size_t i = first_plain; i < half; ++i) a[i] = m[i] / root_phi;
    return a;
}

// w and one_minus_w = 1 - W, the latter computed directly so that it keeps
// its digits when W is near 1.
double shapiro_pvalue(double w, double one_minus_w, std::size_t n) {
    const double dn = static_cast<double>(n);
    if (n == 3) {
        constexpr double six_over_pi = 6.0 / std::numbers::pi;
        const double p = six_over_pi * (std::asin(std::sqrt(w)) - std::numbers::pi / 3.0);
        return std::clamp(p, 0.0, 1.0);
    }
    double y = std::log(one_minus_w);  // -inf at W = 1, where p = 1
    double mu = 0.0;
    double sigma = 0.0;
    if (n <= 11) {
        const double gamma = polynomial(kGamma, dn);
        if (y >= gamma) return 1e-99;  // W so small the transform breaks down
        y = -std::log(gamma - y);
        mu = polynomial(kMeanSmall, dn);
        sigma = std::exp(polynomial(kLogSdSmall, dn));
    } else {
        const double log_n = std::log(dn);
        mu = polynomial(kMeanLarge, log_n);
        sigma = std::exp(polynomial(kLogSdLarge, log_n));
    }
    return normal_sf((y - mu) / sigma);
}

}  // namespace

ShapiroResult shapiro_wilk(std::span<const double> values) {
    const std::size_t n = values.size();
    if (n < 3) throw std::invalid_argument("Data must be at least length 3.");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        return {nan, nan};
    }
    if (all_equal(values)) return {1.0, 1.0};

    std::vector<double> x(values.begin(), values.end());
    std::sort(x.begin(), x.end());
    // Centre and scale by the range so that the sums stay well scaled.
    const double range = x.back() - x.front();
    const double centre = mean(x);
    for (double& v : x) v = (v - centre) / range;

    const std::vector<double> a = upper_coefficients(n);
    // The full coefficient vector sums to zero, so its centred sum of
    // squares is 2 * sum(a^2) and the cross product needs no centring of a.
    double ssa = 0.0;
    double sax = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ssa += 2.0 * a[i] * a[i];
        sax += a[i] * (x[n - 1 - i] - x[i]);
    }
    double ssx = 0.0;
    for (double v : x) ssx += v * v;

    const double root = std::sqrt(ssa * ssx);
    double one_minus_w = (root - sax) * (root + sax) / (ssa * ssx);
    // W is a squared correlation and cannot exceed 1; values that match the
    // coefficients perfectly can round to a slightly negative 1 - W, which
    // would make the p-value NaN. (A NaN stays NaN.)
    if (one_minus_w < 0.0) one_minus_w = 0.0;
    const double w = 1.0 - one_minus_w;
    return {w, shapiro_pvalue(w, one_minus_w, n)};
}

}  // namespace mst
