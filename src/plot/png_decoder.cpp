// Reading PNG files back row by row, and the shrunk screen copy of a figure.
#include "plot/png_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <isa-l/igzip_lib.h>

#include "plot/png_encoder.hpp"
#include "plot/processor_versions.hpp"
#include "text/atomic_file.hpp"

namespace mst::plot {

namespace {

// Larger images than this are refused rather than trusted (a damaged
// header must not make us allocate gigabytes).
constexpr std::uint32_t kMaxSide = 1u << 16;

// Big-endian, as PNG stores its numbers: bytes 0, 0, 1, 2 give 258. Bytes are widened to unsigned
// before the shift, since a first byte of 0x80 or more would overflow an int. Four readable bytes
// are the caller's duty.
std::uint32_t get32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::vector<unsigned char> read_whole_file(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // fread returns 0 both at the end of the file and on an error; this tells them apart, so that
    // a partly read file is not taken for a short one.
    if (std::ferror(file.get())) throw std::runtime_error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
    return bytes;
}

// Samples per pixel for a PNG colour type. 0 stands for palette images and unknown types, which
// the constructor then refuses.
int channels_of(unsigned colour_type) {
    switch (colour_type) {
        case 0: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// The neighbour (a left, b above, c above left) closest to a + b - c. Ties go to a, then b, and
// that order must stay or rows decode wrongly. The sum can leave the byte range, hence int. With a
// = 10, b = 20, c = 15 the distances are 5, 5 and 0, so c is taken.
unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Value `v` with opacity `a` over white.
unsigned char over_white(unsigned v, unsigned a) { return static_cast<unsigned char>((v * a + 255u * (255u - a) + 127u) / 255u); }

}  // namespace

// Defined here so that the header needs no ISA-L types; the destructor is in this file too because
// unique_ptr must see the complete type to delete it.
struct PngRowReader::Inflater {
    inflate_state state;
};

// Walks the chunks from start to end, keeping the header's facts and the compressed bytes, then
// readies the inflater. No pixel is decompressed here, so damage inside the zlib stream shows up
// only in next_row().
PngRowReader::PngRowReader(const std::string& path) : path_(path) {
    const std::vector<unsigned char> bytes = read_whole_file(path);
    auto damaged = [&](std::string_view what) {
        return std::runtime_error(fmt::format("cannot read '{}': {}", path, what));
    };
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) throw damaged("not a PNG file");

    bool header = false, end = false;
    std::size_t at = 8;
    while (!end) {
        // A chunk has 12 bytes besides its data: length, type and CRC. `at` never passes the end
        // of the bytes, so the subtraction cannot wrap.
        if (bytes.size() - at < 12) throw damaged("the file ends inside a chunk");
        const std::uint32_t length = get32(&bytes[at]);
        // Must come before the CRC is computed, which reads `length` bytes: with 20 bytes left, a
        // length of up to 8 is accepted.
        if (length > bytes.size() - at - 12) throw damaged("the file ends inside a chunk");
        const unsigned char* type = &bytes[at + 4];
        const unsigned char* data = type + 4;
        // The CRC covers the type and the data but not the length, and is stored right after the
        // data.
        if (png_crc32(type, 4 + std::size_t{length}) != get32(data + length)) throw damaged("a chunk's CRC does not match");
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (!header && name != "IHDR") throw damaged("the first chunk is not IHDR");
        if (name == "IHDR") {
            if (header || length != 13) throw damaged("bad IHDR chunk");
            const std::uint32_t width = get32(data), height = get32(data + 4);
            const int channels = channels_of(data[9]);
            // Checked while still unsigned: a side of 2^31 or more would not survive the cast to
            // int. The bound also keeps the row buffers below at 256 KiB or so each.
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
                throw damaged(fmt::format("an image of {} x {} pixels is not taken", width, height));
            }
            // With 8-bit samples a channel is one byte, which next_row() relies on when it uses
            // the channel count as the filters' byte distance.
            if (data[8] != 8 || channels == 0 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                throw damaged("only 8-bit greyscale or RGB images, with or without alpha and not interlaced, are read");
            }
            info_.width = static_cast<int>(width);
            info_.height = static_cast<int>(height);
            info_.channels = channels;
            header = true;
        } else if (name == "pHYs" && length == 9 && data[8] == 1) {
            // Unit 1 is the metre. Only the horizontal density is used: 23622 pixels per metre
            // give 599.9988 dpi. A chunk with another unit or length is skipped, leaving dpi at 0.
            info_.dpi = get32(data) * 0.0254;
        } else if (name == "IDAT") {
            // All IDAT chunks together form one zlib stream, which may be cut anywhere, even
            // inside a row, so they are joined before inflating.
            compressed_.insert(compressed_.end(), data, data + length);
        } else if (name == "IEND") {
            end = true;
        } else if (!(type[0] & 0x20)) {
            // Bit 0x20 makes the first letter lower case, which marks a chunk a reader may ignore;
            // an upper-case one may change how the pixels are to be read.
            throw damaged(fmt::format("unknown critical chunk '{}'", name));
        }
        at += 12 + std::size_t{length};
    }
    if (compressed_.empty()) throw damaged("no image data");

