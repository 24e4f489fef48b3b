/*
 * Checks how typed text becomes a temperature in kelvin. The first table pairs accepted spellings
 * with their value: a bare number counts as Celsius, and letter case and outer spaces make no
 * difference. The second pairs refused texts with a fragment of the exception's message, which
 * tells unreadable text from a readable value out of range.
 */
#include "text/temperature_text.hpp"

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mst {
namespace {

using ::testing::HasSubstr;

TEST(ParseTemperature, CelsiusAndKelvinSpellings) {
    const struct {
        const char* text;
        double kelvin;
    } cases[] = {
        {"25", 298.15},    {"25C", 298.15},     {"25 °C", 298.15}, {"25°C", 298.15}, {"25℃", 298.15},
        {" 37 c ", 310.15}, {"298.15K", 298.15}, {"298.15 k", 298.15}, {"0", 273.15}, {"100C", 373.15},
        {"373.15K", 373.15}, {"273.15K", 273.15}, {"+20.5", 293.65},
    };
    for (const auto& c : cases) EXPECT_NEAR(parse_temperature_kelvin(c.text), c.kelvin, 1e-9) << c.text;
}

TEST(ParseTemperature, RefusesOtherTextAndValuesOutside0To100Celsius) {
    // The range holds for kelvin input too: 25K is -248.15 °C and 400K is 126.85 °C, so both are
    // refused.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "is not a number"},          {"warm", "is not a number"},   {"25F", "is not a number"},
        {"25 °", "is not a number"},      {"nan", "is not a number"},    {"inf K", "is not a number"},
        {"-5", "outside 0 to 100 °C"},    {"101", "outside 0 to 100 °C"}, {"25K", "outside 0 to 100 °C"},
        {"400K", "outside 0 to 100 °C"},
    };
    for (const auto& c : cases) {
        try {
            parse_temperature_kelvin(c.text);
            // ADD_FAILURE doesn't leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
            EXPECT_THAT(e.what(), HasSubstr(std::string("'") + c.text + "'"));
        }
    }
}

}  // namespace
}  // namespace mst
