// The plain-interface answer: Snell's law, Fresnel powers, the random split between reflection
// and transmission, total internal reflection and the cases where no ray leaves. Expected
// values come from textbook closed forms and Maxwell's boundary conditions.
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ray_support.h"
#include "sub-wavelength-halcyne_ray.h"

namespace {

using raytest::cplx;
using raytest::deg;

struct Outcome {
    Eigen::Vector3d dir;
    cplx Es, Ep;
    double energy;
};

Outcome refract(double n1, double n2, const Eigen::Vector3d& u, cplx Es, cplx Ep, bool isR,
                bool isT, double rand) {
    Outcome o{u, Es, Ep, -1.0};
    double esr = Es.real(), esi = Es.imag(), epr = Ep.real(), epi = Ep.imag();
    refraction(n1, n2, o.dir.x(), o.dir.y(), o.dir.z(), esr, esi, epr, epi, o.energy, isR, isT,
               rand);
    o.Es = {esr, esi};
    o.Ep = {epr, epi};
    return o;
}

void expectNear(cplx a, cplx b, double tol, const char* what) {
    EXPECT_NEAR(a.real(), b.real(), tol) << what;
    EXPECT_NEAR(a.imag(), b.imag(), tol) << what;
}

// Rays below the critical angle, both directions of travel, S, P and mixed fields.
struct Case {
    double n1, n2, theta_deg, phi_deg;
    bool up;
    cplx Es, Ep;
};

const Case kCases[] = {
    {1.5, 1.0, 30, 0, true, {1, 0}, {0, 0}},       // glass to air, S
    {1.5, 1.0, 30, 45, true, {0, 0}, {0, 1}},      // glass to air, P
    {1.0, 1.5, 60, -120, true, {0.6, 0}, {0, 0.8}},  // air to glass, mixed, circular-ish
    {1.0, 1.5, 75, 200, false, {0.3, -0.2}, {-0.5, 0.4}},  // travelling down
    {1.33, 1.52, 10, 90, false, {2.0, 0}, {1.0, 1.0}},     // water to glass, field of power 6
    {1.5, 1.0, 0, 0, true, {0.7, 0.1}, {0.2, -0.3}},       // normal incidence
};

TEST(FresnelRefraction, EachOutcomeFollowsSnellAndFresnel) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.n1 << " -> " << c.n2 << " at " << c.theta_deg
                                        << " deg, up " << c.up);
        const Eigen::Vector3d u = raytest::direction(deg(c.theta_deg), deg(c.phi_deg), c.up);
        const raytest::Interface f = raytest::fresnel(c.n1, c.n2, std::cos(deg(c.theta_deg)));
        const double p_in = std::norm(c.Es) + std::norm(c.Ep);
        const double R = std::norm(f.rs * c.Es) + std::norm(f.rp * c.Ep);
        const double T = std::norm(f.ts * c.Es) + std::norm(f.tp * c.Ep);
        EXPECT_NEAR(R + T, p_in, 1e-12 * p_in) << "lossless interface";

        const Outcome r = refract(c.n1, c.n2, u, c.Es, c.Ep, true, false, 0.5);
        EXPECT_NEAR((r.dir - Eigen::Vector3d(u.x(), u.y(), -u.z())).norm(), 0.0, 1e-15);
        EXPECT_NEAR(r.energy, R, 1e-12);
        expectNear(r.Es, f.rs * c.Es / std::sqrt(R), 1e-12, "reflected S");
        expectNear(r.Ep, f.rp * c.Ep / std::sqrt(R), 1e-12, "reflected P");

        const Outcome t = refract(c.n1, c.n2, u, c.Es, c.Ep, false, true, 0.5);
        // Snell: the tangential wave vector is kept, the direction stays a unit vector on the
        // side it travels to.
        EXPECT_NEAR(c.n2 * t.dir.x(), c.n1 * u.x(), 1e-14);
        EXPECT_NEAR(c.n2 * t.dir.y(), c.n1 * u.y(), 1e-14);
        EXPECT_NEAR(t.dir.norm(), 1.0, 1e-14);
        EXPECT_EQ(t.dir.z() > 0, c.up);
        EXPECT_NEAR(t.energy, T, 1e-12);
        expectNear(t.Es, f.ts * c.Es / std::sqrt(T), 1e-12, "transmitted S");
        expectNear(t.Ep, f.tp * c.Ep / std::sqrt(T), 1e-12, "transmitted P");
        for (const Outcome* o : {&r, &t})
            EXPECT_NEAR(std::norm(o->Es) + std::norm(o->Ep), 1.0, 1e-12) << "unit field";
    }
}

