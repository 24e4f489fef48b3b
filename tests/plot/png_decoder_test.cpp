// Reading PNG files back and shrinking them: every colour type and filter
// type the format has (written here by hand), files of our own encoder and
// of cairo's (libpng's), damaged files, and the block means of a shrunk copy.

#include "plot/png_decoder.hpp"

#include <cairo.h>
#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plot/png_encoder.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

using Bytes = std::vector<unsigned char>;

// Appends v with its high byte first, the order PNG uses for its integers: 11811 is 0x2e23 and
// becomes 0, 0, 0x2e, 0x23.
void put32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(v >> shift));
}

// The length counts the data alone, while the checksum covers type and data but not the length.
// Type and data are therefore joined in one buffer first. Only the first four characters of type
// are used.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, png_crc32(typed.data(), typed.size()));
}

// Compresses raw in a single call. There is no loop to supply more output space, so the buffer
// starts at twice the input plus 1024 bytes, which leaves room for headers and for data that do
// not compress. It is then cut to the bytes written.
Bytes zlib_compress(const Bytes& raw) {
    Bytes out(raw.size() * 2 + 1024);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    // Image data in a PNG are a zlib stream, so the deflate data need the zlib header and checksum
    // around them.
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.next_in = const_cast<unsigned char*>(raw.data());
    stream.avail_in = static_cast<std::uint32_t>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(isal_deflate_stateless(&stream), COMP_OK);
    after_isal_call();
    out.resize(out.size() - stream.avail_out);
    return out;
}

// Gives whichever of a (left), b (up) and c (corner) is nearest to a + b - c. Ties go to a, then
// b, then c, and a decoder must break them the same way. For a = 11, b = 8, c = 10 the estimate is
// 9, b and c are both 1 away, and the result is 8.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of `rows` (each width x channels bytes), row y filtered with filter
// type filters[y % size] as the format defines it.
Bytes make_png(int width, const std::vector<Bytes>& rows, unsigned colour_type, int channels,
               const std::vector<int>& filters, unsigned interlace = 0) {
    Bytes raw;
    // The row above the first one counts as zeros, so filters 2, 3 and 4 work on row 0 without a
    // special case.
    Bytes previous(static_cast<std::size_t>(width * channels), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const int filter = filters[y % filters.size()];
        raw.push_back(static_cast<unsigned char>(filter));
        const Bytes& row = rows[y];
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The left neighbour is the same channel of the previous pixel, so it lies `channels`
            // bytes back, not one. In the first pixel of a row it counts as 0.
            const int left = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int up = previous[i];
            const int corner = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
            const int predictor = filter == 0 ? 0
                                  : filter == 1 ? left
                                  : filter == 2 ? up
                                  : filter == 3 ? (left + up) / 2
                                                : paeth(left, up, corner);
            // The cast keeps the difference modulo 256. A byte of 5 with predictor 10 is stored as
            // 251, and adding 10 again gives 261, which is 5 in a byte.
            raw.push_back(static_cast<unsigned char>(row[i] - predictor));
        }
        // Predictors use the original bytes of the row above, not its filtered ones, because those
        // are what a decoder has rebuilt by then.
        previous = row;
    }
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(rows.size()));
    // Eight bits per channel, the colour type, compression method 0, filter method 0 and the
    // interlace flag. The flag changes only this byte: the rows are still stored in plain order,
    // so a file made with interlace 1 serves only to be refused.
    ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(colour_type), 0, 0, static_cast<unsigned char>(interlace)});
    put_chunk(png, "IHDR", ihdr);
    Bytes phys;
    put32(phys, 11811);  // 300 dpi
    put32(phys, 11811);
    // Unit 1 means pixels per metre: 11811 * 0.0254 is 299.9994 dpi, which is why the tests
    // compare the resolution with a tolerance.
    phys.push_back(1);
    put_chunk(png, "pHYs", phys);
    put_chunk(png, "tEXt", Bytes{'k', 0, 'v'});  // an ancillary chunk is skipped
    const Bytes z = zlib_compress(raw);
    // Image data split over two chunks, as encoders may do.
    put_chunk(png, "IDAT", Bytes(z.begin(), z.begin() + static_cast<long>(z.size() / 2)));
    // Both chunks belong to one zlib stream cut at its middle byte, so a reader has to carry its
    // decompression state from one chunk into the next.
    put_chunk(png, "IDAT", Bytes(z.begin() + static_cast<long>(z.size() / 2), z.end()));
    put_chunk(png, "IEND", {});
    return png;
}

