// The overview page's results: one row per condition, its numbers lined up
// and its quality flags as badges, then every flag raised, explained.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "run/overview/number_display.hpp"
#include "run/overview/sections.hpp"
#include "run/run_tables.hpp"
#include "text/html_table.hpp"

namespace mst::overview {

namespace {

// The model comparison's verdict where it differs from the model used.
std::string preferred_model_note(const GroupRecord& r) {
    // The cheap tests come first because the last one dereferences the preferred model, which may
    // be absent. The note stays empty when no file was fitted, when there is no preferred model,
    // when the models could not be told apart, or when the preferred one is the model already
    // used, so a badge in the row means a real disagreement.
    if (files_fitted(r) == 0 || !r.model_choice.preferred || !r.model_choice.distinguishable ||
        *r.model_choice.preferred == r.model)
        return "";
    return fmt::format("<span class=\"model-note\" title=\"the model most replicates prefer, every model compared on the same points\">preferred "
                       "model: {}</span>",
                       esc(signal_model_name(*r.model_choice.preferred)));
}

// Escaped text whose `quoted` words (option values, as the README's flag
// table writes them) are shown as code.
std::string with_code_spans(const std::string& escaped) {
    // The input must be escaped before it gets here: the tags added below have to reach the page
    // as markup, and escaping afterwards would show them as text.
    std::string out;
    bool open = false;
    for (char c : escaped) {
        if (c != '`') {
            out += c;
            continue;
        }
        // Each backtick flips between opening and closing, so a text with two quoted words yields
        // two separate spans. The backticks themselves are dropped.
        out += open ? "</code>" : "<code>";
        open = !open;
    }
    // An odd number of backticks leaves a span open; closing it here keeps the code style from
    // running on into the rest of the page.
    if (open) out += "</code>";
    return out;
}

// The interval a condition's row offers to quote: the replicate interval
// from QUOTE_REPLICATE_INTERVAL_FROM replicates on, the profile interval
// otherwise; an open end shows as an ellipsis.
constexpr std::size_t QUOTE_REPLICATE_INTERVAL_FROM = 3;
// Starts as NaN ends, no open end and an empty source. That state is returned unchanged when
// neither interval was computed, and the results table tests the empty source to leave out the
// label under the interval.
struct QuotedInterval {
    double low = std::nan(""), high = std::nan("");
    bool low_open = false, high_open = false;
    std::string source;  // "replicate", "profile", or empty for none
};
QuotedInterval quoted_interval(const GroupQuality& q) {
    QuotedInterval out;
    // Both conditions are needed. With k = 3 and a computed interval the replicate one is taken;
    // with k = 2, or k = 5 but nothing computed, the choice falls through to the profile interval.
    // The open flags stay false on this path, as they are set from the profile interval only.
    if (q.interval.k >= QUOTE_REPLICATE_INTERVAL_FROM && q.interval.computed()) {
        out.low = q.interval.low_nm;
        out.high = q.interval.high_nm;
        out.source = "replicate";
    } else if (q.profile.potency.computed()) {
        const ProfileInterval& p = q.profile.potency;
        // The profile ends are scaled by 1e9 to stand in the same unit as the replicate interval's
        // nM fields; both kinds share one column and one sort order.
        out.low = p.low * 1e9;
        out.high = p.high * 1e9;
        out.low_open = p.low_open;
        out.high_open = p.high_open;
        // An interval taken from a single series is labelled plainly; any other source gets the
        // hull label, which tells the reader that it spans more than one series' interval.
        out.source = q.profile_source == ProfileSource::series ? "profile" : "profile, hull";
    }
    return out;
}

}  // namespace

std::string results_section(const Page& page, const std::vector<GroupView>& views) {
    const std::size_t n = views.size();
    // Each column is first collected as text for all conditions, since the aligning calls below
    // take a whole column at once. Index i means the same condition in every one of these vectors,
    // in views and in the rows.
    std::vector<std::string> kd(n), se(n), rep_lo(n), rep_hi(n), rkd(n), r2(n), dropped(n),
        pkd(n), pkd_sd(n), sw(n), quote_lo(n), quote_hi(n);
    std::vector<QuotedInterval> quoted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const GroupView& v = views[i];
        const GroupQuality& q = v.group->quality;
        kd[i] = significant(global_number(v, &GlobalFitResult::glob_kd, 1e9));
        se[i] = significant(global_number(v, &GlobalFitResult::kd_error, 1e9));
        // The reported interval belongs to the global fit, so without a global fit NaN is passed
        // instead of whatever the quality record holds.
        rep_lo[i] = significant(v.global ? q.reported_low_nm : std::nan(""));
        rep_hi[i] = significant(v.global ? q.reported_high_nm : std::nan(""));
        rkd[i] = significant(q.interval.kd_nm);
        r2[i] = decimals(global_number(v, &GlobalFitResult::r2), 4);
        dropped[i] = std::to_string(points_excluded(v.group->record));
        pkd[i] = decimals(q.interval.pkd_mean, 2);
        pkd_sd[i] = decimals(q.interval.pkd_sd, 2);
        sw[i] = p_text(shapiro_p(v));
        quoted[i] = quoted_interval(q);
        // An open end has no number worth showing, so the ellipsis replaces it even when the
        // profile interval carries a value there.
        quote_lo[i] = quoted[i].low_open ? "\u2026" : significant(quoted[i].low);
        quote_hi[i] = quoted[i].high_open ? "\u2026" : significant(quoted[i].high);
    }
    const auto kd_col = aligned_pm(kd, se), r2_col = aligned_column(r2),
               dropped_col = aligned_column(dropped), sw_col = aligned_column(sw), rkd_col = aligned_column(rkd);
    const auto rep_col = aligned_intervals(rep_lo, rep_hi);
    const auto pkd_col = aligned_pm(pkd, pkd_sd);
    const auto quote_col = aligned_intervals(quote_lo, quote_hi);

