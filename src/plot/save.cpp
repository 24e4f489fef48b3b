#include "plot/save.hpp"

#include <cairo.h>
#include <sys/mman.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plot/png_encoder.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace mst::plot {
namespace {

// ---------------------------------------------------------------- raster

struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Pixel memory reused from figure to figure: a 600-dpi page is about a hundred
// megabytes, and touching fresh memory costs more than drawing the figure.
// A buffer reserves room for images somewhat larger than the largest asked
// for so far, but only the words an image uses are ever written, and only
// written pages take memory: so an image a little larger than the last one
// drawn in the buffer (figures of one kind differ by their labels) costs the
// pages it adds, not a new buffer. Words are not initialised on allocation,
// since clearing writes each of them once anyway.
struct RasterBuffer {
    std::unique_ptr<std::uint32_t[]> pixels;
    std::size_t capacity = 0;     // words reserved
    std::size_t touched = 0;      // leading words that may hold memory; guarded by the pool
    std::size_t in_use = 0;       // words of the image being drawn, 0 when idle; guarded by the pool
    std::size_t clean_words = 0;  // leading words known to hold clean_value
    std::uint32_t clean_value = 0;
};

// The raster buffers of every thread that draws PNGs, handed out one per
// image being drawn. The memory they take (the words written) stays within
// RASTER_BUDGET times the largest image asked for so far (threads.hpp): an
// image that would go beyond waits until another image is done, unless no
// other is being drawn (one image is always drawn, whatever its size). When
// the budget needs room, idle buffers go back to the system, then buffers
// drawing a smaller image than they once held give back the pages beyond it
// (which the system zeroes: no image reads them, and the next image that
// needs them clears them first).
class RasterPool {
public:
    static constexpr double RASTER_BUDGET = 1.6;
    // Words reserved by a new buffer, over the largest image asked for.
    static constexpr double RESERVE = 1.25;

    RasterBuffer* acquire(std::size_t words) {
        std::unique_lock lock(mutex_);
        largest_request_ = std::max(largest_request_, words);
        while (true) {
            const Plan plan = plan_for(words, true);
            if (plan.granted) return carry_out(plan, words);
            released_.wait(lock);
        }
    }

    // acquire without waiting: nullptr when the budget has no room now.
    RasterBuffer* try_acquire(std::size_t words) {
        std::lock_guard lock(mutex_);
        largest_request_ = std::max(largest_request_, words);
        const Plan plan = plan_for(words, true);
        return plan.granted ? carry_out(plan, words) : nullptr;
    }

    // A buffer acquired ahead, for an image of `words`: true when it holds
    // the image within the budget as it stands (then it is the image's),
    // false otherwise (then it has gone back to the pool, and acquire makes
    // room as for any image).
    bool adopt(RasterBuffer* buffer, std::size_t words) {
        {
            std::lock_guard lock(mutex_);
            largest_request_ = std::max(largest_request_, words);
            // Pages given back while it was held read as zero: not clean.
            buffer->clean_words = std::min(buffer->clean_words, buffer->touched);
            const std::size_t adds = words - std::min(words, buffer->touched);
            if (buffer->capacity >= words && held_words_ + adds <= budget_words(words)) {
                held_words_ += adds;
                buffer->touched += adds;
                buffer->in_use = words;
                peak_words_ = std::max(peak_words_, held_words_);
                return true;
            }
        }
        release(buffer);
        return false;
    }

    bool would_grant(std::size_t words, bool may_trim) {
        std::lock_guard lock(mutex_);
        return plan_for(words, may_trim).granted;
    }

    void release_idle() {
        std::vector<std::unique_ptr<RasterBuffer>> gone;
        {
            std::lock_guard lock(mutex_);
            for (const auto& b : idle_) held_words_ -= b->touched;
            gone.swap(idle_);
        }
        // Unmapped outside the lock: other threads may go on drawing meanwhile.
    }

