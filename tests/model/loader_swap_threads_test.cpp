// A model replaced under its name while hosts load it (an editor or a solver saving a new
// version by rename): every load either fails or equals one of the two versions whole, never
// a mix of both.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "gswm_file.h"
#include "loader_files.h"

namespace {

bool sameTensor(const GSWM::FarTensor& a, const GSWM::FarTensor& b) {
    if (a.dimensions() != b.dimensions()) return false;
    for (Eigen::Index k = 0; k < a.size(); ++k)
        if (a.data()[k] != b.data()[k]) return false;
    return true;
}

bool sameModel(const GSWM& a, const GSWM& b) {
    return a.get_wave() == b.get_wave() && a.get_n_lower() == b.get_n_lower() &&
           a.get_f_ordT() == b.get_f_ordT() && sameTensor(a.get_f_Rfar(), b.get_f_Rfar()) &&
           sameTensor(a.get_f_Tfar(), b.get_f_Tfar()) &&
           sameTensor(a.get_b_Rfar(), b.get_b_Rfar()) && sameTensor(a.get_b_Tfar(), b.get_b_Tfar());
}

TEST(LoaderSwapThreads, EveryLoadIsOneWholeVersion) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to rename over a file the HDF5 library holds open (it opens "
                    "without delete sharing); a writer there has to retry";
#endif
    loader_test::ScratchDir dir;
    // Two versions of the same shape that differ in every far-field value and in the indices.
    const std::string a = dir.path("a.gswm");
    const std::string b = dir.path("b.gswm");
    fixtures::GswmFileRecipe recipe = fixtures::small_gswm_recipe();
    fixtures::write_gswm(a, recipe);
    for (fixtures::GswmSide* side : {&recipe.forward, &recipe.backward}) {
        side->R_far = (side->R_far * std::complex<double>(0.0, 1.0)).eval();
        side->T_far = (side->T_far * std::complex<double>(0.0, -1.0)).eval();
    }
    recipe.n_lower = recipe.n_lower.array() + 0.25;
    fixtures::write_gswm(b, recipe);
    const GSWM refA = loader_test::load(a), refB = loader_test::load(b);
    ASSERT_TRUE(refA.get_stat().is_success()) << refA.get_stat().get_message();
    ASSERT_TRUE(refB.get_stat().is_success()) << refB.get_stat().get_message();
    ASSERT_FALSE(sameModel(refA, refB));

    // The writer puts a fresh copy of a or b in place by rename, over and over.
    const std::string live = dir.path("live.gswm");
    std::filesystem::copy_file(a, live);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread writer([&] {
        const std::string tmp = dir.path("live.tmp");
        for (int k = 0; !stop.load(); ++k) {
            std::filesystem::copy_file(k % 2 ? a : b, tmp,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::rename(tmp, live);
            swaps.fetch_add(1);
        }
    });

    constexpr int kReaders = 3;
    constexpr int kLoads = 40;
    std::atomic<int> ok{0}, mixed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&] {
            for (int k = 0; k < kLoads; ++k) {
                const GSWM m = loader_test::load(live);
                if (!m.get_stat().is_success()) continue;
                ok.fetch_add(1);
                if (!sameModel(m, refA) && !sameModel(m, refB)) mixed.fetch_add(1);
            }
        });
    for (std::thread& th : readers) th.join();
    stop.store(true);
    writer.join();

    EXPECT_EQ(mixed.load(), 0) << "of " << ok.load() << " successful loads";
    EXPECT_GT(ok.load(), 0);
    EXPECT_GT(swaps.load(), kReaders) << "the file was hardly swapped during the loads";
}

}  // namespace
