#pragma once
// Group folder names as two factors: a group part and, as the last piece of
// the name, a condition part.

#include <string>
#include <utility>
#include <vector>

#include "compare/group_results.hpp"

namespace mst {

// Removes every "MST_data_", splits the rest at every "_" (empty pieces
// count): three or more pieces give (all but the last joined by "_", last),
// two give (first, second), one gives (name, "Unknown").
std::pair<std::string, std::string> extract_group_info(const std::string& folder_name);

struct FactorRecord {
    std::string full_name;    // the group folder name
    std::vector<double> kds;  // its replicate Kd values (M)
};

// Ordered mappings: condition -> record, and group part -> conditions, each
// in order of first appearance.
using ConditionRecords = std::vector<std::pair<std::string, FactorRecord>>;
using OrganizedGroups = std::vector<std::pair<std::string, ConditionRecords>>;

// A later folder with the same group and condition replaces the earlier
// record in its place.
OrganizedGroups organize_groups_by_factor(const GroupResults& group_data);

}  // namespace mst
