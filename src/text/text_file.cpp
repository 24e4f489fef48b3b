#include "text/text_file.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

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
    file_.write(text);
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
