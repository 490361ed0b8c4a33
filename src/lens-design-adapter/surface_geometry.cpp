// Even-asphere geometry. One sag evaluation per intersection step; nothing is allocated.
#include "surface_geometry.h"

#include <cmath>

namespace ltx {

namespace surface_geometry {

namespace {

// 1 - (1 + k) c^2 r2: the conic's square-root argument.
inline double conicRoot(double r2, double c, double k) { return 1.0 - (1.0 + k) * c * c * r2; }

// A2 r2 + A4 r2^2 + ... + A20 r2^10 from the highest term that is not +0: the terms above it
// give +0 * r2 + 0 = +0 exactly (r2 is finite here, or the sag is NaN or 0 before this), so
// starting at `top` with +0 + A[top] (a -0 becomes +0 there, as in the full form) gives the
// full form's bits with fewer steps. A surface rarely uses more than a few terms, and the
// intersection evaluates the sag at every step.
inline double polynomialFrom(double r2, const Asphere& A, int top) {
    if (top < 0) return 0.0 * r2;
    double p = top == 9 ? A[9] : 0.0 + A[static_cast<std::size_t>(top)];
    for (int i = top - 1; i >= 0; --i) p = p * r2 + A[static_cast<std::size_t>(i)];
    return p * r2;
}

// Index of the highest coefficient that is not +0, -1 when all are.
inline int topTerm(const Asphere& A) {
    for (int i = 9; i >= 0; --i)
        if (!(A[static_cast<std::size_t>(i)] == 0.0 && !std::signbit(A[static_cast<std::size_t>(i)])))
            return i;
    return -1;
}

inline double sagFrom(double x, double y, double c, double k, const Asphere& A, int top) {
    const double r2 = x * x + y * y;
    const double e = conicRoot(r2, c, k);
    if (e < 0.0) return 0.0;
    return c * r2 / (1.0 + std::sqrt(e)) + polynomialFrom(r2, A, top);
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 unit(const Vec3& a) {
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Rim of the conic's domain: a point there (or beyond) has no usable normal.
constexpr double kRim = 1e-12;
constexpr double kParallel = 1e-12;
constexpr double kConverged = 1e-10;
constexpr int kMaxSteps = 1001;

}  // namespace

double evenAsphereSag(double x, double y, double c, double k, const Asphere& A) noexcept {
    return sagFrom(x, y, c, k, A, topTerm(A));
}

double evenAsphereSagReference(double x, double y, double c, double k, const Asphere& A) noexcept {
    const double r2 = x * x + y * y;
    const double e = conicRoot(r2, c, k);
    if (e < 0.0) return 0.0;
    double p = A[9];
    for (int i = 8; i >= 0; --i) p = p * r2 + A[static_cast<std::size_t>(i)];
    return c * r2 / (1.0 + std::sqrt(e)) + p * r2;
}

bool isPlane(double x, double y, double c, const Asphere& A) noexcept {
    if (x * x + y * y == 0.0) return true;
    if (c != 0.0) return false;
    for (double a : A)
        if (a != 0.0) return false;
    return true;
}

Hit intersect(Vec3& p, const Vec3& d, double c, double k, const Asphere& A, double& path,
              int* steps) noexcept {
    path = 0.0;
    if (steps) *steps = 0;
    if (!(std::abs(d[2]) >= kParallel)) return Hit::Parallel;
    bool converged = false;
    const int top = topTerm(A);
    for (int i = 0; i < kMaxSteps; ++i) {
        const double u = (sagFrom(p[0], p[1], c, k, A, top) - p[2]) / d[2];
        if (!std::isfinite(u)) return Hit::NoConvergence;
        p[0] += u * d[0];
        p[1] += u * d[1];
        p[2] += u * d[2];
        path += u;
        if (steps) *steps = i + 1;
        if (std::abs(u) <= kConverged) {
            converged = true;
            break;
        }
    }
    if (!converged) return Hit::NoConvergence;
    if (!(conicRoot(p[0] * p[0] + p[1] * p[1], c, k) > kRim)) return Hit::Missed;
    return Hit::Found;
}

Vec3 surfaceNormal(double x, double y, double c, double k, const Asphere& A) noexcept {
    const double r2 = x * x + y * y;
    const double s = std::sqrt(conicRoot(r2, c, k));
    // d(sag)/d(r2) times 2: the polynomial's derivative in Horner form, then the conic's.
    double poly = 20.0 * A[9];
    for (int i = 8; i >= 0; --i) poly = poly * r2 + 2.0 * (i + 1) * A[i];
    const double D = poly + (c / (1.0 + s)) * (2.0 + (k + 1.0) * c * c * r2 / ((1.0 + s) * s));
    const double gx = D * x, gy = D * y;
    const double n = std::sqrt(1.0 + gx * gx + gy * gy);
    return {gx / n, gy / n, -1.0 / n};
}

Frame localFrame(const Vec3& normal, double angle) noexcept {
    Frame f;
    f.z = {-normal[0], -normal[1], -normal[2]};
    Vec3 y = cross(f.z, {1.0, 0.0, 0.0});
    if (dot(y, y) < 1e-10) y = {0.0, 1.0, 0.0};
    f.y = unit(y);
    f.x = unit(cross(f.y, f.z));
    if (angle != 0.0) {
        // The grating turns within the surface: its tangent axes turn about the normal, which
        // stays the frame's z. On a vertex normal this is the turn about the host's z axis.
        const double ca = std::cos(angle), sa = std::sin(angle);
        const Vec3 x0 = f.x, y0 = f.y;
        for (int i = 0; i < 3; ++i) {
            f.x[i] = ca * x0[i] + sa * y0[i];
            f.y[i] = ca * y0[i] - sa * x0[i];
        }
    }
    return f;
}

Vec3 Frame::toLocal(const Vec3& v) const noexcept { return {dot(x, v), dot(y, v), dot(z, v)}; }

Vec3 Frame::toHost(const Vec3& v) const noexcept {
    return {x[0] * v[0] + y[0] * v[1] + z[0] * v[2], x[1] * v[0] + y[1] * v[1] + z[1] * v[2],
            x[2] * v[0] + y[2] * v[1] + z[2] * v[2]};
}

}  // namespace surface_geometry

}  // namespace ltx
