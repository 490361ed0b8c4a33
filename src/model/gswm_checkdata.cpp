// Validity check and post-load pipeline of the model: shape checks, order look-up tables,
// choice and conversion of the polarisation basis, and the normal-incidence phi repairs.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gswm.h"
#include "work_slices.h"

namespace {

using cd = std::complex<double>;

const char* side_word(GSWM::FB fb) { return fb == GSWM::FORWARD ? "forward" : "backward"; }

std::string response_path(GSWM::FB fb) {
    return fb == GSWM::FORWARD ? "response_forward/" : "response_backward/";
}

double max_abs(const Eigen::VectorXd& v) { return v.size() ? v.cwiseAbs().maxCoeff() : 0.0; }

// S/P amplitudes to X/Y for a direction of z component c and azimuth phi; built through
// the single-field conversions so the whole library shares one basis convention.
Eigen::Matrix2d sp_to_xy(double c, double cphi, double sphi) {
    Eigen::Matrix2d m;
    cd x, y, z;
    GM::SPtoXYZ_a(cd(1, 0), cd(0, 0), x, y, z, c, cphi, sphi);
    m(0, 0) = x.real();
    m(1, 0) = y.real();
    GM::SPtoXYZ_a(cd(0, 0), cd(1, 0), x, y, z, c, cphi, sphi);
    m(0, 1) = x.real();
    m(1, 1) = y.real();
    return m;
}

// X/Y amplitudes to S/P, the inverse of sp_to_xy (c must not be 0).
Eigen::Matrix2d xy_to_sp(double c, double cphi, double sphi) {
    Eigen::Matrix2d m;
    cd s, p;
    GM::XYZtoSP_a(cd(1, 0), cd(0, 0), cd(0, 0), s, p, c, cphi, sphi);
    m(0, 0) = s.real();
    m(1, 0) = p.real();
    GM::XYZtoSP_a(cd(0, 0), cd(1, 0), cd(0, 0), s, p, c, cphi, sphi);
    m(0, 1) = s.real();
    m(1, 1) = p.real();
    return m;
}

// Keeps a direction cosine away from 0 so the P amplitude stays finite; exactly 0 goes up.
double clamp_cos(double c) {
    if (std::fabs(c) < 1e-5) return c < 0.0 ? -1e-5 : 1e-5;
    return c;
}

bool is_pole(const Eigen::Vector3d& u) { return std::fabs(std::fabs(u.z()) - 1.0) < 1e-6; }

// Normal incidence within rounding of an angle conversion.
bool is_theta_zero(double theta) { return std::fabs(theta) <= 1e-12; }

Eigen::Matrix2cd load_block(const GSWM::FarTensor& t, Eigen::Index c, Eigen::Index w,
                            Eigen::Index i1, Eigen::Index i2, Eigen::Index r) {
    const cd* p = &t(c, w, i1, i2, r, 0, 0);
    Eigen::Matrix2cd j;
    j << p[0], p[1], p[2], p[3];
    return j;
}

void store_block(GSWM::FarTensor& t, Eigen::Index c, Eigen::Index w, Eigen::Index i1,
                 Eigen::Index i2, Eigen::Index r, const Eigen::Matrix2cd& j) {
    cd* p = &t(c, w, i1, i2, r, 0, 0);
    p[0] = j(0, 0);
    p[1] = j(0, 1);
    p[2] = j(1, 0);
    p[3] = j(1, 1);
}

// One Jones element at normal incidence: the value interpolated to phi = 0 from samples ia
// and ib (weights wa, wb), written at every phi sample.
void repair_phi_at_normal(GSWM::FarTensor& t, Eigen::Index c, Eigen::Index w, Eigen::Index r,
                          int i, int j, Eigen::Index ia, Eigen::Index ib, double wa, double wb) {
    const cd ja = t(c, w, 0, ia, r, i, j);
    const cd jb = t(c, w, 0, ib, r, i, j);
    const double amp = std::sqrt(wa * std::norm(ja) + wb * std::norm(jb));
    // Interpolate the phase along the shorter arc, so values on both sides of the -pi/pi cut
    // average near the cut.
    const double pa = std::arg(ja);
    double d = std::arg(jb) - pa;
    if (d > M_PI) d -= 2.0 * M_PI;
    if (d <= -M_PI) d += 2.0 * M_PI;
    const cd v = std::polar(amp, pa + wb * d);
    for (Eigen::Index k = 0; k < t.dimension(3); ++k) t(c, w, 0, k, r, i, j) = v;
}

GSTAT build_one_cheat_sheet(const Eigen::MatrixXi& ord, Eigen::MatrixXi& sheet,
                            Eigen::Vector4i& range, const std::string& name) {
    // A list of rows without columns is not empty: its rows name orders it cannot tell.
    if (ord.rows() == 0) {
        range << 1, 0, 1, 0;
        return GSTAT();
    }
    if (ord.cols() != 2) {
        return GSTAT::failed(92, {"1", name, "2", std::to_string(ord.cols())});
    }
    const int xmin = ord.col(0).minCoeff(), xmax = ord.col(0).maxCoeff();
    const int ymin = ord.col(1).minCoeff(), ymax = ord.col(1).maxCoeff();
    const std::int64_t nx = std::int64_t(xmax) - xmin + 1;
    const std::int64_t ny = std::int64_t(ymax) - ymin + 1;
    // Spans up to 2^32 each: compare before multiplying so the product cannot overflow.
    if (nx > GSWM::kMaxCheatSheetEntries || ny > GSWM::kMaxCheatSheetEntries ||
        nx * ny > GSWM::kMaxCheatSheetEntries) {
        return GSTAT::failed(
            150,
            {"Order look-up table of " + name + " would need " + std::to_string(nx) + "x" +
             std::to_string(ny) + " entries (orders (" + std::to_string(xmin) + ".." +
             std::to_string(xmax) + ", " + std::to_string(ymin) + ".." + std::to_string(ymax) +
             ")); at most " + std::to_string(GSWM::kMaxCheatSheetEntries) + " are supported."});
    }
    sheet.setConstant(nx, ny, -1);
    for (Eigen::Index r = 0; r < ord.rows(); ++r)
        sheet(ord(r, 0) - xmin, ord(r, 1) - ymin) = static_cast<int>(r);
    range << xmin, xmax, ymin, ymax;
    return GSTAT();
}

std::string dataset_text(const std::string& group, const std::string& name) {
    return "dataset '" + name + "' in group '" + group + "'";
}

// Every ray divides by the media's indices and carries the lattice vectors and Jones entries
// into its answer: a zero index or a value that is not finite would pass every shape test and
// then make each ray answer nothing. Each dataset is named by its first bad entry.
void check_indices(GSTAT& st, const Eigen::VectorXcd& n, const char* name) {
    for (Eigen::Index k = 0; k < n.size(); ++k) {
        const cd v = n(k);
        if (std::isfinite(v.real()) && std::isfinite(v.imag()) && v.real() != 0.0) continue;
        st += GSTAT::failed(
            150, {"Entry " + std::to_string(k) + " of " + dataset_text("/basics", name) + " is " +
                  text::general(v) +
                  "; a refractive index must be finite with a real part other than 0."});
        return;
    }
}

void check_lattice(GSTAT& st, const Eigen::MatrixXd& m, const char* name) {
    if (m.allFinite()) return;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            if (std::isfinite(m(r, c))) continue;
            st += GSTAT::failed(
                150, {"Element (" + std::to_string(r) + "," + std::to_string(c) + ") of " +
                      dataset_text("/basics", name) + " is " + text::general(m(r, c)) +
                      "; lattice vector components must be finite numbers."});
            return;
        }
}

