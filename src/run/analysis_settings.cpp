/*
 * Turns analysis settings into text and into the narrower structs that the group analysis and its
 * output take. Numbers with units are written in a short form only if reading that form back gives
 * the identical double; otherwise the full-precision number is written, so the text loses nothing.
 * setting_entries renders settings as TOML values under their option names, and
 * non_default_settings_text compares two such lists to find what was changed. The functions at the
 * end copy fields into the group structs, and the overview theme is resolved to a definite name on
 * the way.
 */
#include "run/analysis_settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "text/temperature_text.hpp"

namespace mst {

namespace {

// The name is matched byte for byte at the end of the text, so case matters: "mM" is a unit, "MM"
// is not.
struct ConcentrationUnit {
    std::string_view name;
    int exponent;  // power of ten of the unit in molar
};
// The order matters: concentration_text takes the first unit that gives a value of at least 1, so
// exponents must not increase along the table.
constexpr std::array<ConcentrationUnit, 6> CONCENTRATION_UNITS{
    {{"M", 0}, {"mM", -3}, {"uM", -6}, {"\u00b5M", -6}, {"nM", -9}, {"pM", -12}}};

}  // namespace

// Reads a number with an optional unit and returns it in molar, or nothing if any part of the text
// is left over. The sign and range of the value are left to the caller: "-5nM" parses.
std::optional<double> parse_concentration(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Stays 0 when no unit is found, so a bare number is taken as molar.
    int unit_exponent = 0;
    for (const ConcentrationUnit& unit : CONCENTRATION_UNITS) {
        // The strict size comparison leaves at least one character before the unit, which
        // number.back() below relies on; a text that is only a unit fails later for lack of
        // digits.
        if (text.size() > unit.name.size() && text.ends_with(unit.name)) {
            // "M" also ends "mM", "nM", ...: take the longest unit that fits.
            const std::string_view number = text.substr(0, text.size() - unit.name.size());
            const char last = number.back();
            // In UTF-8 the micro sign is the bytes C2 B5, so the byte before "M" in that unit is
            // 0xB5.
            if (unit.name == "M" && (last == 'm' || last == 'u' || last == 'n' || last == 'p' ||
                                     static_cast<unsigned char>(last) == 0xb5))
                continue;
            unit_exponent = unit.exponent;
            text = number;
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            break;
        }
    }
    // Significand and exponent of the number, checked character by character.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." and an empty
    // text do not.
    if (digits == 0) return std::nullopt;
    const std::string_view significand = text.substr(0, i);
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::string_view exp_text = text.substr(i + 1);
        const char* first = exp_text.data();
        // from_chars does not accept a leading plus sign, so it is stepped over here and cut from
        // the significand below.
        if (!exp_text.empty() && exp_text.front() == '+') ++first;
        const auto [end, ec] = std::from_chars(first, exp_text.data() + exp_text.size(), exponent);
        if (ec != std::errc() || end != exp_text.data() + exp_text.size() || first == end) return std::nullopt;
        // Bounds the exponent so that adding the unit's exponent cannot overflow.
        if (exponent > 100000 || exponent < -100000) return std::nullopt;
    } else if (i != text.size()) {
        return std::nullopt;
    }
    std::string decimal(significand.front() == '+' ? significand.substr(1) : significand);
    // The unit goes into the decimal exponent and the whole is converted once, so there is a
    // single rounding: "50 nM" becomes "50e-9" and gives the same double as 5e-8. Multiplying 50
    // by 1e-9 could differ in the last bit, and the exact comparison in concentration_text would
    // then fail.
    decimal += fmt::format("e{}", exponent + unit_exponent);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    if (end != decimal.data() + decimal.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large (or too small) for a double: report it as infinite (or 0)
        // so that the caller's range check names it.
        const bool huge = exponent + unit_exponent > 0;
        const bool negative = significand.front() == '-';
        value = huge ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// For 5e-8 the values in M, mM and uM are below 1, so nM is used and the text is "50nM". Zero,
// negative and non-finite values go straight to the plain number at the end.
std::string concentration_text(double molar) {
    if (std::isfinite(molar) && molar > 0.0) {
        for (const ConcentrationUnit& unit : CONCENTRATION_UNITS) {
            // Has the same exponent as "uM", which comes first; skipping it keeps the output
            // ASCII.
            if (unit.name == "\u00b5M") continue;
            const double scaled = molar / std::pow(10.0, unit.exponent);
            // pM is the last resort, so it also takes values below 1: 5e-13 becomes "0.5pM".
            if (scaled < 1.0 && unit.exponent != -12) continue;
            const std::string text = fmt::format("{:.12g}{}", scaled, unit.name);
            // Twelve digits hide the rounding error of the division but may also cut real digits:
            // a third of a micromolar would come back changed, so it is written as a plain molar
            // number instead.
            if (parse_concentration(text) == molar) return text;
            break;
        }
    }
    return fmt::format("{}", molar);
}

std::string toml_number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    // TOML reads 5 as an integer, so a whole number gets ".0"; a text with an exponent, such as
    // 1e+20, is already a float.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string toml_quoted(std::string_view text) {
    std::string out = "\"";
    // Unsigned, because where char is signed the bytes of UTF-8 characters would be negative and
    // count as control characters below.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{:04X}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string temperature_text(double kelvin) {
    constexpr double zero_celsius = 273.15;
    if (std::isfinite(kelvin)) {
        // Twelve digits remove the noise of the subtraction: 277.35 K gives "4.2C" rather than
        // 4.2000000000000 and stray digits.
        const std::string celsius = fmt::format("{:.12g}C", kelvin - zero_celsius);
        try {
            // Celsius is kept only if it reads back to the same kelvin value; a parser that
            // rejects the text leads to the kelvin form too.
            if (parse_temperature_kelvin(celsius) == kelvin) return celsius;
        } catch (const std::invalid_argument&) {
        }
    }
    return fmt::format("{}K", kelvin);
}

namespace {

std::string delimiter_text(char delimiter) {
    return delimiter == '\t' ? "tab" : std::string(1, delimiter);
}

}  // namespace

// Values are finished TOML, with strings quoted and escaped. A new setting has to be added here to
// be seen by non_default_settings_text. The no_figures and no_overview entries are the inverse of
// their fields.
std::vector<std::pair<std::string, std::string>> setting_entries(const AnalysisSettings& settings) {
    std::string themes = "[";
    for (std::size_t i = 0; i < settings.color_themes.size(); ++i) {
        if (i > 0) themes += ", ";
        themes += toml_quoted(settings.color_themes[i].name);
    }
    themes += "]";
    std::vector<std::pair<std::string, std::string>> entries{
        {"target_conc", toml_quoted(concentration_text(settings.target_conc))},
        {"conc_column", toml_quoted(settings.col_conc)},
        {"signal_column", toml_quoted(settings.col_fnorm)},
        {"delimiter", toml_quoted(delimiter_text(settings.delimiter))},
        {"pattern", toml_quoted(settings.input_file_ext)},
        {"max_files", std::to_string(settings.max_files_to_process)},
        {"max_outliers", std::to_string(settings.max_outliers_to_check)},
        {"outlier_rule", toml_quoted(outlier_rule_name(settings.outlier_rule))},
        {"themes", themes},
        {"no_figures", settings.draw_figures ? "false" : "true"},
        {"no_overview", settings.write_overview ? "false" : "true"},
        {"max_file_bytes", std::to_string(settings.max_file_bytes)},
        {"max_points", std::to_string(settings.max_points)},
        {"flag_kd_above_max_conc", toml_number(settings.flags.kd_above_max_conc)},
        {"flag_kd_below_min_conc", toml_number(settings.flags.kd_below_min_conc)},
        {"flag_kd_below_target", toml_number(settings.flags.kd_below_target)},
        {"flag_min_signal_to_noise", toml_number(settings.flags.min_signal_to_noise)},
        {"flag_min_amplitude_z", toml_number(settings.flags.min_amplitude_z)},
        {"flag_removal_robust_sd", toml_number(settings.flags.removal_robust_sd)},
        {"flag_min_replicates", std::to_string(settings.flags.min_replicates)},
        {"flag_max_pkd_sd", toml_number(settings.flags.max_pkd_sd)},
        {"flag_normality_alpha", toml_number(settings.flags.normality_alpha)},
    };
    // Thresholds of the flags of the model comparison and the fitted
    // target: listed when changed only, as the two settings below.
    if (settings.flags.max_target_span != QualityThresholds{}.max_target_span)
        entries.emplace_back("flag_max_target_span", toml_number(settings.flags.max_target_span));
    if (settings.flags.other_model_aicc != QualityThresholds{}.other_model_aicc)
        entries.emplace_back("flag_other_model_aicc", toml_number(settings.flags.other_model_aicc));
    if (settings.model != AnalysisSettings{}.model) {
        entries.emplace_back("model", toml_quoted(signal_model_name(settings.model)));
    }
    if (settings.temperature_kelvin != AnalysisSettings{}.temperature_kelvin) {
        entries.emplace_back("temperature", toml_quoted(temperature_text(settings.temperature_kelvin)));
    }
    // These three have no entry while unset, so their presence alone marks them as changed.
    if (settings.overview_theme) entries.emplace_back("overview_theme", toml_quoted(*settings.overview_theme));
    if (settings.seed) entries.emplace_back("seed", std::to_string(*settings.seed));
    if (settings.force_search) entries.emplace_back("force_search", "true");
    return entries;
}

// Entries are compared as name and text together, so one that the defaults lack altogether, such
// as a seed, is listed as well. The result is empty when nothing differs.
std::string non_default_settings_text(const AnalysisSettings& settings) {
    const auto defaults = setting_entries(AnalysisSettings{});
    std::string text;
    for (const auto& entry : setting_entries(settings)) {
        if (std::find(defaults.begin(), defaults.end(), entry) != defaults.end()) continue;
        if (!text.empty()) text += ", ";
        text += entry.first + " = " + entry.second;
    }
    return text;
}

ReplicateFormat replicate_format(const AnalysisSettings& settings) {
    return ReplicateFormat{.delimiter = settings.delimiter,
                           .col_conc = settings.col_conc,
                           .col_fnorm = settings.col_fnorm,
                           .max_file_bytes = settings.max_file_bytes,
                           .max_points = settings.max_points};
}

// Fields are copied one by one: a setting left out here silently keeps the default of
// GroupAnalysisSettings. The initializers must follow the order in which that struct declares its
// members.
GroupAnalysisSettings group_analysis_settings(const AnalysisSettings& settings) {
    return GroupAnalysisSettings{.max_files = settings.max_files_to_process,
                                 .format = replicate_format(settings),
                                 .target_conc = settings.target_conc,
                                 .max_outliers = settings.max_outliers_to_check,
                                 .outlier_rule = settings.outlier_rule,
                                 .model = settings.model,
                                 .force_search = settings.force_search};
}

// The theme passed on is the resolved name, so the output code need not handle an unset or unknown
// choice.
GroupOutputSettings group_output_settings(const AnalysisSettings& settings) {
    return GroupOutputSettings{.color_themes = settings.color_themes,
                               .draw_figures = settings.draw_figures,
                               .overview_theme = overview_theme(settings),
                               .seed = settings.seed};
}

GroupSettings group_settings(const AnalysisSettings& settings) {
    return GroupSettings{group_analysis_settings(settings), group_output_settings(settings)};
}

// A requested theme counts only if it is among color_themes; an unknown name falls back to the
// first theme without an error, and an empty list gives "Red".
std::string overview_theme(const AnalysisSettings& settings) {
    if (settings.overview_theme) {
        for (const ColorTheme& t : settings.color_themes) {
            if (t.name == *settings.overview_theme) return t.name;
        }
    }
    return settings.color_themes.empty() ? std::string("Red") : settings.color_themes.front().name;
}

}  // namespace mst
