#include "text/text_file.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace mst {

TextFileWriter::TextFileWriter(const std::filesystem::path& path)
    : TextFileWriter(AtomicOutputFile(path)) {}

TextFileWriter::TextFileWriter(AtomicOutputFile file)
    : file_(std::move(file)), exceptions_at_start_(std::uncaught_exceptions()) {}

TextFileWriter::~TextFileWriter() {
    if (!file_.is_open() || std::uncaught_exceptions() > exceptions_at_start_) return;
    try {
        file_.commit();
    } catch (const std::exception&) {
        // Unreported by design: a caller that needs to know calls close().
    }
}

void TextFileWriter::write(std::string_view text) {
    if (!file_.is_open()) throw std::runtime_error(fmt::format("Write to closed file '{}'", path().string()));
    if (text.empty()) return;
    // Names from the file system may hold bytes that are not UTF-8; a text
    // file of ours is UTF-8 throughout (U+FFFD for each such byte).
    if (is_valid_utf8(text)) {
        file_.write(text);
    } else {
        file_.write(valid_utf8(text));
    }
}

void TextFileWriter::write_line(std::string_view line) {
    write(line);
    write("\n");
}

void TextFileWriter::close() {
    if (file_.is_open()) file_.commit();
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
    TextFileWriter out(path);
    out.write(text);
    out.close();
}

}  // namespace mst
