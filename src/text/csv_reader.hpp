#pragma once
// Reader of delimited text files (the instrument's replicate exports).
//
// The file must be valid UTF-8 (a leading byte-order mark is skipped);
// lines end in LF or CR LF. Fields are split at the delimiter; a field may be
// enclosed in double quotes, inside which the delimiter and line breaks are
// ordinary characters and a doubled quote stands for one quote. Lines that
// are empty or hold only blanks are skipped; the first remaining line is the
// header. Every failure throws std::runtime_error with a message for the log.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mst {

struct DelimitedRow {
    std::size_t line;  // 1-based line of the file where the record starts
    std::vector<std::string> fields;
};

struct DelimitedTable {
    std::vector<std::string> header;
    std::vector<DelimitedRow> rows;  // may hold fewer fields than the header
};

// Throws when `bytes` is not valid UTF-8, naming the offending byte and its
// 0-based offset (`offset_base` is added, e.g. the length of a skipped BOM).
void check_utf8(std::string_view bytes, std::size_t offset_base = 0);

// The whole content of a file as bytes; throws naming the path and reason
// (missing file, a folder, no permission).
std::string read_file_bytes(const std::filesystem::path& path);

// Splits decoded text (BOM already removed) into header and rows. Throws when
// there is no header line or a record has more fields than the header.
DelimitedTable parse_delimited_text(std::string_view text, char delimiter);

// The bytes of a file as text: a leading BOM skipped, check_utf8, then
// parse_delimited_text.
DelimitedTable decode_delimited_bytes(std::string_view bytes, char delimiter);

// read_file_bytes + decode_delimited_bytes.
DelimitedTable read_delimited_file(const std::filesystem::path& path, char delimiter);

}  // namespace mst
