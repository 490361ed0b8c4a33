// The HDF5 library is built without thread safety: readers and fixture writers called from many
// threads at once must take turns through the process-wide guard. Run under ThreadSanitizer, a
// call that entered the library unguarded shows up as a race; without it, as wrong data or a
// crash.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "h5_test_files.h"
#include "h5tools.h"
#include "h5write.h"

using namespace fixtures;
using cd = std::complex<double>;

TEST(H5ReadersThreads, ConcurrentReadsAndWritesEachSeeTheirOwnData) {
    h5test::ScratchDir dir;
    const std::string shared = dir.path("shared_model.h5");
    Tensor7cdRow far(3, 2, 4, 5, 3, 2, 2);
    for (Eigen::Index k = 0; k < far.size(); ++k) far.data()[k] = cd(static_cast<double>(k), 0.5);
    Eigen::MatrixXi orders(3, 2);
    orders << -1, 0, 0, 0, 1, 0;
    {
        H5File f = create_file(shared);
        H5Group g = create_group(f.get(), "/response_forward");
        dset_tensor(g.get(), "T_far", far);
        dset_matrix(g.get(), "list_orders_T", orders);
        dset_strings(f.get(), "names", {"width", "height"});
        attr_string(f.get(), "version", "3.0");
    }

    constexpr int kThreads = 8, kRounds = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dir.path("thread" + std::to_string(t) + ".h5");
            for (int r = 0; r < kRounds; ++r) {
                Tensor7cdRow got_far;
                Eigen::MatrixXi got_orders;
                std::vector<std::string> names;
                std::string version;
                const GSTAT st = h5tools::r_dset(got_far, shared.c_str(), "/response_forward", "T_far") +
                                 h5tools::r_dset(got_orders, shared.c_str(), "/response_forward", "list_orders_T") +
                                 h5tools::r_dset(names, shared.c_str(), "/", "names") +
                                 h5tools::r_attr(version, shared.c_str(), "/", "version");
                bool same = st.is_success() && got_orders == orders && version == "3.0" &&
                            names == std::vector<std::string>{"width", "height"} &&
                            got_far.dimensions() == far.dimensions() &&
                            std::equal(far.data(), far.data() + far.size(), got_far.data());

                // Each thread also writes a file of its own and reads it back.
                const double value = t * 1000 + r;
                {
                    H5File f = create_file(own);
                    dset_scalar(f.get(), "value", value);
                    attr_bool(f.get(), "flag", r % 2 == 0);
                }
                double back = -1;
                bool flag = r % 2 != 0;
                same = same && h5tools::r_dset(back, own.c_str(), "/", "value").is_success() &&
                       h5tools::r_attr(flag, own.c_str(), "/", "flag").is_success() &&
                       back == value && flag == (r % 2 == 0);
                if (!same) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
