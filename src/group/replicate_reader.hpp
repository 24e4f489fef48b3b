#pragma once
// Reading one replicate file: the concentration and Fnorm columns, found by
// their header texts (blanks around them aside), with rows that miss either
// value dropped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "group/group_types.hpp"

namespace mst {

// What the reader needs to know of the file format; the defaults are the
// program's.
struct ReplicateFormat {
    // Field separator (one ASCII character).
    char delimiter = ';';
    // Exact header texts of the two columns read.
    std::string col_conc = "Ligand Concentration [M]";
    std::string col_fnorm = "Fnorm [\u2030]";  // U+2030 PER MILLE SIGN
    // A larger file is refused before it is read (bytes).
    std::uint64_t max_file_bytes = 64ull << 20;
    // Most usable rows of a replicate; 0 = no limit (see read_replicate_file).
    int max_points = 384;

    bool operator==(const ReplicateFormat&) const = default;
};

// The usable rows of a replicate file, in file order.
struct ReplicateData {
    std::vector<ReadNumber> conc;   // molar
    std::vector<ReadNumber> fnorm;  // per mille
    std::vector<std::size_t> lines;  // the file's line of each row (1 = the first line)
    // read_replicate_file: the size and SHA-256 of exactly the bytes parsed.
    std::uintmax_t bytes = 0;
    std::string sha256{};
};

// True for a field that stands for a missing value: empty or blank, or a
// common not-a-number marker ("NA", "N/A", "NaN", "-nan", "NULL", "None",
// "<NA>", "#N/A", ...), compared ignoring letter case and surrounding blanks.
bool is_missing_marker(std::string_view field);

// A decimal number with "." as decimal point (exponent, "inf" and
// "infinity" allowed, a leading "+" too, blanks around it tolerated).
// Magnitudes beyond the double range become +-inf, those below it +-0.
// Nothing when the field is not a number.
std::optional<double> parse_decimal(std::string_view field);

// The integer when the field is written as a whole number (optional sign and
// digits only, blanks around it tolerated) that fits 64 bits.
std::optional<std::int64_t> parse_whole_number(std::string_view field);

// Reads the file (see text/csv_reader.hpp for the text rules) and returns its
// usable rows, with the delimiter and column names of `format`. Throws
// std::runtime_error when the file cannot be read or decoded (anything but a
// regular file, or one above format.max_file_bytes, is refused unread), a
// column is missing (listing the headers found), a value is neither a number
// nor a marker, or a concentration is negative (naming its line and value).
// With format.max_points > 0, reading stops once more usable rows than that
// are found while further records follow, and the file is refused; a file
// that ends there is returned whole, for the caller to refuse with its count.
ReplicateData read_replicate_file(const std::filesystem::path& path, const ReplicateFormat& format);

// The same for the bytes of a file already read.
ReplicateData decode_replicate_bytes(std::string_view bytes, const ReplicateFormat& format);

}  // namespace mst
