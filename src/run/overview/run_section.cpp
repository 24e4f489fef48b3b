// The top of the overview page: how the run ended, the contents, what was
// run (when, with which program and settings, on which inputs) and what
// failed.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "base/task_log.hpp"
#include "compare/anova_report.hpp"
#include "compare/comparison_plot.hpp"
#include "run/build_info.hpp"
#include "run/overview/sections.hpp"
#include "run/run_manifest.hpp"
#include "run/run_tables.hpp"
#include "text/html_table.hpp"
#include "text/html_text.hpp"

namespace fs = std::filesystem;

namespace mst::overview {

namespace {

// Under a minute the tenths are kept; from 60 s on the value is rounded to whole seconds before it
// is split, so the seconds part stays within 0 to 59. For example 125.4 becomes 125 and reads 2
// min 5 s, and 119.7 becomes 120 and reads 2 min 0 s.
std::string duration_text(double seconds) {
    if (seconds < 60.0) return fmt::format("{:.1f} s", seconds);
    const auto whole = static_cast<long long>(std::llround(seconds));
    return fmt::format("{} min {} s", whole / 60, whole % 60);
}

// Only exactly 1 takes the singular, so zero reads as "0 conditions".
std::string count_text(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::string local_time_text(std::chrono::system_clock::time_point time) {
    std::string iso = iso_local_time(time);  // 2026-12-15T03:38:11+01:00
    // Characters 0 to 9 are the date, 11 to 18 the time and everything from 19 on the UTC offset.
    // The length and the T are checked first because substr throws when it starts past the end; a
    // text of another shape is returned as it came.
    if (iso.size() >= 19 && iso[10] == 'T') iso = iso.substr(0, 10) + " " + iso.substr(11, 8) + " (UTC" + iso.substr(19) + ")";
    return iso;
}

std::string outcome_banner(const RunRecord& run, const std::vector<GroupView>& views) {
    std::size_t ok = 0;
    for (const GroupView& v : views) ok += v.group->record.ok ? 1 : 0;
    const std::size_t failed = views.size() - ok;
    const bool multi = run.mode == RunMode::multi_group;
    std::string text = fmt::format("<strong>{} analysed</strong>, {} failed.",
                                   count_text(ok, multi ? "condition" : "group", multi ? "conditions" : "groups"),
                                   failed);
    // A comparison needs at least two analysed conditions. With exactly one the next test says so,
    // and with none neither sentence is added.
    if (multi && ok >= 2)
        text += fmt::format(" The {} analysed conditions are compared below on the {} scale.", ok,
                            run.settings.model == SignalModel::hill ? "pEC50" : "pKd");
    if (multi && ok == 1) text += " One analysed condition: no comparison.";
    // No failures leaves the plain banner, failures without a single success give the failed
    // style, and a mixture gives the partial one. With 3 conditions and 1 failure the result is
    // partial.
    std::string css = failed == 0 ? "" : (ok == 0 ? " failed" : " partial");
    // An early end outranks the counts: the style is failed even if every finished condition
    // succeeded. The sentence is put in front of the counts, which stay true for what was
    // finished. Without a recorded failure text the status name stands in.
    if (run.status == RunStatus::failed || run.status == RunStatus::interrupted) {
        css = " failed";
        text = fmt::format("<strong>The run ended early</strong>: {}. What it finished is shown below. ",
                           esc(run.failure.empty() ? run_status_name(run.status) : run.failure)) + text;
    } else if (views.empty()) {
        // Reached only when the run did not end early. With no views the counts above would read 0
        // analysed, 0 failed in the style of a success, so both text and style are replaced.
        css = " failed";
        text = "<strong>Nothing was analysed</strong>: no input was found.";
    }
    return fmt::format("<p class=\"banner{}\">{}</p>\n", css, text);
}

std::string run_section(const Page& page, const RunRecord& run) {
    std::string out = "<section id=\"run\">\n<h2>The run</h2>\n<dl class=\"facts\">\n";
    // The value is inserted as HTML without escaping, because some facts carry links and code
    // spans. Callers must escape plain text themselves, as the calls below do.
    auto fact = [&](std::string_view term, const std::string& html) {
        out += fmt::format("<dt>{}</dt><dd>{}</dd>\n", term, html);
    };
    fact("Started", esc(local_time_text(run.started)));
    fact("Duration", esc(duration_text(run.duration_seconds)));
    fact("Program", esc(fmt::format("mst_analysis {} ({} build, {})", program_version(), build_type(), compiler_text())));
    fact("Mode", esc(run_mode_name(run.mode)));
    // A path ending in a separator has an empty filename: /data/run1 shows run1, while /data/run1/
    // falls back to the whole path so that the fact is not blank.
    const std::string working_name = run.working_folder.filename().string();
    fact("Working folder", fmt::format("<span class=\"mono\">{}</span>",
                                       esc(working_name.empty() ? run.working_folder.string() : working_name)));
    fact("Results folder", fmt::format("<span class=\"mono\">{}</span>", esc(run.output_dir.filename().string())));
    fact("Command line", run.command_line.empty() ? std::string("<span class=\"none\">none recorded</span>")
                                                  : fmt::format("<code>{}</code>", esc(run.command_line)));

    // Defaults are read from a freshly built AnalysisSettings, so a changed default needs no edit
    // here. Name and value are compared together: an entry is listed when no default has both the
    // same.
    const auto defaults = setting_entries(AnalysisSettings{});
    std::vector<std::string> changed;
    for (const auto& entry : setting_entries(run.settings)) {
        if (std::find(defaults.begin(), defaults.end(), entry) != defaults.end()) continue;
        changed.push_back(fmt::format("<li><code>{} = {}</code></li>", esc(entry.first), esc(entry.second)));
    }
    fact("Settings differing from the defaults",
         changed.empty() ? std::string("<span class=\"none\">none: every setting at its default</span>")
                         : "<ul class=\"plain\">" + joined(changed, "") + "</ul>");

    std::map<InputStatus, std::size_t> counts;
    for (const InputFile& input : run.inputs) ++counts[input.status];
    // A list rather than the map itself fixes the order in which the counts are read out. A status
    // without an entry here would still count in the total of files seen but would not be named.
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
        // Statuses that did not occur are left out. The lookup inserts a zero for a missing
        // status, which is why counts cannot be const.
        if (counts[status] > 0) parts.push_back(fmt::format("{} {}", counts[status], word));
    }
    // Built directly instead of through file_link, so the link is present whether or not the
    // manifest exists when this page is put together.
    const std::string manifest_link =
        fmt::format("<a href=\"{}\">{}</a>", url_path(std::string(RUN_MANIFEST_FILE)), RUN_MANIFEST_FILE);
    fact("Input files",
         fmt::format("{}{}; sizes and SHA-256 checksums of every input and output in {}",
                     esc(count_text(run.inputs.size(), "file seen", "files seen")),
                     parts.empty() ? "" : ": " + esc(joined(parts, ", ")), manifest_link));
    fact("Run files", joined({file_link(page, RUN_SUMMARY_FILE, std::string(RUN_SUMMARY_FILE), "one row per condition"),
                              file_link(page, RUN_REPLICATES_FILE, std::string(RUN_REPLICATES_FILE), "one row per replicate file"),
                              file_link(page, TASK_LOG_NAME, std::string(TASK_LOG_NAME), "the run's task log"),
                              file_link(page, COMPARISON_REPORT_NAME, COMPARISON_REPORT_NAME),
                              file_link(page, ANOVA_REPORT_NAME, ANOVA_REPORT_NAME)},
                             " \u00b7 "));
    out += "</dl>\n";
    return out;
}

std::string failures_part(const RunRecord& run, const std::vector<GroupView>& views) {
    std::string out;
    std::vector<std::string> failed_groups;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const GroupRecord& r = views[i].group->record;
        if (r.ok) continue;
        // The anchor uses the index among all views, not the position among the failed ones, or
        // the links would lead to other conditions' sections.
        failed_groups.push_back(fmt::format("<li><a href=\"#{}\">{}</a>: {}</li>", group_anchor(i),
                                            esc(group_title(*views[i].group)), esc(failure_for_reader(r))));
    }
    std::vector<std::vector<HtmlCell>> rows;
    for (const InputFile& input : run.inputs) {
        // Files skipped by a filter, a pattern or the cap are not failures; they appear only in
        // the counts of the run's facts.
        if (input.status != InputStatus::failed && input.status != InputStatus::not_found) continue;
        fs::path shown = input.path;
        // Purely textual, so it works for files that do not exist, which a file not found needs.
        // Both sides are normalised first because dots in either path would spoil the comparison.
        if (shown.is_absolute()) shown = shown.lexically_normal().lexically_relative(run.working_folder.lexically_normal());
        // The relative form is empty when there is none and starts with two dots when the file
        // lies outside the working folder; in both cases the path is shown as recorded. The empty
        // test must come first, since an empty path has no first element to dereference.
        if (shown.empty() || *shown.begin() == "..") shown = input.path;
        rows.push_back({text_cell(fmt::format("<span class=\"mono\">{}</span>", esc(shown.string()))),
                        text_cell(esc(input_status_name(input.status))), text_cell(esc(input.reason))});
    }
    out += "<h3 id=\"failures\">Failures</h3>\n";
    if (failed_groups.empty() && rows.empty()) {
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
        out += html_table("failed-files", {{"File", "", false}, {"Status", "", false}, {"Reason", "", false}}, rows, false);
    }
    return out;
}

std::string contents_nav(const std::vector<GroupView>& views, bool comparison) {
    std::string out = "<nav class=\"toc\" aria-label=\"Contents\"><a href=\"#run\">The run</a><a href=\"#results\">Results</a>";
    // The caller decides whether the comparison is listed, and must pass true only when that
    // section is on the page, or the link leads nowhere.
    if (comparison) out += "<a href=\"#comparison\">Comparison</a>";
    for (std::size_t i = 0; i < views.size(); ++i) {
        out += fmt::format("<a href=\"#{}\">{}</a>", group_anchor(i), esc(group_title(*views[i].group)));
    }
    return out + "</nav>\n";
}

}  // namespace mst::overview
