#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace mst {

enum class Utf8Error { none, invalid_start_byte, invalid_continuation_byte, unexpected_end };

struct Utf8Sequence {
    std::size_t length;  // bytes of the sequence at the start; 0 when invalid
    Utf8Error error;
};

// The well-formed sequence at the start of non-empty `s`, or why there is none.
Utf8Sequence utf8_sequence(std::string_view s);

// Length of the well-formed sequence at the start of `s`; 0 when `s` is empty
// or does not start with one.
std::size_t utf8_sequence_length(std::string_view s);

// `text` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// `text` for a terminal: valid UTF-8 (as valid_utf8), with every control
// character but line feed and tab written as an escape ("\x1b", "\u009b"),
// so that a name cannot move the cursor, change colours or retitle the window.
std::string terminal_safe(std::string_view text);

// `text` as part of one line of a text file or the console: every line
// break in it written as an escape ("\n", "\r", "\x0b", "\x0c", "\u0085",
// "\u2028", "\u2029"), so that a name cannot begin a line of its own; all
// else as it is. For names (files, folders) put into log lines and reports.
std::string one_line(std::string_view text);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

}  // namespace mst