void check_far_values(GSTAT& st, const GSWM::FarTensor& t, GSWM::FB fb, GSWM::RT rt) {
    const double* p = reinterpret_cast<const double*>(t.data());
    const Eigen::Index n = 2 * t.size();
    if (Eigen::Map<const Eigen::ArrayXd>(p, n).allFinite()) return;
    Eigen::Index k = 0;
    while (k < n && std::isfinite(p[k])) ++k;
    // Row-major: the last index runs fastest.
    Eigen::Index flat = k / 2;
    Eigen::Index idx[7];
    for (int d = 6; d >= 0; --d) {
        idx[d] = flat % t.dimension(d);
        flat /= t.dimension(d);
    }
    std::string at;
    for (int d = 0; d < 7; ++d) at += (d ? "," : "") + std::to_string(idx[d]);
    st += GSTAT::failed(
        150,
        {"Element (" + at + ") of " +
         dataset_text(fb == GSWM::FORWARD ? "/response_forward" : "/response_backward",
                      rt == GSWM::TRANSMISSION ? "T_far" : "R_far") +
         " is " + text::general(t.data()[k / 2]) + "; far-field entries must be finite numbers."});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Validity check

GSTAT GSWM::check_format_validity() const {
    GSTAT st;
    const FB sides[] = {FORWARD, BACKWARD};

    // 1. Sweep kind.
    if (incl_gridded && incl_scattered) st += GSTAT::failed(84);

    // 2. Lattice vector shapes agree.
    const auto r1 = reci_lat_vec_1.rows(), c1 = reci_lat_vec_1.cols();
    const auto r2 = reci_lat_vec_2.rows(), c2 = reci_lat_vec_2.cols();
    const auto lattice_message = [&]() {
        return GSTAT::failed(
            85, {std::to_string(r1), std::to_string(c1), std::to_string(r2), std::to_string(c2)});
    };
    if (r1 != r2 || c1 != c2) st += lattice_message();

    // 3. Gridded parameter axes.
    if (incl_gridded) {
        for (std::size_t k = 0; k < grid_values.size(); ++k) {
            if (!GM::isMonotonicallyIncreasing(grid_values[k]))
                st += GSTAT::failed(86, {k < grid_names.size() ? grid_names[k] : std::string()});
        }
    }

    // 4. Angle axes.
    for (FB fb : sides) {
        const bool fwd = fb == FORWARD;
        const Eigen::VectorXd& a1 = get_TheUxKx(fb);
        const Eigen::VectorXd& a2 = get_PhiUyKy(fb);
        if (a1.size() >= 2 && !GM::isMonotonicallyIncreasing(a1))
            st += GSTAT::failed(86, {fwd ? "Theta (forward)" : "Theta (backward)"});
        if (a2.size() >= 2 && !GM::isMonotonicallyIncreasing(a2))
            st += GSTAT::failed(86, {fwd ? "Phi (forward)" : "Phi (backward)"});
    }

    // 5. Wavelengths.
    if (wave.size() >= 2 && !GM::isMonotonicallyIncreasing(wave))
        st += GSTAT::failed(86, {"Wavelength"});

    // 6. Angle ranges.
    switch (ang_type) {
        case SPHERICAL:
            for (FB fb : sides) {
                const Eigen::VectorXd& th = get_TheUxKx(fb);
                if (th.size() >= 2) {
                    const double lo = th.minCoeff(), hi = th.maxCoeff();
                    if (lo < 0.0 || hi > 1.5707973267948965)
                        st += GSTAT::failed(87, {text::fixed6(lo), text::fixed6(hi)});
                }
                if (get_PhiUyKy(fb).size() == 1) {
                    if (allow_single_phi) {
                        st += GSTAT::informational(
                            0, {std::string("Single phi value at ") + side_word(fb) +
                                " data detected. Since allow_single_phi_value flag is true, "
                                "the validity check passes."});
                    } else {
                        st += GSTAT::failed(88, {side_word(fb)});
                    }
                }
            }
            break;
        case K_VECTOR:
        case UNIT_VECTOR: {
            const bool kvec = ang_type == K_VECTOR;
            // Without wavelengths there is no k-vector limit; the missing axis is reported below.
            if (kvec && wave.size() == 0) break;
            const double limit = kvec ? 2.0 * M_PI / wave.minCoeff() : 1.0;
            for (FB fb : sides) {
                const Eigen::VectorXd& a1 = get_TheUxKx(fb);
                const Eigen::VectorXd& a2 = get_PhiUyKy(fb);
                const double m1 = max_abs(a1), m2 = max_abs(a2);
                if ((a1.size() && m1 > limit) || (a2.size() && m2 > limit)) {
                    if (kvec)
                        st += GSTAT::failed(
                            89, {text::fixed6(m1), text::fixed6(m2), text::fixed6(limit)});
                    else
                        st += GSTAT::failed(90, {text::fixed6(m1), text::fixed6(m2)});
                }
            }
            break;
        }
        default: st += GSTAT::failed(98, {get_ang_type_str()}); break;
    }

    // 7. Number of cell types: the model's one count (saturating, so a sweep larger than any
    // tensor still fails the dimension test).
    const std::int64_t nc = cell_type_count();

    // 8. Far-field dimensions against the axes. A side with an empty axis has no grid point,
    // but its tensors still name the model's cells and their order list's orders: those two
    // dimensions are compared on every side.
    for (FB fb : sides) {
        const Eigen::VectorXd& a1 = get_TheUxKx(fb);
        const Eigen::VectorXd& a2 = get_PhiUyKy(fb);
        const bool has_axes = a1.size() != 0 && a2.size() != 0;
        for (RT rt : {TRANSMISSION, REFLECTION}) {
            const char* kind = rt == TRANSMISSION ? "T" : "R";
            const std::string tpath = response_path(fb) + kind + "_far";
            const std::string opath = response_path(fb) + "list_orders_" + kind;
            const FarTensor& t = get_far(fb, rt);
            // A side without axes, orders or any stored element (every dimension 0) holds no
            // data: nothing can read it, and a model measured from one side only has it so.
            bool stores_nothing = get_ord(fb, rt).rows() == 0;
            for (int d = 0; d < 7; ++d) stores_nothing = stores_nothing && t.dimension(d) == 0;
            if (!has_axes && stores_nothing) continue;
            // An expanded side holds its one measured azimuth.
            const std::int64_t n_phi = is_phi_expanded(fb) ? 1 : a2.size();
            const std::int64_t expected[7] = {nc, wave.size(), a1.size(), n_phi,
                                              get_ord(fb, rt).rows(), 2, 2};
            for (int d = 0; d < 7; ++d) {
                if (!has_axes && d != 0 && d != 4) continue;
                if (t.dimension(d) != expected[d])
                    st += GSTAT::failed(
                        92, {std::to_string(d), d == 4 ? opath : tpath, std::to_string(expected[d]),
                             std::to_string(t.dimension(d))});
            }
        }
    }

    // 9. Some data at all.
    if (f_Tfar.size() == 0 && b_Tfar.size() == 0 && f_Rfar.size() == 0 && b_Rfar.size() == 0)
        st += GSTAT::failed(93);

    // 10. Lattice vectors against the cells.
    const bool lattice_ok = lat_vec_varies ? (r1 == nc && c1 == 2 && r2 == r1 && c2 == 2)
                                           : (r1 == 1 && c1 == 2 && r2 == 1 && c2 == 2);
    if (!lattice_ok) st += lattice_message();

    // Shapes the later reads rely on: order lists of two columns (a list without rows is
    // empty; rows without columns are not), one refractive index per wavelength, at least one
    // wavelength.
    for (FB fb : sides) {
        for (RT rt : {TRANSMISSION, REFLECTION}) {
            const Eigen::MatrixXi& ord = get_ord(fb, rt);
            if (ord.rows() != 0 && ord.cols() != 2)
                st += GSTAT::failed(
                    92, {"1", response_path(fb) + "list_orders_" + (rt == TRANSMISSION ? "T" : "R"),
                         "2", std::to_string(ord.cols())});
        }
    }
    if (n_lower.size() != wave.size())
        st += GSTAT::failed(
            92, {"0", "n_lower", std::to_string(wave.size()), std::to_string(n_lower.size())});
    if (n_upper.size() != wave.size())
        st += GSTAT::failed(
            92, {"0", "n_upper", std::to_string(wave.size()), std::to_string(n_upper.size())});
    if (wave.size() == 0) st += GSTAT::failed(92, {"0", "wavelength", "at least 1", "0"});

    // Values every ray uses.
    check_indices(st, n_lower, "n_lower");
    check_indices(st, n_upper, "n_upper");
    check_lattice(st, reci_lat_vec_1, "reciprocal_lattice_vector_1");
    check_lattice(st, reci_lat_vec_2, "reciprocal_lattice_vector_2");
    for (FB fb : sides)
        for (RT rt : {TRANSMISSION, REFLECTION}) check_far_values(st, get_far(fb, rt), fb, rt);

    return st;
}

// ---------------------------------------------------------------------------------------
// Post-load pipeline

void GSWM::check_and_postprocess_loaded_data() {
    // Freshly loaded tensors hold what the file holds: no earlier expansion applies to them.
    f_expand_ = PhiExpansion();
    b_expand_ = PhiExpansion();
    if (!stat_.is_success()) return;
    stat_ += check_format_validity();
    if (!stat_.is_success()) return;
    stat_ += build_cheat_sheet();
    if (!stat_.is_success()) return;
    stat_ += check_XYSP();
    if (!stat_.is_success()) return;
    if (ang_type != SPHERICAL) return;

    if (pol_interp_XY) {
        if (f_PhiUyKy.size() > 1 || b_PhiUyKy.size() > 1) stat_ += use_phi0_for_theta0_forXYbasis();
    } else {
        const auto single_normal = [&](FB fb) {
            return get_TheUxKx(fb).size() == 1 && is_theta_zero(get_TheUxKx(fb)(0)) &&
                   get_PhiUyKy(fb).size() == 1;
        };
        if (single_normal(FORWARD) || single_normal(BACKWARD))
            stat_ += expand_phi_dim_for_single_theta0_and_SPbasis();
    }
}

GSTAT GSWM::build_cheat_sheet(const Eigen::MatrixXi& ord, Eigen::MatrixXi& cheat_sheet,
                              Eigen::Vector4i& cheat_sheet_range) {
    return build_one_cheat_sheet(ord, cheat_sheet, cheat_sheet_range, "order list");
}

GSTAT GSWM::build_cheat_sheet() {
    if (f_ordR.rows() == 0 && f_ordT.rows() == 0 && b_ordR.rows() == 0 && b_ordT.rows() == 0)
        return GSTAT::failed(57);
    GSTAT st;
    st += build_one_cheat_sheet(f_ordR, f_ordR_cheat_sheet, f_ordR_cheat_sheet_range,
                                "response_forward/list_orders_R");
    st += build_one_cheat_sheet(f_ordT, f_ordT_cheat_sheet, f_ordT_cheat_sheet_range,
                                "response_forward/list_orders_T");
    st += build_one_cheat_sheet(b_ordR, b_ordR_cheat_sheet, b_ordR_cheat_sheet_range,
                                "response_backward/list_orders_R");
    st += build_one_cheat_sheet(b_ordT, b_ordT_cheat_sheet, b_ordT_cheat_sheet_range,
                                "response_backward/list_orders_T");
    // The ray path reads every order of a list by its row when no row is shadowed by a
    // later duplicate.
    for (FB fb : {FORWARD, BACKWARD}) {
        for (RT rt : {REFLECTION, TRANSMISSION}) {
            const Eigen::MatrixXi& ord = get_ord(fb, rt);
            bool direct = st.is_success() && ord.cols() == 2;
            for (Eigen::Index r = 0; direct && r < ord.rows(); ++r)
                direct = get_order_idx(ord(r, 0), ord(r, 1), fb, rt) == r;
            order_list_direct_[fb][rt] = direct;
        }
    }
    return st;
}

GSTAT GSWM::check_XYSP() {
    if (pol_data_basis != "XY" && pol_data_basis != "SP")
        return GSTAT::failed(96, {pol_data_basis});

    GSTAT st;
    if (ang_type != SPHERICAL) {
        pol_interp_XY = true;
        st += GSTAT::informational(
            0, {"Forcing polarization_interpolation_basis to 'XY' due to angle_type being "
                "non-spherical."});
    } else if (pol_interp_basis == "SP") {
        pol_interp_XY = false;
    } else if (pol_interp_basis == "XY") {
        pol_interp_XY = true;
    } else if (pol_interp_basis == "Auto") {
        // S/P suits only data that cannot depend on the azimuth's basis: one azimuth and
        // at most the specular order.
        bool xy = f_PhiUyKy.size() > 1 || b_PhiUyKy.size() > 1;
        for (FB fb : {FORWARD, BACKWARD}) {
            for (RT rt : {REFLECTION, TRANSMISSION}) {
                const Eigen::MatrixXi& ord = get_ord(fb, rt);
                if (ord.rows() > 1) xy = true;
                if (ord.rows() == 1 && get_order_idx(0, 0, fb, rt) == -1) xy = true;
            }
        }
        pol_interp_XY = xy;
        st +=
            GSTAT::informational(0, {std::string("Setting polarization_interpolation_basis to '") +
                                     (xy ? "XY" : "SP") + " due to 'Auto' mode."});
    } else {
        return GSTAT::failed(97, {pol_interp_basis});
    }

    const bool data_xy = pol_data_basis == "XY";
    if (!data_xy && pol_interp_XY) {
        GSTAT conv = convert_pol_basis(true);
        if (!conv.is_success()) return conv;
        st += GSTAT::informational(
            0, {"Converting polarization basis from SP to XY for interpolation."});
    } else if (data_xy && !pol_interp_XY) {
        GSTAT conv = convert_pol_basis(false);
        if (!conv.is_success()) return conv;
        st += GSTAT::informational(
            0, {"Converting polarization basis from XY to SP for interpolation."});
    }
    return st;
}

bool GSWM::far_walkable(FB fb, RT rt) const {
    const FarTensor& t = get_far(fb, rt);
    const Eigen::MatrixXi& ord = get_ord(fb, rt);
    const Eigen::Index nw = wave.size();
    if (t.dimension(1) != nw || t.dimension(2) != get_TheUxKx(fb).size() ||
        t.dimension(3) != (is_phi_expanded(fb) ? 1 : get_PhiUyKy(fb).size()) ||
        t.dimension(4) != ord.rows() ||
        t.dimension(5) != 2 || t.dimension(6) != 2)
        return false;
    if ((ord.rows() > 0 && ord.cols() != 2) || n_lower.size() != nw || n_upper.size() != nw)
        return false;
    const Eigen::Index lat_rows = std::min(reci_lat_vec_1.rows(), reci_lat_vec_2.rows());
    return reci_lat_vec_1.cols() == 2 && reci_lat_vec_2.cols() == 2 &&
           lat_rows >= (lat_vec_varies ? t.dimension(0) : 1);
}

GSTAT GSWM::convert_pol_basis(bool to_xy) {
    // The tensors to convert, each cut into rows of (cell, wavelength, first-angle sample);
    // rows are numbered through all of them so one set of threads shares the whole step.
    struct Tensor {
        FarTensor* t;
        FB fb;
        RT rt;
        std::int64_t first_row;
        Eigen::Index n1, nw;
    };
    std::vector<Tensor> tensors;
    std::int64_t rows = 0, work = 0;
    for (FB fb : {FORWARD, BACKWARD}) {
        // Converting turns every sample on its own: they must exist as data first.
        materialize_phi_expansion(fb);
        for (RT rt : {TRANSMISSION, REFLECTION}) {
            FarTensor& t = get_far2(fb, rt);
            // On a checked model only a side with an empty axis can hold a tensor that is not
            // walkable; no look-up reads such a side (it has no grid point).
            if (t.size() == 0 || !far_walkable(fb, rt)) continue;
            // An unknown angular type stops before the first grid point is converted.
            if (ang_type != SPHERICAL && ang_type != UNIT_VECTOR && ang_type != K_VECTOR)
                return GSTAT::failed(98, {get_ang_type_str()});
            const Eigen::Index n1 = get_TheUxKx(fb).size(), nw = wave.size();
            tensors.push_back({&t, fb, rt, rows, n1, nw});
            const std::int64_t n = std::int64_t(t.dimension(0)) * nw * n1;
            rows += n;
            work += n * get_PhiUyKy(fb).size() * t.dimension(4);
        }
    }

    // Each row is one thread's alone: it writes only its own Jones matrices and reads the
    // axes, indices and lattice, which no step changes meanwhile.
    const unsigned threads = work_slices::threads_for(rows, work, post_load_threads_);
    work_slices::run(rows, threads, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t row = begin; row < end; ++row) {
            std::size_t k = 0;
            while (k + 1 < tensors.size() && tensors[k + 1].first_row <= row) ++k;
            const Tensor& x = tensors[k];
            const std::int64_t local = row - x.first_row;
            const Eigen::Index i1 = local % x.n1;
            const Eigen::Index w = (local / x.n1) % x.nw;
            const Eigen::Index c = local / (std::int64_t(x.n1) * x.nw);
            convert_pol_basis_row(*x.t, x.fb, x.rt, to_xy, c, w, i1);
        }
    });
    return GSTAT();
}

