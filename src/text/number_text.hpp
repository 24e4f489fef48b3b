#pragma once
// Number texts shared by logs, reports and data files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mst {

// Fixed-point with `decimals` digits ("12.35", "-0.50"); infinities read
// "inf" / "-inf" and NaN reads "nan" (never "-nan").
std::string fixed(double value, int decimals);

// Shortest round-trip text of a double for the data files: positional for
// decimal exponents -4 <= e < 16 with at least one decimal ("100.0",
// "0.0001"), otherwise scientific like "2e-08", "1.5e-08", "1e+16"; zero is
// "0.0" or "-0.0"; "inf", "-inf"; NaN is an empty text.
std::string csv_double(double value);

// Number of Unicode code points of UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Pads with blanks on the right to `width` code points; never cuts.
std::string pad_right(std::string_view utf8, std::size_t width);

// A list of texts written the way the "Found" line shows it: ['a', 'b'].
std::string quoted_list_text(const std::vector<std::string>& items);

}  // namespace mst
