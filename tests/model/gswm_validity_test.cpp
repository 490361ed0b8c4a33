// Model validity check: every check reports its own coded message with exact keywords,
// in a fixed order, without stopping at the first failure.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "model_builder.h"

using namespace gorvane_test;

namespace {

// One reported message, reduced to what the tests compare: its numeric code and its keywords as
// narrow strings, kept in report order.
struct Expected {
    std::size_t code;
    std::vector<std::string> keywords;
};

// Flattens a status into Expected entries in the order get_messages returns them. Each keyword is
// copied element by element into a std::string, so it compares with the literals of the cases.
std::vector<Expected> messages_of(const GSTAT& st) {
    std::vector<Expected> out;
    for (const auto& m : st.get_messages()) {
        Expected e{m.code, {}};
        for (const auto& k : m.keywords) e.keywords.push_back(std::string(k.begin(), k.end()));
        out.push_back(e);
    }
    return out;
}

// Renders messages for failure output, so a mismatch shows both full lists: code 92 with keywords
// 0 and n_lower prints as [92 '0' 'n_lower'].
std::string describe(const std::vector<Expected>& v) {
    std::string s;
    for (const auto& e : v) {
        s += "[" + std::to_string(e.code);
        for (const auto& k : e.keywords) s += " '" + k + "'";
        s += "] ";
    }
    return s;
}

// Order matters: the same messages in another order count as different, which is what lets the
// tests pin the order of the checks.
bool same(const std::vector<Expected>& a, const std::vector<Expected>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].keywords != b[i].keywords) return false;
    return true;
}

// A gridded recipe whose sweep has the given axes, tensors shaped for it.
void make_gridded(ModelRecipe& s, std::vector<Eigen::VectorXd> axes) {
    s.incl_gridded = true;
    s.grid_values = std::move(axes);
    s.grid_names.clear();
    // nc is the product of the axis lengths, so axes of 3 and 4 samples give 12 cells. Every
    // far-field tensor is refilled for that many cells, so only the change under test can fail.
    int nc = 1;
    for (std::size_t k = 0; k < s.grid_values.size(); ++k) {
        s.grid_names.push_back("p" + std::to_string(k));
        nc *= static_cast<int>(s.grid_values[k].size());
    }
    fill_far(s, nc, tag_jones);
}

// One scenario: a name for failure output, a change applied to a fresh valid recipe, and the exact
// messages the check must report.
struct Case {
    const char* name;
    std::function<void(ModelRecipe&)> change;
    std::vector<Expected> expected;
};

}  // namespace

TEST(GswmValidity, ValidRecipePassesWithoutMessages) {
    // With false the model is built without the pipeline, and the check is then run by hand.
    const GSWM m = make_model(valid_recipe(), false);
    const GSTAT st = m.check_format_validity();
    EXPECT_TRUE(st.is_success());
    EXPECT_TRUE(st.get_messages().empty()) << st.get_message();
}