void GSWM::convert_pol_basis_row(FarTensor& t, FB fb, RT rt, bool to_xy, Eigen::Index c,
                                 Eigen::Index w, Eigen::Index i1) const {
    const Eigen::VectorXd& a1 = get_TheUxKx(fb);
    const Eigen::VectorXd& a2 = get_PhiUyKy(fb);
    const Eigen::Index n2 = a2.size();
    const Eigen::Index nord = get_ord(fb, rt).rows();
    const double n_in = get_nappr(fb)(w).real();
    for (Eigen::Index i2 = 0; i2 < n2; ++i2) {
        double phi_in, cz;
        if (ang_type == SPHERICAL) {
            phi_in = a2(i2);
            cz = std::cos(fb == FORWARD ? a1(i1) : M_PI - a1(i1));
        } else {
            double ux = a1(i1), uy = a2(i2);
            if (ang_type == K_VECTOR) {
                const double k0 = 2.0 * M_PI / wave(w) * n_in;
                ux /= k0;
                uy /= k0;
            }
            phi_in = std::atan2(a2(i2), a1(i1));
            const double uz2 = 1.0 - ux * ux - uy * uy;
            // Not a propagating incidence: nothing to convert here.
            if (!(uz2 > 0.0)) continue;
            cz = std::sqrt(uz2);
            if (fb == BACKWARD) cz = -cz;
        }
        cz = clamp_cos(cz);
        const double ci = std::cos(phi_in), si = std::sin(phi_in);
        const Eigen::Matrix2d m1 = to_xy ? xy_to_sp(cz, ci, si) : sp_to_xy(cz, ci, si);
        for (Eigen::Index r = 0; r < nord; ++r) {
            const Eigen::Vector3d u =
                get_rayOut(fb, rt, static_cast<int>(c), static_cast<int>(w),
                           static_cast<int>(i1), static_cast<int>(i2), static_cast<int>(r));
            const double phi_out = is_pole(u) ? a2(i2) : std::atan2(u.y(), u.x());
            const double c_out = clamp_cos(u.z());
            const double co = std::cos(phi_out), so = std::sin(phi_out);
            const Eigen::Matrix2d m2 = to_xy ? sp_to_xy(c_out, co, so) : xy_to_sp(c_out, co, so);
            const Eigen::Matrix2cd j = load_block(t, c, w, i1, i2, r);
            store_block(t, c, w, i1, i2, r, m2.cast<cd>() * j * m1.cast<cd>());
        }
    }
}

