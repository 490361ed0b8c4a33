// Real ray traces through the user-defined surface, against closed forms: the sphere's
// intersection and normal, an identity transmission that leaves ray and field unchanged, a
// perfect mirror that reflects direction and field about the normal (in and out of mirror
// space), and the grating equation in the frame that the grating's rotation turns about the
// surface normal. Then the traces that leave no ray: missed, not converged, absorbed, failed.
#include <cmath>
#include <complex>
#include <string>

#include <gtest/gtest.h>

#include "logger.h"
#include "surface_test_support.h"

namespace {

using namespace surface_test;

// Sag of the sphere c = 0.01 at (3, 4): c r^2 / (1 + sqrt(1 - c^2 r^2)).
const double kSag34 = 0.25 / (1.0 + std::sqrt(0.9975));

// The sphere's outward normal at (3, 4, sag): (x, y, z - R) / R, away from +z.
Vec3 sphereNormal34() {
    return unit({0.03, 0.04, -std::sqrt(0.9975)});
}

SurfaceRecords realTrace(const std::string& model, const Vec3& start, const Vec3& dir,
                         double c = 0.01) {
    SurfaceRecords r;
    r.type(5).comment(model).conic(c, 0.0).position(start).direction(dir);
    return r;
}

void expectNear(const Vec3& a, const Vec3& b, double tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " [" << i << "]";
}

void expectNear(const std::array<cplx, 3>& a, const std::array<cplx, 3>& b, double tol,
                const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i].real(), b[i].real(), tol) << what << " [" << i << "] re";
        EXPECT_NEAR(a[i].imag(), b[i].imag(), tol) << what << " [" << i << "] im";
    }
}

TEST(SurfaceTrace, IdentityTransmissionLeavesRayAndFieldUnchanged) {
    ModelsFolder models;
    const std::array<cplx, 3> E = {cplx(0.6, 0.1), cplx(-0.2, 0.7), 0.0};
    for (const char* model : {"transmission.gswm", "transmission_xy.gswm"})
        for (double degrees : {0.0, 30.0, -115.0}) {
            const std::string what = std::string(model) + " at " + std::to_string(degrees);
            SurfaceRecords r = realTrace(model, {3, 4, 0}, {0, 0, 1});
            r.field(E).param(3, degrees);
            ASSERT_EQ(r.call(), 0) << what;
            EXPECT_NEAR(r.rayValue(srec::kPath), kSag34, 1e-12) << what;
            EXPECT_NEAR(r.rayValue(srec::kPath), 0.1250782228091054, 1e-12) << what;
            expectNear(r.outDirection(), {0, 0, 1}, 1e-12, what);
            expectNear(r.outField(), E, 1e-9, what);
            EXPECT_EQ(r.rayVec(srec::kPosition), (Vec3{3, 4, 0})) << what;
            EXPECT_EQ(r.rayValue(srec::kTraceMarker), 1.0) << what;
            EXPECT_EQ(r.traceResult(), 2) << what;
        }
}

TEST(SurfaceTrace, MirrorReflectsAboutTheSurfaceNormalInAndOutOfMirrorSpace) {
    ModelsFolder models;
    const Vec3 d = {0, 0, 1};
    const Vec3 n = sphereNormal34();
    // Reflection about the normal, then negated: the host's mirror space after the surface.
    const Vec3 reflected = plus(d, scaled(n, -2 * dot(d, n)));
    const Vec3 expected = scaled(reflected, -1.0);
    const std::array<cplx, 3> E = {cplx(0.6, 0.1), cplx(-0.2, 0.7), 0.0};
    // A perfect conductor keeps the normal component and flips the tangential one:
    // E' = -(E - 2 (E.n) n).
    std::array<cplx, 3> Eout;
    const cplx En = E[0] * n[0] + E[1] * n[1] + E[2] * n[2];
    for (int i = 0; i < 3; ++i) Eout[i] = -(E[i] - 2.0 * En * n[i]);

    struct Case {
        int b;
        double degrees;
        double path;  // along the direction the surface sees: -d before the surface when B is 0
    };
    for (const Case c : {Case{0, 0, -kSag34}, Case{1, 0, kSag34}, Case{0, 50, -kSag34},
                         Case{1, -20, kSag34}}) {
        const std::string what = "B = " + std::to_string(c.b) + ", " + std::to_string(c.degrees);
        SurfaceRecords r = realTrace("mirror.gswm", {3, 4, 0}, d);
        r.mirror(1, c.b).field(E).param(3, c.degrees);
        ASSERT_EQ(r.call(), 0) << what;
        expectNear(r.outDirection(), expected, 1e-12, what);
        expectNear(r.outField(), Eout, 1e-9, what);
        EXPECT_NEAR(r.rayValue(srec::kPath), c.path, 1e-12) << what;
        EXPECT_EQ(r.rayVec(srec::kPosition), (Vec3{3, 4, 0})) << what;
        EXPECT_EQ(r.rayValue(srec::kTraceMarker), 1.0) << what;
        EXPECT_EQ(r.traceResult(), 2) << what;
    }
}