    void expect(std::size_t words) {
        std::lock_guard lock(mutex_);
        largest_request_ = std::max(largest_request_, words);
    }

    RasterMemory memory() {
        std::lock_guard lock(mutex_);
        return {held_words_ * 4, peak_words_ * 4, largest_request_ * 4};
    }

    void release(RasterBuffer* buffer) {
        {
            std::lock_guard lock(mutex_);
            buffer->in_use = 0;
            std::erase(busy_, buffer);
            idle_.emplace_back(buffer);
        }
        released_.notify_all();
    }

private:
    // How an image of `words` would get its buffer: an idle one reused (or
    // a new one), after making room.
    struct Plan {
        bool granted = false;
        std::size_t reuse = NONE;                              // index into idle_, or NONE for a new buffer
        std::vector<std::size_t> freed;                        // indices into idle_, ascending
        std::vector<std::pair<RasterBuffer*, std::size_t>> trims;  // busy buffers, words they keep
    };
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The words of a buffer drawing `in_use` words that can be given back:
    // whole pages only.
    static std::size_t kept_words(const RasterBuffer& b) {
        constexpr std::size_t page_words = 4096 / sizeof(std::uint32_t);
        const std::size_t offset = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(b.pixels.get()) % 4096) / 4;
        const std::size_t end = (offset + b.in_use + page_words - 1) / page_words * page_words - offset;
        return std::min(b.touched, end);
    }

    // mutex_ held. Without may_trim only idle buffers make room.
    Plan plan_for(std::size_t words, bool may_trim) const {
        Plan plan;
        // The idle buffer that holds the image with the fewest pages to add,
        // of those the one holding least memory.
        for (std::size_t i = 0; i < idle_.size(); ++i) {
            const RasterBuffer& b = *idle_[i];
            if (b.capacity < words) continue;
            if (plan.reuse == NONE) {
                plan.reuse = i;
                continue;
            }
            const RasterBuffer& best = *idle_[plan.reuse];
            const std::size_t adds = words - std::min(words, b.touched), best_adds = words - std::min(words, best.touched);
            if (adds < best_adds || (adds == best_adds && b.touched < best.touched)) plan.reuse = i;
        }
        std::size_t held = held_words_;
        if (plan.reuse == NONE) {
            held += words;
        } else {
            held += words - std::min(words, idle_[plan.reuse]->touched);
        }
        const std::size_t budget = budget_words(words);
        // Idle buffers make room, the largest first.
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < idle_.size(); ++i)
            if (i != plan.reuse) others.push_back(i);
        std::sort(others.begin(), others.end(),
                  [&](std::size_t a, std::size_t b) { return idle_[a]->touched > idle_[b]->touched; });
        for (std::size_t i : others) {
            if (held <= budget) break;
            held -= idle_[i]->touched;
            plan.freed.push_back(i);
        }
        std::sort(plan.freed.begin(), plan.freed.end());
        // Then the pages busy buffers hold beyond their images.
        if (may_trim) {
            for (RasterBuffer* b : busy_) {
                if (held <= budget) break;
                const std::size_t keep = kept_words(*b);
                if (keep >= b->touched) continue;
                held -= b->touched - keep;
                plan.trims.emplace_back(b, keep);
            }
        }
        plan.granted = held <= budget || busy_.empty();
        if (!plan.granted) plan.trims.clear();
        return plan;
    }

    // mutex_ held.
    RasterBuffer* carry_out(const Plan& plan, std::size_t words) {
        std::unique_ptr<RasterBuffer> buffer;
        if (plan.reuse != NONE) buffer = std::move(idle_[plan.reuse]);
        for (std::size_t i : plan.freed) {
            held_words_ -= idle_[i]->touched;
            idle_[i].reset();
        }
        std::erase_if(idle_, [](const auto& b) { return b == nullptr; });
        for (const auto& [b, keep] : plan.trims) {
            // Its thread writes only the words of its image, below `keep`
            // (which starts a page); the pages wholly below `touched` go.
            const auto from = reinterpret_cast<std::uintptr_t>(b->pixels.get() + keep);
            const auto to = reinterpret_cast<std::uintptr_t>(b->pixels.get() + b->touched) / 4096 * 4096;
            if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
            held_words_ -= b->touched - keep;
            b->touched = keep;
        }
        if (!buffer) {
            buffer = std::make_unique<RasterBuffer>();
            const auto reserve = static_cast<std::size_t>(RESERVE * static_cast<double>(largest_request_));
            buffer->capacity = std::max(words, reserve);
            buffer->pixels = std::make_unique_for_overwrite<std::uint32_t[]>(buffer->capacity);
        }
        // Words given back read as zero: not clean any more.
        buffer->clean_words = std::min(buffer->clean_words, buffer->touched);
        if (buffer->touched < words) {
            held_words_ += words - buffer->touched;
            buffer->touched = words;  // the lease clears them
        }
        buffer->in_use = words;
        peak_words_ = std::max(peak_words_, held_words_);
        busy_.push_back(buffer.get());
        return buffer.release();
    }

    // The budget once an image of `words` has been asked for; mutex_ held.
    std::size_t budget_words(std::size_t words) const {
        return static_cast<std::size_t>(RASTER_BUDGET * static_cast<double>(std::max(largest_request_, words)));
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<std::unique_ptr<RasterBuffer>> idle_;  // guarded by mutex_
    std::vector<RasterBuffer*> busy_;                  // handed out; guarded by mutex_
    std::size_t held_words_ = 0;                       // words written, idle and busy buffers; guarded by mutex_
    std::size_t largest_request_ = 0;                  // guarded by mutex_
    std::size_t peak_words_ = 0;                       // guarded by mutex_
};

