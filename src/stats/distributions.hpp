#pragma once
// Distribution functions on top of Boost.Math. Out-of-domain arguments give
// NaN rather than an exception (IEEE results flow into the reports).

namespace mst {

double normal_quantile(double p);   // standard normal inverse CDF
double normal_cdf(double z);
// Upper-tail probabilities.
double student_t_sf(double t, double df);
double fisher_f_sf(double f, double df1, double df2);

}  // namespace mst
