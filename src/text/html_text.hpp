#pragma once
// Texts for HTML pages: any text from outside (file and folder names, the
// command line, file contents) goes through html_escaped before it is put
// into a page, and every relative link through url_path.

#include <string>
#include <string_view>
#include <vector>

namespace mst {

// `text` safe as element content and as a quoted attribute value: & < > " '
// become character references; a byte that starts no well-formed UTF-8
// sequence, NUL and the other control characters except tab, line feed and
// carriage return become U+FFFD.
std::string html_escaped(std::string_view text);

// A relative file path as the path of a relative URL: every byte but the
// letters and digits of ASCII, "-", ".", "_", "~" and "/" is percent-encoded
// (the bytes of UTF-8 letters included), so that names holding "#", "?",
// "%", ":", blanks or quotes still name their file. Needs no further
// escaping inside an attribute.
std::string url_path(std::string_view relative_path);

// The number texts of one table column, padded so that, set right-aligned
// in a font with figures of one width, their decimal points line up: the
// part before the first "." is padded on the left with figure spaces
// (U+2007), the part after it on the right, and a text without a point gets
// a punctuation space (U+2008) in its place when others have one. Texts
// without a digit ("\u2014", "inf") are left as they are.
std::vector<std::string> decimal_aligned(const std::vector<std::string>& column);

}  // namespace mst
