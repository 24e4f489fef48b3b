/*
 * Takes a group's analysis result through to its files, log lines and summary record.
 * analyze_and_write_group runs the analysis, plans the figures and hands both to write_group,
 * which fills a record, saves the residual figure, then writes the superplots, captions, tables
 * and report. The record starts as not ok and is marked ok only after the last step, so each early
 * return leaves a failed group. An exception derived from std::exception that is thrown while
 * files are written becomes a failure in the record and does not reach the caller. The figure sink
 * is shared by all the saving steps and finally gives up its screen copies.
 */
#include "group/group_writer.hpp"

#include <cmath>
#include <filesystem>
#include <typeinfo>

#include <boost/core/demangle.hpp>
#include <fmt/format.h>

#include "fit/hill_model.hpp"
#include "base/console.hpp"
#include "base/interrupt.hpp"
#include "base/task_log.hpp"
#include "figures/superplot.hpp"
#include "group/group_reports.hpp"
#include "group/merged_statistics.hpp"
#include "text/atomic_file.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace mst {

namespace {

// Used in both directions: put in front of an exception's text to make the log line, and cut off a
// stored failure by its length to get the bare reason. It must match the start of the failure
// lines the analysis stores.
constexpr std::string_view GLOBAL_FAILURE = "Global Fitting Failed: ";

// The console's account of a failure that ended the group's global analysis.
void print_failure_trace(const std::string& output_dir, const std::string& type, const std::string& what) {
    console_err() << "Global fitting failed in '" << one_line(output_dir) << "':\n";
    console_err() << "  " << type << ": " << what << '\n';
    console_err().flush();
}

// What the record holds of the result before anything is written.
GroupRecord record_of(const GroupResult& result, const GroupOutput& output) {
    // The field ok is left false here, and so are the residual statistics, replicate Kd values and
    // screen copies left empty; write_group fills them in at its end.
    GroupRecord record;
    record.name = output.group_name;
    record.output_dir = output.output_dir;
    record.replicates = result.replicates;
    record.failure = result.failure;
    record.global_fit_capped = result.global_fit_capped;
    record.model = result.settings.model;
    record.aicc_sums = result.aicc_sums;
    record.model_choice = result.model_choice;
    // Without a fitted replicate there is nothing merged, and both counts stay 0.
    if (result.outcome != GroupOutcome::no_replicates) {
        record.merged_points = result.all_data.size();
        record.concentrations = result.stats.size();
    }
    // The fit is recorded whenever there is one, also when a later stage fails, so a group that is
    // not ok can still show a global Kd. The bound check means within 0.1 % of either limit of the
    // global fit.
    if (result.global_fit) {
        record.global_fit = result.global_fit;
        record.global_kd_at_bound = at_bound(result.global_fit->glob_kd, GLOBAL_KD_LOWER, GLOBAL_KD_UPPER);
    }
    return record;
}

// The caption of a superplot of the fit.
std::string caption_of(const GlobalFitResult& fit, double kd_error, std::size_t n_replicates, double target_conc,
                       std::string_view theme_name) {
    // The quadratic model has its own caption function without a second parameter. The other two
    // pass second and its error along with the model, which tells whether it is a concentration or
    // a slope.
    if (fit.model == SignalModel::quadratic)
        return generate_figure_caption(fit.glob_kd, kd_error, fit.r2, n_replicates, target_conc, theme_name);
    return model_figure_caption(
        CurveParameters{fit.model, fit.glob_kd, kd_error, fit.second, fit.second_error, fit.r2}, n_replicates,
        target_conc, theme_name);
}

// Without figures the captions are still written, word for word as with them,
// and one log line says which figures were left out.
void write_figure_captions(const GlobalFitResult& fit, std::size_t n_replicates, double target_conc,
                           const GroupOutputSettings& settings, const std::string& output_dir) {
    for (const ColorTheme& theme : settings.color_themes) {
        write_text_file(std::filesystem::path(output_dir) / figure_caption_file(theme.name),
                        caption_of(fit, fit.kd_error, n_replicates, target_conc, theme.name));
    }
    write_task_log(output_dir,
                   fmt::format("Figures not drawn (--no-figures): Residual_Analysis and {} superplot(s) "
                               "skipped; captions written.",
                               settings.color_themes.size()));
}

// Saves each theme's superplot with its caption.
int write_superplots(const GroupResult& result, const GroupFigurePlans& plans, const GroupOutputSettings& settings,
                     const std::string& output_dir, FigureSink& figures) {
    console_out() << fmt::format("\n>>> Generating plots in {} color themes...", settings.color_themes.size())
                  << std::endl;
    int errors = 0;
    // Plans and themes are paired by index, so the plans must have been made from the same theme
    // list in the same order. With at(), a list of plans that is too short throws
    // std::out_of_range, which write_group turns into a recorded failure, instead of reading past
    // the end.
    for (std::size_t t = 0; t < settings.color_themes.size(); ++t) {
        // Checked before each figure, so an interrupt takes effect between two superplots and not
        // only after the last.
        throw_if_interrupted();
        // An incomplete figure is counted and the loop goes on, so one bad file does not cost the
        // group its other themes.
        if (!plot_combined_analysis(plans.superplots.at(t), *result.global_fit, result.fitted.size(),
                                    settings.color_themes[t], result.settings.target_conc, output_dir, figures))
            ++errors;
    }
    return errors;
}

// The files of a completed group, after its residual figure.
void write_results(const GroupResult& result, const GroupFigurePlans& plans, const GroupOutput& output,
                   const GroupOutputSettings& settings, FigureSink& figures, GroupRecord& record) {
    // The global fit and the residual statistics are dereferenced without a check below.
    // write_group must therefore have returned already for a group without replicates, with a
    // failed fit or with a failed residual test.
    const std::string& dir = output.output_dir;
    const GlobalFitResult& fit = *result.global_fit;
    if (settings.draw_figures) {
        // Added to the count, not assigned, because the residual figure may already have put an
        // error there.
        record.output_errors += write_superplots(result, plans, settings, dir, figures);
    } else {
        write_figure_captions(fit, result.fitted.size(), result.settings.target_conc, settings, dir);
    }
    // The replicates hold one record for every listed file, so the difference is the number left
    // out by the cap: 18 records and 15 files read give 3. The subtraction is unsigned, so
    // files_read must never be the longer list.
    generate_data_availability_statement(
        result.files_read,
        ReproductionInfo{settings.seed, output.command_line, result.replicates.size() - result.files_read.size()},
        dir);
    write_audit_trail(result.audit, dir, result.settings.model);
    write_merged_statistics(result.stats, dir);
    write_final_report(output.group_name, fit, result.fitted, *result.residual_stats, result.all_data.size(),
                       result.settings.target_conc, result.settings.max_outliers, dir, result.settings.outlier_rule);
    // The closing log line names the parameter the model really has. Concentrations are multiplied
    // by 1e9 for nanomolar; the Hill slope has no unit and is printed as it is, without an error
    // when it sits at a bound.
    switch (fit.model) {
        case SignalModel::quadratic:
            write_task_log(dir, fmt::format(">>> Analysis Complete. Global Kd: {} \u00b1 {} nM",
                                            fixed(fit.glob_kd * 1e9, 2), fixed(fit.kd_error * 1e9, 2)));
            break;
        case SignalModel::quadratic_fitted_target:
            write_task_log(dir, fmt::format(">>> Analysis Complete. Global Kd: {} \u00b1 {} nM, fitted target: {} "
                                            "\u00b1 {} nM",
                                            fixed(fit.glob_kd * 1e9, 2), fixed(fit.kd_error * 1e9, 2),
                                            fixed(fit.second * 1e9, 2), fixed(fit.second_error * 1e9, 2)));
            break;
        case SignalModel::hill:
            write_task_log(dir, fmt::format(">>> Analysis Complete. Global EC50: {} \u00b1 {} nM, Hill n: {}",
                                            fixed(fit.glob_kd * 1e9, 2), fixed(fit.kd_error * 1e9, 2),
                                            hill_slope_at_bound(fit.second)
                                                ? fixed(fit.second, 3) + " (at the bound of its fit: not determined)"
                                                : fixed(fit.second, 3) + " \u00b1 " + fixed(fit.second_error, 3)));
            break;
    }
    write_task_log(dir, fmt::format("AIC: {}, BIC: {} (logged only, not displayed in plots)", fixed(fit.aic, 2),
                                    fixed(fit.bic, 2)));
}

}  // namespace

