// A loaded model is read by many ray threads at once: its const operations must share no
// writable state (run under ThreadSanitizer) and answer every thread the same.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

using namespace gorvane_test;

// Builds one gridded model of six cells, from axes of 2 and 3 samples, with a three-order forward
// transmission list. The answers vector gathers order indices, check_order, outgoing rays and one
// Jones entry per listed order, for every side and kind. It adds the cell/parameter index round
// trips, the angle-type name lengths and the validity result, so every const query is asked.
TEST(GswmThreads, ConstOperationsAgreeAcrossThreads) {
    ModelRecipe s = valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"w", "h"};
    s.grid_values = {vec({1, 2}), vec({1, 2, 3})};
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "Auto";
    s.f_ordT = orders({{0, 0}, {1, 0}, {-1, 1}});
    fill_far(s, 6, tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    // Answers of one thread first, then the same questions from many at once.
    const auto answers = [&m]() {
        std::vector<double> out;
        for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
            for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
                for (int m1 = -2; m1 <= 2; ++m1)
                    for (int m2 = -2; m2 <= 2; ++m2) out.push_back(m.get_order_idx(m1, m2, fb, rt));
                const Eigen::MatrixXi* all = nullptr;
                // check_order gets a null pointer and, on success, must set it to an order list
                // whose row count is recorded; a failure records -1 and the pointer is not read.
                out.push_back(m.check_order(all, fb, rt).is_success() ? all->rows() : -1);
                for (int r = 0; r < m.get_ord(fb, rt).rows(); ++r) {
                    const Eigen::Vector3d u = m.get_rayOut(fb, rt, 5, 1, 1, 2, r);
                    out.insert(out.end(), {u.x(), u.y(), u.z()});
                    out.push_back(m.get_WTP_JM(5, 1, 1, 2, r, fb, rt)(1, 0).imag());
                }
            }
        for (int c = 0; c < 6; ++c) out.push_back(m.par_index_to_cell_index(m.cell_index_to_par_index(c)));
        out.push_back(static_cast<double>(m.get_ang_type_str().size() + m.get_ang_type_wstr().size()));
        out.push_back(m.check_format_validity().is_success());
        return out;
    };
    const std::vector<double> expected = answers();

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Eight threads each repeat the whole computation fifty times; a differing vector counts once,
    // and the atomic counter is the only variable they write.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&]() {
            for (int i = 0; i < 50; ++i)
                if (answers() != expected) ++mismatches;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
