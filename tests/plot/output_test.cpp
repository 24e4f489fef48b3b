// PNG and SVG output: file structure, resolution, tight box, text as text.

#include <gtest/gtest.h>

#include <isa-l/igzip_lib.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "plot/figure.hpp"
#include "plot/layout.hpp"
#include "plot/png_decoder.hpp"
#include "plot/png_encoder.hpp"

// Under ThreadSanitizer threads need larger stacks than the encoder's stack
// test gives them, and the processor-specific versions are left out.
#if defined(__SANITIZE_THREAD__)
constexpr bool UNDER_THREAD_SANITIZER = true;
#else
constexpr bool UNDER_THREAD_SANITIZER = false;
#endif
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "plot_test_util.hpp"
#include "support/small_filesystem.hpp"

namespace mst::plot {
namespace {

// Bitwise CRC-32 (ISO 3309), independent of the encoder's table-driven one.
std::uint32_t reference_crc(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

std::string fmt_width(const Rect& view) {
    std::string s = std::to_string(view.width());
    s = s.substr(0, s.find('.'));
    return "width=\"" + s;
}

struct DecodedPng {
    int width = 0, height = 0;
    std::vector<unsigned char> raw;  // filter byte + RGB per row
};

// Checks the framing of a PNG and inflates its image data with ISA-L's
// inflater (a different code path from the deflater that wrote it).
DecodedPng decode(const std::vector<unsigned char>& bytes) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(bytes.size() > 8 && std::equal(sig, sig + 8, bytes.begin()));
    const auto chunks = testing::png_chunks(bytes);
    EXPECT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    DecodedPng d;
    std::vector<unsigned char> zdata;
    for (const auto& c : chunks) {
        EXPECT_EQ(c.crc, reference_crc(bytes.data() + c.offset - 4, c.length + 4)) << c.type;
        if (c.type == "IHDR") {
            d.width = static_cast<int>(testing::be32(bytes, c.offset));
            d.height = static_cast<int>(testing::be32(bytes, c.offset + 4));
            EXPECT_EQ(bytes[c.offset + 8], 8);  // bit depth
            EXPECT_EQ(bytes[c.offset + 9], 2);  // RGB
        }
        if (c.type == "pHYs") {
            EXPECT_EQ(testing::be32(bytes, c.offset), 23622u);  // 600 dpi in pixels per metre
            EXPECT_EQ(testing::be32(bytes, c.offset + 4), 23622u);
            EXPECT_EQ(bytes[c.offset + 8], 1);
        }
        if (c.type == "IDAT") zdata.insert(zdata.end(), bytes.begin() + static_cast<long>(c.offset),
                                           bytes.begin() + static_cast<long>(c.offset + c.length));
    }
    d.raw.resize(static_cast<std::size_t>(d.height) * (1 + 3 * static_cast<std::size_t>(d.width)));
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = zdata.data();
    state.avail_in = static_cast<std::uint32_t>(zdata.size());
    state.next_out = d.raw.data();
    state.avail_out = static_cast<std::uint32_t>(d.raw.size());
    EXPECT_EQ(isal_inflate(&state), ISAL_DECOMP_OK);
    EXPECT_EQ(state.avail_out, 0u);
    EXPECT_EQ(state.block_state, ISAL_BLOCK_FINISH);
    return d;
}

const unsigned char* pixel(const DecodedPng& d, int x, int y) {
    return d.raw.data() + static_cast<std::size_t>(y) * (1 + 3 * static_cast<std::size_t>(d.width)) + 1 + 3 * x;
}

// An axes without ticks or labels: everything drawn is its face and frame.
Figure bare_axes_figure(double w_in, double h_in) {
    Figure fig = make_figure(w_in, h_in);
    Axes& ax = add_axes(fig);
    ax.x.major.visible = ax.y.major.visible = false;
    ax.x.tick_positions = {0.5};
    ax.y.tick_positions = {0.5};
    ax.x.tick_labels = {""};
    ax.y.tick_labels = {""};
    ax.face = parse_color("#ff0000");
    for (Spine* s : {&ax.spine_left, &ax.spine_right, &ax.spine_top, &ax.spine_bottom}) s->width = 0.8;
    set_xlim(ax, 0, 1);
    set_ylim(ax, 0, 1);
    return fig;
}

TEST(PngOutput, ValidFileWithResolutionTightBoxAndPixels) {
    testing::TempDir dir;
    const Figure fig = bare_axes_figure(4, 3);
    const Scene scene = build_scene(fig);
    const Rect view = tight_view(scene, 7.2);
    const std::string path = (dir.path() / "bare.png").string();
    write_png(scene, view, 600, path);
    const DecodedPng png = decode(testing::read_bytes(path));
    // The axes box (0.775 × 4 in by 0.77 × 3 in), its frame of 0.8 pt and 0.1 in on every side.
    const double w_pt = 0.775 * 4 * 72 + 0.8 + 14.4, h_pt = 0.77 * 3 * 72 + 0.8 + 14.4;
    EXPECT_NEAR(png.width, w_pt * 600 / 72, 1.0);
    EXPECT_NEAR(png.height, h_pt * 600 / 72, 1.0);
    // Corner: white margin; centre: the red face; every row unfiltered.
    const unsigned char* corner = pixel(png, 2, 2);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 255);
    const unsigned char* centre = pixel(png, png.width / 2, png.height / 2);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
    for (int y = 0; y < png.height; ++y)
        ASSERT_EQ(png.raw[static_cast<std::size_t>(y) * (1 + 3 * static_cast<std::size_t>(png.width))], 0);
}

TEST(PngOutput, TightBoxGrowsWithContentBeyondTheFigure) {
    Figure fig = bare_axes_figure(4, 3);
    Axes& ax = *fig.axes.front();
    text(ax, 1.5, 0.5, "a long label far to the right of the figure", {.size = 12}, Coord::axes);
    const Scene scene = build_scene(fig);
    const Rect box = scene_bbox(scene);
    EXPECT_GT(box.x1, 4 * 72.0) << "content beyond the nominal width is kept";
    const PixelSize size = png_size(tight_view(scene, 7.2), 600);
    EXPECT_GT(size.width, 4 * 600);
}

TEST(PngOutput, UnwritablePathThrowsWithTheFileName) {
    testing::TempDir dir;
    const Scene scene = build_scene(bare_axes_figure(2, 2));
    const std::string missing = (dir.path() / "no_such_folder" / "x.png").string();
    try {
        write_png(scene, tight_view(scene, 7.2), 600, missing);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.png"), std::string::npos);
    }
}

// Pixel of a figure point (fractions from the bottom left) in a PNG of `view`.
struct PixelAt {
    int x = 0, y = 0;
};
PixelAt pixel_at(const Figure& fig, const Rect& view, double fx, double fy, double dpi) {
    const double s = dpi / 72.0;
    return {static_cast<int>((fx * fig.width_in * 72 - view.x0) * s),
            static_cast<int>(((1 - fy) * fig.height_in * 72 - view.y0) * s)};
}

// An axes over another one hides what the first one drew: its face is drawn,
// even in the background's colour, where something lies beneath it.
TEST(PngOutput, AxesFaceHidesWhatAnEarlierAxesDrewBeneathIt) {
    testing::TempDir dir;
    Figure fig = bare_axes_figure(4, 3);
    fig.axes.front()->face = parse_color("white");
    line(*fig.axes.front(), {0, 1}, {0.5, 0.5}, {.color = parse_color("#0000ff"), .width = 20});
    Axes& over = add_axes(fig);
    over.left = 0.4;
    over.bottom = 0.3;
    over.width = 0.2;
    over.height = 0.4;
    over.x.major.visible = over.y.major.visible = false;
    over.x.tick_positions = over.y.tick_positions = {0.5};
    over.x.tick_labels = over.y.tick_labels = {""};
    const Scene scene = build_scene(fig);
    const Rect view = tight_view(scene, 7.2);
    const std::string path = (dir.path() / "over.png").string();
    write_png(scene, view, 600, path);
    const DecodedPng png = decode(testing::read_bytes(path));
    const double line_y = 0.11 + 0.77 / 2;  // the thick line, half way up the first axes
    const PixelAt beside = pixel_at(fig, view, 0.25, line_y, 600);
    const PixelAt under = pixel_at(fig, view, 0.5, line_y, 600);
    const unsigned char* b = pixel(png, beside.x, beside.y);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 255) << "the line, where nothing covers it";
    const unsigned char* u = pixel(png, under.x, under.y);
    EXPECT_EQ(u[0], 255);
    EXPECT_EQ(u[1], 255);
    EXPECT_EQ(u[2], 255) << "the second axes' white face over the line";
}

