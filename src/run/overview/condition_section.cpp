// The overview page's section of one condition: its key numbers, its
// superplot and caption, its replicates, its residual figure and links to
// every other file it wrote.
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "base/task_log.hpp"
#include "fit/hill_model.hpp"
#include "figures/superplot.hpp"
#include "group/group_reports.hpp"
#include "group/residual_figure.hpp"
#include "run/overview/number_display.hpp"
#include "run/overview/sections.hpp"
#include "text/html_table.hpp"
#include "text/number_text.hpp"

namespace fs = std::filesystem;

namespace mst::overview {

namespace {

// The caption file's paragraphs, its hard line breaks joined.
std::string caption_html(const std::string& text) {
    // Lines gather in `paragraph` until a blank line or the end of the text; `flush` then escapes
    // the gathered text and wraps it in one <p>. Flushing an empty paragraph does nothing, so runs
    // of blank lines leave no empty <p> behind.
    std::string out, paragraph;
    auto flush = [&] {
        if (paragraph.empty()) return;
        out += "<p>" + esc(paragraph) + "</p>";
        paragraph.clear();
    };
    std::size_t start = 0;
    // The bound is `<=` so that a last line without a newline is still read. For "a\nb" the lines
    // start at 0 and 2; the second search finds no newline, `end` is clamped to 3, and `start`
    // becomes 4, which ends the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // On a blank line the search returns npos, and npos + 1 wraps to 0, so the whole line is
        // erased. Dropping "\r" as well lets the blank lines of a CRLF file separate paragraphs
        // too.
        line.erase(line.find_last_not_of(" \r") + 1);
        line.erase(0, line.find_first_not_of(' '));
        if (line.empty()) {
            flush();
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
        start = end + 1;
    }
    // Closes the last paragraph when the text does not end in a blank line or newline.
    flush();
    return out;
}

// Works in two passes, because the padding of a numeric column depends on all its texts: the first
// pass formats the columns, the second builds the rows from the aligned texts. Both run over
// `r.replicates` in the same order, so index i means the same replicate throughout.
std::string replicate_table(const Page& page, const GroupView& v) {
    const GroupRecord& r = v.group->record;
    const std::size_t n = r.replicates.size();
    std::vector<std::string> kd(n), se(n), pkd(n), used(n), excluded(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ReplicateRecord& rep = r.replicates[i];
        const bool ok = rep.status == ReplicateStatus::ok;
        // The fits are stored in molar and shown in nM: a Kd of 3.25e-8 reads "32.5" here and
        // gives a pKd of "7.49" below. Replicates that are not `ok` get a dash, so their numbers
        // are never read.
        kd[i] = ok ? significant(rep.kd * 1e9) : std::string(kDash);
        se[i] = ok ? significant(rep.kd_se * 1e9) : std::string(kDash);
        pkd[i] = ok ? decimals(-std::log10(rep.kd), 2) : std::string(kDash);
        used[i] = ok ? std::to_string(rep.points_used) : std::string(kDash);
        excluded[i] = ok ? std::to_string(rep.points_excluded()) : std::string(kDash);
    }
    // The aligned texts come back already escaped and go into the cells as they are; escaping them
    // again would show the entities as text.
    const auto kd_col = aligned_column(kd), se_col = aligned_column(se), pkd_col = aligned_column(pkd),
               used_col = aligned_column(used), excluded_col = aligned_column(excluded);
    std::vector<std::vector<HtmlCell>> rows;
    for (std::size_t i = 0; i < n; ++i) {
        const ReplicateRecord& rep = r.replicates[i];
        const bool ok = rep.status == ReplicateStatus::ok;
        std::vector<std::string> concentrations;
        for (double c : rep.excluded_conc) concentrations.push_back(concentration_display(c));
        std::string status;
        if (rep.status == ReplicateStatus::ok) status = "<span class=\"status ok\">fitted</span>";
        if (rep.status == ReplicateStatus::failed) status = "<span class=\"status failed\">failed</span>";
        if (rep.status == ReplicateStatus::not_read) status = "<span class=\"none\">not read</span>";
        // `replicate_flags` runs parallel to `replicates` and is read before the status is looked
        // at, so it needs an entry for failed and unread replicates too. For those two the badges
        // are then replaced by the reason.
        std::string note = potency_words(page, flag_badges(v.group->quality.replicate_flags[i], page.settings.flags));
        if (rep.status == ReplicateStatus::failed) note = fmt::format("<span class=\"failure\">{}</span>", esc(rep.failure));
        if (rep.status == ReplicateStatus::not_read) {
            note = fmt::format("<span class=\"none\">beyond the file cap ({} files per condition)</span>",
                               page.settings.max_files_to_process);
        }
        // The cells must stay in the order of the headers given to `html_table` below. A number
        // cell takes the aligned text and the raw value behind it: unrounded, in molar for Kd and
        // SE, and NaN where the text is a dash.
        rows.push_back({text_cell(fmt::format("<span class=\"mono\">{}</span>", esc(rep.file))), text_cell(status),
                        number_cell(kd_col[i], ok ? rep.kd : std::nan("")),
                        number_cell(se_col[i], ok ? rep.kd_se : std::nan("")),
                        number_cell(pkd_col[i], ok ? -std::log10(rep.kd) : std::nan("")),
                        number_cell(used_col[i], ok ? static_cast<double>(rep.points_used) : std::nan("")),
                        number_cell(excluded_col[i], ok ? static_cast<double>(rep.points_excluded()) : std::nan("")),
                        text_cell(esc(joined(concentrations, ", "))), text_cell(note)});
    }
    return html_table("replicates",
                      {{"File", "", false},
                       {"Status", "", false},
                       {potency_words(page, "K<sub>d</sub> (nM)"), "the replicate's own fit", true},
                       {"SE (nM)", "from the replicate fit's covariance", true},
                       {potency_words(page, "pKd"), "", true},
                       {"Points<br>used", "", true},
                       {"Points<br>excluded", "removed by the outlier rule", true},
                       {"Excluded concentrations", "in file order", false},
                       {"Flags / reason", "", false}},
                      rows, true);
}

// The model used and the comparison of the three models in one sentence.
std::string model_comparison_html(const GroupRecord& r) {
    // Needs `r.model_choice.preferred` to hold a model, since both endings of the sentence
    // dereference it; `group_section` checks this before the call.
    std::string text = fmt::format("Model: <b>{}</b>. AICc summed over the replicates (lower fits better): ",
                                   esc(signal_model_name(r.model)));
    std::vector<std::string> values;
    // The sums are looked up through `model_index`, so this list sets just the order of display. A
    // sum that is NaN appears as a dash.
    for (SignalModel m : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill})
        values.push_back(fmt::format("{} {}", esc(signal_model_name(m)), esc(decimals(r.aicc_sums[model_index(m)], 1))));
    text += joined(values, ", ") + ". ";
    // `preferred` is set in either case: when the models are distinguishable it is the one most
    // replicates favour, otherwise it is the one that was kept.
    text += r.model_choice.distinguishable
                ? fmt::format("Preferred by most replicates: <b>{}</b>.", esc(signal_model_name(*r.model_choice.preferred)))
                : fmt::format("The models cannot be told apart on these data ({} kept).",
                              esc(signal_model_name(*r.model_choice.preferred)));
    return text;
}

}  // namespace

