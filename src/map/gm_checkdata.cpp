// Does a cell map belong to its model? Same track id, node values the model can resolve and, in
// parameter mode, the model's own parameter names in the same order. Also the metalens checks:
// is a model and its rectangular map fit for a metalens, and do a tensor's moduli stay in range.
#include <array>
#include <cmath>
#include <cstdio>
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
    if (!gswm.get_stat().is_success() || !gmap.get_stat().is_success()) return GSTAT::failed(118);

    GSTAT S;
    if (gswm.get_track_id() != gmap.get_gswm_track_id())
        S += GSTAT::failed(119, {gswm.get_track_id(), gmap.get_gswm_track_id()});

    const std::string& type = gmap.get_map_type();
    if (type != "rect" && type != "polar") return S;
    const bool rect = type == "rect";

    if (gmap.is_cell_same_as_gswm()) {
        const Eigen::MatrixXi& map =
            rect ? gmap.get_rect_cell_type_map() : gmap.get_polar_cell_type_map();
        if (map.size() == 0) return S;  // the map's own check refuses a map without nodes
        const int mx = map.maxCoeff();
        const int n = gswm.get_num_cell_types();
        if (mx >= n) S += GSTAT::failed(120, {std::to_string(mx), std::to_string(n)});
    } else {
        const std::vector<std::string>& names =
            rect ? gmap.get_rect_par_names() : gmap.get_polar_par_names();
        if (names != gswm.get_grid_names())
            S += GSTAT::failed(121, {joinNames(gswm.get_grid_names()), joinNames(names)});
    }
    return S;
}

// ==== Metalens checks ===========================================================================

namespace {

// Row 0 of a reciprocal lattice matrix, or nothing when the matrix has no such row.
bool latticeRow(const Eigen::MatrixXd& m, Eigen::Vector2d& v) {
    if (m.rows() < 1 || m.cols() < 2) return false;
    v = Eigen::Vector2d(m(0, 0), m(0, 1));
    return true;
}

}  // namespace

GSTAT GM::check_format_validity_metalens(const GSWM& gswm, const GMAP& gmap) {
    const bool model_ok = gswm.get_stat().is_success();
    const bool map_ok = gmap.get_stat().is_success();
    if (!model_ok || !map_ok)
        return GSTAT::failed(122, {!model_ok && !map_ok ? "gswm & gmap"
                                   : !model_ok          ? "gswm"
                                                        : "gmap"});

    GSTAT S;
    if (gswm.get_order_idx(0, 0, GSWM::FORWARD, GSWM::TRANSMISSION) == -1) S += GSTAT::failed(123);
    if (gswm.is_lat_vec_varies()) S += GSTAT::failed(124);

    // Comparisons are written so that a NaN fails them: a value that is not a number is never
    // within a limit.
    Eigen::Vector2d v1, v2;
    const bool has_v1 = latticeRow(gswm.get_reci_lat_vec_1(), v1);
    const bool has_v2 = latticeRow(gswm.get_reci_lat_vec_2(), v2);
    const auto pair = [](bool has, const Eigen::Vector2d& v) {
        return has ? std::array<std::string, 2>{text::fixed6(v.x()), text::fixed6(v.y())}
                   : std::array<std::string, 2>{"none", "none"};
    };
    const auto k1 = pair(has_v1, v1), k2 = pair(has_v2, v2);
    if (!has_v1 || !has_v2 || !(std::abs(v1.y()) <= 1e-6) || !(std::abs(v2.x()) <= 1e-6))
        S += GSTAT::failed(125, {k1[0], k1[1], k2[0], k2[1]});

    if (gswm.get_pol_data_basis() != "SP") S += GSTAT::failed(126);
    if (gswm.get_pol_interp_basis() != "SP") S += GSTAT::failed(127);
    if (!gswm.is_incl_gridded()) S += GSTAT::failed(128);
    if (gswm.is_incl_scattered()) S += GSTAT::failed(129);
    if (gswm.get_ang_type() != GSWM::SPHERICAL) S += GSTAT::failed(130);
    if (gswm.is_interp_wave()) S += GSTAT::failed(131);
    if (gswm.is_interp_ang()) S += GSTAT::failed(132);

    if (!gmap.get_filepath().empty()) {
        if (gmap.get_map_type() != "rect") S += GSTAT::failed(133);
        const double dx = gmap.get_rect_dx(), dy = gmap.get_rect_dy();
        // Without both lattice rows there is no period to hold the pitches against; the missing
        // row is reported above.
        if (has_v1 && has_v2) {
            const double periodx = 2.0 * GMAP::kPi / v1.norm() * 0.001;  // micrometres to millimetres
            const double periody = 2.0 * GMAP::kPi / v2.norm() * 0.001;
            if (!(std::abs(dx - periodx) <= 1e-6) || !(std::abs(dy - periody) <= 1e-6))
                S += GSTAT::failed(134, {text::fixed6(dx), text::fixed6(dy), text::fixed6(periodx),
                                         text::fixed6(periody), k1[0], k1[1], k2[0], k2[1]});
        }
        if (!(dx >= 1e-5 && dx <= 0.1) || !(dy >= 1e-5 && dy <= 0.1))
            S += GSTAT::failed(135, {text::fixed6(dx), text::fixed6(dy)});
    }

    const Eigen::VectorXd& wave = gswm.get_wave();
    if (wave.size() == 0)
        S += GSTAT::failed(136, {"none"});
    else if (!(wave(0) >= 0.01 && wave(0) <= 100.0))
        S += GSTAT::failed(136, {text::fixed6(wave(0))});
    return S;
}

GSTAT GM::check7DTensorAbsRange(const FarTensor& data, double min, double max) {
    // Row-major storage: the linear order has the first index slowest and the seventh fastest.
    const Eigen::Index n = data.size();
    const std::complex<double>* p = data.data();
    for (Eigen::Index k = 0; k < n; ++k) {
        const double modulus = std::abs(p[k]);
        // Negated: a modulus that is not a number lies in no range.
        if (modulus >= min && modulus <= max) continue;
        std::vector<std::string> kw(7);
        Eigen::Index rest = k;
        for (int m = 6; m >= 0; --m) {
            kw[m] = std::to_string(rest % data.dimension(m));
            rest /= data.dimension(m);
        }
        kw.push_back(text::fixed6(p[k].real()) + "+" + text::fixed6(p[k].imag()) + "i");
        kw.push_back(text::fixed6(modulus));
        kw.push_back(text::fixed6(min));
        kw.push_back(text::fixed6(max));
        return GSTAT::failed(137, kw);
    }
    return GSTAT();
}
