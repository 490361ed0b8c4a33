// Far-field interpolation over wavelength and the two angular axes, and the cell look-up over
// gridded parameters. get_far_WTP (value form) runs once per cell and kind for every traced
// ray, on many threads at once: it reads the model only, allocates nothing when the caller's
// output already has the right size, and reads the Jones blocks straight from the tensor's
// memory.

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gswm.h"

namespace {

using cd = std::complex<double>;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

GSTAT fail(std::size_t code, std::vector<std::wstring> keywords = {}) {
    return GSTAT(false, code, keywords);
}

const wchar_t* far_name(GSWM::FB fb, GSWM::RT rt) {
    if (fb == GSWM::FORWARD)
        return rt == GSWM::REFLECTION ? L"response_forward/R_far" : L"response_forward/T_far";
    return rt == GSWM::REFLECTION ? L"response_backward/R_far" : L"response_backward/T_far";
}

// Nearest sample of an axis, as an index pair with weights (1, 0). An empty axis has no
// sample to give: fail rather than hand out index 0 of nothing.
GSTAT nearest(double x, const Eigen::VectorXd& axis, GSWM::IndexPair& idx, GSWM::WeightPair& w) {
    if (axis.size() == 0) return fail(138);
    idx << GM::findIndex(x, axis), 0;
    w << 1.0, 0.0;
    return GSTAT();
}

// Merges a search's status; the common case (success, nothing to say) costs one test.
inline void merge(GSTAT& into, GSTAT&& s) {
    if (!s.is_success() || !s.get_messages().empty()) into += std::move(s);
}

GSTAT bracket(double x, const Eigen::VectorXd& axis, GSWM::IndexPair& idx, GSWM::WeightPair& w) {
    return GM::findIndex2(x, axis, idx(0), idx(1), w(0), w(1));
}

// The corners of one look-up that carry weight, in the blending order (wavelength outermost,
// then axis 1, then axis 2), each as the offset of its grid point's first Jones block.
// For a side whose azimuths are computed when read, off leaves the azimuth out and wave/phi
// name the corner's samples.
struct Corners {
    int n = 0;
    double w[8];
    std::ptrdiff_t off[8];
    int wave[8];
    int phi[8];
};

// Checks every index that the look-up will read against the tensor it reads, then lists
// the corners. Callers normally pass indices from get_WTP_index on a checked model, but a
// side with an empty axis is not checked against its tensors, so nothing here trusts them.
GSTAT corners_of(const GSWM::FarTensor& t, GSWM::FB fb, GSWM::RT rt, int idx_cell,
                 const GSWM::IndexPair& iw, const GSWM::IndexPair& ia,
                 const GSWM::IndexPair& ip, const GSWM::WeightPair& ww,
                 const GSWM::WeightPair& wa, const GSWM::WeightPair& wp, bool skip_zero,
                 Eigen::Index n_expanded_phi, Corners& out) {
    if (idx_cell < 0 || idx_cell >= t.dimension(0))
        return fail(101, {std::to_wstring(idx_cell)});
    for (int d = 5; d <= 6; ++d)
        if (t.dimension(d) != 2)
            return fail(92, {std::to_wstring(d), far_name(fb, rt), L"2",
                             std::to_wstring(t.dimension(d))});
    const GSWM::IndexPair* pairs[3] = {&iw, &ia, &ip};
    for (int a = 0; a < 3; ++a) {
        // An expanded side holds one azimuth but answers every sample of its axis.
        const Eigen::Index len = a == 2 && n_expanded_phi > 0 ? n_expanded_phi : t.dimension(a + 1);
        for (int k = 0; k < 2; ++k) {
            const int i = (*pairs[a])(k);
            if (i < 0 || i >= len)
                return fail(92, {std::to_wstring(a + 1), far_name(fb, rt),
                                 L"index < " + std::to_wstring(len), std::to_wstring(i)});
        }
    }
    // Row-major strides: one Jones block is 4 values, one grid point holds every order.
    const std::ptrdiff_t s3 = std::ptrdiff_t(t.dimension(4)) * 4;
    const std::ptrdiff_t s2 = s3 * t.dimension(3);
    const std::ptrdiff_t s1 = s2 * t.dimension(2);
    const std::ptrdiff_t s0 = s1 * t.dimension(1);
    const std::ptrdiff_t base = s0 * idx_cell;
    const bool expanded = n_expanded_phi > 0;
    out.n = 0;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int c = 0; c < 2; ++c) {
                if (skip_zero && (ww(a) == 0.0 || wa(b) == 0.0 || wp(c) == 0.0)) continue;
                out.w[out.n] = ww(a) * wa(b) * wp(c);
                out.off[out.n] = base + s1 * iw(a) + s2 * ia(b) + (expanded ? 0 : s3 * ip(c));
                out.wave[out.n] = iw(a);
                out.phi[out.n] = ip(c);
                ++out.n;
            }
        }
    }
    return GSTAT();
}

