/*
 * Collects what is known about one run into an ordered JSON object and writes it to the results
 * folder as text. write_run_manifest calls manifest_json, which fills in program, settings, times,
 * platform and outcome first, then one entry per input file and one per output file. The helpers
 * turn a failed lookup into a null, an empty object or a note where they can, so one unreadable
 * file does not cost the whole record. Outputs are listed from disk at that moment, so whatever
 * should appear must be written before.
 */
#include "run/run_manifest.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "base/ordered_tasks.hpp"
#include "checksum/sha256.hpp"
#include "run/build_info.hpp"
#include "text/text_file.hpp"

namespace fs = std::filesystem;

namespace mst {

namespace {

using Json = nlohmann::ordered_json;

// A setting's TOML value text as JSON.
Json toml_value_json(const std::string& value_text) {
    // The text is a bare TOML value, so it is made into a one-line document the parser accepts:
    // `"5nM"` comes back as a string, `3` as an integer, `true` as a boolean.
    const toml::table table = toml::parse("value = " + value_text);
    const toml::node& node = *table.get("value");
    if (const auto* s = node.as_string()) return s->get();
    if (const auto* i = node.as_integer()) return i->get();
    if (const auto* f = node.as_floating_point()) return f->get();
    if (const auto* b = node.as_boolean()) return b->get();
    // Items of an array that are not strings are left out of the list.
    if (const auto* a = node.as_array()) {
        Json list = Json::array();
        for (const toml::node& item : *a) {
            if (const auto* s = item.as_string()) list.push_back(s->get());
        }
        return list;
    }
    // Other kinds of value, such as a TOML date, keep their TOML text as a JSON string.
    return value_text;
}

// path relative to base when it lies below it, else as it is.
std::string relative_text(const fs::path& path, const fs::path& base) {
    // Purely textual: symbolic links are not resolved and the file need not exist. With base
    // /data/run, "a/../x.csv" gives "x.csv", while "../x.csv" lies outside and gives
    // "/data/x.csv".
    const fs::path absolute = path.is_absolute() ? path.lexically_normal() : (base / path).lexically_normal();
    const fs::path relative = absolute.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return absolute.string();
    return relative.string();
}

// The error code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// size and sha256 of a file, or nulls and a note.
void add_digest(Json& entry, const fs::path& path) {
    // The digest is complete before the entry is touched, so size and sha256 are either both real
    // or both null.
    try {
        const FileDigest digest = file_digest(path);
        entry["size"] = digest.size;
        entry["sha256"] = digest.sha256;
    } catch (const std::exception& e) {
        entry["size"] = nullptr;
        entry["sha256"] = nullptr;
        entry["digest_error"] = e.what();
    }
}

// When uname fails the object stays empty, but the key "platform" is still written.
Json platform_json() {
    Json platform = Json::object();
    utsname names{};
    if (uname(&names) == 0) {
        platform["system"] = names.sysname;
        platform["release"] = names.release;
        platform["machine"] = names.machine;
    }
    return platform;
}

}  // namespace

Json settings_json(const AnalysisSettings& settings) {
    Json json = Json::object();
    for (const auto& [key, value] : setting_entries(settings)) json[key] = toml_value_json(value);
    // setting_entries has no line to offer for an absent seed, so the key is added here and a
    // reader can tell "fresh each run" from a forgotten field.
    if (!settings.seed) json["seed"] = nullptr;
    return json;
}

std::string iso_local_time(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // "+0100" -> "+01:00"
    const std::string_view iso = text;
    // Guards the split below, which needs at least the offset's digits to cut off the last two.
    if (iso.size() < 5) return std::string(iso);
    return fmt::format("{}:{}", iso.substr(0, iso.size() - 2), iso.substr(iso.size() - 2));
}

Json manifest_json(const RunRecord& m, int jobs) {
    Json json = Json::object();
    json["program"] = {{"name", "mst_analysis"},
                       {"version", program_version()},
                       {"compiler", compiler_text()},
                       {"build_type", build_type()}};
    Json libraries = Json::object();
    for (const auto& [name, version] : library_versions()) libraries[name] = version;
    // Goes second, so on a shared name this version replaces the one before.
    for (const auto& [name, version] : manifest_library_versions()) libraries[name] = version;
    json["libraries"] = libraries;
    json["mode"] = run_mode_name(m.mode);
    json["command_line"] = m.command_line;
    json["settings"] = settings_json(m.settings);
    json["started"] = iso_local_time(m.started);
    json["ended"] = iso_local_time(m.ended);
    json["duration_seconds"] = m.duration_seconds;
    json["platform"] = platform_json();
    json["status"] = run_status_name(m.status);
    json["failure"] = m.failure.empty() ? Json(nullptr) : Json(m.failure);
    json["working_folder"] = m.working_folder.string();
    json["output_folder"] = relative_text(m.output_dir, m.working_folder);

    Json inputs = Json::array();
    for (const InputFile& input : m.inputs) {
        Json entry = Json::object();
        entry["path"] = relative_text(input.path, m.working_folder);
        // Relative inputs are resolved against the recorded working folder, not against the
        // process's current one.
        const fs::path where = fs::path(input.path).is_absolute() ? fs::path(input.path) : m.working_folder / input.path;
        std::error_code ec;
        const std::uintmax_t size = is_plain_file(where) ? fs::file_size(where, ec) : 0;
        // The order of these cases matters: a digest taken during the analysis wins over the file
        // as it is now, and the size limit is tested before add_digest would read the file.
        if (!input.sha256.empty()) {
            // The bytes analysed, even when the file changed while the run went on.
            entry["size"] = input.size;
            entry["sha256"] = input.sha256;
        } else if (is_plain_file(where) && !ec && size > m.settings.max_file_bytes) {
            // Never read by the analysis; not worth reading here either.
            entry["size"] = size;
            entry["sha256"] = nullptr;
            entry["digest_error"] = "larger than max_file_bytes: not read";
        } else if (is_plain_file(where)) {
            add_digest(entry, where);
        } else {
            entry["size"] = nullptr;
            entry["sha256"] = nullptr;
        }
        entry["status"] = input_status_name(input.status);
        entry["reason"] = input.reason.empty() ? Json(nullptr) : Json(input.reason);
        inputs.push_back(std::move(entry));
    }
    json["inputs"] = inputs;

    std::vector<fs::path> outputs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(m.output_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // The manifest cannot hold its own checksum, since writing that would change it.
        if (it->path() == m.output_dir / RUN_MANIFEST_FILE) continue;
        outputs.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting makes the list the same for the same
    // files.
    std::sort(outputs.begin(), outputs.end());
    // A run's figures are tens of megabytes: read on every core.
    OrderedTasks<Json> digests(std::min<int>(jobs, static_cast<int>(outputs.size())));
    // The tasks hold references to elements of outputs, so that vector must stay unchanged until
    // the last result is taken.
    for (const fs::path& path : outputs) {
        digests.submit([&m, &path] {
            Json entry = Json::object();
            entry["path"] = path.lexically_relative(m.output_dir).string();
            add_digest(entry, path);
            return entry;
        });
    }
    Json written = Json::array();
    // Results come back in the order of submission, which keeps the sorted order whichever thread
    // ends first.
    for (std::size_t i = 0; i < outputs.size(); ++i) written.push_back(digests.take_oldest());
    json["outputs"] = written;
    return json;
}

void write_run_manifest(const RunRecord& run, int jobs) {
    // Names that are not UTF-8 are written with U+FFFD, as in every text file.
    const std::string text = manifest_json(run, jobs).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    write_text_file(run.output_dir / RUN_MANIFEST_FILE, text + "\n");
}

}  // namespace mst