GSTAT GSWM::use_phi0_for_theta0_forXYbasis() {
    if (ang_type != SPHERICAL || !pol_interp_XY) return GSTAT();
    for (FB fb : {FORWARD, BACKWARD}) {
        const Eigen::VectorXd& th = get_TheUxKx(fb);
        const Eigen::VectorXd& phi = get_PhiUyKy(fb);
        if (phi.size() <= 1 || th.size() == 0 || !is_theta_zero(th(0))) continue;

        // The two samples nearest phi = 0 (ties keep the earlier sample).
        Eigen::Index ia = -1, ib = -1;
        double va = 1e10, vb = 1e10;
        for (Eigen::Index i = 0; i < phi.size(); ++i) {
            const double v = std::fabs(phi(i));
            if (v < va) {
                ib = ia;
                vb = va;
                ia = i;
                va = v;
            } else if (v < vb) {
                ib = i;
                vb = v;
            }
        }
        if (ia < 0) continue;
        double wa = 1.0, wb = 0.0;
        if (ib >= 0 && va + vb > 0.0) {
            wa = vb / (va + vb);
            wb = va / (va + vb);
        } else {
            ib = ia;
        }

        for (RT rt : {TRANSMISSION, REFLECTION}) {
            FarTensor& t = get_far2(fb, rt);
            if (t.size() == 0 || t.dimension(3) != phi.size() || t.dimension(2) != th.size() ||
                t.dimension(5) != 2 || t.dimension(6) != 2)
                continue;
            // Slices of (cell, wavelength): each owns the normal-incidence samples of its
            // own rows.
            const Eigen::Index nw = t.dimension(1), nord = t.dimension(4);
            const std::int64_t rows = std::int64_t(t.dimension(0)) * nw;
            const unsigned threads = work_slices::threads_for(
                rows, rows * nord * phi.size(), post_load_threads_);
            work_slices::run(rows, threads, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t row = begin; row < end; ++row) {
                    const Eigen::Index c = row / nw, w = row % nw;
                    for (Eigen::Index r = 0; r < nord; ++r)
                        for (int i = 0; i < 2; ++i)
                            for (int j = 0; j < 2; ++j)
                                repair_phi_at_normal(t, c, w, r, i, j, ia, ib, wa, wb);
                }
            });
        }
    }
    return GSTAT();
}

