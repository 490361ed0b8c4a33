// The post-load basis conversion (both directions) and the phi repair at normal incidence run
// on several threads, each owning its own slices of the far fields: the results must be the
// same to the bit as on one thread, whatever the count, and the threads must share nothing
// they write (run under ThreadSanitizer).

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"
#include "work_slices.h"

using namespace gorvane_test;

namespace {

constexpr GSWM::FB kSides[] = {GSWM::FORWARD, GSWM::BACKWARD};
constexpr GSWM::RT kKinds[] = {GSWM::REFLECTION, GSWM::TRANSMISSION};

bool has_info(const GSTAT& st, const std::string& text) {
    for (const auto& m : st.get_messages())
        if (m.code == 0 && m.keywords.size() == 1 &&
            std::string(m.keywords[0].begin(), m.keywords[0].end()) == text)
            return true;
    return false;
}

bool same_bits(const GSWM::FarTensor& a, const GSWM::FarTensor& b) {
    return a.dimensions() == b.dimensions() &&
           std::memcmp(a.data(), b.data(), sizeof(*a.data()) * a.size()) == 0;
}

// Three cells with lattices of their own, three wavelengths, four first-angle samples and
// several propagating and evanescent orders: enough (cell, wavelength, angle) slices for
// every thread count below to split them unevenly.
ModelRecipe busy_recipe() {
    ModelRecipe s = valid_recipe();
    s.wave = vec({0.5, 0.6, 0.7});
    s.n_lower = Eigen::VectorXcd::Constant(3, {1.5, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(3, {1.0, 0.0});
    s.lat_vec_varies = true;
    s.reci_lat_vec_1 = Eigen::MatrixXd(3, 2);
    s.reci_lat_vec_2 = Eigen::MatrixXd(3, 2);
    for (int c = 0; c < 3; ++c) {
        s.reci_lat_vec_1.row(c) << 2 * M_PI / (0.8 + 0.3 * c), 0.0;
        s.reci_lat_vec_2.row(c) << 0.0, 2 * M_PI / 1.1;
    }
    s.incl_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {vec({1, 2, 3})};
    for (GSWM::FB fb : kSides) {
        s.axis1(fb) = vec({0.0, 0.2, 0.7, 1.3});
        s.axis2(fb) = vec({-2.0, -0.3, 0.4, 1.9});
        s.ord(fb, GSWM::TRANSMISSION) = orders({{0, 0}, {1, 0}, {-1, 1}, {3, 0}, {0, -1}});
        s.ord(fb, GSWM::REFLECTION) = orders({{0, 0}, {-1, 0}, {2, 2}});
    }
    fill_far(s, 3, tag_jones);
    return s;
}

const std::string kToXY = "Converting polarization basis from SP to XY for interpolation.";
const std::string kToSP = "Converting polarization basis from XY to SP for interpolation.";

}  // namespace

// The splitter itself: every index is handed out exactly once, whatever the count of
// indices and threads, and a failing slice is reported to the caller.
TEST(GswmConvertThreads, SlicesCoverEveryIndexOnce) {
    struct Case {
        std::int64_t count;
        unsigned threads;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {5, 8}, {17, 3}, {1000, 7}, {4096, 32}};
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
        work_slices::run(c.count, c.threads, [&](std::int64_t begin, std::int64_t end) {
            ASSERT_LE(0, begin);
            ASSERT_LT(begin, end);
            ASSERT_LE(end, c.count);
            for (std::int64_t i = begin; i < end; ++i) seen[static_cast<std::size_t>(i)]++;
        });
        for (std::int64_t i = 0; i < c.count; ++i)
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1)
                << c.count << " indices on " << c.threads << " threads, index " << i;
    }

    EXPECT_THROW(work_slices::run(100, 4,
                                  [](std::int64_t begin, std::int64_t end) {
                                      if (begin <= 50 && 50 < end) throw std::runtime_error("slice");
                                  }),
                 std::runtime_error);

    // Automatic choice: small work stays on the calling thread, a count is never exceeded.
    EXPECT_EQ(work_slices::threads_for(1000, 10, 0), 1u);
    EXPECT_EQ(work_slices::threads_for(1, std::int64_t(1) << 40, 0), 1u);
    EXPECT_EQ(work_slices::threads_for(1000, std::int64_t(1) << 40, 0),
              work_slices::machine_threads());
    EXPECT_EQ(work_slices::threads_for(3, 10, 8), 3u);
}

