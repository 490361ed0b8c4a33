// Far-field interpolation over wavelength and the two angular axes, and the cell look-up over
// gridded parameters. The blend (blend_far, behind every form of get_far_WTP) runs once per
// cell and kind for every traced ray, on many threads at once: it reads the model only,
// allocates nothing when the caller's output already has the right size, and reads the Jones
// blocks straight from the tensor's memory.

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "gswm.h"
#include "thread_state.h"

namespace {

using cd = std::complex<double>;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

const wchar_t* far_name(GSWM::FB fb, GSWM::RT rt) {
    if (fb == GSWM::FORWARD)
        return rt == GSWM::REFLECTION ? L"response_forward/R_far" : L"response_forward/T_far";
    return rt == GSWM::REFLECTION ? L"response_backward/R_far" : L"response_backward/T_far";
}

// Nearest sample of an axis, as an index pair with weights (1, 0). An empty axis has no
// sample to give: fail rather than hand out index 0 of nothing.
GSTAT nearest(double x, const Eigen::VectorXd& axis, GSWM::IndexPair& idx, GSWM::WeightPair& w) {
    if (axis.size() == 0) return GSTAT::failed(138);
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

using Corners = GSWM::FarCorners;

// Checks every index that the look-up will read against the tensor it reads, then lists
// the corners. Callers normally pass indices from get_WTP_index on a checked model, but a
// side with an empty axis is not checked against its tensors, so nothing here trusts them.
// The first index that corners_of refuses, as its message; built only on that path.
[[gnu::noinline]] GSTAT refused_corner(const GSWM::FarTensor& t, GSWM::FB fb, GSWM::RT rt,
                                       int idx_cell, const GSWM::IndexPair& iw,
                                       const GSWM::IndexPair& ia, const GSWM::IndexPair& ip,
                                       Eigen::Index n_expanded_phi) {
    if (idx_cell < 0 || idx_cell >= t.dimension(0))
        return GSTAT::failed(101, {std::to_wstring(idx_cell)});
    for (int d = 5; d <= 6; ++d)
        if (t.dimension(d) != 2)
            return GSTAT::failed(
                92, {std::to_wstring(d), far_name(fb, rt), L"2", std::to_wstring(t.dimension(d))});
    const GSWM::IndexPair* pairs[3] = {&iw, &ia, &ip};
    for (int a = 0; a < 3; ++a) {
        // An expanded side holds one azimuth but answers every sample of its axis.
        const Eigen::Index len = a == 2 && n_expanded_phi > 0 ? n_expanded_phi : t.dimension(a + 1);
        for (int k = 0; k < 2; ++k) {
            const int i = (*pairs[a])(k);
            if (i < 0 || i >= len)
                return GSTAT::failed(92, {std::to_wstring(a + 1), far_name(fb, rt),
                                          L"index < " + std::to_wstring(len), std::to_wstring(i)});
        }
    }
    return GSTAT();
}

inline bool within(const GSWM::IndexPair& p, Eigen::Index len) {
    return p(0) >= 0 && p(0) < len && p(1) >= 0 && p(1) < len;
}

GSTAT corners_of(const GSWM& m, const GSWM::FarTensor& t, GSWM::FB fb, GSWM::RT rt,
                 int idx_cell, const GSWM::IndexPair& iw, const GSWM::IndexPair& ia,
                 const GSWM::IndexPair& ip, const GSWM::WeightPair& ww,
                 const GSWM::WeightPair& wa, const GSWM::WeightPair& wp, bool skip_zero,
                 Eigen::Index n_expanded_phi, Corners& out) {
    const bool readable = idx_cell >= 0 && idx_cell < t.dimension(0) && t.dimension(5) == 2 &&
                          t.dimension(6) == 2 && within(iw, t.dimension(1)) &&
                          within(ia, t.dimension(2)) &&
                          within(ip, n_expanded_phi > 0 ? n_expanded_phi : t.dimension(3));
    if (!readable) return refused_corner(t, fb, rt, idx_cell, iw, ia, ip, n_expanded_phi);
    out.model = &m;
    out.fb = fb;
    out.cell = idx_cell;
    for (int d = 0; d < 4; ++d) out.shape[d] = t.dimension(d);
    const std::ptrdiff_t n1 = t.dimension(1), n2 = t.dimension(2), n3 = t.dimension(3);
    const bool expanded = n_expanded_phi > 0;
    // Every sample pair of the three axes, in the blending order; a sample of zero weight is
    // skipped with all its corners unless zero weights are kept. Fixed trip counts: the
    // compiler lays the eight corners out without loops.
    int n = 0;
    for (int a = 0; a < 2; ++a) {
        if (skip_zero && ww(a) == 0.0) continue;
        const std::ptrdiff_t pa = (std::ptrdiff_t(idx_cell) * n1 + iw(a)) * n2;
        for (int b = 0; b < 2; ++b) {
            if (skip_zero && wa(b) == 0.0) continue;
            const double wab = ww(a) * wa(b);
            const std::ptrdiff_t pab = (pa + ia(b)) * n3;
            for (int c = 0; c < 2; ++c) {
                if (skip_zero && wp(c) == 0.0) continue;
                out.w[n] = wab * wp(c);
                out.point[n] = pab + (expanded ? 0 : ip(c));
                out.wave[n] = iw(a);
                out.phi[n] = ip(c);
                ++n;
            }
        }
    }
    out.n = n;
    return GSTAT();
}

// The corners were listed for this model, side and cell, on a tensor of this one's shape:
// every index they hold lies inside it (and there are no more of them than a list holds).
bool fits(const GSWM& m, const Corners& cs, const GSWM::FarTensor& t, GSWM::FB fb, int cell) {
    return cs.model == &m && cs.fb == fb && cs.cell == cell && cs.n >= 0 && cs.n <= 8 &&
           t.dimension(0) == cs.shape[0] && t.dimension(1) == cs.shape[1] &&
           t.dimension(2) == cs.shape[2] && t.dimension(3) == cs.shape[3] &&
           t.dimension(5) == 2 && t.dimension(6) == 2;
}

// A hint only: without the builtin the look-up simply waits for memory.
inline void prefetch_line(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 0, 3);
#else
    (void)p;
#endif
}

// Built only on the failure path: the success path carries no status object per order.
GSTAT order_missing(int m1, int m2) {
    return GSTAT::failed(49, {std::to_wstring(m1), std::to_wstring(m2)});
}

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

// Field J a of one Jones block J (J00, J01, J10, J11, each as re, im) for the incident field
// a, blended over the corners: d = sum_k w_k J_k a, and p = sum_k w_k |J_k a|^2 (the power
// the accurate blend gives the field). Blending the fields equals applying the blended
// matrix to a, and needs no matrix per order.
//
// The reference form, written plainly; the faster forms below are held to it by tests.
struct ReferenceBlend {
    Eigen::Vector2cd a;

