#pragma once
// A measurement temperature as a user writes it.

#include <string_view>

namespace mst {

// The temperature in kelvin of a text such as "25", "25C", "25 °C", "25℃" or
// "298.15K": a decimal number, optionally followed (with or without a blank)
// by C, °C, ℃ or K (either case); a bare number is in °C. Throws
// std::invalid_argument, with a message that quotes the text, when it is not
// of that form or lies outside 0 to 100 °C (273.15 K to 373.15 K).
double parse_temperature_kelvin(std::string_view text);

}  // namespace mst