RasterPool& raster_pool() {
    static RasterPool pool;
    return pool;
}

// The buffer a thread took ahead for the next image it draws (RasterReservation).
thread_local RasterBuffer* reserved_buffer = nullptr;

// The thread's reserved buffer when it holds an image of `words`, otherwise
// one from the pool.
RasterBuffer* buffer_for(std::size_t words) {
    if (RasterBuffer* reserved = std::exchange(reserved_buffer, nullptr)) {
        if (raster_pool().adopt(reserved, words)) return reserved;
    }
    return raster_pool().acquire(words);
}

// A raster buffer of at least `words` pixels for one image, the first `words`
// set to `background` (only those not known to hold it already are
// written); back to the pool at the end of the scope.
class RasterLease {
public:
    RasterLease(std::size_t words, std::uint32_t background) : buffer_(buffer_for(words)) {
        try {
            if (buffer_->clean_value != background) buffer_->clean_words = 0;
            if (buffer_->clean_words < words) {
                std::fill(buffer_->pixels.get() + buffer_->clean_words, buffer_->pixels.get() + words, background);
                buffer_->clean_value = background;
                buffer_->clean_words = words;
            }
        } catch (...) {
            raster_pool().release(buffer_);
            throw;
        }
    }
    RasterLease(const RasterLease&) = delete;
    RasterLease& operator=(const RasterLease&) = delete;
    ~RasterLease() { raster_pool().release(buffer_); }

    RasterBuffer& operator*() const { return *buffer_; }

private:
    RasterBuffer* buffer_;
};

// Whether a path with its stroke lies inside r, so that no clip is needed.
bool path_inside(const Path& p, double stroke_width, const Rect& r) {
    const double h = stroke_width / 2;
    for (const Point& pt : p.pts)
        if (pt.x - h < r.x0 || pt.x + h > r.x1 || pt.y - h < r.y0 || pt.y + h > r.y1) return false;
    return true;
}

