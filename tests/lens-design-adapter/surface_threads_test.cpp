// The user-defined surface on many host threads: the cache's upgrade lock (one upgrade owner,
// exclusive ownership alone, no reader left behind), one construction for a new comment asked
// by sixteen threads at once, one attempt for a missing model, and rays traced in parallel.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "surface_lock.h"
#include "surface_test_support.h"

namespace {

using namespace surface_test;

// The thread count; the construction test builds one surface for this many simultaneous first
// calls.
constexpr int kThreads = 16;

// Runs f(i) on kThreads threads released together.
template <typename F>
void together(F f) {
    // Each thread counts itself in and spins until all kThreads have arrived, so every f starts at
    // nearly the same moment and contention is as high as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            f(i);
        });
    for (std::thread& t : threads) t.join();
}

// The readers and writers counters record who is inside the lock. overlap is set if a reader sees
// a writer, if a second thread holds the upgrade, or if the writer sees a reader. (round + i) % 25
// staggers the attempts: thread 3 tries at rounds 22, 47 and so on, about 8 times in 200 rounds.
TEST(SurfaceLock, UpgradeIsExclusiveAndReadersNeverOverlapAWriter) {
    ltx::SurfaceUpgradeLock lock;
    std::atomic<int> readers{0}, writers{0}, upgrades{0}, built{0};
    std::atomic<bool> overlap{false};
    int shared_value = 0;  // written only under exclusive ownership
    together([&](int i) {
        for (int round = 0; round < 200; ++round) {
            lock.lock_shared();
            ++readers;
            if (writers.load() != 0) overlap = true;
            const int seen = shared_value;
            (void)seen;
            if ((round + i) % 25 == 0 && lock.try_unlock_shared_and_lock_upgrade()) {
                if (++upgrades != 1) overlap = true;
                // The upgrade holder stops counting as a reader before it waits for exclusive
                // ownership; otherwise the writer's check would always see itself.
                --readers;
                lock.unlock_upgrade_and_lock();
                ++writers;
                if (readers.load() != 0) overlap = true;
                ++shared_value;
                ++built;
                --writers;
                --upgrades;
                // Even rounds downgrade and count as a reader again, so they fall through to the
                // shared unlock below. Odd rounds release everything and skip that unlock.
                if (round % 2 == 0) {
                    lock.unlock_and_lock_shared();
                    ++readers;
                } else {
                    lock.unlock();
                    continue;
                }
            }
            --readers;
            lock.unlock_shared();
        }
    });
    EXPECT_FALSE(overlap.load());
    // shared_value is a plain int, so it equals built only if each increment ran alone.
    EXPECT_EQ(shared_value, built.load());
    EXPECT_GT(built.load(), 0);
}

// Two shared holds. The first try turns one of them into the upgrade. The second try fails while
// that upgrade is held, and its shared hold must then be released. After a downgrade, a new
// upgrade succeeds.
TEST(SurfaceLock, AnUpgradeFailsWhileAnotherIsHeld) {
    ltx::SurfaceUpgradeLock lock;
    lock.lock_shared();
    lock.lock_shared();
    ASSERT_TRUE(lock.try_unlock_shared_and_lock_upgrade());
    EXPECT_FALSE(lock.try_unlock_shared_and_lock_upgrade());
    lock.unlock_shared();
    lock.unlock_upgrade_and_lock();
    lock.unlock_and_lock_shared();
    ASSERT_TRUE(lock.try_unlock_shared_and_lock_upgrade());
    lock.unlock_upgrade_and_lock();
    lock.unlock();
}

// Half the threads call with type 3 and half with type 5 on the same comment. All return 0, and
// the log shows a single construction, so they share one surface.
TEST(SurfaceThreads, SixteenFirstRequestsBuildOneSurface) {
    ModelsFolder models;
    std::vector<int> results(kThreads, 99);
    together([&](int i) {
        SurfaceRecords r;
        r.comment("transmission.gswm").param(4, 17).conic(0.01, 0).position({3, 4, 0});
        r.direction({0, 0, 1}).field({cplx(1, 0), 0.0, 0.0});
        results[i] = r.call(i % 2 == 0 ? 3 : 5);
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(models.count("[construct] Start"), 1u);
}

// All sixteen calls fail with -1, but the load exception is logged once, so the failed load is not
// retried by each thread.
TEST(SurfaceThreads, AMissingModelIsTriedOnce) {
    ModelsFolder models;
    std::vector<int> results(kThreads, 99);
    together([&](int i) {
        SurfaceRecords r;
        r.comment("missing.gswm").param(4, 1);
        results[i] = r.call(5);
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], -1) << i;
    EXPECT_EQ(models.count("Exception: Cannot load "), 1u);
}

TEST(SurfaceThreads, RaysOfManyThreadsOnOneSurface) {
    ModelsFolder models;
    // For c = 0.01 at r = 5, sqrt(1 - c^2 r^2) is sqrt(0.9975). The normal is then unit(0.03,
    // 0.04, -s).
    const double s = std::sqrt(0.9975);
    std::atomic<int> wrong{0};
    together([&](int i) {
        for (int k = 0; k < 50; ++k) {
            SurfaceRecords r;
            // Alternating models by i + k keeps both surfaces traced concurrently. Any failed call
            // or component off by more than 1e-12 counts as wrong.
            const bool mirror = (i + k) % 2 == 1;
            r.comment(mirror ? "mirror.gswm" : "transmission.gswm").conic(0.01, 0);
            r.position({3, 4, 0}).direction({0, 0, 1}).mirror(mirror ? 1 : 0, 1);
            r.field({cplx(1, 0), cplx(0, 1), 0.0});
            if (r.call(5) != 0) {
                ++wrong;
                continue;
            }
            // Transmission: the surface sees -d (the flags differ) and the answer is negated
            // back; the mirror: -(d - 2 (d.n) n).
            const Vec3 n = unit({0.03, 0.04, -s});
            const Vec3 d = {0, 0, 1};
            const Vec3 expected = mirror ? scaled(plus(d, scaled(n, -2 * dot(d, n))), -1.0) : d;
            const Vec3 got = r.outDirection();
            for (int j = 0; j < 3; ++j)
                if (std::abs(got[j] - expected[j]) > 1e-12) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
