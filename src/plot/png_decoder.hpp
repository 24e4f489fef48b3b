#pragma once
// Reading PNG files back, row by row, and the screen copy of a figure: the
// 600-dpi print copies are shrunk by a whole factor with the mean of each
// block of pixels (what a careful browser does, once, ahead of time) and
// written with our encoder.
//
// The reader takes 8-bit greyscale, greyscale with alpha, RGB and RGBA
// images without interlace, every filter type; alpha is composited over
// white. Memory stays at a few rows besides the compressed data, whatever
// the image's size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plot/png_encoder.hpp"
#include "plot/save.hpp"

namespace mst::plot {

struct PngImageInfo {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    double dpi = 0.0;  // from a pHYs chunk in pixels per metre; 0 without one
};

class PngRowReader {
public:
    // Reads the file and checks its chunks (CRCs included) and its header.
    // Throws std::runtime_error naming the file: it cannot be read, it is no
    // PNG, it is damaged, or it is of a kind the reader does not take.
    explicit PngRowReader(const std::string& path);
    ~PngRowReader();
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    const PngImageInfo& info() const { return info_; }

    // The next row from the top as 3 x width bytes R, G, B; valid until the
    // next call. Throws std::runtime_error when the image data are damaged
    // or end early, or when every row has been read.
    std::span<const unsigned char> next_row();

private:
    struct Inflater;
    std::string path_;
    PngImageInfo info_;
    std::vector<unsigned char> compressed_;
    std::unique_ptr<Inflater> inflater_;
    std::vector<unsigned char> previous_, current_, rgb_;
    int rows_read_ = 0;
};

// The smallest whole factor that makes `width` pixels at most `max_width` wide.
int shrink_factor(int width, int max_width);

// A screen copy made while the rows of an image go by, top to bottom: each
// output pixel is the rounded mean of an f x f block of the image, f =
// shrink_factor(width, max_width) (blocks are smaller at the right and
// bottom edges). png() gives the copy's PNG file, with a pHYs of `dpi` / f;
// `dpi` is the image's resolution as its PNG file states it (png_file_dpi).
// Each row of the copy is encoded once its block is complete, so the copy
// takes the memory of an encoder, not of its pixels; `name` names it in
// messages.
class ImageShrinker final : public RowObserver {
public:
    ImageShrinker(int width, int height, double dpi, int max_width, const std::string& name);
    // The next row: 3 x width bytes R, G, B.
    void add_row(const unsigned char* rgb) override;
    PixelSize size() const { return {out_width_, out_height_}; }
    // Once every row has been added, once: the copy's PNG file.
    std::string png();

private:
    void finish_block();
    int width_, height_, f_, out_width_, out_height_;
    int rows_in_block_ = 0, out_y_ = 0;
    // The block's sums down each column of bytes: 16 bits while f x 255
    // fits them (f <= 257: every screen copy of a figure), 32 bits beyond.
    bool narrow_;
    std::vector<std::uint32_t> row_, column_sums_;
    std::vector<std::uint16_t> narrow_sums_;
    std::string bytes_;
    PngRowEncoder encoder_;  // into bytes_
};

// The resolution a PNG file written at `dpi` states (its pHYs holds whole
// pixels per metre), as the reader gives it back.
double png_file_dpi(double dpi);

// Writes a copy of the PNG at `source` shrunk by shrink_factor(width,
// max_width) = f: each output pixel is the rounded mean of an f x f block
// (smaller at the right and bottom edges), with a pHYs of the source's dpi
// / f. Returns the copy's size. Throws std::runtime_error naming the file
// that could not be read or written.
PixelSize write_shrunk_png(const std::string& source, const std::string& target, int max_width);

}  // namespace mst::plot
