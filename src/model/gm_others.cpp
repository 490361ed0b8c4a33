// Sample-axis checks and searches, and the grating equation.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gm.h"

namespace {
// Values of GSWM::RT, which this file cannot see.
constexpr int kTransmission = 1;
constexpr double kPi = 3.14159265358979323846;

// Shared by both forms of the grating equation so that they cannot drift apart.
inline void grating_equation(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave,
                             double m1, double m2, const Eigen::Vector2d& T1,
                             const Eigen::Vector2d& T2, bool transmission, double& ux, double& uy,
                             double& uz) {
    // Products with 1/k0 = wave / (2 pi) and 1/n instead of divisions: this runs for every
    // order of every traced ray.
    const double inv_n = 1.0 / (transmission ? nexit : nappr);
    const double inv_k0 = wave / (2.0 * kPi);
    ux = (nappr * uIn.x() + (m1 * T1.x() + m2 * T2.x()) * inv_k0) * inv_n;
    uy = (nappr * uIn.y() + (m1 * T1.y() + m2 * T2.y()) * inv_k0) * inv_n;
    const double s = ux * ux + uy * uy;
    if (s >= 1.0) {
        uz = 0.0;  // evanescent: no propagating direction
        return;
    }
    const double c = std::sqrt(1.0 - s);
    // The sign bit, not a comparison: a ray with uz = -0 still travels downwards.
    const bool down = std::signbit(uIn.z());
    uz = (down == transmission) ? -c : c;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define GORVANE_WIDE_DIRECTIONS 1
// The grating equation for four orders at a time, on processors with AVX2; the last one to
// three orders run masked. The target has no fused multiply-add, so every product and sum
// rounds as in grating_equation: each direction equals the one-order form's to the bit
// (callers compare them). An evanescent lane takes the square root of 0 rather than of a
// negative number, so no invalid-operation flag is raised.
struct WideDirections {
    __m256d nx, ny, g1x, g1y, g2x, g2y, k, in, sign;

    [[gnu::target("avx2")]] void lanes(__m128i i1, __m128i i2, __m256d& x, __m256d& y,
                                       __m256d& z) const {
        const __m256d a = _mm256_cvtepi32_pd(i1), b = _mm256_cvtepi32_pd(i2);
        const __m256d tx = _mm256_add_pd(_mm256_mul_pd(a, g1x), _mm256_mul_pd(b, g2x));
        const __m256d ty = _mm256_add_pd(_mm256_mul_pd(a, g1y), _mm256_mul_pd(b, g2y));
        x = _mm256_mul_pd(_mm256_add_pd(nx, _mm256_mul_pd(tx, k)), in);
        y = _mm256_mul_pd(_mm256_add_pd(ny, _mm256_mul_pd(ty, k)), in);
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d s = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
        // Not (s >= 1): true for a NaN too, which then runs on as in the one-order form.
        const __m256d propagates = _mm256_cmp_pd(s, one, _CMP_NGE_UQ);
        const __m256d c = _mm256_sqrt_pd(
            _mm256_blendv_pd(_mm256_setzero_pd(), _mm256_sub_pd(one, s), propagates));
        z = _mm256_and_pd(propagates, _mm256_xor_pd(c, sign));
    }
};

[[gnu::target("avx2")]] void directions_wide(const Eigen::Vector3d& u, double nappr,
                                             double inv_n, double inv_k0, const int* m1,
                                             const int* m2, std::ptrdiff_t n,
                                             const Eigen::Vector2d& g1, const Eigen::Vector2d& g2,
                                             bool negate, double* ox, double* oy, double* oz) {
    const WideDirections wd{_mm256_set1_pd(nappr * u.x()), _mm256_set1_pd(nappr * u.y()),
                            _mm256_set1_pd(g1.x()),        _mm256_set1_pd(g1.y()),
                            _mm256_set1_pd(g2.x()),        _mm256_set1_pd(g2.y()),
                            _mm256_set1_pd(inv_k0),        _mm256_set1_pd(inv_n),
                            _mm256_set1_pd(negate ? -0.0 : 0.0)};
    __m256d x, y, z;
    std::ptrdiff_t r = 0;
    for (; r + 4 <= n; r += 4) {
        wd.lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m1 + r)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(m2 + r)), x, y, z);
        _mm256_storeu_pd(ox + r, x);
        _mm256_storeu_pd(oy + r, y);
        _mm256_storeu_pd(oz + r, z);
    }
    if (r == n) return;
    // Masked lanes read and write nothing, so the tail never touches memory past the lists.
    const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(int(n - r)), _mm_setr_epi32(0, 1, 2, 3));
    const __m256i mask64 = _mm256_cvtepi32_epi64(mask);
    wd.lanes(_mm_maskload_epi32(m1 + r, mask), _mm_maskload_epi32(m2 + r, mask), x, y, z);
    _mm256_maskstore_pd(ox + r, mask64, x);
    _mm256_maskstore_pd(oy + r, mask64, y);
    _mm256_maskstore_pd(oz + r, mask64, z);
}

