// The grating equation against its closed forms.

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kReflection = 0;    // GSWM::REFLECTION
constexpr int kTransmission = 1;  // GSWM::TRANSMISSION

double deg(double d) { return d * kPi / 180.0; }

// A 1-D grating with period P (micrometres) along x, lines along y.
Eigen::Vector2d reciprocal_x(double P) { return {2.0 * kPi / P, 0.0}; }

TEST(GmDiffractRay, OneDimensionalGratingEquation) {
    struct Case {
        const char* what;
        double n1, n2, L, P, theta_i_deg;
        int m;
    };
    // n2 sin(theta_m) = n1 sin(theta_i) + m L / P, in transmission (exit index n2) and
    // reflection (exit index n1), for light that travels up (+z) and down (-z).
    const std::vector<Case> cases = {
        {"normal incidence, first order at 30 degrees", 1.0, 1.0, 0.5, 1.0, 0, 1},
        {"normal incidence, order -1", 1.0, 1.0, 0.5, 1.0, 0, -1},
        {"glass exit, oblique", 1.0, 1.5, 0.633, 1.2, 20, 1},
        {"glass exit, order -2", 1.0, 1.5, 0.633, 2.4, 35, -2},
        {"from glass into air", 1.52, 1.0, 0.55, 0.9, -10, 1},
        {"order 0 refracts by Snell's law", 1.0, 1.33, 0.8, 3.0, 40, 0},
        {"order 0 total internal reflection in transmission", 1.5, 1.0, 0.8, 3.0, 60, 0},
        {"order 2 evanescent", 1.0, 1.0, 0.7, 1.0, 10, 2},
        {"Littrow: order -1 back along the incidence", 1.0, 1.0, 0.6, 0.6, 30, -1},
    };
    for (const auto& c : cases) {
        for (int up = 0; up < 2; ++up) {
            const double zsign = up ? 1.0 : -1.0;
            const double ti = deg(c.theta_i_deg);
            const Eigen::Vector3d uIn(std::sin(ti), 0.0, zsign * std::cos(ti));
            for (int rt : {kReflection, kTransmission}) {
                const double nout = rt == kTransmission ? c.n2 : c.n1;
                const double sin_m = (c.n1 * std::sin(ti) + c.m * c.L / c.P) / nout;
                Eigen::Vector3d out(9, 9, 9);
                GM::diffractRay(uIn, c.n1, c.n2, c.L, c.m, 0, reciprocal_x(c.P),
                                Eigen::Vector2d(0.0, 7.0), rt, out);
                SCOPED_TRACE(std::string(c.what) + (up ? ", upwards" : ", downwards") +
                             (rt == kTransmission ? ", transmitted" : ", reflected"));
                EXPECT_NEAR(out.x(), sin_m, 1e-12);
                EXPECT_EQ(out.y(), 0.0);
                if (std::abs(sin_m) >= 1.0) {
                    EXPECT_EQ(out.z(), 0.0);  // evanescent
                    continue;
                }
                // Transmitted light keeps its vertical direction, reflected light turns.
                const double zout = (rt == kTransmission ? zsign : -zsign) *
                                    std::cos(std::asin(sin_m));
                EXPECT_NEAR(out.z(), zout, 1e-12);
                EXPECT_NEAR(out.norm(), 1.0, 1e-12);
            }
        }
    }

    // Two textbook angles, stated outright.
    Eigen::Vector3d out;
    GM::diffractRay(Eigen::Vector3d(0, 0, 1), 1.0, 1.0, 0.5, 1, 0, reciprocal_x(1.0),
                    Eigen::Vector2d::Zero(), kTransmission, out);
    EXPECT_NEAR(std::asin(out.x()), deg(30), 1e-12);
    const double t = deg(30);
    GM::diffractRay(Eigen::Vector3d(std::sin(t), 0, std::cos(t)), 1.0, 1.0, 0.6, -1, 0,
                    reciprocal_x(0.6), Eigen::Vector2d::Zero(), kReflection, out);
    EXPECT_NEAR(out.x(), -std::sin(t), 1e-12);  // Littrow: straight back
    EXPECT_NEAR(out.z(), -std::cos(t), 1e-12);
}

