// Cell look-up over gridded parameters: nearest cell or the corners of the parameter cell
// with multilinear weights.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "model_builder.h"

namespace {

using gorvane_test::codes;
using gorvane_test::make_model;
using gorvane_test::ModelRecipe;
using gorvane_test::vec;
using Codes = std::vector<std::size_t>;
using List = GSWM::CellList;

const double kNaN = std::nan("");

// Gridded parameters (0, 1, 2) and (10, 20): six cell types, the first parameter fastest.
ModelRecipe grid_recipe(bool interp_par) {
    ModelRecipe s = gorvane_test::valid_recipe();
    s.incl_gridded = true;
    s.interp_par = interp_par;
    s.grid_names = {"width", "height"};
    s.grid_values = {vec({0, 1, 2}), vec({10, 20})};
    gorvane_test::fill_far(s, 6, gorvane_test::tag_jones);
    return s;
}

Eigen::VectorXd pv(std::initializer_list<double> v) { return vec(v); }

TEST(InterpCellPar, CellListsOfBothModes) {
    struct Case {
        const char* what;
        bool interp_par;
        Eigen::VectorXd parval;
        List expected;
    };
    const std::vector<Case> cases = {
        {"one bracket, one parameter at its last sample", true, pv({0.5, 20}),
         {{4, 0.5}, {3, 0.5}}},
        {"two brackets: upper corner first, first parameter fastest", true, pv({0.5, 15}),
         {{4, 0.25}, {3, 0.25}, {1, 0.25}, {0, 0.25}}},
        {"uneven weights", true, pv({0.25, 12}),
         {{4, 0.25 * 0.2}, {3, 0.75 * 0.2}, {1, 0.25 * 0.8}, {0, 0.75 * 0.8}}},
        {"on an inner sample: one entry", true, pv({1, 10}), {{1, 1.0}}},
        {"clamped at both ends", true, pv({-3, 99}), {{3, 1.0}}},
        {"a shorter vector leaves later parameters at their first sample", true, pv({0.5}),
         {{1, 0.5}, {0, 0.5}}},
        {"no values: cell 0", true, Eigen::VectorXd(), {{0, 1.0}}},
        {"nearest: tie to the lower sample", false, pv({1.5, 14}), {{1, 1.0}}},
        {"nearest: clamped", false, pv({7, 16}), {{5, 1.0}}},
        {"nearest: shorter vector", false, pv({1.6}), {{2, 1.0}}},
        {"nearest: no values", false, Eigen::VectorXd(), {{0, 1.0}}},
    };
    for (const auto& c : cases) {
        const GSWM m = make_model(grid_recipe(c.interp_par));
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        // Entries already in the list stay in front of the new ones.
        List list = {{9, 0.125}};
        const GSTAT st = m.findcell_par(c.parval, list);
        ASSERT_TRUE(st.is_success()) << c.what << ": " << st.get_message();
        EXPECT_TRUE(st.get_messages().empty()) << c.what;
        ASSERT_EQ(list.size(), c.expected.size() + 1) << c.what;
        EXPECT_EQ(list[0], (std::pair<int, double>(9, 0.125))) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(list[i + 1].first, c.expected[i].first) << c.what << ", entry " << i;
            EXPECT_NEAR(list[i + 1].second, c.expected[i].second, 1e-15) << c.what;
        }
    }
}