// Rows of busy content, so that every predictor matters.
std::vector<Bytes> busy_rows(int width, int height, int channels) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        // Here x counts bytes, not pixels. The x * y term makes the step between neighbours differ
        // from row to row, 37 in row 0 and 50 in row 1 (modulo 256), so the row above never
        // predicts a whole row by a constant.
        for (int x = 0; x < width * channels; ++x) row.push_back(static_cast<unsigned char>((x * 37 + y * 91 + x * y * 13) % 256));
        rows.push_back(row);
    }
    return rows;
}

// Reads exactly as many rows as the header promises and copies each one, so the result outlives
// the reader. Exceptions from opening or from next_row pass through to the caller. The info is
// filled in before the first row is read.
std::vector<Bytes> read_all(const std::string& path, PngImageInfo* info = nullptr) {
    PngRowReader reader(path);
    if (info) *info = reader.info();
    std::vector<Bytes> rows;
    for (int y = 0; y < reader.info().height; ++y) {
        const auto row = reader.next_row();
        rows.emplace_back(row.begin(), row.end());
    }
    return rows;
}

// Blends v over a white background with opacity a, rounded to the nearest whole number by the
// added 127. Alpha 255 gives v and alpha 0 gives 255; v = 100 with a = 128 gives 45312 / 255 =
// 177.
unsigned char over_white(int v, int a) { return static_cast<unsigned char>((v * a + 255 * (255 - a) + 127) / 255); }

// What the reader must give for a row of `channels` bytes per pixel.
Bytes expected_rgb(const Bytes& row, int channels) {
    Bytes rgb;
    for (std::size_t i = 0; i < row.size(); i += static_cast<std::size_t>(channels)) {
        // The result has three bytes per pixel whatever the input: a grey value is repeated for
        // each, and alpha, the last byte of a pixel, is blended away.
        for (int k = 0; k < 3; ++k) {
            switch (channels) {
                case 1: rgb.push_back(row[i]); break;
                case 2: rgb.push_back(over_white(row[i], row[i + 1])); break;
                case 3: rgb.push_back(row[i + k]); break;
                default: rgb.push_back(over_white(row[i + k], row[i + 3])); break;
            }
        }
    }
    return rgb;
}

// colour_type goes into the header while channels sets the row layout. make_png does not check
// that the two agree, so each entry must pair them correctly.
struct Kind {
    const char* name;
    unsigned colour_type;
    int channels;
};

TEST(PngRowReader, ReadsEveryColourTypeWithEveryFilterType) {
    testing::TempDir dir;
    const Kind kinds[] = {{"grey", 0, 1}, {"grey and alpha", 4, 2}, {"RGB", 2, 3}, {"RGBA", 6, 4}};
    // The single-entry lists use one filter for the whole image, including the first row with
    // nothing above it. The last list changes the filter on each row, so a row is also predicted
    // from one that was filtered differently.
    const std::vector<std::vector<int>> filter_orders = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
    for (const Kind& kind : kinds) {
        for (const auto& filters : filter_orders) {
            const std::vector<Bytes> rows = busy_rows(13, 9, kind.channels);
            const auto path = dir.write("image.png", [&] {
                const Bytes png = make_png(13, rows, kind.colour_type, kind.channels, filters);
                return std::string(png.begin(), png.end());
            }());
            PngImageInfo info;
            const std::vector<Bytes> decoded = read_all(path.string(), &info);
            EXPECT_EQ(info.width, 13);
            EXPECT_EQ(info.height, 9);
            EXPECT_EQ(info.channels, kind.channels);
            EXPECT_NEAR(info.dpi, 300.0, 0.01);
            for (std::size_t y = 0; y < rows.size(); ++y) {
                ASSERT_EQ(decoded[y], expected_rgb(rows[y], kind.channels))
                    << kind.name << ", first filter " << filters[0] << ", row " << y;
            }
        }
    }
}

