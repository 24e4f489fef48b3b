#pragma once
// A fresh temporary folder per test, removed afterwards (even when a test
// took away the owner's permissions on it).

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace mst::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("mst_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }

    // Writes the bytes as they are into the named file of the folder.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const {
        const auto p = file(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace mst::testing
