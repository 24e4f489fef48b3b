#pragma once
// Standard free energy of binding from a dissociation constant.

namespace mst {

// The gas constant in kcal / (mol K).
inline constexpr double GAS_CONSTANT_KCAL = 1.987204259e-3;
// 0 degrees Celsius in kelvin.
inline constexpr double ZERO_CELSIUS_KELVIN = 273.15;

// dG = R T ln(Kd / 1 M) in kcal/mol (negative for Kd below 1 M); NaN for a Kd
// that is not above 0 or a temperature that is not above 0 K.
double delta_g_kcal_per_mol(double kd_molar, double temperature_kelvin);

}  // namespace mst
