// Grazing rays and directions of any length, on every path of a ray and from both sides: the
// plain interface between the cells of a map, the orders drawn by power (with and without a
// map) and an asked order. The answer's code names what its direction shows (reflected: z
// turned over; transmitted: z kept), also when z is far too small for a product of two z
// components to keep its sign; a direction of any length traces as its unit vector, and every
// outgoing direction is a unit vector. Each answer is checked against the closed forms of the
// unit vector: the mirror image, Snell's law and the Fresnel coefficients, and the grating
// equation.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map_host_support.h"

namespace {

using gorvane_host::HostPlugin;
using maphost::Answer;
using maphost::Surface;
using raytest::cplx;
using raytest::deg;

constexpr double kLambdaNm = 600.0;  // the grating's wavelength
constexpr double kPeriod = 1.0;      // micrometres, lines along y
constexpr double kNLower = 1.5, kNUpper = 1.0;

// The grating of the ray tests, with incidences up to 90 degrees so that grazing rays fall on
// its data: every order carries its power fraction of any field, unchanged in S/P.
raytest::GratingRecipe grazingGrating() {
    raytest::GratingRecipe g;
    g.period = kPeriod;
    g.wave = kLambdaNm / 1000.0;
    g.n_lower = kNLower;
    g.n_upper = kNUpper;
    g.theta_deg = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    return g;
}

// Cell 0 on the right three node columns (x from 0.3 to 0.7 mm), none on the left two: a hit
// at x = 0 lies between cells, one at x = 0.6 on the grating.
fixtures::GmapFileRecipe halfMap(const std::string& track) {
    fixtures::GmapFileRecipe m;
    m.gswm_track_id = track;
    m.interpolate_over_spatial_coordinate = true;
    m.cx = 0.3;
    m.cy = -0.1;
    m.dx = 0.2;
    m.dy = 0.2;
    m.cell_type_map = Eigen::MatrixXi::Constant(4, 5, 0);
    m.cell_type_map.leftCols(2).setConstant(-1);
    return m;
}
constexpr double kGapX = 0.0, kCellX = 0.6, kHitY = -0.25;

// The media of a ray travelling up (+z) start in the glass below, down in the air above.
double nBefore(const Eigen::Vector3d& u) { return u.z() > 0 ? kNLower : kNUpper; }
double nAfter(const Eigen::Vector3d& u) { return u.z() > 0 ? kNUpper : kNLower; }

bool turnedOver(const Eigen::Vector3d& out, const Eigen::Vector3d& in) {
    return std::signbit(out.z()) != std::signbit(in.z());
}

// A direction is checked component by component, z relative to its own size: at grazing
// incidence the whole answer lies in z's sign and digits.
void expectDirection(const Eigen::Vector3d& got, const Eigen::Vector3d& want, const char* what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-12) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-12) << what;
    EXPECT_NEAR(got.z(), want.z(), 1e-12 * std::max(std::abs(want.z()), 1e-300)) << what;
    EXPECT_EQ(std::signbit(got.z()), std::signbit(want.z())) << what;
    EXPECT_NEAR(got.norm(), 1.0, 1e-15) << what << ": not a unit vector";
}

// One answer of the plain interface for unit direction u from n1 into n2: the mirror image or
// Snell's refraction, the normalised Fresnel field, and R + T as energy (both outcomes open).
void expectPlainInterface(const Answer& a, const Eigen::Vector3d& u, double n1, double n2,
                          cplx Es, cplx Ep) {
    ASSERT_TRUE(a.result == 1 || a.result == -1) << a.result;
    const bool reflected = a.result == -1;
    EXPECT_EQ(reflected, turnedOver(a.dir, u)) << "the code names another side than the direction";
    const raytest::Interface f = raytest::fresnel(n1, n2, std::abs(u.z()));
    const double R = std::norm(f.rs * Es) + std::norm(f.rp * Ep);
    const double T = std::norm(f.ts * Es) + std::norm(f.tp * Ep);
    EXPECT_NEAR(a.energy, R + T, 1e-12 * (R + T));
    cplx es, ep;
    if (reflected) {
        expectDirection(a.dir, {u.x(), u.y(), -u.z()}, "mirror image");
        es = f.rs * Es / std::sqrt(R);
        ep = f.rp * Ep / std::sqrt(R);
    } else {
        ASSERT_FALSE(f.tir) << "transmitted beyond the critical angle";
        const double k = n1 / n2;
        const double c = std::sqrt(1.0 - k * k * (1.0 - u.z() * u.z()));
        expectDirection(a.dir, {k * u.x(), k * u.y(), std::copysign(c, u.z())}, "Snell");
        es = f.ts * Es / std::sqrt(T);
        ep = f.tp * Ep / std::sqrt(T);
    }
    EXPECT_NEAR(std::abs(a.Es - es), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(a.Ep - ep), 0.0, 1e-12);
}