TEST(GmDiffractRay, ConicalIncidenceConservesTangentialWaveVector) {
    // Oblique 2-D lattice: real-space vectors a1, a2, reciprocal T_i . a_j = 2 pi delta_ij.
    const Eigen::Vector2d a1(0.8, 0.0), a2(0.3, 1.1);
    const double det = a1.x() * a2.y() - a1.y() * a2.x();
    const Eigen::Vector2d T1 = 2.0 * kPi / det * Eigen::Vector2d(a2.y(), -a2.x());
    const Eigen::Vector2d T2 = 2.0 * kPi / det * Eigen::Vector2d(-a1.y(), a1.x());
    ASSERT_NEAR(T1.dot(a2), 0.0, 1e-12);
    ASSERT_NEAR(T2.dot(a1), 0.0, 1e-12);

    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Eigen::MatrixXi orders(25, 2);
    for (int i = 0; i < 25; ++i) orders.row(i) << i / 5 - 2, i % 5 - 2;

    int propagating = 0, evanescent = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const double wave = 0.4 + 0.6 * u(rng);
        const double n1 = 1.0 + u(rng), n2 = 1.0 + u(rng);
        const double theta = deg(80) * u(rng), phi = 2 * kPi * u(rng);
        const double zsign = (trial % 2) ? 1.0 : -1.0;
        const Eigen::Vector3d uIn(std::sin(theta) * std::cos(phi),
                                  std::sin(theta) * std::sin(phi), zsign * std::cos(theta));
        const double k0 = 2 * kPi / wave;
        for (int rt : {kReflection, kTransmission}) {
            const double nout = rt == kTransmission ? n2 : n1;
            Eigen::MatrixXd all(25, 4);
            all.setConstant(-5.0);
            GM::diffractRay(uIn, n1, n2, wave, orders, T1, T2, rt, all);
            EXPECT_TRUE((all.col(3).array() == -5.0).all()) << "a fourth column is not written";
            for (int r = 0; r < 25; ++r) {
                const int m1 = orders(r, 0), m2 = orders(r, 1);
                Eigen::Vector3d one;
                GM::diffractRay(uIn, n1, n2, wave, m1, m2, T1, T2, rt, one);
                EXPECT_EQ(Eigen::Vector3d(all.row(r).head<3>().transpose()), one);

                // n_out k0 u_out,t = n1 k0 u_in,t + m1 T1 + m2 T2
                const Eigen::Vector2d kt = n1 * k0 * uIn.head<2>() + m1 * T1 + m2 * T2;
                EXPECT_NEAR(nout * k0 * one.x(), kt.x(), 1e-9);
                EXPECT_NEAR(nout * k0 * one.y(), kt.y(), 1e-9);
                if (kt.norm() >= nout * k0) {
                    ++evanescent;
                    EXPECT_EQ(one.z(), 0.0);
                    EXPECT_GE(one.head<2>().norm(), 1.0 - 1e-12);
                } else {
                    ++propagating;
                    EXPECT_NEAR(one.norm(), 1.0, 1e-12);
                    const double want = rt == kTransmission ? zsign : -zsign;
                    EXPECT_GT(one.z() * want, 0.0);
                }
            }
        }
    }
    // The draw must exercise both kinds of order.
    EXPECT_GT(propagating, 100);
    EXPECT_GT(evanescent, 100);
}

