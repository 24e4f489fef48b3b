/*
 * Builds one HTML page about a finished run, with style and script inline, and a folder of smaller
 * figure copies that it shows. write_run_overview first has make_overview_images produce the
 * copies on several threads, then run_overview_html joins the sections into one string, which is
 * written out. The sections share a Page (folder and settings) and a list of GroupView in the
 * order of the groups, so one index means the same condition in views, images and anchors.
 * Figures, captions and reports are looked up on disk while the page is built, so they must be
 * written earlier.
 */
#include "run/run_overview.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "compare/comparison_figure.hpp"
#include "compare/comparison_layout.hpp"
#include "compare/comparison_plot.hpp"
#include "compare/anova_report.hpp"
#include "compare/group_summary.hpp"
#include "group/result_quality.hpp"
#include "base/ordered_tasks.hpp"
#include "plot/png_decoder.hpp"
#include "run/build_info.hpp"
#include "stats/hypothesis_tests.hpp"
#include "text/atomic_file.hpp"
#include "text/html_text.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"

namespace fs = std::filesystem;

namespace mst {

namespace {

// Shown for a missing value, and also compared against by aligned_intervals and aligned_pm to
// recognise one. The texts of a column must therefore use this constant and not a dash of their
// own.
constexpr std::string_view kDash = "\u2014";
constexpr std::string_view kEnDash = "\u2013";

// For plain text on its way into HTML, element or attribute. Apply it once: a second pass would
// show the reader the entities. Strings that already hold markup, such as the results of
// flag_badges or file_link, must not go through it.
std::string esc(std::string_view text) { return html_escaped(text); }

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A file that cannot be opened gives an empty string and no exception, because the stream iterator
// is then at its end from the start.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- numbers --------------------------------------------------------------------------

bool missing(double value) { return std::isnan(value); }

// Three significant digits, at most six decimals ("32.5", "1235", "0.0453").
std::string significant(double value) {
    // NaN is the mark for "no number" throughout this code; it is turned into a dash here, so
    // callers can pass values on without testing them.
    if (missing(value)) return std::string(kDash);
    // Zero and the infinities have no usable logarithm, so they must leave before the next line.
    if (!std::isfinite(value) || value == 0.0) return fixed(value, 1);
    // The power of ten of the first digit sets the number of decimals. 32.5 has magnitude 1 and
    // gets 2 - 1 = 1 decimal; 1234.6 has magnitude 3, and -1 is clamped to 0, giving "1235";
    // 0.04531 has magnitude -2 and gets 4, giving "0.0453". Below about 1e-4 the clamp to six
    // decimals costs significant digits.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    return fixed(value, std::clamp(2 - magnitude, 0, 6));
}

// For columns with a fixed number of decimals, such as pKd and R²; significant is for values that
// span orders of magnitude.
std::string decimals(double value, int places) { return missing(value) ? std::string(kDash) : fixed(value, places); }

std::string p_text(double p) { return missing(p) ? std::string(kDash) : format_p_value(p); }

// "p = 0.042" or "p < 0.001".
std::string p_phrase(double p) {
    // A p-value below the formatter's smallest step comes as text that starts with "<"; that sign
    // then takes the place of the equals sign, so the page does not read "p = <0.001".
    const std::string text = p_text(p);
    return text.starts_with("<") ? "p < " + text.substr(1) : "p = " + text;
}

// The text with its first letter capitalised (ASCII).
std::string sentence(std::string_view text) {
    // Only the bytes a to z are changed, so a first letter outside ASCII, whose UTF-8 bytes are
    // all above that range, is left whole.
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// A concentration with the unit that keeps it between 1 and 1000, three
// significant digits, trailing zeros dropped ("10 µM", "153 pM").
std::string concentration_display(double molar) {
    // No unit can bring zero, a negative number or a non-finite one between 1 and 1000, so these
    // are printed as they are, in M.
    if (!std::isfinite(molar) || molar <= 0.0) return fmt::format("{} M", molar);
    // Must run from the largest unit to the smallest: the loop takes the first that fits, and the
    // test for 1e-12 makes the last row accept whatever is left.
    static constexpr std::pair<double, std::string_view> kUnits[] = {
        {1.0, "M"}, {1e-3, "mM"}, {1e-6, "\u00b5M"}, {1e-9, "nM"}, {1e-12, "pM"}};
    for (const auto& [scale, unit] : kUnits) {
        // The factor 0.9995 moves a value up a unit when rounding would otherwise show 1000 of the
        // smaller one. 9.996e-7 M is at least 0.9995e-6, so it is shown as "1 µM" and not as "1000
        // nM"; 9.99e-7 M is below it and stays "999 nM".
        if (molar >= scale * 0.9995 || scale == 1e-12) {
            std::string text = significant(molar / scale);
            // Zeros are trimmed only behind a decimal point, so "100" keeps its zeros. "10.0" is
            // cut to "10." and then loses the point; "1.50" becomes "1.5".
            if (text.find('.') != std::string::npos) {
                text.erase(text.find_last_not_of('0') + 1);
                if (text.back() == '.') text.pop_back();
            }
            return fmt::format("{} {}", text, unit);
        }
    }
    return "";
}

// A sort key as the page's script reads it (parseFloat); empty for none.
std::string sort_key(double value) {
    // The script's key() reads an empty data-v as null, and its comparison puts null last in both
    // sort directions, so missing numbers do not jump to the top.
    if (std::isnan(value)) return "";
    // parseFloat understands "Infinity" but not the "inf" that fmt would write.
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // The default format keeps enough digits to restore the same double, so rows sort by the full
    // value even where the rounded texts are equal.
    return fmt::format("{}", value);
}

// --- paths and links ----------------------------------------------------------------

struct Page {
    // The settings beside it are a reference into the run being described, so a Page must not
    // outlive that run.
    fs::path run_dir;  // absolute
    const AnalysisSettings& settings;
};

// `path` relative to the run's folder when it lies inside it ("" for the
// folder itself).
std::optional<fs::path> inside_run(const Page& page, const fs::path& path) {
    // Both sides are made absolute and normalised, because the comparison goes by path components
    // alone. With the run in /r/out, /r/out/MST_data1 gives "MST_data1", while /r/other gives
    // "../other" and so nothing.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    fs::path relative = absolute.lexically_relative(page.run_dir.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    // An empty path can be joined with a file name without leaving "./" in links; it is a value,
    // unlike the nullopt above, which means outside.
    if (relative == ".") return fs::path();
    return relative;
}

// The group's output folder relative to the run's folder; nothing when it has none.
std::optional<fs::path> group_folder(const Page& page, const RunGroup& group) {
    // An empty output folder means that there is none; it has to be caught before inside_run tries
    // to make it absolute.
    if (group.record.output_dir.empty()) return std::nullopt;
    return inside_run(page, group.record.output_dir);
}

// A link to a file of the run's folder when the file exists, else nothing.
std::string file_link(const Page& page, const fs::path& relative, std::string_view label, std::string_view title = {}) {
    // Callers may name every file that could exist: a missing one gives an empty string, which
    // joined then drops together with its separator. The path is encoded as a URL and the label is
    // escaped here, so both are passed in plain.
    if (!is_file(page.run_dir / relative)) return "";
    return fmt::format("<a href=\"{}\"{}>{}</a>", url_path(relative.generic_string()),
                       title.empty() ? "" : fmt::format(" title=\"{}\"", esc(title)), esc(label));
}

// Non-empty parts joined by `separator`.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    // Parts are taken as they are, without escaping. Skipping the empty ones keeps separators only
    // between parts that show something: "a", "" and "c" joined by ", " give "a, c".
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Gives a group without a folder name something to show in headings and links. The result is plain
// text and still needs esc.
std::string group_title(const RunGroup& group) {
    return group.folder.empty() ? std::string("(the listed files)") : group.folder;
}

// Index 0 gives "group-1". The contents list, the results table, the flag list, the failures and
// the group sections all rely on this one form. Counting positions keeps the ids distinct and free
// of characters from folder names.
std::string group_anchor(std::size_t index) { return fmt::format("group-{}", index + 1); }

// --- flags ------------------------------------------------------------------------------

// How much a flag should worry the reader: it voids the Kd, it weakens it,
// or it only says that a check is missing.
std::string_view flag_weight(Flag flag) {
    // The returned word is also the CSS class of the badge, so it must match .flag.serious,
    // .flag.caution and .flag.note in kStyle. A flag not listed here falls to "note", so a new
    // serious one has to be added by hand.
    switch (flag) {
        case Flag::kd_above_range:
        case Flag::kd_below_depletion:
        case Flag::no_signal:
        case Flag::bound_hit:
        case Flag::no_covariance: return "serious";
        case Flag::low_signal_to_noise:
        case Flag::identical_replicates:
        case Flag::replicates_disagree:
        case Flag::residuals_not_normal:
        case Flag::intervals_disagree: return "caution";
        default: return "note";
    }
}

std::string flag_explanation(Flag flag, const QualityThresholds& thresholds) {
    // The result is plain text with the run's own thresholds filled in; flag_badges escapes it for
    // the title attribute.
    return fmt::format("{} ({}): raised when {}. {}.", flag_code(flag), flag_level(flag),
                       flag_condition(flag, thresholds), sentence(flag_advice(flag)));
}

// The explanation travels in the title attribute, so it shows on pointing but not in print;
// results_section spells the raised flags out once more for that reason. No flags give an empty
// string, which callers use to leave out the wrapper.
std::string flag_badges(const std::vector<Flag>& flags, const QualityThresholds& thresholds) {
    std::string out;
    for (Flag flag : flags) {
        if (!out.empty()) out += ' ';
        out += fmt::format("<span class=\"flag {}\" title=\"{}\">{}</span>", flag_weight(flag),
                           esc(flag_explanation(flag, thresholds)), esc(flag_code(flag)));
    }
    return out;
}

// --- tables -----------------------------------------------------------------------------

struct Column {
    // table_html inserts the header unescaped, so that it can hold <sub> and <br>, but escapes the
    // title.
    std::string header;  // HTML
    std::string title;   // plain text, shown on pointing at the header
    bool numeric = false;
};

struct Cell {
    std::string html;
    // Three states: no key at all means no data-v, and the script sorts by the cell's lower-case
    // text; an empty key means a missing number; any other text is read with parseFloat.
    std::optional<std::string> key;  // numeric sort key ("" = none: sorts last)
};

// The text is inserted as markup, so the caller has to escape data first.
Cell text_cell(std::string html) { return Cell{std::move(html), std::nullopt}; }
// Keeps what is shown apart from what is sorted: the text may carry padding, a dash or an
// interval, while the key is the bare number. The key's unit may differ from the shown one, as
// long as the order is the same.
Cell number_cell(std::string html, double key) { return Cell{std::move(html), sort_key(key)}; }

// A sortable table; numeric columns are right-aligned with tabular figures.
// row_classes, when given, holds a class (or "") per row.
std::string table_html(std::string_view css_class, const std::vector<Column>& columns,
                       const std::vector<std::vector<Cell>>& rows, bool sortable,
                       const std::vector<std::string>& row_classes = {}) {
    // The wrapping div scrolls sideways, so a wide table does not stretch the page on a small
    // screen. The class "sortable" is what the script looks for; without it a table stays fixed.
    std::string out = fmt::format("<div class=\"wide\"><table class=\"{}{}\">\n<thead><tr>", css_class,
                                  sortable ? " sortable" : "");
    for (const Column& c : columns) {
        out += fmt::format("<th{}{}>{}</th>", c.numeric ? " class=\"n\"" : "",
                           c.title.empty() ? "" : fmt::format(" title=\"{}\"", esc(c.title)), c.header);
    }
    out += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<Cell>& row = rows[r];
        // The class list may be shorter than the rows or left out; rows beyond its end simply get
        // no class.
        const bool has_class = r < row_classes.size() && !row_classes[r].empty();
        out += has_class ? fmt::format("<tr class=\"{}\">", row_classes[r]) : std::string("<tr>");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell& cell = row[i];
            // Whether a cell is right-aligned comes from its column and not from its key, so a
            // row's cells must stand in the same order as the columns.
            const bool numeric = i < columns.size() && columns[i].numeric;
            out += fmt::format("<td{}{}>{}</td>", numeric ? " class=\"n\"" : "",
                               cell.key ? fmt::format(" data-v=\"{}\"", *cell.key) : "", cell.html);
        }
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    return out;
}

// Texts of one numeric column, aligned on the decimal point and escaped.
std::vector<std::string> aligned_column(const std::vector<std::string>& texts) {
    // Alignment comes before escaping: a "<" turns into the four characters of "&lt;", which would
    // count as width though the reader sees one.
    std::vector<std::string> out;
    for (const std::string& text : decimal_aligned(texts)) out.push_back(esc(text));
    return out;
}

// Texts padded on the right with figure spaces to the longest one, escaped:
// the second number of a pair starts right after its sign, and the sign
// stays in place down the column.
std::vector<std::string> left_aligned_column(const std::vector<std::string>& texts) {
    // Width is counted in code points and not in bytes, since the dash for a missing value takes
    // three bytes in UTF-8 but one place on the page.
    std::size_t width = 0;
    for (const std::string& text : texts) width = std::max(width, code_point_count(text));
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        std::string padded = esc(text);
        // The count uses the unescaped text for the same reason as in aligned_column. With "12"
        // and "1.25" the width is 4, so "12" gets two figure spaces, each as wide as a digit.
        for (std::size_t i = code_point_count(text); i < width; ++i) padded += "\u2007";
        out.push_back(std::move(padded));
    }
    return out;
}

// "low – high", the lows aligned on the decimal point, the dash in place.
std::vector<std::string> aligned_intervals(const std::vector<std::string>& lows, const std::vector<std::string>& highs) {
    // Both lists hold one text per row and must have the same length. The whole column is needed
    // at once, because the padding of one row depends on the longest text of the others.
    const std::vector<std::string> low = aligned_column(lows), high = left_aligned_column(highs);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < low.size(); ++i) {
        // The test looks at the original text, since the aligned copy may carry padding and then
        // no longer equals the dash. A missing low end drops the whole interval.
        out.push_back(lows[i] == kDash ? std::string(kDash) : fmt::format("{} {} {}", low[i], kEnDash, high[i]));
    }
    return out;
}