// Builds one complete <section>. The headline, key numbers and flags go straight to `out`, while
// the figures and links are first collected in strings of their own and appended at the end in
// reading order. `index` gives the anchor, the printed number and the place in the image lists, so
// those lists must follow the order of the groups.
std::string group_section(const Page& page, const GroupView& v, std::size_t index, const OverviewImages& images) {
    const RunGroup& g = *v.group;
    const GroupRecord& r = g.record;
    const GroupQuality& q = v.group->quality;
    // Without a value the group has no output folder, or one outside the run's folder, and the
    // page can link to nothing in it. `dir` is then empty, and the blocks that use it test
    // `folder` first.
    const std::optional<fs::path> folder = group_folder(page, g);
    const fs::path dir = folder.value_or(fs::path());
    const std::string theme = overview_theme(page.settings);

    // The index counts from 0 and the page from 1: index 0 gives the id "group-1" and the number
    // "1.".
    std::string out = fmt::format("<section class=\"group\" id=\"{}\">\n<h3><span class=\"idx\">{}.</span>{} {}</h3>\n",
                                  group_anchor(index), index + 1, esc(group_title(g)),
                                  r.ok ? "<span class=\"status ok\">analysed</span>"
                                       : "<span class=\"status failed\">failed</span>");
    if (!r.ok) out += fmt::format("<p class=\"banner failed\">{}</p>\n", esc(failure_for_reader(r)));

    // The key numbers in one line.
    std::vector<std::string> keys;
    // This wording follows the model recorded for the group, whereas `potency_words` goes by the
    // model in the run's settings.
    const std::string potency = r.model == SignalModel::hill ? "EC<sub>50</sub>" : "K<sub>d</sub>";
    // `v.global` is set just for a group that is ok and has a global fit, so `global_fit` can be
    // dereferenced here and at the R² entry below.
    if (v.global) {
        const GlobalFitResult& fit = *r.global_fit;
        keys.push_back(fmt::format("<span>Global {} <b>{} \u00b1 {} nM</b> (\u00b1 SE)</span>", potency,
                                   esc(significant(fit.glob_kd * 1e9)), esc(significant(fit.kd_error * 1e9))));
        // The meaning of `fit.second` depends on the model: a target concentration in molar for
        // the fitted-target model, hence the factor 1e9, and a plain slope for the Hill model,
        // hence no factor.
        if (fit.model == SignalModel::quadratic_fitted_target)
            keys.push_back(fmt::format("<span>Fitted target <b>{} \u00b1 {} nM</b></span>",
                                       esc(significant(fit.second * 1e9)), esc(significant(fit.second_error * 1e9))));
        // A slope that stopped at its bound was not determined by the data, so it is shown without
        // an error. This test has to come before the general Hill case.
        if (fit.model == SignalModel::hill && hill_slope_at_bound(fit.second))
            keys.push_back(fmt::format("<span>Hill n <b>{}</b> (at the bound of its fit: not determined)</span>",
                                       esc(fixed(fit.second, 2))));
        else if (fit.model == SignalModel::hill)
            keys.push_back(fmt::format("<span>Hill n <b>{} \u00b1 {}</b></span>", esc(fixed(fit.second, 2)),
                                       esc(fixed(fit.second_error, 2))));
    }
    // The interval is already in nM, so nothing is scaled here. It does not depend on `v.global`:
    // a condition can show it without a global Kd.
    if (q.interval.computed()) {
        keys.push_back(fmt::format("<span>Replicate {} <b>{} nM</b>, 95 % CI <b>{}{}{}</b> nM</span>", potency,
                                   esc(significant(q.interval.kd_nm)), esc(significant(q.interval.low_nm)), kEnDash,
                                   esc(significant(q.interval.high_nm))));
    }
    if (v.global) keys.push_back(fmt::format("<span>R\u00b2 <b>{}</b></span>", esc(fixed(r.global_fit->r2, 4))));
    // Added whatever the outcome, so the key line of a failed condition is not empty.
    keys.push_back(fmt::format("<span>Replicates <b>{} of {}</b> fitted</span>", files_fitted(r), files_found(r)));
    if (r.ok && r.residual_stats) {
        keys.push_back(fmt::format("<span>Shapiro\u2013Wilk p <b>{}</b></span>", esc(p_text(r.residual_stats->shapiro_pvalue))));
    }
    out += "<div class=\"keyline\">" + joined(keys, "") + "</div>\n";
    // The test of `preferred` guards the dereferences in `model_comparison_html`; keep the two
    // together.
    if (files_fitted(r) > 0 && r.model_choice.preferred) out += "<p class=\"models\">" + model_comparison_html(r) + "</p>\n";
    if (!q.flags.empty())
        out += "<p>" + potency_words(page, flag_badges(q.flags, page.settings.flags, q.model.better_model)) + "</p>\n";

    // Figures.
    std::string superplot_html, residuals_html;
    // A failed condition gets neither figures nor a placeholder; its banner above gives the
    // reason.
    if (folder && r.ok) {
        const fs::path caption_file = page.run_dir / dir / figure_caption_file(theme);
        // A screen's page leaves the captions to their files (linked below), to stay small.
        const std::string caption =
            !page.screen && is_file(caption_file) ? caption_html(read_text(caption_file)) : std::string();
        // The image lists may be shorter than the list of groups, and an entry may be unset, so
        // the bound is tested before the entry.
        if (index < images.superplots.size() && images.superplots[index]) {
            superplot_html = image_html(*images.superplots[index],
                                        fmt::format("Binding superplot of {} ({} theme)", group_title(g), theme),
                                        "superplot", caption.empty() ? "" : "<figcaption>" + caption + "</figcaption>",
                                        page.screen);
        } else {
            // The placeholder stands for figures switched off in the settings. If drawing was on
            // but this image is absent, just the caption is shown.
            if (!page.settings.draw_figures) {
                superplot_html += page.screen
                    ? "<p class=\"placeholder\">Figures were not drawn in this run (<code>--no-figures</code>).</p>\n"
                    : "<p class=\"placeholder\">Figures were not drawn in this run (<code>--no-figures</code>); "
                      "the caption below is written all the same.</p>\n";
            }
            // On a screen's page the caption was left empty above, so no <figure> is added.
            if (!caption.empty()) superplot_html += "<figure class=\"superplot\"><figcaption>" + caption + "</figcaption></figure>\n";
        }
        if (index < images.residuals.size() && images.residuals[index]) {
            std::string text = "Residual diagnostics of the global fit: residuals against fitted values, normal "
                               "Q\u2013Q plot, histogram and scale\u2013location plot.";
            // The text stays plain until `image_html` is called, where it is escaped as a whole;
            // `p_text` may return "<0.001", whose sign must not reach the page raw.
            if (r.residual_stats) {
                text += fmt::format(" Shapiro\u2013Wilk W = {}, p = {}.", fixed(r.residual_stats->shapiro_statistic, 4),
                                    p_text(r.residual_stats->shapiro_pvalue));
            }
            residuals_html = image_html(*images.residuals[index], fmt::format("Residual diagnostics of {}", group_title(g)),
                                        "residuals", "<figcaption><p>" + esc(text) + "</p></figcaption>", page.screen);
        }
    }

    // Links to every other file of the group.
    std::string links_html;
    // `file_link` returns an empty string for a file that does not exist, and `joined` skips empty
    // parts. The lines below therefore shrink to the files on disk and disappear when none is
    // there, with no need to know which steps of the run wrote them.
    if (folder) {
        std::vector<std::string> figure_links;
        const std::string superplot =
            joined({file_link(page, dir / (superplot_name(theme) + ".png"), "PNG (600 dpi)"),
                    file_link(page, dir / (superplot_name(theme) + ".svg"), "SVG"),
                    file_link(page, dir / figure_caption_file(theme), "caption text")},
                   ", ");
        if (!superplot.empty()) figure_links.push_back(fmt::format("superplot ({}): {}", esc(theme), superplot));
        const std::string residuals = joined({file_link(page, dir / (std::string(RESIDUAL_FIGURE_NAME) + ".png"), "PNG (600 dpi)"),
                                              file_link(page, dir / (std::string(RESIDUAL_FIGURE_NAME) + ".svg"), "SVG")},
                                             ", ");
        if (!residuals.empty()) figure_links.push_back("residuals: " + residuals);
        std::vector<std::string> others;
        // The theme of the page was linked above and is skipped here.
        for (const ColorTheme& t : page.settings.color_themes) {
            if (t.name == theme) continue;
            const std::string png = file_link(page, dir / (superplot_name(t.name) + ".png"), "PNG");
            const std::string svg = file_link(page, dir / (superplot_name(t.name) + ".svg"), "SVG");
            const std::string caption = file_link(page, dir / figure_caption_file(t.name), "caption");
            // Without this test a theme with no files would be listed as a name with empty
            // brackets.
            if (!png.empty() || !svg.empty() || !caption.empty()) {
                others.push_back(fmt::format("{} ({})", esc(t.name), joined({png, svg, caption}, ", ")));
            }
        }
        const std::string reports = joined({file_link(page, dir / FINAL_REPORT_FILE, "final report"),
                                            file_link(page, dir / DATA_AVAILABILITY_FILE, "data availability"),
                                            file_link(page, dir / TASK_LOG_NAME, "task log")},
                                           " \u00b7 ");
        const std::string data = joined({file_link(page, dir / MERGED_STATISTICS_FILE, "merged statistics (CSV)"),
                                         file_link(page, dir / AUDIT_TRAIL_FILE, "audit trail (CSV)")},
                                        " \u00b7 ");
        std::vector<std::string> lines;
        if (const std::string f = joined(figure_links, "; "); !f.empty()) lines.push_back("<b>Figures</b>: " + f);
        if (!others.empty()) lines.push_back("<b>Other themes</b>: " + joined(others, "; "));
        if (!reports.empty()) lines.push_back("<b>Reports</b>: " + reports);
        if (!data.empty()) lines.push_back("<b>Data</b>: " + data);
        for (const std::string& line : lines) links_html += "<p class=\"links\">" + line + "</p>\n";
    }

    // The binding curve, the replicates behind it, the diagnostics, the files.
    out += superplot_html;
    out += "<h4>Replicates</h4>\n";
    // This case is told apart from replicates that failed or were not read, which do have rows in
    // the table.
    if (r.replicates.empty()) {
        out += "<p class=\"none\">No replicate file was found in this folder.</p>\n";
    } else {
        out += replicate_table(page, v);
    }
    // The headings are written together with their content, so neither stands over an empty part.
    if (!residuals_html.empty()) out += "<h4>Residuals of the global fit</h4>\n" + residuals_html;
    if (!links_html.empty()) out += "<h4>Files</h4>\n" + links_html;
    out += "</section>\n";
    return out;
}

}  // namespace mst::overview
