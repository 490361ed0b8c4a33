// JSON model loads on several threads at once: they share only the parsed schema.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "json_loader_support.h"
#include "json_model.h"

namespace {

// Each thread loads the good file and the bad file kLoads times with a fresh model each time, and
// counts only the outcomes it expects, so any load that goes wrong on a thread shows up as a short
// count for that thread.
TEST(JsonLoaderThreads, ConcurrentLoadsAgree) {
    json_test::ScratchDir dir;
    const std::string good = dir.path("good.json");
    const std::string bad = dir.path("bad.json");
    fixtures::JsonModelRecipe recipe = fixtures::small_json_recipe();
    fixtures::write_json_model(good, recipe);
    // The bad file is the good recipe with its first upper wavelength made negative; each of its
    // loads must fail with code 64.
    recipe.edit = [](nlohmann::json& d) { d["grat_results_upper"]["wavelength"][0] = -1.0; };
    fixtures::write_json_model(bad, recipe);

    constexpr int kThreads = 6;
    constexpr int kLoads = 4;
    // Each thread writes only its own slot of these vectors, so they need no lock, and join()
    // orders those writes before the reads below.
    std::vector<int> good_ok(kThreads, 0), bad_refused(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kLoads; ++k) {
                GSWM g;
                g.load_json(good);
                // 2 * 3 * 4 * 3 * 4 = 288 values are expected in the forward transmission table of
                // the small recipe.
                if (g.get_stat().is_success() && g.get_f_Tfar().size() == 2 * 3 * 4 * 3 * 4) ++good_ok[t];
                GSWM b;
                b.load_json(bad);
                if (!b.get_stat().is_success() && b.get_stat().get_last_code() == 64) ++bad_refused[t];
            }
        });
    }
    // All threads must finish before the counters are read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(good_ok[t], kLoads) << "thread " << t;
        EXPECT_EQ(bad_refused[t], kLoads) << "thread " << t;
    }
}

}  // namespace
