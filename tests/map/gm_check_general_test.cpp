// Does a map belong to its model: track ids, node values against the model's cell types, and
// parameter names in parameter mode. A model or map that failed on its own is not checked.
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

// Grids that keep the default track id are given this one in the Findings loop, so only a case
// that sets its own id can differ from the model.
const char* const kTrack = "20240101-000000-TESTMODL";  // the in-memory model's

// Four cell types; gridded parameters width (2 values) and height (2 values).
GSWM fourCellModel() {
    // fill_far is told 4 cell types, which matches the 2 x 2 combinations of the gridded values,
    // so node values 0 to 3 name real cells and 4 is the first value past them.
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"width", "height"};
    s.grid_values = {gorvane_test::vec({1, 2}), gorvane_test::vec({10, 20})};
    gorvane_test::fill_far(s, 4, gorvane_test::tag_jones);
    return gorvane_test::make_model(s);
}

GMAPTestAccess::Grid cellGrid(int largest) {
    GMAPTestAccess::Grid g;
    // -1 is a node without a cell and is accepted. largest sets the highest cell index that the
    // check compares with the model's four types, so 3 passes and 4 is a finding.
    g.nodes = nodes(2, 2, {0, -1, largest, 1});
    return g;
}

GMAPTestAccess::Grid parameterGrid(std::vector<std::string> names, const char* type = "rect") {
    GMAPTestAccess::Grid g;
    g.map_type = type;
    g.dpolar = 2.0 * maptest::kPi;
    g.cell_same_as_gswm = false;
    g.nodes = nodes(1, 2, {0, 0});
    // The table is sized from names before names is moved into par_names; in the other order its
    // width would come from a moved-from vector.
    g.par_values = Eigen::MatrixXd::Ones(1, static_cast<Eigen::Index>(names.size()));
    g.par_names = std::move(names);
    return g;
}

TEST(CheckGeneral, Findings) {
    const GSWM model = fourCellModel();
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
    struct Case {
        const char* what;
        GMAPTestAccess::Grid grid;
        Codes expected;
        std::string text;
    };
    GMAPTestAccess::Grid other_track = cellGrid(3);
    other_track.track_id = "20240101-000000-OTHERMAP";
    GMAPTestAccess::Grid polar = cellGrid(4);
    polar.map_type = "polar";
    polar.dpolar = 2.0 * maptest::kPi;
    // Under an unknown map type only the track id is expected as a finding, although 99 lies far
    // past the four cell types.
    GMAPTestAccess::Grid hex = cellGrid(99);
    hex.map_type = "hex";
    hex.track_id = "x";
    const std::vector<Case> cases = {
        {"largest value 3 of 4 cell types", cellGrid(3), {}, ""},
        {"largest value 4 of 4 cell types", cellGrid(4), {120},
         "cell_type_is_same_as_gswm = true while the maximum cell type index in gmap (4) is >= "
         "number of cell types in gswm (4)."},
        {"polar map too", polar, {120}, ""},
        {"another model's map", other_track, {119},
         "track_id mismatch: gswm(20240101-000000-TESTMODL) gmap(20240101-000000-OTHERMAP)."},
        {"parameter names in the model's order", parameterGrid({"width", "height"}), {}, ""},
        {"parameter names swapped", parameterGrid({"height", "width"}), {121},
         "Parameter names mismatch between gswm and gmap: gswm(width height ) gmap(height width "
         ")."},
        {"one parameter name missing, polar", parameterGrid({"width"}, "polar"), {121},
         "Parameter names mismatch between gswm and gmap: gswm(width height ) gmap(width )."},
        {"unknown map type: only the track id", hex, {119}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GMAPTestAccess::Grid g = c.grid;
        if (g.track_id == GMAPTestAccess::Grid().track_id) g.track_id = kTrack;
        const GMAP map = GMAPTestAccess::build(g);
        ASSERT_TRUE(map.get_stat().is_success()) << map.get_stat().get_message();
        const GSTAT st = GM::check_format_validity_general(model, map);
        // Success must go with an empty expected list. The message text is compared only where a
        // case gives one, so the polar case checks its code alone.
        EXPECT_EQ(st.is_success(), c.expected.empty());
        EXPECT_EQ(codes(st), c.expected) << st.get_message();
        if (!c.text.empty()) {
            EXPECT_EQ(st.get_message(), c.text);
        }
    }
}

TEST(CheckGeneral, ModelOrMapThatFailedOnItsOwnIsSkipped) {
    GSWM broken = fourCellModel();
    // The model is marked failed through the test access with code 57. The map's other track id
    // and its out-of-range 99 are never examined, and only the skip message comes back.
    GSWMTestAccess::stat(broken) = GSTAT(false, 57, std::vector<std::wstring>{});
    GMAPTestAccess::Grid g = cellGrid(99);
    g.track_id = "another";
    const GMAP map = GMAPTestAccess::build(g);
    const GSTAT a = GM::check_format_validity_general(broken, map);
    EXPECT_FALSE(a.is_success());
    EXPECT_EQ(a.get_message(), "Skip gswm and/or gmap format check as ther are problems.");

    GMAPTestAccess::Grid bad = cellGrid(1);
    // Unlike -1, -2 is refused when the map is built, so this map arrives with a failed status of
    // its own and the check answers with the single code 118.
    bad.nodes(0, 0) = -2;
    const GMAP failed_map = GMAPTestAccess::build(bad);
    ASSERT_FALSE(failed_map.get_stat().is_success());
    const GSTAT b = GM::check_format_validity_general(fourCellModel(), failed_map);
    EXPECT_FALSE(b.is_success());
    EXPECT_EQ(codes(b), Codes{118});
}

}  // namespace
