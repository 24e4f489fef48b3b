// The configuration file: TOML, with the same names as the command-line
// options (dashes written as underscores), read through toml++.

#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "run/command_line.hpp"

namespace mst {

namespace {

// A settings file is a few lines; anything far larger is not one.
constexpr std::uintmax_t MAX_CONFIG_BYTES = 1 << 20;

std::string where(const std::string& path, const toml::source_region& source, std::string_view key) {
    return fmt::format("{}:{}: {}", path, source.begin.line, key);
}

// Words for the "found ..." half of a type error. The default branch takes the node types not
// listed above it, which for a parsed value are TOML's date, time and date-time.
std::string type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "a list";
        case toml::node_type::table: return "a table";
        default: return "a date or time";
    }
}

// Being [[noreturn]], this lets the readers below end in a call to it without a return value after
// it.
[[noreturn]] void wrong_type(const std::string& at, const toml::node& node, std::string_view expected) {
    throw UsageError(fmt::format("{}: expected {}, found {}", at, expected, type_name(node)));
}

GivenValue string_value(const std::string& at, const toml::node& node) {
    if (const auto* s = node.as_string()) return GivenValue{s->get(), at};
    wrong_type(at, node, "a string");
}

// The number goes back to text because GivenValue holds text whatever its source. The TOML type
// decides, not the value: 5 becomes "5", while 5.0 is a floating-point node and is refused. The
// sign and range are not looked at here, so -1 passes on as "-1".
GivenValue integer_value(const std::string& at, const toml::node& node) {
    if (const auto* i = node.as_integer()) return GivenValue{std::to_string(i->get()), at};
    wrong_type(at, node, "an integer");
}

bool bool_value(const std::string& at, const toml::node& node) {
    if (const auto* b = node.as_boolean()) return b->get();
    wrong_type(at, node, "true or false");
}

// Reads an array of strings and, if allow_comma_text is set, also one string split at its commas.
// An empty array gives a list that is present but has no items, which differs from a key left out.
GivenList list_value(const std::string& at, const toml::node& node, bool allow_comma_text) {
    GivenList list{{}, at};
    if (const auto* array = node.as_array()) {
        // Items are taken whole: ["Red, Blue"] stays one item, since only the plain-string form
        // below is split. One item of another type refuses the entire list, and the message names
        // that item's type, so ["a", 3] reports "found an integer".
        for (const toml::node& item : *array) {
            const auto* s = item.as_string();
            if (s == nullptr) wrong_type(at, item, "a list of strings");
            list.items.push_back(s->get());
        }
        return list;
    }
    if (allow_comma_text && node.is_string()) {
        list.items = split_comma_list(node.as_string()->get());
        return list;
    }
    wrong_type(at, node, "a list of strings");
}

// A threshold may be written as an integer or a decimal number.
GivenValue number_value(const std::string& at, const toml::node& node) {
    // The floating-point case needs its own formatting. std::to_string on a double keeps just six
    // decimals and would turn 0.00000001 into "0.000000".
    if (const auto* f = node.as_floating_point()) return GivenValue{toml_number(f->get()), at};
    if (const auto* i = node.as_integer()) return GivenValue{std::to_string(i->get()), at};
    wrong_type(at, node, "a number");
}

// A concentration may be written as text with its unit or as a number in molar.
GivenValue concentration_value(const std::string& at, const toml::node& node) {
    if (const auto* s = node.as_string()) return GivenValue{s->get(), at};
    // "{}" gives the shortest text that reads back as the same double, so 2e-8 becomes "2e-08" and
    // loses nothing. A string such as "20nM" is passed on above exactly as written, and its unit
    // is not checked here.
    if (const auto* f = node.as_floating_point()) return GivenValue{fmt::format("{}", f->get()), at};
    if (const auto* i = node.as_integer()) return GivenValue{std::to_string(i->get()), at};
    wrong_type(at, node, "a concentration (a string such as \"20nM\", or a number in molar)");
}

// A temperature may be written as text with its unit or as a number in °C.
GivenValue temperature_value(const std::string& at, const toml::node& node) {
    if (const auto* s = node.as_string()) return GivenValue{s->get(), at};
    // A bare number becomes text without a unit, 298.15 giving "298.15", so it counts as °C; a
    // temperature in kelvin has to be written as a string with its K.
    if (const auto* f = node.as_floating_point()) return GivenValue{fmt::format("{}", f->get()), at};
    if (const auto* i = node.as_integer()) return GivenValue{std::to_string(i->get()), at};
    wrong_type(at, node, "a temperature (a string such as \"25C\" or \"298.15K\", or a number in °C)");
}

}  // namespace

