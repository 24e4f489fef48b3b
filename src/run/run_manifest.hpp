#pragma once
// Run_Manifest.json: what made this run and what it made. The program and
// its build, the libraries, the command line and every effective setting,
// start, end and duration, the platform, every input file seen (with size,
// SHA-256 and what became of it) and every output file in the run's folder
// (size, SHA-256). Written last, also when a failure ended the run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/analysis_settings.hpp"

namespace mst {

inline constexpr std::string_view RUN_MANIFEST_FILE = "Run_Manifest.json";

// What became of an input file.
enum class InputStatus {
    read,            // read and fitted
    failed,          // could not be read or fitted (reason given)
    not_read_cap,    // beyond the per-group file cap
    skipped_filter,  // matched the file pattern, left out by the Statistics/Audit filter
    not_matched,     // in a group folder, but not matching the file pattern
    not_found,       // named on the command line, but not there
    repeated,        // named on the command line again (the same file by identity): skipped
};
std::string_view input_status_name(InputStatus status);

struct InputFile {
    std::string path;  // as the run named it (relative to the working folder unless absolute)
    InputStatus status = InputStatus::read;
    std::string reason;  // for failed, not_found and repeated
    // The SHA-256 and size of the bytes the analysis read, when it parsed the
    // file; the manifest records these rather than what is on disk at its end.
    std::string sha256{};
    std::uintmax_t size = 0;
};

struct RunManifest {
    std::string mode;          // "multi-group" or "single-group"
    std::string command_line;  // as given; empty when the run was started without one
    AnalysisSettings settings;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double duration_seconds = 0.0;
    std::string status;   // "completed", "nothing_analysed" or "failed"
    std::string failure;  // the failure that ended the run; empty otherwise
    std::filesystem::path working_folder;  // absolute
    std::filesystem::path output_dir;      // absolute
    std::vector<InputFile> inputs;
};

// Every setting as JSON, keyed as in the configuration file (an absent seed is null).
nlohmann::ordered_json settings_json(const AnalysisSettings& settings);

// The time as ISO 8601 local time with its UTC offset ("2026-12-15T03:38:11+01:00").
std::string iso_local_time(std::chrono::system_clock::time_point time);

// The whole manifest. Inputs that are regular files get their size and
// SHA-256 (a file that cannot be read, or one larger than the setting
// max_file_bytes, gets a null digest and a note); outputs are
// every regular file below output_dir except the manifest itself, by path.
// The output files are read and digested on `jobs` threads at once.
nlohmann::ordered_json manifest_json(const RunManifest& manifest, int jobs = 1);

// Writes manifest_json into output_dir / RUN_MANIFEST_FILE; throws std::runtime_error.
void write_run_manifest(const RunManifest& manifest, int jobs = 1);

}  // namespace mst
