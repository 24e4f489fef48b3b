#pragma once
// How the overview page shows numbers: significant digits, p values,
// concentrations with their unit, and the columns of a table lined up on the
// decimal point or on the sign between two numbers. Every text returned is
// plain (escape it) unless it says it is HTML.

#include <string>
#include <string_view>
#include <vector>

namespace mst::overview {

inline constexpr std::string_view kDash = "\u2014";    // shown for a missing number
inline constexpr std::string_view kEnDash = "\u2013";  // between the ends of an interval

// Three significant digits, at most six decimals ("32.5", "1235", "0.0453"); a dash for NaN.
std::string significant(double value);
// `places` decimals; a dash for NaN.
std::string decimals(double value, int places);
// A p value as the reports print it ("0.042", "<0.001"); a dash for NaN.
std::string p_text(double p);
// "p = 0.042" or "p < 0.001".
std::string p_phrase(double p);
// The text with its first letter capitalised (ASCII).
std::string sentence(std::string_view text);
// A concentration with the unit that keeps it between 1 and 1000, three
// significant digits, trailing zeros dropped ("10 µM", "153 pM").
std::string concentration_display(double molar);

// HTML: texts of one numeric column, aligned on the decimal point and escaped.
std::vector<std::string> aligned_column(const std::vector<std::string>& texts);
// HTML: "low – high", the lows aligned on the decimal point, the dash in place.
std::vector<std::string> aligned_intervals(const std::vector<std::string>& lows, const std::vector<std::string>& highs);
// HTML: "mean ± sd", the means aligned on the decimal point, the sign in
// place; a mean without a spread (a single value) keeps its place with an
// invisible sign and spread.
std::vector<std::string> aligned_pm(const std::vector<std::string>& means, const std::vector<std::string>& sds);

}  // namespace mst::overview