// Order (1, 0) of a 1 um grating at 0.5 um in air: the tangential direction gains
// lambda / period along the grating's x axis, which the rotation turns within the surface.
TEST(SurfaceTrace, RotatedGratingDiffractsAlongItsAxisInTheTangentPlane) {
    ModelsFolder models;
    const double c = 0.05, R = 1.0 / c, g = 0.5 / 1.0;
    const Vec3 start = {3, 4, -1};
    const Vec3 d = unit({0.1, -0.05, 1.0});
    // Where the line meets the sphere's lower cap, and the sphere's normal there.
    const Vec3 q = {start[0], start[1], start[2] - R};
    const double b = dot(q, d), t = -b - std::sqrt(b * b - (dot(q, q) - R * R));
    const Vec3 hit = plus(start, scaled(d, t));
    const Vec3 newz = scaled({hit[0], hit[1], hit[2] - R}, -1.0 / R);
    const Vec3 newy = unit(cross(newz, {1, 0, 0}));
    const Vec3 newx = unit(cross(newy, newz));
    for (double degrees : {0.0, 40.0, -120.0}) {
        const double a = degrees * kPi / 180;
        const Vec3 axis = plus(scaled(newx, std::cos(a)), scaled(newy, std::sin(a)));
        const Vec3 tangential = plus(plus(d, scaled(newz, -dot(d, newz))), scaled(axis, g));
        const Vec3 expected =
            plus(tangential, scaled(newz, std::sqrt(1 - dot(tangential, tangential))));

        SurfaceRecords r = realTrace("transmission.gswm", start, d, c);
        r.param(1, 1).param(3, degrees).field({cplx(1, 0), 0.0, cplx(-0.1, 0)});
        ASSERT_EQ(r.call(), 0) << degrees;
        EXPECT_NEAR(r.rayValue(srec::kPath), t, 1e-9) << degrees;
        expectNear(r.outDirection(), expected, 1e-9, "rotation " + std::to_string(degrees));
        EXPECT_NEAR(dot(r.outDirection(), r.outDirection()), 1.0, 1e-12);
    }
}

TEST(SurfaceTrace, PlaneGratingTurnsWithTheRotationToo) {
    ModelsFolder models;
    const Vec3 d = unit({0.1, -0.05, 1.0});
    struct Case {
        std::string name;
        Vec3 start;
        double c;
    };
    // A ray on the axis counts as meeting a plane whatever the curvature.
    for (const Case& k : {Case{"flat surface", {3, 4, 0}, 0.0}, Case{"on the axis", {0, 0, 0}, 0.3}})
        for (double degrees : {0.0, 90.0, 200.0}) {
            const double a = degrees * kPi / 180;
            const double ux = d[0] + 0.5 * std::cos(a), uy = d[1] + 0.5 * std::sin(a);
            SurfaceRecords r = realTrace("transmission.gswm", k.start, d, k.c);
            r.param(1, 1).param(3, degrees).field({cplx(1, 0), 0.0, cplx(-0.1, 0)});
            ASSERT_EQ(r.call(), 0) << k.name;
            expectNear(r.outDirection(), {ux, uy, std::sqrt(1 - ux * ux - uy * uy)}, 1e-12,
                       k.name + " " + std::to_string(degrees));
            EXPECT_EQ(r.rayValue(srec::kPath), 0.0) << k.name;
        }
}