// Order m of the grating for unit direction u: the mirror image and Snell's law for the zero
// order, the grating equation n_out sin = n_in sin + m lambda / period otherwise. z = 0: the
// order does not propagate.
Eigen::Vector3d orderDirection(const Eigen::Vector3d& u, int m, bool reflected) {
    const double n1 = nBefore(u), nOut = reflected ? n1 : nAfter(u);
    const double side = (u.z() > 0) != reflected ? 1.0 : -1.0;
    if (m == 0 && reflected) return {u.x(), u.y(), -u.z()};
    const double ux = (n1 * u.x() + m * kLambdaNm / 1000.0 / kPeriod) / nOut;
    const double uy = n1 * u.y() / nOut;
    const double c2 = m == 0 ? 1.0 - (n1 / nOut) * (n1 / nOut) * (1.0 - u.z() * u.z())
                             : 1.0 - ux * ux - uy * uy;
    return {ux, uy, c2 > 0 ? side * std::sqrt(c2) : 0.0};
}

// One answer drawn from the orders for unit direction u: some order m = -2..2 of the kind its
// code names leaves in that direction, with the incident power (a lossless grating) and the
// incident S/P field, normalised.
void expectSomeOrder(const Answer& a, const Eigen::Vector3d& u, cplx Es, cplx Ep) {
    ASSERT_TRUE(a.result == 6 || a.result == -6) << a.result;
    const bool reflected = a.result == -6;
    EXPECT_EQ(reflected, turnedOver(a.dir, u)) << "the code names another side than the direction";
    int match = -99;
    for (int m = -2; m <= 2; ++m) {
        const Eigen::Vector3d d = orderDirection(u, m, reflected);
        if (d.z() != 0.0 && (a.dir - d).norm() < 1e-9) match = m;
    }
    ASSERT_NE(match, -99) << "no order leaves in (" << a.dir.transpose() << ")";
    expectDirection(a.dir, orderDirection(u, match, reflected), "order");
    const double p_in = std::norm(Es) + std::norm(Ep);
    EXPECT_NEAR(a.energy, p_in, 1e-12 * p_in);
    EXPECT_NEAR(std::abs(a.Es - Es / std::sqrt(p_in)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(a.Ep - Ep / std::sqrt(p_in)), 0.0, 1e-12);
}

// The grating loaded by the host twice: alone, and with the half map.
class RayDirection : public ::testing::Test {
protected:
    RayDirection() {
        const gorvane_test::ModelRecipe model = raytest::gratingModelRecipe(grazingGrating());
        const fixtures::GswmFileRecipe file = maphost::fileRecipe(model);
        const fixtures::GmapFileRecipe map = halfMap(model.track_id);
        mapped_ = std::make_unique<Surface>(plugin_,
                                            maphost::writeSurface(dir_, "half", file, &map));
        plain_ = std::make_unique<Surface>(plugin_,
                                           maphost::writeSurface(dir_, "plain", file, nullptr));
        inProcess_ = raytest::surfaceOf(model);
    }

    Answer trace(const Surface& s, const Eigen::Vector3d& given, const Eigen::Vector3d& u,
                 double x) const {
        return maphost::trace(plugin_, s, given, kLambdaNm, kEs, kEp, nBefore(u), nAfter(u), x,
                              kHitY);
    }

    // The asked order (kind, m) through the two-argument form; deterministic.
    Answer asked(const Eigen::Vector3d& given, const Eigen::Vector3d& u, GSWM::RT rt, int m) {
        raytest::TestRay ray(given, kLambdaNm, kEs, kEp, nBefore(u), nAfter(u));
        TraceSettings t;
        t.check_index = 0;
        t.ask_specific_order = true;
        t.rt = rt;
        t.order.resize(1, 2);
        t.order << m, 0;
        Answer a;
        a.result = inProcess_->Interaction_V2(&ray.rec, t);
        a.dir = ray.out();
        a.Es = ray.Es();
        a.Ep = ray.Ep();
        a.energy = ray.rec.energy;
        return a;
    }

    // Every path for the direction `given`, whose unit vector is u.
    void expectEveryPath(const Eigen::Vector3d& given, const Eigen::Vector3d& u) {
        int gapReflected = 0, orders = 0;
        for (int i = 0; i < 40; ++i) {
            const Answer gap = trace(*mapped_, given, u, kGapX);
            expectPlainInterface(gap, u, nBefore(u), nAfter(u), kEs, kEp);
            gapReflected += gap.result == -1;
            for (const Surface* s : {mapped_.get(), plain_.get()}) {
                const Answer a = trace(*s, given, u, s == plain_.get() ? 0.0 : kCellX);
                if (a.result == 0) continue;  // an order that does not propagate was drawn
                ++orders;
                expectSomeOrder(a, u, kEs, kEp);
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_GT(orders, 0);
        // Beyond the critical angle the interface always reflects.
        const double k = nBefore(u) / nAfter(u);
        if (k * k * (1.0 - u.z() * u.z()) > 1.0) {
            EXPECT_EQ(gapReflected, 40);
        }

        // An asked order of a lossless grating carries its share of the incident power.
        const raytest::GratingRecipe g = grazingGrating();
        double total = 0.0;
        for (double f : g.fracR) total += f;
        for (double f : g.fracT) total += f;
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            for (int m : {-1, 0}) {
                SCOPED_TRACE(testing::Message() << (rt == GSWM::REFLECTION ? "asked R " : "asked T ") << m);
                const bool reflected = rt == GSWM::REFLECTION;
                const Eigen::Vector3d want = orderDirection(u, m, reflected);
                const Answer a = asked(given, u, rt, m);
                if (want.z() == 0.0) {
                    EXPECT_EQ(a.result, 0) << "an order that does not propagate";
                    continue;
                }
                ASSERT_EQ(a.result, reflected ? -6 : 6);
                EXPECT_EQ(reflected, turnedOver(a.dir, u));
                expectDirection(a.dir, want, "asked order");
                const double frac = (reflected ? g.fracR : g.fracT)[m + 2];
                const double p_in = std::norm(kEs) + std::norm(kEp);
                EXPECT_NEAR(a.energy, frac / total * p_in, 1e-12);
            }
    }

    const cplx kEs{0.6, 0.3}, kEp{-0.2, 0.7};
    HostPlugin plugin_;
    plugin_test::TempDir dir_;
    std::unique_ptr<Surface> mapped_, plain_;
    std::unique_ptr<GratingSurface> inProcess_;
};

// z far below the square root of the smallest double, where z_in * z_out is 0: the code still
// follows the direction, from both sides and at both index steps (partial reflection into the
// denser medium, total reflection out of it).
TEST_F(RayDirection, GrazingRaysAreNamedByTheirDirection) {
    for (double z : {1e-300, -1e-300, 1e-170, -1e-170, 1e-10, -1e-10}) {
        for (const Eigen::Vector3d& u : {Eigen::Vector3d(0.6, 0.8, z), Eigen::Vector3d(-1.0, 0.0, z)}) {
            SCOPED_TRACE(testing::Message() << "direction " << u.transpose());
            expectEveryPath(u, u);
            if (HasFatalFailure()) return;
        }
        // The same grazing direction with the other media on the plain interface: from the
        // air into the glass going up, out of the glass going down.
        const Eigen::Vector3d u(0.6, 0.8, z);
        const double n1 = z > 0 ? kNUpper : kNLower, n2 = z > 0 ? kNLower : kNUpper;
        for (int i = 0; i < 40; ++i) {
            const Answer a = maphost::trace(plugin_, *mapped_, u, kLambdaNm, kEs, kEp, n1, n2,
                                            kGapX, kHitY);
            SCOPED_TRACE(testing::Message() << "other media, z " << z);
            expectPlainInterface(a, u, n1, n2, kEs, kEp);
            if (HasFatalFailure()) return;
        }
    }
}

// A direction of any finite length answers as its unit vector on every path: scales whose
// squares overflow (2^1000) or underflow (2^-1000), and the plain ones, among them (3, 4, 12)
// up and down.
TEST_F(RayDirection, AnyLengthTracesAsTheUnitVector) {
    const Eigen::Vector3d units[] = {
        Eigen::Vector3d(3, 4, 12) / 13.0, Eigen::Vector3d(3, 4, -12) / 13.0,
        raytest::direction(deg(35), deg(50), true), raytest::direction(deg(35), deg(50), false),
        raytest::direction(deg(70), deg(-120), true),  // beyond the critical angle in the glass
    };
    for (const Eigen::Vector3d& u : units)
        for (double scale : {1.0, 13.0, 1e-3, 0x1p1000, 0x1p-1000}) {
            SCOPED_TRACE(testing::Message() << "direction " << u.transpose() << " times " << scale);
            expectEveryPath(scale * u, u);
            if (HasFatalFailure()) return;
        }
}

}  // namespace
