#include "group/replicate_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "base/settings.hpp"
#include "text/csv_reader.hpp"

namespace mst {

namespace {

std::string_view trim_blanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == y; });
}

// Markers in lower case; compared ignoring case.
constexpr std::array<std::string_view, 15> MISSING_MARKERS{
    "na",   "n/a",  "nan",      "-nan",    "+nan",     "null",   "none",   "<na>",
    "#n/a", "#na",  "#n/a n/a", "-1.#ind", "-1.#qnan", "1.#ind", "1.#qnan"};

// Decides the direction of a decimal text that from_chars found out of
// range: true when its magnitude is above the double range (overflow),
// false when below (underflow).
bool overflows(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    long long lead = 0;  // decimal exponent of the first non-zero digit
    bool seen_digit = false;
    bool after_point = false;
    long long digits_before_point = 0;
    long long zeros_after_point = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            after_point = true;
        } else if (c >= '0' && c <= '9') {
            if (!seen_digit && c == '0') {
                if (after_point) ++zeros_after_point;
                continue;
            }
            if (!seen_digit) seen_digit = true;
            if (!after_point) ++digits_before_point;
        } else {
            break;
        }
    }
    lead = digits_before_point > 0 ? digits_before_point - 1 : -(zeros_after_point + 1);
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return lead + exponent > 0;
}

}  // namespace

bool is_missing_marker(std::string_view field) {
    const std::string_view s = trim_blanks(field);
    if (s.empty()) return true;
    return std::any_of(MISSING_MARKERS.begin(), MISSING_MARKERS.end(),
                       [s](std::string_view m) { return equals_ignoring_case(s, m); });
}

std::optional<double> parse_decimal(std::string_view field) {
    std::string_view s = trim_blanks(field);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const bool negative = s.front() == '-';
        const double magnitude = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_whole_number(std::string_view field) {
    std::string_view s = trim_blanks(field);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::string_view digits = (!s.empty() && s.front() == '-') ? s.substr(1) : s;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

namespace {

std::size_t column_index(const std::vector<std::string>& header, std::string_view name) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) throw std::runtime_error(fmt::format("Column not found: '{}'", name));
    return static_cast<std::size_t>(it - header.begin());
}

// One column of the file: values (nothing where missing) and whether the
// column as a whole reads as whole numbers.
struct ColumnValues {
    std::vector<std::optional<ReadNumber>> values;
    bool whole = true;
};

ColumnValues read_column(const DelimitedTable& table, std::size_t index, std::string_view name) {
    ColumnValues column;
    column.values.reserve(table.rows.size());
    for (const DelimitedRow& row : table.rows) {
        if (index >= row.fields.size() || is_missing_marker(row.fields[index])) {
            column.values.emplace_back();
            column.whole = false;
            continue;
        }
        const std::string& text = row.fields[index];
        const std::optional<double> value = parse_decimal(text);
        if (!value) {
            throw std::runtime_error(fmt::format("Value is not a number: '{}' (column '{}', line {})",
                                                 text, name, row.line));
        }
        if (std::isnan(*value)) {  // "nan(...)" forms count as missing
            column.values.emplace_back();
            column.whole = false;
            continue;
        }
        const std::optional<std::int64_t> whole = parse_whole_number(text);
        if (!whole) column.whole = false;
        column.values.push_back(ReadNumber{*value, whole});
    }
    for (auto& v : column.values) {
        if (!v) continue;
        if (!column.whole) {
            v->whole.reset();
        } else {
            // A whole-number column holds integers: "-0" is plain zero.
            v->value = static_cast<double>(*v->whole);
        }
    }
    return column;
}

}  // namespace

ReplicateData read_replicate_file(const std::filesystem::path& path, const ReplicateFormat& format) {
    return decode_replicate_bytes(read_file_bytes(path), format);
}

ReplicateData decode_replicate_bytes(std::string_view bytes, const ReplicateFormat& format) {
    const DelimitedTable table = decode_delimited_bytes(bytes, format.delimiter);
    const std::size_t conc_index = column_index(table.header, format.col_conc);
    const std::size_t fnorm_index = column_index(table.header, format.col_fnorm);
    const ColumnValues conc = read_column(table, conc_index, format.col_conc);
    const ColumnValues fnorm = read_column(table, fnorm_index, format.col_fnorm);

    ReplicateData data;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if (!conc.values[i] || !fnorm.values[i]) continue;
        data.conc.push_back(*conc.values[i]);
        data.fnorm.push_back(*fnorm.values[i]);
    }
    return data;
}

}  // namespace mst
