/*
 * Checks UTF-8 decoding and the three text repairs built around it. utf8_sequence judges the
 * sequence at the start of a text, and valid_utf8 replaces bad bytes with U+FFFD. terminal_safe
 * does that too and also escapes control characters, while one_line escapes only line breaks. The
 * last check chains the two, since each leaves alone something the other escapes.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace mst {
namespace {

// A failed case expects length 0 along with the error, so a caller that advances by the length has
// to handle 0 or it would not move on.
struct SequenceCase {
    const char* what;
    std::string bytes;
    std::size_t length;
    Utf8Error error;
};

TEST(Utf8Sequence, AcceptsWellFormedAndNamesWhyOthersFail) {
    // The second byte's allowed range depends on the lead: E0 needs A0 or higher, ED at most 9F
    // and F4 at most 8F. That is why E0 80, ED A0 and F4 90 fail as continuation bytes, although
    // 80, A0 and 90 would be fine after other leads.
    const SequenceCase cases[] = {
        {"ascii", "A", 1, Utf8Error::none},
        {"two bytes", "\xC2\xB1", 2, Utf8Error::none},
        {"per mille", "\xE2\x80\xB0", 3, Utf8Error::none},
        {"hangul then more", "\xED\x95\x9C" "x", 3, Utf8Error::none},
        {"four bytes", "\xF0\x9F\x98\x80", 4, Utf8Error::none},
        {"cp1252 per mille", "\x89", 0, Utf8Error::invalid_start_byte},
        {"overlong two-byte lead", "\xC0\xAF", 0, Utf8Error::invalid_start_byte},
        {"beyond U+10FFFF lead", "\xF5\x80\x80\x80", 0, Utf8Error::invalid_start_byte},
        {"overlong three bytes", "\xE0\x80\xAF", 0, Utf8Error::invalid_continuation_byte},
        {"surrogate", "\xED\xA0\x80", 0, Utf8Error::invalid_continuation_byte},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, Utf8Error::invalid_continuation_byte},
        {"ascii after lead", "\xC3" "A", 0, Utf8Error::invalid_continuation_byte},
        {"truncated", "\xE2\x80", 0, Utf8Error::unexpected_end},
    };
    for (const auto& c : cases) {
        const Utf8Sequence seq = utf8_sequence(c.bytes);
        EXPECT_EQ(seq.length, c.length) << c.what;
        EXPECT_EQ(seq.error, c.error) << c.what;
    }
    EXPECT_EQ(utf8_sequence_length(""), 0u);
}

TEST(ValidUtf8, ReplacesEachBadByteAndKeepsTheRest) {
    EXPECT_EQ(valid_utf8("MST_data_\xED\x95\x9C"), "MST_data_\xED\x95\x9C");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x89 escape.
    EXPECT_EQ(valid_utf8("a\x89" "b"), "a\xEF\xBF\xBD" "b");
    // A cut sequence gives one U+FFFD per byte, so two bytes become two replacements.
    EXPECT_EQ(valid_utf8("\xE2\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace mst

namespace mst {
namespace {

struct TerminalCase {
    const char* name;
    std::string in;
    std::string out;
};

// U+009B is valid UTF-8 (C2 9B) and gets escaped, whereas a byte that is not valid UTF-8 becomes
// U+FFFD. In the last case C3 lacks its continuation byte, so only C3 is replaced and the "("
// after it survives.
TEST(TerminalSafe, EscapesControlsAndRepairsBrokenUtf8) {
    const TerminalCase cases[] = {
        {"plain and non-ascii", "MST_data_\ud55c\uad6d \u2030 \u00b1", "MST_data_\ud55c\uad6d \u2030 \u00b1"},
        {"line feed and tab stay", "a\nb\tc", "a\nb\tc"},
        {"escape sequence", "x\x1b[2Jy", "x\\x1b[2Jy"},
        {"bell and carriage return", "\a\r", "\\x07\\x0d"},
        {"delete", "a\x7f", "a\\x7f"},
        {"c1 control", "a\u009b31m", "a\\u009b31m"},
        {"invalid bytes", std::string("a\xff\xc3(b"), "a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
    };
    for (const TerminalCase& c : cases) EXPECT_EQ(terminal_safe(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace mst

namespace mst {
namespace {

// A name with a line break in it cannot start a line of its own in a log or
// a report: each break is written as its escape, everything else stays.
TEST(OneLine, WritesEveryLineBreakAsAnEscapeAndKeepsTheRest) {
    const TerminalCase cases[] = {
        {"plain and non-ascii", "MST_data_\ud55c\uad6d \u2030 \u00b1\tx", "MST_data_\ud55c\uad6d \u2030 \u00b1\tx"},
        {"forged log line", "a.csv\n[12:00:00] >>> Analysis Complete.", "a.csv\\n[12:00:00] >>> Analysis Complete."},
        {"carriage return", "a\r\nb", "a\\r\\nb"},
        {"vertical tab and form feed", "a\vb\fc", "a\\x0bb\\x0cc"},
        {"unicode line breaks", "a\u0085b\u2028c\u2029d", "a\\u0085b\\u2028c\\u2029d"},
        {"other controls are the terminal's business", "x\x1b[2Jy", "x\x1b[2Jy"},
        {"neighbours of the breaks stay", "\u2027\u202a\u0084", "\u2027\u202a\u0084"},
    };
    for (const TerminalCase& c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.name;
    // one_line has to take part because terminal_safe keeps line feeds. The backslash it writes is
    // not escaped again by the second pass.
    EXPECT_EQ(terminal_safe(one_line("a\n\x1b")), "a\\n\\x1b");
}

}  // namespace
}  // namespace mst