// "mean ± sd", the means aligned on the decimal point, the sign in place; a
// mean without a spread (a single value) keeps its place with an invisible
// sign and spread.
std::vector<std::string> aligned_pm(const std::vector<std::string>& means, const std::vector<std::string>& sds) {
    // As with the intervals, means and sds run in parallel, one entry per row. The spreads are
    // padded on the right, so the signs line up in a right-aligned column.
    const std::vector<std::string> mean = aligned_column(means), sd = left_aligned_column(sds);
    std::string ghost;
    // The first spread that exists will do for a ghost, because left_aligned_column has brought
    // them all to one width. When no row has a spread the ghost stays empty and the means stand
    // alone.
    for (std::size_t i = 0; i < sds.size() && ghost.empty(); ++i) {
        if (sds[i] != kDash) ghost = fmt::format("<span class=\"ghost\"> \u00b1 {}</span>", sd[i]);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        // Three cases: no mean gives only a dash; a mean without a spread gets the invisible
        // ghost, so its digits stay under the others; otherwise both are shown.
        out.push_back(means[i] == kDash ? std::string(kDash)
                      : sds[i] == kDash ? mean[i] + ghost
                                        : fmt::format("{} \u00b1 {}", mean[i], sd[i]));
    }
    return out;
}

// --- what the page says of each group ------------------------------------------------

struct GroupView {
    // Points into the caller's vector of groups, which must neither be changed nor go away while
    // the views are in use.
    const RunGroup* group = nullptr;
    GroupQuality quality;
    // True only when the group succeeded and a global fit is present, so code that has tested it
    // may dereference global_fit. A fit left over in a failed group's record is not shown.
    bool global = false;  // the global fit's numbers count
};

std::vector<GroupView> group_views(const std::vector<RunGroup>& groups, const AnalysisSettings& settings) {
    std::vector<GroupView> views;
    // The loop variable must stay a reference: its address is stored in the view, and a copy would
    // be gone after each turn. Failed groups get a view too, which keeps the indices equal to
    // those of the groups.
    for (const RunGroup& g : groups) {
        GroupView v;
        v.group = &g;
        v.quality = assess_group(g.record, settings.target_conc, settings.flags);
        v.global = g.record.ok && g.record.global_fit.has_value();
        views.push_back(std::move(v));
    }
    return views;
}

// The member pointer picks the field, so one guard serves Kd, its error and R². The scale turns
// molar into nM: 5e-9 times 1e9 is 5. Without a valid global fit the NaN is shown as a dash and
// sorted last.
double global_number(const GroupView& v, double GlobalFitResult::*member, double scale = 1.0) {
    return v.global ? (*v.group->record.global_fit).*member * scale : std::nan("");
}

// The same rule for the residual test: a failed group or one without residual statistics gives
// NaN.
double shapiro_p(const GroupView& v) {
    const GroupRecord& r = v.group->record;
    return r.ok && r.residual_stats ? r.residual_stats->shapiro_pvalue : std::nan("");
}

GroupResults comparison_input(const std::vector<RunGroup>& groups) {
    GroupResults results;
    for (const RunGroup& g : groups) {
        // Groups that failed or gave no replicate Kd are left out, so the result can be shorter
        // than the list of groups and its positions do not match theirs.
        if (g.record.ok && !g.record.replicate_kds.empty()) store_group_result(results, g.folder, g.record.replicate_kds);
    }
    return results;
}

// --- the page's parts -----------------------------------------------------------------

constexpr std::string_view kStyle = R"css(
:root {
  --ink: #1d2329; --muted: #5c6670; --rule: #d9dee3; --soft: #f4f6f8; --accent: #1f4f82;
  --ok: #2b6a36; --ok-bg: #e6f2e8; --bad: #9d2a1f; --bad-bg: #fbe9e7;
  --caution: #7a4f00; --caution-bg: #fff3d9; --note: #47525c; --note-bg: #eceff2;
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; background: #fff; color: var(--ink);
  font: 16px/1.55 "Segoe UI", "Helvetica Neue", Arial, "Liberation Sans", "DejaVu Sans", sans-serif; }
main { max-width: 72rem; margin: 0 auto; padding: 2.25rem 1.75rem 4rem; }
h1 { font-size: 1.85rem; font-weight: 600; margin: 0; letter-spacing: -0.01em; }
h2 { font-size: 1.35rem; font-weight: 600; margin: 2.75rem 0 0.9rem; padding-bottom: 0.35rem;
  border-bottom: 1px solid var(--rule); }
h3 { font-size: 1.15rem; font-weight: 600; margin: 1.6rem 0 0.5rem; }
h4 { font-size: 1rem; font-weight: 600; margin: 1.4rem 0 0.4rem; }
p { margin: 0.5rem 0; max-width: 48rem; }
a { color: var(--accent); text-underline-offset: 2px; }
code, .mono { font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace; font-size: 0.86em; }
.subtitle { color: var(--muted); margin: 0.3rem 0 1.4rem; }
.banner { border-left: 4px solid var(--ok); background: var(--ok-bg); padding: 0.7rem 1rem; margin: 1rem 0;
  max-width: none; }