// One change to a valid model per case; the check must name exactly that fault.
TEST(GswmValidity, EachSingleFaultGivesItsMessageAndKeywords) {
    const Case cases[] = {
        {"both sweeps",
         [](ModelRecipe& s) {
             // A gridded sweep of one one-sample axis and a scattered table at once: both sweeps
             // together give code 84 with no keywords.
             make_gridded(s, {vec({1.0})});
             s.incl_scattered = true;
             s.scat_values = Eigen::MatrixXd::Zero(1, 1);
         },
         {{84, {}}}},
        {"lattice shapes differ",
         [](ModelRecipe& s) { s.reci_lat_vec_2 = Eigen::MatrixXd::Zero(2, 2); },
         {{85, {"1", "2", "2", "2"}}, {85, {"1", "2", "2", "2"}}}},
        {"gridded axis decreasing",
         [](ModelRecipe& s) {
             make_gridded(s, {vec({1.0, 2.0}), vec({5.0, 4.0})});
             // Renaming after make_gridded shows that the keyword of code 86 is the name of the
             // offending axis, here the second.
             s.grid_names = {"width", "height"};
         },
         {{86, {"height"}}}},
        {"forward theta decreasing",
         [](ModelRecipe& s) { s.f_TheUxKx = vec({0.3, 0.0}); },
         {{86, {"Theta (forward)"}}}},
        {"backward phi decreasing",
         [](ModelRecipe& s) { s.b_PhiUyKy = vec({0.0, -1.0, 1.0}); },
         {{86, {"Phi (backward)"}}}},
        {"wavelengths decreasing",
         [](ModelRecipe& s) { s.wave = vec({0.6, 0.5}); },
         {{86, {"Wavelength"}}}},
        {"theta above pi/2",
         [](ModelRecipe& s) { s.f_TheUxKx = vec({0.0, 1.6}); },
         {{87, {"0.000000", "1.600000"}}}},
        {"theta below 0",
         [](ModelRecipe& s) { s.b_TheUxKx = vec({-0.1, 0.5}); },
         {{87, {"-0.100000", "0.500000"}}}},
        {"single phi without the flag",
         [](ModelRecipe& s) {
             s.f_PhiUyKy = vec({0.0});
             // The tensors are refilled for the single phi sample, so the missing flag is the only
             // fault and the side is named in the keyword.
             fill_far(s, 1, tag_jones);
         },
         {{88, {"forward"}}}},
        {"k-vector beyond 2 pi / wave",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::K_VECTOR;
             s.f_TheUxKx = vec({-13.0, 0.0});
             // The keywords are the largest magnitudes, 13 on the first axis and 2 on the second,
             // and the limit 2π/0.5 ≈ 12.566371, printed with six decimals. The passing boundary
             // case sits exactly on that limit.
             s.f_PhiUyKy = vec({0.0, 1.0, 2.0});
         },
         {{89, {"13.000000", "2.000000", "12.566371"}}}},
        {"unit vector beyond 1",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::UNIT_VECTOR;
             s.f_TheUxKx = vec({0.0, 0.5});
             s.f_PhiUyKy = vec({-1.25, 0.0, 0.5});
             s.b_TheUxKx = vec({0.0, 0.5});
             // Forward phi reaches 1.25 while every backward value stays within 0.5, so only the
             // forward side is reported, with its largest magnitudes 0.5 and 1.25.
             s.b_PhiUyKy = vec({-0.5, 0.0, 0.5});
         },
         {{90, {"0.500000", "1.250000"}}}},
        {"unknown angular type",
         [](ModelRecipe& s) { s.ang_type = GSWM::UNKNOWN; },
         {{98, {"unknown"}}}},
        {"tensor with a cell too many",
         [](ModelRecipe& s) { s.f_Tfar = make_far(2, 2, 2, 3, 1, tag_jones); },
         {{92, {"0", "response_forward/T_far", "1", "2"}}}},
        {"order list longer than the tensor's order axis",
         [](ModelRecipe& s) { s.b_ordR = orders({{0, 0}, {1, 0}}); },
         {{92, {"4", "response_backward/list_orders_R", "2", "1"}}}},
        {"tensor of wrong wavelength, theta, phi and polarisation sizes",
         [](ModelRecipe& s) {
             // The dimensions are cell, wavelength, theta, phi, order and the two Jones indices.
             // Against 2 wavelengths, 2 thetas, 3 phis and a 2 x 2 block, dimensions 1, 2, 3 and 6
             // are reported with expected and actual size. Dimensions 0, 4 and 5 match.
             s.b_Tfar = GSWM::FarTensor(1, 3, 1, 2, 1, 2, 1);
             // Zero entries keep the tensor finite, so no value fault joins the four shape
             // messages.
             s.b_Tfar.setZero();
         },
         {{92, {"1", "response_backward/T_far", "2", "3"}},
          {92, {"2", "response_backward/T_far", "2", "1"}},
          {92, {"3", "response_backward/T_far", "3", "2"}},
          {92, {"6", "response_backward/T_far", "2", "1"}}}},
        {"no far-field data at all",
         [](ModelRecipe& s) {
             for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
                 s.axis1(fb).resize(0);
                 // With both angle axes of both sides emptied there is no far-field grid at all,
                 // reported as code 93 alone.
                 s.axis2(fb).resize(0);
             }
             fill_far(s, 1, tag_jones);
         },
         {{93, {}}}},
        {"a sweep of more cells than any tensor can hold",
         [](ModelRecipe& s) {
             s.incl_gridded = true;
             // Seventy axes of two samples make 2^70 cells, more than a signed 64-bit count holds.
             // Each of the four tensors is reported against 9223372036854775807, the largest
             // signed 64-bit value, not against a wrapped number.
             s.grid_values.assign(70, vec({0.0, 1.0}));
             s.grid_names.assign(70, "p");
         },
         {{92, {"0", "response_forward/T_far", "9223372036854775807", "1"}},
          {92, {"0", "response_forward/R_far", "9223372036854775807", "1"}},
          {92, {"0", "response_backward/T_far", "9223372036854775807", "1"}},
          {92, {"0", "response_backward/R_far", "9223372036854775807", "1"}}}},
        {"varying lattice without a row per cell",
         [](ModelRecipe& s) {
             make_gridded(s, {vec({1.0, 2.0})});
             // Two cells with a varying lattice need a row per cell. The 1 x 2 vectors give code
             // 85 with the rows and columns of vector 1, then of vector 2.
             s.lat_vec_varies = true;
         },
         {{85, {"1", "2", "1", "2"}}}},
        {"fixed lattice with two rows",
         [](ModelRecipe& s) {
             s.reci_lat_vec_1 = Eigen::MatrixXd::Ones(2, 2);
             // Without a sweep there is one cell, so a fixed lattice must be a single row; two
             // rows on both vectors report 2, 2, 2, 2.
             s.reci_lat_vec_2 = Eigen::MatrixXd::Ones(2, 2);
         },
         {{85, {"2", "2", "2", "2"}}}},
        {"order list of three columns",
         [](ModelRecipe& s) {
             // An order list needs two columns: the keywords give dimension 1, the list, the
             // expected 2 and the actual 3.
             s.f_ordT = Eigen::MatrixXi::Zero(1, 3);
         },
         {{92, {"1", "response_forward/list_orders_T", "2", "3"}}}},
        {"one refractive index missing",
         [](ModelRecipe& s) { s.n_lower = Eigen::VectorXcd::Constant(1, 1.5); },
         {{92, {"0", "n_lower", "2", "1"}}}},
        {"upper index longer than the wavelengths",
         [](ModelRecipe& s) { s.n_upper = Eigen::VectorXcd::Constant(3, 1.0); },
         {{92, {"0", "n_upper", "2", "3"}}}},
        {"backward axes empty, tensors of other cell and order counts",
         [](ModelRecipe& s) {
             s.b_TheUxKx.resize(0);
             s.b_PhiUyKy.resize(0);
             // With the backward axes empty, only dimension 0 (cells) and the order count are
             // compared. Five cells and the default empty R_far both fail on dimension 0. The
             // empty R_far also fails against the one-row reflection list.
             s.b_Tfar = make_far(5, 2, 0, 0, 1, tag_jones);
             s.b_Rfar = GSWM::FarTensor();
         },
         {{92, {"0", "response_backward/T_far", "1", "5"}},
          {92, {"0", "response_backward/R_far", "1", "0"}},
          {92, {"4", "response_backward/list_orders_R", "1", "0"}}}},
        {"order list of rows without columns",
         [](ModelRecipe& s) { s.f_ordR = Eigen::MatrixXi(1, 0); },
         {{92, {"1", "response_forward/list_orders_R", "2", "0"}}}},
        {"zero and non-finite values",
         [](ModelRecipe& s) {
             // Each bad value is code 150 with one full sentence as its only keyword. The sentence
             // gives position and value, and the four come in the order n_lower, n_upper, lattice,
             // far field.
             s.n_lower(1) = {0.0, 0.5};
             s.n_upper(0) = {1.0, std::nan("")};
             s.reci_lat_vec_2(0, 1) = HUGE_VAL;
             s.b_Tfar(0, 1, 1, 2, 0, 1, 0) = {0.0, -HUGE_VAL};
         },
         {{150, {"Entry 1 of dataset 'n_lower' in group '/basics' is (0,0.5); a refractive index "
                 "must be finite with a real part other than 0."}},
          {150, {"Entry 0 of dataset 'n_upper' in group '/basics' is (1,nan); a refractive index "
                 "must be finite with a real part other than 0."}},
          {150, {"Element (0,1) of dataset 'reciprocal_lattice_vector_2' in group '/basics' is inf; "
                 "lattice vector components must be finite numbers."}},
          {150, {"Element (0,1,1,2,0,1,0) of dataset 'T_far' in group '/response_backward' is "
                 "(0,-inf); far-field entries must be finite numbers."}}}},
        {"no wavelengths",
         [](ModelRecipe& s) {
             // Without wavelengths there is no grid (93), and the wavelength dataset fails its
             // minimum size of 1. The indices are emptied too, so they raise no length messages.
             s.wave.resize(0);
             s.n_lower.resize(0);
             s.n_upper.resize(0);
             fill_far(s, 1, tag_jones);
         },
         {{93, {}}, {92, {"0", "wavelength", "at least 1", "0"}}}},
    };
    // Every case starts from a fresh valid recipe, so only its own change can produce messages.
    for (const Case& c : cases) {
        ModelRecipe s = valid_recipe();
        c.change(s);
        GSWM m = make_model(s, false);
        const GSTAT st = m.check_format_validity();
        EXPECT_FALSE(st.is_success()) << c.name;
        EXPECT_TRUE(same(messages_of(st), c.expected))
            << c.name << "\n  got      " << describe(messages_of(st)) << "\n  expected "
            << describe(c.expected);

        // Through the pipeline the same messages land in the model's status and nothing
        // after the check runs: no order table is built.
        const GSWM p = make_model(s, true);
        EXPECT_TRUE(same(messages_of(p.get_stat()), c.expected)) << c.name;
        EXPECT_EQ(p.get_order_idx(0, 0, GSWM::FORWARD, GSWM::REFLECTION), -1) << c.name;
    }
}

