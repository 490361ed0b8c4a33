// Even-asphere geometry against closed forms: the sag of a sphere and a paraboloid with their
// polynomial terms, the line-sphere intersection, the sphere's normal, the gradient of the
// polynomial, and the grating frame at a tilted normal.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surface_geometry.h"

namespace {

using namespace ltx::surface_geometry;

Asphere coefficients(double a2 = 0.0, double a4 = 0.0) {
    Asphere A{};
    A[0] = a2;
    A[1] = a4;
    return A;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(SurfaceSag, MatchesTheConicAndItsPolynomial) {
    const double sphere34 = 0.25 / (1.0 + std::sqrt(0.9975));  // c r^2 / (1 + sqrt(1 - c^2 r^2))
    struct Case {
        std::string name;
        double x, y, c, k;
        Asphere A;
        double expected;
    };
    Asphere high{};
    high[9] = 1e-12;  // A20: r^20 = 2^10 at r^2 = 2
    const Case cases[] = {
        {"sphere", 3, 4, 0.01, 0, coefficients(), sphere34},
        {"sphere value", 3, 4, 0.01, 0, coefficients(), 0.1250782228091054},
        {"with A2", 3, 4, 0.01, 0, coefficients(0.001), sphere34 + 0.025},
        {"with A2 and A4", 3, 4, 0.01, 0, coefficients(0.001, 1e-5), sphere34 + 0.025 + 0.00625},
        {"paraboloid", 3, 4, 0.01, -1, coefficients(), 0.01 * 25 / 2},
        {"A20 alone", 1, 1, 0, 0, high, 1e-12 * 1024},
        {"outside the conic", 2.5, 0, 0.5, 0, coefficients(), 0.0},
        {"outside the conic, A2 set", 2.5, 0, 0.5, 0, coefficients(0.001), 0.0},
        {"vertex", 0, 0, 0.5, 0, coefficients(0.3), 0.0},
    };
    for (const Case& t : cases)
        EXPECT_NEAR(evenAsphereSag(t.x, t.y, t.c, t.k, t.A), t.expected, 1e-15) << t.name;
}

// The sag skips the leading terms that are +0; it gives the plain form's bits for every mix of
// terms (-0 ones included), every point (the vertex, the rim, outside the conic, not finite)
// and conics of every sign.
TEST(SurfaceSag, SkippingZeroTermsKeepsEveryBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Asphere> sets = {Asphere{}, coefficients(0.001), coefficients(0.001, 1e-5),
                                 coefficients(0, -1e-5)};
    for (int top = 0; top < 10; ++top) {
        Asphere A{};
        for (int i = 0; i <= top; ++i) A[i] = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, -3 - 2 * i);
        sets.push_back(A);
        A[top] = -0.0;  // a -0 leading term is not skipped as if it were +0
        sets.push_back(A);
    }
    Asphere negativeZeros{};
    for (double& a : negativeZeros) a = -0.0;
    sets.push_back(negativeZeros);
    Asphere notANumber{};
    notANumber[3] = nan;
    sets.push_back(notANumber);

    const double points[][2] = {{0, 0}, {3, 4}, {-0.0, 0}, {1e-8, -2e-8}, {2.5, 0}, {9, 9},
                                {1e150, 0}, {inf, 0}, {nan, 1}};
    const double conics[][2] = {{0, 0}, {0.01, 0}, {0.5, 0}, {0.02, -0.6}, {0.01, -1},
                                {-0.03, 2}, {0.01, -3}};
    const auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (const auto& xy : points)
            for (const auto& ck : conics) {
                const double fast = evenAsphereSag(xy[0], xy[1], ck[0], ck[1], sets[s]);
                const double plain = evenAsphereSagReference(xy[0], xy[1], ck[0], ck[1], sets[s]);
                EXPECT_EQ(bits(fast), bits(plain))
                    << "set " << s << " at (" << xy[0] << ", " << xy[1] << "), c " << ck[0]
                    << ", k " << ck[1] << ": " << fast << " vs " << plain;
            }
}

TEST(SurfacePlane, OnlyTheAxisOrAFlatSurfaceIsPlane) {
    EXPECT_TRUE(isPlane(0, 0, 0.5, coefficients(0.1)));
    EXPECT_TRUE(isPlane(3, 4, 0, coefficients()));
    EXPECT_FALSE(isPlane(3, 4, 0.01, coefficients()));
    EXPECT_FALSE(isPlane(3, 4, 0, coefficients(0, 1e-9)));
}

// The sphere of radius R = 1 / c with its centre at (0, 0, R): the root of
// |p + t d - C|^2 = R^2 on the cap that holds the vertex (z < R), which the sag describes.
double sphereHit(const Vec3& p, const Vec3& d, double R) {
    const Vec3 q = {p[0], p[1], p[2] - R};
    const double b = dot(q, d);
    const double cc = dot(q, q) - R * R;
    const double t1 = -b - std::sqrt(b * b - cc), t2 = -b + std::sqrt(b * b - cc);
    return p[2] + t1 * d[2] < R ? t1 : t2;
}

TEST(SurfaceIntersection, AxialRayOnASphere) {
    Vec3 p = {3, 4, 0};
    double path = 0.0;
    ASSERT_EQ(intersect(p, {0, 0, 1}, 0.01, 0, coefficients(), path), Hit::Found);
    EXPECT_NEAR(path, 0.1250782228091054, 1e-13);
    EXPECT_NEAR(p[2], 0.25 / (1.0 + std::sqrt(0.9975)), 1e-13);
    EXPECT_EQ(p[0], 3.0);
    EXPECT_EQ(p[1], 4.0);

    // The sphere's normal points from the centre (0, 0, 100) through the hit point, away
    // from +z: (x, y, z - R) / R = (0.03, 0.04, -sqrt(1 - c^2 r^2)).
    const Vec3 n = surfaceNormal(p[0], p[1], 0.01, 0, coefficients());
    const double s = std::sqrt(0.9975);
    const double len = std::sqrt(0.03 * 0.03 + 0.04 * 0.04 + s * s);
    EXPECT_NEAR(n[0], 0.03 / len, 1e-13);
    EXPECT_NEAR(n[1], 0.04 / len, 1e-13);
    EXPECT_NEAR(n[2], -0.9987492177719088 / len, 1e-13);
}

TEST(SurfaceIntersection, TiltedRaysMeetTheSphereWhereTheLineDoes) {
    const double c = 0.05, R = 1.0 / c;
    const Vec3 starts[] = {{1, 2, -3}, {-4, 1, 2}, {0.5, -6, 0}};
    const Vec3 dirs[] = {{0.2, -0.1, std::sqrt(0.95)}, {0.3, 0.3, std::sqrt(0.82)},
                         {-0.1, 0.25, -std::sqrt(1 - 0.0725)}};
    for (const Vec3& p0 : starts)
        for (const Vec3& d : dirs) {
            Vec3 p = p0;
            double path = 0.0;
            int steps = 0;
            ASSERT_EQ(intersect(p, d, c, 0, coefficients(), path, &steps), Hit::Found);
            const double t = sphereHit(p0, d, R);
            EXPECT_NEAR(path, t, 1e-9);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], p0[i] + t * d[i], 1e-9);
            EXPECT_LE(steps, 1001);
        }
}

