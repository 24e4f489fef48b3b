#include "text/text_file.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/std.h>

namespace mst {

namespace {

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(
        fmt::format("{} '{}': {}", what, path.string(), err != 0 ? std::strerror(err) : "I/O error"));
}

}  // namespace

TextFileWriter::TextFileWriter(const std::filesystem::path& path) : path_(path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) fail("Cannot create", path_, errno);
}

void TextFileWriter::write(std::string_view text) {
    if (!file_) throw std::runtime_error(fmt::format("Write to closed file '{}'", path_.string()));
    if (text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size())
        fail("Cannot write", path_, errno);
}

void TextFileWriter::write_line(std::string_view line) {
    write(line);
    write("\n");
}

void TextFileWriter::close() {
    if (!file_) return;
    std::FILE* f = file_.release();
    errno = 0;
    const bool flushed = std::fflush(f) == 0;
    const int flush_err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed) fail("Cannot write", path_, flush_err);
    if (!closed) fail("Cannot close", path_, errno);
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
    TextFileWriter out(path);
    out.write(text);
    out.close();
}

}  // namespace mst
