/*
 * Checks three ways of preparing text for a page: html_escaped for content and attributes,
 * url_path for links, and decimal_aligned for columns of numbers. The first two take arbitrary
 * bytes, so their cases include broken UTF-8 and NUL. The third works on a whole column at once,
 * because the padding of one entry depends on the others.
 */
#include "text/html_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

// Shared by the escaping and the URL tests; the name is printed when a case fails.
struct Case {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(HtmlEscaped, MakesAnyTextInertInContentAndAttributes) {
    // Each bad byte gets its own U+FFFD, so the cut two-byte sequence yields two. The case with a
    // NUL passes its length, 6, since the string would otherwise end at the NUL.
    const Case cases[] = {
        {"plain text stays", "MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7"},
        {"empty", "", ""},
        {"a script tag shows as text", "MST_data_<script>alert(1)</script>_pH7",
         "MST_data_&lt;script&gt;alert(1)&lt;/script&gt;_pH7"},
        {"ampersand first, so references are not escaped twice", "a&lt;b", "a&amp;lt;b"},
        {"both quotes, for either attribute quoting", "say \"hi\" or 'ho'", "say &quot;hi&quot; or &#39;ho&#39;"},
        {"an attribute cannot be left", "x\" onerror=\"alert(1)", "x&quot; onerror=&quot;alert(1)"},
        {"UTF-8 letters stay as they are", "\xED\x95\x9C\xEA\xB5\xAD \xC2\xB5M \xE2\x80\xB0", "\xED\x95\x9C\xEA\xB5\xAD \xC2\xB5M \xE2\x80\xB0"},
        {"a stray byte becomes U+FFFD", std::string("a\xFF" "b"), "a\xEF\xBF\xBD" "b"},
        {"a cut sequence becomes U+FFFD", std::string("\xED\x95"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong slash is no slash", std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"NUL and controls become U+FFFD", std::string("a\0b\x1b" "c\x7f", 6), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD"},
        {"tab and line ends stay", "a\tb\r\nc", "a\tb\r\nc"},
    };
    for (const Case& c : cases) EXPECT_EQ(html_escaped(c.text), c.expected) << c.name;
}

TEST(UrlPath, PercentEncodesEverythingButUnreservedLettersAndSlashes) {
    // Encoding works on bytes, not characters: one Korean letter becomes three escapes, and bytes
    // that are not UTF-8 pass through the same way instead of being replaced.
    const Case cases[] = {
        {"plain path", "Analysis_MST_data_A_pH7/MST_Superplot_Red.png", "Analysis_MST_data_A_pH7/MST_Superplot_Red.png"},
        {"blank, hash, question mark and percent", "a b#c?d%e.png", "a%20b%23c%3Fd%25e.png"},
        {"markup and quotes", "<script>\"'&.png", "%3Cscript%3E%22%27%26.png"},
        {"a colon cannot start a scheme", "javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"UTF-8 letters byte by byte", "\xED\x95\x9C.csv", "%ED%95%9C.csv"},
        {"bytes that are not UTF-8", std::string("\xFF\x00", 2), "%FF%00"},
    };
    for (const Case& c : cases) EXPECT_EQ(url_path(c.text), c.expected) << c.name;
}

TEST(DecimalAligned, PadsWholePartsLeftAndFractionsRight) {
    const std::string fs = "\xE2\x80\x87";  // figure space
    const std::string ps = "\xE2\x80\x88";  // punctuation space
    // "1235" sets 4 whole places and "0.0453" sets 4 decimals, so each number grows to 9 code
    // points. "7" gets three figure spaces before it, then a punctuation space in place of the
    // point and four figure spaces.
    const std::vector<std::string> column{"32.5", "1235", "0.0453", "\xE2\x80\x94", "inf", "7"};
    const std::vector<std::string> expected{
        fs + fs + "32.5" + fs + fs + fs,  // 4 whole places, "." and 4 decimals
        "1235" + ps + fs + fs + fs + fs,
        fs + fs + fs + "0.0453",
        "\xE2\x80\x94",  // no digit: left alone
        "inf",
        fs + fs + fs + "7" + ps + fs + fs + fs + fs,
    };
    EXPECT_EQ(decimal_aligned(column), expected);
    // Every aligned text of the column is equally long, in code points.
    EXPECT_EQ(decimal_aligned({"1.5", "10"}), (std::vector<std::string>{fs + "1.5", "10" + ps + fs}));
    // With no fraction in the column, nothing is reserved on the right for a point or decimals.
    EXPECT_EQ(decimal_aligned({"3", "12"}), (std::vector<std::string>{fs + "3", "12"}));
    EXPECT_EQ(decimal_aligned({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace mst
