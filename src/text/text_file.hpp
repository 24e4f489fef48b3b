#pragma once
// Output text files: a move-only writer that owns its file and closes it,
// and a one-call helper for texts built in memory. The file is written
// through an AtomicOutputFile (text/atomic_file.hpp): it appears under its
// name complete, on close(), and never through a link planted there. Every
// failure (the file cannot be created, a write or the close fails) throws
// std::runtime_error naming the path and the system's reason.
//
// Bytes are written as given: callers pass UTF-8 and end their lines with
// "\n" (the native line end of the platforms we build for).

#include <filesystem>
#include <string_view>

#include "text/atomic_file.hpp"

namespace mst {

class TextFileWriter {
public:
    // Creates (or replaces) the file at `path`.
    explicit TextFileWriter(const std::filesystem::path& path);
    // Writes into a file already open.
    explicit TextFileWriter(AtomicOutputFile file);

    TextFileWriter(TextFileWriter&&) noexcept = default;
    TextFileWriter& operator=(TextFileWriter&&) noexcept = default;
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    // Closes when the scope is left normally (errors there go unreported,
    // call close()); when it is left by an exception, the file is discarded.
    ~TextFileWriter();

    void write(std::string_view text);
    // `line` followed by "\n".
    void write_line(std::string_view line);
    // Writes out and closes; throws when the data could not be written.
    void close();

    const std::filesystem::path& path() const { return file_.path(); }

private:
    AtomicOutputFile file_;
    int exceptions_at_start_;
};

// Writes `text` as the whole content of the file at `path`.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace mst