TEST(PngRowReader, ReadsOurEncoderAndCairosFilesPixelForPixel) {
    testing::TempDir dir;
    const int width = 61, height = 37;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // The stride is in bytes and may be larger than width * 4, so a pixel is found at y * stride /
    // 4 + x and not at y * width + x.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red and green rise in even steps without wrapping (up to 240 and 252), while blue
            // jumps about, so smooth and busy channels meet in one image.
            const std::uint32_t r = (x * 4) & 255, g = (y * 7) & 255, b = (x * y * 31 + 17) & 255;
            data[y * stride / 4 + x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    // Cairo has to be told that the pixels were changed directly before it uses the surface again.
    cairo_surface_mark_dirty(surface);
    // libpng chooses a filter per row by itself.
    const std::string cairo_path = dir.file("cairo.png").string();
    ASSERT_EQ(cairo_surface_write_to_png(surface, cairo_path.c_str()), CAIRO_STATUS_SUCCESS);
    // The pixels belong to the surface, so they are copied out, without any stride padding, before
    // it is destroyed.
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) copy[static_cast<std::size_t>(y * width + x)] = data[y * stride / 4 + x];
    }
    cairo_surface_destroy(surface);
    const std::string ours_path = dir.file("ours.png").string();
    // The encoder gets its own copy through a pointer that allows writing, so the comparison below
    // uses pixels it cannot have touched.
    std::vector<std::uint32_t> pixels = copy;
    write_png_argb32_and_refill(ours_path, pixels.data(), width, height, width * 4, 600.0, 0);

    for (const std::string& path : {cairo_path, ours_path}) {
        const std::vector<Bytes> rows = read_all(path);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(height)) << path;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = copy[static_cast<std::size_t>(y * width + x)];
                const unsigned char* got = &rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(3 * x)];
                ASSERT_EQ(got[0], (p >> 16) & 255) << path << " " << x << "," << y;
                ASSERT_EQ(got[1], (p >> 8) & 255) << path << " " << x << "," << y;
                ASSERT_EQ(got[2], p & 255) << path << " " << x << "," << y;
            }
        }
    }
}

TEST(PngRowReader, RefusesDamagedAndUnsupportedFilesNamingThem) {
    testing::TempDir dir;
    const Bytes good = make_png(5, busy_rows(5, 4, 3), 2, 3, {1});
    // Applies one change to a fresh copy of the good file, so the damaged cases do not affect each
    // other.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return std::string(b.begin(), b.end());
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool fails_on_open;  // else on reading the rows
    };
    const Bytes interlaced = make_png(5, busy_rows(5, 4, 3), 2, 3, {0}, 1);
    const Bytes few_rows = [] {
        // The header promises five rows; the data hold four.
        Bytes png = make_png(5, busy_rows(5, 4, 3), 2, 3, {0});
        // The height is bytes 4 to 7 of the header data, which start after the 8-byte signature
        // and 8 bytes of length and type. Its low byte is therefore at offset 23.
        png[8 + 8 + 7] = 5;  // IHDR height, low byte
        // The checksum covers 17 bytes, the type at offset 12 and 13 bytes of data, and is stored
        // right after them at 29. It is renewed so that the row count is the only thing wrong with
        // the file.
        const std::uint32_t crc = png_crc32(png.data() + 12, 17);
        for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        return png;
    }();
    // Cutting 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the image data chunk
    // before it.
    const Case cases[] = {
        {"not a PNG", "GIF89a", true},
        {"empty", "", true},
        {"cut short", with([](Bytes& b) { b.resize(b.size() - 20); }), true},
        {"a flipped bit", with([](Bytes& b) { b[b.size() - 30] ^= 4; }), true},
        {"interlaced", std::string(interlaced.begin(), interlaced.end()), true},
        {"fewer rows than promised", std::string(few_rows.begin(), few_rows.end()), false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("bad <name>.png", c.bytes).string();
        try {
            // Only the constructor runs here, so damage marked as failing on open must be found
            // before any row is asked for.
            if (c.fails_on_open) {
                PngRowReader reader(path);
                ADD_FAILURE() << c.name << ": accepted";
            } else {
                read_all(path);
                ADD_FAILURE() << c.name << ": accepted";
            }
        } catch (const std::runtime_error& e) {
            // The message has to contain the file name as it stands, angle brackets included, so
            // that a user can tell which file was refused.
            EXPECT_NE(std::string(e.what()).find("bad <name>.png"), std::string::npos) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(PngRowReader(dir.file("missing.png").string()), std::runtime_error);
}

// The factor is the width divided by the limit, rounded up: 6001 / 5 would still need 1201 pixels,
// so it takes 6. An image that already fits gets 1 and is never enlarged.
TEST(ShrinkFactor, IsTheSmallestWholeFactorThatFits) {
    EXPECT_EQ(shrink_factor(6000, 1200), 5);
    EXPECT_EQ(shrink_factor(6001, 1200), 6);
    EXPECT_EQ(shrink_factor(1200, 1200), 1);
    EXPECT_EQ(shrink_factor(800, 1200), 1);
    EXPECT_EQ(shrink_factor(7, 3), 3);
}

TEST(WriteShrunkPng, EachPixelIsTheRoundedMeanOfItsBlock) {
    testing::TempDir dir;
    // 7 x 5 grey levels shrunk by 3: blocks of 3 x 3, 1 x 3, 3 x 2 and 1 x 2 at the edges.
    std::vector<Bytes> rows;
    for (int y = 0; y < 5; ++y) {
        Bytes row;
        for (int x = 0; x < 7; ++x) {
            // Values run from 0 to 64 in the first channel and fall from 255 in the second, while
            // the third stays at 7. Swapped channels would show at once.
            const int v = 10 * x + y;
            row.insert(row.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(255 - v), 7});
        }
        rows.push_back(row);
    }
    const Bytes png = make_png(7, rows, 2, 3, {4});
    const std::string source = dir.write("big.png", std::string(png.begin(), png.end())).string();
    const std::string target = dir.file("small.png").string();
    const PixelSize size = write_shrunk_png(source, target, 3);
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 2);

    PngImageInfo info;
    const std::vector<Bytes> small = read_all(target, &info);
    EXPECT_NEAR(info.dpi, 100.0, 0.01);  // 300 dpi / 3
    ASSERT_EQ(small.size(), 2u);
    // Works out the expected value directly from the source rows. Blocks are clipped at the image
    // edge and n counts only the pixels really there; halves round up. The corner block at 6, 3
    // holds 63 and 64, so (127 + 1) / 2 = 64.
    auto block_mean = [&](int x0, int y0, int channel) {
        int sum = 0, n = 0;
        for (int y = y0; y < std::min(y0 + 3, 5); ++y) {
            for (int x = x0; x < std::min(x0 + 3, 7); ++x, ++n) sum += rows[y][static_cast<std::size_t>(3 * x + channel)];
        }
        return (sum + n / 2) / n;
    };
    for (int oy = 0; oy < 2; ++oy) {
        for (int ox = 0; ox < 3; ++ox) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(small[oy][static_cast<std::size_t>(3 * ox + k)], block_mean(3 * ox, 3 * oy, k))
                    << ox << "," << oy << " channel " << k;
            }
        }
    }
}

