/*
 * Implements the model's read-side helpers. They select indices and lattice data per cell, count
 * cell types, convert between gridded parameter indices and flat cell indices, read 2x2 Jones
 * matrices out of the row-major far-field tensors, and trace incident and diffracted ray
 * directions. get_WTP_JM either copies a stored block or, on a phi-expanded side, combines
 * phi_expanded_core with phi_expanded_at, both of which locate their bases through expansion_out.
 * get_rayOut takes its incident direction from get_rayIn and hands it to GM::diffractRay. None of
 * these methods changes the model.
 */
#include "gswm.h"

#include <cmath>
#include <cstdint>
#include <limits>

GSWM::GSWM() : track_id("YYYYMMDD-HHMMSS-XXXXXXXX") {}

const Eigen::VectorXcd& GSWM::get_nexit(FB fb, RT rt) const {
    // Reflected light stays in the medium it came from; transmitted light crosses over.
    const bool lower = (fb == FORWARD) == (rt == REFLECTION);
    // Forward reflection and backward transmission both give n_lower, the same medium get_nappr
    // returns for FORWARD; the other two pairs give n_upper.
    return lower ? n_lower : n_upper;
}

Eigen::Vector2d GSWM::get_reci_lat_vec_1_by_cell(int icell) const {
    return Eigen::Vector2d(reci_lat_vec_1(icell, 0), reci_lat_vec_1(icell, 1));
}

Eigen::Vector2d GSWM::get_reci_lat_vec_2_by_cell(int icell) const {
    return Eigen::Vector2d(reci_lat_vec_2(icell, 0), reci_lat_vec_2(icell, 1));
}

double GSWM::get_reci_lat_vec_1_norm(int icell) const { return reci_lat_vec_1.row(icell).norm(); }
double GSWM::get_reci_lat_vec_2_norm(int icell) const { return reci_lat_vec_2.row(icell).norm(); }

double GSWM::get_lat_vec_1_norm(int icell) const {
    // Length from the reciprocal row as 2π/|g|: a norm of 4π gives 0.5, and a zero row gives
    // infinity.
    return 2.0 * M_PI / get_reci_lat_vec_1_norm(icell);
}

double GSWM::get_lat_vec_2_norm(int icell) const {
    return 2.0 * M_PI / get_reci_lat_vec_2_norm(icell);
}

double GSWM::get_reci_lat_vec_1_angle(int icell) const {
    // atan2 answers in (-π, π], measured from the x axis.
    return std::atan2(reci_lat_vec_1(icell, 1), reci_lat_vec_1(icell, 0));
}

double GSWM::get_reci_lat_vec_2_angle(int icell) const {
    return std::atan2(reci_lat_vec_2(icell, 1), reci_lat_vec_2(icell, 0));
}

// Function-local statics: the texts live for the whole process and are safe to use even
// from other objects' static initialisation.
const std::string& GSWM::get_ang_type_str() const {
    static const std::string names[] = {"spherical", "unit_vector", "k_vector", "unknown"};
    switch (ang_type) {
        case SPHERICAL: return names[0];
        case UNIT_VECTOR: return names[1];
        case K_VECTOR: return names[2];
        default: return names[3];
    }
}

const std::wstring& GSWM::get_ang_type_wstr() const {
    static const std::wstring names[] = {L"spherical", L"unit_vector", L"k_vector", L"unknown"};
    switch (ang_type) {
        case SPHERICAL: return names[0];
        case UNIT_VECTOR: return names[1];
        case K_VECTOR: return names[2];
        default: return names[3];
    }
}

std::int64_t GSWM::cell_type_count() const {
    if (incl_gridded) {
        std::int64_t n = 1;
        for (const auto& g : grid_values) {
            const std::int64_t len = g.size();
            // Saturating product: axes of lengths 3 and 4 give 12, an empty grid_values gives 1,
            // and any zero-length axis gives 0. Once n reaches INT64_MAX it stays there for every
            // later length above 1.
            n = (len != 0 && n > INT64_MAX / len) ? INT64_MAX : n * len;
        }
        return n;
    }
    // Gridded parameters take precedence when both flags are set.
    if (incl_scattered) return scat_values.rows();
    return 1;
}

int GSWM::get_num_cell_types() const {
    const std::int64_t n = cell_type_count();
    return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                               : static_cast<int>(n);
}

