/*
 * Compares the complete markup of html_table, line breaks included, and the keys that sort_key
 * gives for numbers. Any change to the generated markup has to be repeated in these expected
 * strings.
 */
#include "text/html_table.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

TEST(HtmlTable, MarksNumericColumnsSortKeysAndRowClasses) {
    // The label goes out as markup, so <sub> survives, while the title is escaped for its
    // attribute.
    const std::vector<HtmlColumn> columns{{"Name", "", false}, {"K<sub>d</sub>", "fitted \"Kd\"", true}};
    const std::vector<std::vector<HtmlCell>> rows{
        {text_cell("A"), number_cell("1.5", 1.5)},
        {text_cell("B"), number_cell("\u2014", std::nan(""))},
    };
    // The last argument runs parallel to the rows: an empty entry adds no class attribute. NaN
    // leaves data-v empty while the cell still shows its dash.
    EXPECT_EQ(html_table("results", columns, rows, true, {"", "failed"}),
              "<div class=\"wide\"><table class=\"results sortable\">\n"
              "<thead><tr><th>Name</th><th class=\"n\" title=\"fitted &quot;Kd&quot;\">K<sub>d</sub></th></tr></thead>\n"
              "<tbody>\n"
              "<tr><td>A</td><td class=\"n\" data-v=\"1.5\">1.5</td></tr>\n"
              "<tr class=\"failed\"><td>B</td><td class=\"n\" data-v=\"\">\u2014</td></tr>\n"
              "</tbody></table></div>\n");
}

TEST(HtmlTable, AnUnsortableTableWithoutRowsKeepsItsHeader) {
    EXPECT_EQ(html_table("files", {{"File", "", false}}, {}, false),
              "<div class=\"wide\"><table class=\"files\">\n<thead><tr><th>File</th></tr></thead>\n"
              "<tbody>\n</tbody></table></div>\n");
}

TEST(SortKey, ReadsBackWithParseFloat) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* key;
    } cases[] = {{1.5, "1.5"}, {1e-9, "1e-09"}, {-3.0, "-3"}, {inf, "Infinity"}, {-inf, "-Infinity"}, {std::nan(""), ""}};
    // JavaScript's parseFloat knows "Infinity" but not "inf", and turns an empty string into NaN,
    // so each key reads back as its value.
    for (const auto& c : cases) EXPECT_EQ(sort_key(c.value), c.key) << c.value;
}

}  // namespace
}  // namespace mst
