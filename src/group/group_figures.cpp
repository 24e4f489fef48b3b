/*
 * Turns the result of a group's analysis into figure plans, drawing nothing itself: each plan
 * carries a callable that builds its figure when it is run. The callables own their data, by copy
 * or through a shared pointer, so a plan stays usable after the GroupResult and the settings it
 * was made from are gone. How far the analysis came decides which plans exist.
 */
#include "group/group_figures.hpp"

#include <memory>

#include <Eigen/Dense>

#include "figures/superplot.hpp"
#include "group/residual_analysis.hpp"
#include "group/residual_figure.hpp"

namespace mst {

std::vector<FigurePlan> GroupFigurePlans::all() const {
    std::vector<FigurePlan> plans;
    if (residual) plans.push_back(*residual);
    plans.insert(plans.end(), superplots.begin(), superplots.end());
    return plans;
}

GroupFigurePlans group_figure_plans(const GroupResult& result, const std::string& output_dir,
                                    const GroupOutputSettings& settings) {
    GroupFigurePlans plans;
    if (!settings.draw_figures || !result.global_fit) return plans;
    const GlobalFitResult& fit = *result.global_fit;
    // The residuals are computed here, while the result is at hand; the callable keeps only its
    // own two vectors. The closing true marks the figure for the overview page.
    plans.residual = FigurePlan{output_dir, RESIDUAL_FIGURE_NAME,
                                [y_pred = fit.y_pred, residuals = residuals_of(result.stats.Mean, fit.y_pred)] {
                                    return residual_figure(y_pred, residuals);
                                },
                                true};
    // A group whose residuals could not be tested has a global fit and so keeps its residual plan,
    // but gets no superplots.
    if (result.outcome != GroupOutcome::completed) return plans;

    // One copy of what every theme's superplot shows.
    struct Shown {
        NormalizedPoints all_data;
        std::vector<double> conc, mean, std, replicate_kds;
        double glob_kd, r2, target_conc;
        Eigen::MatrixXd pcov_g;
    };
    // The values are matched to the members of Shown by position, and several neighbours have the
    // same type, so a swapped pair would still compile. Copying a plan copies only the pointer,
    // and const lets callables share the data without changing it.
    const auto shown = std::make_shared<const Shown>(Shown{result.all_data, result.stats.Conc, result.stats.Mean,
                                                           result.stats.Std, result.replicate_kds(), fit.glob_kd,
                                                           fit.r2, result.settings.target_conc, fit.pcov_g});
    // The other models' figure needs each replicate's pair of fitted parameters, where the
    // quadratic one takes the Kd values alone.
    if (fit.model != SignalModel::quadratic) {
        std::vector<std::array<double, 2>> replicate_params;
        for (const IndividualResult& r : result.fitted) replicate_params.push_back({r.kd, r.second});
        const CurveParameters global{fit.model, fit.glob_kd, fit.kd_error, fit.second, fit.second_error, fit.r2};
        for (const ColorTheme& theme : settings.color_themes) {
            plans.superplots.push_back(FigurePlan{
                output_dir, superplot_name(theme.name),
                [shown, global, replicate_params, color = theme.color] {
                    return model_superplot_figure({shown->all_data.Conc, shown->all_data.FractionBound},
                                                  {shown->conc, shown->mean, shown->std}, global, shown->pcov_g,
                                                  replicate_params, color);
                },
                theme.name == settings.overview_theme});
        }
        return plans;
    }
    // If no theme bears the overview theme's name, no superplot is marked for the overview page.
    for (const ColorTheme& theme : settings.color_themes) {
        plans.superplots.push_back(FigurePlan{
            output_dir, superplot_name(theme.name),
            [shown, color = theme.color] {
                return superplot_figure({shown->all_data.Conc, shown->all_data.FractionBound},
                                        {shown->conc, shown->mean, shown->std}, shown->glob_kd, shown->pcov_g,
                                        shown->r2, shown->replicate_kds, color, shown->target_conc);
            },
            theme.name == settings.overview_theme});
    }
    return plans;
}

}  // namespace mst