void set_source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void trace(cairo_t* cr, const Path& p) {
    std::size_t k = 0;
    for (Path::Op op : p.ops) {
        switch (op) {
            case Path::Op::move: cairo_move_to(cr, p.pts[k].x, p.pts[k].y); k += 1; break;
            case Path::Op::line: cairo_line_to(cr, p.pts[k].x, p.pts[k].y); k += 1; break;
            case Path::Op::curve:
                cairo_curve_to(cr, p.pts[k].x, p.pts[k].y, p.pts[k + 1].x, p.pts[k + 1].y, p.pts[k + 2].x,
                               p.pts[k + 2].y);
                k += 3;
                break;
            case Path::Op::close: cairo_close_path(cr); break;
        }
    }
}

class CairoRenderer final : public Renderer {
public:
    explicit CairoRenderer(cairo_t* cr) : cr_(cr) {}

    void draw_path(const PathCommand& cmd) override {
        cairo_save(cr_);
        if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_to_pixels(*cmd.clip);
        trace(cr_, cmd.path);
        if (cmd.fill) {
            set_source(cr_, *cmd.fill);
            if (cmd.stroke)
                cairo_fill_preserve(cr_);
            else
                cairo_fill(cr_);
        }
        if (cmd.stroke) {
            const StrokeStyle& s = *cmd.stroke;
            set_source(cr_, s.color);
            cairo_set_line_width(cr_, s.width);
            cairo_set_dash(cr_, s.dashes.empty() ? nullptr : s.dashes.data(), static_cast<int>(s.dashes.size()), 0);
            cairo_set_line_cap(cr_, s.cap == LineCap::butt    ? CAIRO_LINE_CAP_BUTT
                                    : s.cap == LineCap::round ? CAIRO_LINE_CAP_ROUND
                                                              : CAIRO_LINE_CAP_SQUARE);
            cairo_set_line_join(cr_, s.join == LineJoin::miter   ? CAIRO_LINE_JOIN_MITER
                                     : s.join == LineJoin::round ? CAIRO_LINE_JOIN_ROUND
                                                                 : CAIRO_LINE_JOIN_BEVEL);
            cairo_stroke(cr_);
        }
        cairo_restore(cr_);
    }

    void draw_text(const TextCommand& cmd) override {
        cairo_save(cr_);
        cairo_translate(cr_, cmd.origin.x, cmd.origin.y);
        if (cmd.rotation != 0.0) cairo_rotate(cr_, -cmd.rotation * std::numbers::pi / 180.0);
        set_source(cr_, cmd.color);
        for (const TextRun& run : cmd.block.runs) {
            if (!run.layout) continue;
            const double layout_baseline = pango_layout_get_baseline(run.layout.get()) / double(PANGO_SCALE);
            cairo_move_to(cr_, run.x, run.baseline - layout_baseline);
            pango_cairo_show_layout(cr_, run.layout.get());
        }
        cairo_restore(cr_);
    }

private:
    // A clip on whole device pixels keeps Cairo on its fast path (a fractional
    // clip becomes a full-size mask for every path).
    void clip_to_pixels(const Rect& r) {
        double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
        cairo_user_to_device(cr_, &x0, &y0);
        cairo_user_to_device(cr_, &x1, &y1);
        x0 = std::round(x0);
        y0 = std::round(y0);
        x1 = std::round(x1);
        y1 = std::round(y1);
        cairo_device_to_user(cr_, &x0, &y0);
        cairo_device_to_user(cr_, &x1, &y1);
        cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr_);
    }

    cairo_t* cr_;
};

