/*
 * Formats the local time and appends messages to a log file, then echoes them on the console. Each
 * call opens, writes and closes the file itself, so no handle is held between calls. The echo
 * comes last, so a message that appears on the console has already been handed over to the file.
 */
#include "base/task_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <fmt/format.h>

#include "base/console.hpp"
#include "text/utf8.hpp"

namespace mst {

namespace {

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

}  // namespace

std::string local_time_hms() {
    const std::tm tm = local_now();
    return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string local_timestamp() {
    const std::tm tm = local_now();
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "202403".
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void write_task_log(const std::string& output_dir, std::string_view message) {
    const std::string path = (std::filesystem::path(output_dir) / TASK_LOG_NAME).string();
    // Appended to, never followed: a symbolic link at the log's name fails.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "ab");
    if (file == nullptr) {
        // Saved first, because close() may change errno before the message is built.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(fmt::format(
            "[Errno {}] {}: '{}'{}", err, std::strerror(err), path,
            err == ELOOP ? " (the task log is never written through a symbolic link)" : ""));
    }
    const std::string line = fmt::format("[{}] {}\n", local_time_hms(), valid_utf8(message));
    // fwrite may only fill the buffer, so a full disk can show up as late as fclose. Both results
    // count, and the file is closed even after a short write.
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        throw std::runtime_error(fmt::format("could not write task log '{}'", path));
    }
    console_out() << terminal_safe(message) << '\n' << std::flush;
}

}  // namespace mst
