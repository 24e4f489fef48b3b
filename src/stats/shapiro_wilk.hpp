#pragma once
// Shapiro-Wilk test of normality, Royston's algorithm AS R94, in double precision.
//
// Coefficients (Royston 1992): with m_i = Phi^-1((i - 3/8) / (n + 1/4)),
// u = 1/sqrt(n) and c = m / |m|, the two outermost coefficients are
// polynomials in u added to c_n and c_(n-1) (only c_n for n <= 5); the
// others are m_i / sqrt(phi), with phi chosen so that the squares sum to 1.
// For n = 3 the coefficients are exact: (-sqrt(1/2), 0, sqrt(1/2)).
//
// W is computed as the squared correlation of the coefficients with the
// sorted values, through 1 - W, which keeps its digits when W is near 1.
//
// p-value (Royston 1995): n = 3 exact, p = 6/pi (asin(sqrt(W)) - asin(sqrt(3/4)));
// 4 <= n <= 11, -log(gamma - log(1 - W)) is normal with mean and log-sd
// cubic in n (gamma = -2.273 + 0.459 n; W so small that log(1 - W) >= gamma
// gives p = 1e-99); n >= 12, log(1 - W) is normal with mean cubic and
// log-sd quadratic in log(n). The p-value is the upper-tail probability.
//
// All values equal: W and p are undefined in theory; the test returns
// W = 1 and p = 1 (no evidence against normality), as SciPy does, and does
// not throw. A NaN among the values gives NaN, NaN.

#include <span>

namespace mst {

struct ShapiroResult {
    double statistic;  // W
    double pvalue;
};

// Throws std::invalid_argument("Data must be at least length 3.") for fewer
// than three values. All-equal values do not throw.
ShapiroResult shapiro_wilk(std::span<const double> values);

}  // namespace mst