// Tangential E and H are continuous across the interface for the coefficients in the S/P triad
// basis (amplitude transmission = t without its power factor), for rays going up and down.
TEST(FresnelRefraction, CoefficientsSatisfyBoundaryConditions) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.n1 << " -> " << c.n2 << " at " << c.theta_deg);
        const Eigen::Vector3d ui = raytest::direction(deg(c.theta_deg), deg(c.phi_deg), c.up);
        const double N1 = ui.z();
        const double s = (c.n1 / c.n2) * (c.n1 / c.n2) * (1.0 - N1 * N1);
        const double N2 = std::copysign(std::sqrt(1.0 - s), N1);
        const Eigen::Vector3d ur(ui.x(), ui.y(), -ui.z());
        const Eigen::Vector3d ut(ui.x() * c.n1 / c.n2, ui.y() * c.n1 / c.n2, N2);
        const double pf = std::sqrt(std::abs(c.n2 * N2 / (c.n1 * N1)));

        const Eigen::Vector3cd Ei = raytest::labField(ui, c.Es, c.Ep);
        const Eigen::Vector3cd Er = raytest::labField(ur, Fresnel_rs(c.n1, c.n2, N1, N2) * c.Es,
                                                      Fresnel_rp(c.n1, c.n2, N1, N2) * c.Ep);
        const Eigen::Vector3cd Et = raytest::labField(ut, Fresnel_ts(c.n1, c.n2, N1, N2) / pf * c.Es,
                                                      Fresnel_tp(c.n1, c.n2, N1, N2) / pf * c.Ep);
        const Eigen::Vector3cd Hi = c.n1 * ui.cast<cplx>().cross(Ei);
        const Eigen::Vector3cd Hr = c.n1 * ur.cast<cplx>().cross(Er);
        const Eigen::Vector3cd Ht = c.n2 * ut.cast<cplx>().cross(Et);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(std::abs(Ei(k) + Er(k) - Et(k)), 0.0, 1e-12) << "E tangential " << k;
            EXPECT_NEAR(std::abs(Hi(k) + Hr(k) - Ht(k)), 0.0, 1e-12) << "H tangential " << k;
        }
    }
}

// Linear light at +45 degrees from a plain mirror at normal incidence comes back at +45
// degrees in the lab frame (E tangential is reversed as a whole, never one component of it).
TEST(FresnelRefraction, MirrorKeepsLinearPolarisationAngle) {
    const Eigen::Vector3d u(0, 0, 1);
    Eigen::Vector3d S, P;
    raytest::spBasis(u, S, P);
    const Eigen::Vector3d E = Eigen::Vector3d(1, 1, 0).normalized();
    const Outcome r = refract(1.0, 1.5, u, E.dot(S), E.dot(P), true, false, 0.0);
    const Eigen::Vector3cd Er = raytest::labField(r.dir, r.Es, r.Ep);
    // r = (1 - 1.5) / (1 + 1.5) < 0 and the field is normalised: exactly -E.
    for (int k = 0; k < 3; ++k) expectNear(Er(k), -E(k), 1e-15, "reflected field");
}

TEST(FresnelRefraction, NormalIncidenceFromGlassIntoAir) {
    const Eigen::Vector3d up(0, 0, 1);
    // Both outcomes open: either way the energy is R + T, the incident power.
    const Outcome t = refract(1.5, 1.0, up, 1.0, 0.0, true, true, 0.5);
    EXPECT_EQ(t.dir, up);
    EXPECT_NEAR(t.energy, 1.0, 1e-15);
    expectNear(t.Es, 1.0, 1e-15, "S");
    const Outcome r = refract(1.5, 1.0, up, 1.0, 0.0, true, true, 0.01);
    EXPECT_EQ(r.dir, Eigen::Vector3d(0, 0, -1));
    EXPECT_NEAR(r.energy, 1.0, 1e-15);
    expectNear(r.Es, 1.0, 1e-15, "S");  // rs = 0.2 > 0, normalised
    // One outcome asked for: its own power fraction.
    EXPECT_NEAR(refract(1.5, 1.0, up, 1.0, 0.0, false, true, 0.5).energy, 0.96, 1e-15);
    EXPECT_NEAR(refract(1.5, 1.0, up, 1.0, 0.0, true, false, 0.5).energy, 0.04, 1e-15);
    // Equal media reflect nothing (up to rounding): transmitted for any rand above 0.
    const Outcome same = refract(1.2, 1.2, raytest::direction(deg(40), deg(10), false), 0.6,
                                 cplx(0, 0.8), true, true, 1e-12);
    EXPECT_NEAR((same.dir - raytest::direction(deg(40), deg(10), false)).norm(), 0.0, 1e-15);
    EXPECT_NEAR(same.energy, 1.0, 1e-15);
}

