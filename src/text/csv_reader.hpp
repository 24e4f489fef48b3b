#pragma once
// Reader of delimited text files (the instrument's replicate exports).
//
// The file must be valid UTF-8 (a leading byte-order mark is skipped);
// lines end in LF, CR LF or a lone CR (old spreadsheet exports). Fields are split at the delimiter; a field may be
// enclosed in double quotes, inside which the delimiter and line breaks are
// ordinary characters and a doubled quote stands for one quote. Lines that
// are empty or hold only blanks are skipped; the first remaining line is the
// header. Every failure throws std::runtime_error with a message for the log.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mst {

// Where a record starts: its 1-based line in the file and its first field.
struct DelimitedRecord {
    std::uint32_t line;
    std::uint32_t first_field;
};

// A parsed table, kept compact so that its memory stays a small multiple of
// the text whatever the text holds (a field costs four bytes, not a string
// object): the characters of every field back to back, quotes resolved, and
// where each field ends. Record 0 is the header, the rows follow; a row may
// hold fewer fields than the header. Read it with the functions below.
struct DelimitedTable {
    std::string chars;
    std::vector<std::uint32_t> field_ends;    // end of each field in `chars`
    std::vector<DelimitedRecord> records;
    // False when parsing stopped at its record limit with more records to come.
    bool complete = true;
};

// Records in the table, the header included.
inline std::size_t record_count(const DelimitedTable& table) { return table.records.size(); }
// 1-based line of the file where the record starts.
inline std::size_t record_line(const DelimitedTable& table, std::size_t record) {
    return table.records[record].line;
}
std::size_t field_count(const DelimitedTable& table, std::size_t record);
// Field `index` (< field_count) of the record.
std::string_view field(const DelimitedTable& table, std::size_t record, std::size_t index);
// All fields of the record.
std::vector<std::string_view> record_fields(const DelimitedTable& table, std::size_t record);

// Throws when `bytes` is not valid UTF-8, naming the offending byte and its
// 0-based offset (`offset_base` is added, e.g. the length of a skipped BOM).
void check_utf8(std::string_view bytes, std::size_t offset_base = 0);

// The whole content of a regular file as bytes. Throws naming the path and
// the reason (missing file, a folder, no permission), and, without reading
// or waiting, for anything but a regular file (a named pipe, a device) and
// for a file above `max_bytes`. When `on_read` is given, the file is read in
// blocks from 64 KiB on, each twice the last, and `on_read` is shown the
// bytes read so far before each further block; it may throw to stop reading.
std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes,
                            const std::function<void(std::string_view)>& on_read = {});

// Splits decoded text (BOM already removed) into header and rows. Throws when
// there is no header line or a record has more fields than the header. Stops
// after `max_records` records (the header included), marking the table
// incomplete when more follow; memory and time then stay within what those
// records need.
DelimitedTable parse_delimited_text(std::string_view text, char delimiter,
                                    std::size_t max_records = static_cast<std::size_t>(-1));

// The bytes of a file as text: a leading BOM skipped, then check_utf8.
std::string_view decode_text_bytes(std::string_view bytes);

// decode_text_bytes, then parse_delimited_text.
DelimitedTable decode_delimited_bytes(std::string_view bytes, char delimiter);

// read_file_bytes + decode_delimited_bytes.
DelimitedTable read_delimited_file(const std::filesystem::path& path, char delimiter,
                                   std::size_t max_bytes);

}  // namespace mst
