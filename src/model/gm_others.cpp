// Sample-axis checks and searches, the grating equation, model comparison and phase unwrapping.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <sstream>

#include "gm.h"
#include "gswm.h"

namespace {
// Values of GSWM::RT, which this file cannot see.
constexpr int kTransmission = 1;
constexpr double kPi = 3.14159265358979323846;

// Shared by both forms of the grating equation so that they cannot drift apart.
inline void grating_equation(const Eigen::Vector3d& uIn, double nappr, double nexit, double wave,
                             double m1, double m2, const Eigen::Vector2d& T1,
                             const Eigen::Vector2d& T2, bool transmission, double& ux, double& uy,
                             double& uz) {
    if (m1 == 0.0 && m2 == 0.0) {
        // The zero order is the mirror image or Snell's refraction. Its z comes from the
        // incident z itself: from 1 - (ux^2 + uy^2) a grazing ray's z (1e-10 and below) would
        // round away, and the order would look evanescent.
        const double k = nappr / nexit;  // exactly 1 between equal indices
        if (!transmission || k == 1.0) {  // the mirror image, or straight on
            ux = uIn.x();
            uy = uIn.y();
            uz = transmission ? uIn.z() : -uIn.z();
            return;
        }
        ux = k * uIn.x();
        uy = k * uIn.y();
        const double c2 = (1.0 - k * k) + k * k * (uIn.z() * uIn.z());
        if (!(c2 > 0.0)) {
            uz = 0.0;  // beyond the critical angle
            return;
        }
        const double c = std::sqrt(c2);
        uz = std::signbit(uIn.z()) ? -c : c;
        return;
    }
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
    if (N == 0) return GSTAT::failed(138);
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
    if (delta == 0.0) return GSTAT::failed(139);
    w1 = (x[hi] - x0) / delta;
    w2 = 1.0 - w1;
    return GSTAT();
}

GSTAT GM::findIndex2(double x0, double x1, double x2, double dx, int N, int& p1, int& p2,
                     double& w1, double& w2) {
    // No sample at all: there is no index to give.
    if (N <= 0) return GSTAT::failed(138);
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

// ==== Model comparison and phase helpers ====================================================
//
// Comparisons read their arguments only. Two values count as the same only when they are equal
// or both NaN; a NaN against a number, or two values of opposite sign, is always a difference.

namespace {

// Numbers as a default text stream writes them (six significant digits, "(re,im)").
std::string streamed(double v) { return text::general(v); }
std::string streamed(const std::complex<double>& v) { return text::general(v); }
std::string streamed(int v) { return text::decimal(v); }

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool sameValue(const std::complex<double>& a, const std::complex<double>& b) {
    return sameValue(a.real(), b.real()) && sameValue(a.imag(), b.imag());
}
double magnitude(double v) { return std::abs(v); }
double magnitude(const std::complex<double>& v) { return std::abs(v); }
double asNumber(int v) { return static_cast<double>(v); }
double asNumber(double v) { return v; }
const std::complex<double>& asNumber(const std::complex<double>& v) { return v; }

// Both values below this size count as equal without a relative test.
constexpr double kNegligible = 1e-9;

}  // namespace

template <typename T1, typename T2>
GSTAT GM::compare_matrix(const std::string& name, const Eigen::MatrixBase<T1>& mat1,
                         const Eigen::MatrixBase<T2>& mat2, double tol) {
    if (mat1.rows() != mat2.rows() || mat1.cols() != mat2.cols())
        return GSTAT::failed(148, {name, std::to_string(mat1.rows()), std::to_string(mat1.cols()),
                                   std::to_string(mat2.rows()), std::to_string(mat2.cols())});
    bool exactly_same = true;
    for (Eigen::Index i = 0; i < mat1.rows(); ++i)
        for (Eigen::Index j = 0; j < mat1.cols(); ++j) {
            const auto a = asNumber(mat1(i, j));
            const auto b = asNumber(mat2(i, j));
            if (sameValue(a, b)) continue;
            exactly_same = false;
            const double ma = magnitude(a), mb = magnitude(b);
            if (ma < kNegligible && mb < kNegligible) continue;
            // Relative to the larger value: bounded by 2 for finite values, and a sum near zero
            // (opposite signs) can no longer hide a difference. A NaN or infinite partner leaves
            // no meaningful ratio and is reported as infinitely different.
            double rel_diff = magnitude(a - b) / std::max(ma, mb);
            if (std::isnan(rel_diff)) rel_diff = HUGE_VAL;
            if (!(rel_diff <= tol))
                return GSTAT::failed(
                    149, {name, std::to_string(i), std::to_string(j), streamed(mat1(i, j)),
                          streamed(mat2(i, j)), streamed(rel_diff), streamed(tol)});
        }
    if (exactly_same) return GSTAT();
    return GSTAT::informational(0, {"Matrices approximately equal"});
}

template GSTAT GM::compare_matrix<Eigen::VectorXcd, Eigen::VectorXcd>(
    const std::string&, const Eigen::MatrixBase<Eigen::VectorXcd>&,
    const Eigen::MatrixBase<Eigen::VectorXcd>&, double);
template GSTAT GM::compare_matrix<Eigen::MatrixXd, Eigen::MatrixXd>(
    const std::string&, const Eigen::MatrixBase<Eigen::MatrixXd>&,
    const Eigen::MatrixBase<Eigen::MatrixXd>&, double);
template GSTAT GM::compare_matrix<Eigen::MatrixXi, Eigen::MatrixXi>(
    const std::string&, const Eigen::MatrixBase<Eigen::MatrixXi>&,
    const Eigen::MatrixBase<Eigen::MatrixXi>&, double);
template GSTAT GM::compare_matrix<Eigen::VectorXd, Eigen::VectorXd>(
    const std::string&, const Eigen::MatrixBase<Eigen::VectorXd>&,
    const Eigen::MatrixBase<Eigen::VectorXd>&, double);

GSTAT GM::compare_7dtensor(const std::string& name, const FarTensor& tensor1,
                           const FarTensor& tensor2, double tol) {
    const auto& d1 = tensor1.dimensions();
    const auto& d2 = tensor2.dimensions();
    const auto joined = [](const auto& d, const char* sep) {
        std::string s;
        for (int k = 0; k < 7; ++k) s += (k ? sep : "") + std::to_string(d[k]);
        return s;
    };
    bool same_shape = true;
    bool any_zero = false;
    for (int k = 0; k < 7; ++k) {
        same_shape = same_shape && d1[k] == d2[k];
        any_zero = any_zero || d1[k] == 0;
    }
    if (!same_shape)
        return GSTAT::failed(150, {"compare failed for " + name +
                                   ": Tensor dimensions do not match: " + joined(d1, "x") +
                                   " != " + joined(d2, "x")});
    if (any_zero) return GSTAT();

    // Row-major storage: the linear order is the lexicographic order of the seven indices.
    const Eigen::Index n = tensor1.size();
    const std::complex<double>* p1 = tensor1.data();
    const std::complex<double>* p2 = tensor2.data();
    bool exactly_same = true;
    for (Eigen::Index k = 0; k < n; ++k) {
        if (sameValue(p1[k], p2[k])) continue;
        exactly_same = false;
        const std::complex<double> diff = p1[k] - p2[k];
        // Negated so that a NaN against a number (a NaN difference) is a difference too.
        if (std::abs(diff) <= tol) continue;
        std::array<Eigen::Index, 7> idx{};
        Eigen::Index rest = k;
        for (int m = 6; m >= 0; --m) {
            idx[m] = rest % d1[m];
            rest /= d1[m];
        }
        return GSTAT::failed(
            150, {"compare failed for " + name + ": " + "Tensor element (" + joined(idx, ",") +
                  ") = " + streamed(p1[k]) + " != " + streamed(p2[k]) + " with difference = " +
                  streamed(diff) + " is larger than tolerance = " + streamed(tol)});
    }
    if (exactly_same) return GSTAT();
    return GSTAT::informational(0, {"compare done for " + name +
                                    ": Tensors are approximately the same within tolerance = " +
                                    text::fixed6(tol) + "."});
}

GSTAT GM::compare_gswm(const GSWM& gswm1, const GSWM& gswm2) {
    if (!gswm1.get_stat().is_success()) return gswm1.get_stat() + GSTAT::failed(146, {"1"});
    if (!gswm2.get_stat().is_success()) return gswm2.get_stat() + GSTAT::failed(146, {"2"});

    GSTAT S;
    const auto text = [&S](const char* key, const std::string& v1, const std::string& v2) {
        if (v1 != v2) S += GSTAT::failed(147, {key, v1, v2});
    };
    const auto flag = [&text](const char* key, bool v1, bool v2) {
        text(key, v1 ? "true" : "false", v2 ? "true" : "false");
    };
    text("version", gswm1.get_version(), gswm2.get_version());
    text("track_id", gswm1.get_track_id(), gswm2.get_track_id());
    flag("incl_gridded", gswm1.is_incl_gridded(), gswm2.is_incl_gridded());
    flag("incl_scattered", gswm1.is_incl_scattered(), gswm2.is_incl_scattered());
    text("ang_type", gswm1.get_ang_type_str(), gswm2.get_ang_type_str());
    text("pol_data_basis", gswm1.get_pol_data_basis(), gswm2.get_pol_data_basis());
    text("pol_interp_basis", gswm1.get_pol_interp_basis(), gswm2.get_pol_interp_basis());
    flag("interp_par", gswm1.is_interp_par(), gswm2.is_interp_par());
    flag("interp_ang", gswm1.is_interp_ang(), gswm2.is_interp_ang());
    flag("interp_wave", gswm1.is_interp_wave(), gswm2.is_interp_wave());
    flag("lat_vec_varies", gswm1.is_lat_vec_varies(), gswm2.is_lat_vec_varies());
    flag("is_lossless", gswm1.is_lossless(), gswm2.is_lossless());

    constexpr double tol = 1e-6;
    S += compare_matrix("wave", gswm1.get_wave(), gswm2.get_wave(), tol);
    S += compare_matrix("n_upper", gswm1.get_n_upper(), gswm2.get_n_upper(), tol);
    S += compare_matrix("n_lower", gswm1.get_n_lower(), gswm2.get_n_lower(), tol);
    S += compare_matrix("reci_lat_vec_1", gswm1.get_reci_lat_vec_1(), gswm2.get_reci_lat_vec_1(), tol);
    S += compare_matrix("reci_lat_vec_2", gswm1.get_reci_lat_vec_2(), gswm2.get_reci_lat_vec_2(), tol);
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        const std::string p = fb == GSWM::FORWARD ? "f_" : "b_";
        S += compare_7dtensor(p + "Rfar", gswm1.get_far(fb, GSWM::REFLECTION),
                              gswm2.get_far(fb, GSWM::REFLECTION), tol);
        S += compare_7dtensor(p + "Tfar", gswm1.get_far(fb, GSWM::TRANSMISSION),
                              gswm2.get_far(fb, GSWM::TRANSMISSION), tol);
        S += compare_matrix(p + "ordR", gswm1.get_ord(fb, GSWM::REFLECTION),
                            gswm2.get_ord(fb, GSWM::REFLECTION), tol);
        S += compare_matrix(p + "ordT", gswm1.get_ord(fb, GSWM::TRANSMISSION),
                            gswm2.get_ord(fb, GSWM::TRANSMISSION), tol);
        S += compare_matrix(p + "TheUxKx", gswm1.get_TheUxKx(fb), gswm2.get_TheUxKx(fb), tol);
        S += compare_matrix(p + "PhiUyKy", gswm1.get_PhiUyKy(fb), gswm2.get_PhiUyKy(fb), tol);
    }

    const std::vector<std::string>& names1 = gswm1.get_grid_names();
    const std::vector<std::string>& names2 = gswm2.get_grid_names();
    if (names1.size() != names2.size()) {
        text("grid_name_size", std::to_string(names1.size()), std::to_string(names2.size()));
        return S;
    }
    // Value lists are compared only where both models have one; a count that differs between
    // the models is a difference of its own.
    const std::vector<Eigen::VectorXd>& values1 = gswm1.get_grid_values();
    const std::vector<Eigen::VectorXd>& values2 = gswm2.get_grid_values();
    text("grid_values_size", std::to_string(values1.size()), std::to_string(values2.size()));
    const std::size_t with_values = std::min(values1.size(), values2.size());
    for (std::size_t j = 0; j < names1.size(); ++j) {
        if (names1[j] != names2[j]) {
            text(("grid_name[" + std::to_string(j) + "]").c_str(), names1[j], names2[j]);
            continue;
        }
        if (j < with_values)
            S += compare_matrix("grid_values " + std::to_string(j), values1[j], values2[j], tol);
    }
    return S;
}

GSTAT GM::unwrap_phase(Eigen::VectorXd& phase) {
    // Adding 2 pi to every later element at each jump is the same as carrying one running
    // offset, without the quadratic cost.
    double offset = 0.0;
    for (Eigen::Index i = 1; i < phase.size(); ++i) {
        phase(i) += offset;
        const double d = phase(i) - phase(i - 1);
        if (d < -kPi) {
            offset += 2.0 * kPi;
            phase(i) += 2.0 * kPi;
        } else if (d > kPi) {
            offset -= 2.0 * kPi;
            phase(i) -= 2.0 * kPi;
        }
    }
    return GSTAT();
}

void GM::get_2pi_range(Eigen::VectorXd& ref_phase) {
    const Eigen::Index n = ref_phase.size();
    if (n == 0) return;
    ref_phase.array() -= ref_phase(0);
    unwrap_phase(ref_phase);
    // Keep one turn of the table: up to and including the first phase past 2 pi in the
    // direction the phases run.
    const bool rising = ref_phase(n - 1) > ref_phase(0);
    for (Eigen::Index i = 1; i + 1 < n; ++i) {
        if (rising ? ref_phase(i) > 2.0 * kPi : ref_phase(i) < -2.0 * kPi) {
            ref_phase.conservativeResize(i + 1);
            break;
        }
    }
    ref_phase.array() -= ref_phase.minCoeff();
}
