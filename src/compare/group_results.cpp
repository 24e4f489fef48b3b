/*
 * Keeps a run's replicate Kd lists in the order they were first stored, finding each by a linear
 * search on its name, and decides which groups are compared.
 */
#include "compare/group_results.hpp"

#include <algorithm>

namespace mst {

bool enters_comparison(bool ok, std::span<const double> replicate_kds) { return ok && !replicate_kds.empty(); }

void store_group_result(GroupResults& results, const std::string& name, std::vector<double> kds) {
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (it != results.end()) {
        it->second = std::move(kds);
    } else {
        results.emplace_back(name, std::move(kds));
    }
}

}  // namespace mst