TEST(GswmConvertThreads, EveryThreadCountGivesTheBitsOfOneThread) {
    struct Case {
        const char* name;
        std::function<void(ModelRecipe&)> change;
        std::string converted;  // the conversion message the pipeline must report
        bool repaired;          // the phi repair at normal incidence runs too
    };
    const Case cases[] = {
        {"S/P to X/Y, Auto, with the normal-incidence repair",
         [](ModelRecipe& s) {
             s.pol_data_basis = "SP";
             s.pol_interp_basis = "Auto";
         },
         kToXY, true},
        {"X/Y to S/P",
         [](ModelRecipe& s) {
             s.pol_data_basis = "XY";
             s.pol_interp_basis = "SP";
         },
         kToSP, false},
        {"S/P unit vectors to X/Y, some incidences outside the unit circle",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::UNIT_VECTOR;
             s.pol_data_basis = "SP";
             for (GSWM::FB fb : kSides) {
                 s.axis1(fb) = vec({-0.5, 0.0, 0.45, 0.9});
                 s.axis2(fb) = vec({-0.6, 0.0, 0.3, 0.7});
             }
             fill_far(s, 3, tag_jones);
         },
         kToXY, false},
        {"S/P k-vectors to X/Y",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::K_VECTOR;
             s.pol_data_basis = "SP";
             for (GSWM::FB fb : kSides) {
                 s.axis1(fb) = vec({-6.0, 0.0, 4.0, 11.0});
                 s.axis2(fb) = vec({-5.0, 0.0, 3.0, 9.0});
             }
             fill_far(s, 3, tag_jones);
         },
         kToXY, false},
    };
    for (const Case& c : cases) {
        ModelRecipe s = busy_recipe();
        c.change(s);
        const GSWM one = make_model_on_threads(s, 1);
        ASSERT_TRUE(one.get_stat().is_success()) << c.name << ": " << one.get_stat().get_message();
        ASSERT_TRUE(has_info(one.get_stat(), c.converted)) << c.name;
        // Not vacuous: the steps changed the data.
        for (GSWM::FB fb : kSides)
            for (GSWM::RT rt : kKinds)
                EXPECT_FALSE(same_bits(one.get_far(fb, rt), s.far(fb, rt))) << c.name;
        if (c.repaired) {
            // Every phi sample at normal incidence holds the same repaired matrix.
            EXPECT_EQ(one.get_WTP_JM(2, 1, 0, 0, 1, GSWM::FORWARD, GSWM::TRANSMISSION),
                      one.get_WTP_JM(2, 1, 0, 3, 1, GSWM::FORWARD, GSWM::TRANSMISSION))
                << c.name;
        }

        // 0 is the automatic choice of a load (one thread for a model this small).
        for (unsigned threads : {2u, 3u, 7u, 40u, 0u}) {
            const GSWM many = make_model_on_threads(s, threads);
            ASSERT_TRUE(many.get_stat().is_success()) << c.name;
            EXPECT_EQ(many.get_stat().get_message(), one.get_stat().get_message()) << c.name;
            EXPECT_EQ(many.get_f_PhiUyKy(), one.get_f_PhiUyKy()) << c.name;
            for (GSWM::FB fb : kSides)
                for (GSWM::RT rt : kKinds)
                    EXPECT_TRUE(same_bits(many.get_far(fb, rt), one.get_far(fb, rt)))
                        << c.name << ", " << threads << " threads, side " << fb << " kind " << rt;
        }
    }
}

// Several loads at once, each spreading its own steps over threads: nothing is shared.
TEST(GswmConvertThreads, ConcurrentLoadsEachSpreadTheirOwnSteps) {
    ModelRecipe s = busy_recipe();
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "Auto";
    const GSWM one = make_model_on_threads(s, 1);
    ASSERT_TRUE(one.get_stat().is_success()) << one.get_stat().get_message();

    constexpr int kLoads = 4;
    bool same[kLoads] = {};
    std::vector<std::thread> loads;
    for (int k = 0; k < kLoads; ++k)
        loads.emplace_back([&, k]() {
            const GSWM m = make_model_on_threads(s, 3);
            bool ok = m.get_stat().is_success();
            for (GSWM::FB fb : kSides)
                for (GSWM::RT rt : kKinds) ok = ok && same_bits(m.get_far(fb, rt), one.get_far(fb, rt));
            same[k] = ok;
        });
    for (std::thread& t : loads) t.join();
    for (int k = 0; k < kLoads; ++k) EXPECT_TRUE(same[k]) << "load " << k;
}