// Faces in pure white over a white figure are left out of the raster, since
// they would change no pixel; a near-white the raster cannot tell from white
// is drawn. Both give the same bytes, antialiased face edges included.
TEST(PngOutput, FacesInTheBackgroundColourGiveTheImageDrawingThemGives) {
    testing::TempDir dir;
    auto draw = [&](const Color& white, const std::string& name) {
        Figure fig = make_figure(5, 4);
        fig.face = white;
        for (Axes* ax : add_subplots(fig, 2, 2)) {
            ax->face = white;
            line(*ax, {0, 1, 2}, {1, -1, 0.5}, {.width = 2});
            ax->title = {.text = "Panel"};
        }
        tight_layout(fig);
        const Scene scene = build_scene(fig);
        const std::string path = (dir.path() / name).string();
        write_png(scene, tight_view(scene, 7.2), 600, path);
        return testing::read_bytes(path);
    };
    const double near_white = 0.999;  // 8-bit 255 as well
    const auto left_out = draw(parse_color("white"), "white.png");
    const auto drawn = draw({near_white, near_white, near_white, 1.0}, "near_white.png");
    EXPECT_TRUE(left_out == drawn);
}

// The raster buffer stays from image to image, smaller or larger ones, on
// other backgrounds: every image is the one a fresh buffer (that of a new
// thread) gives.
TEST(PngOutput, ReusedRasterBufferGivesTheImagesOfAFreshOne) {
    struct Case {
        double width_in, height_in;
        const char* background;
    };
    const Case cases[] = {{4, 3, "white"}, {2, 2, "#ff0000"}, {2, 1.5, "#ff0000"},
                          {5, 4, "white"}, {3, 3, "black"},   {4, 3, "white"}};
    testing::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width_in) + " x " + std::to_string(c.height_in) + " " + c.background);
        Figure fig = bare_axes_figure(c.width_in, c.height_in);
        fig.face = parse_color(c.background);
        const Scene scene = build_scene(fig);
        const Rect view = tight_view(scene, 7.2);
        const std::string reused = (dir.path() / ("reused" + std::to_string(n) + ".png")).string();
        const std::string fresh = (dir.path() / ("fresh" + std::to_string(n) + ".png")).string();
        ++n;
        write_png(scene, view, 600, reused);
        std::thread([&] {
            // A scene keeps on the thread that made it (threads.hpp): the new
            // thread builds its own.
            const Scene own = build_scene(fig);
            write_png(own, tight_view(own, 7.2), 600, fresh);
        }).join();
        EXPECT_TRUE(testing::read_bytes(reused) == testing::read_bytes(fresh));
    }
}

