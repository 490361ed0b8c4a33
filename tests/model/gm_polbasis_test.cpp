// S/P <-> X/Y(/Z) conversions, checked against the geometry of the ray itself.

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"

namespace {

using cplx = std::complex<double>;
using Vec3c = Eigen::Vector3cd;
constexpr double kPi = 3.14159265358979323846;

Eigen::Vector3d direction(double theta, double phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// Random unit directions away from the pole and the horizon, alternating hemispheres.
std::vector<Eigen::Vector3d> random_directions(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Eigen::Vector3d> out;
    for (int i = 0; i < n; ++i) {
        const double theta = 0.01 + (kPi / 2 - 0.02) * u(rng);
        Eigen::Vector3d d = direction(theta, 2 * kPi * u(rng) - kPi);
        if (i % 2) d.z() = -d.z();
        out.push_back(d);
    }
    // Axis-aligned azimuths, where atan2 meets its branch cut.
    for (double phi : {0.0, kPi / 2, kPi, -kPi / 2}) {
        out.push_back(direction(0.7, phi));
        out.push_back(direction(kPi - 0.7, phi));
    }
    return out;
}

// The basis vectors of a direction as the conversions see them: the field of unit S
// (or P) amplitude written out in X/Y/Z.
Vec3c field_of(cplx s, cplx p, const Eigen::Vector3d& d) {
    Vec3c e;
    GM::SPtoXYZ_u(s, p, e.x(), e.y(), e.z(), d.x(), d.y(), d.z());
    return e;
}

TEST(GmPolBasis, RightHandedTriadPerpendicularToThePlaneOfIncidence) {
    for (const Eigen::Vector3d& d : random_directions(200, 1)) {
        SCOPED_TRACE(::testing::Message() << "d = " << d.transpose());
        const Eigen::Vector3d S = field_of(1.0, 0.0, d).real();
        const Eigen::Vector3d P = field_of(0.0, 1.0, d).real();
        EXPECT_NEAR(S.norm(), 1.0, 1e-12);
        EXPECT_NEAR(P.norm(), 1.0, 1e-12);
        EXPECT_NEAR((S.cross(P) - d).norm(), 0.0, 1e-12);
        // S is normal to the plane spanned by the surface normal and the ray.
        EXPECT_NEAR(S.z(), 0.0, 1e-15);
        EXPECT_NEAR(S.dot(d), 0.0, 1e-12);
        EXPECT_NEAR(std::abs(S.dot(Eigen::Vector3d::UnitZ().cross(d).normalized())), 1.0, 1e-12);
        // P lies in that plane.
        EXPECT_NEAR(P.dot(Eigen::Vector3d::UnitZ().cross(d)), 0.0, 1e-12);

        // The two-component form uses the same basis.
        cplx x = 1.0, y = 0.0;
        GM::SPtoXY_u(x, y, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(x - S.x()) + std::abs(y - S.y()), 0.0, 1e-15);
        x = 0.0;
        y = 1.0;
        GM::SPtoXY_u(x, y, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(x - P.x()) + std::abs(y - P.y()), 0.0, 1e-15);
    }
}

TEST(GmPolBasis, TransverseFieldsDecomposeIntoTheirProjections) {
    // Build S and P from the ray alone (S along d x z, P = d x S) and a transverse field
    // E = a S + b P with complex a, b: every conversion must return a, b, and the
    // three-component form must return E itself.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g;
    for (const Eigen::Vector3d& d : random_directions(200, 2)) {
        SCOPED_TRACE(::testing::Message() << "d = " << d.transpose());
        const Eigen::Vector3d S = d.cross(Eigen::Vector3d::UnitZ()).normalized();
        const Eigen::Vector3d P = d.cross(S);
        const cplx a(g(rng), g(rng)), b(g(rng), g(rng));
        const Vec3c E = a * S.cast<cplx>() + b * P.cast<cplx>();

        cplx s = E.x(), p = E.y();
        GM::XYtoSP_u(s, p, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(s - a), 0.0, 1e-10);
        EXPECT_NEAR(std::abs(p - b), 0.0, 1e-10);

        cplx s3, p3;
        GM::XYZtoSP_u(E.x(), E.y(), E.z(), s3, p3, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(s3 - a), 0.0, 1e-10);
        EXPECT_NEAR(std::abs(p3 - b), 0.0, 1e-10);

        EXPECT_NEAR((field_of(a, b, d) - E).norm(), 0.0, 1e-12);

        // X/Y -> S/P -> X/Y gives the field back.
        GM::SPtoXY_u(s, p, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(s - E.x()) + std::abs(p - E.y()), 0.0, 1e-10);
    }
}

TEST(GmPolBasis, RoundTripsAnyAmplitudes) {
    std::mt19937_64 rng(9);
    std::normal_distribution<double> g;
    for (const Eigen::Vector3d& d : random_directions(100, 3)) {
        const cplx a(g(rng), g(rng)), b(g(rng), g(rng));
        cplx u = a, v = b;  // S/P -> X/Y -> S/P
        GM::SPtoXY_u(u, v, d.x(), d.y(), d.z());
        GM::XYtoSP_u(u, v, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(u - a) + std::abs(v - b), 0.0, 1e-10);

        u = a;  // X/Y -> S/P -> X/Y
        v = b;
        GM::XYtoSP_u(u, v, d.x(), d.y(), d.z());
        GM::SPtoXY_u(u, v, d.x(), d.y(), d.z());
        EXPECT_NEAR(std::abs(u - a) + std::abs(v - b), 0.0, 1e-10);

        // The angle form with the ray's own angles equals the direction form; outputs
        // may share storage with the inputs.
        const double phi = std::atan2(d.y(), d.x());
        cplx s = a, p = b, z;
        GM::SPtoXYZ_a(s, p, s, p, z, d.z(), std::cos(phi), std::sin(phi));
        const Vec3c E = field_of(a, b, d);
        EXPECT_NEAR(std::abs(s - E.x()) + std::abs(p - E.y()) + std::abs(z - E.z()), 0.0, 1e-12);
        GM::XYZtoSP_a(s, p, z, s, p, d.z(), std::cos(phi), std::sin(phi));
        EXPECT_NEAR(std::abs(s - a) + std::abs(p - b), 0.0, 1e-10);
    }
}

TEST(GmPolBasis, NormalIncidenceAndGrazingLimits) {
    struct Case {
        const char* what;
        Eigen::Vector3d d;
        cplx s, p;
        cplx x, y, z;  // expected X/Y/Z field
    };
    const double zp = 0.9999995;  // inside the pole tolerance
    const double r = std::sqrt(1 - zp * zp);
    const std::vector<Case> cases = {
        {"up the normal, unit S", {0, 0, 1}, 1.0, 0.0, 0.0, -1.0, 0.0},
        {"up the normal, unit P", {0, 0, 1}, 0.0, 1.0, 1.0, 0.0, 0.0},
        {"down the normal: P turns over", {0, 0, -1}, 0.0, 1.0, -1.0, 0.0, 0.0},
        {"down the normal, unit S", {0, 0, -1}, 1.0, 0.0, 0.0, -1.0, 0.0},
        {"near the pole the azimuth is 0", {0.6 * r, 0.8 * r, zp}, 1.0, 0.0, 0.0, -1.0, 0.0},
        {"near the pole, unit P", {0.6 * r, 0.8 * r, zp}, 0.0, 1.0, zp, 0.0, -r},
        {"grazing along x", {1, 0, 0}, 2.0, 3.0, 0.0, -2.0, -3.0},
        {"a rounding step past the pole", {0, 0, 1 + 2e-16}, 0.0, 1.0, 1 + 2e-16, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3c E = field_of(c.s, c.p, c.d);
        EXPECT_NEAR(std::abs(E.x() - c.x), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(E.y() - c.y), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(E.z() - c.z), 0.0, 1e-9);
        cplx x = c.s, y = c.p;
        GM::SPtoXY_u(x, y, c.d.x(), c.d.y(), c.d.z());
        EXPECT_NEAR(std::abs(x - c.x) + std::abs(y - c.y), 0.0, 1e-9);
    }

    // Approaching the normal along phi = 0 joins the pole's basis continuously.
    for (double zs : {1.0, -1.0}) {
        const Eigen::Vector3d nearly(std::sin(1e-3), 0.0, zs * std::cos(1e-3));
        const Eigen::Vector3d pole(0, 0, zs);
        EXPECT_NEAR((field_of(1.0, 0.0, nearly) - field_of(1.0, 0.0, pole)).norm(), 0.0, 2e-3);
        EXPECT_NEAR((field_of(0.0, 1.0, nearly) - field_of(0.0, 1.0, pole)).norm(), 0.0, 2e-3);
    }

    // At the horizon X/Y cannot carry P: the two-component inverse gives zeros.
    cplx x(3, 1), y(-2, 5);
    GM::XYtoSP_u(x, y, 0.6, 0.8, 0.0);
    EXPECT_EQ(x, cplx(0, 0));
    EXPECT_EQ(y, cplx(0, 0));
    x = {3, 1};
    y = {-2, 5};
    GM::XYtoSP_u(x, y, 0.6, 0.8, -0.0);
    EXPECT_EQ(x, cplx(0, 0));
    EXPECT_EQ(y, cplx(0, 0));
}

}  // namespace
