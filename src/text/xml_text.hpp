#pragma once
// Texts for XML documents (the SVG figures): any text from outside (group
// and file names become tick labels, legend entries and titles) goes through
// append_xml_escaped before it is put into a document.

#include <string>
#include <string_view>

namespace mst {

// Appends `text` to `out` as XML 1.0 character data or as an attribute value
// in double quotes: & < > " become &amp; &lt; &gt; &quot;; a byte that starts
// no well-formed UTF-8 sequence, the control characters XML forbids (all
// below U+0020 but tab, line feed and carriage return) and the
// noncharacters U+FFFE and U+FFFF become U+FFFD, so that the document stays
// well-formed whatever a name holds.
//
// It differs from html_escaped (text/html_text.hpp) in three ways, each a
// rule of its own format: an apostrophe stays as it is (every attribute of
// the SVG is in double quotes, and html_escaped's "&#39;" would change the
// documents), DEL (U+007F) stays (XML allows it; HTML counts it among the
// control characters), and U+FFFE and U+FFFF are replaced (XML forbids them;
// HTML passes them on).
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace mst