    explicit ReferenceBlend(const Eigen::Vector2cd& inPol) : a(inPol) {}

    template <bool kPower, typename BlockAt>
    void run(int n, const double* w, BlockAt block, cd& d0, cd& d1, double& p) const {
        d0 = d1 = 0.0;
        p = 0.0;
        for (int k = 0; k < n; ++k) {
            const double* J = block(k);
            const cd J00(J[0], J[1]), J01(J[2], J[3]), J10(J[4], J[5]), J11(J[6], J[7]);
            const cd e0 = J00 * a(0) + J01 * a(1);
            const cd e1 = J10 * a(0) + J11 * a(1);
            d0 += w[k] * e0;
            d1 += w[k] * e1;
            if (kPower) p += w[k] * (std::norm(e0) + std::norm(e1));
        }
    }
};

#if defined(__SSE2__) || defined(_M_X64)
// The narrow form: two doubles per register hold one complex number; the products are those
// of the reference form, summed in another order.
struct FieldBlend {
    __m128d a0, a0s, a1, a1s;  // a_j = (re, im) and (-im, re)

    explicit FieldBlend(const Eigen::Vector2cd& a)
        : a0(_mm_set_pd(a(0).imag(), a(0).real())),
          a0s(_mm_set_pd(a(0).real(), -a(0).imag())),
          a1(_mm_set_pd(a(1).imag(), a(1).real())),
          a1s(_mm_set_pd(a(1).real(), -a(1).imag())) {}

