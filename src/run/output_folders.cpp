/*
 * Makes folders with mkdir and offers small path helpers. Both creators let mkdir itself decide
 * whether a name is free instead of checking beforehand, so two runs cannot both claim one folder.
 * On a taken name the run folder moves on to the next suffix, while a group folder is accepted if
 * a real directory is there. Missing parents are not created. Other failures throw, whereas the
 * two query helpers answer false on an error.
 */
#include "run/output_folders.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace mst {

std::string create_run_folder(const std::string& parent, const std::string& name) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string path = (fs::path(parent) / (n == 1 ? name : fmt::format("{}_{}", name, n))).string();
        if (::mkdir(path.c_str(), 0777) == 0) return path;
        // Copied at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            throw std::runtime_error(fmt::format("cannot create folder '{}': {} (for read-only data, give a "
                                                 "writable folder for the results with -o DIR)",
                                                 path, std::strerror(error)));
        }
        if (error != EEXIST) {
            throw std::runtime_error(fmt::format("cannot create folder '{}': {}", path, std::strerror(error)));
        }
    }
    throw std::runtime_error(fmt::format("cannot create folder '{}': 1000 folders of that name exist", name));
}

bool create_group_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    const int error = errno;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a directory is refused too.
    if (error == EEXIST && fs::symlink_status(path, ec).type() == fs::file_type::directory) return false;
    throw std::runtime_error(fmt::format("cannot create folder '{}': {}", path,
                                         error == EEXIST ? "something else is in the way" : std::strerror(error)));
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);  // follows links
}

std::string join(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

}  // namespace mst
