#pragma once
// The replicate Kd values of every analysed group of a multi-group run.

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mst {

// Ordered mapping from group folder name to that group's replicate Kd
// values in molar, in the order the driver stored the groups.
using GroupResults = std::vector<std::pair<std::string, std::vector<double>>>;

// Whether a group enters the comparison of conditions: its analysis
// completed and gave replicate Kd values. Every part of the run that lists
// the compared groups (the comparison itself, its figure drawn ahead, the
// overview page) decides by this.
bool enters_comparison(bool ok, std::span<const double> replicate_kds);

// Stores `kds` under `name`: an existing entry keeps its place and gets the
// new values; a new name is appended.
void store_group_result(GroupResults& results, const std::string& name, std::vector<double> kds);

}  // namespace mst
