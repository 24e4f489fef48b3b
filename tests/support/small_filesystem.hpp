#pragma once
// A folder on which every write fails with "No space left on device": a
// tmpfs of one page, filled up. Mounting needs root; without it the folder
// is not usable and tests skip.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace mst::testing {

class FullFilesystem {
public:
    FullFilesystem() {
        root_ = temp_.path() / "full";
        std::filesystem::create_directory(root_);
        if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0) {
            why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        // Fill every block, so that the first byte written anywhere fails.
        std::ofstream filler(root_ / FILLER, std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()) << std::flush;
    }
    ~FullFilesystem() {
        if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    }
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;

    bool usable() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    std::filesystem::path file(const std::string& name) const { return root_ / name; }

    // Names in the folder other than the filler.
    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (name != FILLER) names.insert(name);
        }
        return names;
    }

private:
    static constexpr const char* FILLER = "filler";
    TempDir temp_;
    std::filesystem::path root_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace mst::testing