bool detect_wide_directions() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool kWideDirections = detect_wide_directions();
#endif
}  // namespace

bool GM::isMonotonicallyIncreasing(const Eigen::VectorXd& data) {
    for (Eigen::Index i = 1; i < data.size(); ++i)
        if (data[i] < data[i - 1]) return false;
    return true;
}

bool GM::isEvenlySpaced(const Eigen::VectorXd& data, double tol) {
    if (data.size() <= 2) return true;
    const double s = data[1] - data[0];
    for (Eigen::Index i = 2; i < data.size(); ++i) {
        const double d = data[i] - data[i - 1];
        // Written so that a NaN or infinite sample fails rather than slipping through a
        // comparison that is always false; equal steps pass even when they are zero.
        const double dev = (d == s) ? 0.0 : std::abs(d - s) / std::abs(s);
        if (!(dev <= tol)) return false;
    }
    return true;
}

int GM::findIndex(double value, const Eigen::VectorXd& array) {
    const double* first = array.data();
    const double* last = first + array.size();
    const Eigen::Index k = std::lower_bound(first, last, value) - first;
    if (k == 0) return 0;
    if (k == array.size()) return static_cast<int>(array.size() - 1);
    return (value - array[k - 1] <= array[k] - value) ? static_cast<int>(k - 1)
                                                       : static_cast<int>(k);
}

