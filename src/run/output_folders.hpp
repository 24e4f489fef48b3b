#pragma once
// The run's output folders: its own time-stamped folder, made exclusively,
// and one folder per condition inside it; small path helpers beside them.

#include <string>

namespace mst {

// Creates the run's own output folder `name` in `parent`, exclusively: when
// the name is taken (a run started in the same second, or anything planted
// there), the next free name "{name}_2", "{name}_3", ... is used, so a run
// never writes into a folder it did not create. Returns the folder's path.
// A folder that cannot be made throws std::runtime_error naming it (and -o
// for a read-only place).
std::string create_run_folder(const std::string& parent, const std::string& name);

// Creates a group output folder inside the run's folder. The same folder
// name met twice (through --groups) shares its folder; anything else in the
// way (a file, a link) is a failure. Returns true when this call made the folder.
bool create_group_folder(const std::string& path);

// Whether something is at `path`; whether it is a folder (links followed).
bool exists(const std::string& path);
bool is_folder(const std::string& path);

// folder / name as a text.
std::string join(const std::string& folder, const std::string& name);

}  // namespace mst
