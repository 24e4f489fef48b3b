#pragma once
// Input discovery: wildcard search of one folder in the file system's own
// listing order, and the exclusion filter for replicate files.

#include <filesystem>
#include <optional>
#include <utility>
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

// Drops every path whose part below `searched` contains "Statistics" or
// "Audit" (case-sensitive, the folders below it included): the working
// folder in a multi-group run (so a condition folder named so is left out
// whole), the input folder in single-group mode. Relative paths, and a
// relative `searched`, are taken relative to `working_folder` (absolute); a
// path outside `searched` is judged by its file name alone. The folders above
// the data never hide it.
std::vector<std::string> exclude_bookkeeping_files(std::vector<std::string> paths,
                                                   const std::filesystem::path& working_folder,
                                                   const std::filesystem::path& searched = {});

// A folder path without its trailing separators ("a/b//" -> "a/b"); "/" and
// "" stay as they are.
std::string without_trailing_separators(std::string path);

// The name a condition folder goes by: its own name, whatever separators
// trail it ("MST_data_A/" -> "MST_data_A"); for "." or ".." the name of the
// folder they stand for (relative to the current folder).
std::string condition_folder_name(const std::string& folder);

// The first two of `folders` that go by one condition name (and so would
// share one output folder), as their positions; nothing when every name is
// its own. Relative folders are taken relative to `base`.
std::optional<std::pair<std::size_t, std::size_t>> same_condition_names(const std::vector<std::string>& folders,
                                                                        const std::filesystem::path& base);

// Why `folder` cannot be listed ("Permission denied"); empty when it can.
std::string listing_failure(const std::string& folder);

// The last component of a path text (the text after its last "/").
std::string last_component(std::string_view path);

// What a path names, links followed: its device and inode. Two paths name
// one file or folder when these agree (a symbolic or hard link to it, or a
// second spelling). Nothing when the path cannot be looked at.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::string& path);

// A path that names what an earlier path of its list already named.
struct RepeatedPath {
    std::string path;
    std::string first;  // the earlier path it repeats
};

// `paths` split into the first path of each file or folder, in order, and
// the repeats (by identity); a path that cannot be looked at is kept.
struct DistinctPaths {
    std::vector<std::string> kept;
    std::vector<RepeatedPath> repeats;
};
DistinctPaths distinct_paths(const std::vector<std::string>& paths);

// The files of `folder` that are no replicate of it, as the run records
// them: those matching `pattern` that the bookkeeping filter (judged as by
// exclude_bookkeeping_files with `working_folder` and `searched`) drops, and
// the plain files the pattern does not match, each in listing order. Every
// other matching file is the replicate list's business: listed, a repeat, or
// not there yet when the folder was listed (an export still being written),
// which was never an input of the run.
struct UnlistedFiles {
    std::vector<std::string> filtered;
    std::vector<std::string> not_matched;
};
UnlistedFiles unlisted_files(const std::string& folder, std::string_view pattern,
                             const std::filesystem::path& working_folder, const std::filesystem::path& searched = {});

}  // namespace mst