// Returns whether the sink saved the figure completely. The caption is written either way, so a
// figure that fails does not take its caption with it.
bool plot_combined_analysis(const FigurePlan& plan, const GlobalFitResult& fit, std::size_t n_replicates,
                            const ColorTheme& theme, double target_conc, const std::string& output_dir,
                            FigureSink& figures) {
    const bool complete = figures.save(plan);
    // The first diagonal element of the covariance is the variance of glob_kd, also in the 2 x 2
    // case, so its root is the standard error in molar: 4e-18 gives 2e-09 M, or 2 nM.
    write_text_file(std::filesystem::path(output_dir) / figure_caption_file(theme.name),
                    caption_of(fit, std::sqrt(fit.pcov_g(0, 0)), n_replicates, target_conc, theme.name));
    write_task_log(output_dir, fmt::format("Saved Plot: {}.png (Theme: {})", plan.name, theme.name));
    return complete;
}

GroupRecord write_group(const GroupResult& result, const GroupFigurePlans& plans, const GroupOutput& output,
                        const GroupOutputSettings& settings, FigureSink& figures) {
    GroupRecord record = record_of(result, output);
    const std::string& dir = output.output_dir;
    // The analysis keeps its log lines in the result. They are replayed here only when they were
    // not written while it ran; otherwise each would stand in the log twice.
    if (!output.log_written) {
        for (const std::string& line : result.log) write_task_log(dir, line);
    }
    // The failure text is already in the record from record_of. This ending is logged but gets no
    // console account, as that is kept for failures of the global analysis.
    if (result.outcome == GroupOutcome::no_replicates) {
        write_task_log(dir, result.failure);
        return record;
    }
    // Common ending of a failed global analysis: the same line goes into the record and the log,
    // and the type and reason go to the console. It changes the outer record through the reference
    // but returns a copy of it.
    const auto fail = [&](const std::string& line, const std::string& type, const std::string& what) {
        record.failure = line;
        write_task_log(dir, line);
        print_failure_trace(dir, type, what);
        return record;
    };
    // Must be called only for failures that begin with the prefix: substr throws std::out_of_range
    // when the text is shorter. Being a lambda, it does not run for a group that has no such
    // failure.
    const auto failure_reason = [&] { return result.failure.substr(GLOBAL_FAILURE.size()); };
    if (result.outcome == GroupOutcome::global_fit_failed) return fail(result.failure, result.failure_type, failure_reason());

    // From here on files are written, and a standard exception ends the group, not the run. Files
    // finished before the exception stay in the folder.
    try {
        // The residual figure comes before the residual test, which may have failed.
        if (plans.residual && !figures.save(*plans.residual)) ++record.output_errors;
        // The residual figure has been saved by now and stays, as it can help to see why the test
        // failed. No table, report or superplot is written.
        if (result.outcome == GroupOutcome::residual_test_failed) {
            return fail(result.failure, result.failure_type, failure_reason());
        }
        write_results(result, plans, output, settings, figures, record);
    } catch (const std::exception& e) {
        // What ended the group is now this exception, not the evaluation cap, so the flag is
        // cleared to keep the two reasons apart for readers of the record.
        record.global_fit_capped = false;
        // The pointer form of dynamic_cast gives null for another type instead of throwing.
        // Together with typeid below it relies on the exception being caught by reference, which
        // keeps its real type.
        record.failed_writing = dynamic_cast<const OutputFileError*>(&e) != nullptr;
        return fail(fmt::format("{}{}", GLOBAL_FAILURE, e.what()), boost::core::demangle(typeid(e).name()), e.what());
    }
    // Reached only when every file step has returned normally. Figures that could not be saved do
    // not prevent this: they show in output_errors, and the group still counts as ok.
    record.residual_stats = result.residual_stats;
    record.replicate_kds = result.replicate_kds();
    record.screen_copies = figures.take_screen_copies();
    record.ok = true;
    return record;
}

