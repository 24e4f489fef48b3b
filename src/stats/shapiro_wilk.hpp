#pragma once
// Shapiro-Wilk test of normality, Royston's algorithm AS R94, in double precision.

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
