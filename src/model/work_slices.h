#pragma once
// Spreads a post-load step over the machine's cores. The step is cut into slices of an index
// range; each slice is done by exactly one thread with the same arithmetic it would get on one
// core, so the results are the same to the bit whatever the number of threads. Nothing here is
// shared between calls: loads on several host threads at once each start their own workers.
// The body must write only what its slice owns, take no lock and touch no HDF5.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace work_slices {

// Below this much work (in the caller's units, about one 2x2 Jones matrix each) starting
// threads costs more than it saves: the step stays on the calling thread.
constexpr std::int64_t kMinWorkForThreads = std::int64_t(1) << 16;

// Threads for a step: the machine's cores, at least one (the count may be unknown: 0), at
// most 32 (the steps are bounded by memory bandwidth long before that).
inline unsigned machine_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::min(std::max(n, 1u), 32u);
}

// Threads a step of `work` units over `count` slices gets. `asked` 0 is the automatic choice
// (the machine's cores, or one for small work); any other value is used as it is, up to one
// thread per slice (tests compare thread counts on small models this way).
inline unsigned threads_for(std::int64_t count, std::int64_t work, unsigned asked) {
    if (count <= 1) return 1;
    unsigned n = asked;
    if (n == 0) n = work < kMinWorkForThreads ? 1 : machine_threads();
    return static_cast<unsigned>(std::min<std::int64_t>(n, count));
}

// Calls body(begin, end) on ranges that together cover [0, count) once each, on up to
// `threads` threads (the calling thread included). Ranges are handed out in order from a
// counter, so a thread slowed by other load takes fewer of them. When a thread cannot be
// started the others (at least the calling one) do its share. The first exception a body
// throws is thrown again here after every thread has finished.
template <typename Body>
void run(std::int64_t count, unsigned threads, const Body& body) {
    if (count <= 0) return;
    if (threads <= 1) {
        body(std::int64_t(0), count);
        return;
    }
    // A few ranges per thread balance uneven machine load without much counter traffic.
    const std::int64_t pieces = std::min<std::int64_t>(count, std::int64_t(threads) * 4);
    const std::int64_t step = (count + pieces - 1) / pieces;
    std::atomic<std::int64_t> next{0};
    std::exception_ptr error;
    std::mutex error_mutex;
    const auto work = [&]() {
        try {
            for (;;) {
                const std::int64_t begin = next.fetch_add(step, std::memory_order_relaxed);
                if (begin >= count) return;
                body(begin, std::min(count, begin + step));
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(error_mutex);
            if (!error) error = std::current_exception();
            // The remaining ranges are not needed once the step has failed.
            next.store(count, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (unsigned k = 1; k < threads; ++k) pool.emplace_back(work);
    } catch (const std::exception&) {
        // No thread (or no memory for the list) to be had: fewer workers do the same ranges.
    }
    work();
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace work_slices
