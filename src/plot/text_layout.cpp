// Text layout: lines, runs and math segments measured through Pango.
#include "plot/text_layout.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <mutex>

#include "plot/style.hpp"

namespace mst::plot {
namespace {

// Loads the process's one font configuration, once, whichever thread first
// needs it. A configuration that cannot be read leaves fontconfig with its
// built-in defaults; text is then set with whatever fonts those find, as when
// Pango loaded it by itself.
// Pango starts a thread of its own the first time a font map is made (once
// per process) and ends the process when the system refuses it: a first font
// map made here, by the first caller (the program's font check, before its
// own threads start), has that thread started while threads are to be had.
void load_font_configuration() {
    static std::once_flag once;
    std::call_once(once, [] {
        FcInit();
        g_object_unref(pango_cairo_font_map_new());
    });
}

// The measuring context of the calling thread: 72 units per inch, so that a
// Pango unit is a point; no hinting and no rounding, so that the layout is the
// same at every output scale (PNG at 600 dpi, SVG, bounding boxes). It has a
// font map of its own: a Pango font map and everything made from it may only
// be used by one thread at a time.
class ShapingContext {
public:
    ShapingContext() {
        load_font_configuration();
        PangoFontMap* map = pango_cairo_font_map_new();
        context_ = pango_font_map_create_context(map);
        g_object_unref(map);  // the context holds its own reference
        pango_cairo_context_set_resolution(context_, 72.0);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, fo);
        cairo_font_options_destroy(fo);
        pango_context_set_round_glyph_positions(context_, FALSE);
    }
    ~ShapingContext() { g_object_unref(context_); }
    ShapingContext(const ShapingContext&) = delete;
    ShapingContext& operator=(const ShapingContext&) = delete;

    // The context, shaping for `language` (a tag such as "ko").
    PangoContext* get(const std::string& language) {
        if (language != language_) {
            pango_context_set_language(context_, pango_language_from_string(language.c_str()));
            language_ = language;
        }
        return context_;
    }

private:
    PangoContext* context_ = nullptr;
    std::string language_;
};

}  // namespace

bool any_font_installed() {
    load_font_configuration();
    for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
        const FcFontSet* fonts = FcConfigGetFonts(nullptr, set);
        if (fonts != nullptr && fonts->nfont > 0) return true;
    }
    return false;
}