GSTAT GM::findIndex2(double x0, const Eigen::VectorXd& x, int& p1, int& p2, double& w1,
                     double& w2) {
    const int N = static_cast<int>(x.size());
    if (N == 0) return GSTAT(false, 138, std::vector<std::wstring>{});
    if (N == 1 || x0 <= x[0]) {
        p1 = p2 = 0;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    if (x0 >= x[N - 1]) {
        p1 = p2 = N - 1;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    // Here x[0] < x0 < x[N-1] (or x0 is NaN): the bracket stays inside the axis. On a
    // non-decreasing axis exactly one neighbour pair has x[lo] < x0 <= x[lo + 1]; the search
    // finds it. Sampled axes are mostly even, so the pair is first guessed from the mean step
    // and only searched for when the guess and its neighbours miss it.
    const double guess = (x0 - x[0]) / (x[N - 1] - x[0]) * (N - 1);
    int lo = !(guess >= 0.0) ? 0 : guess >= N - 2 ? N - 2 : static_cast<int>(guess);
    if (!(x[lo] < x0 && x0 <= x[lo + 1])) {
        if (lo + 2 < N && x[lo + 1] < x0 && x0 <= x[lo + 2]) {
            ++lo;
        } else if (lo > 0 && x[lo - 1] < x0 && x0 <= x[lo]) {
            --lo;
        } else {
            lo = 0;
            int top = N - 1;
            while (lo + 1 < top) {
                const int mid = (lo + top) / 2;
                if (x0 <= x[mid])
                    top = mid;
                else
                    lo = mid;
            }
        }
    }
    const int hi = lo + 1;
    p1 = lo;
    p2 = hi;
    const double delta = x[hi] - x[lo];
    if (delta == 0.0) return GSTAT(false, 139, std::vector<std::wstring>{});
    w1 = (x[hi] - x0) / delta;
    w2 = 1.0 - w1;
    return GSTAT();
}

GSTAT GM::findIndex2(double x0, double x1, double x2, double dx, int N, int& p1, int& p2,
                     double& w1, double& w2) {
    // No sample at all: there is no index to give.
    if (N <= 0) return GSTAT(false, 138, std::vector<std::wstring>{});
    if (x0 <= x1) {
        p1 = p2 = 0;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    if (x0 >= x2) {
        p1 = p2 = N - 1;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    const double t = (x0 - x1) / dx;
    if (std::isnan(t)) {
        // Valid indices, but the weights carry the NaN on so that the result is visibly
        // not finite instead of silently clamped.
        p1 = 0;
        p2 = std::min(1, N - 1);
        w1 = w2 = t;
        return GSTAT();
    }
    // x2 and x1 + (N - 1) dx need not agree to the last bit: a value just below x2 can
    // land on or past the last sample, which is then the clamped end.
    if (!(t < static_cast<double>(N - 1))) {
        p1 = p2 = N - 1;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    if (!(t > 0.0)) {  // only with a step that is not positive
        p1 = p2 = 0;
        w1 = 1.0;
        w2 = 0.0;
        return GSTAT();
    }
    const double f = std::floor(t);
    p1 = static_cast<int>(f);
    p2 = p1 + 1;
    w2 = t - f;
    w1 = 1.0 - w2;
    return GSTAT();
}

void GM::diffractRay(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave, int m1,
                     int m2, const Eigen::Vector2d& T1, const Eigen::Vector2d& T2, int outRT,
                     Eigen::Vector3d& out_dir) {
    double ux, uy, uz;
    grating_equation(uIn, nappr, nexit, wave, m1, m2, T1, T2, outRT == kTransmission, ux, uy, uz);
    out_dir = Eigen::Vector3d(ux, uy, uz);
}

void GM::diffractRay(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave,
                     const Eigen::MatrixXi& order, const Eigen::Vector2d& T1,
                     const Eigen::Vector2d& T2, int outRT, Eigen::MatrixXd& out_dir) {
    // Callers size out_dir; a shape mismatch is a programming error, never input.
    assert(order.cols() == 2);
    assert(out_dir.rows() == order.rows() && out_dir.cols() >= 3);
    const bool transmission = outRT == kTransmission;
    // Local copies and raw columns: the stores into out_dir could otherwise alias the inputs,
    // and every order would read them again.
    const Eigen::Vector3d u = uIn;
    const Eigen::Vector2d g1 = T1, g2 = T2;
    const Eigen::Index n = order.rows();
    const int* m1 = order.data();
    const int* m2 = m1 + n;
    double* ox = out_dir.data();
    double* oy = ox + out_dir.rows();
    double* oz = oy + out_dir.rows();
#ifdef GORVANE_WIDE_DIRECTIONS
    if (kWideDirections) {
        const double inv_n = 1.0 / (transmission ? nexit : nappr);
        const double inv_k0 = wave / (2.0 * kPi);
        const bool down = std::signbit(u.z());
        directions_wide(u, nappr, inv_n, inv_k0, m1, m2, n, g1, g2, down == transmission, ox, oy,
                        oz);
        return;
    }
#endif
    for (Eigen::Index r = 0; r < n; ++r)
        grating_equation(u, nappr, nexit, wave, m1[r], m2[r], g1, g2, transmission, ox[r], oy[r],
                         oz[r]);
}