// Premultiplied ARGB32 pixel of an opaque colour, as the PNG background.
std::uint32_t opaque_pixel(const Color& c) {
    auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xff000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Whether a command is an opaque fill, without stroke, in exactly the
// background's colour with every channel 0 or 1 (white, black and the like).
// Drawn over that background it changes no pixel: at coverage m, a channel c
// becomes c m + c (1 - m), and 8-bit compositing gives back c exactly when c
// is 0 or 255 (255 m / 255 and 255 (255 - m) / 255 are whole numbers), on
// antialiased edges as well.
bool repaints_background(const PathCommand& cmd, std::uint32_t background) {
    if (!cmd.fill || cmd.stroke || cmd.fill->a != 1.0) return false;
    for (const double v : {cmd.fill->r, cmd.fill->g, cmd.fill->b})
        if (v != 0.0 && v != 1.0) return false;
    return opaque_pixel(*cmd.fill) == background;
}

bool overlaps(const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Rect widened(const Rect& r, double d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

// Draws a scene onto a raster that holds nothing but `background`. A fill
// that would only repaint untouched background with itself (an axes face in
// the figure's colour, the largest area of most figures) is left out, which
// leaves every pixel as drawing it would. "Untouched" is judged on extents
// widened beyond every pixel a command may change: strokes by five widths
// (miter joins reach up to the miter limit of 10 half-widths out; extents
// count one half-width) and everything by two pixels (antialiasing, clips
// rounded to whole pixels).
void draw_on_background(const Scene& scene, CairoRenderer& renderer, std::uint32_t background, double pixel_pt) {
    std::vector<Rect> touched;
    for (const Command& cmd : scene.commands) {
        const std::optional<Rect> extent = command_extent(cmd);
        const auto* path = std::get_if<PathCommand>(&cmd);
        if (path && extent && repaints_background(*path, background)) {
            const Rect reach = widened(*extent, 2 * pixel_pt);
            if (std::none_of(touched.begin(), touched.end(), [&](const Rect& t) { return overlaps(t, reach); })) continue;
        }
        if (path)
            renderer.draw_path(*path);
        else
            renderer.draw_text(std::get<TextCommand>(cmd));
        if (!extent) continue;
        const double stroke = path && path->stroke ? 5 * path->stroke->width : 0.0;
        touched.push_back(widened(*extent, stroke + 2 * pixel_pt));
    }
}

// ---------------------------------------------------------------- SVG

std::string num(double v) {
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

// Appends text as XML character data or attribute value: the markup
// characters escaped, and every byte that starts no well-formed UTF-8
// sequence and every character XML 1.0 does not allow (control characters
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) written as
// U+FFFD, so that the document stays well-formed whatever a name holds.
void escape_xml(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        const std::string_view ch = text.substr(i, n);
        i += n;
        if (n == 1) {
            const char c = ch[0];
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\t':
                case '\n':
                case '\r': out += c; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20)
                        out += REPLACEMENT_CHARACTER;
                    else
                        out += c;
            }
            continue;
        }
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF")
            out += REPLACEMENT_CHARACTER;
        else
            out += ch;
    }
}

class SvgWriter final : public Renderer {
public:
    SvgWriter(std::string& out, const Rect& view) : out_(out), dx_(-view.x0), dy_(-view.y0) {}

