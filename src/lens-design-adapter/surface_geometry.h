#pragma once
// Geometry of the even-asphere surface that carries the grating: its sag, where a ray meets
// it, its normal there and the grating's local frame. Plain functions of numbers, so the
// ray trace and the sag request share one form of every formula.

#include <array>
#include <cstdint>

namespace ltx {

namespace surface_geometry {

using Vec3 = std::array<double, 3>;
using Asphere = std::array<double, 10>;  // A2, A4, ..., A20

// Sag at (x, y): the conic term c r^2 / (1 + sqrt(1 - (1 + k) c^2 r^2)) plus the polynomial
// A2 r^2 + ... + A20 r^20 (Horner form). Outside the conic's domain the whole sag is 0.
double evenAsphereSag(double x, double y, double c, double k, const Asphere& A) noexcept;
// The same sag in its plain form (Horner over all ten terms), which `evenAsphereSag` must
// match to the bit: it skips the leading terms that are +0.
double evenAsphereSagReference(double x, double y, double c, double k, const Asphere& A) noexcept;

// The surface is treated as a plane: a ray starting on the axis, or no curvature and no
// polynomial at all.
bool isPlane(double x, double y, double c, const Asphere& A) noexcept;

enum class Hit { Found, NoConvergence, Missed, Parallel };

// Moves p along d onto the surface by fixed-point steps u = (sag(x, y) - z) / n, at most 1001,
// until |u| <= 1e-10; `path` receives the sum of the steps. A direction with |n| below 1e-12
// (or not a number) never meets the surface; neither does a point at or beyond the rim of the
// conic's domain (1 - (1 + k) c^2 r^2 <= 1e-12). On any answer but Found, p and path are
// unspecified.
Hit intersect(Vec3& p, const Vec3& d, double c, double k, const Asphere& A, double& path,
              int* steps = nullptr) noexcept;

// Outward normal (gx, gy, -1) / |.| at a point inside the conic's domain, with g the sag's
// gradient.
Vec3 surfaceNormal(double x, double y, double c, double k, const Asphere& A) noexcept;

// Grating frame at a normal: rows newx, newy, newz of A, with newz = -normal (towards +z) and
// the tangent axes turned by `angle` (radians) about newz. Local coordinates are A v.
struct Frame {
    Vec3 x, y, z;
    Vec3 toLocal(const Vec3& v) const noexcept;
    Vec3 toHost(const Vec3& v) const noexcept;  // the transpose
};
Frame localFrame(const Vec3& normal, double angle) noexcept;

}  // namespace surface_geometry

}  // namespace ltx
