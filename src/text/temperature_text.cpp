/*
 * Turns a user's temperature text into kelvin by peeling it from the outside in: blanks, then an
 * optional unit, then blanks again, and what remains must be a decimal number to its last
 * character. The value goes to kelvin first and is checked in Celsius, so both units meet the same
 * limits.
 */
#include "text/temperature_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace mst {
namespace {

constexpr double kZeroCelsius = 273.15;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool strip_suffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    return true;
}

}  // namespace

double parse_temperature_kelvin(std::string_view text) {
    std::string_view number = trimmed(text);
    bool kelvin = false;
    if (strip_suffix(number, "K") || strip_suffix(number, "k")) {
        kelvin = true;
    } else if (strip_suffix(number, "\u2103")) {
    } else if (strip_suffix(number, "C") || strip_suffix(number, "c")) {
        // The result is ignored because the degree sign is optional. It is taken off only after C,
        // so "25°K" keeps it and is rejected below.
        strip_suffix(number, "\u00b0");
    }
    number = trimmed(number);
    double value = 0.0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    // from_chars also reads words such as inf and nan; this list of characters keeps them out.
    const bool digits_only = number.find_first_not_of("+-.0123456789eE") == std::string_view::npos;
    // from_chars takes a leading minus but no plus, so "+25" would fail without this step.
    if (!number.empty() && number.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (number.empty() || !digits_only || ec != std::errc() || end != last || !std::isfinite(value))
        throw std::invalid_argument(fmt::format(
            "temperature '{}' is not a number of degrees: write it as e.g. 25, 25C or 298.15K", text));
    const double k = kelvin ? value : value + kZeroCelsius;
    const double celsius = k - kZeroCelsius;
    // A tolerance of rounding, so that 373.15K counts as 100 degrees.
    if (celsius < -1e-9 || celsius > 100.0 + 1e-9)
        throw std::invalid_argument(fmt::format(
            "temperature '{}' ({:.2f} °C) is outside 0 to 100 °C: give the measurement temperature in °C "
            "(e.g. 25) or in K (e.g. 298.15K)",
            text, celsius));
    return k;
}

}  // namespace mst