TEST(SurfaceIntersection, NoAnswerOutsideTheConicOrWithoutConvergence) {
    struct Case {
        std::string name;
        Vec3 p, d;
        double c;
        Hit expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        // Sag 0 outside the conic: the ray meets z = 0 there, beyond the conic's rim.
        {"beyond the rim", {2.5, 0, 0}, {0, 0, 1}, 0.5, Hit::Missed},
        // 1 - c^2 r^2 = 0 exactly: no normal exists at the rim.
        {"on the rim", {2, 0, 0}, {0, 0, 1}, 0.5, Hit::Missed},
        // Steps leave and re-enter the conic's domain without settling.
        {"oscillating", {1.9, 0, 0}, {0.3, 0, std::sqrt(0.91)}, 0.5, Hit::NoConvergence},
        {"parallel", {1, 1, 0}, {1, 0, 0}, 0.01, Hit::Parallel},
        {"nearly parallel", {1, 1, 0}, {1, 0, 1e-13}, 0.01, Hit::Parallel},
        {"NaN direction", {1, 1, 0}, {0, 0, nan}, 0.01, Hit::Parallel},
        {"NaN start", {nan, 1, 0}, {0, 0, 1}, 0.01, Hit::NoConvergence},
        {"NaN curvature", {1, 1, 0}, {0, 0, 1}, nan, Hit::NoConvergence},
    };
    for (const Case& t : cases) {
        Vec3 p = t.p;
        double path = 0.0;
        EXPECT_EQ(intersect(p, t.d, t.c, 0, coefficients(), path), t.expected) << t.name;
    }
}

