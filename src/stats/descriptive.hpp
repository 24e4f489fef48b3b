#pragma once
// Descriptive statistics. Identical values have exactly zero spread: the
// deviation is decided on the values themselves, not on a rounded mean.

#include <span>

namespace mst {

double mean(std::span<const double> values);  // NaN for no values
// Sample standard deviation (divisor n - 1); NaN for fewer than two values;
// exactly 0.0 when all values are equal.
double sample_std(std::span<const double> values);
// Sample standard deviation / sqrt(n); NaN for fewer than two values.
double standard_error(std::span<const double> values);
bool all_equal(std::span<const double> values);  // true for zero or one value

}  // namespace mst