.banner.failed { border-color: var(--bad); background: var(--bad-bg); }
.banner.partial { border-color: #b7791f; background: var(--caution-bg); }
.banner strong { font-weight: 600; }
nav.toc { font-size: 0.92rem; color: var(--muted); border-top: 1px solid var(--rule);
  border-bottom: 1px solid var(--rule); padding: 0.55rem 0; margin: 1.2rem 0 0;
  display: flex; flex-wrap: wrap; gap: 0.25rem 1.1rem; }
nav.toc a { white-space: nowrap; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.3rem 1.4rem; margin: 0.6rem 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; min-width: 0; overflow-wrap: anywhere; }
ul.plain { margin: 0.2rem 0; padding-left: 1.2rem; }
.wide { overflow-x: auto; margin: 0.6rem 0 1rem; }
table { border-collapse: collapse; font-size: 0.875rem; }
th, td { padding: 0.32rem 0.65rem; border-bottom: 1px solid var(--rule); text-align: left; vertical-align: top; }
thead th { border-bottom: 1.5px solid var(--ink); font-weight: 600; vertical-align: bottom; line-height: 1.3; }
th.n, td.n { text-align: right; }
td.n { white-space: nowrap; font-variant-numeric: tabular-nums lining-nums; }
tbody tr:hover { background: var(--soft); }
tr.failed td { background: #fdf6f5; }
td .failure { display: block; color: var(--bad); font-size: 0.82rem; max-width: 22rem; }
table.results td:nth-child(2) { min-width: 11rem; max-width: 18rem; }
table.results th, table.results td { padding-left: 0.45rem; padding-right: 0.45rem; }
td .flags { display: block; margin-top: 0.15rem; line-height: 1.3; }
table.sortable.js th { cursor: pointer; user-select: none; }
table.sortable.js th:hover { color: var(--accent); }
table.sortable.js th::after { content: "\2195"; color: #b3bbc3; font-weight: 400; margin-left: 0.2rem; }
table.sortable.js th[aria-sort="ascending"]::after { content: "\25B2"; color: var(--accent); }
table.sortable.js th[aria-sort="descending"]::after { content: "\25BC"; color: var(--accent); }
.flag { display: inline-block; font-size: 0.72rem; font-weight: 600; letter-spacing: 0.02em; line-height: 1.5;
  padding: 0 0.42rem; border-radius: 0.7rem; margin: 0.08rem 0; white-space: nowrap; cursor: help;
  font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace; }
.flag.serious { color: var(--bad); background: var(--bad-bg); }
.flag.caution { color: var(--caution); background: var(--caution-bg); }
.flag.note { color: var(--note); background: var(--note-bg); }
.status { display: inline-block; font-size: 0.75rem; font-weight: 600; padding: 0 0.45rem; border-radius: 0.7rem; }
.status.ok { color: var(--ok); background: var(--ok-bg); }
.status.failed { color: var(--bad); background: var(--bad-bg); }
.none { color: var(--muted); }
dl.flags { margin: 0.4rem 0 0; font-size: 0.9rem; }
dl.flags dt { margin-top: 0.45rem; }
dl.flags dd { margin: 0.1rem 0 0 0; color: var(--ink); max-width: 52rem; }
figure { margin: 1rem 0 1.4rem; }
figure img { display: block; width: 100%; height: auto; border: 1px solid var(--rule); background: #fff; }
figure.comparison { max-width: 40rem; }
figure.comparison.many { max-width: none; }
figure.superplot { max-width: 50rem; }
figure.residuals { max-width: 58rem; }
figcaption { font-size: 0.9rem; color: #39424a; margin-top: 0.5rem; max-width: 50rem; }
figcaption p { margin: 0.35rem 0; }
.links { font-size: 0.9rem; color: var(--muted); margin: 0.3rem 0; }
.links a { white-space: nowrap; }
.keyline { display: flex; flex-wrap: wrap; gap: 0.35rem 1.6rem; margin: 0.4rem 0 0.6rem; font-size: 0.95rem; }
.keyline span b { font-weight: 600; font-variant-numeric: tabular-nums; }
.keyline span { color: var(--muted); }
.keyline span b { color: var(--ink); }
section.group { border-top: 1px solid var(--rule); margin-top: 2.5rem; }
h2 + section.group { border-top: none; margin-top: 0; }
section.group h3 { font-size: 1.25rem; margin-top: 1.4rem; }
section.group h3 .idx { color: var(--muted); font-weight: 400; margin-right: 0.4rem; }
.placeholder { border: 1px dashed var(--rule); color: var(--muted); padding: 1.2rem; text-align: center;
  max-width: 50rem; }
footer { margin-top: 3rem; padding-top: 0.8rem; border-top: 1px solid var(--rule); color: var(--muted);
  font-size: 0.85rem; }
#selftest { white-space: pre; }
.ghost { visibility: hidden; }
@media (max-width: 40rem) { main { padding: 1.2rem 0.9rem 3rem; } dl.facts { grid-template-columns: 1fr; } }
@media print {
  @page { size: A4; margin: 14mm 12mm 16mm; }
  body { font-size: 9.5pt; line-height: 1.4; }
  main { max-width: none; padding: 0; }
  nav.toc, .noprint { display: none; }
  a { color: inherit; text-decoration: none; }
  h2, h3, h4 { break-after: avoid; }
  figure, tr, .banner, dl.facts, .keyline { break-inside: avoid; }
  section.group { break-before: page; border-top: none; margin-top: 0; }
  #conditions > h2 { break-before: page; }
  h2 + section.group { break-before: avoid; }
  h3 + p, p + .wide, h4 + .wide { break-before: avoid; }
  thead { display: table-header-group; }
  .wide { overflow: visible; }
  table { font-size: 7.5pt; }
  th, td { padding: 0.18rem 0.35rem; }
  tbody tr:hover { background: none; }
  figure img { border: none; }
  figure.superplot, figure.comparison { max-width: 15cm; }
  figure.residuals { max-width: 16cm; }
  .flag, .status { border: 0.5pt solid currentColor; }
  table.sortable.js th::after { content: none; }
}
)css";

// Sorting on a header's click (or Enter), stable, empty cells last; with
// "?selftest" in the address the page also reports, into its own text, once
// every image has loaded or failed, whether each one has pixels and whether
// any error occurred.
constexpr std::string_view kScript = R"js(
"use strict";
(function () {
  var selftest = /[?&]selftest\b/.test(location.search), errors = [];
  if (selftest) {
    window.addEventListener("error", function (e) {
      var t = e.target;
      errors.push(t && t !== window && (t.src || t.href) ? "cannot load " + (t.src || t.href) : String(e.message));
    }, true);
  }
  function key(cell) {
    var v = cell.getAttribute("data-v");
    if (v === null) return cell.textContent.trim().toLowerCase();
    return v === "" ? null : parseFloat(v);
  }
  function sort(table, column) {
    var head = table.tHead.rows[0].cells, body = table.tBodies[0];
    var down = head[column].getAttribute("aria-sort") === "ascending";
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a.cells[column]), y = key(b.cells[column]);
      if (x === null || y === null) return (x === null) - (y === null) || a.dataset.i - b.dataset.i;
      return (x < y ? -1 : x > y ? 1 : 0) * (down ? -1 : 1) || a.dataset.i - b.dataset.i;
    });
    for (var i = 0; i < head.length; ++i) head[i].removeAttribute("aria-sort");
    head[column].setAttribute("aria-sort", down ? "descending" : "ascending");
    rows.forEach(function (row) { body.appendChild(row); });
  }
  document.addEventListener("DOMContentLoaded", function () {
    Array.prototype.forEach.call(document.querySelectorAll("table.sortable"), function (table) {
      table.classList.add("js");
      Array.prototype.forEach.call(table.tBodies[0].rows, function (row, i) { row.dataset.i = i; });
      Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
        th.tabIndex = 0;
        th.addEventListener("click", function () { sort(table, column); });
        th.addEventListener("keydown", function (e) { if (e.key === "Enter") sort(table, column); });
      });
    });
    if (!selftest) return;
    var images = Array.prototype.slice.call(document.images);
    images.forEach(function (img) { img.loading = "eager"; });
    function report() {
      var broken = images.filter(function (img) { return img.naturalWidth === 0; })
        .map(function (img) { return img.getAttribute("src"); });
      var out = document.createElement("pre");
      out.id = "selftest";
      out.textContent = "images " + images.length + "\nbroken " + broken.length + "\n" +
        broken.map(function (s) { return "broken-image " + s + "\n"; }).join("") +
        "errors " + errors.length + "\n" + errors.map(function (s) { return "error " + s + "\n"; }).join("") +
        "scripts " + document.scripts.length + "\nselftest done\n";
      document.body.appendChild(out);
    }
    window.addEventListener("load", function () {
      var pending = images.filter(function (img) { return !img.complete; });
      if (pending.length === 0) return report();
      pending.forEach(function (img) {
        function settled() { if (images.every(function (i) { return i.complete; }) && !document.getElementById("selftest")) report(); }
        img.addEventListener("load", settled);
        img.addEventListener("error", settled);
      });
    });
  });
})();
)js";

std::string local_time_text(std::chrono::system_clock::time_point time) {
    std::string iso = iso_local_time(time);  // 2026-12-15T03:38:11+01:00
    // Cuts by fixed positions: 0 to 9 are the date, 11 to 18 the time, and from 19 on comes the
    // offset. The example becomes "2026-12-15 03:38:11 (UTC+01:00)". A text of another shape is
    // passed through unchanged.
    if (iso.size() >= 19 && iso[10] == 'T') iso = iso.substr(0, 10) + " " + iso.substr(11, 8) + " (UTC" + iso.substr(19) + ")";
    return iso;
}

