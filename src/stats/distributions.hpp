#pragma once
// Distribution functions on top of Boost.Math. Out-of-domain arguments give
// NaN rather than an exception (IEEE results flow into the reports).
//
// One error policy serves every routine of this folder (StatsPolicy in
// distributions.cpp): domain errors (a negative degree of freedom, a
// probability outside [0, 1], a NaN argument) give NaN; pole and overflow
// errors give the signed infinity (normal_quantile(0) is -inf); nothing
// throws and nothing sets errno. Infinite statistics have the limits one
// expects: student_t_sf(+inf, df) = 0, fisher_f_sf(+inf, d1, d2) = 0.

namespace mst {

double normal_quantile(double p);   // standard normal inverse CDF
double normal_cdf(double z);
// Upper-tail probability of the standard normal distribution, 1 - cdf(z),
// computed without cancellation.
double normal_sf(double z);
// Upper-tail probabilities.
double student_t_sf(double t, double df);
// Inverse of student_t_sf: the t that the distribution exceeds with
// probability q (q = 0.025 gives the two-sided 95 % quantile). Computed from
// the upper tail, so tiny q (Bonferroni levels) keep their digits.
double student_t_isf(double q, double df);
double fisher_f_sf(double f, double df1, double df2);

}  // namespace mst