// The two figure writers, each writing the scene to a path.
struct FigureWriter {
    const char* name;
    void (*write)(const Scene&, const std::string&);
};
constexpr FigureWriter kFigureWriters[] = {
    {"png", [](const Scene& s, const std::string& p) { write_png(s, tight_view(s, 7.2), 600, p); }},
    {"svg", [](const Scene& s, const std::string& p) { write_svg(s, tight_view(s, 7.2), p); }},
};

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A link planted at a figure's name is replaced by the figure, never written
// through: the file it points to stays as it was.
TEST(FigureFiles, PlantedSymlinkIsReplacedNotFollowed) {
    const Scene scene = build_scene(bare_axes_figure(2, 2));
    for (const FigureWriter& w : kFigureWriters) {
        testing::TempDir outside;
        testing::TempDir dir;
        const auto victim = outside.write("victim", "precious\n");
        const auto p = dir.file(std::string("figure.") + w.name);
        std::filesystem::create_symlink(victim, p);
        w.write(scene, p.string());
        EXPECT_FALSE(std::filesystem::is_symlink(p)) << w.name;
        EXPECT_GT(std::filesystem::file_size(p), 100u) << w.name;
        EXPECT_EQ(testing::read_text(victim), "precious\n") << w.name;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{p.filename().string()}) << w.name;
    }
}