std::string duration_text(double seconds) {
    if (seconds < 60.0) return fmt::format("{:.1f} s", seconds);
    // Rounds before splitting: 119.7 becomes 120 and reads "2 min 0 s", where rounding the seconds
    // alone could give "1 min 60 s".
    const auto whole = static_cast<long long>(std::llround(seconds));
    return fmt::format("{} min {} s", whole / 60, whole % 60);
}

// Only exactly one takes the singular, so zero reads "0 files seen".
std::string count_text(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string outcome_banner(const RunManifest& run, const std::vector<GroupView>& views) {
    std::size_t ok = 0;
    for (const GroupView& v : views) ok += v.group->record.ok ? 1 : 0;
    const std::size_t failed = views.size() - ok;
    // This exact text also decides in run_overview_html whether there is a comparison section, so
    // the sentence about the comparison below agrees with the page.
    const bool multi = run.mode == "multi-group";
    std::string text = fmt::format("<strong>{} analysed</strong>, {} failed.",
                                   count_text(ok, multi ? "condition" : "group", multi ? "conditions" : "groups"),
                                   failed);
    if (multi && ok >= 2) text += fmt::format(" The {} analysed conditions are compared below on the pKd scale.", ok);
    if (multi && ok == 1) text += " One analysed condition: no comparison.";
    // The leading space separates the word from "banner" in the class attribute. Nothing failed
    // leaves the plain style, everything failed gives "failed", a mixture "partial".
    std::string css = failed == 0 ? "" : (ok == 0 ? " failed" : " partial");
    // Tested before the empty list, so that a run which broke before its first condition gives its
    // reason and does not claim that no input was found. The counts follow the message, since
    // finished conditions are still shown.
    if (run.status == "failed" || run.status == "interrupted") {
        css = " failed";
        text = fmt::format("<strong>The run ended early</strong>: {}. What it finished is shown below. ",
                           esc(run.failure.empty() ? run.status : run.failure)) + text;
    } else if (views.empty()) {
        css = " failed";
        text = "<strong>Nothing was analysed</strong>: no input was found.";
    }
    return fmt::format("<p class=\"banner{}\">{}</p>\n", css, text);
}

// Opens the section "run" but leaves it open: failures_part adds its heading inside, and
// run_overview_html writes the closing tag after that. The order of these calls is fixed by this.
std::string run_section(const Page& page, const RunManifest& run) {
    std::string out = "<section id=\"run\">\n<h2>The run</h2>\n<dl class=\"facts\">\n";
    // The second argument is inserted as HTML, which lets a fact hold links and lists; plain
    // values have to be escaped by the caller.
    auto fact = [&](std::string_view term, const std::string& html) {
        out += fmt::format("<dt>{}</dt><dd>{}</dd>\n", term, html);
    };
    fact("Started", esc(local_time_text(run.started)));
    fact("Duration", esc(duration_text(run.duration_seconds)));
    fact("Program", esc(fmt::format("mst_analysis {} ({} build, {})", program_version(), build_type(), compiler_text())));
    fact("Mode", esc(run.mode));
    // The last component is empty for a root folder or a path that ends in a slash; the full path
    // is shown then.
    const std::string working_name = run.working_folder.filename().string();
    fact("Working folder", fmt::format("<span class=\"mono\">{}</span>",
                                       esc(working_name.empty() ? run.working_folder.string() : working_name)));
    fact("Results folder", fmt::format("<span class=\"mono\">{}</span>", esc(run.output_dir.filename().string())));
    fact("Command line", run.command_line.empty() ? std::string("<span class=\"none\">none recorded</span>")
                                                  : fmt::format("<code>{}</code>", esc(run.command_line)));

    const auto defaults = setting_entries(AnalysisSettings{});
    std::vector<std::string> changed;
    for (const auto& entry : setting_entries(run.settings)) {
        // Key and value are compared as a pair with the entries of default settings. A key that
        // setting_entries lists only when it differs from its default is not among them at all,
        // and so counts as changed too.
        if (std::find(defaults.begin(), defaults.end(), entry) != defaults.end()) continue;
        changed.push_back(fmt::format("<li><code>{} = {}</code></li>", esc(entry.first), esc(entry.second)));
    }
    fact("Settings differing from the defaults",
         changed.empty() ? std::string("<span class=\"none\">none: every setting at its default</span>")
                         : "<ul class=\"plain\">" + joined(changed, "") + "</ul>");

    std::map<InputStatus, std::size_t> counts;
    for (const InputFile& input : run.inputs) ++counts[input.status];
    // This table fixes wording and order of the breakdown. A status missing from it would still be
    // in the total of files seen but would not be named, so a new InputStatus needs a row here.
    const std::vector<std::pair<InputStatus, std::string_view>> words{
        {InputStatus::read, "read and fitted"},
        {InputStatus::failed, "failed"},
        {InputStatus::not_read_cap, "beyond the file cap (not read)"},
        {InputStatus::skipped_filter, "left out by the Statistics/Audit name filter"},
        {InputStatus::not_matched, "not matching the file pattern"},
        {InputStatus::not_found, "named but not found"},
        {InputStatus::repeated, "named twice (the repeat skipped)"}};
    std::vector<std::string> parts;
    for (const auto& [status, word] : words) {
        if (counts[status] > 0) parts.push_back(fmt::format("{} {}", counts[status], word));
    }
    // Linked without the test for existence that file_link makes, because the manifest is written
    // after this page and is not there yet.
    const std::string manifest_link =
        fmt::format("<a href=\"{}\">{}</a>", url_path(std::string(RUN_MANIFEST_FILE)), RUN_MANIFEST_FILE);
    fact("Input files",
         fmt::format("{}{}; sizes and SHA-256 checksums of every input and output in {}",
                     esc(count_text(run.inputs.size(), "file seen", "files seen")),
                     parts.empty() ? "" : ": " + esc(joined(parts, ", ")), manifest_link));
    // Reports that this run did not produce, such as those of the comparison, drop out of the list
    // together with their separators.
    fact("Run files", joined({file_link(page, RUN_SUMMARY_FILE, std::string(RUN_SUMMARY_FILE), "one row per condition"),
                              file_link(page, RUN_REPLICATES_FILE, std::string(RUN_REPLICATES_FILE), "one row per replicate file"),
                              file_link(page, "Execution_Task_Log.txt", "Execution_Task_Log.txt", "the run's task log"),
                              file_link(page, COMPARISON_REPORT_NAME, COMPARISON_REPORT_NAME),
                              file_link(page, ANOVA_REPORT_NAME, ANOVA_REPORT_NAME)},
                             " \u00b7 "));
    // Closes the list only; the section goes on with the failures.
    out += "</dl>\n";
    return out;
}

std::string failures_part(const RunManifest& run, const std::vector<GroupView>& views) {
    std::string out;
    std::vector<std::string> failed_groups;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const GroupRecord& r = views[i].group->record;
        // The index still counts every view, failed or not, so that the link leads to the right
        // group section.
        if (r.ok) continue;
        failed_groups.push_back(fmt::format("<li><a href=\"#{}\">{}</a>: {}</li>", group_anchor(i),
                                            esc(group_title(*views[i].group)), esc(failure_for_reader(r))));
    }
    std::vector<std::vector<Cell>> rows;
    for (const InputFile& input : run.inputs) {
        // Files left out by a filter, the file pattern or the cap are not failures; they appear
        // only in the counts of the run section.
        if (input.status != InputStatus::failed && input.status != InputStatus::not_found) continue;
        fs::path shown = input.path;
        // Shortens an absolute path to one below the working folder. For a file outside it the
        // result would start with ".." or be empty, and the next line then goes back to the path
        // as it was recorded.
        if (shown.is_absolute()) shown = shown.lexically_normal().lexically_relative(run.working_folder.lexically_normal());
        if (shown.empty() || *shown.begin() == "..") shown = input.path;
        rows.push_back({text_cell(fmt::format("<span class=\"mono\">{}</span>", esc(shown.string()))),
                        text_cell(esc(input_status_name(input.status))), text_cell(esc(input.reason))});
    }
    out += "<h3 id=\"failures\">Failures</h3>\n";
    if (failed_groups.empty() && rows.empty()) {
        // Said in words, so that an empty list cannot be mistaken for a part that was not written.
        out += "<p class=\"none\">No condition and no file failed.</p>\n";
        return out;
    }
    if (!failed_groups.empty()) {
        out += fmt::format("<p>{} failed:</p>\n<ul class=\"plain failed-groups\">\n{}\n</ul>\n",
                           count_text(failed_groups.size(), "condition", "conditions"), joined(failed_groups, "\n"));
    }
    if (!rows.empty()) {
        out += fmt::format("<p>{} could not be used (paths relative to the working folder):</p>\n",
                           count_text(rows.size(), "input file", "input files"));
        out += table_html("failed-files", {{"File", "", false}, {"Status", "", false}, {"Reason", "", false}}, rows, false);
    }
    return out;
}