TEST(InterpCellPar, FailuresLeaveTheListAlone) {
    ModelRecipe empty_axis = grid_recipe(true);
    empty_axis.grid_values[0] = Eigen::VectorXd();
    // The model's cell count is its sweep's, so every grid point names one of its cells (a
    // tensor holding fewer is refused by the validity check, and a look-up checks the index
    // against the tensor it reads). A scattered table without rows has no cell at all.
    ModelRecipe no_cells = grid_recipe(false);
    no_cells.grid_names.clear();
    no_cells.grid_values.clear();
    no_cells.incl_gridded = false;
    no_cells.incl_scattered = true;
    no_cells.scat_values = Eigen::MatrixXd(0, 2);
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            no_cells.far(fb, rt) = GSWM::FarTensor();

    struct Case {
        const char* what;
        ModelRecipe recipe;
        bool interp_par;
        Eigen::VectorXd parval;
        Codes codes;
        std::string text;
    };
    Eigen::VectorXd v32 = Eigen::VectorXd::Zero(32);
    const std::vector<Case> cases = {
        {"nearest: a model without cell types", no_cells, false, Eigen::VectorXd(), {101},
         "Cell type 0 not found in GSWM."},
        {"nearest: an empty axis names no cell", empty_axis, false, pv({1, 15}), {101},
         "Cell type -1 not found in GSWM."},
        {"multilinear: an empty axis", empty_axis, true, pv({1, 15}), {138, 101},
         "Empty array when finding nearest index.\nCell type 0 not found in GSWM."},
        {"multilinear: more than 31 values", grid_recipe(true), true, v32, {102},
         "Error: cannot support more than 31 parameters."},
        // A value that is not a number names no cell, rather than none (multilinear: an empty
        // list would read as a point without cells) or the first one (nearest).
        {"multilinear: not a number", grid_recipe(true), true, pv({0.5, kNaN}), {101},
         "Cell type 1 not found in GSWM."},
        {"nearest: not a number", grid_recipe(false), false, pv({kNaN, 10}), {101},
         "Cell type -1 not found in GSWM."},
        // More values than gridded parameters: a caller error, refused.
        {"multilinear: more values than parameters", grid_recipe(true), true, pv({0.5, 15, 1}),
         {138, 101}, "Empty array when finding nearest index.\nCell type 2 not found in GSWM."},
        {"nearest: more values than parameters", grid_recipe(false), false, pv({1, 10, 1}), {101},
         "Cell type -1 not found in GSWM."},
    };
    for (const auto& c : cases) {
        ModelRecipe s = c.recipe;
        s.interp_par = c.interp_par;
        const GSWM m = make_model(s, false);
        const List before = {{3, 0.5}, {2, 0.5}};
        List list = before;
        const GSTAT st = m.findcell_par(c.parval, list);
        EXPECT_FALSE(st.is_success()) << c.what;
        EXPECT_EQ(codes(st), c.codes) << c.what;
        EXPECT_EQ(st.get_message(), c.text) << c.what;
        EXPECT_EQ(list, before) << c.what;
    }
}

