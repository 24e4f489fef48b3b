/*
 * Buffers output into a uniquely named temporary file and renames it over the final name once
 * everything is written. The constructor creates and registers the temporary file, write() fills
 * the buffer, and commit() flushes, closes, renames and unregisters. A failed write, close or
 * rename goes through fail(), which discards before it throws. A mutex-guarded list shared by the
 * process holds the paths still pending, so that remove_pending_temporary_files() can delete them
 * without reaching the objects that own them.
 */
#include "text/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace mst {

namespace {

constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 16;
constexpr int CREATE_ATTEMPTS = 16;
// Keeps the temporary name within NAME_MAX (255) with its prefix and suffix.
constexpr std::size_t MAX_NAME_PART = 200;

// The temporary files of this process that are open, by path. Shared by
// every thread, hence the lock; this is the one piece of process-wide state
// of the output files, so that a stopped run can remove its leftovers.
struct PendingFiles {
    std::mutex mutex;
    std::vector<std::string> paths;
};

// The function-local static is built on first use, which the language makes thread-safe.
PendingFiles& pending_files() {
    static PendingFiles files;
    return files;
}

void remember_pending(const std::string& path) {
    PendingFiles& files = pending_files();
    const std::lock_guard lock(files.mutex);
    files.paths.push_back(path);
}

void forget_pending(const std::string& path) noexcept {
    PendingFiles& files = pending_files();
    try {
        const std::lock_guard lock(files.mutex);
        const auto it = std::find(files.paths.begin(), files.paths.end(), path);
        // The entry is absent once remove_pending_temporary_files() has emptied the list. The
        // order of the paths carries no meaning, so the last one fills the gap.
        if (it == files.paths.end()) return;
        *it = std::move(files.paths.back());
        files.paths.pop_back();
    } catch (const std::system_error&) {
        // The lock failed: the entry stays, and removing it later finds no file.
    }
}

// ".<name>.<16 hex digits>.tmp": hidden, and never matching the pattern of
// the final name's extension.
std::string temporary_name(const std::string& name) {
    std::random_device random;
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    // At most 1 + 200 + 1 + 16 + 4 = 222 bytes.
    return fmt::format(".{}.{:016x}.tmp", name.substr(0, MAX_NAME_PART), tag);
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write() may accept fewer bytes than offered; the remainder goes into the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& path) : path_(path) {
    const std::string name = path.filename().string();
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path candidate = path.parent_path() / temporary_name(name);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            temporary_path_ = std::move(candidate);
            break;
        }
        // Only a name collision is worth another random name; a different error, or the 16th
        // collision, ends the attempts.
        if (errno != EEXIST || attempt == CREATE_ATTEMPTS) {
            throw OutputFileError(
                fmt::format("cannot create '{}': {}", path_.string(), std::strerror(errno)));
        }
    }
    try {
        // The destructor does not run for an object whose constructor throws, so a failed
        // registration has to close and delete the file here.
        remember_pending(temporary_path_.native());
    } catch (...) {
        ::close(fd_);
        ::unlink(temporary_path_.c_str());
        throw;
    }
}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)) {
    // A moved-from path has an unspecified value; emptied, it keeps the destructor of `other` from
    // deleting a file it no longer owns.
    other.temporary_path_.clear();
}

AtomicOutputFile& AtomicOutputFile::operator=(AtomicOutputFile&& other) noexcept {
    if (this != &other) {
        // An uncommitted file of this object is removed before the other one is taken over.
        discard();
        path_ = std::move(other.path_);
        temporary_path_ = std::move(other.temporary_path_);
        other.temporary_path_.clear();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

void AtomicOutputFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw OutputFileError(fmt::format("cannot write '{}': the file is closed", path_.string()));
    }
    // Flushing first keeps the bytes in order, also ahead of large blocks that bypass the buffer.
    // With 60000 bytes held, 10000 more would exceed 65536, so the 60000 are written and the 10000
    // buffered.
    if (buffer_.size() + bytes.size() > BUFFER_SIZE) flush();
    if (bytes.size() >= BUFFER_SIZE) {
        if (const int err = write_all(fd_, bytes)) fail(err);
        return;
    }
    if (buffer_.capacity() < BUFFER_SIZE) buffer_.reserve(BUFFER_SIZE);
    buffer_.append(bytes);
}

void AtomicOutputFile::flush() {
    if (buffer_.empty()) return;
    if (const int err = write_all(fd_, buffer_)) fail(err);
    buffer_.clear();
}

void AtomicOutputFile::close_written() {
    if (fd_ < 0) {
        throw OutputFileError(fmt::format("cannot write '{}': the file is closed", path_.string()));
    }
    flush();
    // The descriptor is gone after close() even when it reports an error.
    if (::close(std::exchange(fd_, -1)) != 0) fail(errno);
    // Assigning a new string is meant to release the storage, which clear() would normally keep.
    buffer_ = std::string();
}

void AtomicOutputFile::commit() {
    if (fd_ >= 0) {
        close_written();
    } else if (temporary_path_.empty()) {
        throw OutputFileError(fmt::format("cannot write '{}': the file is closed", path_.string()));
    }
    // The path stays registered until the rename has succeeded, so a stop before that point can
    // still delete the file; the rename then fails.
    if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) fail(errno);
    forget_pending(temporary_path_.native());
    temporary_path_.clear();
}

void AtomicOutputFile::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_path_.empty()) {
        ::unlink(temporary_path_.c_str());
        forget_pending(temporary_path_.native());
        temporary_path_.clear();
    }
    buffer_.clear();
}

void AtomicOutputFile::fail(int err) {
    // The error number arrives as an argument because the cleanup calls may overwrite errno.
    discard();
    throw OutputFileError(fmt::format("cannot write '{}': {}", path_.string(), std::strerror(err)));
}

std::size_t remove_pending_temporary_files() {
    PendingFiles& files = pending_files();
    const std::lock_guard lock(files.mutex);
    std::size_t removed = 0;
    for (const std::string& path : files.paths) {
        // unlink() removes only the name; the owners still hold and close their descriptors. The
        // lock is held throughout, so registrations from other threads wait.
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    files.paths.clear();
    return removed;
}

}  // namespace mst
