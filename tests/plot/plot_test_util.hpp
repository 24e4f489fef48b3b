#pragma once
// Helpers shared by the plot tests: temporary folders and PNG header reading.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace mst::plot::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("mst_plot_test_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

struct PngChunk {
    std::string type;
    std::size_t offset;  // of the data
    std::uint32_t length;
    std::uint32_t crc;
};

// Splits a PNG file into chunks (no validation beyond the framing).
inline std::vector<PngChunk> png_chunks(const std::vector<unsigned char>& b) {
    std::vector<PngChunk> out;
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::uint32_t len = be32(b, at);
        if (at + 12 + len > b.size()) break;
        out.push_back({std::string(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8),
                       at + 8, len, be32(b, at + 8 + len)});
        at += 12 + len;
    }
    return out;
}

}  // namespace mst::plot::testing
