// Sample-axis checks and searches, and the grating equation.

#include <algorithm>
#include <cassert>
#include <cmath>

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
    for (Eigen::Index r = 0; r < n; ++r)
        grating_equation(u, nappr, nexit, wave, m1[r], m2[r], g1, g2, transmission, ox[r], oy[r],
                         oz[r]);
}
