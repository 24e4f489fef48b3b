/*
 * Turns a delimited text file into a table of fields. The bytes are read under a size limit, a
 * leading byte-order mark is dropped, the rest is checked as UTF-8, and a character-by-character
 * parser splits it into records. The table keeps the text of its fields back to back in one
 * string, with a list of end offsets and, per record, the index of its first field; the accessors
 * rebuild a field from these as a view. Reading, decoding and parsing can also be called
 * separately, and problems are reported as std::runtime_error.
 */
#include "text/csv_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace mst {

namespace {

[[noreturn]] void decode_error(unsigned char byte, std::size_t position, std::string_view reason) {
    throw std::runtime_error(fmt::format("cannot decode byte 0x{:02x} in position {} as UTF-8: {}",
                                         byte, position, reason));
}

}  // namespace

// Walks the text one sequence at a time; a length of 0 marks an invalid one. offset_base is added
// to reported positions so that they count from the start of the file: after a 3-byte mark, a bad
// byte at index 2 is reported at position 5.
void check_utf8(std::string_view bytes, std::size_t offset_base) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence seq = utf8_sequence(bytes.substr(i));
        if (seq.length == 0) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            // No case needs a break, since decode_error() does not return.
            switch (seq.error) {
                case Utf8Error::invalid_start_byte: decode_error(c, offset_base + i, "invalid start byte");
                case Utf8Error::unexpected_end: decode_error(c, offset_base + i, "unexpected end of data");
                default: decode_error(c, offset_base + i, "invalid continuation byte");
            }
        }
        i += seq.length;
    }
}

namespace {

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string_view file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

}  // namespace

// Returns the whole content or throws. A watcher in `on_read` sees growing prefixes of the file,
// not separate chunks, and gets no call for the complete content, so the caller has to take the
// tail from the returned string. Each view is good only during the call, because the buffer may
// move when it is enlarged afterwards.
std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes,
                            const std::function<void(std::string_view)>& on_read) {
    const auto fail = [&path](int err) {
        throw std::runtime_error(
            fmt::format("{}: '{}'", err != 0 ? std::strerror(err) : "Read error", path.string()));
    };
    const auto too_large = [&path, max_bytes](std::string_view size) {
        throw std::runtime_error(fmt::format("file is {} bytes, above the limit of {} bytes: '{}'", size,
                                             max_bytes, path.string()));
    };
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) fail(errno);
    struct stat info {};
    // Asking the descriptor rather than the path guarantees that the file examined is the one read
    // below.
    if (::fstat(file.get(), &info) != 0) fail(errno);
    if (S_ISDIR(info.st_mode)) fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        throw std::runtime_error(
            fmt::format("Not a regular file ({}): '{}'", file_kind(info.st_mode), path.string()));
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // An oversized file is refused before any memory is allocated for its content.
    if (size > max_bytes) too_large(std::to_string(size));
    // The non-blocking flag was needed only for opening, so it is taken off again before the
    // reads.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail(errno);

    // Up to the size found, then on while the file grows. With a watcher,
    // the bytes grow from a first block, doubling, and the watcher sees them
    // each time the block is full and more is to come.
    constexpr std::size_t FIRST_BLOCK = std::size_t{64} << 10;
    const auto whole = static_cast<std::size_t>(size);
    std::string bytes(on_read ? std::min(whole, FIRST_BLOCK) : whole, '\0');
    std::size_t got = 0;
    char more[1 << 14];
    for (;;) {
        // With a watcher and a 200 KiB file, the buffer is 64, 128, then 200 KiB; the watcher is
        // called with 64 and 128 KiB.
        if (on_read && got == bytes.size() && got < whole) {
            on_read(std::string_view(bytes.data(), got));
            bytes.resize(std::min(whole, 2 * got));
        }
        // Once the expected size has been read, further reads go to the stack block, so finding
        // the end of the file does not enlarge the string. A file that reports size 0 but has
        // content is read entirely this way.
        const bool within = got < bytes.size();
        char* const dst = within ? bytes.data() + got : more;
        const std::size_t room = within ? bytes.size() - got : sizeof more;
        const ssize_t n = ::read(file.get(), dst, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        const auto count = static_cast<std::size_t>(n);
        if (within) {
            got += count;
        } else {
            // The size check above covered only the size at opening; a file that grows is held to
            // the limit here, before the new bytes are kept.
            if (got + count > max_bytes) too_large(fmt::format("more than {}", max_bytes));
            bytes.append(more, count);
            got += count;
        }
    }
    // Cuts off the unused zeros if the file became shorter while it was read.
    bytes.resize(got);
    return bytes;
}

