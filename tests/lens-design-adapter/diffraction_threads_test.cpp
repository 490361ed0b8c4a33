// The diffraction cache under many host threads: one construction per key however many first
// calls race for it, one failure text however many calls ask a broken model, and creators that
// get their turn while other threads keep tracing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ltx_fixtures.h"

using namespace ltx;
using namespace ltx_test;

namespace {

Record normalRay(const test_support::ScratchDir& dir, const std::string& name, double testMode) {
    Record r;
    r.model(fixtureFolder(dir), u16(name));
    r.pairs({{0, 0}, {testMode, 0}});
    r.set3(rec::kDirection, 0, 0.6, 0.8).set3(rec::kNormal, 0, 0, 1);
    r.set(rec::kWavelength, 0.55).set(rec::kIndexBefore, 1).set(rec::kIndexAfter, 1);
    r.set(rec::kFieldIn, 1.0);
    return r;
}

// Runs `work(thread index)` on `n` threads released together.
template <typename F>
void onThreads(int n, F work) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < n) std::this_thread::yield();
            work(t);
        });
    for (std::thread& th : threads) th.join();
}

}  // namespace

// The cache's lock holds writers apart from its very first use: sixteen threads racing for a
// fresh lock exclusively are inside one at a time (a lazily set-up lock let them all in).
TEST(DiffractionThreads, SlimLockExcludesFromItsFirstUse) {
    for (int round = 0; round < 10; ++round) {
        auto lock = std::make_unique<platform::SlimLock>();
        std::atomic<int> inside{0}, most{0};
        onThreads(16, [&](int) {
            std::unique_lock<platform::SlimLock> hold(*lock);
            const int now = inside.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            for (int i = 0; i < 100; ++i) std::this_thread::yield();
            inside.fetch_sub(1);
        });
        ASSERT_EQ(most.load(), 1) << "round " << round;
    }
}

// Test Mode 80 (verbose, verification report): the report is attempted once for the surface
// although every ray asks for it; a folder at the report's name makes it fail, and each ray
// then writes its own failure line.
TEST(DiffractionThreads, SixteenFirstCallsConstructOnce) {
    test_support::ScratchDir dir("ltx-thr-");
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    std::filesystem::create_directory(dir.path("m\\t.gswm.log"));
    std::vector<int> results(16, 99);
    std::vector<double> markers(16, 0);
    onThreads(16, [&](int t) {
        Record r = normalRay(dir, "t.gswm", 80);
        results[t] = userDiffraction2D(r.data());
        markers[t] = r.get(rec::kResultMarker);
    });
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(results[t], 0) << t;
        EXPECT_EQ(markers[t], 2.0) << t;
    }
    const std::vector<std::string> log = logEntries(fixtureLog(dir));
    EXPECT_EQ(std::count(log.begin(), log.end(), "[construct] grating file is loaded."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[construct] End."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[LtxInteract] output direction (1): 0, 0.6, 0.8"), 16);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[export_verify_data] Export JSON verify data failed."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[construct] Export grating file verify data failed."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[LtxInteract] Export grating file verify data failed."), 16);
}

// Later calls do not even try to construct: the log (on, Test Mode 1) holds the first
// failure's lines and nothing more.
TEST(DiffractionThreads, MissingModelCostsOneTextNotOnePerCall) {
    test_support::ScratchDir dir("ltx-thr-");
    Record first = normalRay(dir, "absent.gswm", 1);
    const Record untouched = first;
    ASSERT_EQ(userDiffraction2D(first.data()), -1);
    EXPECT_TRUE(first.bytes() == untouched.bytes());
    const std::size_t texts = GratingSurface::ErrorDescriptions.size();
    const std::vector<std::string> firstLog = logEntries(fixtureLog(dir));
    ASSERT_FALSE(firstLog.empty());

    std::atomic<int> wrong{0};
    onThreads(16, [&](int) {
        for (int i = 0; i < 50; ++i) {
            Record r = normalRay(dir, "absent.gswm", 1);
            if (userDiffraction2D(r.data()) != -1 || r.bytes() != untouched.bytes()) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(GratingSurface::ErrorDescriptions.size(), texts);
    EXPECT_EQ(logEntries(fixtureLog(dir)), firstLog);
}

// Threads that keep tracing one surface while others create new ones: every creator gets its
// surface and every ray its answer.
TEST(DiffractionThreads, CreatorsAndTracersTogether) {
    test_support::ScratchDir dir("ltx-thr-");
    const int creators = 6;
    for (int i = 0; i < creators; ++i)
        writeFixture(dir, "c" + std::to_string(i) + ".gswm", fixtureRecipe(Fixture::IdentityMirror));
    writeFixture(dir, "t.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    Record warm = normalRay(dir, "t.gswm", 0);
    ASSERT_EQ(userDiffraction2D(warm.data()), 0);

    std::atomic<int> createdDone{0}, wrong{0};
    onThreads(10 + creators, [&](int t) {
        if (t < creators) {
            Record r = normalRay(dir, "c" + std::to_string(t) + ".gswm", 0);
            r.set(rec::kReflectionFlag, 1);
            if (userDiffraction2D(r.data()) != 0 || r.get(rec::kDirectionOut + 16) != -0.8) ++wrong;
            createdDone.fetch_add(1);
            return;
        }
        int rays = 0;
        while (createdDone.load() < creators || rays < 20) {
            Record r = normalRay(dir, "t.gswm", 0);
            if (userDiffraction2D(r.data()) != 0 || r.get(rec::kDirectionOut + 16) != 0.8) ++wrong;
            ++rays;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// A broken key under many threads while its file appears: calls answer -1 until the file is
// there and then load it once.
TEST(DiffractionThreads, FailedKeyRetriedAfterItsFileChanges) {
    test_support::ScratchDir dir("ltx-thr-");
    Record r = normalRay(dir, "late.gswm", 16);
    ASSERT_EQ(userDiffraction2D(r.data()), -1);
    onThreads(8, [&](int) {
        Record c = normalRay(dir, "late.gswm", 16);
        EXPECT_EQ(userDiffraction2D(c.data()), -1);
    });
    writeFixture(dir, "late.gswm", fixtureRecipe(Fixture::IdentityTransmission));
    std::vector<int> results(8, 99);
    onThreads(8, [&](int t) {
        Record c = normalRay(dir, "late.gswm", 16);
        results[t] = userDiffraction2D(c.data());
    });
    for (int v : results) EXPECT_EQ(v, 0);
    const std::vector<std::string> log = logEntries(fixtureLog(dir));
    EXPECT_EQ(std::count(log.begin(), log.end(), "[construct] grating file is loaded."), 1);
}
