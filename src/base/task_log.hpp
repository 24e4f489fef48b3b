#pragma once
// The execution task log: one time-stamped line per call, appended to
// "Execution_Task_Log.txt" in the given folder and echoed on standard output.

#include <string>
#include <string_view>

namespace mst {

inline constexpr std::string_view TASK_LOG_NAME = "Execution_Task_Log.txt";

// Appends "[HH:MM:SS] {message}\n" to output_dir's task log (created when
// missing), closes it, then prints the message alone on standard output.
// A failure to open or write throws std::runtime_error and echoes nothing.
void write_task_log(const std::string& output_dir, std::string_view message);

// The local wall-clock time as "HH:MM:SS".
std::string local_time_hms();
// The local date and time as "YYYYMMDD_HHMMSS".
std::string local_timestamp();

}  // namespace mst
