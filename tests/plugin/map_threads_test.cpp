// Many host threads trace one surface with a cell map at once: a polar map in parameter mode
// (each node names a row of the map's own parameter table, which the model turns into its
// cells), interpolating between nodes. Every ray must get an answer the surface gives on one
// thread, and ThreadSanitizer must stay quiet.
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "map_host_support.h"

namespace {

using gorvane_host::HostPlugin;
using maphost::Answer;
using maphost::Surface;
using raytest::deg;

TEST(MapThreads, ConcurrentRaysOnAParameterMap) {
    HostPlugin plugin;
    plugin_test::TempDir dir;
    const gorvane_test::ModelRecipe ms = maphost::mixingModel(3, "XY");
    fixtures::GmapFileRecipe map;
    map.gswm_track_id = ms.track_id;
    map.map_type = "polar";
    map.interpolate_over_spatial_coordinate = true;
    map.cell_type_is_same_as_gswm = false;
    map.dr = 0.2;
    map.dpolar = deg(45.0);
    map.cell_type_map.resize(3, 9);
    for (int r = 0; r < 3; ++r) map.cell_type_map.row(r).setConstant(r);
    map.cell_type_map(2, 4) = -1;
    map.parameter_names = ms.grid_names;
    map.parameter_values.resize(3, 1);
    map.parameter_values << 0.1, 0.15, 0.3;  // a cell, between two cells, the last cell
    Surface s(plugin, maphost::writeSurface(dir, "params", maphost::fileRecipe(ms), &map));

    const Eigen::Vector3d u = raytest::direction(deg(20.0), deg(50.0), true);
    const maphost::cplx Es(0.6, 0.1), Ep(-0.3, 0.7);
    // Hit points at several radii along one azimuth: the answers there, from one thread.
    const double radii[] = {0.05, 0.17, 0.33, 0.39};
    const double phi = deg(10.0);
    const auto traceAt = [&](int k) {
        return maphost::trace(plugin, s, u, 600.0, Es, Ep, 1.5, 1.0, radii[k] * std::cos(phi),
                              radii[k] * std::sin(phi));
    };
    std::vector<maphost::AnswerSet> reference(4);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 400; ++i) {
            const Answer a = traceAt(k);
            if (a.result != 0) reference[k].add(a);
        }

    const auto same = [](const Answer& a, const Answer& b) {
        return std::abs(a.Es - b.Es) <= 1e-12 && std::abs(a.Ep - b.Ep) <= 1e-12 &&
               std::abs(a.energy - b.energy) <= 1e-12;
    };
    std::atomic<int> unknown{0}, sent{0};
    // Answers in a direction the sampled reference has not met (an order of small power):
    // looked for on one thread once the others are done.
    std::mutex unseenMutex;
    std::vector<std::pair<int, Answer>> unseen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const int k = (t + i) % 4;
                const Answer a = traceAt(k);
                if (a.result == 0) continue;
                ++sent;
                if (const Answer* want = reference[k].find(a)) {
                    if (!same(a, *want)) ++unknown;
                } else {
                    std::lock_guard<std::mutex> lock(unseenMutex);
                    unseen.emplace_back(k, a);
                }
            }
        });
    for (std::thread& th : threads) th.join();
    for (const auto& [k, a] : unseen) {
        const Answer* want = reference[k].findOrTrace(a, [&, k = k] { return traceAt(k); });
        if (!want || !same(a, *want)) ++unknown;
    }
    EXPECT_EQ(unknown.load(), 0);
    EXPECT_GT(sent.load(), 8 * 300 / 2);
}

}  // namespace