namespace {

// An empty line is blank too, but one holding only delimiters such as ";;" is not, and yields a
// record of empty fields.
bool blank_line(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Where the physical line starting at `pos` ends (its LF, CR LF or lone CR,
// or the end of the text) and where the next one starts.
struct LineEnd {
    std::size_t end;
    std::size_t next;
};
LineEnd line_end(std::string_view text, std::size_t pos) {
    const std::size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) return {text.size(), text.size()};
    // CR LF counts as one line end: for "a\r\nb" from position 0 the result is {1, 3}, for "a\rb"
    // it is {1, 2}.
    const bool crlf = text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n';
    return {eol, eol + (crlf ? 2 : 1)};
}

// Room for the first `max_records` records of `text`, from upper bounds that
// are exact for text without quotes: a field per delimiter and per record, a
// record per non-blank line, every character but the delimiters and line ends.
void reserve_table(DelimitedTable& table, std::string_view text, char delimiter, std::size_t max_records) {
    std::size_t lines = 0;
    std::size_t delimiters = 0;
    std::size_t kept_chars = 0;
    for (std::size_t pos = 0; pos < text.size() && lines < max_records;) {
        const LineEnd eol = line_end(text, pos);
        const std::string_view line = text.substr(pos, eol.end - pos);
        if (!blank_line(line)) {
            ++lines;
            const auto d = static_cast<std::size_t>(std::count(line.begin(), line.end(), delimiter));
            delimiters += d;
            kept_chars += line.size() - d;
        }
        pos = eol.next;
    }
    // Only capacity is set here; the parser's result does not depend on these numbers.
    table.records.reserve(lines);
    table.field_ends.reserve(delimiters + lines);
    table.chars.reserve(kept_chars);
}

}  // namespace

// A record's fields run up to the first field of the next record, or to the end of the list for
// the last one. `record` is not range-checked.
std::size_t field_count(const DelimitedTable& table, std::size_t record) {
    const std::size_t end = record + 1 < table.records.size() ? table.records[record + 1].first_field
                                                              : table.field_ends.size();
    return end - table.records[record].first_field;
}

// Each field begins where the previous one ended, across record borders as well. "ab;c" followed
// by a line "d" is stored as chars "abcd" with ends 2, 3, 4; field 0 of record 1 is then k = 2,
// characters 3 to 4, "d". Neither index is checked, and the view is valid only while the table's
// text stays unchanged.
std::string_view field(const DelimitedTable& table, std::size_t record, std::size_t index) {
    const std::size_t k = table.records[record].first_field + index;
    const std::size_t begin = k == 0 ? 0 : table.field_ends[k - 1];
    return std::string_view(table.chars).substr(begin, table.field_ends[k] - begin);
}

std::vector<std::string_view> record_fields(const DelimitedTable& table, std::size_t record) {
    std::vector<std::string_view> fields(field_count(table, record));
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = field(table, record, i);
    return fields;
}

// The first record sets the allowed width. Later records may have fewer fields, so callers must
// consult field_count() before indexing, but a wider one throws. Parsing stops after `max_records`
// records and marks the table incomplete if non-blank text follows.
DelimitedTable parse_delimited_text(std::string_view text, char delimiter, std::size_t max_records) {
    // Offsets, field and line numbers are kept in 32 bits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error(fmt::format("Text of {} bytes is too large to parse", text.size()));
    }
    DelimitedTable table;
    reserve_table(table, text, delimiter, max_records);
    std::string& chars = table.chars;
    const auto end_field = [&table] {
        table.field_ends.push_back(static_cast<std::uint32_t>(table.chars.size()));
    };
    std::size_t header_size = 0;
    std::size_t pos = 0;
    std::size_t line_no = 1;
    const std::size_t n = text.size();