// Both outcomes open: reflection with probability R / (R + T), energy R + T on every ray, so
// the mean reflected energy is R and the mean transmitted energy T.
TEST(FresnelRefraction, RandomSplitIsUnbiased) {
    const double n1 = 1.5, n2 = 1.0, theta = deg(38);  // R about 0.2 for this mix
    const Eigen::Vector3d u = raytest::direction(theta, deg(25), true);
    const cplx Es(0.8, 0.1), Ep(0.3, -0.5);
    const raytest::Interface f = raytest::fresnel(n1, n2, std::cos(theta));
    const double R = std::norm(f.rs * Es) + std::norm(f.rp * Ep);
    const double T = std::norm(f.ts * Es) + std::norm(f.tp * Ep);
    const double pR = R / (R + T);

    // Either side of the threshold.
    EXPECT_LT(refract(n1, n2, u, Es, Ep, true, true, pR * (1 - 1e-12)).dir.z(), 0.0);
    EXPECT_GT(refract(n1, n2, u, Es, Ep, true, true, pR * (1 + 1e-12)).dir.z(), 0.0);

    const raytest::TestSeed seed;
    std::mt19937_64 gen(seed.value());
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    const int n = 200000;
    double reflected = 0.0, energyR = 0.0, energyT = 0.0;
    for (int i = 0; i < n; ++i) {
        const Outcome o = refract(n1, n2, u, Es, Ep, true, true, uni(gen));
        ASSERT_NEAR(o.energy, R + T, 1e-12);
        if (o.dir.z() < 0) {
            reflected += 1.0;
            energyR += o.energy;
        } else {
            energyT += o.energy;
        }
    }
    EXPECT_LT(raytest::chi2({reflected, n - reflected}, {pR, 1.0 - pR}), raytest::chi2Bound(1));
    // Energies follow from the counts; the estimator's means are R and T.
    EXPECT_NEAR(energyR / n, R, 6.0 * (R + T) * std::sqrt(pR * (1 - pR) / n));
    EXPECT_NEAR(energyT / n, T, 6.0 * (R + T) * std::sqrt(pR * (1 - pR) / n));
}

// Beyond the critical angle the whole field comes back with the incident power; the phases
// are those of the complex coefficients.
TEST(FresnelRefraction, TotalInternalReflection) {
    const double n1 = 1.5, n2 = 1.0;
    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        const Eigen::Vector3d u = raytest::direction(deg(60), deg(-30), up);
        const cplx Es(0.6, 0.2), Ep(-0.4, 0.5);
        const double p_in = std::norm(Es) + std::norm(Ep);
        const raytest::Interface f = raytest::fresnel(n1, n2, std::cos(deg(60)));
        ASSERT_TRUE(f.tir);
        for (double rand : {0.0, 0.5, 0.999999}) {
            for (bool isT : {true, false}) {
                const Outcome r = refract(n1, n2, u, Es, Ep, true, isT, rand);
                EXPECT_NEAR((r.dir - Eigen::Vector3d(u.x(), u.y(), -u.z())).norm(), 0.0, 1e-15);
                EXPECT_NEAR(r.energy, p_in, 1e-12);
                expectNear(r.Es, f.rs * Es / std::sqrt(p_in), 1e-12, "S");
                expectNear(r.Ep, f.rp * Ep / std::sqrt(p_in), 1e-12, "P");
            }
        }
        // Only transmission asked for: nothing leaves, and nothing is changed.
        const Outcome t = refract(n1, n2, u, Es, Ep, false, true, 0.5);
        EXPECT_EQ(t.energy, 0.0);
        EXPECT_EQ(t.dir, u);
        EXPECT_EQ(t.Es, Es);
        EXPECT_EQ(t.Ep, Ep);
    }
}

// Cases without an outgoing ray: energy 0, and the ray left as it came (never a direction that
// is not a unit vector).
TEST(FresnelRefraction, NoRayLeavesWithoutAnError) {
    struct NoRay {
        const char* what;
        double n1, n2;
        Eigen::Vector3d u;
        cplx Es, Ep;
        bool isR, isT;
    };
    const NoRay cases[] = {
        {"zero field", 1.5, 1.0, raytest::direction(deg(20), 0, true), 0.0, 0.0, true, true},
        {"grazing", 1.5, 1.0, Eigen::Vector3d(1, 0, 0), 1.0, 0.0, true, true},
        {"grazing, minus zero", 1.0, 1.5, Eigen::Vector3d(0, 1, -0.0), 1.0, 0.0, true, true},
        {"no index on the far side", 1.5, 0.0, raytest::direction(deg(20), 0, true), 1.0, 0.0,
         true, true},
        {"nothing reflected between equal media", 1.3, 1.3, raytest::direction(deg(20), 0, true),
         1.0, 0.0, true, false},
        {"critical angle, transmission only", 1.5, 1.0,
         raytest::direction(std::asin(1.0 / 1.5), 0, true), 1.0, 0.0, false, true},
    };
    for (const NoRay& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = refract(c.n1, c.n2, c.u, c.Es, c.Ep, c.isR, c.isT, 0.5);
        EXPECT_EQ(o.energy, 0.0);
        EXPECT_EQ(o.dir, c.u);
        EXPECT_EQ(o.Es, c.Es);
        EXPECT_EQ(o.Ep, c.Ep);
    }
}

TEST(FresnelRefraction, NeitherOutcomeAllowedIsARegisteredFailure) {
    double L = 0, M = 0, N = 1, esr = 1, esi = 0, epr = 0, epi = 0, energy = 0;
    try {
        refraction(1.5, 1.0, L, M, N, esr, esi, epr, epi, energy, false, false, 0.5);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_GT(code, 0);
        EXPECT_EQ(raytest::errorText(code), L"[refract] Unknwon error.");
    }
}

}  // namespace
