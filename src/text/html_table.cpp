// HTML tables: headers, cells, sort keys.
#include "text/html_table.hpp"

#include <cmath>

#include <fmt/format.h>

#include "text/html_text.hpp"

namespace mst {

HtmlCell text_cell(std::string html) { return HtmlCell{std::move(html), std::nullopt}; }

// The key is set even for NaN, where it is an empty text, so the cell still counts as one with a
// sort key, unlike the result of text_cell.
HtmlCell number_cell(std::string html, double key) { return HtmlCell{std::move(html), sort_key(key)}; }

std::string sort_key(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Without a precision the shortest digits that read back as the same double are written, so
    // two values that look equal in the rounded cell text still sort apart.
    return fmt::format("{}", value);
}

std::string html_table(std::string_view css_class, const std::vector<HtmlColumn>& columns,
                       const std::vector<std::vector<HtmlCell>>& rows, bool sortable,
                       const std::vector<std::string>& row_classes) {
    std::string out = fmt::format("<div class=\"wide\"><table class=\"{}{}\">\n<thead><tr>", css_class,
                                  sortable ? " sortable" : "");
    for (const HtmlColumn& c : columns) {
        out += fmt::format("<th{}{}>{}</th>", c.numeric ? " class=\"n\"" : "",
                           c.title.empty() ? "" : fmt::format(" title=\"{}\"", html_escaped(c.title)), c.header);
    }
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<HtmlCell>& row = rows[r];
        // `row_classes` may be shorter than `rows`; rows past its end get a plain <tr>.
        const bool has_class = r < row_classes.size() && !row_classes[r].empty();
        out += has_class ? fmt::format("<tr class=\"{}\">", row_classes[r]) : std::string("<tr>");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const HtmlCell& cell = row[i];
            // A row longer than `columns` keeps its extra cells, unaligned; a shorter one is not
            // filled up.
            const bool numeric = i < columns.size() && columns[i].numeric;
            // This tests whether a key is present, not whether it holds text: a NaN cell gets
            // data-v="", a text cell no attribute.
            out += fmt::format("<td{}{}>{}</td>", numeric ? " class=\"n\"" : "",
                               cell.key ? fmt::format(" data-v=\"{}\"", *cell.key) : "", cell.html);
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    return out;
}

}  // namespace mst