    void draw_path(const PathCommand& cmd) override {
        std::string clip_attr;
        if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_attr = fmt::format(" clip-path=\"url(#{})\"", clip_id(*cmd.clip));
        out_ += "<path d=\"";
        std::size_t k = 0;
        auto pt = [&](const Point& p) {
            out_ += num(p.x + dx_);
            out_ += ' ';
            out_ += num(p.y + dy_);
        };
        for (Path::Op op : cmd.path.ops) {
            switch (op) {
                case Path::Op::move: out_ += 'M'; pt(cmd.path.pts[k++]); break;
                case Path::Op::line: out_ += 'L'; pt(cmd.path.pts[k++]); break;
                case Path::Op::curve:
                    out_ += 'C';
                    pt(cmd.path.pts[k++]);
                    out_ += ' ';
                    pt(cmd.path.pts[k++]);
                    out_ += ' ';
                    pt(cmd.path.pts[k++]);
                    break;
                case Path::Op::close: out_ += 'Z'; break;
            }
        }
        out_ += '"';
        if (cmd.fill) {
            out_ += fmt::format(" fill=\"{}\"", to_hex(*cmd.fill));
            if (cmd.fill->a < 1) out_ += fmt::format(" fill-opacity=\"{}\"", num(cmd.fill->a));
        } else {
            out_ += " fill=\"none\"";
        }
        if (cmd.stroke) {
            const StrokeStyle& s = *cmd.stroke;
            out_ += fmt::format(" stroke=\"{}\" stroke-width=\"{}\"", to_hex(s.color), num(s.width));
            if (s.color.a < 1) out_ += fmt::format(" stroke-opacity=\"{}\"", num(s.color.a));
            if (!s.dashes.empty()) {
                out_ += " stroke-dasharray=\"";
                for (std::size_t i = 0; i < s.dashes.size(); ++i) {
                    if (i) out_ += ',';
                    out_ += num(s.dashes[i]);
                }
                out_ += '"';
            }
            out_ += s.cap == LineCap::butt ? " stroke-linecap=\"butt\""
                    : s.cap == LineCap::round ? " stroke-linecap=\"round\""
                                              : " stroke-linecap=\"square\"";
            // Cairo's default miter limit is 10, SVG's 4.
            out_ += s.join == LineJoin::miter ? " stroke-linejoin=\"miter\" stroke-miterlimit=\"10\""
                    : s.join == LineJoin::round ? " stroke-linejoin=\"round\""
                                                : " stroke-linejoin=\"bevel\"";
        }
        out_ += clip_attr;
        out_ += "/>\n";
    }

    void draw_text(const TextCommand& cmd) override {
        out_ += fmt::format("<text transform=\"translate({} {})", num(cmd.origin.x + dx_), num(cmd.origin.y + dy_));
        if (cmd.rotation != 0.0) out_ += fmt::format(" rotate({})", num(-cmd.rotation));
        out_ += fmt::format("\" fill=\"{}\"", to_hex(cmd.color));
        if (cmd.color.a < 1) out_ += fmt::format(" fill-opacity=\"{}\"", num(cmd.color.a));
        out_ += " xml:space=\"preserve\">";
        for (const TextRun& run : cmd.block.runs) {
            out_ += fmt::format("<tspan x=\"{}\" y=\"{}\" font-family=\"", num(run.x), num(run.baseline));
            escape_xml(out_, join_families(run.font.families, true));
            out_ += fmt::format("\" font-size=\"{}\"", num(run.font.size_pt));
            if (run.font.weight == FontWeight::bold) out_ += " font-weight=\"bold\"";
            if (run.font.slant == FontSlant::italic) out_ += " font-style=\"italic\"";
            out_ += '>';
            escape_xml(out_, run.text);
            out_ += "</tspan>";
        }
        out_ += "</text>\n";
    }

private:
    std::string clip_id(const Rect& r) {
        const auto key = std::make_tuple(r.x0, r.y0, r.x1, r.y1);
        auto it = clips_.find(key);
        if (it != clips_.end()) return it->second;
        const std::string id = fmt::format("clip{}", clips_.size() + 1);
        clips_.emplace(key, id);
        out_ += fmt::format("<clipPath id=\"{}\"><rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/></clipPath>\n", id,
                            num(r.x0 + dx_), num(r.y0 + dy_), num(r.width()), num(r.height()));
        return id;
    }

    std::string& out_;
    double dx_, dy_;
    std::map<std::tuple<double, double, double, double>, std::string> clips_;
};

}  // namespace

Rect tight_view(const Scene& scene, double pad_pt) {
    const Rect r = scene_bbox(scene);
    return {r.x0 - pad_pt, r.y0 - pad_pt, r.x1 + pad_pt, r.y1 + pad_pt};
}

