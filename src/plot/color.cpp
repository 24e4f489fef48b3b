// Colours: parsing colour texts, opacity and hex output.
#include "plot/color.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace mst::plot {
namespace {

// Converts between colour texts and Color components. parse_color picks the form of the text and
// sends "#" texts and cycle names through from_hex, where the -1 of hex_digit becomes an
// exception; to_hex goes the other way, and sample_greys computes a grey from a number.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads fixed offsets, so the text must have 7 or 9 characters, as parse_color checks. "#1f77b4"
// gives 31/255, 119/255 and 180/255 with opacity 1.
Color from_hex(std::string_view s) {
    auto byte = [&](std::size_t i) {
        const int hi = hex_digit(s[i]);
        const int lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument(fmt::format("invalid colour '{}'", s));
        return (hi * 16 + lo) / 255.0;
    };
    Color c{byte(1), byte(3), byte(5), 1.0};
    if (s.size() == 9) c.a = byte(7);
    return c;
}

}  // namespace

Color parse_color(std::string_view text) {
    if (!text.empty() && text[0] == '#' && (text.size() == 7 || text.size() == 9)) return from_hex(text);
    if (text.size() == 2 && text[0] == 'C' && text[1] >= '0' && text[1] <= '9')
        return from_hex(DEFAULT_CYCLE[static_cast<std::size_t>(text[1] - '0')]);
    if (text == "white") return {1, 1, 1, 1};
    if (text == "black") return {0, 0, 0, 1};
    if (text == "red") return {1, 0, 0, 1};
    if (text == "green") return {0, 128 / 255.0, 0, 1};
    if (text == "blue") return {0, 0, 1, 1};
    if (text == "gray" || text == "grey") return {128 / 255.0, 128 / 255.0, 128 / 255.0, 1};
    if (text == "none") return {0, 0, 0, 0};
    throw std::invalid_argument(fmt::format("invalid colour '{}'", text));
}

Color with_alpha(Color c, double alpha) {
    c.a *= alpha;
    return c;
}

std::string to_hex(Color c) {
    // Clamping first keeps each component within two hex digits; 0.5 becomes 127.5, rounds to 128
    // and prints as 80.
    auto b = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return fmt::format("#{:02x}{:02x}{:02x}", b(c.r), b(c.g), b(c.b));
}

Color sample_greys(double p) {
    // ColorBrewer Greys, nine classes, white to black.
    static constexpr double anchors[9] = {255, 240, 217, 189, 150, 115, 82, 37, 0};
    // NaN has no int value, so it is caught before the cast and gives level 0, white. p = 1 gives
    // 256, which the clamp brings to 255.
    int level = std::isnan(p) ? 0 : static_cast<int>(std::floor(256.0 * p));
    level = std::clamp(level, 0, 255);
    const double t = level / 255.0 * 8.0;
    // The cap at 7 keeps anchors[i + 1] in range: level 255 gives t = 8, so i = 7 and f = 1, the
    // last anchor. For p = 0.5, level 128 gives t = 4.016 and a grey of 149.45, rounded to 149.
    const int i = std::min(static_cast<int>(std::floor(t)), 7);
    const double f = t - i;
    const double grey = anchors[i] + (anchors[i + 1] - anchors[i]) * f;
    const double v = std::lround(grey) / 255.0;
    return {v, v, v, 1.0};
}

}  // namespace mst::plot
