// Many threads look up one model at once, as the host's tracing threads do.

#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixtures.h"
#include "model_builder.h"

namespace {

using namespace interp_test;

// Both interpolation switches are on, so expected_field clamps wavelength and angles to the axis
// ends instead of snapping to the nearest sample. Every thread shares the one const model and
// checks each look-up against the affine closed form.
TEST(InterpThreads, ConcurrentLookUpsMatchTheClosedForm) {
    const AffineModel am = affine_model(true, true);
    const GSWM m = gorvane_test::make_model(am.recipe);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    constexpr int kThreads = 8;
    // One counter per thread, each written only by its own thread, so the threads need no lock;
    // the main thread reads them only after every join.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            std::mt19937 g(1000 + t);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            // Declared outside the query loop so each look-up refills the same matrix instead of
            // allocating a new one.
            Eigen::MatrixXcd data;  // per thread, as the ray interaction keeps it
            GSWM::CellList cells;
            for (int q = 0; q < 400; ++q) {
                // Wavelengths span 0.45 to 0.75 and a2 spans -4 to 4, both reaching past the axes
                // ([0.5, 0.7] and [-pi, pi]), so clamping and phi wrapping are both exercised.
                const double w = 0.45 + 0.3 * u(g), a1 = u(g), a2 = -4 + 8 * u(g);
                const Eigen::Vector2cd inPol(cd(u(g), 0.3), cd(0.1, u(g)));
                // Odd q looks up the forward side, and q divisible by 3 looks up reflection, so
                // all four side and kind pairs occur.
                const GSWM::FB fb = q % 2 ? GSWM::FORWARD : GSWM::BACKWARD;
                const GSWM::RT rt = q % 3 ? GSWM::TRANSMISSION : GSWM::REFLECTION;
                cells.clear();
                // The parameter is drawn from [0.1, 0.3], the span of the height grid. A failed
                // cell search counts as a mismatch.
                if (!m.findcell_par(Eigen::VectorXd::Constant(1, 0.1 + 0.2 * u(g)), cells)
                         .is_success())
                    ++mismatches[t];
                for (const auto& cw : cells) {
                    const Eigen::MatrixXi* order = nullptr;
                    if (!m.get_far_WTP(w, a1, a2, cw.first, order, inPol, fb, rt, data, q % 4 == 0)
                             .is_success()) {
                        ++mismatches[t];
                        continue;
                    }
                    if (q % 4 == 0) continue;  // the power-preserving variant has no closed form here
                    // Row r of the result is order row r, which is the order term of the affine
                    // field.
                    for (Eigen::Index r = 0; r < data.rows(); ++r) {
                        const Eigen::Vector2cd e =
                            expected_field(am, fb, rt, cw.first, w, a1, a2, int(r), inPol);
                        if (std::abs(data(r, 0) - e(0)) > 1e-12 ||
                            std::abs(data(r, 1) - e(1)) > 1e-12)
                            ++mismatches[t];
                    }
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
