#pragma once
// Run_Manifest.json: what made this run and what it made. The program and
// its build, the libraries, the command line and every effective setting,
// start, end and duration, the platform, every input file seen (with size,
// SHA-256 and what became of it) and every output file in the run's folder
// (size, SHA-256). Written last, also when a failure ended the run.

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "run/analysis_settings.hpp"
#include "run/run_record.hpp"

namespace mst {

inline constexpr std::string_view RUN_MANIFEST_FILE = "Run_Manifest.json";

// Every setting as JSON, keyed as in the configuration file (an absent seed is null).
nlohmann::ordered_json settings_json(const AnalysisSettings& settings);

// The time as ISO 8601 local time with its UTC offset ("2026-12-15T03:38:11+01:00").
std::string iso_local_time(std::chrono::system_clock::time_point time);

// The whole manifest of `run`, its mode and status named by run_mode_name
// and run_status_name. Inputs that are regular files get their size and
// SHA-256 (a file that cannot be read, or one larger than the setting
// max_file_bytes, gets a null digest and a note); outputs are every regular
// file below run.output_dir except the manifest itself, by path. The output
// files are read and digested on `jobs` threads at once.
nlohmann::ordered_json manifest_json(const RunRecord& run, int jobs = 1);

// Writes manifest_json into run.output_dir / RUN_MANIFEST_FILE; throws std::runtime_error.
void write_run_manifest(const RunRecord& run, int jobs = 1);

}  // namespace mst
