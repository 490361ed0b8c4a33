// Many threads tracing one surface at once, while other threads load a surface and register
// per-ray failures: every thread gets the same physics, the generators are independent, and
// (under ThreadSanitizer) nothing is shared unguarded.
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_test_util.h"
#include "ray_support.h"
#include "sub-wavelength-halcyne_ray.h"

namespace {

using raytest::cplx;
using raytest::deg;
using raytest::TestRay;

constexpr int kThreads = 8;
constexpr int kRaysPerThread = 100000;

// Normal incidence from the glass side of the recipe's grating: reflected orders -2..2 and
// transmitted -1..1 propagate, transmitted +-2 are evanescent (no ray).
struct Outcomes {
    std::map<std::pair<int, int>, double> counts;  // (result, m)
    int bad = 0;                                   // rays that broke a per-ray rule
};

Outcomes traceOnThread(GratingSurface& s, const raytest::GratingRecipe& g, int n) {
    Outcomes o;
    const cplx Es(0.8, 0.0), Ep(0.0, 0.6);
    for (int i = 0; i < n; ++i) {
        TestRay ray(Eigen::Vector3d(0, 0, 1), 1000.0 * g.wave, Es, Ep, g.n_lower, g.n_upper);
        const int r = s.Interaction_V2(&ray.rec);
        if (r == 0) {
            o.counts[{0, 0}] += 1;
            continue;
        }
        const double n_out = r == 6 ? g.n_upper : g.n_lower;
        const int m = static_cast<int>(std::lround(ray.dir[0] * n_out * g.period / g.wave));
        if (std::abs(ray.rec.energy - 1.0) > 1e-12 || std::abs(ray.fieldNorm2() - 1.0) > 1e-12 ||
            std::abs(ray.dir[0] * n_out * g.period / g.wave - m) > 1e-9)
            ++o.bad;
        o.counts[{r, m}] += 1;
    }
    return o;
}

// The drawn orders of all threads together follow the grating's power fractions.
void expectPowerFractions(std::map<std::pair<int, int>, double>& all,
                          const raytest::GratingRecipe& g) {
    std::vector<double> counts, probs;
    for (int m = -2; m <= 2; ++m) {
        counts.push_back(all[{-6, m}]);
        probs.push_back(g.fracR[m + 2]);
    }
    for (int m = -1; m <= 1; ++m) {
        counts.push_back(all[{6, m}]);
        probs.push_back(g.fracT[m + 2]);
    }
    counts.push_back(all[{0, 0}]);
    probs.push_back(g.fracT[0] + g.fracT[4]);
    EXPECT_LT(raytest::chi2(counts, probs), raytest::chi2Bound(static_cast<int>(counts.size()) - 1));
}

TEST(RayThreads, TracingWhileAnotherSurfaceLoads) {
    const raytest::TestSeed seed;
    plugin_test::TempDir dir;
    raytest::GratingRecipe g;
    const std::string other = (dir.path() / "second_grating.gswm").string();
    fixtures::write_gswm(other, raytest::fileRecipeOf(raytest::gratingModelRecipe(g)));
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    auto failing = raytest::surfaceWithIndices(raytest::interfaceModelRecipe({}), 0.0, 1.0);

    std::atomic<bool> go{false};
    std::atomic<bool> tracing{true};
    std::vector<Outcomes> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            seedRayGenerator(seed.forThread(t));
            while (!go.load()) std::this_thread::yield();
            results[t] = traceOnThread(*s, g, kRaysPerThread);
        });

    // Loads a second surface (and releases it) again and again while the others trace.
    int loads = 0, loadFailures = 0;
    std::thread loader([&] {
        while (!go.load()) std::this_thread::yield();
        const std::wstring name(other.begin(), other.end());
        do {
            void* instance = nullptr;
            const int code = loadSurfaceForHost(name.c_str(), L"", instance);
            ++loads;
            if (code != 0) {
                ++loadFailures;
            } else {
                delete static_cast<GratingSurface*>(instance);
            }
        } while (tracing.load());
    });
    // Per-ray failures register their text while readers look texts up.
    int failed = 0;
    std::thread failures([&] {
        while (!go.load()) std::this_thread::yield();
        do {
            TestRay ray(Eigen::Vector3d(0, 0, 1), 600, 1.0, 0.0, 1.5, 1.0);
            try {
                failing->Interaction_V2(&ray.rec);
            } catch (int code) {
                if (GratingSurface::ErrorDescriptions.get(code)[0] == L'[') ++failed;
            }
        } while (tracing.load());
    });

    go = true;
    for (std::thread& t : threads) t.join();
    tracing = false;
    loader.join();
    failures.join();

    EXPECT_GT(loads, 0);
    EXPECT_EQ(loadFailures, 0);
    EXPECT_GT(failed, 0);

    // Every thread answered within the rules, and together they follow the power fractions.
    std::map<std::pair<int, int>, double> all;
    for (const Outcomes& o : results) {
        EXPECT_EQ(o.bad, 0);
        for (const auto& [key, n] : o.counts) all[key] += n;
    }
    expectPowerFractions(all, g);
}

