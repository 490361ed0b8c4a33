// The writers enter the HDF5 library, which is built without thread safety, so they take turns
// with every other HDF5 call through the process-wide guard. Under ThreadSanitizer a writer that
// entered the library unguarded shows up as a race; without it, as wrong data or a crash.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "h5_test_files.h"
#include "h5tools.h"

TEST(H5WritersThreads, ConcurrentWritersAndReadersEachSeeTheirOwnData) {
    h5test::ScratchDir dir;
    constexpr int kThreads = 6, kRounds = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dir.path("writer" + std::to_string(t) + ".h5");
            for (int r = 0; r < kRounds; ++r) {
                const double value = t * 100.0 + r;
                const std::vector<std::string> names = {"t" + std::to_string(t), "r" + std::to_string(r)};
                const std::string group = (r % 2 ? "\\g\\" : "/g/") + std::to_string(r);
                bool ok = h5tools::w_dset(value, own.c_str(), group.c_str(), "x", r == 0, false, false)
                              .is_success();
                ok = ok && h5tools::w_dset(names, own.c_str(), group.c_str(), "n", false, false, false)
                               .is_success();
                double back = -1.0;
                std::vector<std::string> names_back;
                const std::string read_group = "/g/" + std::to_string(r);
                ok = ok && h5tools::r_dset(back, own.c_str(), read_group.c_str(), "x").is_success();
                ok = ok && h5tools::r_dset(names_back, own.c_str(), read_group.c_str(), "n").is_success();
                if (!ok || back != value || names_back != names) ++failures;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}
