// Per-thread state across thread lifetimes: every thread gets its own state, the same one on
// every call, and the state is destroyed once when the thread ends, while its memory still holds
// what the thread left in it (a destructor that ran on freed storage would find the pattern
// broken). Threads are started both through the C++ library and, on Windows, as a host's own
// workers are, directly by the operating system.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "thread_state.h"

namespace {

constexpr std::uint64_t kPattern = 0x5A5A'C3C3'0F0F'9696ull;

std::atomic<int> g_destroyed{0};
std::atomic<int> g_broken{0};  // destroyed states whose memory no longer held the pattern

// Large enough to span several heap blocks' worth of bookkeeping, with a heap buffer of its own
// whose pointer a destructor on freed storage would read as garbage.
struct Probe {
    std::uint64_t words[32];
    std::vector<std::uint64_t> buffer;
    std::uint64_t owner = 0;

    Probe() : buffer(64, kPattern) {
        for (std::uint64_t& w : words) w = kPattern;
    }
    ~Probe() {
        bool intact = buffer.size() == 64;
        for (std::uint64_t w : words) intact = intact && w == kPattern;
        for (std::size_t i = 0; intact && i < buffer.size(); ++i) intact = buffer[i] == kPattern;
        if (!intact) g_broken.fetch_add(1);
        g_destroyed.fetch_add(1);
    }
};

// One thread's work: takes its state a few times and checks it is always the same one.
struct Seen {
    std::mutex m;
    std::set<const Probe*> states;
    int mismatches = 0;
    void add(const Probe* first, bool same) {
        std::lock_guard<std::mutex> lock(m);
        states.insert(first);
        if (!same) ++mismatches;
    }
};

void useState(Seen& seen, std::uint64_t id) {
    Probe& first = thread_state::perThread<Probe>();
    first.owner = id;
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && &thread_state::perThread<Probe>() == &first;
    same = same && first.owner == id;
    seen.add(&first, same);
}

using Starter = std::function<void(const std::function<void()>&)>;

struct StartCase {
    std::string name;
    Starter runOnNewThread;  // starts a thread running the work and waits for it to end
};

std::vector<StartCase> starters() {
    std::vector<StartCase> cases;
    cases.push_back({"std::thread", [](const std::function<void()>& work) {
                         std::thread(work).join();
                     }});
#ifdef _WIN32
    cases.push_back({"CreateThread", [](const std::function<void()>& work) {
                         auto entry = [](void* p) -> DWORD {
                             (*static_cast<const std::function<void()>*>(p))();
                             return 0;
                         };
                         HANDLE h = CreateThread(nullptr, 0, entry,
                                                 const_cast<std::function<void()>*>(&work), 0,
                                                 nullptr);
                         ASSERT_NE(h, nullptr);
                         WaitForSingleObject(h, INFINITE);
                         CloseHandle(h);
                     }});
#endif
    return cases;
}

TEST(ThreadState, EachThreadOwnsOneStateDestroyedIntactWhenItEnds) {
    constexpr int kWaves = 100;
    constexpr int kPerWave = 4;
    for (const StartCase& c : starters()) {
        SCOPED_TRACE(c.name);
        g_destroyed = 0;
        g_broken = 0;
        Seen seen;
        for (int wave = 0; wave < kWaves; ++wave) {
            // Several threads at once, so states of ending threads and new ones interleave.
            std::vector<std::thread> group;
            for (int t = 0; t < kPerWave; ++t)
                group.emplace_back([&, wave, t] {
                    c.runOnNewThread([&] { useState(seen, std::uint64_t(wave) * kPerWave + t); });
                });
            for (std::thread& t : group) t.join();
        }
        EXPECT_EQ(seen.mismatches, 0);
        // Every thread ended before its state was seen again, so the addresses may repeat; what
        // matters is that each ended thread's state went exactly once.
        EXPECT_EQ(g_destroyed.load(), kWaves * kPerWave);
        EXPECT_EQ(g_broken.load(), 0);
    }
}

// Threads alive at the same time never share a state, and the calling thread's own state is not
// touched by the others ending.
TEST(ThreadState, LiveThreadsHoldDistinctStates) {
    constexpr int kLive = 8;
    Probe& mine = thread_state::perThread<Probe>();
    mine.owner = 12345;
    std::vector<const Probe*> states(kLive);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kLive; ++t)
        threads.emplace_back([&, t] {
            states[t] = &thread_state::perThread<Probe>();
            arrived.fetch_add(1);
            while (arrived.load() < kLive) std::this_thread::yield();  // all alive together
        });
    for (std::thread& t : threads) t.join();
    const std::set<const Probe*> distinct(states.begin(), states.end());
    EXPECT_EQ(distinct.size(), std::size_t(kLive));
    EXPECT_EQ(distinct.count(&mine), 0u);
    EXPECT_EQ(&thread_state::perThread<Probe>(), &mine);
    EXPECT_EQ(mine.owner, 12345u);
}

}  // namespace