namespace {

PangoContext* thread_context() {
    thread_local ShapingContext context;
    return context.get(plot_style().text_language);
}

struct Measured {
    std::shared_ptr<PangoLayout> layout;
    double width = 0.0;
    Rect ink;  // relative to the baseline origin
};

Measured measure(PangoContext* ctx, const std::string& text, const FontSpec& font) {
    Measured m;
    m.layout.reset(pango_layout_new(ctx), [](PangoLayout* l) { g_object_unref(l); });
    PangoFontDescription* desc = pango_font_description_new();
    const std::string families = join_families(font.families, false);
    pango_font_description_set_family(desc, families.c_str());
    pango_font_description_set_weight(desc, font.weight == FontWeight::bold ? PANGO_WEIGHT_BOLD
                                                                              : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.slant == FontSlant::italic ? PANGO_STYLE_ITALIC
                                                                            : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(desc, font.size_pt * PANGO_SCALE);
    pango_layout_set_font_description(m.layout.get(), desc);
    pango_font_description_free(desc);
    pango_layout_set_text(m.layout.get(), text.data(), static_cast<int>(text.size()));
    PangoRectangle ink, logical;
    pango_layout_get_extents(m.layout.get(), &ink, &logical);
    const double baseline = pango_layout_get_baseline(m.layout.get()) / double(PANGO_SCALE);
    m.width = logical.width / double(PANGO_SCALE);
    if (ink.width > 0 && ink.height > 0) {
        m.ink = {ink.x / double(PANGO_SCALE), ink.y / double(PANGO_SCALE) - baseline,
                 (ink.x + ink.width) / double(PANGO_SCALE),
                 (ink.y + ink.height) / double(PANGO_SCALE) - baseline};
    }
    return m;
}

enum class Role { plain, math_italic, math_upright };

struct Atom {
    std::string text;
    Role role = Role::plain;
    double scale = 1.0;  // of the base size
    double rise = 0.0;   // baseline shift upwards, in units of the base size
};

// Shifts of sub- and superscripts, in units of the parent size.
constexpr double SCRIPT_SCALE = 0.7;
constexpr double SUBSCRIPT_DROP = 0.22;
constexpr double SUPERSCRIPT_RISE = 0.42;

std::size_t utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

std::string symbol_for(const std::string& cmd) {
    static const std::pair<const char*, const char*> table[] = {
        {"pm", "\u00b1"}, {"times", "\u00d7"}, {"cdot", "\u00b7"}, {"alpha", "\u03b1"},
        {"beta", "\u03b2"}, {"mu", "\u03bc"},  {"sqrt", "\u221a"}, {"%", "%"},
        {"$", "$"},        {"_", "_"},        {"{", "{"},         {"}", "}"},
        {",", "\u2009"},   {" ", " "}};
    for (const auto& [name, sym] : table)
        if (cmd == name) return sym;
    return "\\" + cmd;
}

class MathParser {
public:
    MathParser(std::string_view s, std::vector<Atom>& out) : s_(s), out_(out) {}

    void parse_sequence(double scale, double rise, bool upright, bool until_brace) {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '}') {
                ++i_;
                if (until_brace) return;
                continue;
            }
            if (c == '_' || c == '^') {
                ++i_;
                const double shift = (c == '_' ? -SUBSCRIPT_DROP : SUPERSCRIPT_RISE) * scale;
                parse_item(scale * SCRIPT_SCALE, rise + shift, upright);
                continue;
            }
            parse_item(scale, rise, upright);
        }
    }

private:
    void parse_item(double scale, double rise, bool upright) {
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            parse_sequence(scale, rise, upright, true);
            return;
        }
        if (c == ' ') {
            ++i_;
            return;
        }
        if (c == '\\') {
            ++i_;
            std::string cmd;
            while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) cmd += s_[i_++];
            if (cmd.empty() && i_ < s_.size()) cmd = std::string(1, s_[i_++]);
            if (cmd == "mathdefault" || cmd == "mathrm" || cmd == "text") {
                while (i_ < s_.size() && s_[i_] == ' ') ++i_;
                parse_item(scale, rise, true);
                return;
            }
            emit(symbol_for(cmd), upright ? Role::math_upright : Role::math_upright, scale, rise);
            return;
        }
        const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(c)), s_.size() - i_);
        std::string ch(s_.substr(i_, n));
        i_ += n;
        const bool letter = n == 1 && std::isalpha(static_cast<unsigned char>(c));
        emit(ch, (letter && !upright) ? Role::math_italic : Role::math_upright, scale, rise);
    }

    void emit(const std::string& text, Role role, double scale, double rise) {
        if (!out_.empty() && out_.back().role == role && out_.back().scale == scale &&
            out_.back().rise == rise) {
            out_.back().text += text;
            return;
        }
        out_.push_back({text, role, scale, rise});
    }

    std::string_view s_;
    std::vector<Atom>& out_;
    std::size_t i_ = 0;
};

// Splits one line into atoms: plain text outside dollar pairs, math inside.
std::vector<Atom> parse_line(std::string_view line, bool math) {
    std::vector<Atom> atoms;
    auto add_plain = [&](std::string text) {
        if (text.empty()) return;
        if (!atoms.empty() && atoms.back().role == Role::plain) {
            atoms.back().text += text;
        } else {
            atoms.push_back({std::move(text), Role::plain, 1.0, 0.0});
        }
    };
    // Unescaped dollar signs.
    std::vector<std::size_t> dollars;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '$') {
            ++i;
            continue;
        }
        if (line[i] == '$') dollars.push_back(i);
    }
    auto unescape = [](std::string_view t) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '$') continue;
            out += t[i];
        }
        return out;
    };
    if (!math || dollars.size() < 2 || dollars.size() % 2 != 0) {
        add_plain(math ? unescape(line) : std::string(line));
        return atoms;
    }
    std::size_t pos = 0;
    for (std::size_t k = 0; k + 1 < dollars.size(); k += 2) {
        add_plain(unescape(line.substr(pos, dollars[k] - pos)));
        std::string_view inner = line.substr(dollars[k] + 1, dollars[k + 1] - dollars[k] - 1);
        MathParser(inner, atoms).parse_sequence(1.0, 0.0, false, false);
        pos = dollars[k + 1] + 1;
    }
    add_plain(unescape(line.substr(pos)));
    return atoms;
}