std::pair<int, int> GSWM::pol_code_to_pol_index(const std::string& pol_code) {
    // Input letter first: "SP" is input S (0) and output P (1), hence (1, 0). Matching is exact,
    // so lowercase codes fall through to (999, 999).
    if (pol_code == "SS" || pol_code == "XX") return {0, 0};
    if (pol_code == "SP" || pol_code == "XY") return {1, 0};
    if (pol_code == "PS" || pol_code == "YX") return {0, 1};
    if (pol_code == "PP" || pol_code == "YY") return {1, 1};
    return {999, 999};
}

const GSWM::PhiExpansion::Out& GSWM::expansion_out(FB fb, RT rt, int idx_cell, int idx_wave,
                                                   int idx_order) const {
    const PhiExpansion& e = expansion(fb);
    // Without a per-cell key every cell shares lattice entry 0.
    const Eigen::Index key = e.lattice_key.empty() ? 0 : e.lattice_key[idx_cell];
    const int ik = rt == TRANSMISSION ? 1 : 0;
    // Flat index over (lattice, wave, order row). With key 2, n_wave 3, wave 1, n_ord 5 and order
    // 4 it is (2*3+1)*5+4 = 39.
    return e.out[ik][(key * e.n_wave + idx_wave) * e.n_ord[ik] + idx_order];
}

// The products and their order are those of the expansion when it was stored, so every
// sample answers bit for bit what the stored sample held.
Eigen::Matrix2cd GSWM::phi_expanded_core(FB fb, RT rt, int idx_cell, int idx_wave,
                                         int idx_order) const {
    const PhiExpansion& e = expansion(fb);
    const PhiExpansion::Out& o = expansion_out(fb, rt, idx_cell, idx_wave, idx_order);
    // Angle and phi indices are both 0: an expanded side keeps its one measured azimuth at the
    // single normal-incidence angle.
    const std::complex<double>* p = &get_far(fb, rt)(idx_cell, idx_wave, 0, 0, idx_order, 0, 0);
    Eigen::Matrix2cd j;
    // The comma initializer fills row by row, so p[1] lands in (0,1), matching the tensor's out/in
    // layout.
    j << p[0], p[1], p[2], p[3];
    // The measured operator in X/Y.
    const Eigen::Matrix2cd jxy = o.to_xy * j * e.in0;
    // Along the normal the outgoing basis turns with each sample, so it is applied later by
    // phi_expanded_at from pole_sets.
    if (o.pole_set >= 0) return jxy;
    // Off the normal the outgoing basis does not turn with the samples.
    return o.to_sp * jxy;
}

Eigen::Matrix2cd GSWM::phi_expanded_at(FB fb, RT rt, int idx_cell, int idx_wave, int idx_order,
                                       int idx_phi, const Eigen::Matrix2cd& core) const {
    const PhiExpansion& e = expansion(fb);
    const PhiExpansion::Out& o = expansion_out(fb, rt, idx_cell, idx_wave, idx_order);
    // Per sample k: outgoing rotation, then the fixed core, then the incident basis at sample k.
    if (o.pole_set >= 0) return e.pole_sets[o.pole_set][idx_phi] * core * e.in_k[idx_phi];
    return core * e.in_k[idx_phi];
}

Eigen::Matrix2cd GSWM::get_WTP_JM(int idx_cell, int idx_wave, int idx_theUxKx, int idx_phiUyKy,
                                  int idx_order, FB fb, RT rt) const {
    // On an expanded side idx_theUxKx is not read; only the phi sample selects the result.
    if (is_phi_expanded(fb))
        return phi_expanded_at(fb, rt, idx_cell, idx_wave, idx_order, idx_phiUyKy,
                               phi_expanded_core(fb, rt, idx_cell, idx_wave, idx_order));
    const FarTensor& t = get_far(fb, rt);
    // Row-major: the 2x2 block of one order is four consecutive values (00, 01, 10, 11).
    const std::complex<double>* p =
        &t(idx_cell, idx_wave, idx_theUxKx, idx_phiUyKy, idx_order, 0, 0);
    Eigen::Matrix2cd J;
    J << p[0], p[1], p[2], p[3];
    return J;
}

// Mixed radix with the first parameter varying fastest. For lengths (3, 4), indices (2, 1) give 2
// + 3*1 = 5. An empty list gives 0, and parameters not given count as index 0.
int GSWM::par_index_to_cell_index(const std::vector<int>& par_index) const {
    std::int64_t n = 1;
    std::int64_t s = 0;
    for (std::size_t k = 0; k < par_index.size(); ++k) {
        // More indices than gridded parameters name no cell.
        if (k >= grid_values.size()) return -1;
        const std::int64_t len = grid_values[k].size();
        if (par_index[k] < 0 || par_index[k] >= len) return -1;
        s += n * par_index[k];
        n *= len;
        // A cell index beyond the int range cannot be returned, so the call answers -1.
        if (s > std::numeric_limits<int>::max()) return -1;
        // Later factors only grow; stop before the multiplier itself can overflow.
        if (n > std::numeric_limits<int>::max()) n = std::int64_t(std::numeric_limits<int>::max()) + 1;
    }
    return static_cast<int>(s);
}