// The copy's sums take 16 bits up to a factor of 257 (257 x 255 = 65535) and
// 32 beyond; means are divided by multiplication. Bytes near 255 and edge
// blocks of every size show an overflow or a rounding off by one.
TEST(ImageShrinker, EachPixelIsTheRoundedMeanOfItsBlockAtEveryFactor) {
    testing::TempDir dir;
    // factor must be width / max_width rounded up, as the expected size and means are built from
    // it: 61 / 12 gives 6, since 5 would leave 13 pixels.
    struct Case {
        int width, height, max_width, factor;
    };
    for (const Case c : {Case{23, 11, 23, 1}, Case{61, 37, 12, 6}, Case{700, 300, 3, 234}, Case{520, 260, 2, 260},
                         Case{514, 258, 2, 257}}) {
        // Any bytes for the small factors; for the large ones bytes at or near
        // 255 (a few anywhere), whose sums down 258 rows or more overflow 16 bits.
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(c.width);
        // A small generator with a fixed start for each width, so a failure repeats exactly. The
        // state wraps at 32 bits, and the top byte is used because the low bits of such a
        // generator repeat after short periods.
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return state >> 24;
        };
        std::vector<Bytes> rows(static_cast<std::size_t>(c.height), Bytes(3 * static_cast<std::size_t>(c.width)));
        for (Bytes& row : rows)
            for (unsigned char& b : row)
                b = static_cast<unsigned char>(c.factor < 100 || next() == 255 ? next() : 255 - next() % 2);
        ImageShrinker shrinker(c.width, c.height, 600, c.max_width, "copy.png");
        // Rows go in from top to bottom, all of them before png() is called. Each is a bare
        // pointer to 3 * width bytes.
        for (const Bytes& row : rows) shrinker.add_row(row.data());
        // Sizes round up so that a partial block at the right or bottom still gets a pixel: 61 x
        // 37 at factor 6 becomes 11 x 7. At factor 257 the 258 rows leave a last block only one
        // row high.
        const int f = c.factor, out_w = (c.width + f - 1) / f, out_h = (c.height + f - 1) / f;
        ASSERT_EQ(shrinker.size().width, out_w) << c.width << " / " << c.max_width;
        ASSERT_EQ(shrinker.size().height, out_h);
        const std::string bytes = shrinker.png();
        const std::vector<Bytes> small = read_all(dir.write("copy.png", bytes).string());
        // Mismatches are counted, which gives one message per factor instead of one per byte.
        int wrong = 0;
        for (int oy = 0; oy < out_h; ++oy) {
            for (int ox = 0; ox < out_w; ++ox) {
                for (int k = 0; k < 3; ++k) {
                    std::uint64_t sum = 0, n = 0;
                    for (int y = oy * f; y < std::min((oy + 1) * f, c.height); ++y)
                        for (int x = ox * f; x < std::min((ox + 1) * f, c.width); ++x, ++n)
                            sum += rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(3 * x + k)];
                    if (small[static_cast<std::size_t>(oy)][static_cast<std::size_t>(3 * ox + k)] != (sum + n / 2) / n) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "factor " << f;
    }
}

}  // namespace
}  // namespace mst::plot
