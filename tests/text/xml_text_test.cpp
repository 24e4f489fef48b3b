#include "text/xml_text.hpp"

#include <string>

#include <gtest/gtest.h>

#include "text/html_text.hpp"

namespace mst {
namespace {

// Each text as the SVG must hold it and as an HTML page holds it: the two
// escapers agree but for the apostrophe, DEL and U+FFFE/U+FFFF, and SVG
// documents rely on their own rules (attributes in double quotes, XML's
// forbidden characters).
struct XmlCase {
    const char* name;
    std::string text;
    std::string xml;
    std::string html;
};

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
    const std::string fffd = "\xEF\xBF\xBD";
    const XmlCase cases[] = {
        {"plain text stays", "MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7"},
        {"empty", "", "", ""},
        {"markup and double quotes", "a&lt;b <x> \"q\"", "a&amp;lt;b &lt;x&gt; &quot;q&quot;",
         "a&amp;lt;b &lt;x&gt; &quot;q&quot;"},
        {"apostrophe stays in XML", "'s'", "'s'", "&#39;s&#39;"},
        {"CDATA end", "]]>", "]]&gt;", "]]&gt;"},
        {"tab and line ends stay", "a\tb\r\nc", "a\tb\r\nc", "a\tb\r\nc"},
        {"NUL and C0 controls become U+FFFD", std::string("a\0b\x01\x1b" "c", 6), "a" + fffd + "b" + fffd + fffd + "c",
         "a" + fffd + "b" + fffd + fffd + "c"},
        {"DEL stays in XML", "a\x7f" "b", "a\x7f" "b", "a" + fffd + "b"},
        {"C1 control U+0085 stays", "a\xC2\x85" "b", "a\xC2\x85" "b", "a\xC2\x85" "b"},
        {"noncharacters U+FFFE and U+FFFF become U+FFFD in XML", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd,
         "\xEF\xBF\xBE\xEF\xBF\xBF"},
        {"U+FFFD and U+FFFC stay", "\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBC"},
        {"a stray byte becomes U+FFFD", "caf\xE9", "caf" + fffd, "caf" + fffd},
        {"a cut sequence, one U+FFFD per byte", "\xED\x95", fffd + fffd, fffd + fffd},
        {"an overlong slash is no slash", "\xC0\xAF", fffd + fffd, fffd + fffd},
        {"a surrogate is not UTF-8", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
        {"Hangul and four-byte characters stay", "\xED\x95\x9C&\xF0\x9F\x98\x80", "\xED\x95\x9C&amp;\xF0\x9F\x98\x80",
         "\xED\x95\x9C&amp;\xF0\x9F\x98\x80"},
    };
    for (const XmlCase& c : cases) {
        std::string out = "<t>";  // appends, leaving what is there
        append_xml_escaped(out, c.text);
        EXPECT_EQ(out, "<t>" + c.xml) << c.name;
        EXPECT_EQ(html_escaped(c.text), c.html) << c.name;
    }
}

}  // namespace
}  // namespace mst
