#include "plot/png_encoder.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "text/atomic_file.hpp"

namespace mst::plot {
namespace {

// The PNG stream on its way into the file: signature, chunks and their CRCs.
class PngFile {
public:
    explicit PngFile(const std::string& path) : file_(path) {}

    void write(const void* data, std::size_t size) {
        if (size != 0) file_.write(data, size);
    }

    void chunk(const char type[4], const unsigned char* data, std::size_t size) {
        unsigned char head[8];
        put32(head, static_cast<std::uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        write(head, 8);
        write(data, size);
        std::uint32_t crc = png_crc32(head + 4, 4);
        crc = png_crc32(data, size, crc);
        unsigned char tail[4];
        put32(tail, crc);
        write(tail, 4);
    }

    void close() { file_.commit(); }

    static void put32(unsigned char* p, std::uint32_t v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    }

private:
    AtomicOutputFile file_;
};

}  // namespace

std::uint32_t png_crc32(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    return crc32_gzip_refl(crc, data, size);
}

namespace {

// Working memory of the encoder, kept between images (allocating and
// touching a few fresh megabytes per image shows up in the profile).
struct EncoderBuffers {
    std::vector<unsigned char> in, deflated, level;
};

EncoderBuffers& encoder_buffers() {
    static EncoderBuffers buffers;
    return buffers;
}

// Filter byte 0 and the RGB bytes of one row. Each pixel is stored as four
// bytes and the cursor moves three, so `dst` needs one byte of slack.
unsigned char* convert_row(const std::uint32_t* row, int width, unsigned char* dst) {
    *dst++ = 0;  // filter type: none
    for (int x = 0; x < width; ++x) {
        const std::uint32_t rgb0 = __builtin_bswap32(row[x] << 8);  // bytes R, G, B, 0 in memory
        std::memcpy(dst, &rgb0, 4);
        dst += 3;
    }
    return dst;
}

}  // namespace

void write_png_argb32_and_refill(const std::string& path, std::uint32_t* pixels, int width, int height,
                                 int stride_bytes, double dpi, std::uint32_t refill) {
    PngFile out(path);
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.write(signature, 8);

    unsigned char ihdr[13];
    PngFile::put32(ihdr, static_cast<std::uint32_t>(width));
    PngFile::put32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type: RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering, type 0 used on every row
    ihdr[12] = 0;  // no interlace
    out.chunk("IHDR", ihdr, sizeof ihdr);

    unsigned char phys[9];
    const auto per_metre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    PngFile::put32(phys, per_metre);
    PngFile::put32(phys + 4, per_metre);
    phys[8] = 1;  // unit: metre
    out.chunk("pHYs", phys, sizeof phys);

    // Deflate the filtered rows in slices of rows; every full output buffer
    // becomes one IDAT chunk.
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
    const int rows_per_slice = std::max(1, static_cast<int>((1u << 20) / row_bytes));
    EncoderBuffers& buffers = encoder_buffers();
    buffers.in.resize(row_bytes * static_cast<std::size_t>(rows_per_slice) + 1);
    buffers.deflated.resize(1u << 20);
    buffers.level.resize(ISAL_DEF_LVL1_DEFAULT);
    std::vector<unsigned char>& in = buffers.in;
    std::vector<unsigned char>& deflated = buffers.deflated;
    std::vector<unsigned char>& level_buf = buffers.level;

    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = 1;
    stream.level_buf = level_buf.data();
    stream.level_buf_size = static_cast<std::uint32_t>(level_buf.size());
    stream.gzip_flag = IGZIP_ZLIB;
    stream.flush = NO_FLUSH;

    auto pump = [&](bool last) {
        stream.end_of_stream = last ? 1 : 0;
        do {
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<std::uint32_t>(deflated.size());
            if (isal_deflate(&stream) != COMP_OK)
                throw OutputFileError(fmt::format("cannot write '{}': compression failed", path));
            const std::size_t produced = deflated.size() - stream.avail_out;
            if (produced > 0) out.chunk("IDAT", deflated.data(), produced);
        } while (stream.avail_in > 0 || stream.avail_out == 0 ||
                 (last && stream.internal_state.state != ZSTATE_END));
    };

    for (int y0 = 0; y0 < height; y0 += rows_per_slice) {
        const int rows = std::min(rows_per_slice, height - y0);
        unsigned char* dst = in.data();
        for (int y = y0; y < y0 + rows; ++y) {
            const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_bytes);
            auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(pixels) + offset);
            dst = convert_row(row, width, dst);
            std::fill_n(row, stride_bytes / 4, refill);
        }
        stream.next_in = in.data();
        stream.avail_in = static_cast<std::uint32_t>(dst - in.data());
        pump(y0 + rows >= height);
    }
    if (height == 0) pump(true);

    out.chunk("IEND", nullptr, 0);
    out.close();
}

}  // namespace mst::plot
