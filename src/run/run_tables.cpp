/*
 * Turns a run's record into three CSV tables: a row for each group, a row for each replicate and a
 * row for each tested pair of conditions. Headers and rows are built apart and matched by position
 * alone, so a new column must go in at the same place on both sides. A value that does not apply
 * to the model or the status becomes an empty cell, which keeps the later columns in place. Fit
 * results are held in molar and scaled to nM here, while the replicate intervals of GroupQuality
 * are in nM already. The pairwise table is passed on row by row instead of being collected first.
 */
#include "run/run_tables.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "compare/group_factors.hpp"
#include "fit/free_energy.hpp"
#include "fit/hill_model.hpp"
#include "text/csv_writer.hpp"
#include "text/number_text.hpp"

namespace mst {

namespace {

// A number of the tables: full precision; NaN is an empty field.
std::string number(double value) { return csv_double(value); }

// Takes an unsigned value, so a difference passed in must not be negative: it would wrap round to
// a huge number.
std::string count(std::size_t value) { return std::to_string(value); }

// Molar to nM: 2.5e-7 M becomes 250. NaN stays NaN through the product and so still ends as an
// empty field.
std::string nm(double molar) { return csv_double(molar * 1e9); }

// Joins with semicolons, so the list does not bring in the comma that separates CSV fields. The
// values stay in molar, as the excluded_conc_M column says, and an empty list gives an empty cell.
std::string joined_concentrations(const std::vector<double>& molar) {
    std::string text;
    for (double c : molar) {
        if (!text.empty()) text += ';';
        text += csv_double(c);
    }
    return text;
}

// A replicate's path relative to the working folder ("./d/R1.csv" -> "d/R1.csv").
std::string relative_path_text(const std::string& path, const std::filesystem::path& working_folder) {
    // An absolute `path` replaces the working folder in this join, so both kinds of path come out
    // right. The normalising works on the text alone: links are not followed and the file need not
    // exist.
    const std::filesystem::path full = (working_folder / path).lexically_normal();
    const std::filesystem::path below = full.lexically_relative(working_folder.lexically_normal());
    // A file outside the working folder is given by its full path: from /data/run, "../x/R1.csv"
    // becomes /data/x/R1.csv. The empty test must come first, because an empty path has no first
    // element to look at; lexically_relative gives one when no relative path can be formed.
    if (below.empty() || *below.begin() == "..") return full.string();
    return below.string();
}

}  // namespace

// The first 34 names, up to "flags", belong to the cells that run_summary_rows lists itself. The
// rest follow summary_model_cells: 18 model columns up to aicc_hill, nine for the global fit and
// the potency summary, then seven from profile_cells and the interval's source.
std::vector<std::string> run_summary_header() {
    return {"folder",          "group",           "condition",       "status",
            "failure",         "files_found",     "files_read",      "files_failed",
            "files_not_read",  "points_read",     "points_excluded", "points_removed_without_cause",
            "replicate_count", "concentrations",  "merged_points",   "global_kd_nM",
            "global_kd_se_nM", "spec_ci95_low_nM", "spec_ci95_high_nM", "replicate_kd_nM",
            "replicate_ci95_low_nM", "replicate_ci95_high_nM", "replicate_t_quantile", "r_squared",
            "aic",             "bic",             "pkd_mean",        "pkd_sd",
            "pkd_sem",         "shapiro_w",       "shapiro_p",       "residual_rmse",
            "replicates_flagged", "flags",
            // The model used, its parameters beyond Kd, the free energy and the model comparison.
            "model", "fitted_target_nM", "fitted_target_ci95_low_nM", "fitted_target_ci95_high_nM",
            "ec50_nM", "ec50_ci95_low_nM", "ec50_ci95_high_nM", "hill_n", "hill_n_ci95_low", "hill_n_ci95_high",
            "dG_kcal_mol", "dG_ci95_low_kcal_mol", "dG_ci95_high_kcal_mol", "preferred_model",
            "models_distinguishable", "aicc_quadratic", "aicc_quadratic_fitted_target", "aicc_hill",
            // The global fit's parameters and the replicate potency summary
            // under the models whose Kd columns say nothing of them.
            "global_ec50_nM", "global_ec50_se_nM", "pec50_mean", "pec50_sd", "pec50_sem", "global_hill_n",
            "global_hill_n_se", "global_fitted_target_nM", "global_fitted_target_se_nM",
            // The profile-likelihood intervals (the series' own for one series, the global fit's for more).
            "profile_ci95_low_nM", "profile_ci95_high_nM", "profile_ci95_open", "fitted_target_profile_ci95_low_nM",
            "fitted_target_profile_ci95_high_nM", "hill_n_profile_ci95_low", "hill_n_profile_ci95_high",
            "profile_ci95_source"};
}

// The first 30 names, up to second_at_bound, match the list in run_replicates_rows. The three aicc
// columns are filled from the replicate's aiccs in their stored order, and the last seven come
// from profile_cells.
std::vector<std::string> run_replicates_header() {
    return {"folder",          "file",          "status",          "failure",
            "kd_nM",           "kd_se_nM",      "pkd",             "f_unbound",
            "f_bound",         "amplitude",     "points_read",     "points_used",
            "points_excluded", "excluded_conc_M", "removed_without_cause", "signal_to_noise",
            "residual_rms",    "fit_evaluations", "fit_jacobians", "fit_stop",
            "kd_at_bound",     "flags",
            "model", "fitted_target_nM", "fitted_target_se_nM", "ec50_nM", "ec50_se_nM", "hill_n", "hill_n_se",
            "second_at_bound", "aicc_quadratic", "aicc_quadratic_fitted_target", "aicc_hill",
            "profile_ci95_low_nM", "profile_ci95_high_nM", "profile_ci95_open", "fitted_target_profile_ci95_low_nM",
            "fitted_target_profile_ci95_high_nM", "hill_n_profile_ci95_low", "hill_n_profile_ci95_high"};
}

// These six names serve both for_each_pairwise_row and write_run_pairwise_records, which build the
// same columns separately; a change to one has to be made in the other.
std::vector<std::string> run_pairwise_header() {
    return {"condition_a", "condition_b", "delta_pkd", "p_value", "bonferroni_significant", "not_meaningful"};
}

// Gives one text for each compared condition, at the same index as layout.group_names, and an
// empty text where there is nothing to warn of. pair_caveat relies on that shared index. Without a
// comparison the list itself is empty.
std::vector<std::string> comparison_caveats(const RunRecord& run) {
    std::vector<std::string> caveats;
    if (!run.comparison) return caveats;
    const ComparisonLayout& layout = run.comparison->layout;
    // The compared groups by name (the first that completed, as the comparison took them).
    std::map<std::string_view, const RunGroup*> by_name;
    // emplace leaves an existing key alone, so the first completed group of a name stays. The keys
    // are views of the folder names in `run`, which must not change while the map is in use.
    for (const RunGroup& g : run.groups) {
        if (g.record.ok) by_name.emplace(g.folder, &g);
    }
    for (std::size_t g = 0; g < layout.group_names.size(); ++g) {
        std::vector<std::string> why;
        if (const auto it = by_name.find(layout.group_names[g]); it != by_name.end()) {
            std::vector<std::string> codes;
            for (const Flag flag : it->second->quality.flags) {
                // Only these two flags count as a caveat here; a group's other flags appear in the
                // summary table.
                if (flag == Flag::no_signal || flag == Flag::bound_hit) codes.emplace_back(flag_code(flag));
            }
            if (!codes.empty()) {
                std::string text = potency_text("Kd flagged ", layout.ec50);
                // Two codes are joined as "first, second", while separate reasons are joined with
                // "; " further down, so the two levels can be told apart.
                for (std::size_t c = 0; c < codes.size(); ++c) text += (c ? ", " : "") + codes[c];
                why.push_back(std::move(text));
            }
        }
        const std::vector<double>& pkd = layout.pkd_data[g];
        // The equality is exact, so values that differ in the last digit do not count as
        // identical. A single replicate is left out, since it would trivially equal itself, and
        // the size test also keeps front() away from an empty list. NaN values never match, as NaN
        // is not equal to itself.
        if (pkd.size() >= 2 && std::all_of(pkd.begin(), pkd.end(), [&](double v) { return v == pkd.front(); })) {
            why.push_back(potency_text("identical replicate pKd values (zero variance)", layout.ec50));
        }
        std::string text;
        for (std::size_t w = 0; w < why.size(); ++w) text += (w ? "; " : "") + why[w];
        // Added even when empty: skipping a condition would shift the texts of those after it.
        caveats.push_back(std::move(text));
    }
    return caveats;
}

// Names the condition before each text, so a pair with caveats on both sides reads "A: ...; B:
// ...", and one with a caveat on B alone reads "B: ...". Both indices must be valid in `caveats`
// as well as in the layout.
std::string pair_caveat(const ComparisonLayout& layout, const std::vector<std::string>& caveats, std::size_t i,
                        std::size_t j) {
    std::string text;
    for (const std::size_t g : {i, j}) {
        if (caveats[g].empty()) continue;
        if (!text.empty()) text += "; ";
        text += layout.group_names[g] + ": " + caveats[g];
    }
    return text;
}

namespace {

// Calls `row` with each row of run_pairwise_rows, one at a time.
template <typename Row>
void for_each_pairwise_row(const RunRecord& run, Row&& row) {
    if (!run.comparison) return;
    const ComparisonLayout& layout = run.comparison->layout;
    const std::vector<std::string> caveats = comparison_caveats(run);
    // Bonferroni's correction divides the 0.05 level by the number of pairs. With 6 pairs the
    // limit is about 0.00833, so p = 0.005 gives "yes" and p = 0.01 gives "no". A NaN p-value
    // fails the comparison and gives "no" beside an empty p_value.
    const double corrected_alpha = 0.05 / static_cast<double>(pair_count(layout));
    for_each_pair_test(layout, [&](const PairTest& t) {
        row(std::vector<std::string>{
            layout.group_names[t.i],
            layout.group_names[t.j],
            number(layout.kd_summary[t.j].mean_pkd - layout.kd_summary[t.i].mean_pkd),
            number(t.p_value),
            t.p_value < corrected_alpha ? "yes" : "no",
            pair_caveat(layout, caveats, t.i, t.j),
        });
    });
}

}  // namespace

// Writes no header; write_run_tables puts that in first. Each view handed to `write` points into a
// buffer that the next row overwrites, so a receiver that keeps the text must copy it.
void write_run_pairwise_records(const RunRecord& run, const std::function<void(std::string_view)>& write) {
    if (!run.comparison) return;
    // A screen has millions of pairs: each condition's fields are made once,
    // each row is made and handed on as its pair is tested.
    const ComparisonLayout& layout = run.comparison->layout;
    const std::vector<std::string> caveats = comparison_caveats(run);
    std::vector<std::string> names;
    names.reserve(layout.group_names.size());
    // Only names and caveats need csv_field; the other fields are numbers or yes and no. Quoting
    // each name once here saves repeating it for every pair the condition is in.
    for (const std::string& name : layout.group_names) names.push_back(csv_field(name));
    const double corrected_alpha = 0.05 / static_cast<double>(pair_count(layout));
    std::string text;
    for_each_pair_test(layout, [&](const PairTest& t) {
        text.clear();
        text += names[t.i];
        text += ',';
        text += names[t.j];
        text += ',';
        // Second condition minus first: mean pKd values of 7.0 for a and 7.5 for b give 0.5. A
        // positive difference means that b has the higher pKd, and so the lower Kd.
        text += number(layout.kd_summary[t.j].mean_pkd - layout.kd_summary[t.i].mean_pkd);
        text += ',';
        text += number(t.p_value);
        // The commas on both sides are part of the text, so a row without a caveat still has its
        // empty sixth field.
        text += t.p_value < corrected_alpha ? ",yes," : ",no,";
        // Testing the two caveats first avoids building and quoting an empty text for pairs that
        // have none.
        if (!caveats[t.i].empty() || !caveats[t.j].empty()) text += csv_field(pair_caveat(layout, caveats, t.i, t.j));
        text += '\n';
        write(text);
    });
}

// Holds the whole table in memory, unlike the writer it calls. The text has no header line.
std::string run_pairwise_records(const RunRecord& run) {
    std::string text;
    write_run_pairwise_records(run, [&](std::string_view row) { text += row; });
    return text;
}

// Gives the fields unquoted, for a caller that needs separate cells; it too keeps all rows in
// memory at once.
std::vector<std::vector<std::string>> run_pairwise_rows(const RunRecord& run) {
    std::vector<std::vector<std::string>> rows;
    for_each_pairwise_row(run, [&](std::vector<std::string> row) { rows.push_back(std::move(row)); });
    return rows;
}

namespace {

// The profile-interval columns: Kd (or EC50) in nM, which ends are open,
// then the second parameter's ends under its model. An open or uncomputed end is empty.
std::vector<std::string> profile_cells(SignalModel model, const ModelProfileIntervals& p) {
    // `scale` is 1e9 for concentrations and 1.0 for the Hill slope, which has no unit.
    const auto end = [](const ProfileInterval& i, double value, bool open, double scale) {
        return i.computed() && !open ? number(value * scale) : std::string();
    };
    std::string open;
    if (p.potency.computed() && p.potency.low_open) open = "low";
    // Gives "low", "high" or "low;high", or nothing when both ends are closed. An interval that
    // was not computed also gives nothing, so this cell alone does not tell the two apart; the
    // empty ends beside it do.
    if (p.potency.computed() && p.potency.high_open) open += open.empty() ? "high" : ";high";
    // The second parameter is the target concentration under one model and the slope under the
    // other, so at most one of the two column pairs below is filled.
    const bool target = model == SignalModel::quadratic_fitted_target, hill = model == SignalModel::hill;
    const ProfileInterval& s = p.second;
    return {
        end(p.potency, p.potency.low, p.potency.low_open, 1e9),
        end(p.potency, p.potency.high, p.potency.high_open, 1e9),
        open,
        target ? end(s, s.low, s.low_open, 1e9) : std::string(),
        target ? end(s, s.high, s.high_open, 1e9) : std::string(),
        hill ? end(s, s.low, s.low_open, 1.0) : std::string(),
        hill ? end(s, s.high, s.high_open, 1.0) : std::string(),
    };
}

std::string model_text(std::optional<SignalModel> model) {
    return model ? std::string(signal_model_name(*model)) : std::string();
}

// The model columns of a condition's row.
std::vector<std::string> summary_model_cells(const RunGroup& g, double temperature_kelvin) {
    const GroupRecord& r = g.record;
    const GroupQuality& q = g.quality;
    const bool hill = r.model == SignalModel::hill;
    const bool target = r.model == SignalModel::quadratic_fitted_target;
    // The value is worked out before `shown` is looked at, so its expression must be valid even
    // where the cell ends up empty.
    const auto when = [](bool shown, double value) { return shown ? number(value) : std::string(); };
    // Free energy is derived from a Kd, so it is left empty under the Hill model, whose potency is
    // an EC50, and where no replicate interval was computed.
    const bool kd_model = !hill && q.interval.computed();
    // The interval is in nM and the free energy is taken from molar, hence the factor: 100 nM goes
    // in as 1e-7.
    const auto dg = [&](double kd_nm) { return when(kd_model, delta_g_kcal_per_mol(kd_nm * 1e-9, temperature_kelvin)); };
    // Without a fitted file there is nothing to compare models on, so the preferred model and the
    // AICc sums stay empty instead of showing the record's stored values.
    const bool any_fitted = files_fitted(r) > 0;
    std::vector<std::string> cells{
        std::string(signal_model_name(r.model)),
        when(target, q.model.target.kd_nm),
        when(target, q.model.target.low_nm),
        when(target, q.model.target.high_nm),
        when(hill, q.interval.kd_nm),
        when(hill, q.interval.low_nm),
        when(hill, q.interval.high_nm),
        when(hill, q.model.hill_n.mean),
        // A slope at a bound of its fit leaves n's interval undetermined: no interval is given.
        when(hill && q.model.hill_n_at_bound == 0, q.model.hill_n.low),
        when(hill && q.model.hill_n_at_bound == 0, q.model.hill_n.high),
        dg(q.interval.kd_nm),
        dg(q.interval.low_nm),
        dg(q.interval.high_nm),
        any_fitted ? model_text(r.model_choice.preferred) : std::string(),
        any_fitted && r.model_choice.preferred ? (r.model_choice.distinguishable ? "yes" : "no") : std::string(),
    };
    // One cell for each sum, empty ones included, so the columns after them do not move.
    for (double sum : r.aicc_sums) cells.push_back(any_fitted ? number(sum) : std::string());
    // The global fit (completed conditions only), as the report gives it.
    const bool global = r.ok && r.global_fit.has_value();
    // The default result stands in where there is no global fit, because the cells below read
    // `fit` in either case. global_when then keeps its values out of the table.
    const GlobalFitResult& fit = global ? *r.global_fit : GlobalFitResult{};
    const auto global_when = [&](bool shown, double value) { return when(shown && global, value); };
    // Under the Hill model glob_kd holds the EC50 and `second` the slope; under the fitted-target
    // model `second` is a concentration in molar and is scaled to nM. The pEC50 cells come from
    // the replicates and do not need a global fit.
    const std::vector<std::string> global_cells{
        global_when(hill, fit.glob_kd * 1e9),
        global_when(hill, fit.kd_error * 1e9),
        when(hill, q.interval.pkd_mean),
        when(hill, q.interval.pkd_sd),
        when(hill, q.interval.pkd_sem),
        global_when(hill, fit.second),
        // A slope at a bound of its fit has no meaningful error.
        global_when(hill && !hill_slope_at_bound(fit.second), fit.second_error),
        global_when(target, fit.second * 1e9),
        global_when(target, fit.second_error * 1e9),
    };
    cells.insert(cells.end(), global_cells.begin(), global_cells.end());
    const std::vector<std::string> profile = profile_cells(r.model, q.profile);
    cells.insert(cells.end(), profile.begin(), profile.end());
    cells.emplace_back(profile_source_name(q.profile_source));
    return cells;
}

}  // namespace

// Failed groups get a row as well, with their failure and file counts, so the table accounts for
// all the run's groups.
std::vector<std::vector<std::string>> run_summary_rows(const RunRecord& run) {
    std::vector<std::vector<std::string>> rows;
    for (const RunGroup& g : run.groups) {
        const GroupRecord& r = g.record;
        const GroupQuality& q = g.quality;
        // Under the Hill model the Kd columns stay empty: its EC50 has columns of its own.
        const bool kd_model = r.model != SignalModel::hill;
        std::string group_part, condition_part;
        // Without a split name, as in single-group mode, the group and condition cells stay empty
        // and only the folder is given.
        if (g.split_folder_name) std::tie(group_part, condition_part) = extract_group_info(g.folder);
        const bool global = r.ok && r.global_fit.has_value();
        const bool residuals = r.ok && r.residual_stats.has_value();
        const bool merged = r.merged_points > 0;
        // Takes a function instead of a value so that the optional result is read only when it is
        // there. Passing the value itself would read it before the test.
        auto global_number = [&](auto member) { return global ? member(*r.global_fit) : std::string(); };
        auto residual_number = [&](auto member) { return residuals ? member(*r.residual_stats) : std::string(); };
        rows.push_back({
            g.folder,
            group_part,
            condition_part,
            r.ok ? "ok" : "failed",
            failure_for_reader(r),
            count(files_found(r)),
            count(files_read(r)),
            count(files_failed(r)),
            count(files_found(r) - files_read(r)),
            count(points_read(r)),
            count(points_excluded(r)),
            count(q.removed_without_cause_total),
            count(q.interval.k),
            merged ? count(r.concentrations) : std::string(),
            merged ? count(r.merged_points) : std::string(),
            kd_model ? global_number([](const GlobalFitResult& f) { return nm(f.glob_kd); }) : std::string(),
            kd_model ? global_number([](const GlobalFitResult& f) { return nm(f.kd_error); }) : std::string(),
            kd_model ? global_number([](const GlobalFitResult& f) { return nm(f.ci_95_lower); }) : std::string(),
            kd_model ? global_number([](const GlobalFitResult& f) { return nm(f.ci_95_upper); }) : std::string(),
            kd_model ? number(q.interval.kd_nm) : std::string(),
            kd_model ? number(q.interval.low_nm) : std::string(),
            kd_model ? number(q.interval.high_nm) : std::string(),
            number(q.interval.t_quantile),
            global_number([](const GlobalFitResult& f) { return number(f.r2); }),
            global_number([](const GlobalFitResult& f) { return number(f.aic); }),
            global_number([](const GlobalFitResult& f) { return number(f.bic); }),
            kd_model ? number(q.interval.pkd_mean) : std::string(),
            kd_model ? number(q.interval.pkd_sd) : std::string(),
            kd_model ? number(q.interval.pkd_sem) : std::string(),
            residual_number([](const ResidualStats& s) { return number(s.shapiro_statistic); }),
            residual_number([](const ResidualStats& s) { return number(s.shapiro_pvalue); }),
            residual_number([](const ResidualStats& s) { return number(s.residual_rmse); }),
            count(q.replicates_flagged),
            flag_codes_text(q.flags),
        });
        // Appended after the 34 cells above, in the order the header continues.
        const std::vector<std::string> model_cells = summary_model_cells(g, run.settings.temperature_kelvin);
        rows.back().insert(rows.back().end(), model_cells.begin(), model_cells.end());
    }
    return rows;
}

std::vector<std::vector<std::string>> run_replicates_rows(const RunRecord& run) {
    std::vector<std::vector<std::string>> rows;
    for (const RunGroup& g : run.groups) {
        const GroupQuality& q = g.quality;
        for (std::size_t i = 0; i < g.record.replicates.size(); ++i) {
            const ReplicateRecord& r = g.record.replicates[i];
            const bool ok = r.status == ReplicateStatus::ok;
            // The text is already built when this is called, so every argument below is worked out
            // for failed replicates too. The per-replicate lists in GroupQuality therefore need an
            // entry for each replicate, whatever its status.
            auto when_ok = [ok](std::string text) { return ok ? text : std::string(); };
            const SignalModel model = g.record.model;
            const bool kd_model = model != SignalModel::hill;
            auto when_kd = [&](std::string text) { return ok && kd_model ? text : std::string(); };
            // Four values stand for a two-parameter model: potency, second parameter and two more.
            // Checking both sizes here makes the indexing in second_of valid.
            const bool two = ok && r.model_params.size() == 4 && r.model_param_se.size() == 4;
            // Here `i` picks the value, not the replicate: 0 and 1 are potency and second
            // parameter, 2 and 3 their standard errors. So 3 reads model_param_se[1], the error of
            // the second parameter.
            auto second_of = [&](SignalModel m, std::size_t i, double scale) {
                return two && model == m ? number((i < 2 ? r.model_params[i] : r.model_param_se[i - 2]) * scale)
                                         : std::string();
            };
            rows.push_back({
                g.folder,
                relative_path_text(r.path, run.working_folder),
                std::string(replicate_status_name(r.status)),
                r.failure,
                when_kd(nm(r.kd)),
                when_kd(nm(r.kd_se)),
                when_kd(number(-std::log10(r.kd))),
                when_ok(number(r.f_unbound)),
                when_ok(number(r.f_bound)),
                when_ok(number(r.f_bound - r.f_unbound)),
                r.status == ReplicateStatus::not_read ? std::string() : count(r.points_read),
                when_ok(count(r.points_used)),
                when_ok(count(r.points_excluded())),
                when_ok(joined_concentrations(r.excluded_conc)),
                when_ok(count(q.removed_without_cause[i])),
                when_ok(number(signal_to_noise(r.f_unbound, r.f_bound, r.residual_rms))),
                when_ok(number(r.residual_rms)),
                when_ok(std::to_string(r.fit_evaluations)),
                when_ok(std::to_string(r.fit_jacobians)),
                when_ok(r.fit_stop),
                when_ok(r.kd_at_bound ? "true" : "false"),
                flag_codes_text(q.replicate_flags[i]),
                std::string(signal_model_name(model)),
                second_of(SignalModel::quadratic_fitted_target, 1, 1e9),
                second_of(SignalModel::quadratic_fitted_target, 3, 1e9),
                second_of(SignalModel::hill, 0, 1e9),
                second_of(SignalModel::hill, 2, 1e9),
                second_of(SignalModel::hill, 1, 1.0),
                second_of(SignalModel::hill, 3, 1.0),
                two ? (r.second_at_bound ? "true" : "false") : std::string(),
            });
            // Failed replicates get empty cells here instead of none, which holds the profile
            // columns in place.
            for (double a : r.aiccs) rows.back().push_back(when_ok(number(a)));
            const std::vector<std::string> profile =
                profile_cells(model, ok ? r.profile : ModelProfileIntervals{});
            rows.back().insert(rows.back().end(), profile.begin(), profile.end());
        }
    }
    return rows;
}

// Needs run.output_dir to be set. The pairwise file is written last, and only when there is a
// comparison.
void write_run_tables(const RunRecord& run) {
    // Both tables are built in full before the first file is opened, so a failure while making the
    // rows leaves neither file begun.
    for (const auto& [name, header, rows] :
         {std::tuple{RUN_SUMMARY_FILE, run_summary_header(), run_summary_rows(run)},
          std::tuple{RUN_REPLICATES_FILE, run_replicates_header(),
                     run_replicates_rows(run)}}) {
        CsvWriter out(run.output_dir / name);
        out.write_record(header);
        for (const auto& row : rows) out.write_record(row);
        out.close();
    }
    if (!run.comparison) return;
    CsvWriter out(run.output_dir / RUN_PAIRWISE_FILE);
    out.write_record(run_pairwise_header());
    // The rows arrive already quoted and ended with a newline, so they go out as finished text and
    // not through write_record, which takes separate fields.
    write_run_pairwise_records(run, [&](std::string_view row) { out.write_records_text(row); });
    out.close();
}

}  // namespace mst
