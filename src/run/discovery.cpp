/*
 * Turns folder listings into a run's input lists: entry names are matched against a wildcard
 * pattern, paths containing bookkeeping words are dropped by text alone, and repeats are found by
 * asking the file system what each path names. The complement, the files left out, comes from
 * running the same search and filter again and comparing path texts. No state is kept between
 * calls, so each search sees the folder as it is at that moment. An unlistable folder gives the
 * same empty result as one without matches; the reason has to be asked for separately.
 */
#include "run/discovery.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

namespace mst {

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (!name.empty() && name.front() == '.') return false;
    // Greedy matching with backtracking to the last "*".
    std::size_t p = 0, n = 0;
    // `star` is the position of the last "*" met and `resume` the index in `name` where its run
    // currently ends; npos means there is nothing to go back to.
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so a "*" that really occurs in the name cannot use
        // up the wildcard as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The last "*" takes one more character and the rest is retried. With "*ab" and "aab",
            // the second "a" fails against "b", so p returns to 1 and n becomes 1, from where "ab"
            // matches.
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
        // This views the entry's own buffer, which the next readdir may overwrite, so results must
        // hold copies.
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

std::vector<std::string> exclude_bookkeeping_files(std::vector<std::string> paths,
                                                   const std::filesystem::path& working_folder,
                                                   const std::filesystem::path& searched) {
    namespace fs = std::filesystem;
    // An absolute `searched` replaces `working_folder` in the join; an empty one turns "/w" into
    // "/w/", whose trailing slash is removed next.
    fs::path root = (working_folder / searched).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    std::erase_if(paths, [&](const std::string& path) {
        const fs::path full = (working_folder / path).lexically_normal();
        const fs::path below = full.lexically_relative(root);
        // With root "/w/in", "/w/in/sub/a.csv" gives "sub/a.csv" and is judged whole;
        // "/w/other/a.csv" gives "../other/a.csv" and only "a.csv" is judged.
        const bool inside = !below.empty() && *below.begin() != "..";
        const std::string judged = inside ? below.string() : full.filename().string();
        return judged.find("Statistics") != std::string::npos || judged.find("Audit") != std::string::npos;
    });
    return paths;
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string condition_folder_name(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string name = last_component(without_trailing_separators(folder));
    if (name != "." && name != "..") return name;
    std::error_code ec;
    fs::path full = fs::absolute(folder, ec).lexically_normal();
    // Normalising "/w/a/.." leaves "/w/", which has no file name; its parent path "/w" supplies
    // the name "w".
    if (!full.has_filename()) full = full.parent_path();
    return full.filename().string();
}

std::optional<std::pair<std::size_t, std::size_t>> same_condition_names(const std::vector<std::string>& folders,
                                                                        const std::filesystem::path& base) {
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        const std::filesystem::path path(folder);
        // Joined to `base` first, so that "." is named after `base` rather than the process's
        // current folder.
        names.push_back(condition_folder_name(path.is_absolute() ? folder : (base / path).string()));
        // Only the newest name is compared with the earlier ones, so the pair that completes first
        // wins: A, B, C, B, A gives positions 1 and 3.
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            if (names[i] == names.back()) return std::pair{i, names.size() - 1};
        }
    }
    return std::nullopt;
}

std::string listing_failure(const std::string& folder) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::strerror(errno);
    closedir(dir);
    return {};
}

std::string last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    if (::stat(path.empty() ? "." : path.c_str(), &info) != 0) return std::nullopt;
    // Inode numbers are unique only within one device, so both are needed.
    return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

DistinctPaths distinct_paths(const std::vector<std::string>& paths) {
    DistinctPaths distinct;
    std::vector<std::pair<FileIdentity, std::string>> seen;
    for (const std::string& path : paths) {
        const std::optional<FileIdentity> id = file_identity(path);
        if (id) {
            const auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == *id; });
            if (first != seen.end()) {
                // Repeats never enter `seen`, so each one refers to a path that was kept, not to
                // another repeat.
                distinct.repeats.push_back({path, first->second});
                continue;
            }
            seen.emplace_back(*id, path);
        }
        // A path without an identity arrives here unrecorded, so even its exact duplicate is kept.
        distinct.kept.push_back(path);
    }
    return distinct;
}

UnlistedFiles unlisted_files(const std::string& folder, std::string_view pattern,
                             const std::filesystem::path& working_folder, const std::filesystem::path& searched) {
    namespace fs = std::filesystem;
    auto contains = [](const std::vector<std::string>& list, const std::string& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    UnlistedFiles unlisted;
    const std::vector<std::string> matched = wildcard_search(folder, pattern);
    // Filtering the list already read, rather than searching again, makes the difference from
    // `matched` exactly what the filter dropped.
    const std::vector<std::string> kept = exclude_bookkeeping_files(matched, working_folder, searched);
    for (const std::string& path : matched) {
        if (contains(kept, path)) continue;
        unlisted.filtered.push_back(path);
    }
    for (const std::string& path : wildcard_search(folder, "*")) {
        std::error_code ec;
        // Links are followed, and a failed check counts as not regular, so folders and broken
        // links are passed over without an exception.
        if (!fs::is_regular_file(path, ec)) continue;
        if (contains(matched, path)) continue;
        unlisted.not_matched.push_back(path);
    }
    return unlisted;
}

}  // namespace mst
