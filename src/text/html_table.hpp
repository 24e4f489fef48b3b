#pragma once
// HTML tables for the pages the program writes: a header row, one row per
// record, numeric columns set apart for alignment, and sort keys that a
// page's script can read. Cells and headers arrive as HTML: escaping what
// goes into them is the caller's (html_escaped).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mst {

struct HtmlColumn {
    std::string header;  // HTML
    std::string title;   // plain text, shown on pointing at the header; "" for none
    bool numeric = false;
};

struct HtmlCell {
    std::string html;
    std::optional<std::string> key;  // numeric sort key ("" = none: sorts last); nothing for a text cell
};

// A cell sorted by its text.
HtmlCell text_cell(std::string html);
// A cell sorted by `key`: a NaN key sorts last.
HtmlCell number_cell(std::string html, double key);

// A number as a script's parseFloat reads it back ("Infinity" for inf); ""
// for NaN.
std::string sort_key(double value);

// The table inside <div class="wide"> (so that a wide table scrolls on its
// own), with class `css_class` (and "sortable" when `sortable`): the header
// cells of numeric columns and their cells get class "n", a cell with a sort
// key gets it as data-v. `row_classes`, when given, holds a class (or "")
// per row. Every row ends with a line end.
std::string html_table(std::string_view css_class, const std::vector<HtmlColumn>& columns,
                       const std::vector<std::vector<HtmlCell>>& rows, bool sortable,
                       const std::vector<std::string>& row_classes = {});

}  // namespace mst
