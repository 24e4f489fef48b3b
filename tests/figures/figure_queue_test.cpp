// Figures drawn ahead on the queue are saved exactly as figures drawn where
// they are saved: the same files, return value, failure, log lines and
// warning, in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "figures/figure_queue.hpp"
#include "figures/figure_style.hpp"
#include "plot/png_decoder.hpp"
#include "plot/save.hpp"
#include "support/figure_style_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

plot::Figure small_figure(double width_in = 3) {
    plot::Figure fig = plot::make_figure(width_in, 2);
    plot::Axes& ax = plot::add_axes(fig);
    plot::line(ax, {0, 1}, {0, 1});
    ax.y.label.text = "Normalized Fraction Bound";
    return fig;
}

std::string read_file(const fs::path& p) {
    if (!fs::is_regular_file(p)) return {};
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What saving left behind.
struct Outcome {
    bool complete = false;
    std::string failure;  // the exception's message, if one was thrown
    std::string out, err;  // console (task log lines) and warnings
    std::string png, svg, log;
    // The output folder's entries once every figure handed in is saved or
    // withdrawn, hidden ones included.
    std::vector<std::string> entries;
    bool operator==(const Outcome&) const = default;
};

class FigureQueueTest : public testing::FigureStyleTest {
protected:
    // Saves small_figure() as "Fig" in `dir`, set up by `prepare`, with or
    // without a queue drawing it ahead.
    static Outcome save(const fs::path& dir, const std::function<void(const fs::path&)>& prepare, FigureQueue* queue) {
        fs::create_directories(dir);
        prepare(dir);
        Outcome o;
        const std::string folder = (dir / "out").string();
        {
            FiguresAhead ahead(queue, 0);
            ahead.draw(folder, "Other", small_figure(2));  // handed in, never saved
            ahead.draw(folder, "Fig", small_figure());
            ::testing::internal::CaptureStderr();
            ::testing::internal::CaptureStdout();
            try {
                o.complete = ahead.save(folder, "Fig", [] { return small_figure(); });
            } catch (const std::exception& e) {
                o.failure = e.what();
            }
            o.out = ::testing::internal::GetCapturedStdout();
            o.err = ::testing::internal::GetCapturedStderr();
        }
        if (fs::is_directory(dir / "out")) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir / "out"))
                o.entries.push_back(e.path().filename().string());
            std::sort(o.entries.begin(), o.entries.end());
        }
        o.png = read_file(dir / "out" / "Fig.png");
        o.svg = read_file(dir / "out" / "Fig.svg");
        o.log = read_file(dir / "out" / "Execution_Task_Log.txt");
        // Log stamps differ between the runs: keep what follows them.
        for (std::string* text : {&o.out, &o.log}) {
            std::string kept;
            std::size_t start = 0;
            while (start < text->size()) {
                std::size_t end = text->find('\n', start);
                if (end == std::string::npos) end = text->size();
                const std::string line = text->substr(start, end - start);
                const std::size_t stamp = line.find("] ");
                kept += (line.rfind('[', 0) == 0 && stamp != std::string::npos ? line.substr(stamp + 2) : line) + '\n';
                start = end + 1;
            }
            *text = kept;
        }
        for (std::string* text : {&o.failure, &o.out, &o.err, &o.log}) {
            for (std::size_t at; (at = text->find(dir.string())) != std::string::npos;) text->replace(at, dir.string().size(), "DIR");
        }
        return o;
    }

};

TEST_F(FigureQueueTest, DrawnAheadSavesAsDrawnInPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool complete;
        bool fails;
    };
    const Case cases[] = {
        {"both files", [](const fs::path& d) { fs::create_directory(d / "out"); }, true, false},
        {"SVG name taken by a folder",
         [](const fs::path& d) { fs::create_directories(d / "out" / "Fig.svg"); }, false, false},
        {"PNG name taken by a folder",
         [](const fs::path& d) { fs::create_directories(d / "out" / "Fig.png"); }, false, true},
        {"no output folder", [](const fs::path&) {}, false, true},
    };
    TempDir tmp;
    FigureQueue queue(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome in_place = save(tmp.path() / c.name / "in_place", c.prepare, nullptr);
        const Outcome ahead = save(tmp.path() / c.name / "ahead", c.prepare, &queue);
        EXPECT_EQ(in_place.complete, c.complete);
        EXPECT_EQ(!in_place.failure.empty(), c.fails) << in_place.failure;
        EXPECT_EQ(in_place.failure, ahead.failure);
        EXPECT_EQ(in_place.complete, ahead.complete);
        EXPECT_EQ(in_place.out, ahead.out);
        EXPECT_EQ(in_place.err, ahead.err);
        EXPECT_EQ(in_place.log, ahead.log);
        EXPECT_EQ(in_place.entries, ahead.entries) << "no temporary file is left";
        EXPECT_TRUE(in_place.png == ahead.png) << "PNG bytes";
        EXPECT_TRUE(in_place.svg == ahead.svg) << "SVG bytes";
        EXPECT_EQ(c.complete || !c.fails, !ahead.png.empty());
        EXPECT_FALSE(fs::exists(tmp.path() / c.name / "ahead" / "out" / "Other.png")) << "drawing writes nothing";
    }
}