GSTAT GSWM::expand_phi_dim_for_single_theta0_and_SPbasis() {
    if (ang_type != SPHERICAL || pol_interp_XY) return GSTAT();
    GSTAT st;
    const int np = kExpandedPhiSamples;
    Eigen::VectorXd new_phi(np);
    for (int k = 0; k < np; ++k) new_phi(k) = -M_PI + k * (2.0 * M_PI / (np - 1));

    for (FB fb : {FORWARD, BACKWARD}) {
        const Eigen::VectorXd& th = get_TheUxKx(fb);
        if (th.size() != 1 || !is_theta_zero(th(0)) || get_PhiUyKy(fb).size() != 1) continue;
        // Only a model that skipped the validity check can fail this; it is left as it is.
        if (!far_walkable(fb, TRANSMISSION) || !far_walkable(fb, REFLECTION)) continue;
        const double phi0 = get_PhiUyKy(fb)(0);
        st += GSTAT::informational(
            0, {"Detected phi has only one value " + text::fixed6(phi0) + " in " + side_word(fb) +
                " data. Expanded to " + std::to_string(np) + " values from -pi to pi."});

        // Incidence along the normal: the S/P basis of the incident ray is that of the
        // azimuth the sample is labelled with, so the data at azimuth phi are the phi0 data
        // carried to X/Y with phi0's basis and back to S/P with phi's. A ray from any azimuth
        // then leaves with the same X/Y field. The samples are computed when read (a copy
        // per azimuth would multiply the far field by the number of samples); only the bases
        // are kept here.
        PhiExpansion e;
        const double c_in = clamp_cos(std::cos(fb == FORWARD ? th(0) : M_PI - th(0)));
        e.in0 = xy_to_sp(c_in, std::cos(phi0), std::sin(phi0)).cast<cd>();
        e.in_k.resize(np);
        for (int k = 0; k < np; ++k)
            e.in_k[k] = sp_to_xy(c_in, std::cos(new_phi(k)), std::sin(new_phi(k))).cast<cd>();

        // Outgoing directions depend on the cell only through its lattice: cells with the
        // same lattice rows share their bases.
        const Eigen::Index ncell =
            std::max(get_far(fb, TRANSMISSION).dimension(0), get_far(fb, REFLECTION).dimension(0));
        std::vector<int> key_cell{0};
        if (lat_vec_varies) {
            std::map<std::array<std::uint64_t, 4>, int> keys;
            e.lattice_key.resize(static_cast<std::size_t>(ncell));
            key_cell.clear();
            for (Eigen::Index c = 0; c < ncell; ++c) {
                std::array<std::uint64_t, 4> bits;
                const double v[4] = {reci_lat_vec_1(c, 0), reci_lat_vec_1(c, 1),
                                     reci_lat_vec_2(c, 0), reci_lat_vec_2(c, 1)};
                std::memcpy(bits.data(), v, sizeof v);
                const auto ins = keys.emplace(bits, static_cast<int>(key_cell.size()));
                if (ins.second) key_cell.push_back(static_cast<int>(c));
                e.lattice_key[c] = ins.first->second;
            }
        }

        // Output bases along the normal turn with the samples; they depend only on the
        // direction's z, which is the same for most directions (exactly +-1 for order 0).
        std::vector<double> pole_c_out;
        e.n_wave = wave.size();
        const RT kinds[2] = {REFLECTION, TRANSMISSION};
        for (int ik = 0; ik < 2; ++ik) {
            const RT rt = kinds[ik];
            const Eigen::Index nord = get_far(fb, rt).dimension(4);
            e.n_ord[ik] = nord;
            e.out[ik].resize(key_cell.size() * static_cast<std::size_t>(e.n_wave * nord));
            std::size_t i = 0;
            for (int c : key_cell)
                for (Eigen::Index w = 0; w < e.n_wave; ++w)
                    for (Eigen::Index r = 0; r < nord; ++r, ++i) {
                        const Eigen::Vector3d u =
                            get_rayOut(fb, rt, c, static_cast<int>(w), 0, 0, static_cast<int>(r));
                        const bool pole = is_pole(u);
                        const double c_out = clamp_cos(u.z());
                        const double phi_dir = std::atan2(u.y(), u.x());
                        const double po0 = pole ? phi0 : phi_dir;
                        PhiExpansion::Out& o = e.out[ik][i];
                        o.to_xy = sp_to_xy(c_out, std::cos(po0), std::sin(po0)).cast<cd>();
                        if (!pole) {
                            o.to_sp =
                                xy_to_sp(c_out, std::cos(phi_dir), std::sin(phi_dir)).cast<cd>();
                            continue;
                        }
                        const auto found = std::find(pole_c_out.begin(), pole_c_out.end(), c_out);
                        o.pole_set = static_cast<int>(found - pole_c_out.begin());
                        if (found != pole_c_out.end()) continue;
                        pole_c_out.push_back(c_out);
                        std::vector<Eigen::Matrix2cd> set(np);
                        for (int k = 0; k < np; ++k)
                            set[k] = xy_to_sp(c_out, std::cos(new_phi(k)), std::sin(new_phi(k)))
                                         .cast<cd>();
                        e.pole_sets.push_back(std::move(set));
                    }
        }
        e.active = true;
        (fb == FORWARD ? f_expand_ : b_expand_) = std::move(e);
        get_PhiUyKy2(fb) = new_phi;
    }
    return st;
}