// Built only on the failure path: the success path carries no status object per order.
GSTAT order_missing(int m1, int m2) { return fail(49, {std::to_wstring(m1), std::to_wstring(m2)}); }

// Jones block of corner k as doubles (re, im) in row-major order, as the tensor holds it.
// Consecutive corners of one wavelength share the part that does not depend on the azimuth
// (an expanded side has a single theta sample, so the wavelength names the grid point).
struct ExpandedCorner {
    int core_wave = -1;
    Eigen::Matrix2cd core;
    double J[8];

    const double* get(const GSWM& m, GSWM::FB fb, GSWM::RT rt, int cell, int io,
                      const Corners& cs, int k) {
        if (cs.wave[k] != core_wave) {
            core = m.phi_expanded_core(fb, rt, cell, cs.wave[k], io);
            core_wave = cs.wave[k];
        }
        const Eigen::Matrix2cd j = m.phi_expanded_at(fb, rt, cell, cs.wave[k], io, cs.phi[k], core);
        const cd e[4] = {j(0, 0), j(0, 1), j(1, 0), j(1, 1)};
        for (int i = 0; i < 4; ++i) {
            J[2 * i] = e[i].real();
            J[2 * i + 1] = e[i].imag();
        }
        return J;
    }
};

template <bool kAccurate, bool kExpanded>
GSTAT blend(const GSWM& m, const GSWM::IndexPair& idx_wave, const GSWM::IndexPair& idx_theUxKx,
            const GSWM::IndexPair& idx_phiUyKy, const GSWM::WeightPair& w_wave,
            const GSWM::WeightPair& w_theUxKx, const GSWM::WeightPair& w_phiUyKy,
            int idx_celltype, const Eigen::MatrixXi*& order, const Eigen::Vector2cd& inPol,
            GSWM::FB fb, GSWM::RT rt, Eigen::MatrixXcd& data) {
    GSTAT st = m.check_order(order, fb, rt);
    if (!st.is_success()) return st;
    const Eigen::MatrixXi& ord = *order;
    const Eigen::Index N = ord.rows();
    if (N == 0) {
        data.resize(0, 2);
        return st;
    }
    const GSWM::FarTensor& t = m.get_far(fb, rt);
    Corners cs;
    GSTAT cst = corners_of(t, fb, rt, idx_celltype, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave,
                           w_theUxKx, w_phiUyKy, true,
                           kExpanded ? m.get_PhiUyKy(fb).size() : 0, cs);
    if (!cst.is_success()) return cst;

    data.resize(N, 2);  // Eigen keeps the buffer when the element count is unchanged
    cd* col0 = data.data();
    cd* col1 = col0 + N;
    // Plain doubles (re, im interleaved, as std::complex is laid out): the same operations in
    // the same order as complex arithmetic, without the temporaries that made the compiler
    // spill through memory.
    const double* mem = reinterpret_cast<const double*>(t.data());
    const double a0r = inPol(0).real(), a0i = inPol(0).imag();
    const double a1r = inPol(1).real(), a1i = inPol(1).imag();
    const Eigen::Index n_ord_tensor = t.dimension(4);
    for (Eigen::Index r = 0; r < N; ++r) {
        const int m1 = ord(r, 0);
        const int m2 = ord(r, 1);
        const int io = m.get_order_idx(m1, m2, fb, rt);
        if (io < 0 || io >= n_ord_tensor) return order_missing(m1, m2);
        const std::ptrdiff_t oo = std::ptrdiff_t(io) * 8;
        // Accumulated blend M: (0,0), (0,1), (1,0), (1,1), each as (re, im).
        double acc[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double p_interp = 0.0;
        ExpandedCorner ex;
        for (int k = 0; k < cs.n; ++k) {
            const double* J = kExpanded ? ex.get(m, fb, rt, idx_celltype, io, cs, k)
                                        : mem + 2 * cs.off[k] + oo;
            const double w = cs.w[k];
            for (int e = 0; e < 8; ++e) acc[e] += J[e] * w;
            if (kAccurate) {
                const double e0r = (J[0] * a0r - J[1] * a0i) + (J[2] * a1r - J[3] * a1i);
                const double e0i = (J[0] * a0i + J[1] * a0r) + (J[2] * a1i + J[3] * a1r);
                const double e1r = (J[4] * a0r - J[5] * a0i) + (J[6] * a1r - J[7] * a1i);
                const double e1i = (J[4] * a0i + J[5] * a0r) + (J[6] * a1i + J[7] * a1r);
                p_interp += w * ((e0r * e0r + e0i * e0i) + (e1r * e1r + e1i * e1i));
            }
        }
        double d0r = (acc[0] * a0r - acc[1] * a0i) + (acc[2] * a1r - acc[3] * a1i);
        double d0i = (acc[0] * a0i + acc[1] * a0r) + (acc[2] * a1i + acc[3] * a1r);
        double d1r = (acc[4] * a0r - acc[5] * a0i) + (acc[6] * a1r - acc[7] * a1i);
        double d1i = (acc[4] * a0i + acc[5] * a0r) + (acc[6] * a1i + acc[7] * a1r);
        if (kAccurate) {
            // Keep the blended field's direction and phase, give it the blended power.
            const double p = (d0r * d0r + d0i * d0i) + (d1r * d1r + d1i * d1i);
            if (p > 0.0) {
                const double sc = std::sqrt(p_interp / p);
                d0r *= sc;
                d0i *= sc;
                d1r *= sc;
                d1i *= sc;
            }
        }
        col0[r] = cd(d0r, d0i);
        col1[r] = cd(d1r, d1i);
    }
    return st;
}

// Per-thread scratch for the parameter indices handed to par_index_to_cell_index, so the
// per-ray look-up allocates only on a thread's first call.
std::vector<int>& par_scratch(std::size_t n) {
    thread_local std::vector<int> v;
    v.assign(n, 0);
    return v;
}

}  // namespace

