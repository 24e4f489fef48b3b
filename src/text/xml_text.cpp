// Texts for XML documents (the SVG figures): escaping text from outside.
#include "text/xml_text.hpp"

#include "text/utf8.hpp"

namespace mst {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Walks the text one well-formed sequence at a time, so a character is kept, escaped or replaced
// as a whole.
void append_xml_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out += REPLACEMENT_CHARACTER;
            // Skipping a single byte keeps a good character that follows a bad one.
            ++i;
            continue;
        }
        const std::string_view ch = text.substr(i, n);
        i += n;
        // One-byte sequences are ASCII, where all the markup characters and the forbidden control
        // characters lie.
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
        // These two are well-formed UTF-8, so the length check above lets them through and they
        // need a test of their own.
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF")
            out += REPLACEMENT_CHARACTER;
        else
            out += ch;
    }
}

}  // namespace mst