// Thousands of short-lived threads, a few rays each, on one surface, while a second surface is
// loaded and a failing one registers per-ray failures: every thread's per-ray scratch is made on
// its first ray and destroyed as it ends, while the others trace. (Where the run-time freed a
// thread's storage before destroying the objects in it, this crashed as threads ended.)
TEST(RayThreads, ShortLivedTracingThreads) {
    const raytest::TestSeed seed;
    plugin_test::TempDir dir;
    raytest::GratingRecipe g;
    const std::string other = (dir.path() / "second_grating.gswm").string();
    fixtures::write_gswm(other, raytest::fileRecipeOf(raytest::gratingModelRecipe(g)));
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    auto failing = raytest::surfaceWithIndices(raytest::interfaceModelRecipe({}), 0.0, 1.0);

    constexpr int kWaves = 300;       // threads alive at once: kThreads
    constexpr int kRaysPerShortThread = 4;
    const std::string damaged = (dir.path() / "not_a_model.gswm").string();
    std::ofstream(damaged, std::ios::binary) << "not an HDF5 file";

    // Loads the second surface and tries the damaged file by turns while the threads come and go.
    std::atomic<bool> tracing{true};
    int loads = 0, loadFailures = 0, refusals = 0;
    std::thread loader([&] {
        const std::wstring good(other.begin(), other.end()), bad(damaged.begin(), damaged.end());
        do {
            void* instance = nullptr;
            ++loads;
            if (loadSurfaceForHost(good.c_str(), L"", instance) != 0)
                ++loadFailures;
            else
                delete static_cast<GratingSurface*>(instance);
            instance = nullptr;
            if (loadSurfaceForHost(bad.c_str(), L"", instance) != 0) ++refusals;
            else delete static_cast<GratingSurface*>(instance);
        } while (tracing.load());
    });

    std::vector<Outcomes> results(kWaves * kThreads);
    std::atomic<int> failed{0};
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, wave, t] {
                const int id = wave * kThreads + t;
                seedRayGenerator(seed.forThread(id));
                results[id] = traceOnThread(*s, g, kRaysPerShortThread);
                TestRay ray(Eigen::Vector3d(0, 0, 1), 600, 1.0, 0.0, 1.5, 1.0);
                try {
                    failing->Interaction_V2(&ray.rec);
                } catch (int code) {
                    if (GratingSurface::ErrorDescriptions.get(code)[0] == L'[') failed.fetch_add(1);
                }
            });
        for (std::thread& t : threads) t.join();
    }
    tracing = false;
    loader.join();

    EXPECT_GT(loads, 0);
    EXPECT_EQ(loadFailures, 0);
    EXPECT_EQ(refusals, loads);
    EXPECT_EQ(failed.load(), kWaves * kThreads);
    std::map<std::pair<int, int>, double> all;
    for (const Outcomes& o : results) {
        EXPECT_EQ(o.bad, 0);
        for (const auto& [key, n] : o.counts) all[key] += n;
    }
    expectPowerFractions(all, g);
}

// Each thread has a generator of its own: the orders drawn by different threads differ.
TEST(RayThreads, EachThreadDrawsItsOwnSequence) {
    raytest::GratingRecipe g;
    auto s = raytest::surfaceOf(raytest::gratingModelRecipe(g));
    constexpr int kRays = 64;  // 8 outcomes: two equal sequences by chance have odds below 2^-64
    std::vector<std::vector<int>> sequences(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRays; ++i) {
                TestRay ray(Eigen::Vector3d(0, 0, 1), 1000.0 * g.wave, 1.0, 0.0, g.n_lower,
                            g.n_upper);
                const int r = s->Interaction_V2(&ray.rec);
                sequences[t].push_back(r * 100 + static_cast<int>(std::lround(ray.dir[0] * 10)));
            }
        });
    for (std::thread& t : threads) t.join();
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(sequences[a], sequences[b]) << a << " " << b;
}

// Without a working random device a thread still gets a seed, and threads get different ones.
TEST(RayThreads, SeedWithoutRandomDevice) {
    const auto broken = []() -> std::uint32_t { throw std::runtime_error("no device"); };
    EXPECT_EQ(raySeed([] { return 1234u; }, nullptr), 1234u);
    std::vector<std::uint64_t> seeds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            int local = 0;
            EXPECT_NO_THROW(seeds[t] = raySeed(broken, &local));
        });
    for (std::thread& t : threads) t.join();
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(seeds[a], seeds[b]);
}

}  // namespace