GroupRecord analyze_and_write_group(const std::vector<std::string>& file_list, const GroupOutput& output,
                                    const GroupSettings& settings, FigureSink& figures) {
    // Each log line is written as the analysis produces it, so the log can be followed during a
    // long fit.
    const GroupResult result = analyze_group(file_list, settings.analysis, [&](const std::string& line) {
        write_task_log(output.output_dir, line);
    });
    const GroupFigurePlans plans = group_figure_plans(result, output.output_dir, settings.output);
    // The sink gets all plans before write_group asks for the first save, so it knows of the
    // coming figures in advance.
    figures.ahead(plans.all());
    // The caller's output is const, so a copy carries the note that the log lines are already in
    // the file. Without it write_group would write them a second time.
    GroupOutput written = output;
    written.log_written = true;
    return write_group(result, plans, written, settings.output, figures);
}

GroupRecord analyze_and_write_group(const std::vector<std::string>& file_list, const std::string& output_dir,
                                    const std::optional<std::string>& group_name, const GroupSettings& settings,
                                    const std::string& command_line) {
    // The sink lives only for this call, so it serves a single group; a caller with several groups
    // can share one through the other overload. The false passed for log_written has no effect,
    // because that overload sets the flag itself.
    FigureSink in_place;
    return analyze_and_write_group(file_list, GroupOutput{output_dir, group_name, command_line, false}, settings,
                                   in_place);
}

}  // namespace mst
