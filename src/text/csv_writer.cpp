#include "text/csv_writer.hpp"

namespace mst {

std::string csv_field(std::string_view text) {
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