TEST(GswmValidity, SeveralFaultsAreAllReportedInCheckOrder) {
    ModelRecipe s = valid_recipe();
    s.incl_gridded = true;                          // 1: with scattered below
    s.incl_scattered = true;
    s.scat_values = Eigen::MatrixXd::Zero(1, 1);
    s.reci_lat_vec_2 = Eigen::MatrixXd::Zero(1, 3);  // 2 and 10
    s.b_TheUxKx = vec({0.3, 0.0});                   // 4
    s.wave = vec({0.6, 0.5});                        // 5
    s.ang_type = GSWM::UNKNOWN;                      // 6
    s.f_ordR = Eigen::MatrixXi::Zero(1, 4);          // shape check after 10
    const GSWM m = make_model(s, false);
    // Seven messages in check order: both sweeps, lattice shapes, backward theta and wavelengths
    // out of order, the unknown angle type, the lattice once more, then the order list's column
    // count.
    const std::vector<Expected> expected = {
        {84, {}},
        {85, {"1", "2", "1", "3"}},
        {86, {"Theta (backward)"}},
        {86, {"Wavelength"}},
        {98, {"unknown"}},
        {85, {"1", "2", "1", "3"}},
        {92, {"1", "response_forward/list_orders_R", "2", "4"}},
    };
    const GSTAT st = m.check_format_validity();
    EXPECT_FALSE(st.is_success());
    EXPECT_TRUE(same(messages_of(st), expected)) << describe(messages_of(st));
    // The check reads only: a second run says the same.
    EXPECT_TRUE(same(messages_of(m.check_format_validity()), expected));
}