TEST(SurfaceNormal, IsTheSagGradientWithPolynomialAndConic) {
    // Central differences of the sag give (gx, gy); the normal is (gx, gy, -1) / |.|.
    Asphere A{};
    A[0] = 2e-3;
    A[1] = -3e-5;
    A[2] = 1e-6;
    A[9] = 1e-15;
    const double c = 0.02, k = -0.6, h = 1e-5;
    for (const auto& xy : {std::pair<double, double>{1.5, -2.0}, {-3.0, 0.5}, {0.2, 4.1}}) {
        const double x = xy.first, y = xy.second;
        const double gx = (evenAsphereSag(x + h, y, c, k, A) - evenAsphereSag(x - h, y, c, k, A)) / (2 * h);
        const double gy = (evenAsphereSag(x, y + h, c, k, A) - evenAsphereSag(x, y - h, c, k, A)) / (2 * h);
        const double len = std::sqrt(1 + gx * gx + gy * gy);
        const Vec3 n = surfaceNormal(x, y, c, k, A);
        EXPECT_NEAR(n[0], gx / len, 1e-8);
        EXPECT_NEAR(n[1], gy / len, 1e-8);
        EXPECT_NEAR(n[2], -1 / len, 1e-8);
    }
}

TEST(SurfaceFrame, VertexFrameTurnsWithTheGratingAboutTheAxis) {
    const double a = 0.7;
    const Frame f = localFrame({0, 0, -1}, a);
    const Vec3 ex = {std::cos(a), std::sin(a), 0}, ey = {-std::sin(a), std::cos(a), 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.x[i], ex[i], 1e-15);
        EXPECT_NEAR(f.y[i], ey[i], 1e-15);
        EXPECT_NEAR(f.z[i], i == 2 ? 1.0 : 0.0, 1e-15);
    }
    const Frame f0 = localFrame({0, 0, -1}, 0.0);
    EXPECT_EQ(f0.x, (Vec3{1, 0, 0}));
    EXPECT_EQ(f0.y, (Vec3{0, 1, 0}));
}

TEST(SurfaceFrame, TiltedFrameKeepsItsZOnTheNormalWhenTurned) {
    const double s = 1 / std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 1.0);
    const Vec3 normal = {0.3 * s, -0.2 * s, -s};
    const Frame f0 = localFrame(normal, 0.0);
    for (double a : {0.0, 0.4, -2.0, 3.141592653589793}) {
        const Frame f = localFrame(normal, a);
        // z is the negated normal whatever the turn; the axes stay orthonormal and right-handed.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.z[i], -normal[i], 1e-15) << a;
        EXPECT_NEAR(dot(f.x, f.x), 1, 1e-14);
        EXPECT_NEAR(dot(f.y, f.y), 1, 1e-14);
        EXPECT_NEAR(dot(f.x, f.y), 0, 1e-14);
        EXPECT_NEAR(dot(f.x, f.z), 0, 1e-14);
        const Vec3 xy = {f.x[1] * f.y[2] - f.x[2] * f.y[1], f.x[2] * f.y[0] - f.x[0] * f.y[2],
                         f.x[0] * f.y[1] - f.x[1] * f.y[0]};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(xy[i], f.z[i], 1e-14);
        // The tangent axes turned by a about the normal.
        EXPECT_NEAR(dot(f.x, f0.x), std::cos(a), 1e-14);
        EXPECT_NEAR(dot(f.x, f0.y), std::sin(a), 1e-14);
        // There and back.
        const Vec3 v = {0.1, -0.7, 0.3};
        const Vec3 w = f.toHost(f.toLocal(v));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], v[i], 1e-15);
    }
}

TEST(SurfaceFrame, NormalAlongXFallsBackToTheYAxis) {
    const Frame f = localFrame({-1, 0, -1e-9}, 0.0);
    EXPECT_EQ(f.y, (Vec3{0, 1, 0}));
}

}  // namespace
