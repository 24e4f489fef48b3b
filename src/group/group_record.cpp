/*
 * Derives the counts and the failure text that describe a group from its GroupRecord, and tests
 * whether a value lies at a bound. Nothing is stored: each count walks the replicate list anew, so
 * it follows the statuses as they stand at the call.
 */
#include "group/group_record.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "text/number_text.hpp"

namespace mst {

std::string_view replicate_status_name(ReplicateStatus status) {
    switch (status) {
        case ReplicateStatus::ok: return "ok";
        case ReplicateStatus::failed: return "failed";
        case ReplicateStatus::not_read: return "not_read";
    }
    // Reached only by a value outside the enumerators. Having no default case lets a compiler warn
    // when a new status is not handled above.
    return "not_read";
}

namespace {

template <typename Pred>
std::size_t count_replicates(const GroupRecord& group, Pred pred) {
    return static_cast<std::size_t>(std::count_if(group.replicates.begin(), group.replicates.end(), pred));
}

}  // namespace

std::size_t files_found(const GroupRecord& group) { return group.replicates.size(); }

// A failed file counts as read: of five files with three ok, one failed and one not_read, four are
// read.
std::size_t files_read(const GroupRecord& group) {
    return count_replicates(group, [](const ReplicateRecord& r) { return r.status != ReplicateStatus::not_read; });
}

std::size_t files_failed(const GroupRecord& group) {
    return count_replicates(group, [](const ReplicateRecord& r) { return r.status == ReplicateStatus::failed; });
}

std::size_t files_fitted(const GroupRecord& group) {
    return count_replicates(group, [](const ReplicateRecord& r) { return r.status == ReplicateStatus::ok; });
}

// Sums over every replicate whatever its status, while points_excluded counts fitted ones only, so
// the difference of the two can include points of failed replicates.
std::size_t points_read(const GroupRecord& group) {
    std::size_t total = 0;
    for (const ReplicateRecord& r : group.replicates) total += r.points_read;
    return total;
}

std::size_t points_excluded(const GroupRecord& group) {
    std::size_t total = 0;
    for (const ReplicateRecord& r : group.replicates) {
        if (r.status == ReplicateStatus::ok) total += r.points_excluded();
    }
    return total;
}

std::string failure_for_reader(const GroupRecord& group) {
    if (!group.global_fit_capped) return group.failure;
    // The comparison says another model describes these data better: the
    // cap is then most likely the quadratic curve failing to follow them.
    if (group.model == SignalModel::quadratic && group.model_choice.preferred &&
        *group.model_choice.preferred != SignalModel::quadratic) {
        const std::string_view other = signal_model_name(*group.model_choice.preferred);
        return fmt::format("{} (the global fit from {} nM reached the evaluation cap of the default analysis; the "
                           "model comparison prefers {} for these data: try --model {}; --outlier-rule studentized "
                           "or none search every Kd and continue such a fit)",
                           group.failure, fixed(KD_START * 1e9, 0), other, other);
    }
    // KD_START is in M, so the factor 1e9 gives the nM of the message.
    return fmt::format("{} (the global fit from {} nM reached the evaluation cap of the default analysis; "
                       "--outlier-rule studentized or none search every Kd and continue such a fit)",
                       group.failure, fixed(KD_START * 1e9, 0));
}

// The margin is a thousandth of each bound's own size: with bounds 2 and 50, values up to about
// 2.002 or from about 49.95 count as at a bound. A bound of 0 has no margin, and a NaN value gives
// false.
bool at_bound(double value, double lower, double upper) {
    constexpr double kTolerance = 1e-3;
    return value <= lower + kTolerance * std::abs(lower) || value >= upper - kTolerance * std::abs(upper);
}

}  // namespace mst
