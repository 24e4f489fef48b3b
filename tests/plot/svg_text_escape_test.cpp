// SVG text content: names (group folder names become tick labels) may hold
// markup characters, control characters and bytes that are not UTF-8; the
// document must stay well-formed XML and keep the text as text.

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <string_view>

#include "plot/figure.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

struct EscapeCase {
    const char* what;
    std::string label;     // as the program receives it
    std::string expected;  // as the SVG must hold it
};

class SvgTextEscape : public testing::ArialFonts, public ::testing::WithParamInterface<EscapeCase> {};

// The SVG of a figure whose only x tick label is `label` (a category axis, as
// in the comparison plot) and which repeats it as a free text.
std::string svg_with_label(const std::string& label) {
    Figure fig = make_figure(4, 3);
    Axes& ax = add_axes(fig);
    set_xlim(ax, 0.5, 1.5);
    set_ylim(ax, 0, 1);
    ax.x.tick_positions = {1.0};
    ax.x.tick_labels = {label};
    ax.x.tick_label_rotation = 45.0;
    ax.x.tick_label_ha = HAlign::right;
    text(ax, 0.5, 0.5, label, {}, Coord::axes);
    const Scene scene = build_scene(fig);
    return svg_document(scene, tight_view(scene, 7.2));
}

// Characters XML 1.0 forbids: C0 controls other than tab, LF and CR.
bool has_forbidden_control(std::string_view doc) {
    for (char c : doc) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

std::size_t count(std::string_view doc, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = doc.find(needle); at != std::string_view::npos; at = doc.find(needle, at + 1)) ++n;
    return n;
}

TEST_P(SvgTextEscape, TextStaysTextInAWellFormedDocument) {
    const EscapeCase& c = GetParam();
    const std::string svg = svg_with_label(c.label);
    EXPECT_TRUE(g_utf8_validate(svg.data(), static_cast<gssize>(svg.size()), nullptr)) << c.what;
    EXPECT_FALSE(has_forbidden_control(svg)) << c.what;
    // Tick label and free text, each a tspan holding the escaped name.
    EXPECT_EQ(count(svg, ">" + c.expected + "</tspan>"), 2u) << c.what;
    // Every element the writer opens is one it closes: a stray '<' or '&'
    // from a name would break this balance.
    EXPECT_EQ(count(svg, "<text "), count(svg, "</text>")) << c.what;
    EXPECT_EQ(count(svg, "<"), count(svg, ">")) << c.what;
    for (std::size_t at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1)) {
        const std::string_view rest = std::string_view(svg).substr(at);
        EXPECT_TRUE(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                    rest.starts_with("&quot;"))
            << c.what << ": " << rest.substr(0, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SvgTextEscape,
    ::testing::Values(
        EscapeCase{"markup", "MST_data_A&B <x> \"q\" 's'", "MST_data_A&amp;B &lt;x&gt; &quot;q&quot; 's'"},
        EscapeCase{"cdata end", "MST_data_]]>", "MST_data_]]&gt;"},
        EscapeCase{"hangul", "MST_data_\xed\x95\x9c\xea\xb5\xad&\xec\x83\x98",
                   "MST_data_\xed\x95\x9c\xea\xb5\xad&amp;\xec\x83\x98"},
        EscapeCase{"control characters", "MST_data_ctl\x01\x1b", "MST_data_ctl\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"latin-1 byte", "MST_data_caf\xe9", "MST_data_caf\xef\xbf\xbd"},
        EscapeCase{"truncated sequence", "MST_data_\xed\x95", "MST_data_\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"overlong slash", "MST_data_\xc0\xaf", "MST_data_\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"surrogate", "MST_data_\xed\xa0\x80", "MST_data_\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeCase{"noncharacter U+FFFF", "MST_data_\xef\xbf\xbf", "MST_data_\xef\xbf\xbd"},
        EscapeCase{"four-byte character", "MST_data_\xf0\x9f\x98\x80", "MST_data_\xf0\x9f\x98\x80"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Text that is not UTF-8 is repaired before it reaches the text shaper, which
// would otherwise print a warning on the console; the runs hold the repair.
TEST(TextLayoutRepair, NonUtf8TextIsRepairedWithoutWarnings) {
    struct Case {
        std::string raw, repaired;
    } const cases[] = {
        {"caf\xe9", "caf\xef\xbf\xbd"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},  // the euro sign stays
    };
    int warnings = 0;
    const guint handler = g_log_set_handler(
        "Pango", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &warnings);
    for (const Case& c : cases) {
        EXPECT_EQ(valid_utf8(c.raw), c.repaired);
        const TextBlock block = layout_text(c.raw, {.size_pt = 8.0});
        std::string joined;
        for (const TextRun& run : block.runs) joined += run.text;
        EXPECT_EQ(joined, c.repaired);
    }
    g_log_remove_handler("Pango", handler);
    EXPECT_EQ(warnings, 0);
}

}  // namespace
}  // namespace mst::plot