std::string results_section(const Page& page, const std::vector<GroupView>& views) {
    const std::size_t n = views.size();
    // One text per condition and column. The table is made in two passes, since padding needs the
    // complete column: this loop formats, the aligned_ calls pad, and the second loop puts the
    // rows together.
    std::vector<std::string> kd(n), se(n), rep_lo(n), rep_hi(n), rkd(n), rci_lo(n), rci_hi(n), r2(n), dropped(n),
        pkd(n), pkd_sd(n), sw(n);
    for (std::size_t i = 0; i < n; ++i) {
        const GroupView& v = views[i];
        const GroupQuality& q = v.quality;
        // Fits are kept in molar and shown in nM, hence the factor 1e9 for the Kd and its error.
        kd[i] = significant(global_number(v, &GlobalFitResult::glob_kd, 1e9));
        se[i] = significant(global_number(v, &GlobalFitResult::kd_error, 1e9));
        // The reports' interval belongs to the global fit, so it is blanked whenever that fit does
        // not count, even if the quality record holds numbers.
        rep_lo[i] = significant(v.global ? q.reported_low_nm : std::nan(""));
        rep_hi[i] = significant(v.global ? q.reported_high_nm : std::nan(""));
        rkd[i] = significant(q.interval.kd_nm);
        rci_lo[i] = significant(q.interval.low_nm);
        rci_hi[i] = significant(q.interval.high_nm);
        r2[i] = decimals(global_number(v, &GlobalFitResult::r2), 4);
        dropped[i] = std::to_string(points_excluded(v.group->record));
        pkd[i] = decimals(q.interval.pkd_mean, 2);
        pkd_sd[i] = decimals(q.interval.pkd_sd, 2);
        sw[i] = p_text(shapiro_p(v));
    }
    const auto kd_col = aligned_pm(kd, se), r2_col = aligned_column(r2),
               dropped_col = aligned_column(dropped), sw_col = aligned_column(sw), rkd_col = aligned_column(rkd);
    const auto rep_col = aligned_intervals(rep_lo, rep_hi), rci_col = aligned_intervals(rci_lo, rci_hi);
    const auto pkd_col = aligned_pm(pkd, pkd_sd);

    // Eleven columns, in the same order as the eleven cells pushed per row below. Adding or moving
    // one means changing both places, or headings and alignment end up over the wrong numbers.
    const std::vector<Column> columns{
        {"#", "processing order", true},
        {"Condition", "the condition folder, its quality flags, and for a failed one the line that ended it", false},
        {"Global&nbsp;K<sub>d</sub>&nbsp;\u00b1&nbsp;SE<br>(nM)",
         "Kd of the global fit to the per-concentration means, \u00b1 its standard error (curvature of that one fit)", true},
        {"K<sub>d</sub>&nbsp;\u00b1&nbsp;1.96&nbsp;SE<br>(nM)",
         "the reports' 95 % CI: too narrow, it leaves out the replicate-to-replicate variation", true},
        {"Replicate K<sub>d</sub><br>(nM)", "geometric mean of the replicate Kd values, 10^(-mean pKd)", true},
        {"Replicate<br>95&nbsp;%&nbsp;CI&nbsp;(nM)", "t interval of the replicate pKd values: use this one to compare conditions", true},
        {"R\u00b2", "of the global fit to the per-concentration means", true},
        {"Replicates<br>used/failed", "replicate files fitted / files read that gave no Kd", true},
        {"Points<br>dropped", "points removed by the outlier rule, over all replicates", true},
        {"pKd<br>mean \u00b1 SD", "mean and sample SD of the replicate pKd values", true},
        {"Shapiro\u2013<br>Wilk p", "normality test of the global fit's residuals", true},
    };
    std::vector<std::vector<Cell>> rows;
    for (std::size_t i = 0; i < n; ++i) {
        const GroupView& v = views[i];
        const GroupRecord& r = v.group->record;
        const GroupQuality& q = v.quality;
        std::string name = fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*v.group)));
        // The reason and the badges share the cell with the name. Sorting by this column uses the
        // cell's whole text, so the name has to come first.
        if (!r.ok) name += fmt::format("<span class=\"failure\">{}</span>", esc(failure_for_reader(r)));
        if (!q.flags.empty()) name += "<span class=\"flags\">" + flag_badges(q.flags, page.settings.flags) + "</span>";
        // Combined cells sort by one number: an interval by its lower end, "mean ± spread" by the
        // mean, "used / failed" by the files fitted. The Kd key is in molar while the text is in
        // nM, which gives the same order.
        rows.push_back({
            number_cell(std::to_string(i + 1), static_cast<double>(i + 1)),
            text_cell(name),
            number_cell(kd_col[i], global_number(v, &GlobalFitResult::glob_kd)),
            number_cell(rep_col[i], v.global ? q.reported_low_nm : std::nan("")),
            number_cell(rkd_col[i], q.interval.kd_nm),
            number_cell(rci_col[i], q.interval.low_nm),
            number_cell(r2_col[i], global_number(v, &GlobalFitResult::r2)),
            number_cell(fmt::format("{} / {}", files_fitted(r), files_failed(r)), static_cast<double>(files_fitted(r))),
            number_cell(dropped_col[i], static_cast<double>(points_excluded(r))),
            number_cell(pkd_col[i], q.interval.pkd_mean),
            number_cell(sw_col[i], shapiro_p(v)),
        });
    }
    std::vector<std::string> row_classes;
    // Runs in parallel with the rows; "failed" picks the tinted row style of kStyle.
    for (const GroupView& v : views) row_classes.push_back(v.group->record.ok ? "" : "failed");
    const std::string table = table_html("results", columns, rows, true, row_classes);

    std::string out = "<section id=\"results\">\n<h2>Results</h2>\n";
    out += "<p>One row per condition, in the order the run processed them. Click a column\u2019s heading to sort; "
           "point at a heading or a flag badge to read what it means. The same numbers, in full precision, are in ";
    // If one of the two files is missing, joined also drops the " and ".
    out += joined({file_link(page, RUN_SUMMARY_FILE, std::string(RUN_SUMMARY_FILE)),
                   file_link(page, RUN_REPLICATES_FILE, std::string(RUN_REPLICATES_FILE))},
                  " and ");
    out += ".</p>\n" + table;

    // Every flag raised, explained (tooltips do not print).
    std::vector<Flag> raised;
    for (const GroupView& v : views) raised.insert(raised.end(), v.quality.flags.begin(), v.quality.flags.end());
    // unique removes only neighbours that are equal, so the sort has to come first. The list then
    // follows the order of the Flag values and not that of the conditions.
    std::sort(raised.begin(), raised.end());
    raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    out += "<h3 id=\"flags\">Quality flags raised in this run</h3>\n";
    if (raised.empty()) {
        out += "<p class=\"none\">None.</p>\n";
    } else {
        out += "<dl class=\"flags\">\n";
        for (Flag flag : raised) {
            std::vector<std::string> where;
            // Goes back over all conditions for each flag, which gives the links in processing
            // order.
            for (std::size_t i = 0; i < n; ++i) {
                const auto& f = views[i].quality.flags;
                if (std::find(f.begin(), f.end(), flag) != f.end()) {
                    where.push_back(fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*views[i].group))));
                }
            }
            out += fmt::format("<dt>{} <span class=\"none\">({}) in {}</span></dt><dd>Raised when {}. {}.</dd>\n",
                               flag_badges({flag}, page.settings.flags), esc(flag_level(flag)), joined(where, ", "),
                               esc(flag_condition(flag, page.settings.flags)), esc(sentence(flag_advice(flag))));
        }
        out += "</dl>\n";
    }
    out += "</section>\n";
    return out;
}

std::string image_html(const OverviewImage& image, std::string_view alt, std::string_view css_class,
                       const std::string& caption_html) {
    // The size is written only when it is known; it lets the browser keep the space free before a
    // lazily loaded image arrives, so the text does not jump. The page shows the screen copy and
    // links to the print copy.
    const std::string size =
        image.width > 0 ? fmt::format(" width=\"{}\" height=\"{}\"", image.width, image.height) : std::string();
    return fmt::format("<figure class=\"{}\"><a href=\"{}\" title=\"open the 600-dpi print copy\"><img src=\"{}\"{} "
                       "alt=\"{}\" loading=\"lazy\"></a>{}</figure>\n",
                       css_class, url_path(image.print_copy), url_path(image.screen_copy), size, esc(alt), caption_html);
}

// Why a test involving this condition means nothing, or empty: Kd values the
// quality flags call not estimated (NO_SIGNAL, BOUND_HIT), or replicate pKd
// values all the same, which no test of a difference can use (zero variance).
std::string not_comparable_reason(const RunGroup* group, const std::vector<double>& pkd,
                                  const AnalysisSettings& settings) {
    std::vector<std::string> why;
    // The group may be null when no successful one matched the name; the check of the values below
    // still applies then.
    if (group != nullptr) {
        std::vector<std::string> codes;
        for (const Flag flag : assess_group(group->record, settings.target_conc, settings.flags).flags) {
            // Other flags weaken a Kd or comment on it; these two make the tests void, so no
            // others enter the caveat.
            if (flag == Flag::no_signal || flag == Flag::bound_hit) codes.emplace_back(flag_code(flag));
        }
        if (!codes.empty()) why.push_back("Kd flagged " + joined(codes, ", "));
    }
    // The comparison is exact: 7.5, 7.5, 7.5 gives a reason, 7.5, 7.5, 7.5001 does not. A single
    // value is left out, as it has no spread that could be called zero.
    if (pkd.size() >= 2 && std::all_of(pkd.begin(), pkd.end(), [&](double v) { return v == pkd.front(); })) {
        why.push_back("identical replicate pKd values (zero variance)");
    }
    return joined(why, "; ");
}

// "not meaningful: A: reason; B: reason" for the conditions of `indices` that have a reason; empty when none has.
std::string not_meaningful_text(const std::vector<std::string>& names, const std::vector<std::string>& reasons,
                                const std::vector<std::size_t>& indices) {
    std::vector<std::string> parts;
    for (const std::size_t g : indices) {
        // names and reasons are indexed alike, one entry per compared condition, with an empty
        // reason for one that is in order. One reason is enough to bring the caveat.
        if (!reasons[g].empty()) parts.push_back(names[g] + ": " + reasons[g]);
    }
    return parts.empty() ? std::string() : "not meaningful: " + joined(parts, "; ");
}

