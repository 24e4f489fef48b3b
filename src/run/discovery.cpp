#include "run/discovery.hpp"

#include <dirent.h>

#include <memory>

namespace mst {

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (!name.empty() && name.front() == '.') return false;
    // Greedy matching with backtracking to the last "*".
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> wildcard_search(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> found;
    const std::string listed = folder.empty() ? "." : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(listed.c_str()), &closedir);
    if (!dir) return found;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcard_match(pattern, name)) continue;
        if (folder.empty()) {
            found.emplace_back(name);
        } else if (folder.back() == '/') {
            found.push_back(folder + std::string(name));
        } else {
            found.push_back(folder + "/" + std::string(name));
        }
    }
    return found;
}

std::vector<std::string> exclude_bookkeeping_files(std::vector<std::string> paths) {
    std::erase_if(paths, [](const std::string& path) {
        return path.find("Statistics") != std::string::npos ||
               path.find("Audit") != std::string::npos;
    });
    return paths;
}

std::string last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace mst
