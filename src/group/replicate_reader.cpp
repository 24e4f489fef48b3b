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
#include "checksum/sha256.hpp"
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

std::size_t column_index(const DelimitedTable& table, std::string_view name) {
    const std::size_t columns = field_count(table, 0);
    for (std::size_t i = 0; i < columns; ++i) {
        if (field(table, 0, i) == name) return i;
    }
    throw std::runtime_error(fmt::format("Column not found: '{}'", name));
}

// One column of the file, read row by row: a value, or nothing where it is
// missing; a text that is neither fails. `whole` ends true when every value
// of the column is written as a whole number and none is missing.
class ColumnReader {
public:
    ColumnReader(const DelimitedTable& table, std::string_view name)
        : table_(table), name_(name), index_(column_index(table, name)) {}

    std::optional<ReadNumber> value(std::size_t record) {
        if (index_ >= field_count(table_, record)) return missing();
        const std::string_view text = field(table_, record, index_);
        if (is_missing_marker(text)) return missing();
        const std::optional<double> value = parse_decimal(text);
        if (!value) {
            throw std::runtime_error(fmt::format("Value is not a number: '{}' (column '{}', line {})", text,
                                                 name_, record_line(table_, record)));
        }
        if (std::isnan(*value)) return missing();  // "nan(...)" forms count as missing
        const std::optional<std::int64_t> whole = parse_whole_number(text);
        if (!whole) whole_ = false;
        return ReadNumber{*value, whole};
    }

    // Whether the row holds something else than a missing marker here.
    bool has_text(std::size_t record) const {
        return index_ < field_count(table_, record) && !is_missing_marker(field(table_, record, index_));
    }

    bool whole() const { return whole_; }

private:
    std::optional<ReadNumber> missing() {
        whole_ = false;
        return std::nullopt;
    }

    const DelimitedTable& table_;
    std::string_view name_;
    std::size_t index_;
    bool whole_ = true;
};

// Values of a whole-number column are integers ("-0" is plain zero); in any
// other column no value counts as whole.
void settle_whole(std::vector<ReadNumber>& values, bool whole_column) {
    for (ReadNumber& v : values) {
        if (!whole_column) {
            v.whole.reset();
        } else {
            v.value = static_cast<double>(*v.whole);
        }
    }
}

}  // namespace

ReplicateData read_replicate_file(const std::filesystem::path& path, const ReplicateFormat& format) {
    const std::string bytes = read_file_bytes(path, format.max_file_bytes);
    ReplicateData data = decode_replicate_bytes(bytes, format);
    data.bytes = bytes.size();
    data.sha256 = sha256_hex(bytes);
    return data;
}

ReplicateData decode_replicate_bytes(std::string_view bytes, const ReplicateFormat& format) {
    const DelimitedTable table = decode_delimited_bytes(bytes, format.delimiter);
    ColumnReader conc(table, format.col_conc);
    ColumnReader fnorm(table, format.col_fnorm);
    const std::size_t records = record_count(table);

    // The concentration column is checked whole before the Fnorm column, so
    // that its failures come first; only rows with both values are kept.
    std::size_t kept = 0;
    for (std::size_t r = 1; r < records; ++r) {
        const std::optional<ReadNumber> c = conc.value(r);
        if (!c) continue;
        if (c->value < 0) {
            throw std::runtime_error(
                fmt::format("negative concentration {} in line {}", c->value, record_line(table, r)));
        }
        if (fnorm.has_text(r)) ++kept;
    }
    ReplicateData data;
    data.conc.reserve(kept);
    data.fnorm.reserve(kept);
    for (std::size_t r = 1; r < records; ++r) {
        const std::optional<ReadNumber> f = fnorm.value(r);
        if (!f) continue;
        const std::optional<ReadNumber> c = conc.value(r);
        if (!c) continue;
        data.conc.push_back(*c);
        data.fnorm.push_back(*f);
    }
    settle_whole(data.conc, conc.whole());
    settle_whole(data.fnorm, fnorm.whole());
    return data;
}

}  // namespace mst
