#pragma once
// Tick placement and tick label texts.

#include <string>
#include <vector>

namespace mst::plot {

// Tick values at a "nice" step (1, 2, 2.5 or 5 times a power of ten) for a
// linear axis from lo to hi, at most max_bins intervals; the returned ticks
// may reach one step beyond the limits (callers keep those inside).
std::vector<double> nice_linear_ticks(double lo, double hi, int max_bins);

// Labels of linear ticks: all with the same number of decimals, the fewest
// that tell them apart; negative numbers with the hyphen-minus (or U+2212
// when unicode_minus), never "-0".
std::vector<std::string> linear_tick_labels(const std::vector<double>& ticks, bool unicode_minus = false);

// Labels of linear ticks on an axis whose ticks are very small or very large
// (largest magnitude below 1e-4 or from 1e6 on): the ticks divided by a common
// power of ten 10^k, labelled as by linear_tick_labels, and the multiplier
// text "1e{k}" shown once at the axis end. Other ticks: linear_tick_labels
// and no multiplier.
struct ScaledTickLabels {
    std::vector<std::string> labels{};
    std::string multiplier{};  // empty: none
};
ScaledTickLabels scaled_linear_tick_labels(const std::vector<double>& ticks, bool unicode_minus = false);

// Decades 10^n within [lo, hi] (lo, hi > 0); every k-th decade when there
// would be more than max_ticks.
std::vector<double> log_major_ticks(double lo, double hi, int max_ticks);
// m × 10^n for m = 2..9 within [lo, hi]; none when the range spans more than
// 10 decades.
std::vector<double> log_minor_ticks(double lo, double hi);

// Math-text label of a decade: "$10^{-10}$" (exponent with hyphen-minus, or
// U+2212 when unicode_minus); 1 and 10 are "$10^{0}$" and "$10^{1}$".
std::string log_tick_label(double decade, bool unicode_minus = false);

}  // namespace mst::plot
