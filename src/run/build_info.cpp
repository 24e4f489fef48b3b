/*
 * Gives the program's version and build as text, and the libraries' versions as (library, version)
 * pairs. Most values come from macros, so they are fixed when this code is compiled; the plotting
 * and crypto entries are asked of their own layers.
 */
#include "run/build_info.hpp"

#include <Eigen/Core>
#include <boost/version.hpp>
#include <CLI/Version.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "checksum/sha256.hpp"
#include "plot/versions.hpp"

namespace mst {

std::string program_version() { return MST_VERSION; }

std::string compiler_text() {
    // __cplusplus has the form yyyymm: 202002 / 100 is 2020, and % 100 leaves the 20 of "C++20".
    return fmt::format("GCC {}.{}.{}, C++{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__, __cplusplus / 100 % 100);
}

std::string build_type() { return MST_BUILD_TYPE; }

std::vector<std::pair<std::string, std::string>> library_versions() {
    // Boost and fmt pack a version into one number: 123456 would read 1.234.56 for Boost and
    // 12.34.56 for fmt.
    std::vector<std::pair<std::string, std::string>> versions{
        {"Eigen", fmt::format("{}.{}.{}", EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION)},
        {"Boost.Math", fmt::format("{}.{}.{}", BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100)},
        {"{fmt}", fmt::format("{}.{}.{}", FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100)},
    };
    for (auto& entry : plot::library_versions()) versions.push_back(std::move(entry));
    versions.emplace_back("CLI11", CLI11_VERSION);
    versions.emplace_back("toml++", fmt::format("{}.{}.{}", TOML_LIB_MAJOR, TOML_LIB_MINOR, TOML_LIB_PATCH));
    return versions;
}

std::vector<std::pair<std::string, std::string>> manifest_library_versions() {
    return {{"nlohmann_json", fmt::format("{}.{}.{}", NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
                                          NLOHMANN_JSON_VERSION_PATCH)},
            {"OpenSSL libcrypto", crypto_library_version()}};
}

}  // namespace mst
