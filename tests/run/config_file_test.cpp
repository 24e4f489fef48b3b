// The quality-flag thresholds in the configuration file: read, validated,
// and written back by the effective-settings listing.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "run/command_line.hpp"
#include "text/temperature_text.hpp"
#include "support/errors.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

// Checks settings on their way from configuration text to AnalysisSettings and back. from_config
// writes the text as lab.toml into a temporary folder, reads it and validates it, so a test sees
// either the finished settings or the error raised on the way. For the way back, the pairs from
// setting_entries are joined into configuration lines and sent through from_config again, which
// must give equal settings. The temperature text is also tested alone, by formatting kelvin values
// and parsing them back.
Invocation from_config(const testing::TempDir& dir, const std::string& text) {
    const auto path = dir.write("lab.toml", text);
    return validate_given(read_config_file(path.string()));
}

TEST(ConfigFileSettings, FlagThresholdsAreRead) {
    testing::TempDir dir;
    const Invocation inv = from_config(dir,
                                       "flag_kd_above_max_conc = 0.25\n"
                                       "flag_kd_below_min_conc = 1.5\n"
                                       "flag_kd_below_target = 0.2\n"
                                       "flag_min_signal_to_noise = 8\n"
                                       "flag_min_amplitude_z = 3.0\n"
                                       "flag_removal_robust_sd = 2.5\n"
                                       "flag_min_replicates = 4\n"
                                       "flag_max_pkd_sd = 0.2\n"
                                       "flag_normality_alpha = 0.01\n");
    const QualityThresholds& q = inv.settings.flags;
    EXPECT_EQ(q.kd_above_max_conc, 0.25);
    EXPECT_EQ(q.kd_below_min_conc, 1.5);
    EXPECT_EQ(q.kd_below_target, 0.2);
    // The file says 8 without a decimal point: a whole number is accepted here too.
    EXPECT_EQ(q.min_signal_to_noise, 8.0);
    EXPECT_EQ(q.min_amplitude_z, 3.0);
    EXPECT_EQ(q.removal_robust_sd, 2.5);
    EXPECT_EQ(q.min_replicates, 4);
    EXPECT_EQ(q.max_pkd_sd, 0.2);
    EXPECT_EQ(q.normality_alpha, 0.01);
    // Nothing else moves.
    AnalysisSettings expected;
    // The flags are copied from the result, so the comparison below can only fail on a setting
    // other than the thresholds, which were checked one by one above.
    expected.flags = q;
    EXPECT_EQ(inv.settings, expected);
}

TEST(ConfigFileSettings, BadFlagThresholdsNameTheLineAndKey) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"flag_min_signal_to_noise = -1\n", "lab.toml:1: flag_min_signal_to_noise: '-1' is not a positive number"},
        {"\nflag_max_pkd_sd = 0\n", "lab.toml:2: flag_max_pkd_sd: '0' is not a positive number"},
        {"flag_normality_alpha = 1.5\n",
         "lab.toml:1: flag_normality_alpha: '1.5' is not a probability between 0 and 1 (example: 0.05)"},
        {"flag_kd_above_max_conc = inf\n", "lab.toml:1: flag_kd_above_max_conc: 'inf' is not a positive number"},
        {"flag_min_replicates = 2.5\n", "lab.toml:1: flag_min_replicates: expected an integer, found a number"},
        {"flag_min_replicates = 0\n", "lab.toml:1: flag_min_replicates: '0' is not a whole number of at least 1"},
        {"flag_kd_below_target = \"0.1\"\n", "lab.toml:1: flag_kd_below_target: expected a number, found a string"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        const std::string message = testing::error_of([&] { from_config(dir, c.text); });
        // Only the end is compared, as the file is opened by its path in a temporary folder and
        // what stands before lab.toml can vary.
        EXPECT_TRUE(message.ends_with(c.message)) << message;
    }
}

TEST(ConfigFileSettings, EffectiveSettingsReadBackUnchanged) {
    AnalysisSettings settings;
    settings.flags.kd_above_max_conc = 0.3;
    settings.flags.min_signal_to_noise = 7.0;
    settings.flags.normality_alpha = 1e-3;
    settings.flags.min_replicates = 5;
    settings.outlier_rule = OutlierRule::studentized;
    std::string text;
    // The loop adds no quotes, so the value of a text setting such as outlier_rule must arrive
    // already quoted to be read back as a string.
    for (const auto& [key, value] : setting_entries(settings)) text += key + " = " + value + "\n";
    testing::TempDir dir;
    EXPECT_EQ(from_config(dir, text).settings, settings) << text;
    // At their defaults the thresholds are not among the differing settings.
    EXPECT_EQ(non_default_settings_text(AnalysisSettings{}), "");
    // The listing keeps its own order, not that of the assignments: min_replicates was set after
    // normality_alpha yet stands before it.
    EXPECT_EQ(non_default_settings_text(settings),
              "outlier_rule = \"studentized\", flag_kd_above_max_conc = 0.3, flag_min_signal_to_noise = 7.0, "
              "flag_min_replicates = 5, flag_normality_alpha = 0.001");
}

// The model and the temperature are recorded only when they differ from
// their defaults (a default run's records stay as they were), and read back
// as the same settings.
TEST(ConfigFileSettings, ModelAndTemperatureRecordedOnlyWhenChanged) {
    const auto keys = [](const AnalysisSettings& s) {
        std::string text;
        for (const auto& entry : setting_entries(s)) text += entry.first + " ";
        return text;
    };
    EXPECT_EQ(keys(AnalysisSettings{}).find("model"), std::string::npos);
    EXPECT_EQ(keys(AnalysisSettings{}).find("temperature"), std::string::npos);

    AnalysisSettings settings;
    settings.model = SignalModel::quadratic_fitted_target;
    // 310.15 - 273.15 = 37, hence the 37C expected below.
    settings.temperature_kelvin = 310.15;
    EXPECT_EQ(non_default_settings_text(settings), "model = \"quadratic-fitted-target\", temperature = \"37C\"");
    std::string text;
    for (const auto& [key, value] : setting_entries(settings)) text += key + " = " + value + "\n";
    testing::TempDir dir;
    EXPECT_EQ(from_config(dir, text).settings, settings) << text;
}

// In °C where that reads back as the same kelvin, otherwise in kelvin.
TEST(TemperatureText, ReadsBackExactly) {
    struct Case {
        double kelvin;
        const char* text;
    };
    const Case cases[] = {{298.15, "25C"}, {310.15, "37C"}, {273.15, "0C"}, {373.15, "100C"}, {277.65, "4.5C"}};
    for (const Case& c : cases) EXPECT_EQ(temperature_text(c.kelvin), c.text);
    // Each must come back as the identical double, with no tolerance. 273.15 + 1e-9 would be lost
    // if the text were rounded to a few decimals, and 310.123456789012345 has more digits than a
    // double keeps, so it is the nearest double that has to survive.
    for (double kelvin : {298.15, 300.0, 300.001, 273.15 + 1e-9, 310.123456789012345, 373.15}) {
        const std::string text = temperature_text(kelvin);
        EXPECT_EQ(parse_temperature_kelvin(text), kelvin) << text;
    }
}

}  // namespace
}  // namespace mst