    static __m128d cmul(__m128d z, __m128d a, __m128d as) {
        return _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(z, z), a),
                          _mm_mul_pd(_mm_unpackhi_pd(z, z), as));
    }

    template <bool kPower, typename BlockAt>
    void run(int n, const double* w, BlockAt block, cd& d0, cd& d1, double& p) const {
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), sp = _mm_setzero_pd();
        for (int k = 0; k < n; ++k) {
            const double* J = block(k);
            const __m128d wk = _mm_set1_pd(w[k]);
            const __m128d e0 = _mm_add_pd(cmul(_mm_loadu_pd(J), a0, a0s),
                                          cmul(_mm_loadu_pd(J + 2), a1, a1s));
            const __m128d e1 = _mm_add_pd(cmul(_mm_loadu_pd(J + 4), a0, a0s),
                                          cmul(_mm_loadu_pd(J + 6), a1, a1s));
            s0 = _mm_add_pd(s0, _mm_mul_pd(wk, e0));
            s1 = _mm_add_pd(s1, _mm_mul_pd(wk, e1));
            if (kPower)
                sp = _mm_add_pd(sp, _mm_mul_pd(wk, _mm_add_pd(_mm_mul_pd(e0, e0),
                                                              _mm_mul_pd(e1, e1))));
        }
        double v[2];
        _mm_storeu_pd(v, s0);
        d0 = cd(v[0], v[1]);
        _mm_storeu_pd(v, s1);
        d1 = cd(v[0], v[1]);
        _mm_storeu_pd(v, sp);
        p = v[0] + v[1];
    }
};
#define GORVANE_NARROW_BLEND 1
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define GORVANE_WIDE_BLEND 1
[[gnu::target("avx2,fma")]] inline double sum4(__m256d v) {
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
}

// The row loop of a side stored as data, with four doubles per register and fused
// multiply-adds, for processors that have them: one register holds the field (e0, e1) of a
// corner, built from the two columns of its Jones block. Corner k's first Jones block lies
// point[k] * block doubles into the tensor. Answers the number of rows done, short of N at the
// first order the tensor lacks. kN > 0 fixes the corner count (the common bilinear case), so
// that the weights and offsets stay in registers across the rows.
template <bool kAccurate, int kN, typename IndexOf>
[[gnu::target("avx2,fma")]] Eigen::Index rows_wide(const double* mem, int n, const double* w,
                                                   const std::ptrdiff_t* point,
                                                   std::ptrdiff_t block, Eigen::Index N,
                                                   IndexOf index_of, Eigen::Index n_ord_tensor,
                                                   const Eigen::Vector2cd& a, cd* col0, cd* col1,
                                                   double* power) {
    const double a0r = a(0).real(), a0i = a(0).imag(), a1r = a(1).real(), a1i = a(1).imag();
    const __m256d A0 = _mm256_setr_pd(a0r, a0i, a0r, a0i);
    const __m256d A0s = _mm256_setr_pd(-a0i, a0r, -a0i, a0r);
    const __m256d A1 = _mm256_setr_pd(a1r, a1i, a1r, a1i);
    const __m256d A1s = _mm256_setr_pd(-a1i, a1r, -a1i, a1r);
    const int nc = kN > 0 ? kN : n;
    __m256d W[8];
    std::ptrdiff_t O[8];
    for (int k = 0; k < nc; ++k) {
        W[k] = _mm256_set1_pd(w[k]);
        O[k] = point[k] * block;
    }
    for (Eigen::Index r = 0; r < N; ++r) {
        const int io = index_of(r);
        if (io < 0 || io >= n_ord_tensor) return r;
        const double* at = mem + std::ptrdiff_t(io) * 8;
        __m256d d = _mm256_setzero_pd(), pk = _mm256_setzero_pd();
        for (int k = 0; k < nc; ++k) {
            const double* J = at + O[k];
            const __m256d r0 = _mm256_loadu_pd(J);      // J00, J01
            const __m256d r1 = _mm256_loadu_pd(J + 4);  // J10, J11
            const __m256d c0 = _mm256_permute2f128_pd(r0, r1, 0x20);  // J00, J10
            const __m256d c1 = _mm256_permute2f128_pd(r0, r1, 0x31);  // J01, J11
            __m256d e = _mm256_mul_pd(_mm256_movedup_pd(c0), A0);
            e = _mm256_fmadd_pd(_mm256_permute_pd(c0, 0xF), A0s, e);
            e = _mm256_fmadd_pd(_mm256_movedup_pd(c1), A1, e);
            e = _mm256_fmadd_pd(_mm256_permute_pd(c1, 0xF), A1s, e);
            const __m256d wk = W[k];
            d = _mm256_fmadd_pd(wk, e, d);
            if (kAccurate) pk = _mm256_fmadd_pd(wk, _mm256_mul_pd(e, e), pk);
        }
        double p = sum4(_mm256_mul_pd(d, d));
        if (kAccurate && p > 0.0) {
            // Keep the blended field's direction and phase, give it the blended power.
            const double target = sum4(pk);
            d = _mm256_mul_pd(d, _mm256_set1_pd(std::sqrt(target / p)));
            p = target;
        }
        _mm_storeu_pd(reinterpret_cast<double*>(col0 + r), _mm256_castpd256_pd128(d));
        _mm_storeu_pd(reinterpret_cast<double*>(col1 + r), _mm256_extractf128_pd(d, 1));
        if (power) power[r] = p;
    }
    return N;
}

