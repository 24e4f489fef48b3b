#pragma once
// Output files that appear complete or not at all, and never through a link
// planted at their name.
//
// AtomicOutputFile writes to a fresh temporary file in the folder of the
// final name (created exclusively, never through a symbolic link, mode 0644
// less the umask) and renames it to the final name on commit(), once all data
// is written and the file closed without error. rename() replaces whatever
// stands at the final name, a symbolic link included, instead of following
// it. Without a commit (an exception, a failed write) the temporary file is
// removed, and nothing is left under the final name.
//
// Failures throw OutputFileError: "cannot create '<path>': <reason>" when the
// temporary file cannot be created, "cannot write '<path>': <reason>" for
// everything after (write, close, rename); <path> is always the final name.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mst {

// A file could not be created or written: a failure of the output, never of
// the computation that produced the data.
class OutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AtomicOutputFile {
public:
    explicit AtomicOutputFile(const std::filesystem::path& path);

    AtomicOutputFile(AtomicOutputFile&& other) noexcept;
    AtomicOutputFile& operator=(AtomicOutputFile&& other) noexcept;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile() { discard(); }

    // Buffered; a failure removes the temporary file before it throws.
    void write(std::string_view bytes);
    void write(const void* data, std::size_t size) {
        write(std::string_view(static_cast<const char*>(data), size));
    }
    // Writes what is buffered and closes the temporary file, which commit()
    // then only renames: for a file finished now and given its name later,
    // holding no descriptor and no buffer meanwhile. On failure the
    // temporary file is removed before it throws.
    void close_written();
    // Writes what is buffered, closes and renames to the final name (after
    // close_written(), only renames). On failure the temporary file is
    // removed before it throws.
    void commit();
    // Closes and removes the temporary file; nothing happens once committed.
    void discard() noexcept;

    // Open until closed, committed or discarded (a moved-from file is closed).
    bool is_open() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }
    // The temporary file's descriptor while open, -1 after.
    int descriptor() const { return fd_; }

private:
    void flush();
    [[noreturn]] void fail(int err);

    std::filesystem::path path_;
    std::filesystem::path temporary_path_;
    int fd_ = -1;
    std::string buffer_;
};

// Removes every temporary file an AtomicOutputFile of this process has open
// (for a run that is being stopped) and returns how many were removed. Their
// owners later fail to commit and find nothing left to discard. Thread-safe,
// but not async-signal-safe (it takes a lock and frees memory): call it from
// the normal flow of control once a signal handler has set a stop flag, never
// from the handler itself.
std::size_t remove_pending_temporary_files();

}  // namespace mst