// On a full file system the figure fails with the system's reason and leaves
// neither a temporary file nor a file under its name.
TEST(FigureFiles, FullFileSystemLeavesNoFile) {
    mst::testing::FullFilesystem full;
    if (!full.usable()) GTEST_SKIP() << full.why_not();
    const Scene scene = build_scene(bare_axes_figure(2, 2));
    for (const FigureWriter& w : kFigureWriters) {
        const auto p = full.file(std::string("figure.") + w.name);
        try {
            w.write(scene, p.string());
            ADD_FAILURE() << w.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write '" + p.string() + "': No space left on device") << w.name;
        }
        EXPECT_TRUE(full.names().empty()) << w.name;
    }
}

// Runs `job` on a new thread whose stack is the given memory, and waits for it.
void run_on_stack(unsigned char* stack, std::size_t size, const std::function<void()>& job) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack, size), 0);
    pthread_t thread;
    void* (*const call)(void*) = [](void* j) -> void* {
        (*static_cast<const std::function<void()>*>(j))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

// The encoder keeps its deflate state on the calling thread's stack, so every
// worker thread has it somewhere else. The bytes must not depend on where: the
// same images written from stacks at 64 KiB steps are the bytes written on the
// test's own thread. The tiny one-colour images are the most sensitive case
// (a deflater that hashed its state's address changed each of them for about
// 3 places in 100, each colour for other places); the larger one is longer
// than the encoder's first deflate call.
TEST(PngEncoder, BytesDoNotDependOnWhereTheCallersStackLies) {
    if (UNDER_THREAD_SANITIZER) GTEST_SKIP() << "ThreadSanitizer needs larger thread stacks";
    struct Image {
        int width, height;
        std::uint32_t colour;
    };
    const std::vector<Image> images{{2, 3, 0xffffffffu}, {2, 3, 0xffff0000u}, {2, 3, 0xff0080ffu},
                                    {2, 3, 0xffffcc00u}, {2, 3, 0xff1565c0u}, {2, 3, 0xffe65100u},
                                    {60, 40, 0xff336699u}};
    testing::TempDir dir;
    auto write_all = [&](const std::string& name) {
        std::vector<std::string> files;
        for (const Image& im : images) {
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(im.width * im.height), im.colour);
            const std::string path = (dir.path() / name).string();
            write_png_argb32_and_refill(path, pixels.data(), im.width, im.height, 4 * im.width, 600, im.colour);
            files.push_back(testing::read_text(path));
        }
        return files;
    };
    const std::vector<std::string> expected = write_all("own.png");

    constexpr std::size_t STEP = std::size_t{1} << 16, STACK = std::size_t{1} << 19, PLACES = 128;
    const std::unique_ptr<unsigned char, decltype(&std::free)> memory(
        static_cast<unsigned char*>(std::aligned_alloc(4096, (PLACES - 1) * STEP + STACK)), &std::free);
    ASSERT_NE(memory, nullptr);
    int differing = 0;
    std::string first;
    for (std::size_t place = 0; place < PLACES; ++place) {
        std::vector<std::string> files;
        std::string error;
        ASSERT_NO_FATAL_FAILURE(run_on_stack(memory.get() + place * STEP, STACK, [&] {
            try {
                files = write_all("place.png");
            } catch (const std::exception& e) {
                error = e.what();
            }
        }));
        ASSERT_EQ(error, "") << "stack at step " << place;
        ASSERT_EQ(files.size(), images.size());
        for (std::size_t k = 0; k < images.size(); ++k) {
            if (files[k] == expected[k]) continue;
            if (differing++ == 0) first = "image " + std::to_string(k) + " from the stack at step " + std::to_string(place);
        }
    }
    EXPECT_EQ(differing, 0) << "first: " << first;
}