// Goes from file checks to reading, parsing and then one reader per key. Only the TOML type of
// each value is checked; ranges and accepted words are left to validate_given. Keys not in the
// file leave their optional empty, so "not given" stays distinct from any value.
GivenOptions read_config_file(const std::string& path) {
    // Only a regular file of sensible size is read: a device or a pipe named
    // as the settings file must not block or fill memory.
    std::error_code ec;
    // The error_code overloads report failure through ec instead of throwing filesystem_error, so
    // problems with the path leave here as UsageError. Symbolic links are followed, so a link to a
    // regular file is accepted.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        throw UsageError(fmt::format("--config: cannot read '{}' (no such file, or not readable)", path));
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw UsageError(fmt::format("--config: '{}' is not a regular file", path));
    }
    const auto size = std::filesystem::file_size(path, ec);
    // The limit is inclusive: a file of exactly 1048576 bytes is still read.
    if (ec || size > MAX_CONFIG_BYTES) {
        throw UsageError(fmt::format("--config: '{}' is larger than {} bytes: not a settings file", path,
                                     MAX_CONFIG_BYTES));
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened is caught here; otherwise its empty text would parse as a
    // valid, empty table and the settings would be dropped silently.
    if (!in && !in.eof()) {
        throw UsageError(fmt::format("--config: cannot read '{}' (no such file, or not readable)", path));
    }
    toml::table table;
    try {
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw UsageError(fmt::format("{}:{}: not a valid TOML file: {}", path, e.source().begin.line,
                                     e.description()));
    }

    GivenOptions given;
    using Reader = std::function<void(const std::string&, const toml::node&)>;
    // One entry for each accepted key, so a new option needs a line here as well as its field in
    // GivenOptions. std::less<> lets find() take the key's string_view without building a
    // std::string. The lambdas hold given by reference and must not outlive this call.
    const std::map<std::string, Reader, std::less<>> readers{
        {"working_folder", [&](auto& at, auto& n) { given.working_folder = string_value(at, n); }},
        {"output_root", [&](auto& at, auto& n) { given.output_root = string_value(at, n); }},
        {"single_group", [&](auto& at, auto& n) { given.single_group = bool_value(at, n); }},
        {"input_dir", [&](auto& at, auto& n) { given.input_dir = string_value(at, n); }},
        {"files", [&](auto& at, auto& n) { given.files = list_value(at, n, false); }},
        {"groups", [&](auto& at, auto& n) { given.groups = list_value(at, n, false); }},
        {"target_conc", [&](auto& at, auto& n) { given.target_conc = concentration_value(at, n); }},
        {"conc_column", [&](auto& at, auto& n) { given.conc_column = string_value(at, n); }},
        {"signal_column", [&](auto& at, auto& n) { given.signal_column = string_value(at, n); }},
        {"delimiter", [&](auto& at, auto& n) { given.delimiter = string_value(at, n); }},
        {"pattern", [&](auto& at, auto& n) { given.pattern = string_value(at, n); }},
        {"max_files", [&](auto& at, auto& n) { given.max_files = integer_value(at, n); }},
        {"max_outliers", [&](auto& at, auto& n) { given.max_outliers = integer_value(at, n); }},
        {"outlier_rule", [&](auto& at, auto& n) { given.outlier_rule = string_value(at, n); }},
        {"model", [&](auto& at, auto& n) { given.model = string_value(at, n); }},
        {"temperature", [&](auto& at, auto& n) { given.temperature = temperature_value(at, n); }},
        {"themes", [&](auto& at, auto& n) { given.themes = list_value(at, n, true); }},
        {"seed", [&](auto& at, auto& n) { given.seed = integer_value(at, n); }},
        {"no_figures", [&](auto& at, auto& n) { given.no_figures = bool_value(at, n); }},
        {"no_overview", [&](auto& at, auto& n) { given.no_overview = bool_value(at, n); }},
        {"overview_theme", [&](auto& at, auto& n) { given.overview_theme = string_value(at, n); }},
        {"quiet", [&](auto& at, auto& n) { given.quiet = bool_value(at, n); }},
        {"force", [&](auto& at, auto& n) { given.force = bool_value(at, n); }},
        {"max_file_bytes", [&](auto& at, auto& n) { given.max_file_bytes = integer_value(at, n); }},
        {"max_points", [&](auto& at, auto& n) { given.max_points = integer_value(at, n); }},
        {"force_search", [&](auto& at, auto& n) { given.force_search = bool_value(at, n); }},
        {"jobs", [&](auto& at, auto& n) { given.jobs = integer_value(at, n); }},
        {"flag_kd_above_max_conc", [&](auto& at, auto& n) { given.flag_kd_above_max_conc = number_value(at, n); }},
        {"flag_kd_below_min_conc", [&](auto& at, auto& n) { given.flag_kd_below_min_conc = number_value(at, n); }},
        {"flag_kd_below_target", [&](auto& at, auto& n) { given.flag_kd_below_target = number_value(at, n); }},
        {"flag_min_signal_to_noise", [&](auto& at, auto& n) { given.flag_min_signal_to_noise = number_value(at, n); }},
        {"flag_min_amplitude_z", [&](auto& at, auto& n) { given.flag_min_amplitude_z = number_value(at, n); }},
        {"flag_removal_robust_sd", [&](auto& at, auto& n) { given.flag_removal_robust_sd = number_value(at, n); }},
        {"flag_min_replicates", [&](auto& at, auto& n) { given.flag_min_replicates = integer_value(at, n); }},
        {"flag_max_pkd_sd", [&](auto& at, auto& n) { given.flag_max_pkd_sd = number_value(at, n); }},
        {"flag_normality_alpha", [&](auto& at, auto& n) { given.flag_normality_alpha = number_value(at, n); }},
        {"flag_max_target_span", [&](auto& at, auto& n) { given.flag_max_target_span = number_value(at, n); }},
        {"flag_other_model_aicc", [&](auto& at, auto& n) { given.flag_other_model_aicc = number_value(at, n); }},
    };
    // Just the top level is walked. A heading such as [run] therefore arrives as a key "run"
    // holding a table and is refused as unknown. toml++ keeps tables sorted by key, so with
    // several bad entries the first by name is reported, not the first in the file.
    for (const auto& [key, node] : table) {
        const auto reader = readers.find(key.str());
        if (reader == readers.end()) {
            std::string known;
            // The map is sorted, so the known keys are listed alphabetically.
            for (const auto& [name, unused] : readers) known += (known.empty() ? "" : ", ") + name;
            throw UsageError(fmt::format("{}:{}: unknown key '{}' (known keys: {})", path,
                                         key.source().begin.line, key.str(), known));
        }
        reader->second(where(path, node.source(), key.str()), node);
    }
    return given;
}

}  // namespace mst
