#pragma once
// Writer of the comma-separated data files: UTF-8 with a byte-order mark,
// one record per line ending in "\n". A field is quoted only when it holds
// a comma, a double quote or a line break; quotes inside it are doubled.
// Fields arrive as finished texts (numbers formatted by the caller). A text
// a spreadsheet would take for a formula (starting with "=", "@", a tab or a
// carriage return, or with "+" or "-" when it is not a number) gets a leading
// "'", so that it stays text; numbers are written as given.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "text/text_file.hpp"

namespace mst {

// The field as it stands in a record.
std::string csv_field(std::string_view text);

class CsvWriter {
public:
    // Creates (or replaces) the file and writes the byte-order mark.
    explicit CsvWriter(const std::filesystem::path& path);

    void write_record(std::span<const std::string> fields);
    void write_record(std::initializer_list<std::string_view> fields);
    // Whole records already made of csv_field() fields, each ending in '\n'
    // (a table of tens of thousands of rows, built in one piece).
    void write_records_text(std::string_view records) { out_.write(records); }
    // Flushes and closes; throws when the data could not be written.
    void close() { out_.close(); }

private:
    TextFileWriter out_;
};

}  // namespace mst