bool detect_wide_blend() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
const bool kWideBlendAvailable = detect_wide_blend();
#else
const bool kWideBlendAvailable = false;
#endif
std::atomic<GSWM::BlendForm> g_blend_form{GSWM::BlendForm::Wide};

template <bool kAccurate, bool kExpanded, typename Blend, typename IndexOf>
Eigen::Index rows_by(const GSWM& m, const Corners& cs, std::ptrdiff_t block, int idx_celltype,
                     Eigen::Index N, IndexOf index_of, const Eigen::Vector2cd& inPol,
                     GSWM::FB fb, GSWM::RT rt, Eigen::Index n_ord_tensor, const double* mem,
                     cd* col0, cd* col1, double* power);

// Rows 0..N-1 of the blend, the order of row r being index_of(r); answers the rows done,
// short of N at the first order the tensor lacks.
template <bool kAccurate, bool kExpanded, typename IndexOf>
Eigen::Index blend_rows(const GSWM& m, const Corners& cs, std::ptrdiff_t block,
                        int idx_celltype, Eigen::Index N, IndexOf index_of,
                        const Eigen::Vector2cd& inPol, GSWM::FB fb, GSWM::RT rt, cd* col0,
                        cd* col1, double* power) {
    const GSWM::FarTensor& t = m.get_far(fb, rt);
    const Eigen::Index n_ord_tensor = t.dimension(4);
    const double* mem = reinterpret_cast<const double*>(t.data());
    const GSWM::BlendForm form = GSWM::get_blend_form();
#ifdef GORVANE_WIDE_BLEND
    if (!kExpanded && form == GSWM::BlendForm::Wide)
        return cs.n == 4 ? rows_wide<kAccurate, 4>(mem, cs.n, cs.w, cs.point, block, N, index_of,
                                                   n_ord_tensor, inPol, col0, col1, power)
                         : rows_wide<kAccurate, 0>(mem, cs.n, cs.w, cs.point, block, N, index_of,
                                                   n_ord_tensor, inPol, col0, col1, power);
#endif
#ifdef GORVANE_NARROW_BLEND
    if (form != GSWM::BlendForm::Reference)
        return rows_by<kAccurate, kExpanded, FieldBlend>(m, cs, block, idx_celltype, N, index_of,
                                                         inPol, fb, rt, n_ord_tensor, mem, col0,
                                                         col1, power);
#endif
    return rows_by<kAccurate, kExpanded, ReferenceBlend>(m, cs, block, idx_celltype, N, index_of,
                                                         inPol, fb, rt, n_ord_tensor, mem, col0,
                                                         col1, power);
}

