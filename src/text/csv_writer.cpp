#include "text/csv_writer.hpp"

#include <charconv>
#include <system_error>

namespace mst {

namespace {

// A number as this program writes one ("-1.5e-09", "+3", "-inf").
bool is_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A spreadsheet takes a cell starting with one of these for a formula.
bool read_as_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '@':
        case '\t':
        case '\r': return true;
        case '+':
        case '-': return !is_number(text);
        default: return false;
    }
}

}  // namespace

std::string csv_field(std::string_view text) {
    // Names from disk ("=2+3.csv") must not become formulas: such a cell is
    // kept as text by a leading apostrophe. Numbers are never touched.
    std::string neutral;
    if (read_as_formula(text)) {
        neutral.reserve(text.size() + 1);
        neutral.push_back('\'');
        neutral.append(text);
        text = neutral;
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

CsvWriter::CsvWriter(const std::filesystem::path& path) : out_(path) {
    out_.write("\xEF\xBB\xBF");
}

namespace {

template <typename Range>
std::string record_text(const Range& fields) {
    std::string line;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) line += ',';
        first = false;
        line += csv_field(f);
    }
    line += '\n';
    return line;
}

}  // namespace

void CsvWriter::write_record(std::span<const std::string> fields) { out_.write(record_text(fields)); }

void CsvWriter::write_record(std::initializer_list<std::string_view> fields) {
    out_.write(record_text(fields));
}

}  // namespace mst