TEST(GswmValidity, BoundaryValuesThatPass) {
    const Case cases[] = {
        {"single theta sample gets no range test",
         [](ModelRecipe& s) {
             // A single theta of 2.0, above π/2, passes: an axis of one sample gets no range test.
             s.f_TheUxKx = vec({2.0});
             fill_far(s, 1, tag_jones);
         },
         {}},
        {"theta exactly at the upper bound",
         [](ModelRecipe& s) { s.f_TheUxKx = vec({0.0, 1.5707973267948965}); },
         {}},
        {"equal neighbouring wavelengths",
         [](ModelRecipe& s) {
             // Equal neighbours pass, since the axis only must not decrease; the indices are
             // lengthened to the three wavelengths.
             s.wave = vec({1.0, 1.0, 1.2});
             s.n_lower = Eigen::VectorXcd::Constant(3, 1.5);
             s.n_upper = Eigen::VectorXcd::Constant(3, 1.0);
             fill_far(s, 1, tag_jones);
         },
         {}},
        {"k-vector exactly at the limit",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::K_VECTOR;
             // A value of exactly 2π/0.5 passes, so the k-vector limit is inclusive.
             s.f_TheUxKx = vec({0.0, 2.0 * M_PI / 0.5});
         },
         {}},
        {"unit vector exactly 1",
         [](ModelRecipe& s) {
             s.ang_type = GSWM::UNIT_VECTOR;
             // Components of exactly ±1 pass on both axes, including the pair (1, 1), so the bound
             // applies to each component and is inclusive.
             s.f_TheUxKx = vec({-1.0, 1.0});
             s.f_PhiUyKy = vec({-1.0, 0.0, 1.0});
             s.b_PhiUyKy = vec({-1.0, 0.0, 1.0});
         },
         {}},
        {"single phi allowed by the flag",
         [](ModelRecipe& s) {
             // With the flag, a single phi passes but still leaves code 0 with a sentence, so
             // success does not mean an empty message list.
             s.allow_single_phi = true;
             s.f_PhiUyKy = vec({0.0});
             fill_far(s, 1, tag_jones);
         },
         {{0,
           {"Single phi value at forward data detected. Since allow_single_phi_value flag is "
            "true, the validity check passes."}}}},
        {"backward axes empty: only the cell and order counts of its tensors are compared",
         [](ModelRecipe& s) {
             s.b_TheUxKx.resize(0);
             // With backward theta emptied, its tensors may have any wavelength and angle sizes (3
             // wavelengths, 1 x 1 and 0 x 2) while the cell and order counts match.
             s.b_Tfar = make_far(1, 3, 1, 1, 1, tag_jones);
             s.b_Rfar = make_far(1, 1, 0, 2, 1, tag_jones);
         },
         {}},
        {"gridded 3 x 4 with a lattice row per cell",
         [](ModelRecipe& s) {
             make_gridded(s, {vec({1, 2, 3}), vec({1, 2, 3, 4})});
             s.lat_vec_varies = true;
             // Axes of 3 and 4 samples make 12 cells, so each varying lattice vector has twelve
             // rows.
             s.reci_lat_vec_1 = Eigen::MatrixXd::Constant(12, 2, 1.0);
             s.reci_lat_vec_2 = Eigen::MatrixXd::Constant(12, 2, 2.0);
         },
         {}},
        {"scattered table of three rows",
         [](ModelRecipe& s) {
             s.incl_scattered = true;
             s.scat_names = {"a", "b"};
             // Three scattered rows give three cells, and the tensors are refilled to match.
             s.scat_values = Eigen::MatrixXd::Zero(3, 2);
             fill_far(s, 3, tag_jones);
         },
         {}},
        {"no sweep: one cell and a 1 x 2 lattice, varying or not",
         [](ModelRecipe& s) { s.lat_vec_varies = true; },
         {}},
        {"empty order lists of either shape",
         [](ModelRecipe& s) {
             // Empty order lists pass both as 0 x 2 and as 0 x 0; the tensors are refilled to
             // match.
             s.f_ordR = Eigen::MatrixXi(0, 2);
             s.b_ordR = Eigen::MatrixXi(0, 0);
             fill_far(s, 1, tag_jones);
         },
         {}},
    };
    for (const Case& c : cases) {
        ModelRecipe s = valid_recipe();
        c.change(s);
        const GSTAT st = make_model(s, false).check_format_validity();
        EXPECT_TRUE(st.is_success()) << c.name << ": " << st.get_message();
        EXPECT_TRUE(same(messages_of(st), c.expected))
            << c.name << "\n  got " << describe(messages_of(st));
    }
}

TEST(GswmValidity, GriddedCellCountIsCheckedInEveryTensor) {
    ModelRecipe s = valid_recipe();
    make_gridded(s, {vec({1, 2, 3}), vec({1, 2, 3, 4})});
    // 12 cells are expected. Forward R_far with 11 and backward T_far with 13 are each reported on
    // dimension 0, while the other two tensors stay valid.
    s.f_Rfar = make_far(11, 2, 2, 3, 1, tag_jones);
    s.b_Tfar = make_far(13, 2, 2, 3, 1, tag_jones);
    const GSTAT st = make_model(s, false).check_format_validity();
    const std::vector<Expected> expected = {
        {92, {"0", "response_forward/R_far", "12", "11"}},
        {92, {"0", "response_backward/T_far", "12", "13"}},
    };
    EXPECT_TRUE(same(messages_of(st), expected)) << describe(messages_of(st));
}
