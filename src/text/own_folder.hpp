#pragma once
// Folders a run makes for its own files, known by their identity (device and
// inode), so that nothing is written through a link planted at their name
// while the run goes on: before each use the name is looked at again, without
// following a link, and must still be that same folder.

#include <filesystem>
#include <optional>

namespace mst {

struct OwnFolder {
    std::filesystem::path path;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// Makes the folder `path` (its parent must exist), or takes the real folder
// that already stands there (made earlier by the run under that name).
// Nothing when something else is there (a symbolic link, to a folder or not;
// a file) or the folder cannot be made.
std::optional<OwnFolder> make_own_folder(const std::filesystem::path& path);

// Whether `folder.path` still names that folder itself: not a link to it, not
// another folder put in its place.
bool is_intact(const OwnFolder& folder);

// Whether a symbolic link stands at `path` itself.
bool is_link(const std::filesystem::path& path);

}  // namespace mst
