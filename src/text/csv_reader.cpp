#include "text/csv_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace mst {

namespace {

[[noreturn]] void decode_error(unsigned char byte, std::size_t position, std::string_view reason) {
    throw std::runtime_error(fmt::format("cannot decode byte 0x{:02x} in position {} as UTF-8: {}",
                                         byte, position, reason));
}

}  // namespace

void check_utf8(std::string_view bytes, std::size_t offset_base) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence seq = utf8_sequence(bytes.substr(i));
        if (seq.length == 0) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            switch (seq.error) {
                case Utf8Error::invalid_start_byte: decode_error(c, offset_base + i, "invalid start byte");
                case Utf8Error::unexpected_end: decode_error(c, offset_base + i, "unexpected end of data");
                default: decode_error(c, offset_base + i, "invalid continuation byte");
            }
        }
        i += seq.length;
    }
}

std::string read_file_bytes(const std::filesystem::path& path) {
    struct Closer {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    const auto fail = [&path](int err) {
        throw std::runtime_error(
            fmt::format("{}: '{}'", err != 0 ? std::strerror(err) : "Read error", path.string()));
    };
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) fail(errno);
    std::string bytes;
    char buffer[1 << 14];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) fail(errno);
            break;
        }
    }
    return bytes;
}

namespace {

bool blank_line(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

DelimitedTable parse_delimited_text(std::string_view text, char delimiter) {
    DelimitedTable table;
    bool have_header = false;
    std::size_t pos = 0;
    std::size_t line_no = 1;
    const std::size_t n = text.size();

    while (pos < n) {
        // Physical line first: skip it when it is blank.
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, (eol == std::string_view::npos ? n : eol) - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (blank_line(line)) {
            pos = eol == std::string_view::npos ? n : eol + 1;
            ++line_no;
            continue;
        }

        // One record; quoted fields may run over line ends.
        const std::size_t record_line = line_no;
        std::vector<std::string> fields;
        std::string field;
        bool in_quotes = false;
        bool record_done = false;
        while (!record_done) {
            if (pos >= n) {
                fields.push_back(std::move(field));
                record_done = true;
                break;
            }
            const char c = text[pos];
            if (in_quotes) {
                if (c == '"') {
                    if (pos + 1 < n && text[pos + 1] == '"') {
                        field += '"';
                        pos += 2;
                    } else {
                        in_quotes = false;
                        ++pos;
                    }
                } else {
                    if (c == '\n') ++line_no;
                    field += c;
                    ++pos;
                }
                continue;
            }
            if (c == '"' && field.empty()) {
                in_quotes = true;
                ++pos;
            } else if (c == delimiter) {
                fields.push_back(std::move(field));
                field.clear();
                ++pos;
            } else if (c == '\n' || (c == '\r' && (pos + 1 >= n || text[pos + 1] == '\n'))) {
                fields.push_back(std::move(field));
                pos += (c == '\r' && pos + 1 < n) ? 2 : 1;
                ++line_no;
                record_done = true;
            } else {
                field += c;
                ++pos;
            }
        }

        if (!have_header) {
            table.header = std::move(fields);
            have_header = true;
        } else {
            if (fields.size() > table.header.size()) {
                throw std::runtime_error(fmt::format("Expected {} fields in line {}, saw {}",
                                                     table.header.size(), record_line, fields.size()));
            }
            table.rows.push_back(DelimitedRow{record_line, std::move(fields)});
        }
    }
    if (!have_header) throw std::runtime_error("No columns to parse from file");
    return table;
}

DelimitedTable read_delimited_file(const std::filesystem::path& path, char delimiter) {
    return decode_delimited_bytes(read_file_bytes(path), delimiter);
}

DelimitedTable decode_delimited_bytes(std::string_view bytes, char delimiter) {
    std::string_view text = bytes;
    std::size_t skipped = 0;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
        skipped = 3;
    }
    check_utf8(text, skipped);
    return parse_delimited_text(text, delimiter);
}

}  // namespace mst