std::string comparison_section(const Page& page, const std::vector<RunGroup>& groups, const OverviewImages& images) {
    const GroupResults input = comparison_input(groups);
    std::string out = "<section id=\"comparison\">\n<h2>Comparison of the conditions</h2>\n";
    // Tests need at least two conditions. The section is closed here as well, so it exists in both
    // cases and the link in the contents list has a target.
    if (input.size() < 2) {
        out += "<p class=\"none\">Fewer than two conditions gave replicate Kd values: nothing to compare.</p>\n</section>\n";
        return out;
    }
    const ComparisonLayout layout = compute_comparison_layout(input);
    const AnovaResult anova = one_way_anova(layout.pkd_data);
    // The reports print every test; the page says which of them mean nothing.
    std::vector<std::string> reasons;
    std::vector<std::size_t> every;
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        // The compared conditions are a subset of the run's groups, so the record is looked up by
        // folder name and not by position.
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const RunGroup& r) {
            return r.folder == layout.group_names[g] && r.record.ok;
        });
        reasons.push_back(not_comparable_reason(it == groups.end() ? nullptr : &*it, layout.pkd_data[g], page.settings));
        // The ANOVA takes in every compared condition at once, so its caveat asks about all
        // indices, while a pair below asks only about its own two.
        every.push_back(g);
    }
    const std::string anova_caveat = not_meaningful_text(layout.group_names, reasons, every);
    out += "<p>On the pKd scale (pKd = \u2212log<sub>10</sub> K<sub>d</sub>), from each condition\u2019s replicate K<sub>d</sub> "
           "values. Stars: * p&nbsp;&lt;&nbsp;0.05, ** p&nbsp;&lt;&nbsp;0.01, *** p&nbsp;&lt;&nbsp;0.001, ns not significant.</p>\n";
    if (images.comparison) {
        // Above five conditions the class "many" lifts the width limit of 40rem, so the boxes and
        // brackets do not get too narrow.
        out += image_html(*images.comparison, "Box plot of the replicate pKd values per condition with significance brackets",
                          input.size() > 5 ? "comparison many" : "comparison",
                          "<figcaption>Replicate pKd values per condition (boxes: quartiles; diamonds: means) with "
                          "brackets over the pairs whose Student t-test gives p&nbsp;&lt;&nbsp;0.05.</figcaption>");
    } else if (!page.settings.draw_figures) {
        out += "<p class=\"placeholder\">Figures were not drawn in this run (<code>--no-figures</code>).</p>\n";
    }
    out += "<p class=\"links\">" +
           joined({file_link(page, std::string(COMPARISON_FIGURE_BASE_NAME) + ".png", "figure PNG (600 dpi)"),
                   file_link(page, std::string(COMPARISON_FIGURE_BASE_NAME) + ".svg", "SVG"),
                   file_link(page, COMPARISON_REPORT_NAME, "pairwise report"),
                   file_link(page, ANOVA_REPORT_NAME, "ANOVA report")},
                  " \u00b7 ") +
           "</p>\n";

    out += fmt::format("<h3>One-way ANOVA</h3>\n<p>F = {}, {} <strong>{}</strong> ({} conditions, {} replicate values).{}</p>\n",
                       esc(decimals(anova.f_statistic, 4)), esc(p_phrase(anova.p_value)),
                       esc(get_significance_stars(anova.p_value)), input.size(),
                       [&] {
                           // Counts over the same pKd lists that the ANOVA was given, so the
                           // number in the sentence matches the test.
                           std::size_t total = 0;
                           for (const auto& values : layout.pkd_data) total += values.size();
                           return total;
                       }(),
                       anova_caveat.empty() ? std::string()
                                            : " <span class=\"flag caution not-meaningful\">" + esc(anova_caveat) + "</span>");

    // Per-condition summaries.
    std::vector<std::string> ns, mean_pkd, sem_pkd, mean_kd, sem_kd;
    // Formats all summaries first, as in the results table, because the columns are padded as a
    // whole.
    for (const GroupSummary& s : layout.kd_summary) {
        ns.push_back(std::to_string(s.n));
        mean_pkd.push_back(decimals(s.mean_pkd, 3));
        sem_pkd.push_back(decimals(s.sem_pkd, 3));
        mean_kd.push_back(significant(s.mean_kd_nm));
        sem_kd.push_back(significant(s.sem_kd_nm));
    }
    const auto pkd_col = aligned_pm(mean_pkd, sem_pkd), kd_col = aligned_pm(mean_kd, sem_kd);
    std::vector<std::vector<Cell>> rows;
    // group_names and kd_summary are indexed together. Both "mean ± SEM" columns sort by the mean.
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        rows.push_back({text_cell(esc(layout.group_names[g])), number_cell(ns[g], layout.kd_summary[g].n),
                        number_cell(pkd_col[g], layout.kd_summary[g].mean_pkd),
                        number_cell(kd_col[g], layout.kd_summary[g].mean_kd_nm)});
    }
    out += table_html("summaries",
                      {{"Condition", "", false},
                       {"n", "replicate Kd values", true},
                       {"pKd<br>mean \u00b1 SEM", "", true},
                       {"K<sub>d</sub> (nM)<br>mean \u00b1 SEM", "arithmetic mean of the replicate Kd values", true}},
                      rows, true);

    // Pairwise tests.
    const std::size_t k = layout.group_names.size();
    // Bonferroni: 0.05 shared among all pairs. Two conditions make one pair and keep 0.05; four
    // make 4 * 3 / 2 = 6 pairs and give about 0.0083.
    const double corrected_alpha = 0.05 / static_cast<double>(k * (k - 1) / 2);
    std::vector<std::string> ps;
    for (const PairTest& t : layout.pair_tests) ps.push_back(p_text(t.p_value));
    const auto p_col = aligned_column(ps);
    // The vector can be used again, since table_html has already turned the summaries into text.
    rows.clear();
    for (std::size_t t = 0; t < layout.pair_tests.size(); ++t) {
        const PairTest& pair = layout.pair_tests[t];
        // A NaN p-value compares false and therefore does not count as significant.
        const bool bonferroni = pair.p_value < corrected_alpha;
        // A caveat on either condition takes the place of the verdict in the last column; the
        // p-value and its stars stay, so the page can still be checked against the report.
        const std::string caveat = not_meaningful_text(layout.group_names, reasons, {pair.i, pair.j});
        rows.push_back({text_cell(esc(layout.group_names[pair.i])), text_cell(esc(layout.group_names[pair.j])),
                        number_cell(p_col[t], pair.p_value),
                        text_cell(fmt::format("<strong>{}</strong>", esc(get_significance_stars(pair.p_value)))),
                        text_cell(!caveat.empty() ? "<span class=\"flag caution not-meaningful\">" + esc(caveat) + "</span>"
                                  : bonferroni    ? "significant"
                                                  : "<span class=\"none\">ns</span>")});
    }
    out += fmt::format("<h3>Pairwise tests</h3>\n<p>Two-sided Student t-tests (pooled variance) on the replicate pKd "
                       "values; the last column applies the Bonferroni correction of the ANOVA report "
                       "(\u03b1 = 0.05 / {} = {}).</p>\n",
                       k * (k - 1) / 2, esc(fixed(corrected_alpha, 4)));
    out += table_html("pairs",
                      {{"Condition A", "", false},
                       {"Condition B", "", false},
                       {"p", "two-sided Student t-test", true},
                       {"", "significance stars", false},
                       {"Bonferroni", "significant at the corrected alpha", false}},
                      rows, true);
    out += "</section>\n";
    return out;
}

// The caption file's paragraphs, its hard line breaks joined.
std::string caption_html(const std::string& text) {
    std::string out, paragraph;
    // Does nothing without collected text, so several blank lines in a row do not give empty
    // paragraphs.
    auto flush = [&] {
        if (paragraph.empty()) return;
        out += "<p>" + esc(paragraph) + "</p>";
        paragraph.clear();
    };
    std::size_t start = 0;
    // The "<=" with a missing newline read as the end of the text makes a last line without a
    // newline count too. After it start is size + 1 and the loop ends. "A\nB\n\nC" gives two
    // paragraphs, "A B" and "C".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // Also removes the carriage return of Windows line ends. On a line of spaces alone the
        // search returns npos, npos + 1 is 0, and the whole line goes, so it counts as blank.
        line.erase(line.find_last_not_of(" \r") + 1);
        line.erase(0, line.find_first_not_of(' '));
        if (line.empty()) {
            flush();
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
        start = end + 1;
    }
    // The last paragraph usually has no blank line after it that would have written it out.
    flush();
    return out;
}

