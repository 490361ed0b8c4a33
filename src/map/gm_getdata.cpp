// Cells under a point of a cell map, with their weights, and the few look-ups around them.
//
// findcell_xy runs once per traced ray on a mapped surface, from many threads at once: a fixed
// amount of arithmetic, no search over the map, nothing allocated on the success path (the
// parameter mode's scratch is per thread).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "gm.h"
#include "gmap.h"
#include "gswm.h"
#include "thread_state.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

GSTAT outsideMap(double x, double y, const GMAP& gmap) {
    const std::string& type = gmap.get_map_type();
    if (type == "rect")
        return GSTAT::failed(
            140, {text::fixed6(x), text::fixed6(y), text::fixed6(gmap.get_rect_xmin()),
                  text::fixed6(gmap.get_rect_xmax()), text::fixed6(gmap.get_rect_ymin()),
                  text::fixed6(gmap.get_rect_ymax())});
    if (type == "polar")
        return GSTAT::failed(141,
                             {text::fixed6(x), text::fixed6(y), text::fixed6(gmap.get_polar_rmax()),
                              text::fixed6(-kPi), text::fixed6(kPi)});
    return GSTAT::failed(144, {GSTAT::s2ws(type)});
}

// Nearest of N nodes to a position t counted in pitches from the first node: rounding half away
// from zero, and never off the grid.
int nearestNode(double t, int N) {
    const double k = std::round(t);
    if (!(k > 0.0)) return 0;
    if (k >= N - 1) return N - 1;
    return static_cast<int>(k);
}

// Message 145: the parameter row as a column, one value per line, then a line break.
GSTAT parametersNotFound(const Eigen::VectorXd& params) {
    std::ostringstream os;
    os.imbue(std::locale::classic());  // the host's locale must not change the text
    os << params << "\n";
    return GSTAT::failed(145, {GSTAT::s2ws(os.str())});
}

// One map of either grid, as the look-ups see it.
struct MapView {
    bool rect;
    const Eigen::MatrixXi& nodes;
    const Eigen::MatrixXd& table;

    explicit MapView(const GMAP& m)
        : rect(m.get_map_kind() == GMAP::Kind::Rect),
          nodes(rect ? m.get_rect_cell_type_map() : m.get_polar_cell_type_map()),
          table(rect ? m.get_rect_par_values() : m.get_polar_par_values()) {}
};

// Per-thread scratch of the parameter mode: the parameter row and the model's own cell list.
struct ParScratch {
    Eigen::VectorXd params;
    GM::CellList cells;
};

ParScratch& parScratch() { return thread_state::perThread<ParScratch>(); }

}  // namespace

// ---- Cells under a point -----------------------------------------------------------------------