// The rows of blend_rows with one of the two-register forms (Blend: FieldBlend or
// ReferenceBlend).
template <bool kAccurate, bool kExpanded, typename Blend, typename IndexOf>
Eigen::Index rows_by(const GSWM& m, const Corners& cs, std::ptrdiff_t block, int idx_celltype,
                     Eigen::Index N, IndexOf index_of, const Eigen::Vector2cd& inPol,
                     GSWM::FB fb, GSWM::RT rt, Eigen::Index n_ord_tensor, const double* mem,
                     cd* col0, cd* col1, double* power) {
    std::ptrdiff_t off[8];
    for (int k = 0; k < cs.n; ++k) off[k] = cs.point[k] * block;
    const Blend field(inPol);
    for (Eigen::Index r = 0; r < N; ++r) {
        const int io = index_of(r);
        if (io < 0 || io >= n_ord_tensor) return r;
        cd d0, d1;
        double p_interp;
        if (kExpanded) {
            ExpandedCorner ex;
            field.template run<kAccurate>(cs.n, cs.w,
                                 [&](int k) { return ex.get(m, fb, rt, idx_celltype, io, cs, k); },
                                 d0, d1, p_interp);
        } else {
            const double* at = mem + std::ptrdiff_t(io) * 8;
            field.template run<kAccurate>(cs.n, cs.w, [&](int k) { return at + off[k]; }, d0, d1,
                                 p_interp);
        }
        double p = std::norm(d0) + std::norm(d1);
        if (kAccurate && p > 0.0) {
            // Keep the blended field's direction and phase, give it the blended power.
            const double sc = std::sqrt(p_interp / p);
            d0 *= sc;
            d1 *= sc;
            p = p_interp;
        }
        col0[r] = d0;
        col1[r] = d1;
        if (power) power[r] = p;
    }
    return N;
}

template <bool kAccurate, bool kExpanded>
GSTAT blend(const GSWM& m, const Corners& cs, int idx_celltype, const Eigen::MatrixXi*& order,
            const Eigen::Vector2cd& inPol, GSWM::FB fb, GSWM::RT rt, Eigen::MatrixXcd& data,
            double* power) {
    if (order == nullptr) {
        order = &m.get_ord(fb, rt);  // every order of the list
    } else {
        GSTAT st = m.check_order(order, fb, rt);
        if (!st.is_success()) return st;
    }
    const Eigen::MatrixXi& ord = *order;
    const Eigen::Index N = ord.rows();
    data.resize(N, 2);  // Eigen keeps the buffer when the element count is unchanged
    if (N == 0) return GSTAT();
    cd* col0 = data.data();
    cd* col1 = col0 + N;
    // Doubles per grid point of this kind's tensor: one Jones block per order.
    const std::ptrdiff_t block = std::ptrdiff_t(m.get_far(fb, rt).dimension(4)) * 8;
    const Eigen::Index done =
        order == &m.get_ord(fb, rt) && m.is_order_list_direct(fb, rt)
            ? blend_rows<kAccurate, kExpanded>(
                  m, cs, block, idx_celltype, N, [](Eigen::Index r) { return int(r); }, inPol, fb,
                  rt, col0, col1, power)
            : blend_rows<kAccurate, kExpanded>(
                  m, cs, block, idx_celltype, N,
                  [&](Eigen::Index r) { return m.get_order_idx(ord(r, 0), ord(r, 1), fb, rt); },
                  inPol, fb, rt, col0, col1, power);
    if (done < N) return order_missing(ord(done, 0), ord(done, 1));
    return GSTAT();
}

// Per-thread scratch for the parameter indices handed to par_index_to_cell_index, so the
// per-ray look-up allocates only on a thread's first call.
struct ParIndices {
    std::vector<int> v;
};

std::vector<int>& par_scratch(std::size_t n) {
    std::vector<int>& v = thread_state::perThread<ParIndices>().v;
    v.assign(n, 0);
    return v;
}

}  // namespace

void GSWM::set_blend_form(BlendForm form) { g_blend_form.store(form); }

GSWM::BlendForm GSWM::get_blend_form() {
    const BlendForm form = g_blend_form.load(std::memory_order_relaxed);
    if (form == BlendForm::Wide && !kWideBlendAvailable) return BlendForm::Narrow;
    return form;
}