std::string replicate_table(const Page& page, const GroupView& v) {
    const GroupRecord& r = v.group->record;
    const std::size_t n = r.replicates.size();
    std::vector<std::string> kd(n), se(n), pkd(n), used(n), excluded(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ReplicateRecord& rep = r.replicates[i];
        const bool ok = rep.status == ReplicateStatus::ok;
        // Numbers of a replicate that failed or was not read are not shown, whatever its record
        // holds: a dash here, and a NaN key further down, so that it sorts last.
        kd[i] = ok ? significant(rep.kd * 1e9) : std::string(kDash);
        se[i] = ok ? significant(rep.kd_se * 1e9) : std::string(kDash);
        // The Kd is in molar, so pKd is its negative logarithm as it stands: 5e-9 gives 8.30.
        pkd[i] = ok ? decimals(-std::log10(rep.kd), 2) : std::string(kDash);
        used[i] = ok ? std::to_string(rep.points_used) : std::string(kDash);
        excluded[i] = ok ? std::to_string(rep.points_excluded()) : std::string(kDash);
    }
    const auto kd_col = aligned_column(kd), se_col = aligned_column(se), pkd_col = aligned_column(pkd),
               used_col = aligned_column(used), excluded_col = aligned_column(excluded);
    std::vector<std::vector<Cell>> rows;
    for (std::size_t i = 0; i < n; ++i) {
        const ReplicateRecord& rep = r.replicates[i];
        const bool ok = rep.status == ReplicateStatus::ok;
        std::vector<std::string> concentrations;
        // Each dropped point is shown with a unit of its own, so a titration from pM to µM stays
        // readable.
        for (double c : rep.excluded_conc) concentrations.push_back(concentration_display(c));
        std::string status;
        if (rep.status == ReplicateStatus::ok) status = "<span class=\"status ok\">fitted</span>";
        if (rep.status == ReplicateStatus::failed) status = "<span class=\"status failed\">failed</span>";
        if (rep.status == ReplicateStatus::not_read) status = "<span class=\"none\">not read</span>";
        // replicate_flags runs in parallel with the record's replicates. For a failed or unread
        // file the lines below replace the badges with the reason.
        std::string note = flag_badges(v.quality.replicate_flags[i], page.settings.flags);
        if (rep.status == ReplicateStatus::failed) note = fmt::format("<span class=\"failure\">{}</span>", esc(rep.failure));
        if (rep.status == ReplicateStatus::not_read) {
            // Quotes the cap from the settings, so the reader sees which limit kept the file out.
            note = fmt::format("<span class=\"none\">beyond the file cap ({} files per condition)</span>",
                               page.settings.max_files_to_process);
        }
        // Nine cells for the nine columns named below, in the same order.
        rows.push_back({text_cell(fmt::format("<span class=\"mono\">{}</span>", esc(rep.file))), text_cell(status),
                        number_cell(kd_col[i], ok ? rep.kd : std::nan("")),
                        number_cell(se_col[i], ok ? rep.kd_se : std::nan("")),
                        number_cell(pkd_col[i], ok ? -std::log10(rep.kd) : std::nan("")),
                        number_cell(used_col[i], ok ? static_cast<double>(rep.points_used) : std::nan("")),
                        number_cell(excluded_col[i], ok ? static_cast<double>(rep.points_excluded()) : std::nan("")),
                        text_cell(esc(joined(concentrations, ", "))), text_cell(note)});
    }
    return table_html("replicates",
                      {{"File", "", false},
                       {"Status", "", false},
                       {"K<sub>d</sub> (nM)", "the replicate's own fit", true},
                       {"SE (nM)", "from the replicate fit's covariance", true},
                       {"pKd", "", true},
                       {"Points<br>used", "", true},
                       {"Points<br>excluded", "removed by the outlier rule", true},
                       {"Excluded concentrations", "in file order", false},
                       {"Flags / reason", "", false}},
                      rows, true);
}

std::string group_section(const Page& page, const GroupView& v, std::size_t index, const OverviewImages& images) {
    const RunGroup& g = *v.group;
    const GroupRecord& r = g.record;
    const GroupQuality& q = v.quality;
    // Nothing when the group has no output folder or it lies outside the run's; figures, caption
    // and links are then left out, because a relative link could not reach them.
    const std::optional<fs::path> folder = group_folder(page, g);
    // The empty fallback is not used: each place that reads dir has tested folder first.
    const fs::path dir = folder.value_or(fs::path());
    const std::string theme = overview_theme(page.settings);

    std::string out = fmt::format("<section class=\"group\" id=\"{}\">\n<h3><span class=\"idx\">{}.</span>{} {}</h3>\n",
                                  group_anchor(index), index + 1, esc(group_title(g)),
                                  r.ok ? "<span class=\"status ok\">analysed</span>"
                                       : "<span class=\"status failed\">failed</span>");
    if (!r.ok) out += fmt::format("<p class=\"banner failed\">{}</p>\n", esc(failure_for_reader(r)));

    // The key numbers in one line.
    std::vector<std::string> keys;
    // The flag guarantees that global_fit holds a value. A failed condition skips this and keeps
    // only the lines that apply to it.
    if (v.global) {
        const GlobalFitResult& fit = *r.global_fit;
        keys.push_back(fmt::format("<span>Global K<sub>d</sub> <b>{} \u00b1 {} nM</b> (\u00b1 SE)</span>",
                                   esc(significant(fit.glob_kd * 1e9)), esc(significant(fit.kd_error * 1e9))));
    }
    // The replicate interval does not depend on the global fit, so it has its own test.
    if (q.interval.computed()) {
        keys.push_back(fmt::format("<span>Replicate K<sub>d</sub> <b>{} nM</b>, 95 % CI <b>{}{}{}</b> nM</span>",
                                   esc(significant(q.interval.kd_nm)), esc(significant(q.interval.low_nm)), kEnDash,
                                   esc(significant(q.interval.high_nm))));
    }
    if (v.global) keys.push_back(fmt::format("<span>R\u00b2 <b>{}</b></span>", esc(fixed(r.global_fit->r2, 4))));
    // Written without a condition, so a failed group also shows how many of its files could be
    // fitted.
    keys.push_back(fmt::format("<span>Replicates <b>{} of {}</b> fitted</span>", files_fitted(r), files_found(r)));
    if (r.ok && r.residual_stats) {
        keys.push_back(fmt::format("<span>Shapiro\u2013Wilk p <b>{}</b></span>", esc(p_text(r.residual_stats->shapiro_pvalue))));
    }
    out += "<div class=\"keyline\">" + joined(keys, "") + "</div>\n";
    if (!q.flags.empty()) out += "<p>" + flag_badges(q.flags, page.settings.flags) + "</p>\n";

    // Figures.
    std::string superplot_html, residuals_html;
    // The figure parts are collected first and placed further down, since the replicate table goes
    // between them.
    if (folder && r.ok) {
        const fs::path caption_file = page.run_dir / dir / ("Figure_Caption_" + theme + ".txt");
        // The caption is read back from the file the run wrote, so page and file say the same. A
        // missing file gives an empty text and no caption.
        const std::string caption = is_file(caption_file) ? caption_html(read_text(caption_file)) : std::string();
        // The length is tested as well as the entry, so a shorter or empty set of images just
        // means no figure.
        if (index < images.superplots.size() && images.superplots[index]) {
            superplot_html = image_html(*images.superplots[index],
                                        fmt::format("Binding superplot of {} ({} theme)", group_title(g), theme),
                                        "superplot", caption.empty() ? "" : "<figcaption>" + caption + "</figcaption>");
        } else {
            if (!page.settings.draw_figures) {
                superplot_html += "<p class=\"placeholder\">Figures were not drawn in this run (<code>--no-figures</code>); "
                       "the caption below is written all the same.</p>\n";
            }
            // The caption is kept even without an image; a run with --no-figures still writes it.
            if (!caption.empty()) superplot_html += "<figure class=\"superplot\"><figcaption>" + caption + "</figcaption></figure>\n";
        }
        if (index < images.residuals.size() && images.residuals[index]) {
            std::string text = "Residual diagnostics of the global fit: residuals against fitted values, normal "
                               "Q\u2013Q plot, histogram and scale\u2013location plot.";
            // W and p are added to the text only if the residual test was made; the figure can
            // stand without them.
            if (r.residual_stats) {
                text += fmt::format(" Shapiro\u2013Wilk W = {}, p = {}.", fixed(r.residual_stats->shapiro_statistic, 4),
                                    p_text(r.residual_stats->shapiro_pvalue));
            }
            residuals_html = image_html(*images.residuals[index], fmt::format("Residual diagnostics of {}", group_title(g)),
                                        "residuals", "<figcaption><p>" + esc(text) + "</p></figcaption>");
        }
    }

    // Links to every other file of the group.
    std::string links_html;
    if (folder) {
        std::vector<std::string> figure_links;
        // Stays empty when none of the three files exists, and the label is then left out too, so
        // no line reads "superplot" with nothing behind it.
        const std::string superplot =
            joined({file_link(page, dir / ("MST_Superplot_" + theme + ".png"), "PNG (600 dpi)"),
                    file_link(page, dir / ("MST_Superplot_" + theme + ".svg"), "SVG"),
                    file_link(page, dir / ("Figure_Caption_" + theme + ".txt"), "caption text")},
                   ", ");
        if (!superplot.empty()) figure_links.push_back(fmt::format("superplot ({}): {}", esc(theme), superplot));
        const std::string residuals = joined({file_link(page, dir / "Residual_Analysis.png", "PNG (600 dpi)"),
                                              file_link(page, dir / "Residual_Analysis.svg", "SVG")},
                                             ", ");
        if (!residuals.empty()) figure_links.push_back("residuals: " + residuals);
        std::vector<std::string> others;
        for (const ColorTheme& t : page.settings.color_themes) {
            // The shown theme already has its links above; the others are only linked, not
            // displayed.
            if (t.name == theme) continue;
            const std::string png = file_link(page, dir / ("MST_Superplot_" + t.name + ".png"), "PNG");
            const std::string svg = file_link(page, dir / ("MST_Superplot_" + t.name + ".svg"), "SVG");
            const std::string caption = file_link(page, dir / ("Figure_Caption_" + t.name + ".txt"), "caption");
            // A theme appears as soon as one of its files exists. With --no-figures that can be
            // the caption alone.
            if (!png.empty() || !svg.empty() || !caption.empty()) {
                others.push_back(fmt::format("{} ({})", esc(t.name), joined({png, svg, caption}, ", ")));
            }
        }
        const std::string reports = joined({file_link(page, dir / "Analysis_Final_Report.txt", "final report"),
                                            file_link(page, dir / "Data_Availability_Statement.txt", "data availability"),
                                            file_link(page, dir / "Execution_Task_Log.txt", "task log")},
                                           " \u00b7 ");
        const std::string data = joined({file_link(page, dir / "Global_Merged_Statistics.csv", "merged statistics (CSV)"),
                                         file_link(page, dir / "DATA_SELECTION_AUDIT_TRAIL.csv", "audit trail (CSV)")},
                                        " \u00b7 ");
        std::vector<std::string> lines;
        // The same pattern for each line: a heading is written only when at least one link stands
        // behind it.
        if (const std::string f = joined(figure_links, "; "); !f.empty()) lines.push_back("<b>Figures</b>: " + f);
        if (!others.empty()) lines.push_back("<b>Other themes</b>: " + joined(others, "; "));
        if (!reports.empty()) lines.push_back("<b>Reports</b>: " + reports);
        if (!data.empty()) lines.push_back("<b>Data</b>: " + data);
        for (const std::string& line : lines) links_html += "<p class=\"links\">" + line + "</p>\n";
    }

    // The binding curve, the replicates behind it, the diagnostics, the files.
    out += superplot_html;
    out += "<h4>Replicates</h4>\n";
    if (r.replicates.empty()) {
        out += "<p class=\"none\">No replicate file was found in this folder.</p>\n";
    } else {
        out += replicate_table(page, v);
    }
    if (!residuals_html.empty()) out += "<h4>Residuals of the global fit</h4>\n" + residuals_html;
    if (!links_html.empty()) out += "<h4>Files</h4>\n" + links_html;
    out += "</section>\n";
    return out;
}

