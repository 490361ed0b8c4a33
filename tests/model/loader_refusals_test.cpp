// Model files whose every dataset reads, but whose content no ray could use: an order list
// stored so that it reads as rows without columns, and values that are zero or not finite
// where every ray divides by them or carries them on. Each is refused when it loads, with a
// text that names the dataset.

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "gswm_file.h"
#include "json_model.h"
#include "loader_files.h"

namespace {

using fixtures::GswmFileRecipe;
using loader_test::Expected;
using loader_test::ScratchDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Eigen::MatrixXi& orders_of(GswmFileRecipe& s, bool forward, bool reflected) {
    fixtures::GswmSide& side = forward ? s.forward : s.backward;
    return reflected ? side.orders_R : side.orders_T;
}

// An order list stored as (0, N) reads as N rows of no columns; its tensor still holds N orders.
// Such a list is not empty, and in every basis (the X/Y conversion walks every order) the
// load is refused instead of leaving rays to read orders the list cannot tell.
TEST(LoaderRefusals, OrderListReadAsRowsWithoutColumns) {
    ScratchDir dir;
    for (const char* basis : {"SP", "XY", "Auto"}) {
        for (bool forward : {true, false}) {
            for (bool reflected : {true, false}) {
                const std::string list =
                    std::string(forward ? "response_forward" : "response_backward") +
                    "/list_orders_" + (reflected ? "R" : "T");
                SCOPED_TRACE(std::string(basis) + " " + list);
                GswmFileRecipe s = fixtures::small_gswm_recipe();
                s.polarization_interpolation_basis = basis;
                Eigen::MatrixXi& ord = orders_of(s, forward, reflected);
                ord = Eigen::MatrixXi(ord.rows(), 0);
                const std::string path = dir.path("rows_without_columns.gswm");
                fixtures::write_gswm(path, s);

                const GSWM m = loader_test::load(path);
                EXPECT_FALSE(m.get_stat().is_success());
                loader_test::expect_messages(m.get_stat(), {{92, {"1", list, "2", "0"}}});
                EXPECT_EQ(m.get_order_idx(0, 0, forward ? GSWM::FORWARD : GSWM::BACKWARD,
                                          reflected ? GSWM::REFLECTION : GSWM::TRANSMISSION),
                          -1);
            }
        }
    }

    // An empty list, stored (2, 0) with a tensor of no orders, is a kind without data.
    for (const char* basis : {"SP", "XY", "Auto"}) {
        SCOPED_TRACE(basis);
        GswmFileRecipe s = fixtures::small_gswm_recipe();
        s.polarization_interpolation_basis = basis;
        s.backward.orders_T = Eigen::MatrixXi(0, 2);
        s.backward.T_far = fixtures::distinct_tensor(1, 2, 3, 4, 0);
        const std::string path = dir.path("empty_list.gswm");
        fixtures::write_gswm(path, s);
        const GSWM m = loader_test::load(path);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        EXPECT_EQ(m.get_b_ordT().rows(), 0);
        EXPECT_EQ(m.get_order_idx(0, 0, GSWM::BACKWARD, GSWM::TRANSMISSION), -1);
    }
}

// A zero refractive index, or a refractive index, lattice vector or far-field entry that is not
// a finite number, is refused at load with the dataset and its first bad entry; the load
// names every such dataset at once.
TEST(LoaderRefusals, ZeroIndexAndNonFiniteValues) {
    struct Case {
        const char* name;
        void (*change)(GswmFileRecipe&);
        std::vector<std::string> texts;
    };
    const std::string index_rule =
        "; a refractive index must be finite with a real part other than 0.";
    const std::string lattice_rule = "; lattice vector components must be finite numbers.";
    const std::string far_rule = "; far-field entries must be finite numbers.";
    const std::vector<Case> cases = {
        {"zero_lower_index", [](GswmFileRecipe& s) { s.n_lower(1) = 0.0; },
         {"Entry 1 of dataset 'n_lower' in group '/basics' is (0,0)" + index_rule}},
        {"imaginary_upper_index", [](GswmFileRecipe& s) { s.n_upper(0) = {0.0, 2.0}; },
         {"Entry 0 of dataset 'n_upper' in group '/basics' is (0,2)" + index_rule}},
        {"nan_upper_index", [](GswmFileRecipe& s) { s.n_upper(1) = {1.5, kNaN}; },
         {"Entry 1 of dataset 'n_upper' in group '/basics' is (1.5,nan)" + index_rule}},
        {"infinite_lattice_vector",
         [](GswmFileRecipe& s) { s.reciprocal_lattice_vector_1(0, 0) = -kInf; },
         {"Element (0,0) of dataset 'reciprocal_lattice_vector_1' in group '/basics' is -inf" +
          lattice_rule}},
        {"nan_lattice_vector", [](GswmFileRecipe& s) { s.reciprocal_lattice_vector_2(0, 1) = kNaN; },
         {"Element (0,1) of dataset 'reciprocal_lattice_vector_2' in group '/basics' is nan" +
          lattice_rule}},
        {"nan_jones_entry",
         [](GswmFileRecipe& s) { s.forward.T_far(0, 1, 2, 3, 2, 1, 0) = {kNaN, 0.0}; },
         {"Element (0,1,2,3,2,1,0) of dataset 'T_far' in group '/response_forward' is (nan,0)" +
          far_rule}},
        {"infinite_jones_entries",
         [](GswmFileRecipe& s) {
             s.backward.R_far(0, 0, 1, 0, 0, 0, 1) = {0.5, kInf};
             s.backward.R_far(0, 1, 1, 0, 0, 0, 1) = {kInf, 0.0};
         },
         {"Element (0,0,1,0,0,0,1) of dataset 'R_far' in group '/response_backward' is (0.5,inf)" +
          far_rule}},
        {"several_datasets",
         [](GswmFileRecipe& s) {
             s.n_lower(0) = kInf;
             s.backward.T_far(0, 0, 0, 0, 0, 0, 0) = {kNaN, kNaN};
         },
         {"Entry 0 of dataset 'n_lower' in group '/basics' is (inf,0)" + index_rule,
          "Element (0,0,0,0,0,0,0) of dataset 'T_far' in group '/response_backward' is (nan,nan)" +
              far_rule}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GswmFileRecipe s = fixtures::small_gswm_recipe();
        c.change(s);
        const std::string path = dir.path(std::string(c.name) + ".gswm");
        fixtures::write_gswm(path, s);
        const GSWM m = loader_test::load(path);
        EXPECT_FALSE(m.get_stat().is_success());
        std::vector<Expected> expected;
        for (const std::string& t : c.texts) expected.push_back({150, {t}});
        loader_test::expect_messages(m.get_stat(), expected);
    }

    // The JSON form: a refractive index of 0 is refused the same way.
    fixtures::JsonModelRecipe js = fixtures::small_json_recipe();
    js.n_upper = 0.0;
    const std::string path = dir.path("zero_index.json");
    fixtures::write_json_model(path, js);
    GSWM m;
    m.load_json(path);
    EXPECT_FALSE(m.get_stat().is_success());
    std::vector<std::wstring> refusals;  // the JSON file leaves its optional switches out
    for (const GSTAT::Msg& msg : m.get_stat().get_messages())
        if (msg.code != 0 && msg.code != 61)
            refusals.insert(refusals.end(), msg.keywords.begin(), msg.keywords.end());
    EXPECT_EQ(refusals, loader_test::wide({"Entry 0 of dataset 'n_upper' in group '/basics' is "
                                           "(0,0)" + index_rule}))
        << m.get_stat().get_message();
}

}  // namespace
