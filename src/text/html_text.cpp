/*
 * Prepares text for HTML pages: escaping for content and attributes, percent-encoding for links,
 * and padding that lines up the numbers of a column. The three functions share no state and return
 * new strings. html_escaped has to recognize UTF-8 sequences, because malformed bytes are
 * replaced, while url_path treats its input as plain bytes. decimal_aligned goes over its column
 * twice, first to find the widths and then to pad each text to them.
 */
#include "text/html_text.hpp"

#include <algorithm>

#include "text/number_text.hpp"
#include "text/utf8.hpp"

namespace mst {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    // An eighth on top is only a first guess at the growth; the string still grows when many
    // characters turn into references.
    out.reserve(text.size() + text.size() / 8);
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text);
            if (length == 0) {
                // Dropping a single byte keeps the loop moving and lets decoding resume at the
                // very next byte, so a valid character after a stray byte survives.
                out += kReplacement;
                text.remove_prefix(1);
            } else {
                out += text.substr(0, length);
                text.remove_prefix(length);
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n':
            case '\r': out += static_cast<char>(c); break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += kReplacement;
                } else {
                    out += static_cast<char>(c);
                }
        }
        text.remove_prefix(1);
    }
    return out;
}

std::string url_path(std::string_view relative_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(relative_path.size());
    for (const char ch : relative_path) {
        // Where char is signed, a byte from 0x80 up would be negative and its shift would index
        // outside kHex. As unsigned, 0xC3 gives 12 and 3, hence "%C3".
        const auto c = static_cast<unsigned char>(ch);
        // The slash stays, so folder levels remain separate path segments.
        if (is_unreserved(c) || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::vector<std::string> decimal_aligned(const std::vector<std::string>& column) {
    static constexpr std::string_view kFigureSpace = "\xE2\x80\x87";
    static constexpr std::string_view kPunctuationSpace = "\xE2\x80\x88";
    auto has_digit = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Widths count code points, not bytes. For "1.25", "10" and "-3.5" they come to 2 (from "10"
    // and "-3") and 3 (from ".25").
    std::size_t whole_width = 0, fraction_width = 0;  // the fraction's point included
    for (const std::string& text : column) {
        // Texts without a digit are left out of the measuring, so a long word does not widen the
        // column.
        if (!has_digit(text)) continue;
        // Without a point, find returns npos and min turns it into the text's length: the whole
        // text is then the integer part and the fraction is empty.
        const std::size_t point = std::min(text.find('.'), text.size());
        whole_width = std::max(whole_width, code_point_count(std::string_view(text).substr(0, point)));
        fraction_width = std::max(fraction_width, code_point_count(std::string_view(text).substr(point)));
    }
    std::vector<std::string> aligned;
    aligned.reserve(column.size());
    for (const std::string& text : column) {
        if (!has_digit(text)) {
            aligned.push_back(text);
            continue;
        }
        const std::size_t point = std::min(text.find('.'), text.size());
        const std::size_t whole = code_point_count(std::string_view(text).substr(0, point));
        const std::size_t fraction = code_point_count(std::string_view(text).substr(point));
        std::string out;
        for (std::size_t i = whole; i < whole_width; ++i) out += kFigureSpace;
        out += text;
        if (fraction == 0 && fraction_width > 0) out += kPunctuationSpace;
        // Starts at 1 for a text without a point, since the punctuation space already fills the
        // point's place. With a fraction width of 3, "10" gets that space and two figure spaces,
        // "-3.5" one figure space.
        for (std::size_t i = std::max<std::size_t>(fraction, 1); i < fraction_width; ++i) out += kFigureSpace;
        aligned.push_back(std::move(out));
    }
    return aligned;
}

}  // namespace mst
