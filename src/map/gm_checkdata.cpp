// Model-and-map check: placeholder until the cell map readers exist. Nothing can load a map yet,
// so only the refusal of unusable inputs is real.
#include "gm.h"
#include "gmap.h"
#include "gswm.h"

GSTAT GM::check_format_validity_general(const GSWM& gswm, const GMAP& gmap) {
    if (!gswm.get_stat().is_success() || !gmap.get_stat().is_success())
        return GSTAT(false, 118, std::vector<std::wstring>{});
    GSTAT s("Checking a cell map against its model is not supported yet.");
    s.set_success(false);
    return s;
}