    // The order here must match the order of the cells pushed for each row further down: a column
    // added, removed or moved in one place has to change in the other too.
    std::vector<HtmlColumn> columns{
        {"#", "processing order", true},
        {"Condition", "the condition folder, its quality flags, and for a failed one the line that ended it", false},
        {"Global&nbsp;K<sub>d</sub>&nbsp;\u00b1&nbsp;SE<br>(nM)",
         "Kd of the global fit to the per-concentration means, \u00b1 its standard error (curvature of that one fit)", true},
        {"K<sub>d</sub>&nbsp;\u00b1&nbsp;1.96&nbsp;SE<br>(nM)",
         "the reports' 95 % CI: too narrow, it leaves out the replicate-to-replicate variation", true},
        {"Replicate K<sub>d</sub><br>(nM)", "geometric mean of the replicate Kd values, 10^(-mean pKd)", true},
        {"95&nbsp;%&nbsp;CI<br>(nM)",
         "the interval to quote, named under it: from 3 replicates on the t interval of the replicate pKd values "
         "(use it to compare conditions); with 1 or 2 series the profile-likelihood interval (1: the series' own; "
         "2: from the lowest to the highest end of the two series' intervals); \u2026 marks an end the data cannot "
         "bound",
         true},
        {"R\u00b2", "of the global fit to the per-concentration means", true},
        {"Replicates<br>used/failed", "replicate files fitted / files read that gave no Kd", true},
        {"Points<br>dropped", "points removed by the outlier rule, over all replicates", true},
        {"pKd<br>mean \u00b1 SD", "mean and sample SD of the replicate pKd values", true},
        {"Shapiro\u2013<br>Wilk p", "normality test of the global fit's residuals", true},
    };
    // The Hill model's EC50 stands where Kd stands.
    for (HtmlColumn& c : columns) {
        c.header = potency_words(page, c.header);
        c.title = potency_words(page, c.title);
    }
    std::vector<std::vector<HtmlCell>> rows;
    for (std::size_t i = 0; i < n; ++i) {
        const GroupView& v = views[i];
        const GroupRecord& r = v.group->record;
        const GroupQuality& q = v.group->quality;
        // The link uses the index among all views, failed ones included, as the contents list
        // does. A condition at index 4 is shown as number 5, but its anchor is built from 4.
        std::string name = fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*v.group)));
        // The condition's name and the failure text come from the run, so they are escaped but
        // kept out of potency_words; only the badges added below go through it, otherwise a folder
        // named after Kd would be renamed under the Hill model.
        if (!r.ok) name += fmt::format("<span class=\"failure\">{}</span>", esc(failure_for_reader(r)));
        name += preferred_model_note(r);
        if (!q.flags.empty())
            name += "<span class=\"flags\">" +
                    potency_words(page, flag_badges(q.flags, page.settings.flags, q.model.better_model)) + "</span>";
        // Number cells carry the raw value beside the aligned text, so ordering need not rely on
        // rounded digits. The global Kd is passed without the 1e9 factor, which changes no order
        // because every row omits it. An open lower end is given 0.0 and so ranks below every
        // positive bound.
        rows.push_back({
            number_cell(std::to_string(i + 1), static_cast<double>(i + 1)),
            text_cell(name),
            number_cell(kd_col[i], global_number(v, &GlobalFitResult::glob_kd)),
            number_cell(rep_col[i], v.global ? q.reported_low_nm : std::nan("")),
            number_cell(rkd_col[i], q.interval.kd_nm),
            number_cell(quoted[i].source.empty()
                            ? quote_col[i]
                            : fmt::format("{}<span class=\"ci-source\">{}</span>", quote_col[i], esc(quoted[i].source)),
                        quoted[i].low_open ? 0.0 : quoted[i].low),
            number_cell(r2_col[i], global_number(v, &GlobalFitResult::r2)),
            number_cell(fmt::format("{} / {}", files_fitted(r), files_failed(r)), static_cast<double>(files_fitted(r))),
            number_cell(dropped_col[i], static_cast<double>(points_excluded(r))),
            number_cell(pkd_col[i], q.interval.pkd_mean),
            number_cell(sw_col[i], shapiro_p(v)),
        });
    }
    std::vector<std::string> row_classes;
    // One entry per view, in the order the rows were built, so that the class lands on the right
    // row; successful conditions get an empty one.
    for (const GroupView& v : views) row_classes.push_back(v.group->record.ok ? "" : "failed");
    const std::string table = html_table("results", columns, rows, true, row_classes);

    std::string out = "<section id=\"results\">\n<h2>Results</h2>\n";
    out += "<p>One row per condition, in the order the run processed them. Click a column\u2019s heading to sort; "
           "point at a heading or a flag badge to read what it means. The same numbers, in full precision, are in ";
    // A missing file gives an empty link and joined drops empty parts, so the " and " appears only
    // when both files exist.
    out += joined({file_link(page, RUN_SUMMARY_FILE, std::string(RUN_SUMMARY_FILE)),
                   file_link(page, RUN_REPLICATES_FILE, std::string(RUN_REPLICATES_FILE))},
                  " and ");
    out += ".</p>\n";
    out += potency_words(page, "<p>Which 95\u00a0% interval to quote for a condition: from 3 replicate series on, the replicate "
           "interval (it holds the true K<sub>d</sub> 94\u201397\u00a0% of the time and includes the "
           "replicate-to-replicate variation); with 1 series, that series\u2019 profile-likelihood interval; with 2, "
           "the profile interval spanning both series\u2019 own. The column \u201c95\u00a0% CI\u201d shows "
           "that choice and names it. Not K<sub>d</sub> \u00b1 1.96 SE, which holds the true value about half "
           "the time. An end shown as \u2026 is open: quote it as a bound (flag KD_NOT_BOUNDED).</p>\n");

    std::vector<Flag> raised;
    for (const GroupView& v : views) raised.insert(raised.end(), v.group->quality.flags.begin(), v.group->quality.flags.end());
    // unique removes only neighbouring duplicates, so the sort must come first. Two conditions
    // raising B, A and A give A, A, B after sorting and A, B after erasing. The sorted order is
    // also the order of the filter's options and of the explanations below.
    std::sort(raised.begin(), raised.end());
    raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    // A screen's table can be narrowed to the conditions with one flag (page.js).
    if (page.screen && !raised.empty()) {
        // The data-table value must stay equal to the id given to html_table above, and the empty
        // option value stands for no filter.
        out += "<p class=\"filter\"><label>Show <select class=\"flag-filter\" data-table=\"results\">"
               "<option value=\"\">every condition</option>";
        for (const Flag flag : raised) {
            // Counts conditions, not occurrences: a condition contributes one at most, even if its
            // flag list held the same flag twice.
            const auto with = std::count_if(views.begin(), views.end(), [&](const GroupView& v) {
                const auto& f = v.group->quality.flags;
                return std::find(f.begin(), f.end(), flag) != f.end();
            });
            out += fmt::format("<option value=\"{0}\">flagged {0} ({1})</option>", esc(flag_code(flag)), with);
        }
        out += "</select></label></p>\n";
    }
    // The table was built earlier but is added only now, so that the filter stands above it.
    out += table;

    // Every flag raised, explained (tooltips do not print).
    out += "<h3 id=\"flags\">Quality flags raised in this run</h3>\n";
    if (raised.empty()) {
        out += "<p class=\"none\">None.</p>\n";
    } else {
        out += "<dl class=\"flags\">\n";
        for (Flag flag : raised) {
            // Links to each condition that raised the flag, in processing order. The list cannot
            // end up empty, since raised was gathered from these same views.
            std::vector<std::string> where;
            for (std::size_t i = 0; i < n; ++i) {
                const auto& f = views[i].group->quality.flags;
                if (std::find(f.begin(), f.end(), flag) != f.end()) {
                    where.push_back(fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*views[i].group))));
                }
            }
            // The order of the calls matters: condition and advice are escaped, then given their
            // code spans, then reworded for the model. The links in the middle hold names from
            // disk and are deliberately left out of the rewording.
            out += fmt::format("<dt>{} <span class=\"none\">({}) in {}</span></dt><dd>{}</dd>\n",
                               potency_words(page, flag_badges({flag}, page.settings.flags)), esc(flag_level(flag)),
                               joined(where, ", "),
                               potency_words(page, with_code_spans(fmt::format(
                                                       "Raised when {}. {}.",
                                                       esc(flag_condition(flag, page.settings.flags)),
                                                       esc(sentence(flag_advice(flag)))))));
        }
        out += "</dl>\n";
    }
    out += "</section>\n";
    return out;
}

}  // namespace mst::overview