// Spare threads that take the encoder's call number `accept_at` (0: none)
// and run it on a thread of their own.
class SpareThreadsForTest final : public SpareThreads {
public:
    explicit SpareThreadsForTest(int accept_at) : accept_at_(accept_at) {}
    ~SpareThreadsForTest() {
        if (thread_.joinable()) thread_.join();
    }
    bool run(std::function<void()> job) override {
        if (++calls_ != accept_at_) return false;
        thread_ = std::thread(std::move(job));
        return true;
    }
    int calls() const { return calls_; }

private:
    int accept_at_, calls_ = 0;
    std::thread thread_;
};

// An image handed to the encoder in bands of rows, its screen copy made on a
// spare thread for the first band, for a later one, or never, gives the PNG,
// the screen copy and the refilled rows of the whole image encoded at once
// on one thread, and that copy is the one made from the rows alone. The encoder asks for help once per band worth it (a band of
// a few rows is not). The image spans twelve slices of the encoder's rows,
// with no two rows alike, and the bands cut across slices.
TEST(PngEncoder, ScreenCopyOnASpareThreadIsTheCopyMadeWhileEncoding) {
    constexpr int WIDTH = 701, HEIGHT = 6000;
    std::vector<std::uint32_t> image(static_cast<std::size_t>(WIDTH) * HEIGHT);
    std::uint32_t state = 12345;
    for (std::uint32_t& p : image) {
        state = state * 1664525u + 1013904223u;
        p = 0xff000000u | (state >> 8);
    }
    std::vector<std::uint32_t> whole_pixels = image;
    ImageShrinker whole_copy(WIDTH, HEIGHT, 600, 250, "copy.png");
    const std::string expected_png = png_argb32_and_refill("test.png", whole_pixels.data(), WIDTH, HEIGHT, 4 * WIDTH,
                                                           600, 0xffffffffu, &whole_copy);
    const std::string expected_copy = whole_copy.png();
    {
        // The copy's encoder runs inside the image's, sharing its thread's
        // encoder memory: the copy must be the one made from the rows alone.
        ImageShrinker alone(WIDTH, HEIGHT, 600, 250, "copy.png");
        std::vector<unsigned char> rgb(3 * WIDTH);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const std::uint32_t p = image[static_cast<std::size_t>(y) * WIDTH + x];
                rgb[3 * x] = static_cast<unsigned char>(p >> 16);
                rgb[3 * x + 1] = static_cast<unsigned char>(p >> 8);
                rgb[3 * x + 2] = static_cast<unsigned char>(p);
            }
            alone.add_row(rgb.data());
        }
        EXPECT_TRUE(alone.png() == expected_copy);
    }
    const std::vector<int> bands = {1000, 7, 1500, 2000, 1493};  // the 7 rows are not worth a spare thread
    struct Case {
        const char* name;
        int accept_at;  // the encoder's call for help that is taken (0: none)
    };
    for (const Case& c : {Case{"taken for the first band", 1}, Case{"taken for the third", 3}, Case{"never taken", 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels = image;
        ImageShrinker copy(WIDTH, HEIGHT, 600, 250, "copy.png");
        std::string png;
        int calls = 0;
        {
            SpareThreadsForTest spare(c.accept_at);
            PngRowEncoder encoder(png, "test.png", WIDTH, HEIGHT, 600, &copy, &spare);
            int y = 0;
            for (const int rows : bands) {
                encoder.add_rows_and_refill(pixels.data() + static_cast<std::size_t>(y) * WIDTH, rows, 4 * WIDTH,
                                            0xffffffffu);
                y += rows;
            }
            encoder.finish();
            calls = spare.calls();
        }
        EXPECT_TRUE(png == expected_png);
        EXPECT_TRUE(copy.png() == expected_copy);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0xffffffffu; }));
        EXPECT_EQ(calls, 4) << "asked once per band of many rows";
    }
}

