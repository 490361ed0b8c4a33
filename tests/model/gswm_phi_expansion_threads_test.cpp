// Many threads read one expanded single-azimuth model at once, as the host's tracing threads
// do: the samples computed on each read must not share anything writable.

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

namespace {

using cd = std::complex<double>;
using namespace gorvane_test;

// Plain interface between n1 = 1 and n2 = 1.5 measured at one azimuth in S/P: at normal
// incidence every azimuth gives the Fresnel coefficients (P signed for a right-handed
// (S, P, k) triad on every ray), also between the samples.
TEST(GswmPhiExpansionThreads, ConcurrentLookUpsGiveFresnel) {
    const double n1 = 1.0, n2 = 1.5;
    ModelRecipe s = valid_recipe();
    s.wave = vec({0.6});
    s.n_lower = Eigen::VectorXcd::Constant(1, n1);
    s.n_upper = Eigen::VectorXcd::Constant(1, n2);
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.allow_single_phi = true;
    s.incl_scattered = true;
    s.scat_names = {"radius"};
    s.scat_values = vec({0.1, 0.2, 0.3});
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = vec({0.0});
        s.axis2(fb) = vec({1.1});
    }
    const auto fresnel = [&](GSWM::FB fb, GSWM::RT rt) {
        const double a = fb == GSWM::FORWARD ? n1 : n2, b = fb == GSWM::FORWARD ? n2 : n1;
        const double t = 2 * std::sqrt(a * b) / (a + b);  // amplitude for equal power flux
        return rt == GSWM::TRANSMISSION ? Eigen::Vector2cd(t, t)
                                        : Eigen::Vector2cd((a - b) / (a + b), (b - a) / (a + b));
    };
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            s.far(fb, rt) = make_far(3, 1, 1, 1, 1, [&](int, int, int, int, int) {
                return Eigen::Matrix2cd(fresnel(fb, rt).asDiagonal());
            });
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    ASSERT_TRUE(m.is_phi_expanded(GSWM::FORWARD));

    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            std::mt19937 g(500 + t);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            Eigen::MatrixXcd data;
            for (int q = 0; q < 2000; ++q) {
                const GSWM::FB fb = q % 2 ? GSWM::FORWARD : GSWM::BACKWARD;
                const GSWM::RT rt = q % 3 ? GSWM::TRANSMISSION : GSWM::REFLECTION;
                const Eigen::Vector2cd in(cd(u(g), 0.2), cd(-0.4, u(g)));
                const Eigen::MatrixXi* order = nullptr;
                if (!m.get_far_WTP(0.6, 0.0, -7.0 + 14.0 * u(g), q % 3, order, in, fb, rt, data,
                                   q % 4 == 0)
                         .is_success() ||
                    data.rows() != 1) {
                    ++mismatches[t];
                    continue;
                }
                const Eigen::Vector2cd want = fresnel(fb, rt).cwiseProduct(in);
                if ((data.row(0).transpose() - want).norm() > 1e-12) ++mismatches[t];
            }
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
