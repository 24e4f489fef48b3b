#pragma once
// The replicate Kd values of every analysed group of a multi-group run.

#include <string>
#include <utility>
#include <vector>

namespace mst {

// Ordered mapping from group folder name to that group's replicate Kd
// values in molar, in the order the driver stored the groups.
using GroupResults = std::vector<std::pair<std::string, std::vector<double>>>;

// Stores `kds` under `name`: an existing entry keeps its place and gets the
// new values; a new name is appended.
void store_group_result(GroupResults& results, const std::string& name, std::vector<double> kds);

}  // namespace mst