FontSpec font_for(Role role, double size, FontWeight weight) {
    const PlotStyle& st = plot_style();
    switch (role) {
        case Role::plain: return {st.font_family, size, weight, FontSlant::upright};
        case Role::math_italic: return {{st.math_italic_family}, size, FontWeight::normal, FontSlant::italic};
        case Role::math_upright: return {st.sans_serif, size, FontWeight::normal, FontSlant::upright};
    }
    return {};
}

Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool is_empty(const Rect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

}  // namespace

TextBlock layout_text(std::string_view raw_text, const TextProps& props) {
    // Pango warns on the console about text that is not UTF-8.
    const std::string repaired = valid_utf8(raw_text);
    const std::string_view text = repaired;
    PangoContext* ctx = thread_context();
    const FontSpec base_font = font_for(Role::plain, props.size_pt, props.weight);
    const Measured lp = measure(ctx, "lp", base_font);
    const double lp_ascent = -lp.ink.y0;
    const double lp_descent = lp.ink.y1;
    const double min_pitch = lp_ascent * props.line_spacing;

    struct LineRuns {
        std::vector<TextRun> runs;
        double width = 0.0, ascent = 0.0, descent = 0.0;
    };
    std::vector<LineRuns> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        LineRuns lr;
        lr.ascent = lp_ascent;
        lr.descent = lp_descent;
        double x = 0.0;
        for (const Atom& atom : parse_line(line, props.math)) {
            const double size = props.size_pt * atom.scale;
            const FontSpec font = font_for(atom.role, size, props.weight);
            Measured m = measure(ctx, atom.text, font);
            TextRun run;
            run.text = atom.text;
            run.font = font;
            run.x = x;
            run.baseline = -atom.rise * props.size_pt;  // relative to the line's baseline for now
            run.width = m.width;
            run.ink = m.ink;
            run.layout = std::move(m.layout);
            if (!is_empty(run.ink)) {
                lr.ascent = std::max(lr.ascent, -(run.ink.y0 + run.baseline));
                lr.descent = std::max(lr.descent, run.ink.y1 + run.baseline);
            }
            x += m.width;
            lr.runs.push_back(std::move(run));
        }
        lr.width = x;
        lines.push_back(std::move(lr));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }

    TextBlock block;
    for (const auto& l : lines) block.width = std::max(block.width, l.width);
    double baseline = 0.0;
    bool first_ink = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LineRuns& l = lines[i];
        if (i == 0)
            baseline = l.ascent;
        else
            baseline += lines[i - 1].descent + std::max(min_pitch, l.ascent * props.line_spacing);
        const double offset = props.multi_align == TextAlign::left     ? 0.0
                              : props.multi_align == TextAlign::center ? (block.width - l.width) / 2
                                                                       : block.width - l.width;
        for (TextRun& run : l.runs) {
            run.x += offset;
            run.baseline += baseline;
            if (!is_empty(run.ink)) {
                const Rect abs{run.x + run.ink.x0, run.baseline + run.ink.y0, run.x + run.ink.x1,
                               run.baseline + run.ink.y1};
                block.ink = first_ink ? abs : unite(block.ink, abs);
                first_ink = false;
            }
            block.runs.push_back(std::move(run));
        }
        if (i == 0) block.first_baseline = baseline;
        block.last_baseline = baseline;
    }
    block.height = baseline + lines.back().descent;
    return block;
}

Rect text_extent(const TextBlock& block) {
    Rect r{0, 0, block.width, block.height};
    if (!is_empty(block.ink)) r = unite(r, block.ink);
    return r;
}

int unknown_glyph_count(const TextBlock& block) {
    int n = 0;
    for (const auto& run : block.runs)
        if (run.layout) n += pango_layout_get_unknown_glyphs_count(run.layout.get());
    return n;
}

}  // namespace mst::plot
