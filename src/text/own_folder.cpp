#include "text/own_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace mst {

namespace {

// The folder at `path` itself (a link is not followed), if a folder is there.
std::optional<OwnFolder> folder_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return OwnFolder{path, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace

std::optional<OwnFolder> make_own_folder(const std::filesystem::path& path) {
    // mkdir never follows a link at the last component: a link there fails with EEXIST.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::nullopt;
    return folder_at(path);
}

bool is_intact(const OwnFolder& folder) {
    const std::optional<OwnFolder> now = folder_at(folder.path);
    return now && now->device == folder.device && now->inode == folder.inode;
}

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace mst
