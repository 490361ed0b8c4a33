// A model whose only order (0, 0) carries a plain interface's Fresnel coefficients must trace
// exactly like that interface: mirror and Snell directions, the reflected share of rays equal
// to R, energy equal to the input power (lossless), a unit outgoing field equal to the
// normalised Fresnel field - from both sides, for S, P and mixed light, whichever basis the
// model is interpolated in, and (single-phi model) at azimuths other than the sampled one.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ray_support.h"

namespace {

using raytest::cplx;
using raytest::deg;
using raytest::TestRay;

constexpr double kLambdaNm = 550.0;  // the recipes' wavelength

struct Traced {
    int result;
    Eigen::Vector3d dir;
    cplx Es, Ep;
    double energy;
};

Traced trace(GratingSurface& s, const Eigen::Vector3d& u, cplx Es, cplx Ep, double n1,
             double n2) {
    TestRay ray(u, kLambdaNm, Es, Ep, n1, n2);
    const int result = s.Interaction_V2(&ray.rec);
    return {result, ray.out(), ray.Es(), ray.Ep(), ray.rec.energy};
}

struct Pol {
    const char* name;
    cplx Es, Ep;
};
const Pol kPols[] = {{"S", {1.0, 0.0}, {0.0, 0.0}},
                     {"P", {0.0, 0.0}, {0.0, -1.3}},
                     {"mixed", {0.6, 0.3}, {-0.2, 0.7}}};

// Traces `n` rays of one kind and checks every ray against the interface with coefficients f
// at this incidence, then the share of reflected rays against R / (R + T).
void expectInterface(GratingSurface& s, const Eigen::Vector3d& u, const Pol& pol, double n1,
                     double n2, const raytest::Interface& f, int n, double tol) {
    const raytest::TestSeed seed;
    const double p_in = std::norm(pol.Es) + std::norm(pol.Ep);
    const double R = std::norm(f.rs * pol.Es) + std::norm(f.rp * pol.Ep);
    const double T = std::norm(f.ts * pol.Es) + std::norm(f.tp * pol.Ep);
    ASSERT_NEAR(R + T, p_in, 1e-12 * p_in);
    const Eigen::Vector3d mirror(u.x(), u.y(), -u.z());
    const double k = n1 / n2;
    const double st2 = k * k * (u.x() * u.x() + u.y() * u.y());
    const Eigen::Vector3d snell(k * u.x(), k * u.y(), std::copysign(std::sqrt(1.0 - st2), u.z()));

    int reflected = 0;
    for (int i = 0; i < n; ++i) {
        const Traced t = trace(s, u, pol.Es, pol.Ep, n1, n2);
        ASSERT_TRUE(t.result == -6 || t.result == 6) << t.result;
        const bool refl = t.result == -6;
        reflected += refl;
        ASSERT_NEAR((t.dir - (refl ? mirror : snell)).norm(), 0.0, 1e-12) << "direction";
        ASSERT_NEAR(t.energy, p_in, 1e-12 * p_in) << "energy";
        ASSERT_NEAR(std::norm(t.Es) + std::norm(t.Ep), 1.0, 1e-12) << "unit field";
        const double norm = std::sqrt(refl ? R : T);
        const cplx es = (refl ? f.rs : f.ts) * pol.Es / norm;
        const cplx ep = (refl ? f.rp : f.tp) * pol.Ep / norm;
        ASSERT_NEAR(std::abs(t.Es - es), 0.0, tol) << (refl ? "reflected" : "transmitted") << " S";
        ASSERT_NEAR(std::abs(t.Ep - ep), 0.0, tol) << (refl ? "reflected" : "transmitted") << " P";
    }
    const double pR = R / p_in;
    if (pR == 0.0 || pR == 1.0) {
        EXPECT_EQ(reflected, pR == 1.0 ? n : 0);
    } else {
        const double x2 = raytest::chi2({double(reflected), double(n - reflected)}, {pR, 1 - pR});
        EXPECT_LT(x2, raytest::chi2Bound(1)) << reflected << " of " << n << ", R " << pR;
    }
}

// Incidences on the model's grid: theta up to 70 degrees (beyond the critical angle from
// glass), azimuths on the phi samples.
TEST(RayInterface, BehavesAsTheInterfaceInEveryBasis) {
    for (const char* basis : {"SP", "XY"}) {
        raytest::InterfaceRecipe recipe;
        recipe.interp_basis = basis;
        auto s = raytest::surfaceOf(raytest::interfaceModelRecipe(recipe));
        ASSERT_EQ(s->is_pol_interp_XY(), std::string(basis) == "XY");
        for (bool fromLower : {true, false}) {
            const double n1 = fromLower ? recipe.n_lower : recipe.n_upper;
            const double n2 = fromLower ? recipe.n_upper : recipe.n_lower;
            for (double theta : {0.0, 20.0, 50.0, 70.0}) {
                for (double phi : {0.0, 60.0, -120.0}) {
                    const raytest::Interface f = raytest::fresnel(n1, n2, std::cos(deg(theta)));
                    for (const Pol& pol : kPols) {
                        SCOPED_TRACE(testing::Message()
                                     << basis << (fromLower ? " from below" : " from above")
                                     << " theta " << theta << " phi " << phi << " " << pol.name);
                        expectInterface(*s, raytest::direction(deg(theta), deg(phi), fromLower),
                                        pol, n1, n2, f, 3000, 1e-9);
                    }
                }
            }
        }
    }
}

// A model measured only at normal incidence and one azimuth (30 degrees) describes every
// azimuth: rays at normal incidence and slightly off it, from any azimuth, leave with the
// normal-incidence Fresnel field. Off normal, 0.2 degrees keeps both the incident and the
// refracted direction outside the band around the normal where S/P fall back to azimuth 0;
// there the refraction angle differs from the incidence angle by parts in 10^5 (the X/Y
// round trip sees that), which bounds the tolerance.
TEST(RayInterface, SinglePhiModelHoldsAtEveryAzimuth) {
    for (const char* basis : {"Auto", "SP", "XY"}) {
        raytest::InterfaceRecipe recipe;
        recipe.theta_deg = {0.0};
        recipe.phi_deg = {30.0};
        recipe.interp_basis = basis;
        auto s = raytest::surfaceOf(raytest::interfaceModelRecipe(recipe));
        for (bool fromLower : {true, false}) {
            const double n1 = fromLower ? recipe.n_lower : recipe.n_upper;
            const double n2 = fromLower ? recipe.n_upper : recipe.n_lower;
            const raytest::Interface f = raytest::fresnel(n1, n2, 1.0);
            for (double theta : {0.0, 0.2}) {
                for (double phi : {0.0, 30.0, 47.0, 90.0, 180.0, -100.0}) {
                    for (const Pol& pol : kPols) {
                        SCOPED_TRACE(testing::Message()
                                     << basis << (fromLower ? " from below" : " from above")
                                     << " theta " << theta << " phi " << phi << " " << pol.name);
                        expectInterface(*s, raytest::direction(deg(theta), deg(phi), fromLower),
                                        pol, n1, n2, f, 400, theta == 0.0 ? 1e-12 : 3e-5);
                    }
                }
            }
        }
    }
}

// A model that is not lossless leaves the total power of the two orders as energy.
TEST(RayInterface, LossyModelCarriesTheInterfacePower) {
    raytest::InterfaceRecipe recipe;
    recipe.lossless = false;
    gorvane_test::ModelRecipe model = raytest::interfaceModelRecipe(recipe);
    // Half the power is absorbed: every amplitude scaled by sqrt(1/2).
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            model.far(fb, rt) = model.far(fb, rt) * std::complex<double>(std::sqrt(0.5), 0.0);
    auto s = raytest::surfaceOf(model);
    const Eigen::Vector3d u = raytest::direction(deg(20), deg(60), true);
    for (int i = 0; i < 200; ++i) {
        const Traced t = trace(*s, u, cplx(0.6, 0.3), cplx(-0.2, 0.7), 1.5, 1.0);
        ASSERT_TRUE(t.result == 6 || t.result == -6);
        EXPECT_NEAR(t.energy, 0.5 * (0.45 + 0.53), 1e-12);
        EXPECT_NEAR(std::norm(t.Es) + std::norm(t.Ep), 1.0, 1e-12);
    }
}

}  // namespace
