// Metalens checks: is a model with its rectangular map fit for a metalens (fixed incidence, S/P
// data, a gridded sweep of a rectangular lattice whose period is the map's pitch), and does every
// element of a far-field tensor have a modulus within bounds.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "map_support.h"
#include "model_builder.h"

namespace {

using Codes = std::vector<std::size_t>;
using maptest::codes;
using maptest::nodes;
using gorvane_test::vec;

// A reciprocal vector of length 2 pi along an axis gives a period of 1 um there, which is the
// figure the recipe and the map's pitch are built around.
constexpr double kTwoPi = 2.0 * maptest::kPi;
const char* const kTrack = "20240101-000000-TESTMODL";

// Fit for a metalens: two cell types of one gridded parameter, S/P data interpolated in S/P, no
// interpolation over wavelength or angle, lattice period 1 um along x and y.
gorvane_test::ModelRecipe metalens_recipe() {
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {vec({0.1, 0.2})};
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.interp_ang = false;
    s.interp_wave = false;
    // fill_far runs after every axis is set, so the far-field tensors fit two cell types; a case
    // that changes the order lists calls it again for the same reason.
    gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
    return s;
}

// The matching map: pitch 0.001 mm = 1 um.
GMAPTestAccess::Grid metalens_grid() {
    GMAPTestAccess::Grid g;
    g.track_id = kTrack;
    // 0.001 mm equals the recipe's 1 um period, and 1 um also lies inside the [0.01, 100] um range
    // that the check puts on the pitch.
    g.dx = g.dy = 0.001;
    g.nodes = nodes(2, 2, {0, 1, 1, 0});
    return g;
}

TEST(MetalensCheck, OneFindingPerChange) {
    struct Case {
        const char* what;
        std::function<void(gorvane_test::ModelRecipe&)> model;
        std::function<void(GSWM&)> built;
        std::function<void(GMAPTestAccess::Grid&)> grid;
        Codes expected;
        std::string text;  // whole message text when given
    };
    // A generic do-nothing lambda converts to each of the three std::function types, so one name
    // fills any slot a case leaves unchanged.
    const auto none = [](auto&) {};
    const std::vector<Case> cases = {
        {"fit for a metalens", none, none, none, {}, ""},
        {"no forward transmitted (0,0) order",
         [](auto& s) {
             // Only order (1, 0) remains, so the forward (0, 0) order is gone; fill_far reruns so
             // the tensors follow the new order list and the model still builds.
             s.f_ordT = gorvane_test::orders({{1, 0}});
             gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
         },
         none, none, {123}, "(0,0) order in forward transmission does not exist in GSWM."},
        {"lattice varies by cell",
         [](auto& s) {
             // Two rows, one per cell type, hold the same square lattice, which keeps the
             // rectangle and the 1 um period, so only the varying lattice is a finding.
             s.lat_vec_varies = true;
             s.reci_lat_vec_1 = Eigen::MatrixXd(2, 2);
             s.reci_lat_vec_1 << kTwoPi, 0, kTwoPi, 0;
             s.reci_lat_vec_2 = Eigen::MatrixXd(2, 2);
             s.reci_lat_vec_2 << 0, kTwoPi, 0, kTwoPi;
         },
         none, none, {124}, ""},
        {"oblique lattice", [](auto& s) { s.reci_lat_vec_1(0, 1) = 0.1; }, none, none, {125},
         "Only rectangular lattice supported in metalens. v1=(6.283185,0.100000) "
         "v2=(0.000000,6.283185)"},
        {"data in X/Y", [](auto& s) { s.pol_data_basis = "XY"; }, none, none, {126}, ""},
        {"interpolated in X/Y", [](auto& s) { s.pol_interp_basis = "XY"; }, none, none, {127}, ""},
        // A valid model holds one kind of sweep, so a scattered one also lacks the gridded one.
        {"scattered instead of gridded sweep",
         [](auto& s) {
             s.incl_gridded = false;
             s.grid_names.clear();
             s.grid_values.clear();
             s.incl_scattered = true;
             s.scat_names = {"width"};
             // Two rows of one parameter keep the two cells the tensors were sized for, so the
             // model still builds and only the sweep findings appear.
             s.scat_values = Eigen::MatrixXd(2, 1);
             s.scat_values << 0.1, 0.2;
         },
         none, none, {128, 129}, ""},
        {"unit-vector axes", none, [](GSWM& m) { GSWMTestAccess::set_ang_type(m, GSWM::UNIT_VECTOR); },
         none, {130}, "Only support 'spherical' angular data type for metalens simulation."},
        {"interpolation over wavelength", none, [](GSWM& m) { m.set_interp_wave(true); }, none,
         {131}, ""},
        {"interpolation over angle", none, [](GSWM& m) { m.set_interp_ang(true); }, none, {132},
         ""},
        {"map of another type", none, none, [](auto& g) { g.map_type = "hex"; }, {133},
         "Only rectangular map is supported for metalens simulation."},
        {"pitch twice the period", none, none, [](auto& g) { g.dx = 0.002; }, {134},
         "dx/dy mismatch with periodx/periody. dx=0.002000 dy=0.001000 periodx=0.001000 "
         "periody=0.001000 v1=(6.283185,0.000000) v2=(0.000000,6.283185)"},
        // Periods of 0.001 um: pitch and period agree, but both lie below 0.01 um.
        {"pitch below 0.01 um",
         [](auto& s) {
             // 2 pi / 0.001 per um along each axis makes the period 0.001 um; 0.000001 mm is the
             // same length, so no mismatch finding joins the range one.
             s.reci_lat_vec_1(0, 0) = kTwoPi / 0.001;
             s.reci_lat_vec_2(0, 1) = kTwoPi / 0.001;
         },
         none, [](auto& g) { g.dx = g.dy = 0.000001; }, {135},
         "dx/dy out of range [0.01,100] um: dx=0.000001 dy=0.000001."},
        {"first wavelength 0.005 um", [](auto& s) { s.wave(0) = 0.005; }, none, none, {136},
         "Wavelength out of range [0.01,100] um: 0.005000."},
        {"only the first wavelength counts", [](auto& s) { s.wave = vec({0.55, 200}); }, none,
         none, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gorvane_test::ModelRecipe s = metalens_recipe();
        c.model(s);
        GSWM model = gorvane_test::make_model(s);
        ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
        // built runs only after the model's status is asserted, so edits such as unit-vector axes
        // or interpolation flags are applied to an already built model and meet only the metalens
        // check.
        c.built(model);
        GMAPTestAccess::Grid g = metalens_grid();
        c.grid(g);
        const GMAP map = GMAPTestAccess::build(g);
        ASSERT_TRUE(map.get_stat().is_success()) << map.get_stat().get_message();

        const GSTAT st = GM::check_format_validity_metalens(model, map);
        EXPECT_EQ(codes(st), c.expected) << st.get_message();
        // Codes are compared first so that a wrong list prints the message, and a case with no
        // codes must also succeed.
        EXPECT_EQ(st.is_success(), c.expected.empty());
        if (!c.text.empty()) {
            EXPECT_EQ(st.get_message(), c.text);
        }
    }
}

TEST(MetalensCheck, AFailedModelOrMapIsNamedAndNothingElseChecked) {
    GSWM good = gorvane_test::make_model(metalens_recipe());
    // Wavelength interpolation would be a finding on a healthy model; it stays unreported here,
    // which shows that nothing past the status test runs.
    GSWM bad = good;
    bad.set_interp_wave(true);
    GSWMTestAccess::stat(bad) = GSTAT(false, 57, std::vector<std::wstring>{});
    const GMAP map = GMAPTestAccess::build(metalens_grid());
    GMAPTestAccess::Grid broken = metalens_grid();
    // -5 is refused when the map is built, so bad_map carries a failed status.
    broken.nodes(0, 0) = -5;
    const GMAP bad_map = GMAPTestAccess::build(broken);
    ASSERT_FALSE(bad_map.get_stat().is_success());

    struct Case {
        const GSWM* model;
        const GMAP* map;
        const char* text;
    };
    for (const Case& c : {Case{&bad, &map, "Skip metalens format check as gswm have problems."},
                          Case{&good, &bad_map, "Skip metalens format check as gmap have problems."},
                          Case{&bad, &bad_map,
                               "Skip metalens format check as gswm & gmap have problems."}}) {
        // Every pairing gives the one code 122; only the text tells whether the model, the map or
        // both failed.
        const GSTAT st = GM::check_format_validity_metalens(*c.model, *c.map);
        EXPECT_FALSE(st.is_success());
        EXPECT_EQ(codes(st), Codes{122});
        EXPECT_EQ(st.get_message(), c.text);
    }
}

TEST(MetalensCheck, AnUnloadedMapSkipsOnlyTheMapTests) {
    // A default map has no path and pitches of 0, which the map tests would refuse.
    gorvane_test::ModelRecipe s = metalens_recipe();
    // With 150 um as the first wavelength, code 136 is the only expected finding, so any map test
    // that ran on the default map would show up as an extra code.
    s.wave = vec({150, 200});
    const GSWM model = gorvane_test::make_model(s);
    const GSTAT st = GM::check_format_validity_metalens(model, GMAP());
    EXPECT_EQ(codes(st), Codes{136}) << st.get_message();

    // A loaded map with unset pitches reads them as 0.
    GMAPTestAccess::Grid g = metalens_grid();
    g.map_type = "hex";
    g.dx = g.dy = 0.0;
    const GSTAT unset = GM::check_format_validity_metalens(model, GMAPTestAccess::build(g));
    // hex gives 133, pitches of 0 differ from the 0.001 mm period for 134 and lie below 0.01 um
    // for 135, and the 150 um wavelength still adds 136.
    EXPECT_EQ(codes(unset), (Codes{133, 134, 135, 136})) << unset.get_message();
}

TEST(MetalensCheck, AModelWithoutLatticeRowsOrWavelengthsIsAFindingNotARead) {
    // Not post-processed (its own check would refuse it), so it has no order table either.
    gorvane_test::ModelRecipe s = metalens_recipe();
    s.reci_lat_vec_1 = Eigen::MatrixXd(0, 2);
    s.wave = Eigen::VectorXd();
    const GSWM model = gorvane_test::make_model(s, /*postprocess=*/false);
    const GSTAT st = GM::check_format_validity_metalens(model, GMAPTestAccess::build(metalens_grid()));
    EXPECT_EQ(codes(st), (Codes{123, 125, 136})) << st.get_message();
    // The absent v1 components are written as none, while v2 still prints as (0.000000, 6.283185)
    // from the recipe's second vector.
    EXPECT_EQ(st.get_messages()[1].keywords,
              (std::vector<std::wstring>{L"none", L"none", L"0.000000", L"6.283185"}));
    EXPECT_EQ(st.get_messages()[2].keywords, std::vector<std::wstring>{L"none"});

    // A lattice value that is not a number is never within a limit.
    gorvane_test::ModelRecipe n = metalens_recipe();
    // A NaN x component in v2 makes both the rectangle test and the pitch comparison fail, since
    // no comparison with NaN is true; 123 comes again from the missing order table.
    n.reci_lat_vec_2(0, 0) = std::numeric_limits<double>::quiet_NaN();
    const GSTAT nan = GM::check_format_validity_metalens(gorvane_test::make_model(n, false),
                                                         GMAPTestAccess::build(metalens_grid()));
    EXPECT_EQ(codes(nan), (Codes{123, 125, 134}));
}

TEST(TensorAbsRange, FirstElementOutOfRangeInVisitingOrder) {
    using T = GSWM::FarTensor;
    // Every element of the base tensor has modulus 0.6. Its shape is two cell types and two
    // wavelengths by one angle pair and one order, each holding a 2 x 2 matrix, which fixes the
    // seven indices the cases name.
    const T base = gorvane_test::make_far(2, 2, 1, 1, 1, [](int, int, int, int, int) {
        return Eigen::Matrix2cd::Constant(std::complex<double>(0.6, 0.0));
    });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(T&)> change;
        double min, max;
        std::string text;  // empty: within range
    };
    const std::vector<Case> cases = {
        {"every modulus 0.6", [](T&) {}, 0.0, 1.0, ""},
        {"a modulus of exactly max", [](T& t) { t(1, 1, 0, 0, 0, 1, 1) = {0.0, -1.0}; }, 0.0, 1.0,
         ""},
        // Two elements beyond max: the one with the smaller first index comes first, although it
        // lies later in the last indices.
        {"first index varies slowest",
         [](T& t) {
             // The moduli 2 and sqrt(0.36 + 1.44) = 1.341641 both exceed 1, yet a single code and
             // message come back, so the check stops at the first element outside the range.
             t(1, 0, 0, 0, 0, 0, 0) = {2.0, 0.0};
             t(0, 1, 0, 0, 0, 0, 1) = {0.6, -1.2};
         },
         0.0, 1.0,
         "Tensor element (0,1,0,0,0,0,1) = 0.600000+-1.200000i |value|=1.341641 out of range "
         "[0.000000,1.000000]."},
        {"below min", [](T& t) { t(1, 1, 0, 0, 0, 1, 0) = {0.0, 0.05}; }, 0.1, 1.0,
         "Tensor element (1,1,0,0,0,1,0) = 0.000000+0.050000i |value|=0.050000 out of range "
         "[0.100000,1.000000]."},
        {"a modulus that is not a number", [&](T& t) { t(0, 0, 0, 0, 0, 1, 0) = {nan, 0.0}; },
         0.0, 1.0,
         "Tensor element (0,0,0,0,0,1,0) = nan+0.000000i |value|=nan out of range "
         "[0.000000,1.000000]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T t = base;
        c.change(t);
        // |(0, -1)| = 1 equals max and passes, so the upper bound is inclusive; the NaN modulus
        // fails because it compares true with neither bound.
        const GSTAT st = GM::check7DTensorAbsRange(t, c.min, c.max);
        // A tensor in range gives success with no message at all; one out of range gives exactly
        // code 137, with the element's indices, value and modulus.
        EXPECT_EQ(st.is_success(), c.text.empty());
        if (c.text.empty()) {
            EXPECT_TRUE(st.get_messages().empty());
        } else {
            EXPECT_EQ(codes(st), Codes{137});
            EXPECT_EQ(st.get_message(), c.text);
        }
    }
    // A first dimension of 0 leaves no element to test, so the check succeeds.
    EXPECT_TRUE(GM::check7DTensorAbsRange(T(0, 1, 1, 1, 1, 2, 2), 0.0, 1.0).is_success());
}

}  // namespace