// Inverse of par_index_to_cell_index. For lengths (3, 4), icell 5 gives 5 % 3 = 2 and then (5/3) %
// 4 = 1, so (2, 1).
std::vector<int> GSWM::cell_index_to_par_index(int icell) const {
    std::vector<int> out(grid_values.size(), 0);
    std::int64_t n = 1;
    for (std::size_t k = 0; k < grid_values.size(); ++k) {
        const std::int64_t len = grid_values[k].size();
        // An empty axis names no cell; avoid the division by zero.
        if (len <= 0) break;
        out[k] = static_cast<int>((std::int64_t(icell) / n) % len);
        n *= len;
        // Past any int cell index the remaining parameters stay at index 0.
        if (n > std::numeric_limits<int>::max()) break;
    }
    return out;
}

Eigen::Vector3d GSWM::get_rayIn(FB fb, int iTheUxKx, int iPhiUyKy, int iwave) const {
    const double a1 = get_TheUxKx(fb)(iTheUxKx);
    const double a2 = get_PhiUyKy(fb)(iPhiUyKy);
    switch (ang_type) {
        case SPHERICAL: {
            // The backward side measures its angle from the opposite pole, so θ = 0 there points
            // along -z.
            const double th = fb == FORWARD ? a1 : M_PI - a1;
            return Eigen::Vector3d(std::sin(th) * std::cos(a2), std::sin(th) * std::sin(a2),
                                   std::cos(th));
        }
        case UNIT_VECTOR:
        case K_VECTOR: {
            double ux = a1, uy = a2;
            if (ang_type == K_VECTOR) {
                // The k-vector components are divided by the approach medium's wavenumber,
                // 2π·Re(n)/λ, which turns them into direction cosines.
                const double k0 = 2.0 * M_PI / wave(iwave) * get_nappr(fb)(iwave).real();
                ux = a1 / k0;
                uy = a2 / k0;
            }
            const double s = ux * ux + uy * uy;
            // When ux²+uy² ≥ 1 there is no real propagating direction, and uz is set to 0.
            double uz = s < 1.0 ? std::sqrt(1.0 - s) : 0.0;
            if (fb == BACKWARD) uz = -uz;
            return Eigen::Vector3d(ux, uy, uz);
        }
        default:
            // No direction is defined; a zero vector makes get_rayOut answer zero too.
            return Eigen::Vector3d::Zero();
    }
}

Eigen::Vector3d GSWM::get_rayOut(FB fb, RT rt, int icell, int iwave, int iTheUxKx, int iPhiUyKy,
                                 int iord) const {
    const Eigen::Vector3d u = get_rayIn(fb, iTheUxKx, iPhiUyKy, iwave);
    // uz = 0 covers the non-propagating and the undefined cases; no diffraction is traced for
    // them.
    if (u.z() == 0.0) return Eigen::Vector3d::Zero();
    // Without per-cell lattice vectors, row 0 serves every cell.
    const int c = lat_vec_varies ? icell : 0;
    const Eigen::Vector2d g1 = get_reci_lat_vec_1_by_cell(c);
    const Eigen::Vector2d g2 = get_reci_lat_vec_2_by_cell(c);
    const Eigen::MatrixXi& ord = get_ord(fb, rt);
    const double nappr = get_nappr(fb)(iwave).real();
    const double nexit = get_nexit(fb, rt)(iwave).real();
    Eigen::Vector3d out;
    // rt is passed as 0 for reflection and 1 for transmission, per the enum's fixed values.
    GM::diffractRay(u, nappr, nexit, wave(iwave), ord(iord, 0), ord(iord, 1), g1, g2,
                    static_cast<int>(rt), out);
    return out;
}

GSTAT GSWM::check_order(const Eigen::MatrixXi*& order, FB fb, RT rt) const {
    if (order == nullptr) {
        order = &get_ord(fb, rt);
        return GSTAT();
    }
    // Any shape other than a single (m1, m2) row fails with code 100, and the pointer is left as
    // given.
    if (order->rows() != 1 || order->cols() != 2) return GSTAT::failed(100);
    return GSTAT();
}