    const std::size_t row_bytes = static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(info_.channels);
    // Zeros stand in for the row above the first one, so the filters need no special case there.
    previous_.assign(row_bytes, 0);
    // One byte more than the pixels: each row starts with its filter type.
    current_.assign(row_bytes + 1, 0);
    rgb_.assign(static_cast<std::size_t>(info_.width) * 3, 0);
    inflater_ = std::make_unique<Inflater>();
    isal_inflate_init(&inflater_->state);
    // Despite its name, this field sets the wrapper: a zlib header and checksum around the deflate
    // data rather than bare deflate.
    inflater_->state.crc_flag = ISAL_ZLIB;
    // The inflater reads straight from compressed_ across calls, so that vector must not change
    // while rows are still to come.
    inflater_->state.next_in = compressed_.data();
    inflater_->state.avail_in = static_cast<std::uint32_t>(compressed_.size());
}

PngRowReader::~PngRowReader() = default;

// Inflates exactly one row, undoes its filter in place, keeps the result for the next row's
// filter, then converts it to RGB. The inflater stops where the row is full and resumes there on
// the next call.
std::span<const unsigned char> PngRowReader::next_row() {
    auto damaged = [&](std::string_view what) {
        return std::runtime_error(fmt::format("cannot read '{}': {}", path_, what));
    };
    if (rows_read_ >= info_.height) throw damaged("every row has been read");
    inflate_state& state = inflater_->state;
    state.next_out = current_.data();
    state.avail_out = static_cast<std::uint32_t>(current_.size());
    while (state.avail_out > 0) {
        const std::uint32_t before_in = state.avail_in, before_out = state.avail_out;
        const int status = isal_inflate(&state);
        // Before the status check, so that the path that throws clears the vector state as well.
        after_isal_call();
        if (status != ISAL_DECOMP_OK) throw damaged("the image data are damaged");
        // A call that neither reads nor writes would repeat for ever, so it counts as the end. The
        // test on avail_out comes first because the last row may finish the stream and still be
        // complete.
        if (state.avail_out > 0 && (state.block_state == ISAL_BLOCK_FINISH ||
                                    (state.avail_in == before_in && state.avail_out == before_out))) {
            throw damaged("the image data end early");
        }
    }

    // Undo the row's filter against the previous row (zeros above the first).
    const std::size_t n = previous_.size();
    const std::size_t bpp = static_cast<std::size_t>(info_.channels);
    unsigned char* row = current_.data() + 1;
    const unsigned char* up = previous_.data();
    // Filters work modulo 256 (200 + 100 gives 44) and run left to right, since row[i - bpp] must
    // already be restored when it is used.
    switch (current_[0]) {
        case 0: break;
        case 1:
            // The first pixel has no left neighbour, so its bytes stand as they are.
            for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + up[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned left = i >= bpp ? row[i - bpp] : 0u;
                // The sum is taken in unsigned, not in a byte: 255 and 254 must average to 254,
                // without losing the carry.
                row[i] = static_cast<unsigned char>(row[i] + ((left + up[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < n; ++i) {
                const int left = i >= bpp ? row[i - bpp] : 0;
                const int corner = i >= bpp ? up[i - bpp] : 0;
                row[i] = static_cast<unsigned char>(row[i] + paeth(left, up[i], corner));
            }
            break;
        default: throw damaged(fmt::format("unknown filter type {}", current_[0]));
    }
    // The restored samples are kept, alpha included, before any blending over white: the next
    // row's filter refers to these, not to the RGB output.
    std::memcpy(previous_.data(), row, n);
    ++rows_read_;

    unsigned char* out = rgb_.data();
    const std::size_t width = static_cast<std::size_t>(info_.width);
    switch (info_.channels) {
        case 3: std::memcpy(out, row, n); break;
        case 1:
            for (std::size_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
            break;
        case 2:
            for (std::size_t x = 0; x < width; ++x) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = over_white(row[2 * x], row[2 * x + 1]);
            }
            break;
        case 4:
            for (std::size_t x = 0; x < width; ++x) {
                // Black at opacity 128 becomes (255 * 127 + 127) / 255 = 127.
                for (std::size_t k = 0; k < 3; ++k) out[3 * x + k] = over_white(row[4 * x + k], row[4 * x + 3]);
            }
            break;
    }
    return rgb_;
}

// Division rounded up: 4961 pixels with a limit of 1200 give 5, hence a copy 993 wide. An image
// that already fits gives 1, and so do sizes of zero or less, so the result can always serve as a
// divisor.
int shrink_factor(int width, int max_width) {
    if (width <= 0 || max_width <= 0) return 1;
    return std::max(1, (width + max_width - 1) / max_width);
}

namespace {

// The largest factor whose column sums (f rows of bytes up to 255) fit 16 bits.
constexpr int NARROW_MAX_FACTOR = 65535 / 255;

// sums[i] += bytes[i]: plain loops the compiler vectorises, in a version for
// processors with AVX2 (twice as many sums an instruction) where the program
// loader finds one.
PLAIN_VERSION void add_bytes(std::uint16_t* sums, const unsigned char* bytes, std::size_t n) {
    // The sum fits 16 bits only while at most 257 rows are added between two clearings (257 * 255
    // = 65535).
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
}
#if MST_VERSIONS_BY_PROCESSOR
// The body must give the same sums as the plain version, or the copy's pixels would depend on the
// processor.
__attribute__((target("avx2"))) void add_bytes(std::uint16_t* sums, const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
}
#endif

void add_bytes(std::uint32_t* sums, const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] += bytes[i];
}

// Rounded division by a fixed divisor d (1 <= d <= 2^20) of numbers below
// 256 d, as a multiplication: with m = ceil(2^48 / d), floor(n m / 2^48) is
// floor(n / d) exactly, since n (m d - 2^48) / (d 2^48) < 256 d^2 / 2^48 <= 1/d
// (the gap from n / d to the next whole number is at least 1/d).
struct RoundedDivision {
    explicit RoundedDivision(std::uint32_t divisor)
        : d(divisor), m(((std::uint64_t{1} << 48) + divisor - 1) / divisor) {}
    std::uint32_t operator()(std::uint32_t sum) const {
        // Adding d / 2 first turns rounding down into rounding to nearest: for d = 9, a sum of
        // 1004 becomes 1008 / 9 = 112. The product needs 64 bits, as it can approach 2^56.
        return static_cast<std::uint32_t>((std::uint64_t{sum + d / 2} * m) >> 48);
    }
    std::uint32_t d;
    std::uint64_t m;
};

}  // namespace

// Members are initialised in the header's order, on which this list depends: f_ comes before the
// sizes derived from it, and bytes_ before the encoder, which writes the PNG header into it at
// once. Only one of the two sum vectors gets any elements. A dpi of zero or less counts as 72.
ImageShrinker::ImageShrinker(int width, int height, double dpi, int max_width, const std::string& name)
    : width_(width),
      height_(height),
      f_(shrink_factor(width, max_width)),
      out_width_((width + f_ - 1) / f_),
      out_height_((height + f_ - 1) / f_),
      narrow_(f_ <= NARROW_MAX_FACTOR),
      row_(static_cast<std::size_t>(out_width_)),
      column_sums_(narrow_ ? 0 : 3 * static_cast<std::size_t>(width), 0),
      narrow_sums_(narrow_ ? 3 * static_cast<std::size_t>(width) : 0, 0),
      encoder_(bytes_, name, out_width_, out_height_, (dpi > 0.0 ? dpi : 72.0) / f_) {}

void ImageShrinker::add_row(const unsigned char* rgb) {
    // Sums down each column of the block's rows first (a plain loop over the
    // row's bytes, which the compiler vectorises), then across each block's
    // columns once per output row.
    if (narrow_)
        add_bytes(narrow_sums_.data(), rgb, narrow_sums_.size());
    else
        add_bytes(column_sums_.data(), rgb, column_sums_.size());
    ++rows_in_block_;
    const int y = out_y_ * f_ + rows_in_block_;  // rows added so far
    // The image's last block may be short: with 10 rows and f_ = 4, blocks end after rows 4, 8 and
    // 10.
    if (rows_in_block_ == f_ || y == height_) finish_block();
}

namespace {

// One output row: each pixel the rounded mean of its block of columns.
template <class Sum>
void block_means(const Sum* sums, int width, int f, int rows, std::uint32_t* out, int out_width) {
    const auto fw = static_cast<std::size_t>(f);
    // Shared by every block of full width, so the division that sets up the multiplier is done
    // once per output row.
    const RoundedDivision whole(static_cast<std::uint32_t>(f) * static_cast<std::uint32_t>(rows));
    for (int ox = 0; ox < out_width; ++ox) {
        const std::size_t x0 = static_cast<std::size_t>(ox) * fw;
        const std::size_t x1 = std::min(x0 + fw, static_cast<std::size_t>(width));
        std::uint32_t red = 0, green = 0, blue = 0;
        for (const Sum* s = sums + 3 * x0; s != sums + 3 * x1; s += 3) {
            red += s[0];
            green += s[1];
            blue += s[2];
        }
        // Only the rightmost block can be narrower: for width 10, f 4 and 4 rows it covers columns
        // 8 and 9 and divides by 8.
        const RoundedDivision mean = x1 - x0 == fw ? whole
                                                   : RoundedDivision(static_cast<std::uint32_t>(x1 - x0) *
                                                                     static_cast<std::uint32_t>(rows));
        // Opaque 0xAARRGGBB, the layout the encoder takes. A mean never exceeds 255, so no channel
        // spills into the next.
        out[ox] = 0xff000000u | (mean(red) << 16) | (mean(green) << 8) | mean(blue);
    }
}

}  // namespace

void ImageShrinker::finish_block() {
    if (narrow_) {
        block_means(narrow_sums_.data(), width_, f_, rows_in_block_, row_.data(), out_width_);
        // Cleared after each block, which keeps the 16-bit sums within their bound.
        std::fill(narrow_sums_.begin(), narrow_sums_.end(), std::uint16_t{0});
    } else {
        block_means(column_sums_.data(), width_, f_, rows_in_block_, row_.data(), out_width_);
        std::fill(column_sums_.begin(), column_sums_.end(), 0u);
    }
    // The encoder overwrites row_ with the refill value, which does no harm: block_means() sets
    // every pixel again for the next row.
    encoder_.add_rows_and_refill(row_.data(), 1, out_width_ * 4, 0xffffffffu);
    rows_in_block_ = 0;
    ++out_y_;
}

// The encoder's finish() throws std::logic_error if output rows are missing or if this is called a
// second time.
std::string ImageShrinker::png() {
    encoder_.finish();
    // A copy is usually kept a while (for a page made at the end of a run):
    // no room beyond its bytes.
    bytes_.shrink_to_fit();
    return std::move(bytes_);
}

// Rounds as the encoder does for pHYs and converts back as the reader does: 600 becomes 23622
// pixels per metre, then 599.9988. The three must agree, so that a copy made while encoding states
// the same resolution as one made from the file.
double png_file_dpi(double dpi) { return static_cast<double>(std::lround(dpi / 0.0254)) * 0.0254; }

PixelSize write_shrunk_png(const std::string& source, const std::string& target, int max_width) {
    PngRowReader reader(source);
    const PngImageInfo& info = reader.info();
    ImageShrinker shrinker(info.width, info.height, info.dpi, max_width, target);
    // Each row is added to the sums before the next call overwrites the reader's buffer. All rows
    // are decoded before the target is opened, so a damaged source throws first.
    for (int y = 0; y < info.height; ++y) shrinker.add_row(reader.next_row().data());
    // Binary bytes: the text writers would make them valid UTF-8.
    AtomicOutputFile file(target);
    file.write(shrinker.png());
    file.commit();
    return shrinker.size();
}

}  // namespace mst::plot