GSTAT GM::findcell_xy(double x_mm, double y_mm, CellList& cell_weight, const GSWM& gswm,
                      const GMAP& gmap) {
    if (!gmap.isWithInBound(x_mm, y_mm)) return outsideMap(x_mm, y_mm, gmap);
    const MapView map(gmap);
    const int Nrow = static_cast<int>(map.nodes.rows());
    const int Ncol = static_cast<int>(map.nodes.cols());
    if (Nrow == 0 || Ncol == 0)
        return GSTAT::failed(138);  // a map without nodes is refused at load

    // Position in the grid's own plane: (x, y) on a rectangular map, (radius, angle) on a polar.
    double P0, P1;
    if (map.rect) {
        P0 = x_mm;
        P1 = y_mm;
    } else {
        P0 = std::sqrt(x_mm * x_mm + y_mm * y_mm);
        P1 = std::atan2(y_mm, x_mm);
    }

    if (!gmap.is_interp_spatial()) {
        int irow, icol;
        if (map.rect) {
            icol = nearestNode((x_mm - gmap.get_rect_xmin()) / gmap.get_rect_dx(), Ncol);
            irow = nearestNode((y_mm - gmap.get_rect_ymin()) / gmap.get_rect_dy(), Nrow);
        } else {
            irow = nearestNode(P0 / gmap.get_polar_dr(), Nrow);
            icol = nearestNode((P1 + kPi) / gmap.get_polar_dp(), Ncol);
        }
        const std::size_t before = cell_weight.size();
        GSTAT st = findcell_xyindex(irow, icol, cell_weight, gswm, gmap);
        // A node without a cell: nothing lies under the point.
        if (cell_weight.size() > before && cell_weight[before].first < 0)
            cell_weight.resize(before);
        return st;
    }

    // Bracketing nodes on both axes; the uniform-grid search never passes the last node.
    int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    double wr1 = 1.0, wr2 = 0.0, wc1 = 1.0, wc2 = 0.0;
    GSTAT st;
    if (map.rect) {
        st += findIndex2(x_mm, gmap.get_rect_xmin(), gmap.get_rect_xmax(), gmap.get_rect_dx(), Ncol,
                         c1, c2, wc1, wc2);
        st += findIndex2(y_mm, gmap.get_rect_ymin(), gmap.get_rect_ymax(), gmap.get_rect_dy(), Nrow,
                         r1, r2, wr1, wr2);
    } else {
        st += findIndex2(P0, 0.0, gmap.get_polar_rmax(), gmap.get_polar_dr(), Nrow, r1, r2, wr1,
                         wr2);
        st += findIndex2(P1, -kPi, kPi, gmap.get_polar_dp(), Ncol, c1, c2, wc1, wc2);
    }
    if (!st.is_success()) return st;
    r1 = std::clamp(r1, 0, Nrow - 1);
    r2 = std::clamp(r2, 0, Nrow - 1);
    c1 = std::clamp(c1, 0, Ncol - 1);
    c2 = std::clamp(c2, 0, Ncol - 1);

    // Corners in order around the cell; corner k's neighbours are k - 1 and k + 1 (mod 4).
    const int row[4] = {r1, r1, r2, r2};
    const int col[4] = {c1, c2, c2, c1};
    const double w[4] = {wc1 * wr1, wc2 * wr1, wc2 * wr2, wc1 * wr2};
    int value[4];
    int empty = 0, t = -1;
    for (int k = 0; k < 4; ++k) {
        value[k] = map.nodes(row[k], col[k]);
        if (value[k] < 0) {
            ++empty;
            t = k;
        }
    }
    if (empty >= 2) return GSTAT();

    double scale = 1.0;
    if (empty == 1) {
        // Exactly one empty corner (only possible strictly inside a cell): the point is dropped
        // when it lies inside the empty corner's triangle, cut off by the diagonal joining the
        // corner's two neighbours; otherwise the three other corners share its weight.
        double dA, dB, A;
        if (map.rect) {
            dA = gmap.get_rect_dx();
            dB = gmap.get_rect_dy();
        } else {
            dA = gmap.get_polar_dr();
            dB = gmap.get_polar_dp();
        }
        A = dA * dB;
        const auto corner = [&](int k, double& qa, double& qb) {
            if (map.rect) {
                qa = gmap.get_rect_xmin() + col[k] * dA;
                qb = gmap.get_rect_ymin() + row[k] * dB;
            } else {
                qa = row[k] * dA;
                qb = col[k] * dB - kPi;
            }
        };
        double qa, qb;
        corner(t, qa, qb);
        const double ua = P0 - qa, ub = P1 - qb;
        corner((t + 1) % 4, qa, qb);
        const double va = P0 - qa, vb = P1 - qb;
        corner((t + 3) % 4, qa, qb);
        const double wa = P0 - qa, wb = P1 - qb;
        const double areas = std::abs(ua * vb - ub * va) / 2.0 + std::abs(ua * wb - ub * wa) / 2.0;
        if (A / 2.0 > areas) return GSTAT();
        if (!(w[t] < 1.0)) return GSTAT();  // the point is the empty node itself
        scale = 1.0 / (1.0 - w[t]);
    }

    if (gmap.is_cell_same_as_gswm()) {
        if (empty == 0) {
            for (int k = 0; k < 4; ++k) cell_weight.emplace_back(value[k], w[k]);
        } else {
            for (int i = 1; i < 4; ++i) {
                const int k = (t + i) % 4;
                cell_weight.emplace_back(value[k], scale * w[k]);
            }
        }
        return GSTAT();
    }

    // Parameter mode: each corner's parameter row, turned into the model's cells. The corners
    // go column by column: (r1, c1), (r2, c1), (r1, c2), (r2, c2).
    static constexpr int kParOrder[4] = {0, 3, 1, 2};
    ParScratch& S = parScratch();
    for (int k : kParOrder) {
        if (k == t) continue;  // the one empty corner
        const int v = value[k];
        if (v >= map.table.rows()) return GSTAT::failed(101, {std::to_wstring(v)});
        S.params = map.table.row(v).transpose();
        S.cells.clear();
        GSTAT found = gswm.findcell_par(S.params, S.cells);
        if (!found.is_success()) {
            found += parametersNotFound(S.params);
            return found;
        }
        for (const auto& [cell, wc] : S.cells) cell_weight.emplace_back(cell, scale * w[k] * wc);
    }
    return GSTAT();
}