// A screen copy made while the PNG is encoded, drawn ahead or in place, is
// the copy made by reading the written PNG back.
TEST_F(FigureQueueTest, ScreenCopyIsTheCopyOfTheWrittenPng) {
    TempDir tmp;
    FigureQueue queue(2);
    for (FigureQueue* q : {static_cast<FigureQueue*>(nullptr), &queue}) {
        SCOPED_TRACE(q ? "drawn ahead" : "drawn in place");
        const fs::path dir = tmp.path() / (q ? "ahead" : "in_place");
        fs::create_directories(dir);
        FiguresAhead ahead(q, 0);
        ahead.want_screen_copy("Fig", 250);
        ahead.draw(dir.string(), "Fig", small_figure());
        ahead.draw(dir.string(), "NoCopy", small_figure());
        ASSERT_TRUE(ahead.save(dir.string(), "Fig", [] { return small_figure(); }));
        ASSERT_TRUE(ahead.save(dir.string(), "NoCopy", [] { return small_figure(); }));
        std::map<std::string, ScreenCopy> copies = ahead.take_screen_copies();
        ASSERT_EQ(copies.size(), 1u);
        ASSERT_TRUE(copies.contains("Fig.png"));
        const plot::PixelSize size =
            plot::write_shrunk_png((dir / "Fig.png").string(), (dir / "read_back.png").string(), 250);
        EXPECT_TRUE(copies["Fig.png"].png == read_file(dir / "read_back.png"));
        EXPECT_EQ(copies["Fig.png"].size.width, size.width);
        EXPECT_EQ(copies["Fig.png"].size.height, size.height);
        EXPECT_LE(size.width, 250);
    }
}

// A figure handed in as the function that builds it is built on a drawing
// thread, not by the code that hands it in; saving it writes what building it
// in place writes, and a figure that cannot be built fails where it is saved,
// with the builder's own failure and no file.
TEST_F(FigureQueueTest, FigureBuiltOnADrawingThreadSavesAsBuiltInPlace) {
    struct Case {
        const char* name;
        std::function<plot::Figure()> build;
        const char* failure;  // nullptr: saved
    };
    const Case cases[] = {
        {"built", [] { return small_figure(); }, nullptr},
        {"invalid range", []() -> plot::Figure { throw std::invalid_argument("y range is not finite"); },
         "y range is not finite"},
        {"other failure", []() -> plot::Figure { throw std::runtime_error("cannot build"); }, "cannot build"},
    };
    TempDir tmp;
    FigureQueue queue(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files;  // by way of saving: the PNG's bytes
        for (FigureQueue* q : {static_cast<FigureQueue*>(nullptr), &queue}) {
            const std::string way = q ? "ahead" : "in_place";
            const fs::path dir = tmp.path() / c.name / way;
            fs::create_directories(dir);
            std::atomic<bool> built_here{false};
            const std::thread::id caller = std::this_thread::get_id();
            auto build = [&] {
                if (std::this_thread::get_id() == caller) built_here = true;
                return c.build();
            };
            FiguresAhead ahead(q, 0);
            ahead.draw(dir.string(), "Fig", build);
            std::string failure;
            ::testing::internal::CaptureStdout();
            try {
                EXPECT_TRUE(ahead.save(dir.string(), "Fig", build));
            } catch (const std::invalid_argument& e) {
                failure = std::string("invalid_argument: ") + e.what();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ::testing::internal::GetCapturedStdout();
            if (c.failure == nullptr) {
                EXPECT_EQ(failure, "");
            } else {
                EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
                EXPECT_EQ(failure.rfind("invalid_argument: ", 0) == 0, std::string(c.name) == "invalid range") << failure;
                EXPECT_FALSE(fs::exists(dir / "Fig.png"));
                EXPECT_FALSE(fs::exists(dir / "Fig.svg"));
            }
            EXPECT_EQ(built_here.load(), q == nullptr) << "built by the thread that saves only without a queue";
            files[way] = failure + read_file(dir / "Fig.png") + read_file(dir / "Fig.svg");
        }
        EXPECT_TRUE(files["in_place"] == files["ahead"]);
    }
    EXPECT_THROW(queue.draw(0, FigureQueue::FigureBuilder{}, tmp.path().string(), "Nothing"), std::invalid_argument);
}

// A figure withdrawn while a drawing thread builds it (its group failed) is
// withdrawn once the builder has returned, and never drawn; the queue goes
// on with the next figure.
TEST_F(FigureQueueTest, FigureWithdrawnWhileBeingBuiltWaitsForTheBuilderAndIsNotDrawn) {
    TempDir tmp;
    const std::string dir = tmp.path().string();
    FigureQueue queue(1);
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> builds{0};
    FiguresAhead ahead(&queue, 0);
    ahead.draw(dir, "Slow", [&] {
        if (builds++ == 0) started.set_value();
        released.wait();
        return small_figure();
    });
    started.get_future().wait();
    std::atomic<bool> forgotten{false};
    std::thread forget([&] {
        ahead.forget(dir, "Slow");
        forgotten = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(forgotten.load()) << "withdrawing waits for the builder";
    release.set_value();
    forget.join();
    ahead.draw(dir, "Next", small_figure());
    EXPECT_TRUE(ahead.save(dir, "Next", [] { return small_figure(); }));
    EXPECT_EQ(builds.load(), 1);
    EXPECT_TRUE(fs::exists(tmp.path() / "Next.png"));
}

// Figures handed in and never saved are dropped or awaited when their owner
// goes (a group that fails or is interrupted): nothing is written, nothing
// hangs, and the queue goes on with the figures of others.
TEST_F(FigureQueueTest, FiguresNeverSavedAreDroppedWithTheirOwner) {
    TempDir tmp;
    FigureQueue queue(1);
    {
        FiguresAhead first(&queue, 0);
        for (int i = 0; i < 6; ++i) first.draw(tmp.path().string(), "Dropped_" + std::to_string(i), small_figure());
    }
    FiguresAhead second(&queue, 1);
    second.draw(tmp.path().string(), "Kept", small_figure());
    EXPECT_TRUE(second.save(tmp.path().string(), "Kept", [] { return small_figure(); }));
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("Kept.", 0) == 0) << name;
    }
}

}  // namespace
}  // namespace mst
