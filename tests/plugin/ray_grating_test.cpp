// A 1-D grating of period P at wavelength L: every outgoing direction obeys the grating
// equation n_out u_out = n_in u_in + m (L / P) x (tangential parts), evanescent orders never
// leave, orders are drawn with frequencies equal to their power fractions (chi-square), and
// the energy follows the model's rules (lossless, lossy, asked order).
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ray_support.h"

namespace {

using raytest::cplx;
using raytest::deg;
using raytest::GratingRecipe;
using raytest::TestRay;

struct Incidence {
    const char* name;
    bool fromLower;
    double theta_deg, phi_deg;  // on the model's grid
};

const Incidence kIncidences[] = {
    {"normal, from glass", true, 0, 0},
    {"conical, from glass", true, 20, 30},
    {"oblique, from air", false, 40, -90},
};

struct Media {
    double n_in, n_far;
};

Media mediaOf(const GratingRecipe& g, bool fromLower) {
    return fromLower ? Media{g.n_lower, g.n_upper} : Media{g.n_upper, g.n_lower};
}

// Does order m propagate on the reflected (transmitted) side? Closed form of the grating
// equation for a grating along x.
bool propagates(const GratingRecipe& g, const Media& md, const Eigen::Vector3d& u, int m,
                bool transmitted) {
    const double n_out = transmitted ? md.n_far : md.n_in;
    const double kx = (md.n_in * u.x() + m * g.wave / g.period) / n_out;
    const double ky = md.n_in * u.y() / n_out;
    return kx * kx + ky * ky < 1.0;
}

// Which order left, read off its direction; fails the test when the direction does not obey
// the grating equation for an integer order.
int orderOf(const GratingRecipe& g, const Media& md, const Eigen::Vector3d& u, int result,
            const Eigen::Vector3d& out) {
    const bool transmitted = result == 6;
    const double n_out = transmitted ? md.n_far : md.n_in;
    const double m_real = (n_out * out.x() - md.n_in * u.x()) * g.period / g.wave;
    const int m = static_cast<int>(std::lround(m_real));
    EXPECT_NEAR(m_real, m, 1e-9) << "x: not an integer order";
    EXPECT_NEAR(n_out * out.y(), md.n_in * u.y(), 1e-12) << "y: tangential k not kept";
    EXPECT_NEAR(out.norm(), 1.0, 1e-12);
    EXPECT_GT(std::abs(out.z()), 0.0) << "an evanescent order left";
    EXPECT_EQ(out.z() * u.z() > 0.0, transmitted) << "wrong side";
    return m;
}

// Counts of (kind, order) over n rays of the one-argument form, with the per-ray checks of the
// grating equation, unit field and energy.
struct Tally {
    std::map<std::pair<int, int>, double> counts;  // (result, m); (0, 0) = no ray
};

Tally traceMany(GratingSurface& s, const GratingRecipe& g, const Incidence& inc, int n,
                double energy_expected) {
    const Media md = mediaOf(g, inc.fromLower);
    const Eigen::Vector3d u = raytest::direction(deg(inc.theta_deg), deg(inc.phi_deg), inc.fromLower);
    const cplx Es(0.5, -0.4), Ep(0.3, 0.9);
    Tally t;
    for (int i = 0; i < n; ++i) {
        TestRay ray(u, 1000.0 * g.wave, Es, Ep, md.n_in, md.n_far);
        const int result = s.Interaction_V2(&ray.rec);
        if (result == 0) {
            t.counts[{0, 0}] += 1.0;
            continue;
        }
        EXPECT_TRUE(result == 6 || result == -6) << result;
        const int m = orderOf(g, md, u, result, ray.out());
        EXPECT_NEAR(ray.fieldNorm2(), 1.0, 1e-12);
        EXPECT_NEAR(ray.rec.energy, energy_expected, 1e-12);
        // Every order's Jones matrix is a multiple of the identity in S/P: the light keeps
        // its polarisation.
        const double k = std::sqrt(std::norm(Es) + std::norm(Ep));
        EXPECT_NEAR(std::abs(ray.Es() - Es / k), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(ray.Ep() - Ep / k), 0.0, 1e-9);
        t.counts[{result, m}] += 1.0;
        if (::testing::Test::HasFailure()) break;
    }
    return t;
}

// Frequencies against the power fractions: each propagating order its own fraction, the
// evanescent ones together as rays that do not leave.
void expectFrequencies(const GratingRecipe& g, const Incidence& inc, const Tally& t) {
    const Media md = mediaOf(g, inc.fromLower);
    const Eigen::Vector3d u = raytest::direction(deg(inc.theta_deg), deg(inc.phi_deg), inc.fromLower);
    double total = 0.0;
    for (int k = 0; k < 5; ++k) total += g.fracR[k] + g.fracT[k];
    std::vector<double> counts, probs;
    double lost = 0.0;
    for (int transmitted = 0; transmitted < 2; ++transmitted) {
        for (int m = -2; m <= 2; ++m) {
            const double p = (transmitted ? g.fracT : g.fracR)[m + 2] / total;
            if (p == 0.0) continue;
            if (!propagates(g, md, u, m, transmitted)) {
                lost += p;
                continue;
            }
            const auto it = t.counts.find({transmitted ? 6 : -6, m});
            counts.push_back(it == t.counts.end() ? 0.0 : it->second);
            probs.push_back(p);
        }
    }
    double observed = 0.0;
    for (const auto& kv : t.counts) observed += kv.second;
    double seen = 0.0;
    for (double c : counts) seen += c;
    if (lost > 0.0) {
        counts.push_back(observed - seen);
        probs.push_back(lost);
    } else {
        EXPECT_EQ(observed, seen) << "rays lost although every order with power propagates";
    }
    const double x2 = raytest::chi2(counts, probs);
    EXPECT_LT(x2, raytest::chi2Bound(static_cast<int>(counts.size()) - 1));
}

TEST(RayGrating, LosslessOrdersFollowTheirPowerFractions) {
    const raytest::TestSeed seed;
    GratingRecipe g;
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    const double p_in = 0.25 + 0.16 + 0.09 + 0.81;
    for (const Incidence& inc : kIncidences) {
        SCOPED_TRACE(inc.name);
        const Tally t = traceMany(*s, g, inc, 100000, p_in);
        expectFrequencies(g, inc, t);
    }
}

// X/Y interpolation: the round trip through the grating's axes leaves the S/P answer intact.
// Orders with power all propagate here (the X/Y form of an evanescent order has no direction
// to give its z component).
TEST(RayGrating, SameAnswerInXYInterpolation) {
    const raytest::TestSeed seed;
    GratingRecipe g;
    g.interp_basis = "XY";
    g.fracR = {0.0, 0.10, 0.15, 0.10, 0.0};
    g.fracT = {0.0, 0.20, 0.25, 0.20, 0.0};
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    ASSERT_TRUE(s->is_pol_interp_XY());
    const double p_in = 0.25 + 0.16 + 0.09 + 0.81;
    for (bool fromLower : {true, false}) {
        const Incidence inc{fromLower ? "normal, from glass" : "normal, from air", fromLower, 0, 0};
        SCOPED_TRACE(inc.name);
        expectFrequencies(g, inc, traceMany(*s, g, inc, 50000, p_in));
    }
}

// Not lossless: the energy is the total power of all orders, whichever order is drawn.
TEST(RayGrating, LossyModelCarriesTheTotalPower) {
    const raytest::TestSeed seed;
    GratingRecipe g;
    g.lossless = false;
    for (double& f : g.fracR) f *= 0.6;
    for (double& f : g.fracT) f *= 0.6;
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    const double p_in = 0.25 + 0.16 + 0.09 + 0.81;
    const Incidence inc = kIncidences[1];
    expectFrequencies(g, inc, traceMany(*s, g, inc, 50000, 0.6 * p_in));
}

// An asked order: lossless model, energy = its power * p_in / total; not lossless, the order's
// own power. Absent and evanescent orders, and orders without power, give no ray. In X/Y
// interpolation at normal incidence, with no power in the orders +-2, every order with power
// propagates, so the same closed forms hold there.
TEST(RayGrating, AskedOrderEnergy) {
    struct Case {
        const char* basis;
        bool lossless;
    };
    for (const auto& [basis, lossless] :
         {Case{"SP", true}, Case{"SP", false}, Case{"XY", true}, Case{"XY", false}}) {
        const bool xy = std::string(basis) == "XY";
        GratingRecipe g;
        g.interp_basis = basis;
        g.lossless = lossless;
        if (xy) {
            g.fracR = {0.0, 0.10, 0.15, 0.10, 0.0};
            g.fracT = {0.0, 0.20, 0.25, 0.20, 0.0};
        }
        if (!lossless) {
            for (double& f : g.fracR) f *= 0.6;
            for (double& f : g.fracT) f *= 0.6;
        }
        double total = 0.0;
        for (int k = 0; k < 5; ++k) total += g.fracR[k] + g.fracT[k];
        auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
        ASSERT_EQ(s->is_pol_interp_XY(), xy);
        const Incidence inc = kIncidences[xy ? 0 : 1];
        const Media md = mediaOf(g, inc.fromLower);
        const Eigen::Vector3d u =
            raytest::direction(deg(inc.theta_deg), deg(inc.phi_deg), inc.fromLower);
        const cplx Es(0.5, -0.4), Ep(0.3, 0.9);
        const double p_in = std::norm(Es) + std::norm(Ep);
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            for (int m = -3; m <= 3; ++m) {
                SCOPED_TRACE(testing::Message() << basis << (lossless ? " lossless " : " lossy ")
                                                << (rt == GSWM::REFLECTION ? "R " : "T ") << m);
                TraceSettings t;
                t.ask_specific_order = true;
                t.rt = rt;
                t.order = gorvane_test::orders({{m, 0}});
                t.check_index = 0;
                TestRay ray(u, 1000.0 * g.wave, Es, Ep, md.n_in, md.n_far);
                const int result = s->Interaction_V2(&ray.rec, t);
                const bool transmitted = rt == GSWM::TRANSMISSION;
                const double frac =
                    m < -2 || m > 2 ? 0.0 : (transmitted ? g.fracT : g.fracR)[m + 2];
                if (frac == 0.0 || !propagates(g, md, u, m, transmitted)) {
                    EXPECT_EQ(result, 0);  // absent, without power, or evanescent
                    continue;
                }
                ASSERT_EQ(result, transmitted ? 6 : -6);
                EXPECT_EQ(orderOf(g, md, u, result, ray.out()), m);
                EXPECT_NEAR(ray.rec.energy, lossless ? frac * p_in / total : frac * p_in, 1e-12);
                EXPECT_NEAR(ray.fieldNorm2(), 1.0, 1e-12);
            }
        }
    }
}

// A surface of the lens-design adapter keeps the field unnormalised: its power is the energy.
TEST(RayGrating, LensDesignFieldCarriesTheEnergy) {
    GratingRecipe g;
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g), true);
    const Incidence inc = kIncidences[0];
    const Media md = mediaOf(g, inc.fromLower);
    const cplx Es(0.5, -0.4), Ep(0.3, 0.9);
    const double p_in = std::norm(Es) + std::norm(Ep);
    for (int m = -1; m <= 1; ++m) {
        TraceSettings t;
        t.ask_specific_order = true;
        t.rt = GSWM::TRANSMISSION;
        t.order = gorvane_test::orders({{m, 0}});
        TestRay ray(Eigen::Vector3d(0, 0, 1), 1000.0 * g.wave, Es, Ep, md.n_in, md.n_far);
        ASSERT_EQ(s->Interaction_V2(&ray.rec, t), 6);
        EXPECT_NEAR(ray.rec.energy, g.fracT[m + 2] * p_in, 1e-12);
        EXPECT_NEAR(ray.fieldNorm2(), ray.rec.energy, 1e-12);
    }
}

}  // namespace