void GSWM::materialize_phi_expansion(FB fb) {
    if (!is_phi_expanded(fb)) return;
    const int np = static_cast<int>(get_PhiUyKy(fb).size());
    FarTensor full[2];
    const RT kinds[2] = {REFLECTION, TRANSMISSION};
    for (int ik = 0; ik < 2; ++ik) {
        const RT rt = kinds[ik];
        const FarTensor& t = get_far(fb, rt);
        FarTensor& f = full[ik];
        f.resize(t.dimension(0), t.dimension(1), 1, np, t.dimension(4), 2, 2);
        for (Eigen::Index c = 0; c < t.dimension(0); ++c)
            for (Eigen::Index w = 0; w < t.dimension(1); ++w)
                for (Eigen::Index r = 0; r < t.dimension(4); ++r) {
                    const int ci = static_cast<int>(c), wi = static_cast<int>(w);
                    const int ri = static_cast<int>(r);
                    const Eigen::Matrix2cd core = phi_expanded_core(fb, rt, ci, wi, ri);
                    for (int k = 0; k < np; ++k)
                        store_block(f, c, w, 0, k, r,
                                    phi_expanded_at(fb, rt, ci, wi, ri, k, core));
                }
    }
    for (int ik = 0; ik < 2; ++ik) get_far2(fb, kinds[ik]) = std::move(full[ik]);
    (fb == FORWARD ? f_expand_ : b_expand_) = PhiExpansion();
}
