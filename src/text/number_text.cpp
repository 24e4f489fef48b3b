/*
 * Turns doubles and strings into the texts that logs, reports and data files show. The number
 * functions settle NaN and the infinities first, so that only finite values reach the digit
 * formatting. csv_double takes its digits from std::to_chars and then places the point and
 * exponent itself. Widths are counted in code points, which pad_right relies on, and
 * quoted_list_text escapes each entry separately before joining them.
 */
#include "text/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace mst {

std::string fixed(double value, int decimals) {
    // Tested before formatting, which would carry the sign of a NaN into the text.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return fmt::format("{:.{}f}", value, decimals);
}

std::string csv_double(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-08".
    char buf[64];
    // No precision is given, which asks for the fewest digits that read back exactly. Such a text
    // has at most 24 characters, so the buffer always suffices and the error code needs no check.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t epos = sci.find('e');
    std::string_view mantissa = sci.substr(0, epos);
    // atoi needs a terminated string, which a view into `buf` is not; it accepts the sign and
    // leading zeros of "+05".
    const int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;  // significant digits without the point
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }

    if (exponent >= -4 && exponent < 16) {
        std::string out = sign;
        if (exponent < 0) {
            out += "0.";
            // The first significant digit stands at decimal place -exponent: 0.00015 has digits
            // "15" and exponent -4, so three zeros go between "0." and "15".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            // `int_len` is the number of digits before the point. 1200 has digits "12" and int_len
            // 4, so two zeros and ".0" follow; 123.45 has five digits and int_len 3, so the point
            // falls after "123".
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
        return out;
    }

    std::string out = sign;
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    // The exponent has at least two digits and grows to three when needed, as in "1e-100".
    out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out;
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) {
        // Bytes of the form 10xxxxxx continue a character and are not counted; every other byte
        // counts as one, and nothing is validated.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string pad_right(std::string_view utf8, std::size_t width) {
    std::string out(utf8);
    const std::size_t n = code_point_count(utf8);
    if (n < width) out.append(width - n, ' ');
    return out;
}

namespace {

// One list entry the way the "Found" line quotes it.
std::string quoted_item(std::string_view item) {
    const bool has_single = item.find('\'') != std::string_view::npos;
    const bool has_double = item.find('"') != std::string_view::npos;
    // Double quotes are used only when they spare an escape: it's becomes "it's", but an item
    // holding both kinds gets single quotes, with the inner ones escaped.
    const char quote = (has_single && !has_double) ? '"' : '\'';

    std::string out(1, quote);
    for (std::size_t i = 0; i < item.size(); ++i) {
        const auto c = static_cast<unsigned char>(item[i]);
        // Doubling the backslash keeps a literal \n in an item distinct from an escaped line feed.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < item.size() &&
                   static_cast<unsigned char>(item[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(item[i + 1]) <= 0x9F) {
            // C1 control characters (U+0080..U+009F) are escaped by their code too.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(item[i + 1]));
            // The second byte is used up here as well. After 0xC2 its value equals the code point,
            // so C2 85 is written as \x85.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
    return out;
}

}  // namespace

// An empty list gives "[]", and an empty entry still shows as ''.
std::string quoted_list_text(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_item(items[i]);
    }
    out += "]";
    return out;
}

}  // namespace mst