// The nearest mode has no limit on the number of parameters.
TEST(InterpCellPar, ThirtyTwoParametersInNearestMode) {
    ModelRecipe s = grid_recipe(false);
    s.grid_names.assign(32, "p");
    s.grid_values.assign(32, vec({0.5}));
    gorvane_test::fill_far(s, 1, gorvane_test::tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    List list;
    ASSERT_TRUE(m.findcell_par(Eigen::VectorXd::LinSpaced(32, -3, 3), list).is_success());
    EXPECT_EQ(list, (List{{0, 1.0}}));
}

// Thirty-one parameters with two samples each: 2^31 candidates in a plain enumeration. Only
// parameters strictly inside a bracket may cost anything.
TEST(InterpCellPar, OnlyInterpolatedParametersAreEnumerated) {
    ModelRecipe s = grid_recipe(true);
    s.grid_names.assign(31, "p");
    s.grid_values.assign(31, vec({0, 1}));
    const GSWM m = make_model(s, false);  // no tensors of 2^31 cells: the look-up reads none

    // Every parameter on a sample: one entry, the cell of the chosen samples.
    Eigen::VectorXd parval(31);
    std::int64_t cell = 0;
    for (int k = 0; k < 31; ++k) {
        const bool high = k % 3 == 1;
        parval(k) = high ? (k % 2 ? 1.0 : 7.0) : (k % 2 ? 0.0 : -5.0);
        if (high) cell += std::int64_t(1) << k;
    }
    List list;
    ASSERT_TRUE(m.findcell_par(parval, list).is_success());
    EXPECT_EQ(list, (List{{int(cell), 1.0}}));

    // Three parameters inside their brackets (1, 4 and 30): eight entries, upper samples
    // first, the lowest-numbered parameter fastest. Parameter 0 sits on its upper sample.
    parval.setZero();
    parval(0) = 1.0;
    parval(1) = 0.25;
    parval(4) = 0.5;
    parval(30) = 0.75;
    const int b = 1, u1 = 2, u4 = 16, u30 = 1 << 30;
    const List expected = {
        {b + u1 + u4 + u30, 0.25 * 0.5 * 0.75}, {b + u4 + u30, 0.75 * 0.5 * 0.75},
        {b + u1 + u30, 0.25 * 0.5 * 0.75},      {b + u30, 0.75 * 0.5 * 0.75},
        {b + u1 + u4, 0.25 * 0.5 * 0.25},       {b + u4, 0.75 * 0.5 * 0.25},
        {b + u1, 0.25 * 0.5 * 0.25},            {b, 0.75 * 0.5 * 0.25},
    };
    list.clear();
    ASSERT_TRUE(m.findcell_par(parval, list).is_success());
    EXPECT_EQ(list, expected);
}

// The enumeration over every combination, as plainly as it can be written: the reference
// for the shortened one.
List all_combinations(const GSWM& m, const Eigen::VectorXd& parval) {
    const int N = int(parval.size());
    std::vector<int> p1(N), p2(N);
    std::vector<double> w1(N), w2(N);
    for (int k = 0; k < N; ++k)
        EXPECT_TRUE(GM::findIndex2(parval(k), m.get_grid_values()[k], p1[k], p2[k], w1[k], w2[k])
                        .is_success());
    List out;
    for (std::uint64_t c = 0; c < (std::uint64_t(1) << N); ++c) {
        std::vector<int> idx(N);
        double weight = 1.0;
        for (int k = 0; k < N; ++k) {
            const bool bit = (c >> k) & 1u;
            idx[k] = bit ? p1[k] : p2[k];
            weight *= bit ? w1[k] : w2[k];
        }
        if (weight > 0) out.emplace_back(m.par_index_to_cell_index(idx), weight);
    }
    return out;
}

TEST(InterpCellPar, SameListAsTheFullEnumeration) {
    std::mt19937 g(5);
    std::uniform_int_distribution<int> len(1, 3), kind(0, 4), nparam(0, 11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const int N = nparam(g);
        ModelRecipe s = grid_recipe(true);
        s.grid_names.assign(N, "p");
        s.grid_values.clear();
        Eigen::VectorXd parval(N);
        for (int k = 0; k < N; ++k) {
            const int n = len(g);
            Eigen::VectorXd axis(n);
            for (int i = 0; i < n; ++i) axis(i) = i + 0.25 * u(g);
            s.grid_values.push_back(axis);
            switch (kind(g)) {  // below, above, on a sample, or inside a bracket (twice as often)
                case 0: parval(k) = axis(0) - 1.0; break;
                case 1: parval(k) = axis(n - 1) + 1.0; break;
                case 2: parval(k) = axis(int(u(g) * n)); break;
                default: parval(k) = axis(0) + u(g) * (axis(n - 1) - axis(0)); break;
            }
        }
        const GSWM m = make_model(s, false);
        List list;
        ASSERT_TRUE(m.findcell_par(parval, list).is_success());
        EXPECT_EQ(list, all_combinations(m, parval)) << "trial " << trial;
    }
}

// Multilinear weights reproduce a linear function of the parameters: the weighted mean of
// the corner cells' parameter values is the (clamped) value asked for, and the weights sum to 1.
TEST(InterpCellPar, WeightsReproduceTheParameterValues) {
    ModelRecipe s = grid_recipe(true);
    s.grid_names = {"a", "b", "c"};
    s.grid_values = {vec({0, 0.5, 2}), vec({-1, 1}), vec({3, 4, 4.5, 7})};
    gorvane_test::fill_far(s, 24, gorvane_test::tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    std::mt19937 g(9);
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    for (int q = 0; q < 200; ++q) {
        Eigen::VectorXd parval(3), want(3);
        for (int k = 0; k < 3; ++k) {
            const Eigen::VectorXd& a = s.grid_values[k];
            parval(k) = a(0) + u(g) * (a(a.size() - 1) - a(0));
            want(k) = std::min(std::max(parval(k), a(0)), a(a.size() - 1));
        }
        List list;
        ASSERT_TRUE(m.findcell_par(parval, list).is_success());
        double sum = 0;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const auto& e : list) {
            ASSERT_GE(e.first, 0);
            ASSERT_LT(e.first, m.get_num_cell_types());
            EXPECT_GT(e.second, 0.0);
            sum += e.second;
            const std::vector<int> idx = m.cell_index_to_par_index(e.first);
            for (int k = 0; k < 3; ++k) mean(k) += e.second * s.grid_values[k](idx[k]);
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        EXPECT_LT((mean - want).cwiseAbs().maxCoeff(), 1e-13) << q;
    }
}

}  // namespace
