/*
 * Turns the results of a finished group analysis into two plain texts and two CSV tables. The
 * writers take everything as arguments, share only small helpers and constants, and do not depend
 * on one another, so their order is free. None of them computes a statistic: the fit and the
 * residual test must be done before the report is written. The report converts molar values to
 * nanomolar as it prints them, while the CSV tables write each value in the unit it is held in.
 */
#include "group/group_reports.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "fit/hill_model.hpp"
#include "text/csv_writer.hpp"
#include "text/utf8.hpp"
#include "text/number_text.hpp"
#include "text/text_file.hpp"

namespace mst {

namespace {

// The parentheses matter: they select the constructor that repeats a character 60 times. Braces
// would select the initializer list and give a two-character string.
const std::string RULE_EQ(60, '=');
const std::string RULE_DASH(60, '-');

// The path operator puts in the separator, so output_dir may end with one or not.
std::filesystem::path in_dir(const std::string& output_dir, std::string_view name) {
    return std::filesystem::path(output_dir) / name;
}

// Molar to nanomolar for display only: 2e-08 M becomes 20 nM. Values stay molar everywhere else in
// the report code.
double nm(double molar) { return molar * 1e9; }

// With as_whole set, n.whole must hold a value, since dereferencing an empty optional is
// undefined. write_audit_trail meets this by checking the whole column before it passes true.
std::string number_text(const ReadNumber& n, bool as_whole) {
    return as_whole ? std::to_string(*n.whole) : csv_double(n.value);
}

}  // namespace

// A path that ends in a separator has an empty last component, so "dir/" gives an empty text.
std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Builds the whole statement in memory and touches no file, so the wording can be had without an
// output folder; generate_data_availability_statement does the writing.
std::string data_availability_text(const std::vector<std::string>& files_read,
                                   const ReproductionInfo& reproduction) {
    std::string text;
    text += "DATA AVAILABILITY STATEMENT\n";
    text += RULE_EQ + "\n\n";
    text += "All raw data files used in this analysis are available as follows:\n\n";
    text += "Input Data Files:\n";
    for (std::size_t i = 0; i < files_read.size(); ++i) {
        text += fmt::format("{}. {}\n", i + 1, one_line(file_name_of(files_read[i])));
    }
    // The limit printed is the length of files_read, not a setting, so the sentence holds only if
    // that list was filled up to the cap. With 18 files listed and 15 read, files_not_read is 3
    // and the line says that 3 further files were not read, at most 15 per group.
    if (reproduction.files_not_read > 0) {
        text += fmt::format("({} further file{} of this group {} not read: at most {} files are read per group)\n",
                            reproduction.files_not_read, reproduction.files_not_read == 1 ? "" : "s",
                            reproduction.files_not_read == 1 ? "was" : "were", files_read.size());
    }
    text += "\nProcessed Data:\n";
    text += "- Global_Merged_Statistics.csv: Mean fraction bound values with standard deviation\n";
    text += "- DATA_SELECTION_AUDIT_TRAIL.csv: Complete audit trail of data inclusion/exclusion\n\n";
    text += "Analysis Code:\n";
    text += "- All analysis code is available in the repository\n";
    text += fmt::format("- Analysis was performed using {}\n\n", ANALYSIS_SOFTWARE);
    text += "Reproducibility:\n";
    text += "- All parameters and settings are documented in Execution_Task_Log.txt\n";
    // The test is whether a seed was given, not its value, so a seed of 0 is still printed as a
    // seed.
    if (reproduction.seed) {
        text += fmt::format("- Random seed: {} (jitter of the comparison plot)\n", *reproduction.seed);
    } else {
        text += "- Random seed: N/A (deterministic analysis)\n";
    }
    // An empty command line stands for a run at default settings, and the line is then left out
    // instead of being printed blank.
    if (!reproduction.command_line.empty()) {
        text += fmt::format("- Command line: {}\n", one_line(reproduction.command_line));
    }
    text += fmt::format("- Software versions should be documented in {}\n", SOFTWARE_VERSIONS_FILE);
    return text;
}

void generate_data_availability_statement(const std::vector<std::string>& files_read,
                                          const ReproductionInfo& reproduction,
                                          const std::string& output_dir) {
    write_text_file(in_dir(output_dir, DATA_AVAILABILITY_FILE),
                    data_availability_text(files_read, reproduction));
}

void write_audit_trail(const std::vector<AuditRecord>& all_points_audit,
                       const std::string& output_dir, SignalModel model) {
    // The number format is settled for the whole column before the first row is written, so a
    // column never mixes the two forms: one value without an integer turns all its rows into
    // doubles. For an empty list all_of is true, which does no harm because no row follows.
    const bool conc_whole = std::all_of(all_points_audit.begin(), all_points_audit.end(),
                                        [](const AuditRecord& r) { return r.Conc_M.whole.has_value(); });
    const bool fnorm_whole = std::all_of(all_points_audit.begin(), all_points_audit.end(),
                                         [](const AuditRecord& r) { return r.Fnorm.whole.has_value(); });
    CsvWriter out(in_dir(output_dir, AUDIT_TRAIL_FILE));
    // Only the last heading depends on the model; the field behind it is Replicate_Kd_nM in both
    // cases and holds the EC50 under the Hill model.
    out.write_record({"File", "Conc_M", "Fnorm", "Status",
                      model == SignalModel::hill ? "Replicate_EC50_nM" : "Replicate_Kd_nM"});
    for (const AuditRecord& r : all_points_audit) {
        const std::string conc = number_text(r.Conc_M, conc_whole);
        const std::string fnorm = number_text(r.Fnorm, fnorm_whole);
        // This value is already in nanomolar, as its name says, so it must not go through nm(),
        // unlike the molar Kd values of the final report.
        const std::string kd = csv_double(r.Replicate_Kd_nM);
        out.write_record({r.File, conc, fnorm, r.Status, kd});
    }
    // Closed by an explicit call and not left to the destructor, which an exception could not
    // normally leave.
    out.close();
}

// One row per distinct concentration. The columns are separate vectors read at the same index, and
// the row count comes from Conc alone, so the other four must be at least as long.
void write_merged_statistics(const StatsTable& stats_df, const std::string& output_dir) {
    CsvWriter out(in_dir(output_dir, MERGED_STATISTICS_FILE));
    out.write_record({"Conc", "Mean", "Std", "N", "SEM"});
    for (std::size_t i = 0; i < stats_df.size(); ++i) {
        const std::string conc = csv_double(stats_df.Conc[i]);
        const std::string mean = csv_double(stats_df.Mean[i]);
        const std::string std = csv_double(stats_df.Std[i]);
        const std::string n = std::to_string(stats_df.N[i]);
        const std::string sem = csv_double(stats_df.SEM[i]);
        out.write_record({conc, mean, std, n, sem});
    }
    out.close();
}

// The switch has no default, so a compiler can warn when a new rule is not handled here. The
// penalty rule leaves the switch and takes the return below it, which also gives the function a
// result on every path.
std::string outlier_detection_text(OutlierRule rule, int max_outliers) {
    switch (rule) {
        case OutlierRule::none: return "None (every point used)";
        case OutlierRule::studentized:
            return fmt::format(
                "Externally studentized residuals, Bonferroni-corrected t test (alpha 0.05), "
                "one point at a time (max {} points/replicate)",
                max_outliers);
        case OutlierRule::penalty: break;
    }
    return fmt::format("Exhaustive search (max {} points/replicate)", max_outliers);
}

// Built like outlier_detection_text: the quadratic model breaks out to the final return, so every
// path yields a text.
std::string model_description(SignalModel model) {
    switch (model) {
        case SignalModel::quadratic: break;
        case SignalModel::quadratic_fitted_target:
            return "1:1 binding with target depletion, active target concentration fitted (quadratic-fitted-target)";
        case SignalModel::hill: return "Hill equation, EC50 and Hill slope n (hill)";
    }
    return "1:1 binding with target depletion at the stated target concentration (quadratic)";
}

void write_final_report(const std::optional<std::string>& group_name, const GlobalFitResult& fit,
                        const std::vector<IndividualResult>& individual_results, const ResidualStats& residual_stats,
                        std::size_t total_points, double target_conc, int max_outliers, const std::string& output_dir,
                        OutlierRule rule) {
    TextFileWriter out(in_dir(output_dir, FINAL_REPORT_FILE));
    out.write_line(RULE_EQ);
    out.write_line("MST BINDING ANALYSIS - FINAL REPORT");
    out.write_line("Veltra Publication Grade Analysis (v8)");
    // A missing name and an empty one are treated alike: the report then has no group line.
    if (group_name && !group_name->empty()) out.write_line(fmt::format("Group: {}", one_line(*group_name)));
    out.write_line(RULE_EQ);
    out.write_line("");
    out.write_line("GLOBAL FITTING RESULTS");
    out.write_line(RULE_DASH);
    const bool hill = fit.model == SignalModel::hill;
    const std::string_view potency = hill ? "EC50" : "Kd";
    // The quadratic model gets no model line; its report simply speaks of Kd.
    if (fit.model != SignalModel::quadratic) out.write_line("Model: " + model_description(fit.model));
    // glob_kd holds the Kd or the EC50 depending on the model, so the label is chosen above and
    // the number is printed the same way. A glob_kd of 2e-08 M with an error of 1.5e-09 M reads
    // 20.00 ± 1.50 nM.
    out.write_line(fmt::format("Global {}: {} \u00b1 {} nM", potency, fixed(nm(fit.glob_kd), 2),
                               fixed(nm(fit.kd_error), 2)));
    // The interval is the one stored in ci_95_lower and ci_95_upper, not the profile-likelihood
    // interval the fit also carries. The percent sign needs no escape because fmt treats only
    // braces as special.
    out.write_line(fmt::format("95% CI: [{}, {}] nM", fixed(nm(fit.ci_95_lower), 2),
                               fixed(nm(fit.ci_95_upper), 2)));
    // The field second is a concentration only under this model and is converted to nanomolar;
    // under the Hill model it is a slope without a unit and must be printed unconverted.
    if (fit.model == SignalModel::quadratic_fitted_target)
        out.write_line(fmt::format("Fitted Target Concentration: {} \u00b1 {} nM", fixed(nm(fit.second), 2),
                                   fixed(nm(fit.second_error), 2)));
    if (hill) {
        // A slope that ran to a bound of its fit has no meaningful error.
        if (hill_slope_at_bound(fit.second))
            out.write_line(fmt::format("Hill Slope n: {} (at the bound of its fit, {} to {}: not determined)",
                                       fixed(fit.second, 3), fixed(HILL_N_LOWER, 1), fixed(HILL_N_UPPER, 0)));
        else
            out.write_line(fmt::format("Hill Slope n: {} \u00b1 {}", fixed(fit.second, 3), fixed(fit.second_error, 3)));
    }
    out.write_line(fmt::format("R\u00b2: {}", fixed(fit.r2, 4)));
    out.write_line(fmt::format("AIC: {}", fixed(fit.aic, 2)));
    out.write_line(fmt::format("BIC: {}", fixed(fit.bic, 2)));
    out.write_line("");
    out.write_line("INDIVIDUAL REPLICATE RESULTS");
    out.write_line(RULE_DASH);
    // An IndividualResult does not carry its model, so the global fit's model decides how second
    // is read. All entries must therefore come from fits under that same model, or a slope would
    // be printed as a concentration or the reverse.
    for (const IndividualResult& r : individual_results) {
        switch (fit.model) {
            case SignalModel::quadratic: out.write_line(fmt::format("{}: {} nM", one_line(r.file), fixed(nm(r.kd), 1))); break;
            case SignalModel::quadratic_fitted_target:
                out.write_line(fmt::format("{}: Kd {} nM, fitted target {} nM", one_line(r.file), fixed(nm(r.kd), 1),
                                           fixed(nm(r.second), 1)));
                break;
            case SignalModel::hill:
                // A slope at a bound keeps its number here but is marked, in line with the global
                // slope above. No replicate line gives an error.
                out.write_line(fmt::format("{}: EC50 {} nM, n {}{}", one_line(r.file), fixed(nm(r.kd), 1), fixed(r.second, 2),
                                           hill_slope_at_bound(r.second) ? " (at the bound)" : ""));
                break;
        }
    }
    out.write_line("");
    out.write_line("RESIDUAL ANALYSIS");
    out.write_line(RULE_DASH);
    out.write_line("Shapiro-Wilk Test (Normality):");
    out.write_line(fmt::format("  Statistic: {}", fixed(residual_stats.shapiro_statistic, 4)));
    out.write_line(fmt::format("  p-value: {}", fixed(residual_stats.shapiro_pvalue, 4)));
    out.write_line(fmt::format("Residual Mean: {}", fixed(residual_stats.residual_mean, 6)));
    out.write_line(fmt::format("Residual Std: {}", fixed(residual_stats.residual_std, 6)));
    out.write_line(fmt::format("Residual RMSE: {}", fixed(residual_stats.residual_rmse, 6)));
    out.write_line("");
    out.write_line("EXPERIMENTAL PARAMETERS");
    out.write_line(RULE_DASH);
    // The word "Stated" keeps this input apart from the fitted concentration reported further up.
    // For a stated 20 nM the range named in the line runs from 1 nM to 400 nM.
    if (fit.model == SignalModel::quadratic_fitted_target) {
        out.write_line(fmt::format("Stated Target Concentration: {} nM (fitted within 1/20 to 20 times)",
                                   fixed(nm(target_conc), 1)));
    } else {
        out.write_line(fmt::format("Target Concentration: {} nM", fixed(nm(target_conc), 1)));
    }
    // Counts the entries listed above, so a file that gave no entry is not included.
    out.write_line(fmt::format("Number of Replicates: {}", individual_results.size()));
    // This comes from the caller and is not derived from the list. write_group passes the number
    // of merged points, which are the included ones, so excluded outliers are not counted.
    out.write_line(fmt::format("Total Data Points: {}", total_points));
    out.write_line("Outlier Detection: " + outlier_detection_text(rule, max_outliers));
    out.close();
}

}  // namespace mst