std::string contents_nav(const std::vector<GroupView>& views, bool comparison) {
    std::string out = "<nav class=\"toc\" aria-label=\"Contents\"><a href=\"#run\">The run</a><a href=\"#results\">Results</a>";
    // Must follow the same condition as the call of comparison_section, or the link would lead
    // nowhere.
    if (comparison) out += "<a href=\"#comparison\">Comparison</a>";
    for (std::size_t i = 0; i < views.size(); ++i) {
        out += fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*views[i].group)));
    }
    return out + "</nav>\n";
}

// A screen copy of the PNG `relative` (to the run's folder) named `name` in
// the images folder; the print copy itself when that fails.
// `made`, if given, is the copy made while the figure was drawn: the same
// bytes, without reading the PNG back.
std::optional<OverviewImage> screen_copy(const RunManifest& run, const fs::path& relative, const std::string& name,
                                         const ScreenCopy* made) {
    const fs::path source = run.output_dir / relative;
    // Nothing means that the page leaves the figure out, which is different from a failed copy,
    // where the figure is shown from its print file.
    if (!is_file(source)) return std::nullopt;
    OverviewImage image;
    image.print_copy = relative.generic_string();
    const fs::path target = fs::path(OVERVIEW_IMAGES_FOLDER) / name;
    try {
        std::error_code ec;
        // The error code is not looked at: several threads may try this at once, and a folder that
        // already exists is no error. If it really cannot be made, the writing below fails and the
        // catch takes over.
        fs::create_directory(run.output_dir / OVERVIEW_IMAGES_FOLDER, ec);
        plot::PixelSize size;
        if (made != nullptr) {
            AtomicOutputFile file(run.output_dir / target);
            file.write(made->png);
            file.commit();
            size = made->size;
        } else {
            size = plot::write_shrunk_png(source.string(), (run.output_dir / target).string(), OVERVIEW_IMAGE_WIDTH);
        }
        // Set after the writing, so an exception leaves the image without a path or size that
        // belongs to a copy which was not finished.
        image.screen_copy = target.generic_string();
        image.width = size.width;
        image.height = size.height;
    } catch (const std::exception&) {
        // Removes what may have been left half written, then lets the page show the large print
        // file. Since the exception ends here, one bad figure does not stop the others.
        std::error_code ec;
        fs::remove(run.output_dir / target, ec);
        image.screen_copy = image.print_copy;
    }
    return image;
}

}  // namespace


OverviewImages make_overview_images(const RunManifest& run, const std::vector<RunGroup>& groups, int jobs,
                                    const ScreenCopy* comparison_copy) {
    OverviewImages images;
    const Page page{fs::absolute(run.output_dir), run.settings};
    // Without figures the lists are still brought to the length of the groups, with empty entries,
    // so that an index stays valid for them.
    if (!run.settings.draw_figures) {
        images.superplots.resize(groups.size());
        images.residuals.resize(groups.size());
        return images;
    }
    // Every copy is independent of the others: they are made on `jobs`
    // threads and taken in this order.
    struct Copy {
        // The place where the result goes: the member for the comparison or one slot of the two
        // lists.
        std::optional<OverviewImage>* image;
        fs::path relative;
        std::string name;
        const ScreenCopy* made = nullptr;
    };
    // Looks for a copy made while drawing, by the figure's file name. The pointer leads into the
    // group's record, so the groups must live until all tasks are done.
    auto made = [&](const RunGroup& g, const std::string& file) -> const ScreenCopy* {
        const auto it = g.record.screen_copies.find(file);
        return it == g.record.screen_copies.end() ? nullptr : &it->second;
    };
    std::vector<Copy> copies;
    // Has to happen before the first address of a slot is stored below; a later resize could move
    // the slots and leave those pointers dangling.
    images.superplots.resize(groups.size());
    images.residuals.resize(groups.size());
    // Queued in every case; when no comparison was drawn, screen_copy finds no file and the entry
    // stays empty.
    copies.push_back(
        {&images.comparison, std::string(COMPARISON_FIGURE_BASE_NAME) + ".png", "comparison.png", comparison_copy});
    const std::string theme = overview_theme(run.settings);
    // Pads the number to the digits of the largest one, so the files sort in processing order:
    // group 3 of 12 gives "group_03_superplot.png".
    const int digits = static_cast<int>(std::to_string(groups.size()).size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::optional<fs::path> folder = group_folder(page, groups[i]);
        // Failed groups and those without a folder in the run are skipped; their slots stay empty
        // and the numbers of the others do not shift.
        if (!folder || !groups[i].record.ok) continue;
        const std::string stem = fmt::format("group_{:0{}}", i + 1, digits);
        const std::string superplot = "MST_Superplot_" + theme + ".png";
        copies.push_back({&images.superplots[i], *folder / superplot, stem + "_superplot.png", made(groups[i], superplot)});
        copies.push_back({&images.residuals[i], *folder / "Residual_Analysis.png", stem + "_residuals.png",
                          made(groups[i], "Residual_Analysis.png")});
    }
    OrderedTasks<std::optional<OverviewImage>> tasks(std::min<int>(jobs, static_cast<int>(copies.size())));
    // The tasks refer to elements of copies, so the list must be complete before the first is
    // submitted and unchanged until the last is taken.
    for (const Copy& c : copies) tasks.submit([&run, &c] { return screen_copy(run, c.relative, c.name, c.made); });
    // The results come in the order of submission, which pairs each with its own slot. Only this
    // thread writes to the slots, so they need no lock.
    for (const Copy& c : copies) *c.image = tasks.take_oldest();
    return images;
}

std::string run_overview_html(const RunManifest& run, const std::vector<RunGroup>& groups, const OverviewImages& images) {
    const Page page{fs::absolute(run.output_dir), run.settings};
    const std::vector<GroupView> views = group_views(groups, run.settings);
    // Decides both the link in the contents list and the section itself.
    const bool multi = run.mode == "multi-group";
    const std::string working_name = run.working_folder.filename().string();
    // The first 16 characters are date, hour and minute: "2026-12-15 03:38".
    const std::string started = local_time_text(run.started).substr(0, 16);

    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += fmt::format("<meta name=\"generator\" content=\"mst_analysis {}\">\n", esc(program_version()));
    html += fmt::format("<title>MST run overview \u2014 {} \u2014 {}</title>\n", esc(working_name), esc(started));
    html += "<style>" + std::string(kStyle) + "</style>\n";
    // Can stand in the head because the script waits for DOMContentLoaded before it looks for
    // tables.
    html += "<script>" + std::string(kScript) + "</script>\n";
    html += "</head>\n<body>\n<main>\n<header>\n";
    html += "<h1>MST run overview</h1>\n";
    html += fmt::format("<p class=\"subtitle\"><span class=\"mono\">{}</span> \u00b7 {} \u00b7 {} \u00b7 mst_analysis {}</p>\n",
                        esc(working_name.empty() ? run.working_folder.string() : working_name), esc(started),
                        esc(run.mode), esc(program_version()));
    html += outcome_banner(run, views);
    html += "</header>\n";
    html += contents_nav(views, multi);
    html += run_section(page, run);
    html += failures_part(run, views);
    // Closes the section that run_section opened, now that the failures are inside it.
    html += "</section>\n";
    html += results_section(page, views);
    if (multi) html += comparison_section(page, groups, images);
    html += "<section id=\"conditions\">\n<h2>Conditions one by one</h2>\n";
    if (views.empty()) html += "<p class=\"none\">No condition was analysed.</p>\n";
    // The index gives the number and anchor of the section and picks the images, so views must
    // keep the order that the images were made in.
    for (std::size_t i = 0; i < views.size(); ++i) html += group_section(page, views[i], i, images);
    html += "</section>\n";
    html += fmt::format("<footer>Written by mst_analysis {} at the end of the run. Every link on this page is relative: "
                        "the results folder can be zipped and moved as a whole. What the numbers and flags mean: the "
                        "README, section \u201cWhat the numbers mean\u201d.</footer>\n",
                        esc(program_version()));
    html += "</main>\n</body>\n</html>\n";
    return html;
}

void write_run_overview(const RunManifest& run, const std::vector<RunGroup>& groups, int jobs,
                        const ScreenCopy* comparison_copy) {
    // Leaves before anything is made, so the folder of screen copies is not created either.
    if (!run.settings.write_overview) return;
    try {
        // The images come first, because the page needs their paths and sizes.
        const OverviewImages images = make_overview_images(run, groups, jobs, comparison_copy);
        write_text_file(run.output_dir / RUN_OVERVIEW_FILE, run_overview_html(run, groups, images));
    } catch (const std::exception&) {
        // After a run that already failed, a page that cannot be written is passed over, so the
        // first failure stays the one reported. In a run without a failure the same error goes on
        // to the caller.
        if (run.failure.empty()) throw;
    }
}

}  // namespace mst
