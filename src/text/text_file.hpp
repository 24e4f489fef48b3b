#pragma once
// Output text files: a move-only writer that owns its file and closes it,
// and a one-call helper for texts built in memory. Every failure (the file
// cannot be created, a write or the final flush fails) throws
// std::runtime_error naming the path and the system's reason.
//
// Bytes are written as given: callers pass UTF-8 and end their lines with
// "\n" (the native line end of the platforms we build for).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace mst {

class TextFileWriter {
public:
    // Creates (or replaces) the file at `path`.
    explicit TextFileWriter(const std::filesystem::path& path);

    TextFileWriter(TextFileWriter&&) noexcept = default;
    TextFileWriter& operator=(TextFileWriter&&) noexcept = default;
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    ~TextFileWriter() = default;  // closes; errors there go unreported, call close()

    void write(std::string_view text);
    // `line` followed by "\n".
    void write_line(std::string_view line);
    // Flushes and closes; throws when the data could not be written.
    void close();

    const std::filesystem::path& path() const { return path_; }

private:
    struct Closer {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    std::filesystem::path path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

// Writes `text` as the whole content of the file at `path`.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace mst