// Rows handed in beyond the image's height or after its end, and an image
// finished before its last row or twice, are the caller's mistakes: refused,
// and what was written stays the image.
TEST(PngEncoder, RowEncoderRefusesRowsBeyondTheImageAndAnEarlyFinish) {
    std::vector<std::uint32_t> pixels(10 * 4, 0xff000000u);
    std::string png;
    PngRowEncoder encoder(png, "test.png", 10, 4, 600);
    encoder.add_rows_and_refill(pixels.data(), 3, 40, 0xffffffffu);
    EXPECT_THROW(encoder.finish(), std::logic_error);
    EXPECT_THROW(encoder.add_rows_and_refill(pixels.data() + 30, 2, 40, 0xffffffffu), std::logic_error);
    encoder.add_rows_and_refill(pixels.data() + 30, 1, 40, 0xffffffffu);
    encoder.finish();
    EXPECT_THROW(encoder.finish(), std::logic_error) << "finished twice";
    EXPECT_THROW(encoder.add_rows_and_refill(pixels.data(), 0, 40, 0xffffffffu), std::logic_error) << "rows after the end";
    std::vector<std::uint32_t> whole(10 * 4, 0xff000000u);
    EXPECT_TRUE(png == png_argb32_and_refill("test.png", whole.data(), 10, 4, 40, 600, 0xffffffffu));
}

// An observer that fails on a spare thread fails the encoding, as it does on
// the encoding thread, and leaves no thread behind at the rows.
TEST(PngEncoder, ObserverFailingOnASpareThreadFailsTheEncoding) {
    struct FailingObserver final : RowObserver {
        int rows = 0;
        void add_row(const unsigned char*) override {
            if (++rows == 3000) throw std::runtime_error("observer failed");
        }
    };
    constexpr int WIDTH = 701, HEIGHT = 6000;
    for (const int accept_at : {0, 1}) {
        SCOPED_TRACE(accept_at ? "on a spare thread" : "on the encoding thread");
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT, 0xff336699u);
        FailingObserver observer;
        SpareThreadsForTest spare(accept_at);
        try {
            png_argb32_and_refill("test.png", pixels.data(), WIDTH, HEIGHT, 4 * WIDTH, 600, 0xffffffffu, &observer,
                                  &spare);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "observer failed");
        }
        EXPECT_EQ(observer.rows, 3000);
    }
}

TEST(PngEncoder, CrcMatchesTheKnownValueOfIend) {
    const unsigned char iend[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(png_crc32(iend, 4), 0xAE426082u);
}

#if defined(__x86_64__)
// Which parts of the extended processor state are in use (XGETBV with ECX = 1);
// nullopt where the processor cannot tell.
std::optional<std::uint64_t> state_in_use() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return std::nullopt;
    if (__get_cpuid_max(0, nullptr) < 0xd) return std::nullopt;
    __cpuid_count(0xd, 1, a, b, c, d);
    if (!(a & (1u << 2))) return std::nullopt;
    std::uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return std::uint64_t(hi) << 32 | lo;
}

// The upper halves of ymm0-15 and zmm0-15: state that slows down the SSE code
// running after it.
constexpr std::uint64_t UPPER_VECTOR_STATE = 1u << 2 | 1u << 6;

