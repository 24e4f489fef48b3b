// How the overview page shows numbers and lines them up in its tables.
#include "run/overview/number_display.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "compare/group_summary.hpp"
#include "text/html_text.hpp"
#include "text/number_text.hpp"

namespace mst::overview {

namespace {

bool missing(double value) { return std::isnan(value); }

// Texts padded on the right with figure spaces to the longest one, escaped:
// the second number of a pair starts right after its sign, and the sign
// stays in place down the column.
std::vector<std::string> left_aligned_column(const std::vector<std::string>& texts) {
    // Widths are counted in code points of the raw text, because escaping turns one shown
    // character such as "<" into several.
    std::size_t width = 0;
    for (const std::string& text : texts) width = std::max(width, code_point_count(text));
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        std::string padded = html_escaped(text);
        for (std::size_t i = code_point_count(text); i < width; ++i) padded += "\u2007";
        out.push_back(std::move(padded));
    }
    return out;
}

}  // namespace

std::string significant(double value) {
    if (missing(value)) return std::string(kDash);
    // Zero and infinity have no usable magnitude: log10 would give an infinity, which cannot be
    // cast to int. Zero comes out with one decimal.
    if (!std::isfinite(value) || value == 0.0) return fixed(value, 1);
    // The power of ten sets the decimals as 2 - magnitude, kept within 0 to 6. For 32.5 the
    // magnitude is 1, which leaves one decimal; for 1235 it is 3, and -1 is raised to 0; for
    // 0.0453 it is -2, which gives four.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    return fixed(value, std::clamp(2 - magnitude, 0, 6));
}

std::string decimals(double value, int places) { return missing(value) ? std::string(kDash) : fixed(value, places); }

std::string p_text(double p) { return missing(p) ? std::string(kDash) : format_p_value(p); }

std::string p_phrase(double p) {
    const std::string text = p_text(p);
    // The sign is cut from the text and written again with spaces around it. A NaN reads "p = "
    // and the dash.
    return text.starts_with("<") ? "p < " + text.substr(1) : "p = " + text;
}

std::string sentence(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string concentration_display(double molar) {
    // Zero, negative and non-finite values fit no unit and are printed as they are, in M.
    if (!std::isfinite(molar) || molar <= 0.0) return fmt::format("{} M", molar);
    static constexpr std::pair<double, std::string_view> kUnits[] = {
        {1.0, "M"}, {1e-3, "mM"}, {1e-6, "\u00b5M"}, {1e-9, "nM"}, {1e-12, "pM"}};
    for (const auto& [scale, unit] : kUnits) {
        // The units run from large to small. The limit is 0.9995 because such a value already
        // rounds to 1: 999.6 nM becomes "1 µM" instead of "1000 nM", while 999.4 nM stays "999
        // nM". Whatever is smaller ends at pM, so the loop always returns.
        if (molar >= scale * 0.9995 || scale == 1e-12) {
            std::string text = significant(molar / scale);
            // Zeros are dropped only behind a decimal point: "10.0" becomes "10", but "100" keeps
            // its zeros.
            if (text.find('.') != std::string::npos) {
                text.erase(text.find_last_not_of('0') + 1);
                if (text.back() == '.') text.pop_back();
            }
            return fmt::format("{} {}", text, unit);
        }
    }
    return "";
}

std::vector<std::string> aligned_column(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    // Aligned first and escaped last, so that the padding is worked out on the characters the
    // reader sees.
    for (const std::string& text : decimal_aligned(texts)) out.push_back(html_escaped(text));
    return out;
}

std::vector<std::string> aligned_intervals(const std::vector<std::string>& lows, const std::vector<std::string>& highs) {
    const std::vector<std::string> low = aligned_column(lows), high = left_aligned_column(highs);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < low.size(); ++i) {
        // The dash is looked for in the raw `lows`, since the padded text may no longer equal it.
        // Both lists must have the same length.
        out.push_back(lows[i] == kDash ? std::string(kDash) : fmt::format("{} {} {}", low[i], kEnDash, high[i]));
    }
    return out;
}

std::vector<std::string> aligned_pm(const std::vector<std::string>& means, const std::vector<std::string>& sds) {
    const std::vector<std::string> mean = aligned_column(means), sd = left_aligned_column(sds);
    // The first spread that exists serves as the invisible filler; the spreads are already padded
    // to one width, so any of them would do. If none exists the filler stays empty and the means
    // stand alone.
    std::string ghost;
    for (std::size_t i = 0; i < sds.size() && ghost.empty(); ++i) {
        if (sds[i] != kDash) ghost = fmt::format("<span class=\"ghost\"> \u00b1 {}</span>", sd[i]);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        out.push_back(means[i] == kDash ? std::string(kDash)
                      : sds[i] == kDash ? mean[i] + ghost
                                        : fmt::format("{} \u00b1 {}", mean[i], sd[i]));
    }
    return out;
}

}  // namespace mst::overview
