#pragma once
// The tables and records one group analysis builds and hands between its
// stages (reading, merged statistics, global fit, residual diagnostics,
// figures and reports). Column names follow the output files.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "fit/model_fit.hpp"
#include "fit/profile_interval.hpp"

namespace mst {

// A number as read from a replicate file. `whole` holds the integer when the
// file's column was read as whole numbers (every value written as one and
// none missing); the audit trail then prints it without a decimal point.
struct ReadNumber {
    double value = 0.0;
    std::optional<std::int64_t> whole;
};

// One point of one fitted replicate, as the audit trail lists it.
struct AuditRecord {
    std::string File;
    ReadNumber Conc_M;
    ReadNumber Fnorm;
    std::string Status;  // "Included" or "Excluded"
    double Replicate_Kd_nM = 0.0;
};

// Normalised points: one replicate's included points, or all of them merged
// (all_data), in order.
struct NormalizedPoints {
    std::vector<double> Conc;           // molar
    std::vector<double> FractionBound;  // dimensionless
    std::size_t size() const { return Conc.size(); }
};

// (file name, replicate Kd in molar), in processing order.
struct IndividualResult {
    std::string file;
    double kd = 0.0;  // Kd, or EC50 under the Hill model
    // The fitted target concentration (molar) or Hill n; NaN under the quadratic model.
    double second = std::numeric_limits<double>::quiet_NaN();
};

// Merged statistics per distinct concentration, ascending (stats_df).
struct StatsTable {
    std::vector<double> Conc;
    std::vector<double> Mean;
    std::vector<double> Std;  // sample deviation; 0 where undefined
    std::vector<std::int64_t> N;
    std::vector<double> SEM;  // Std / sqrt(N)
    std::size_t size() const { return Conc.size(); }
};

struct GlobalFitResult {
    // The model fitted: glob_kd is its Kd, or its EC50 under the Hill model.
    SignalModel model = SignalModel::quadratic;
    double glob_kd = 0.0;   // molar
    double kd_error = 0.0;  // molar, +inf when the covariance is not estimable
    // The second parameter of a two-parameter model, with its standard error:
    // the fitted target concentration (molar) or the Hill slope n; NaN for
    // the quadratic model.
    double second = std::numeric_limits<double>::quiet_NaN();
    double second_error = std::numeric_limits<double>::quiet_NaN();
    Eigen::MatrixXd pcov_g;  // 1 x 1; 2 x 2 (glob_kd, second) for a two-parameter model
    std::vector<double> y_pred;  // fraction bound at each stats row
    double r2 = 0.0;
    double aic = 0.0;
    double bic = 0.0;
    double ci_95_lower = 0.0;
    double ci_95_upper = 0.0;
    // Why the fit from the usual start was replaced (only when searching for
    // the global minimum): it reached its evaluation cap, or it stopped in
    // another valley, at a higher sum of squares than the search's best Kd.
    // Empty otherwise, also when the search only polished the same minimum.
    std::string restart_reason;
    // Profile-likelihood 95 % intervals of glob_kd and of `second` on the
    // merged points (fraction form, plateaus fixed: fit/profile_interval.hpp).
    ModelProfileIntervals profile;
};

struct ResidualStats {
    double shapiro_statistic = 0.0;
    double shapiro_pvalue = 0.0;
    double residual_mean = 0.0;
    double residual_std = 0.0;  // divisor m
    double residual_rmse = 0.0;
};

}  // namespace mst
