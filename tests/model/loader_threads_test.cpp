// Models loaded on several threads at once (a host building surfaces in parallel): the HDF5
// library is not thread-safe, so every load must come out exactly as a load on its own.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "gswm_file.h"
#include "loader_files.h"

namespace {

// Each thread loads the good file and the file missing /response_backward/T_far in turn, and every
// result is compared with a load made while no other thread runs.
TEST(LoaderThreads, ParallelLoadsMatchASerialLoad) {
    loader_test::ScratchDir dir;
    const std::string good = dir.path("small_gridded.gswm");
    const std::string bad = dir.path("backward_T_far_missing.gswm");
    fixtures::write_gswm(good, fixtures::small_gswm_recipe(fixtures::Sweep::Gridded));
    fixtures::GswmFileRecipe broken = fixtures::small_gswm_recipe();
    broken.omit.insert("/response_backward/T_far");
    fixtures::write_gswm(bad, broken);

    // Both references are loaded on this thread before any worker starts, so no concurrent load
    // can touch them.
    const GSWM good_ref = loader_test::load(good);
    const GSWM bad_ref = loader_test::load(bad);
    ASSERT_TRUE(good_ref.get_stat().is_success()) << good_ref.get_stat().get_message();
    ASSERT_FALSE(bad_ref.get_stat().is_success());

    constexpr int kThreads = 8;
    constexpr int kRounds = 4;
    // Each thread appends only to its own inner vector, sized up front, so the outer vector never
    // reallocates and the workers share no written state.
    std::vector<std::vector<GSWM>> loaded(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                loaded[t].push_back(loader_test::load((t + r) % 2 ? bad : good));
        });
    for (std::thread& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            SCOPED_TRACE(::testing::Message() << "thread " << t << " round " << r);
            const GSWM& ref = (t + r) % 2 ? bad_ref : good_ref;
            const GSWM& m = loaded[t][r];
            EXPECT_EQ(m.get_stat().get_message(), ref.get_stat().get_message());
            EXPECT_EQ(m.get_stat().is_success(), ref.get_stat().is_success());
            EXPECT_EQ(m.get_wave(), ref.get_wave());
            EXPECT_EQ(m.get_grid_values().size(), ref.get_grid_values().size());
            // Checking the dimensions with ASSERT first keeps the flat index below inside both
            // tensors; the element ASSERT then stops at the first difference.
            ASSERT_EQ(m.get_f_Tfar().dimensions(), ref.get_f_Tfar().dimensions());
            for (Eigen::Index k = 0; k < ref.get_f_Tfar().size(); ++k)
                ASSERT_EQ(m.get_f_Tfar().data()[k], ref.get_f_Tfar().data()[k]);
        }
}

}  // namespace