void GSWM::adjust_phi(double& phi, FB fb) const {
    if (ang_type != SPHERICAL) return;
    const Eigen::VectorXd& axis = get_PhiUyKy(fb);
    if (axis.size() < 2 || !std::isfinite(phi)) return;
    const double p0 = axis(0);
    if (phi >= p0 && phi < p0 + kTwoPi) return;
    double a = std::fmod(phi - p0, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    phi = p0 + a;
}

GSTAT GSWM::get_WTP_index(double waveIn, double theUxKxIn, double phiUyKyIn, IndexPair& idx_wave,
                          IndexPair& idx_theUxKx, IndexPair& idx_phiUyKy, WeightPair& w_wave,
                          WeightPair& w_theUxKx, WeightPair& w_phiUyKy, FB fb) const {
    adjust_phi(phiUyKyIn, fb);
    GSTAT st;
    merge(st, interp_wave ? bracket(waveIn, wave, idx_wave, w_wave)
                          : nearest(waveIn, wave, idx_wave, w_wave));
    const Eigen::VectorXd& a1 = get_TheUxKx(fb);
    const Eigen::VectorXd& a2 = get_PhiUyKy(fb);
    if (interp_ang) {
        merge(st, bracket(theUxKxIn, a1, idx_theUxKx, w_theUxKx));
        merge(st, bracket(phiUyKyIn, a2, idx_phiUyKy, w_phiUyKy));
    } else {
        merge(st, nearest(theUxKxIn, a1, idx_theUxKx, w_theUxKx));
        merge(st, nearest(phiUyKyIn, a2, idx_phiUyKy, w_phiUyKy));
    }
    return st;
}

GSTAT GSWM::get_far_WTP(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                        const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                        const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                        int idx_celltype, const Eigen::MatrixXi*& order,
                        const Eigen::Vector2cd& inPol, FB fb, RT rt,
                        Eigen::MatrixXcd& data) const {
    if (is_phi_expanded(fb))
        return blend<false, true>(*this, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx,
                                  w_phiUyKy, idx_celltype, order, inPol, fb, rt, data);
    return blend<false, false>(*this, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy,
                        idx_celltype, order, inPol, fb, rt, data);
}

GSTAT GSWM::get_far_WTP_accurate(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                                 const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                                 const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                                 int idx_celltype, const Eigen::MatrixXi*& order,
                                 const Eigen::Vector2cd& inPol, FB fb, RT rt,
                                 Eigen::MatrixXcd& data) const {
    if (is_phi_expanded(fb))
        return blend<true, true>(*this, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx,
                                 w_phiUyKy, idx_celltype, order, inPol, fb, rt, data);
    return blend<true, false>(*this, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy,
                       idx_celltype, order, inPol, fb, rt, data);
}

GSTAT GSWM::get_far_WTP(double waveIn, double theUxKxIn, double phiUyKyIn, int idx_celltype,
                        const Eigen::MatrixXi*& order, const Eigen::Vector2cd& inPol, FB fb, RT rt,
                        Eigen::MatrixXcd& data, bool accurate_interp) const {
    IndexPair iw, ia, ip;
    WeightPair ww, wa, wp;
    GSTAT st = get_WTP_index(waveIn, theUxKxIn, phiUyKyIn, iw, ia, ip, ww, wa, wp, fb);
    if (!st.is_success()) return st;
    if (accurate_interp)
        merge(st, get_far_WTP_accurate(iw, ia, ip, ww, wa, wp, idx_celltype, order, inPol, fb,
                                       rt, data));
    else
        merge(st, get_far_WTP(iw, ia, ip, ww, wa, wp, idx_celltype, order, inPol, fb, rt, data));
    return st;
}

GSTAT GSWM::get_far_WTP_scalar(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                               const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                               const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                               int idx_celltype, const Eigen::MatrixXi* order,
                               const std::string& pol_code, FB fb, RT rt,
                               Eigen::VectorXcd& data) const {
    GSTAT st = check_order(order, fb, rt);
    if (!st.is_success()) return st;
    const std::pair<int, int> oi = pol_code_to_pol_index(pol_code);
    // An unknown code names no element; report it instead of reading past the Jones block.
    if (oi.first > 1 || oi.second > 1) return fail(96, {GSTAT::s2ws(pol_code)});
    const Eigen::MatrixXi& ord = *order;
    const Eigen::Index N = ord.rows();
    if (N == 0) {
        data.resize(0);
        return st;
    }
    const FarTensor& t = get_far(fb, rt);
    Corners cs;
    const bool expanded = is_phi_expanded(fb);
    GSTAT cst = corners_of(t, fb, rt, idx_celltype, idx_wave, idx_theUxKx, idx_phiUyKy, w_wave,
                           w_theUxKx, w_phiUyKy, false, expanded ? get_PhiUyKy(fb).size() : 0, cs);
    if (!cst.is_success()) return cst;
    data.resize(N);
    const cd* mem = t.data();
    const int el = oi.first * 2 + oi.second;
    for (Eigen::Index r = 0; r < N; ++r) {
        const int m1 = ord(r, 0);
        const int m2 = ord(r, 1);
        const int io = get_order_idx(m1, m2, fb, rt);
        if (io < 0 || io >= t.dimension(4)) return order_missing(m1, m2);
        cd sum = 0.0;
        if (expanded) {
            ExpandedCorner ex;
            for (int k = 0; k < cs.n; ++k) {
                const double* J = ex.get(*this, fb, rt, idx_celltype, io, cs, k);
                sum += cd(J[2 * el], J[2 * el + 1]) * cs.w[k];
            }
        } else {
            for (int k = 0; k < cs.n; ++k)
                sum += mem[cs.off[k] + std::ptrdiff_t(io) * 4 + el] * cs.w[k];
        }
        data(r) = sum;
    }
    return st;
}

GSTAT GSWM::get_far_WTP_scalar(double waveIn, double theUxKxIn, double phiUyKyIn,
                               int idx_celltype, const Eigen::MatrixXi* order,
                               const std::string& pol_code, FB fb, RT rt,
                               Eigen::VectorXcd& data) const {
    IndexPair iw, ia, ip;
    WeightPair ww, wa, wp;
    GSTAT st = get_WTP_index(waveIn, theUxKxIn, phiUyKyIn, iw, ia, ip, ww, wa, wp, fb);
    // Without a grid point there is nothing to blend: the index pairs would be undefined.
    if (!st.is_success()) return st;
    st += get_far_WTP_scalar(iw, ia, ip, ww, wa, wp, idx_celltype, order, pol_code, fb, rt, data);
    return st;
}

GSTAT GSWM::findcell_par(const Eigen::VectorXd& parval, CellList& cell_weight) const {
    const std::size_t N = static_cast<std::size_t>(parval.size());
    const std::size_t n_axes = grid_values.size();

    if (!interp_par) {
        std::vector<int>& idx = par_scratch(N);
        for (std::size_t k = 0; k < N; ++k) {
            // A value that is not a number has no nearest sample.
            if (std::isnan(parval[k])) return fail(101, {L"-1"});
            // A value beyond the gridded parameters leaves index 0, which then names no cell.
            if (k < n_axes) idx[k] = GM::findIndex(parval[k], grid_values[k]);
        }
        const int cell = N <= n_axes ? par_index_to_cell_index(idx) : -1;
        if (cell < 0 || cell >= get_num_cell_types()) return fail(101, {std::to_wstring(cell)});
        cell_weight.emplace_back(cell, 1.0);
        return GSTAT();
    }

    if (N > 31) return fail(102);

    // Brackets of every parameter. A bracket with a zero weight on one side is degenerate:
    // only its other sample can give a candidate of positive weight, and its weight there is
    // exactly 1, so leaving it out of the enumeration changes neither the candidates nor
    // their products.
    int p1[31], p2[31];
    double w1[31], w2[31];
    int free_k[31];
    int n_free = 0;
    for (std::size_t k = 0; k < N; ++k) {
        if (std::isnan(parval[k])) return fail(101, {std::to_wstring(k)});
        GSTAT s = k < n_axes ? GM::findIndex2(parval[k], grid_values[k], p1[k], p2[k], w1[k], w2[k])
                             : fail(138);
        if (!s.is_success()) {
            s += fail(101, {std::to_wstring(k)});
            return s;
        }
        // Weights that are not numbers (samples that are not numbers) give no cell at all.
        if (std::isnan(w1[k]) || std::isnan(w2[k])) return fail(101, {std::to_wstring(k)});
        if (w1[k] != 0.0 && w2[k] != 0.0) free_k[n_free++] = static_cast<int>(k);
    }

    std::vector<int>& idx = par_scratch(N);
    for (std::size_t k = 0; k < N; ++k) idx[k] = w1[k] != 0.0 ? p1[k] : p2[k];

    // Candidate c sets bit j for the lower sample of the j-th free parameter. Spreading its
    // bits over the free parameters' positions keeps the order of the full enumeration.
    const std::uint64_t count = std::uint64_t(1) << n_free;
    const std::size_t old_size = cell_weight.size();
    try {
        for (std::uint64_t c = 0; c < count; ++c) {
            double weight = 1.0;
            for (int j = 0; j < n_free; ++j) {
                const int k = free_k[j];
                const bool lower = (c >> j) & 1u;
                idx[k] = lower ? p1[k] : p2[k];
                weight *= lower ? w1[k] : w2[k];
            }
            if (weight > 0.0) cell_weight.emplace_back(par_index_to_cell_index(idx), weight);
        }
    } catch (const std::exception&) {
        // Only a list too long for memory gets here; leave the caller's list as it was.
        cell_weight.resize(old_size);
        return fail(48, {L"fewer interpolated", std::to_wstring(n_free)});
    }
    return GSTAT();
}