TEST(SurfaceTrace, BothFlipsAreAHalfTurnInThePlane) {
    ModelsFolder models;
    const Vec3 d = unit({0.1, -0.05, 1.0});
    SurfaceRecords both = realTrace("transmission.gswm", {0, 0, 0}, d);
    both.param(1, 1).param(3, 10).param(5, 1).param(6, 1).field({cplx(1, 0), 0.0, 0.0});
    SurfaceRecords turned = realTrace("transmission.gswm", {0, 0, 0}, d);
    turned.param(1, 1).param(3, 190).field({cplx(1, 0), 0.0, 0.0});
    ASSERT_EQ(both.call(), 0);
    ASSERT_EQ(turned.call(), 0);
    expectNear(both.outDirection(), turned.outDirection(), 1e-12, "half turn");
}

TEST(SurfaceTrace, NoFieldSendsUnitSAndWritesAZeroField) {
    ModelsFolder models;
    SurfaceRecords r = realTrace("transmission.gswm", {3, 4, 0}, {0, 0, 1});
    r.param(4, 17);  // logging and verbose tracing
    ASSERT_EQ(r.call(), 0);
    EXPECT_FALSE(getLogger().isVerbose());
    expectNear(r.outField(), {0.0, 0.0, 0.0}, 0.0, "field");
    expectNear(r.outDirection(), {0, 0, 1}, 1e-12, "direction");
    EXPECT_EQ(models.count("[interactionReal] No electric field data. Skip log for this ray."), 1u);
    EXPECT_EQ(models.count("[interactionReal] Start"), 0u);
}

TEST(SurfaceTrace, RaysThatLeaveNothingKeepTheRecords) {
    ModelsFolder models;
    struct Case {
        std::string name;
        std::string model;
        Vec3 start, dir;
        double c;
        int order, checkIndex;
        double indexAfter;
        int expected;
        std::string line;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"outside the conic", "transmission.gswm", {2.5, 0, 0}, {0, 0, 1}, 0.5, 0, 0, 1.0, 1,
         "[interactionReal] Ray missed."},
        {"no convergence", "transmission.gswm", {1.9, 0, 0}, {0.3, 0, std::sqrt(0.91)}, 0.5, 0, 0,
         1.0, 1, "[interactionReal] Cannot converge when finding ray-surface interception."},
        {"parallel to the plane", "transmission.gswm", {3, 4, 0}, {1, 0, 0}, 0.01, 0, 0, 1.0, 1,
         "[interactionReal] Ray missed."},
        {"NaN direction", "transmission.gswm", {3, 4, 0}, {nan, 0, nan}, 0.01, 0, 0, 1.0, 1,
         "[interactionReal] Ray missed."},
        {"order not in the model", "transmission.gswm", {3, 4, 0}, {0, 0, 1}, 0.01, 7, 0, 1.0,
         -1, "[interactionReal] Cannot diffract rays. Absorbed."},
        {"index check fails", "transmission.gswm", {3, 4, 0}, {0, 0, 1}, 0.01, 0, 2, 1.5, -1,
         "Exception: Cannot do real raytracing. -> Unknown erorr."},
    };
    for (const Case& k : cases) {
        SurfaceRecords r = realTrace(k.model, k.start, k.dir, k.c);
        r.param(4, 1).param(1, k.order).param(7, k.checkIndex).indices(1.0, k.indexAfter);
        r.field({cplx(1, 0), 0.0, 0.0});
        // Build the surface first, so that the records below hold only this ray's traces.
        SurfaceRecords warm = realTrace(k.model, {0, 0, 0}, {0, 0, 1});
        warm.param(4, 1).call();
        const auto ray = r.rayBytes();
        const auto fixed = r.fixedBytes();
        const std::size_t before = models.count(k.line);
        EXPECT_EQ(r.call(), k.expected) << k.name;
        EXPECT_EQ(r.rayBytes(), ray) << k.name;
        EXPECT_EQ(r.fixedBytes(), fixed) << k.name;
        EXPECT_EQ(models.count(k.line), before + 1) << k.name;
    }
}

TEST(SurfaceTrace, NonZeroResultsAreTracedVerbose) {
    ModelsFolder models;
    SurfaceRecords r = realTrace("transmission.gswm", {2.5, 0, 0}, {0, 0, 1}, 0.5);
    r.param(4, 17).field({cplx(1, 0), 0.0, 0.0});
    EXPECT_EQ(r.call(), 1);
    EXPECT_EQ(models.count("[LtxSurf] Return with non-zero code: 1"), 1u);
    EXPECT_EQ(models.count("[interactionReal] is_plane: False"), 1u);
}

}  // namespace
