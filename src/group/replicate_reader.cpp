#include "group/replicate_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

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

// Header names listed in full when a column is missing; more are counted.
constexpr std::size_t LISTED_HEADERS = 20;

// The column whose header is `name`: the exact text, else the first header
// that matches with blanks around either trimmed. A missing column fails,
// listing the headers found and naming the option that sets the name.
std::size_t column_index(const DelimitedTable& table, std::string_view name, std::string_view option) {
    const std::size_t columns = field_count(table, 0);
    for (std::size_t i = 0; i < columns; ++i) {
        if (field(table, 0, i) == name) return i;
    }
    for (std::size_t i = 0; i < columns; ++i) {
        if (trim_blanks(field(table, 0, i)) == trim_blanks(name)) return i;
    }
    std::string found;
    for (std::size_t i = 0; i < std::min(columns, LISTED_HEADERS); ++i) {
        found += fmt::format("{}'{}'", i == 0 ? "" : ", ", field(table, 0, i));
    }
    if (columns > LISTED_HEADERS) found += fmt::format(" and {} more", columns - LISTED_HEADERS);
    throw std::runtime_error(fmt::format(
        "Column not found: '{}'; the header (line {}) has {}: {} (name the column with {}, or the field "
        "separator with --delimiter)",
        name, record_line(table, 0), columns == 1 ? "1 column" : fmt::format("{} columns", columns), found,
        option));
}

// One column of the file, read row by row: a value, or nothing where it is
// missing; a text that is neither fails. `whole` ends true when every value
// of the column is written as a whole number and none is missing.
class ColumnReader {
public:
    ColumnReader(const DelimitedTable& table, std::string_view name, std::string_view option)
        : table_(table), name_(name), index_(column_index(table, name, option)) {}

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

// The usable rows of a parsed table.
ReplicateData usable_rows(const DelimitedTable& table, const ReplicateFormat& format) {
    ColumnReader conc(table, format.col_conc, "--conc-column");
    ColumnReader fnorm(table, format.col_fnorm, "--signal-column");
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
    data.lines.reserve(kept);
    for (std::size_t r = 1; r < records; ++r) {
        const std::optional<ReadNumber> f = fnorm.value(r);
        if (!f) continue;
        const std::optional<ReadNumber> c = conc.value(r);
        if (!c) continue;
        data.conc.push_back(*c);
        data.fnorm.push_back(*f);
        data.lines.push_back(record_line(table, r));
    }
    settle_whole(data.conc, conc.whole());
    settle_whole(data.fnorm, fnorm.whole());
    return data;
}

constexpr std::size_t NO_ROW_LIMIT = static_cast<std::size_t>(-1);

std::size_t row_limit(const ReplicateFormat& format) {
    return format.max_points > 0 ? static_cast<std::size_t>(format.max_points) : NO_ROW_LIMIT;
}

// Refuses the file when a table that stopped at its record limit already
// holds more usable rows than the limit.
void check_row_limit(const DelimitedTable& table, const ReplicateData& data, std::size_t limit) {
    if (table.complete || data.conc.size() <= limit) return;
    throw std::runtime_error(fmt::format(
        "more than {} usable rows (reading stopped at line {}), above the limit of {} points per replicate "
        "(--max-points)",
        limit, record_line(table, record_count(table) - 1), limit));
}

// The row limit applied to the first bytes of a file being read, up to
// their last line end: the records up to the one after the limit's rows
// are those of the whole file.
void check_row_limit_so_far(std::string_view so_far, const ReplicateFormat& format) {
    const std::size_t limit = row_limit(format);
    const std::size_t last_line_end = so_far.find_last_of("\r\n");
    if (limit == NO_ROW_LIMIT || last_line_end == std::string_view::npos) return;
    const std::string_view text = decode_text_bytes(so_far.substr(0, last_line_end + 1));
    if (trim_blanks(text).empty()) return;  // the header is still to come
    const DelimitedTable table = parse_delimited_text(text, format.delimiter, limit + 2);
    if (!table.complete) check_row_limit(table, usable_rows(table, format), limit);
}

}  // namespace

ReplicateData read_replicate_file(const std::filesystem::path& path, const ReplicateFormat& format) {
    // A large file is read in growing blocks, each checked against the row
    // limit, so that one far beyond it costs little more than its rows up to it.
    const auto check = [&format](std::string_view so_far) { check_row_limit_so_far(so_far, format); };
    const std::string bytes = read_file_bytes(path, format.max_file_bytes, check);
    ReplicateData data = decode_replicate_bytes(bytes, format);
    data.bytes = bytes.size();
    data.sha256 = sha256_hex(bytes);
    return data;
}

ReplicateData decode_replicate_bytes(std::string_view bytes, const ReplicateFormat& format) {
    const std::string_view text = decode_text_bytes(bytes);
    // Records are parsed only as far as the row limit needs: first the header
    // and one row more than the limit, then four times as many records while
    // rows without a value keep the usable ones within it. A file far beyond
    // the limit thus costs no more memory than the rows read.
    const std::size_t limit = row_limit(format);
    std::size_t max_records = limit == NO_ROW_LIMIT ? NO_ROW_LIMIT : limit + 2;
    for (;;) {
        const DelimitedTable table = parse_delimited_text(text, format.delimiter, max_records);
        ReplicateData data = usable_rows(table, format);
        if (table.complete) return data;
        check_row_limit(table, data, limit);
        max_records = max_records > NO_ROW_LIMIT / 4 ? NO_ROW_LIMIT : max_records * 4;
    }
}

}  // namespace mst