GSTAT GM::findcell_xyindex(int irow, int icol, CellList& cell_weight, const GSWM& gswm,
                           const GMAP& gmap) {
    if (gmap.is_interp_spatial()) return GSTAT::failed(143);
    if (gmap.get_map_kind() == GMAP::Kind::Other)
        return GSTAT::failed(144, {GSTAT::s2ws(gmap.get_map_type())});
    const MapView map(gmap);
    const int Nrow = static_cast<int>(map.nodes.rows());
    const int Ncol = static_cast<int>(map.nodes.cols());
    const double d_row = map.rect ? gmap.get_rect_dy() : gmap.get_polar_dr();
    const double d_col = map.rect ? gmap.get_rect_dx() : gmap.get_polar_dp();
    if (irow < 0 || irow >= Nrow)
        return GSTAT::failed(142, {L"row", std::to_wstring(irow), L"0", std::to_wstring(Nrow - 1),
                                   text::fixed6(d_row), std::to_wstring(Nrow)});
    if (icol < 0 || icol >= Ncol)
        return GSTAT::failed(142,
                             {L"column", std::to_wstring(icol), L"0", std::to_wstring(Ncol - 1),
                              text::fixed6(d_col), std::to_wstring(Ncol)});

    const int v = map.nodes(irow, icol);
    if (gmap.is_cell_same_as_gswm()) {
        cell_weight.emplace_back(v, 1.0);
        return GSTAT();
    }
    if (v < 0) return GSTAT();  // a node without a cell: nothing lies there
    if (v >= map.table.rows()) return GSTAT::failed(101, {std::to_wstring(v)});
    ParScratch& S = parScratch();
    S.params = map.table.row(v).transpose();
    if (!gswm.findcell_par(S.params, cell_weight).is_success()) return parametersNotFound(S.params);
    return GSTAT();
}

// ---- Look-ups that the tracing does not use ------------------------------------------------------

int GM::findCellType(int idx_x, int idx_y, const GSWM& gswm, const GMAP& gmap) {
    if (gmap.get_map_type() != "rect") return -1;
    const Eigen::MatrixXi& nodes = gmap.get_rect_cell_type_map();
    if (idx_x < 0 || idx_y < 0 || idx_x >= nodes.cols() || idx_y >= nodes.rows()) return -1;
    const int v = nodes(idx_y, idx_x);
    if (gmap.is_cell_same_as_gswm()) return v;
    // Parameter mode: the nearest sample of the model's first parameter to the table's element
    // v (column-major).
    const Eigen::MatrixXd& table = gmap.get_rect_par_values();
    if (v < 0 || v >= table.size() || gswm.get_grid_values().empty() ||
        gswm.get_grid_values()[0].size() == 0)
        return -1;
    return GM::findIndex(table.data()[v], gswm.get_grid_values()[0]);
}