    while (pos < n) {
        // Physical line first: skip it when it is blank.
        const LineEnd eol = line_end(text, pos);
        // Blank lines are skipped between records only, and before the limit is tested, so
        // trailing blank lines do not make a table incomplete. They still advance line_no, which
        // keeps reported line numbers true to the file.
        if (blank_line(text.substr(pos, eol.end - pos))) {
            pos = eol.next;
            ++line_no;
            continue;
        }
        if (table.records.size() >= max_records) {
            table.complete = false;
            break;
        }

        // One record; quoted fields may run over line ends.
        const std::size_t record_line = line_no;
        const std::size_t first_field = table.field_ends.size();
        table.records.push_back(
            DelimitedRecord{static_cast<std::uint32_t>(record_line), static_cast<std::uint32_t>(first_field)});
        // Comparing this with the current length tells whether the field is still empty, the
        // condition for a quote to open quoting.
        std::size_t field_start = chars.size();
        bool in_quotes = false;
        for (;;) {
            // The end of the text ends the record, even inside an open quote. "a;" without a line
            // end therefore gives two fields, the second empty.
            if (pos >= n) {
                end_field();
                break;
            }
            const char c = text[pos];
            if (in_quotes) {
                if (c == '"') {
                    // A doubled quote stands for one literal quote: "a""b" in quotes is stored as
                    // a"b.
                    if (pos + 1 < n && text[pos + 1] == '"') {
                        chars += '"';
                        pos += 2;
                    } else {
                        in_quotes = false;
                        ++pos;
                    }
                } else {
                    // Line ends inside quotes belong to the field but still count as lines. For CR
                    // LF only the LF is counted, so the pair adds one.
                    if (c == '\n' || (c == '\r' && (pos + 1 >= n || text[pos + 1] != '\n'))) ++line_no;
                    chars += c;
                    ++pos;
                }
                continue;
            }
            // A quote after other characters is ordinary text, so 5"x stays as it is. Text after a
            // closing quote is appended to the same field.
            if (c == '"' && chars.size() == field_start) {
                in_quotes = true;
                ++pos;
            } else if (c == delimiter) {
                end_field();
                field_start = chars.size();
                ++pos;
            } else if (c == '\n' || c == '\r') {
                end_field();
                pos += (c == '\r' && pos + 1 < n && text[pos + 1] == '\n') ? 2 : 1;
                ++line_no;
                break;
            } else {
                chars += c;
                ++pos;
            }
        }

        const std::size_t fields = table.field_ends.size() - first_field;
        if (table.records.size() == 1) {
            header_size = fields;
        } else if (fields > header_size) {
            throw std::runtime_error(
                fmt::format("Expected {} fields in line {}, saw {}", header_size, record_line, fields));
        }
    }
    if (table.records.empty()) {
        throw std::runtime_error("No columns to parse from file: it is empty or holds only blank lines");
    }
    return table;
}

DelimitedTable read_delimited_file(const std::filesystem::path& path, char delimiter,
                                   std::size_t max_bytes) {
    // The bytes are a temporary that ends with this statement; the table keeps its own copy of the
    // characters.
    return decode_delimited_bytes(read_file_bytes(path, max_bytes), delimiter);
}

// The result is a view into the caller's bytes, which must outlive it. The mark is optional and
// removed only at the very start; left in, it would become part of the first header name.
std::string_view decode_text_bytes(std::string_view bytes) {
    std::string_view text = bytes;
    std::size_t skipped = 0;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
        skipped = 3;
    }
    check_utf8(text, skipped);
    return text;
}

DelimitedTable decode_delimited_bytes(std::string_view bytes, char delimiter) {
    return parse_delimited_text(decode_text_bytes(bytes), delimiter);
}

}  // namespace mst