PixelSize png_size(const Rect& view, double dpi) {
    const double s = dpi / 72.0;
    return {std::max(1, static_cast<int>(std::lround(view.width() * s))),
            std::max(1, static_cast<int>(std::lround(view.height() * s)))};
}

RasterMemory raster_memory() { return raster_pool().memory(); }

bool raster_memory_available(std::size_t bytes, bool from_drawings) {
    return raster_pool().would_grant((bytes + 3) / 4, from_drawings);
}

void expect_raster_memory(std::size_t bytes) { raster_pool().expect((bytes + 3) / 4); }

void release_idle_raster_memory() { raster_pool().release_idle(); }

RasterReservation::RasterReservation(std::size_t bytes) {
    if (reserved_buffer != nullptr) raster_pool().release(std::exchange(reserved_buffer, nullptr));
    reserved_buffer = raster_pool().try_acquire((bytes + 3) / 4);
}

RasterReservation::~RasterReservation() {
    if (reserved_buffer != nullptr) raster_pool().release(std::exchange(reserved_buffer, nullptr));
}

namespace {

// Draws the view of `scene` into a raster buffer and hands the pixels to
// `encode(pixels, width, height, stride, background)`, which must set every
// pixel back to the background. `path` names the image in messages.
template <typename Encode>
void draw_png(const Scene& scene, const Rect& view, double dpi, const std::string& path, Encode&& encode) {
    const PixelSize size = png_size(view, dpi);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width);
    const std::size_t words = static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(size.height);
    const std::uint32_t bg_pixel = opaque_pixel(scene.background);
    RasterLease lease(words, bg_pixel);
    RasterBuffer& raster = *lease;
    std::uint32_t* const pixels = raster.pixels.get();
    // Until the encoder has cleared it again, the buffer holds this image.
    raster.clean_words = 0;
    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                           CAIRO_FORMAT_ARGB32, size.width, size.height, stride));
    CairoPtr cr(cairo_create(surface.get()));
    const double s = dpi / 72.0;
    cairo_scale(cr.get(), s, s);
    cairo_translate(cr.get(), -view.x0, -view.y0);
    CairoRenderer renderer(cr.get());
    draw_on_background(scene, renderer, bg_pixel, 72.0 / dpi);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(fmt::format("cannot draw '{}': {}", path, cairo_status_to_string(cairo_status(cr.get()))));
    cairo_surface_flush(surface.get());
    surface.reset();
    encode(pixels, size.width, size.height, stride, bg_pixel);
    raster.clean_words = words;
}

}  // namespace

void write_png(const Scene& scene, const Rect& view, double dpi, const std::string& path, RowObserver* observer) {
    draw_png(scene, view, dpi, path, [&](std::uint32_t* pixels, int width, int height, int stride, std::uint32_t bg) {
        write_png_argb32_and_refill(path, pixels, width, height, stride, dpi, bg, observer);
    });
}

std::string png_image(const Scene& scene, const Rect& view, double dpi, const std::string& path,
                      RowObserver* observer, SpareThreads* spare) {
    std::string bytes;
    draw_png(scene, view, dpi, path, [&](std::uint32_t* pixels, int width, int height, int stride, std::uint32_t bg) {
        bytes = png_argb32_and_refill(path, pixels, width, height, stride, dpi, bg, observer, spare);
    });
    return bytes;
}

std::string svg_document(const Scene& scene, const Rect& view) {
    std::string out;
    out.reserve(1 << 20);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n";
    out += fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}pt\" height=\"{1}pt\" "
        "viewBox=\"0 0 {0} {1}\">\n",
        num(view.width()), num(view.height()));
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"{}\"/>\n", num(view.width()),
                       num(view.height()), to_hex(scene.background));
    SvgWriter writer(out, view);
    render_scene(scene, writer);
    out += "</svg>\n";
    return out;
}

void write_svg(const Scene& scene, const Rect& view, const std::string& path) {
    write_text_file(path, svg_document(scene, view));
}

}  // namespace mst::plot