int GM::findCellType(double x, double y, const GSWM& gswm, const GMAP& gmap) {
    if (gmap.get_map_type() != "rect" || !gmap.isWithInBound(x, y)) return -1;
    const double tx = std::round((x - gmap.get_rect_xmin()) / gmap.get_rect_dx());
    const double ty = std::round((y - gmap.get_rect_ymin()) / gmap.get_rect_dy());
    if (!(tx >= 0.0 && tx < gmap.get_rect_Nx() && ty >= 0.0 && ty < gmap.get_rect_Ny())) return -1;
    return findCellType(static_cast<int>(tx), static_cast<int>(ty), gswm, gmap);
}

namespace {

// Order (0, 0) of one cell at sample indices, without interpolation; 0 where there is nothing
// to fetch (no cell, an index off its axis, a side or kind that does not exist).
std::complex<double> far0(int cell, int idx_wave, int idx_theta, int idx_phi, int fb, int rt,
                          const std::string& pol_code, const GSWM& gswm) {
    if (cell < 0 || cell >= gswm.get_num_cell_types()) return 0.0;
    if ((fb != GSWM::FORWARD && fb != GSWM::BACKWARD) ||
        (rt != GSWM::REFLECTION && rt != GSWM::TRANSMISSION))
        return 0.0;
    const auto side = static_cast<GSWM::FB>(fb);
    if (idx_wave < 0 || idx_wave >= gswm.get_wave().size() || idx_theta < 0 ||
        idx_theta >= gswm.get_TheUxKx(side).size() || idx_phi < 0 ||
        idx_phi >= gswm.get_PhiUyKy(side).size())
        return 0.0;
    const Eigen::MatrixXi order = Eigen::MatrixXi::Zero(1, 2);
    Eigen::VectorXcd data;
    const GSTAT st = gswm.get_far_WTP_scalar(
        GSWM::IndexPair(idx_wave, 0), GSWM::IndexPair(idx_theta, 0), GSWM::IndexPair(idx_phi, 0),
        GSWM::WeightPair(1.0, 0.0), GSWM::WeightPair(1.0, 0.0), GSWM::WeightPair(1.0, 0.0), cell,
        &order, pol_code, side, static_cast<GSWM::RT>(rt), data);
    if (!st.is_success() || data.size() == 0) return 0.0;
    return data(0);
}

}  // namespace

std::complex<double> GM::get_far0_v2(double x, double y, int idx_wave, int idx_theta, int idx_phi,
                                     int fb, int rt, const std::string& /*pol_code*/,
                                     const GSWM& gswm, const GMAP& gmap) {
    return far0(findCellType(x, y, gswm, gmap), idx_wave, idx_theta, idx_phi, fb, rt, "SS", gswm);
}

std::complex<double> GM::get_far0_v3(int idx_x, int idx_y, int idx_wave, int idx_theta,
                                     int idx_phi, int fb, int rt, const std::string& pol_code,
                                     const GSWM& gswm, const GMAP& gmap) {
    return far0(findCellType(idx_x, idx_y, gswm, gmap), idx_wave, idx_theta, idx_phi, fb, rt,
                pol_code, gswm);
}

Eigen::VectorXd GM::get_xGrid(const GMAP& gmap) {
    const int N = gmap.get_rect_Nx();
    Eigen::VectorXd g(N);
    for (int i = 0; i < N; ++i) g(i) = gmap.get_rect_cx() + (i - (N - 1) / 2.0) * gmap.get_rect_dx();
    return g;
}

Eigen::VectorXd GM::get_yGrid(const GMAP& gmap) {
    const int N = gmap.get_rect_Ny();
    Eigen::VectorXd g(N);
    for (int i = 0; i < N; ++i) g(i) = gmap.get_rect_cy() + (i - (N - 1) / 2.0) * gmap.get_rect_dy();
    return g;
}
