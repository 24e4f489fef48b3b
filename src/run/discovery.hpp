#pragma once
// Input discovery: wildcard search of one folder in the file system's own
// listing order, and the exclusion filter for replicate files.

#include <string>
#include <string_view>
#include <vector>

namespace mst {

// True when `name` matches `pattern`, where "*" stands for any run of
// characters (none included) and every other character stands for itself.
// Letter case is respected. A name beginning with "." never matches.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Every entry (file or folder) of `folder` whose name matches `pattern`, in
// the order the folder listing yields them (never sorted). Each result is
// `folder` as written, "/" and the entry's name; an empty `folder` means the
// working folder and yields bare names. A folder that cannot be listed yields
// nothing.
std::vector<std::string> wildcard_search(const std::string& folder, std::string_view pattern);

// Drops every path whose text contains "Statistics" or "Audit" anywhere
// (case-sensitive, folder part included).
std::vector<std::string> exclude_bookkeeping_files(std::vector<std::string> paths);

// The last component of a path text (the text after its last "/").
std::string last_component(std::string_view path);

}  // namespace mst
