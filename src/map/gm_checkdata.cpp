// Does a cell map belong to its model? Same track id, node values the model can resolve and, in
// parameter mode, the model's own parameter names in the same order.
#include <string>
#include <vector>

#include "gm.h"
#include "gmap.h"
#include "gswm.h"

namespace {

// Every name followed by one blank, in list order.
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
}

}  // namespace

GSTAT GM::check_format_validity_general(const GSWM& gswm, const GMAP& gmap) {
    if (!gswm.get_stat().is_success() || !gmap.get_stat().is_success())
        return GSTAT(false, 118, std::vector<std::wstring>{});

    GSTAT S;
    if (gswm.get_track_id() != gmap.get_gswm_track_id())
        S += GSTAT(false, 119,
                   std::vector<std::string>{gswm.get_track_id(), gmap.get_gswm_track_id()});

    const std::string& type = gmap.get_map_type();
    if (type != "rect" && type != "polar") return S;
    const bool rect = type == "rect";

    if (gmap.is_cell_same_as_gswm()) {
        const Eigen::MatrixXi& map =
            rect ? gmap.get_rect_cell_type_map() : gmap.get_polar_cell_type_map();
        if (map.size() == 0) return S;  // the map's own check refuses a map without nodes
        const int mx = map.maxCoeff();
        const int n = gswm.get_num_cell_types();
        if (mx >= n)
            S += GSTAT(false, 120, std::vector<std::string>{std::to_string(mx), std::to_string(n)});
    } else {
        const std::vector<std::string>& names =
            rect ? gmap.get_rect_par_names() : gmap.get_polar_par_names();
        if (names != gswm.get_grid_names())
            S += GSTAT(false, 121, std::vector<std::string>{joinNames(gswm.get_grid_names()),
                                                            joinNames(names)});
    }
    return S;
}
