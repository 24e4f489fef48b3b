#pragma once
// A minimal, fast PNG encoder: 8-bit RGB, no interlace, filter type 0 on every
// row, zlib stream from ISA-L's deflate at level 1, a pHYs chunk for the
// resolution.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mst {
class AtomicOutputFile;
}

namespace mst::plot {

// Sees every row of an image while it is encoded, top to bottom.
class RowObserver {
public:
    // 3 x width bytes R, G, B; valid during the call.
    virtual void add_row(const unsigned char* rgb) = 0;

protected:
    ~RowObserver() = default;
};

// Threads with nothing else to do, which an encoder may ask for help.
class SpareThreads {
public:
    // Starts `job` on a spare thread and returns true, or returns false and
    // starts nothing. A job started is run to its end.
    virtual bool run(std::function<void()> job) = 0;

protected:
    ~SpareThreads() = default;
};

// Writes the image held in Cairo's ARGB32 layout (premultiplied, native
// endian, `stride` bytes per row). Fully opaque pixels are assumed; a pixel's
// alpha is ignored. Every row is overwritten with `refill` once it is encoded,
// while it is still in cache: a raster buffer that is reused for the next
// image comes back cleared to its background (on failure, partly). The bytes
// depend on the pixels alone, not on the thread that writes them. Throws
// std::runtime_error naming the file on failure.
void write_png_argb32_and_refill(const std::string& path, std::uint32_t* pixels, int width,
                                 int height, int stride_bytes, double dpi, std::uint32_t refill,
                                 RowObserver* observer = nullptr);

// The same PNG file's bytes in memory; `name` only names the image in
// messages. With `spare` threads, the rows still to come are shown to the
// observer on a spare thread once one is free, beside the encoding; the
// observer sees the same rows in the same order either way.
std::string png_argb32_and_refill(const std::string& name, std::uint32_t* pixels, int width, int height,
                                  int stride_bytes, double dpi, std::uint32_t refill,
                                  RowObserver* observer = nullptr, SpareThreads* spare = nullptr);

// Encodes one image handed in bands of rows, top to bottom, in the pixel
// layout above: the bytes are those of the whole image encoded at once. Each
// row is set to `refill` once it is encoded (and shown to the observer),
// while it is still in cache. Throws std::runtime_error naming the file on
// failure, std::logic_error when more rows come than the image has, or
// finish() is called before the last or twice. Its working memory (about
// 1.3 MB) is taken from what the thread it starts on keeps for encoders, and
// kept by the thread it ends on; it may be used on any thread, one at a time.
class PngRowEncoder {
public:
    // Into the file at `path`, complete once finish() returns.
    PngRowEncoder(const std::string& path, int width, int height, double dpi, RowObserver* observer = nullptr);
    // Appended to `memory`; `name` only names the image in messages. With
    // `spare` threads, a band's rows are shown to the observer on a spare
    // thread once one is free, beside the encoding; the observer sees the
    // same rows in the same order either way.
    PngRowEncoder(std::string& memory, const std::string& name, int width, int height, double dpi,
                  RowObserver* observer = nullptr, SpareThreads* spare = nullptr);
    // Into `file`, which the caller commits once finish() returns (or
    // discards); `spare` as above.
    PngRowEncoder(AtomicOutputFile& file, int width, int height, double dpi, RowObserver* observer = nullptr,
                  SpareThreads* spare = nullptr);
    ~PngRowEncoder();
    PngRowEncoder(const PngRowEncoder&) = delete;
    PngRowEncoder& operator=(const PngRowEncoder&) = delete;

    // The next `count` rows, `stride_bytes` apart.
    void add_rows_and_refill(std::uint32_t* rows, int count, int stride_bytes, std::uint32_t refill);
    // After the last row: ends the image (and commits a file of its own).
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lets ISA-L choose its routines for this processor (it does so on the first
// call of each and stores its choice unguarded), once for the process. The
// writer above calls it; so does prepare_plotting(), at start-up.
void prepare_png_encoder();

// To be called after every call into ISA-L outside this encoder: clears the
// upper halves of the vector registers that its AVX routines leave in use
// (which would slow every later SSE instruction of the thread).
void after_isal_call();

// One row of the image as the encoder deflates it: filter byte 0 and the
// R, G, B bytes of `width` pixels of `row` (Cairo's ARGB32 layout), written
// at `dst`, which needs four bytes of slack beyond them; then the row's
// `stride_words` words set to `refill`. Returns the end of the row's bytes.
unsigned char* png_row_and_refill(std::uint32_t* row, int width, int stride_words, unsigned char* dst,
                                  std::uint32_t refill);

// CRC-32 as PNG chunks use it (ISO 3309, the zlib/gzip polynomial).
std::uint32_t png_crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace mst::plot
