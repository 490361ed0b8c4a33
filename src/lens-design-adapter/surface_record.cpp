// Parameter access of the surface records and the parameter names the host shows.
#include "surface_record.h"

#include <stdexcept>
#include <string>

namespace ltx {

std::vector<double> SurfaceRay::parameterSlice(int a, int b) const {
    // b is exclusive, so b = 256 is allowed and a == b gives an empty vector; for example a = 21,
    // b = 31 gives the ten asphere coefficients.
    if (a < 0 || a > b || b > surface_record::kParamCount)
        throw std::invalid_argument("Unkown error. Wrong parameters number. (" +
                                    std::to_string(a) + "," + std::to_string(b) + ")");
    std::vector<double> out(static_cast<std::size_t>(b - a));
    for (int k = a; k < b; ++k) out[static_cast<std::size_t>(k - a)] = param(k);
    return out;
}

const char* surfaceParamName(int k) noexcept {
    // Indexed by parameter number: 1 to 9 are settings, 11 to 20 are Par1 to Par10, and 21 to 30
    // are A2 to A20; 0 and 10 have empty names.
    static const char* const kNames[31] = {
        "",       "Order X", "Order Y", "Rotate", "Test Mode", "Flip YZ", "Flip XZ", "Check Index",
        "Interpolation Setting", "GMAP#", "",
        "Par1",   "Par2",    "Par3",    "Par4",   "Par5",      "Par6",    "Par7",    "Par8",
        "Par9",   "Par10",
        "A2",     "A4",      "A6",      "A8",     "A10",       "A12",     "A14",     "A16",
        "A18",    "A20"};
    // Numbers outside 0 to 30 give "" instead of reading past the table.
    if (k < 0 || k > 30) return "";
    return kNames[k];
}

}  // namespace ltx
