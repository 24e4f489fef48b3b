/*
 * Scales the logarithm of a dissociation constant by temperature; the negated comparisons send NaN
 * arguments to NaN too.
 */
#include "fit/free_energy.hpp"

#include <cmath>
#include <limits>

namespace mst {

double delta_g_kcal_per_mol(double kd_molar, double temperature_kelvin) {
    if (!(kd_molar > 0.0) || !(temperature_kelvin > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return GAS_CONSTANT_KCAL * temperature_kelvin * std::log(kd_molar);
}

}  // namespace mst
