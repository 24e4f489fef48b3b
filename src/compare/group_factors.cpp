/*
 * Splits group folder names into two factors and files each folder's values under group, then
 * condition. Lookups are linear searches over vectors of pairs, which keeps the order of first
 * appearance that a sorted or hashed map would lose.
 */
#include "compare/group_factors.hpp"

#include <algorithm>
#include <string_view>

namespace mst {

namespace {

// The search resumes at the cut, so piece must not be empty: it would be found there forever.
std::string remove_all(std::string text, std::string_view piece) {
    for (auto pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos)) {
        text.erase(pos, piece.size());
    }
    return text;
}

// Never returns an empty list: "a__b" gives "a", "", "b", and empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(separator, start);
        if (pos == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// The reference holds only until the next append to the same vector.
template <typename Value>
Value& find_or_append(std::vector<std::pair<std::string, Value>>& map, const std::string& key) {
    const auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == key; });
    if (it != map.end()) return it->second;
    return map.emplace_back(key, Value{}).second;
}

}  // namespace

std::pair<std::string, std::string> extract_group_info(const std::string& folder_name) {
    const std::string name = remove_all(folder_name, "MST_data_");
    const std::vector<std::string> parts = split(name, '_');
    // For example, "MST_data_A_B_7" is cut to "A_B_7" and gives group "A_B", condition "7".
    if (parts.size() >= 3) {
        std::string group = parts.front();
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) group += "_" + parts[i];
        return {group, parts.back()};
    }
    if (parts.size() == 2) return {parts[0], parts[1]};
    return {name, "Unknown"};
}

OrganizedGroups organize_groups_by_factor(const GroupResults& group_data) {
    OrganizedGroups organized;
    for (const auto& [folder_name, kds] : group_data) {
        const auto [group, condition] = extract_group_info(folder_name);
        ConditionRecords& conditions = find_or_append(organized, group);
        find_or_append(conditions, condition) = FactorRecord{folder_name, kds};
    }
    return organized;
}

}  // namespace mst
