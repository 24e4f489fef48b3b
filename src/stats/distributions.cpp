#include "stats/distributions.hpp"

#include <cmath>
#include <limits>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>

namespace mst {

namespace {

namespace bmp = boost::math::policies;

// IEEE results instead of exceptions: see the header.
using StatsPolicy = bmp::policy<bmp::domain_error<bmp::ignore_error>,
                                bmp::pole_error<bmp::ignore_error>,
                                bmp::overflow_error<bmp::ignore_error>,
                                bmp::underflow_error<bmp::ignore_error>,
                                bmp::denorm_error<bmp::ignore_error>,
                                bmp::evaluation_error<bmp::ignore_error>,
                                bmp::rounding_error<bmp::ignore_error>,
                                bmp::indeterminate_result_error<bmp::ignore_error>>;

using Normal = boost::math::normal_distribution<double, StatsPolicy>;
using StudentT = boost::math::students_t_distribution<double, StatsPolicy>;
using FisherF = boost::math::fisher_f_distribution<double, StatsPolicy>;
// The t distribution's tail in double precision throughout: a comparison of
// hundreds of conditions takes tens of thousands of p-values, and the default
// promotion to long double makes them the run's largest cost after the fits,
// for digits beyond the 16th (the results differ by at most a few ulp).
using FastPolicy = bmp::normalise<StatsPolicy, bmp::promote_double<false>>::type;
using StudentTDouble = boost::math::students_t_distribution<double, FastPolicy>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double normal_quantile(double p) {
    if (std::isnan(p) || p < 0.0 || p > 1.0) return kNaN;
    if (p == 0.0) return -std::numeric_limits<double>::infinity();
    if (p == 1.0) return std::numeric_limits<double>::infinity();
    return boost::math::quantile(Normal(0.0, 1.0), p);
}

double normal_cdf(double z) {
    if (std::isnan(z)) return kNaN;
    if (std::isinf(z)) return z > 0 ? 1.0 : 0.0;
    return boost::math::cdf(Normal(0.0, 1.0), z);
}

double normal_sf(double z) {
    if (std::isnan(z)) return kNaN;
    if (std::isinf(z)) return z > 0 ? 0.0 : 1.0;
    return boost::math::cdf(boost::math::complement(Normal(0.0, 1.0), z));
}

double student_t_sf(double t, double df) {
    if (std::isnan(t) || std::isnan(df) || !(df > 0.0)) return kNaN;
    if (std::isinf(t)) return t > 0 ? 0.0 : 1.0;
    return boost::math::cdf(boost::math::complement(StudentTDouble(df), t));
}

double student_t_isf(double q, double df) {
    if (std::isnan(q) || std::isnan(df) || !(df > 0.0) || q < 0.0 || q > 1.0) return kNaN;
    if (q == 0.0) return std::numeric_limits<double>::infinity();
    if (q == 1.0) return -std::numeric_limits<double>::infinity();
    return boost::math::quantile(boost::math::complement(StudentT(df), q));
}

double fisher_f_sf(double f, double df1, double df2) {
    if (std::isnan(f) || std::isnan(df1) || std::isnan(df2) || !(df1 > 0.0) || !(df2 > 0.0)) {
        return kNaN;
    }
    if (f < 0.0) return kNaN;
    if (std::isinf(f)) return 0.0;
    return boost::math::cdf(boost::math::complement(FisherF(df1, df2), f));
}

}  // namespace mst