TEST(GmDiffractRay, ZerothOrderAndTheSignOfMinusZero) {
    const Eigen::Vector2d T1(5.0, 1.0), T2(-2.0, 4.0);
    const Eigen::Vector3d uIn(0.36, -0.48, 0.8);
    Eigen::Vector3d out;
    GM::diffractRay(uIn, 1.4, 1.4, 0.55, 0, 0, T1, T2, kTransmission, out);
    EXPECT_NEAR((out - uIn).norm(), 0.0, 1e-15);
    GM::diffractRay(uIn, 1.4, 2.0, 0.55, 0, 0, T1, T2, kReflection, out);  // nexit unused
    EXPECT_NEAR((out - Eigen::Vector3d(uIn.x(), uIn.y(), -uIn.z())).norm(), 0.0, 1e-15);

    // Grazing rays with z = +0 and z = -0: the sign bit decides the side.
    const Eigen::Vector2d Tx = reciprocal_x(1.0);  // L / P = 0.5
    for (double z0 : {0.0, -0.0}) {
        const double travel = std::signbit(z0) ? -1.0 : 1.0;
        const Eigen::Vector3d graze(1.0, 0.0, z0);
        GM::diffractRay(graze, 1.0, 1.0, 0.5, -1, 0, Tx, Eigen::Vector2d::Zero(), kTransmission,
                        out);
        EXPECT_NEAR(out.x(), 0.5, 1e-15);
        EXPECT_NEAR(out.z(), travel * std::sqrt(0.75), 1e-15);
        GM::diffractRay(graze, 1.0, 1.0, 0.5, -1, 0, Tx, Eigen::Vector2d::Zero(), kReflection,
                        out);
        EXPECT_NEAR(out.z(), -travel * std::sqrt(0.75), 1e-15);
    }

    // Grazing but not zero: the mirror keeps z to the bit with its sign turned, the refracted
    // zero order follows Snell's law, and neither is taken for an evanescent order although
    // 1 - ux^2 rounds to 0.
    for (double z : {1e-300, -1e-300, 1e-170, -1e-170, 1e-10, -1e-10}) {
        SCOPED_TRACE(z);
        const Eigen::Vector3d graze(0.6, -0.8, z);
        GM::diffractRay(graze, 1.5, 1.0, 0.5, 0, 0, Tx, T2, kReflection, out);
        EXPECT_EQ(out, Eigen::Vector3d(0.6, -0.8, -z));
        GM::diffractRay(graze, 1.2, 1.2, 0.5, 0, 0, Tx, T2, kTransmission, out);
        EXPECT_EQ(out, graze);
        GM::diffractRay(graze, 1.0, 1.5, 0.5, 0, 0, Tx, T2, kTransmission, out);
        EXPECT_NEAR(out.x(), 0.4, 1e-15);
        EXPECT_NEAR(out.y(), -0.8 / 1.5, 1e-15);
        EXPECT_NEAR(out.z(), std::copysign(std::sqrt(5.0) / 3.0, z), 1e-15);  // sin = 1/1.5
        GM::diffractRay(graze, 1.5, 1.0, 0.5, 0, 0, Tx, T2, kTransmission, out);
        EXPECT_EQ(out.z(), 0.0);  // beyond the critical angle
    }

    // Exactly at the horizon (s == 1) the order counts as evanescent.
    GM::diffractRay(Eigen::Vector3d(0, 0, 1), 1.0, 1.0, 1.0, 1, 0, reciprocal_x(1.0),
                    Eigen::Vector2d::Zero(), kTransmission, out);
    EXPECT_EQ(out, Eigen::Vector3d(1.0, 0.0, 0.0));
}

// The ray path takes the chosen order's direction from the list form: every list length gives
// the one-order form's directions to the bit, for propagating, evanescent, grazing and
// not-a-number input alike.
TEST(GmDiffractRay, ListFormEqualsOneOrderFormToTheBit) {
    const Eigen::Vector2d T1(5.0, 1.0), T2(-2.0, 4.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Eigen::Vector3d inputs[] = {
        {0.36, -0.48, 0.8}, {0.36, -0.48, -0.8}, {1.0, 0.0, -0.0}, {nan, 0.0, 1.0}};
    auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int evanescent = 0;
    for (const Eigen::Vector3d& uIn : inputs)
        for (int rt : {kReflection, kTransmission})
            for (int n = 1; n <= 9; ++n) {
                Eigen::MatrixXi orders(n, 2);
                for (int i = 0; i < n; ++i) orders.row(i) << i % 5 - 2, i / 3 - 1;
                Eigen::MatrixXd all(n, 3);
                GM::diffractRay(uIn, 1.3, 1.6, 0.55, orders, T1, T2, rt, all);
                for (int i = 0; i < n; ++i) {
                    Eigen::Vector3d one;
                    GM::diffractRay(uIn, 1.3, 1.6, 0.55, orders(i, 0), orders(i, 1), T1, T2, rt,
                                    one);
                    evanescent += one.z() == 0.0;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_TRUE(same_bits(all(i, c), one(c)))
                            << "n " << n << " order " << i << " component " << c << ": "
                            << all(i, c) << " against " << one(c);
                }
            }
    EXPECT_GT(evanescent, 20);  // the lists mix evanescent and propagating orders
}

}  // namespace