void GSWM::set_wide_blend(bool allowed) {
    set_blend_form(allowed ? BlendForm::Wide : BlendForm::Narrow);
}

bool GSWM::is_wide_blend_active() { return get_blend_form() == BlendForm::Wide; }

void GSWM::adjust_phi(double& phi, FB fb) const {
    if (ang_type != SPHERICAL) return;
    const Eigen::VectorXd& axis = get_PhiUyKy(fb);
    if (axis.size() < 2 || !std::isfinite(phi)) return;
    const double p0 = axis(0);
    if (phi >= p0 && phi < p0 + kTwoPi) return;
    // fmod leaves a value already within one turn as it is: skip the call for those.
    double a = phi - p0;
    if (!(a > -kTwoPi && a < kTwoPi)) a = std::fmod(a, kTwoPi);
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

GSTAT GSWM::far_corners(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                        const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                        const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                        int idx_celltype, FB fb, RT rt, FarCorners& corners) const {
    return corners_of(*this, get_far(fb, rt), fb, rt, idx_celltype, idx_wave, idx_theUxKx,
                      idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy, true,
                      is_phi_expanded(fb) ? get_PhiUyKy(fb).size() : 0, corners);
}

void GSWM::prefetch_far(const FarCorners& corners, FB fb, RT rt) const {
    if (is_phi_expanded(fb)) return;  // computed when read, from a few small matrices
    const FarTensor& t = get_far(fb, rt);
    if (!fits(*this, corners, t, fb, corners.cell)) return;
    const std::ptrdiff_t bytes = std::ptrdiff_t(t.dimension(4)) * 4 * std::ptrdiff_t(sizeof(cd));
    if (bytes == 0) return;
    const auto base = reinterpret_cast<std::uintptr_t>(t.data());
    // Every 64-byte line the blocks touch, once: corners next to each other in memory (the two
    // azimuths of a bracket) form one range.
    for (int k = 0; k < corners.n;) {
        const std::ptrdiff_t from = corners.point[k];
        std::ptrdiff_t to = from + 1;
        while (++k < corners.n && corners.point[k] == to) ++to;
        const std::uintptr_t end = base + std::uintptr_t(to * bytes);
        for (std::uintptr_t line = (base + std::uintptr_t(from * bytes)) & ~std::uintptr_t(63);
             line < end; line += 64)
            prefetch_line(reinterpret_cast<const void*>(line));
    }
}

GSTAT GSWM::blend_far(const FarCorners& corners, int idx_celltype, const Eigen::MatrixXi*& order,
                      const Eigen::Vector2cd& inPol, FB fb, RT rt, bool accurate,
                      Eigen::MatrixXcd& data, double* power) const {
    if (!fits(*this, corners, get_far(fb, rt), fb, idx_celltype))
        return GSTAT::failed(101, {std::to_wstring(idx_celltype)});
    const bool expanded = is_phi_expanded(fb);
    if (accurate)
        return expanded ? blend<true, true>(*this, corners, idx_celltype, order, inPol, fb, rt,
                                            data, power)
                        : blend<true, false>(*this, corners, idx_celltype, order, inPol, fb, rt,
                                             data, power);
    return expanded
               ? blend<false, true>(*this, corners, idx_celltype, order, inPol, fb, rt, data, power)
               : blend<false, false>(*this, corners, idx_celltype, order, inPol, fb, rt, data,
                                     power);
}

GSTAT GSWM::get_far_WTP(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                        const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                        const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                        int idx_celltype, const Eigen::MatrixXi*& order,
                        const Eigen::Vector2cd& inPol, FB fb, RT rt,
                        Eigen::MatrixXcd& data) const {
    return corners_then_blend(idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy,
                              idx_celltype, order, inPol, fb, rt, false, data);
}

GSTAT GSWM::corners_then_blend(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                               const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                               const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                               int idx_celltype, const Eigen::MatrixXi*& order,
                               const Eigen::Vector2cd& inPol, FB fb, RT rt, bool accurate,
                               Eigen::MatrixXcd& data) const {
    // The order is checked before the corners, and no orders need no grid point.
    const Eigen::MatrixXi* checked = order;
    GSTAT st = check_order(checked, fb, rt);
    if (!st.is_success()) return st;
    if (checked->rows() == 0) {
        order = checked;
        data.resize(0, 2);
        return st;
    }
    FarCorners cs;
    GSTAT cst = far_corners(idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy,
                            idx_celltype, fb, rt, cs);
    if (!cst.is_success()) return cst;
    return blend_far(cs, idx_celltype, order, inPol, fb, rt, accurate, data);
}

GSTAT GSWM::get_far_WTP_accurate(const IndexPair& idx_wave, const IndexPair& idx_theUxKx,
                                 const IndexPair& idx_phiUyKy, const WeightPair& w_wave,
                                 const WeightPair& w_theUxKx, const WeightPair& w_phiUyKy,
                                 int idx_celltype, const Eigen::MatrixXi*& order,
                                 const Eigen::Vector2cd& inPol, FB fb, RT rt,
                                 Eigen::MatrixXcd& data) const {
    return corners_then_blend(idx_wave, idx_theUxKx, idx_phiUyKy, w_wave, w_theUxKx, w_phiUyKy,
                              idx_celltype, order, inPol, fb, rt, true, data);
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
    if (oi.first > 1 || oi.second > 1) return GSTAT::failed(96, {GSTAT::s2ws(pol_code)});
    const Eigen::MatrixXi& ord = *order;
    const Eigen::Index N = ord.rows();
    if (N == 0) {
        data.resize(0);
        return st;
    }
    const FarTensor& t = get_far(fb, rt);
    Corners cs;
    const bool expanded = is_phi_expanded(fb);
    GSTAT cst = corners_of(*this, t, fb, rt, idx_celltype, idx_wave, idx_theUxKx, idx_phiUyKy,
                           w_wave, w_theUxKx, w_phiUyKy, false,
                           expanded ? get_PhiUyKy(fb).size() : 0, cs);
    if (!cst.is_success()) return cst;
    data.resize(N);
    const cd* mem = t.data();
    const std::ptrdiff_t block = std::ptrdiff_t(t.dimension(4)) * 4;  // one grid point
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
                sum += mem[cs.point[k] * block + std::ptrdiff_t(io) * 4 + el] * cs.w[k];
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
            if (std::isnan(parval[k])) return GSTAT::failed(101, {L"-1"});
            // A value beyond the gridded parameters leaves index 0, which then names no cell.
            if (k < n_axes) idx[k] = GM::findIndex(parval[k], grid_values[k]);
        }
        const int cell = N <= n_axes ? par_index_to_cell_index(idx) : -1;
        if (cell < 0 || cell >= get_num_cell_types())
            return GSTAT::failed(101, {std::to_wstring(cell)});
        cell_weight.emplace_back(cell, 1.0);
        return GSTAT();
    }

    if (N > 31) return GSTAT::failed(102);

    // Brackets of every parameter. A bracket with a zero weight on one side is degenerate:
    // only its other sample can give a candidate of positive weight, and its weight there is
    // exactly 1, so leaving it out of the enumeration changes neither the candidates nor
    // their products.
    int p1[31], p2[31];
    double w1[31], w2[31];
    int free_k[31];
    int n_free = 0;
    for (std::size_t k = 0; k < N; ++k) {
        if (std::isnan(parval[k])) return GSTAT::failed(101, {std::to_wstring(k)});
        GSTAT s = k < n_axes ? GM::findIndex2(parval[k], grid_values[k], p1[k], p2[k], w1[k], w2[k])
                             : GSTAT::failed(138);
        if (!s.is_success()) {
            s += GSTAT::failed(101, {std::to_wstring(k)});
            return s;
        }
        // Weights that are not numbers (samples that are not numbers) give no cell at all.
        if (std::isnan(w1[k]) || std::isnan(w2[k])) return GSTAT::failed(101, {std::to_wstring(k)});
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
        return GSTAT::failed(48, {L"fewer interpolated", std::to_wstring(n_free)});
    }
    return GSTAT();
}
