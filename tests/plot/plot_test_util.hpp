#pragma once
// Helpers shared by the plot tests: temporary folders, file reading, the
// program's fonts and PNG chunk reading.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plot/style.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace mst::plot::testing {

using mst::testing::TempDir;

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
    const std::string bytes = mst::testing::read_bytes(p);
    return {bytes.begin(), bytes.end()};
}

inline std::string read_text(const std::filesystem::path& p) { return mst::testing::read_bytes(p); }

// The program's fonts, set here directly so that the plot tests do not
// depend on the figures folder.
inline void use_arial_fonts(PlotStyle& st) {
    st.font_family = {"Arial", "Malgun Gothic"};
    st.sans_serif = {"Arial", "Helvetica", "DejaVu Sans"};
    st.math_italic_family = "Arial";
}

// Runs each test with the program's fonts and restores the style afterwards.
class ArialFonts : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = plot_style();
        use_arial_fonts(plot_style());
    }
    void TearDown() override { plot_style() = saved_; }

private:
    PlotStyle saved_;
};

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