TEST(PngEncoder, LeavesTheUpperHalvesOfTheVectorRegistersUnused) {
    if (!state_in_use()) GTEST_SKIP() << "the processor does not report its state in use";
    if (UNDER_THREAD_SANITIZER) GTEST_SKIP() << "built without the processor-specific versions";
    testing::TempDir dir;
    const Scene scene = build_scene(bare_axes_figure(2, 2));
    write_png(scene, tight_view(scene, 7.2), 600, (dir.path() / "a.png").string());
    EXPECT_EQ(*state_in_use() & UPPER_VECTOR_STATE, 0u);
    const unsigned char bytes[256] = {};
    png_crc32(bytes, sizeof bytes);
    EXPECT_EQ(*state_in_use() & UPPER_VECTOR_STATE, 0u);
}
#endif

class LabelledFigure : public testing::ArialFonts {
protected:
    void SetUp() override {
        ArialFonts::SetUp();
        plot_style().font_size_pt = 8;
    }

    static Figure make() {
        Figure fig = make_figure(6, 4);
        Axes& ax = add_axes(fig);
        ax.x.scale = Scale::log;
        line(ax, {1e-10, 1e-5}, {-0.5, 1.0});
        ax.x.label = {.text = "Ligand Concentration [M]", .weight = FontWeight::bold};
        ax.y.label = {.text = "Normalized Fraction Bound", .weight = FontWeight::bold};
        text(ax, 0.03, 0.97, "$K_d$ = 12.3 \u00b1 1.3 nM", {.va = VAlign::top}, Coord::axes);
        tight_layout(fig);
        return fig;
    }
};

TEST_F(LabelledFigure, SvgKeepsEveryTextAsTextWithItsFonts) {
    const Scene scene = build_scene(make());
    const Rect view = tight_view(scene, 7.2);
    const std::string svg = svg_document(scene, view);
    EXPECT_NE(svg.find(">Normalized Fraction Bound</tspan>"), std::string::npos);
    EXPECT_NE(svg.find(">Ligand Concentration [M]</tspan>"), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"Arial, 'Malgun Gothic'\""), std::string::npos);
    EXPECT_NE(svg.find("font-style=\"italic\">K</tspan>"), std::string::npos);
    EXPECT_NE(svg.find("> = 12.3 \u00b1 1.3 nM</tspan>"), std::string::npos);
    EXPECT_NE(svg.find("xml:space=\"preserve\""), std::string::npos);
    EXPECT_EQ(svg.find("<glyph"), std::string::npos);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    // Same box as the PNG: the SVG's size in points is the view's.
    EXPECT_NE(svg.find(fmt_width(view)), std::string::npos);
    int texts = 0;
    for (const Command& c : scene.commands) texts += std::holds_alternative<TextCommand>(c);
    std::size_t elements = 0;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) ++elements;
    EXPECT_EQ(elements, static_cast<std::size_t>(texts));
}

TEST_F(LabelledFigure, LogAxisLabelsArePowersOfTenWithRaisedExponents) {
    const Scene scene = build_scene(make());
    std::vector<std::string> exponents;
    for (const Command& c : scene.commands) {
        const auto* t = std::get_if<TextCommand>(&c);
        if (!t || t->block.runs.size() != 2 || t->block.runs[0].text != "10") continue;
        const TextRun &base = t->block.runs[0], &exp = t->block.runs[1];
        EXPECT_LT(exp.baseline, base.baseline);
        EXPECT_LT(exp.font.size_pt, base.font.size_pt);
        EXPECT_EQ(exp.font.slant, FontSlant::upright);
        exponents.push_back(exp.text);
    }
    const std::vector<std::string> expected{"-10", "-9", "-8", "-7", "-6", "-5"};
    EXPECT_EQ(exponents, expected);
}

TEST_F(LabelledFigure, NegativeLinearTickLabelsUseTheHyphenMinus) {
    const Scene scene = build_scene(make());
    bool negative = false;
    for (const Command& c : scene.commands)
        if (const auto* t = std::get_if<TextCommand>(&c))
            for (const TextRun& r : t->block.runs) {
                EXPECT_EQ(r.text.find("\u2212"), std::string::npos) << r.text;
                negative = negative || (r.text.size() > 1 && r.text[0] == '-' && r.text[1] == '0');
            }
    EXPECT_TRUE(negative);
}

}  // namespace
}  // namespace mst::plot
