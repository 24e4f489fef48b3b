/*
 * Strict UTF-8 checking and three ways of making a text fit to print. The checking rests on
 * utf8_sequence, which judges the bytes at the start of a text; valid_utf8 and is_valid_utf8 walk
 * along by the length it gives. terminal_safe repairs the text first and then escapes control
 * characters, while one_line looks only for line breaks and copies all other bytes, valid or not.
 */
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace mst {

Utf8Sequence utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {1, Utf8Error::none};
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could start only overlong forms, so they end up as invalid start bytes, like stray
    // continuation bytes and F5 upward.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {0, Utf8Error::invalid_start_byte};
    }
    for (std::size_t k = 1; k < n; ++k) {
        // A text cut short is told apart from a wrong byte: E2 82 alone ends here, E2 41 fails the
        // range check below.
        if (k >= s.size()) return {0, Utf8Error::unexpected_end};
        const unsigned char b = byte(k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {0, Utf8Error::invalid_continuation_byte};
    }
    return {n, Utf8Error::none};
}

std::size_t utf8_sequence_length(std::string_view s) {
    return s.empty() ? 0 : utf8_sequence(s).length;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // One byte only, so that the next one is judged afresh: E2 82 41 becomes two U+FFFD
            // and then "A".
            ++i;
        } else {
            out += text.substr(i, n);
            i += n;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string terminal_safe(std::string_view text) {
    // After this repair a C2 below is sure to be a start byte with its continuation byte behind
    // it, and a lone 9B has become U+FFFD.
    const std::string valid = valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 && c != '\n' && c != '\t') {
            out += fmt::format("\\x{:02x}", c);
            ++i;
        } else if (c == 0x7f) {
            out += "\\x7f";
            ++i;
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
            // U+0080 .. U+009F, the C1 controls (CSI among them).
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(valid[i + 1]));
            i += 2;
        } else {
            out += valid[i];
            ++i;
        }
    }
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const std::string_view rest = text.substr(i);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\v' || c == '\f') {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else if (rest.starts_with("\xC2\x85")) {
            out += "\\u0085";
            // The loop's own increment covers the remaining byte of the sequence.
            ++i;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace mst
