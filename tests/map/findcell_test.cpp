// Cells under a point of a cell map: nearest node (rounding half away from zero) and bilinear
// weights of the four surrounding nodes on rectangular and polar grids, the rules for nodes
// without a cell, the parameter mode, and the refusals (messages 140-145). Every expected list
// below is worked out by hand from the grid conventions.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "map_support.h"
#include "model_builder.h"

namespace {

using List = GM::CellList;
using maptest::codes;
using maptest::kPi;
using maptest::nodes;
using Codes = std::vector<std::size_t>;

// 3 rows (y) by 4 columns (x), pitches 0.5 (x) and 0.25 (y), centred on (1, -1): nodes at
// x = 0.25, 0.75, 1.25, 1.75 and y = -1.25, -1.0, -0.75. The last node has no cell.
GMAPTestAccess::Grid rectGrid(bool interp) {
    GMAPTestAccess::Grid g;
    g.interp = interp;
    g.cx = 1.0;
    g.cy = -1.0;
    g.dx = 0.5;
    g.dy = 0.25;
    g.nodes = nodes(3, 4, {0, 1, 2, 3,
                           4, 5, 6, 7,
                           8, 9, 10, -1});
    return g;
}

// 3 radii (0, 0.5, 1.0) by 5 angles (-pi, -pi/2, 0, pi/2, pi); one node without a cell at
// radius 1.0, angle 0.
GMAPTestAccess::Grid polarGrid(bool interp) {
    GMAPTestAccess::Grid g;
    g.map_type = "polar";
    g.interp = interp;
    g.dr = 0.5;
    g.dpolar = kPi / 2.0;
    g.nodes = nodes(3, 5, {0, 0, 0, 0, 0,
                           1, 2, 3, 4, 1,
                           5, 6, -1, 7, 5});
    return g;
}

GSWM plainModel() { return gorvane_test::make_model(gorvane_test::valid_recipe()); }

struct Point {
    double x, y;
};

// (radius, angle) to (x, y).
Point polarPoint(double r, double p) { return {r * std::cos(p), r * std::sin(p)}; }

void expectList(const List& got, const List& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << "entry " << i;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-12) << "entry " << i;
    }
}

struct Case {
    const char* what;
    Point at;
    List expected;
};

void runCases(const GMAP& map, const std::vector<Case>& cases) {
    const GSWM model = plainModel();
    ASSERT_TRUE(map.get_stat().is_success()) << map.get_stat().get_message();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        const GSTAT st = GM::findcell_xy(c.at.x, c.at.y, list, model, map);
        EXPECT_TRUE(st.is_success()) << st.get_message();
        EXPECT_TRUE(st.get_messages().empty());
        expectList(list, c.expected);
    }
}

TEST(FindCell, RectBilinearWeights) {
    const double third = 1.0 / 3.0;
    runCases(GMAPTestAccess::build(rectGrid(true)), {
        // t = (0.3, 0.6): columns (0, 1) weights (0.7, 0.3), rows (0, 1) weights (0.4, 0.6).
        {"inside a full cell, corner order (r1,c1) (r1,c2) (r2,c2) (r2,c1)", {0.40, -1.10},
         {{0, 0.28}, {1, 0.12}, {5, 0.18}, {4, 0.42}}},
        {"on an inner node: the node first with weight 1", {0.75, -1.0},
         {{5, 1.0}, {6, 0.0}, {10, 0.0}, {9, 0.0}}},
        {"on the last column: corners repeat two nodes", {1.75, -1.10},
         {{3, 0.4}, {3, 0.0}, {7, 0.0}, {7, 0.6}}},
        {"first node corner", {0.25, -1.25}, {{0, 1.0}, {0, 0.0}, {0, 0.0}, {0, 0.0}}},
        // Cell rows 1-2, columns 2-3; corner 2 (row 2, column 3) has no cell.
        {"one empty corner, centre of the cell: the other three share equally", {1.5, -0.875},
         {{10, third}, {6, third}, {7, third}}},
        // t = (2.25, 1.25): weights 0.5625, 0.1875, (0.0625 empty), 0.1875, scaled by 16/15.
        {"one empty corner, far side of the diagonal", {1.375, -0.9375},
         {{10, 0.2}, {6, 0.6}, {7, 0.2}}},
        {"one empty corner, a quarter pitch from it: nothing", {1.625, -0.8125}, {}},
        {"last column beside the empty node: two empty corners, nothing", {1.75, -0.8125}, {}},
    });
}

TEST(FindCell, PolarBilinearWeights) {
    // At radius 0.6, angle -0.35 pi: rows (1, 2) weights (0.8, 0.2); columns (1, 2) weights
    // (0.7, 0.3). Corner 2 (radius 1.0, angle 0) has no cell and weight 0.06; the point lies on
    // the far side of the diagonal, so the others are scaled by 1 / 0.94.
    const double s = 1.0 / 0.94;
    runCases(GMAPTestAccess::build(polarGrid(true)), {
        {"one empty corner, far side of the diagonal", polarPoint(0.6, -0.35 * kPi),
         {{6, 0.14 * s}, {2, 0.56 * s}, {3, 0.24 * s}}},
        {"one empty corner, near it: nothing", polarPoint(0.95, -0.05 * kPi), {}},
        // Rows (0, 1) weights (0.4, 0.6) at radius 0.3; columns (3, 4) weights (0.5, 0.5) at
        // angle 3 pi / 4.
        {"full cell", polarPoint(0.3, 0.75 * kPi), {{0, 0.2}, {0, 0.2}, {1, 0.3}, {4, 0.3}}},
        {"negative x axis: angle pi, the last column twice", {-0.75, 0.0},
         {{1, 0.5}, {1, 0.0}, {5, 0.0}, {5, 0.5}}},
        {"centre: radius row 0 twice", {0.0, 0.0}, {{0, 1.0}, {0, 0.0}, {0, 0.0}, {0, 0.0}}},
    });
}

TEST(FindCell, NearestNode) {
    runCases(GMAPTestAccess::build(rectGrid(false)), {
        {"t = (0.3, 0.6)", {0.40, -1.10}, {{4, 1.0}}},
        // t = (0.5, 0.5) exactly: half away from zero, not to even.
        {"halfway rounds up", {0.5, -1.125}, {{5, 1.0}}},
        {"outer node line", {1.75, -1.25}, {{3, 1.0}}},
        {"nearest node has no cell: nothing", {1.55, -0.8}, {}},
    });
    runCases(GMAPTestAccess::build(polarGrid(false)), {
        {"radius 0.6 angle -0.35 pi", polarPoint(0.6, -0.35 * kPi), {{2, 1.0}}},
        {"radius halfway rounds outwards", polarPoint(0.25, 0.0), {{3, 1.0}}},
        {"angle pi: last column", {-0.75, 0.0}, {{5, 1.0}}},
        {"nearest node has no cell: nothing", {0.9, 0.0}, {}},
    });
}

TEST(FindCell, PointsOutsideTheMapFailAndLeaveTheListAlone) {
    const GSWM model = plainModel();
    const double nan = std::nan("");
    struct Out {
        const char* what;
        GMAPTestAccess::Grid grid;
        Point at;
        std::string text;
    };
    GMAPTestAccess::Grid hex = rectGrid(false);
    hex.map_type = "hex";
    const std::vector<Out> cases = {
        {"just beyond xmax, nearest", rectGrid(false), {1.75 + 1e-9, -1.0},
         "(x,y)=(1.750000,-1.000000) is out of rectangular map range: xmin=0.250000 "
         "xmax=1.750000 ymin=-1.250000 ymax=-0.750000."},
        {"just beyond xmax, interpolating", rectGrid(true), {1.75 + 1e-9, -1.0},
         "(x,y)=(1.750000,-1.000000) is out of rectangular map range: xmin=0.250000 "
         "xmax=1.750000 ymin=-1.250000 ymax=-0.750000."},
        {"below ymin", rectGrid(true), {1.0, -1.3},
         "(x,y)=(1.000000,-1.300000) is out of rectangular map range: xmin=0.250000 "
         "xmax=1.750000 ymin=-1.250000 ymax=-0.750000."},
        {"not a number", rectGrid(true), {nan, -1.0}, ""},
        {"beyond the outer radius", polarGrid(true), {0.0, -1.0 - 1e-9},
         "(x,y)=(0.000000,-1.000000) is out of polar map range: r>1.000000 or p outside "
         "[-3.141593,3.141593]."},
        {"infinite", polarGrid(false), {INFINITY, 0.0}, ""},
        {"unknown map type", hex, {1.0, -1.0}, "Unsupported map type: hex."},
    };
    for (const Out& c : cases) {
        SCOPED_TRACE(c.what);
        GMAP map = GMAPTestAccess::build(c.grid);
        List list = {{42, 0.5}};
        const GSTAT st = GM::findcell_xy(c.at.x, c.at.y, list, model, map);
        EXPECT_FALSE(st.is_success());
        ASSERT_EQ(st.get_messages().size(), 1u);
        if (!c.text.empty()) {
            EXPECT_EQ(st.get_message(), c.text);
        }
        expectList(list, {{42, 0.5}});
    }
}

TEST(FindCell, LookupsAppendToTheListTheyAreGiven) {
    const GSWM model = plainModel();
    for (bool interp : {false, true}) {
        const GMAP map = GMAPTestAccess::build(rectGrid(interp));
        List list = {{7, 0.25}};
        // A point whose nearest node (and whose two bracketing corners) have no cell.
        ASSERT_TRUE(GM::findcell_xy(1.70, -0.76, list, model, map).is_success());
        expectList(list, {{7, 0.25}});
        ASSERT_TRUE(GM::findcell_xy(0.25, -1.25, list, model, map).is_success());
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list[0].first, 7);
        EXPECT_EQ(list[1].first, 0);
    }
}

TEST(FindCell, ByIndex) {
    const GSWM model = plainModel();
    const GMAP nearest = GMAPTestAccess::build(rectGrid(false));
    List list;
    ASSERT_TRUE(GM::findcell_xyindex(1, 2, list, model, nearest).is_success());
    expectList(list, {{6, 1.0}});

    // Indices off the grid are refused, never read.
    for (auto [row, col] : {std::pair{3, 0}, {-1, 0}, {0, 4}, {0, -1}}) {
        List none;
        const GSTAT st = GM::findcell_xyindex(row, col, none, model, nearest);
        EXPECT_FALSE(st.is_success());
        EXPECT_EQ(codes(st), Codes{142});
        EXPECT_TRUE(none.empty());
    }

    const GMAP interp = GMAPTestAccess::build(rectGrid(true));
    List kept = {{1, 1.0}};
    const GSTAT st = GM::findcell_xyindex(0, 0, kept, model, interp);
    EXPECT_FALSE(st.is_success());
    EXPECT_EQ(st.get_message(), "Cannot find cell by index when spatial interpolation is on.");
    expectList(kept, {{1, 1.0}});
}

// ---- Parameter mode -------------------------------------------------------------------------

// Gridded parameters width (0, 1, 2) and height (10, 20): six cell types, width fastest.
GSWM gridModel() {
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    s.incl_gridded = true;
    s.interp_par = true;
    s.grid_names = {"width", "height"};
    s.grid_values = {gorvane_test::vec({0, 1, 2}), gorvane_test::vec({10, 20})};
    gorvane_test::fill_far(s, 6, gorvane_test::tag_jones);
    return gorvane_test::make_model(s);
}

// 2 x 2 nodes at x, y = -0.5, 0.5 naming rows of a table of (width, height); one node without
// a cell.
GMAPTestAccess::Grid parameterGrid(bool interp) {
    GMAPTestAccess::Grid g;
    g.interp = interp;
    g.cell_same_as_gswm = false;
    g.nodes = nodes(2, 2, {0, 1,
                           2, -1});
    g.par_names = {"width", "height"};
    g.par_values.resize(4, 2);
    g.par_values << 0.5, 15,  // between all four model cells 0, 1, 3, 4
                    2, 20,    // the last cell, 5
                    1, 10,    // cell 1
                    std::nan(""), 10;  // resolves to nothing
    return g;
}

TEST(FindCell, ParameterMode) {
    const GSWM model = gridModel();
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();

    // t = (0.25, 0.25): corner weights 0.5625 (row 0), 0.1875 (row 1), 0.1875 (row 2), and
    // 0.0625 on the empty node, outside its triangle: the others scaled by 16/15. Corners go
    // (r1,c1) (r2,c1) (r1,c2), each expanded into the model's own cells.
    const GMAP interp = GMAPTestAccess::build(parameterGrid(true));
    ASSERT_TRUE(interp.get_stat().is_success()) << interp.get_stat().get_message();
    List list;
    ASSERT_TRUE(GM::findcell_xy(-0.25, -0.25, list, model, interp).is_success());
    expectList(list, {{4, 0.15}, {3, 0.15}, {1, 0.15}, {0, 0.15}, {1, 0.2}, {5, 0.2}});

    // Nearest node: its row's cells as the model finds them; a node without a cell gives none.
    const GMAP nearest = GMAPTestAccess::build(parameterGrid(false));
    List one;
    ASSERT_TRUE(GM::findcell_xy(0.4, -0.4, one, model, nearest).is_success());
    expectList(one, {{5, 1.0}});
    List none;
    ASSERT_TRUE(GM::findcell_xy(0.4, 0.4, none, model, nearest).is_success());
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(GM::findcell_xyindex(1, 1, none, model, nearest).is_success());
    EXPECT_TRUE(none.empty());
}

TEST(FindCell, ParameterRowsTheModelCannotResolve) {
    const GSWM model = gridModel();
    GMAPTestAccess::Grid g = parameterGrid(true);
    g.nodes(1, 1) = 3;  // the row with a NaN width
    const GMAP interp = GMAPTestAccess::build(g);
    List list;
    const GSTAT st = GM::findcell_xy(-0.25, -0.25, list, model, interp);
    EXPECT_FALSE(st.is_success());
    // The model's own reason first, then the map's with the row printed as a column (the matrix
    // library's default output: one value per line, right-aligned to the widest).
    EXPECT_EQ(codes(st), (Codes{101, 145}));
    const std::string text = st.get_message();
    EXPECT_NE(text.find("Cell type parameter set not found in GSWM. Given parameters: nan\n 10\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(list.size(), 6u) << "the corners before the failing one stay";

    g.interp = false;
    const GMAP nearest = GMAPTestAccess::build(g);
    List none;
    const GSTAT by_index = GM::findcell_xyindex(1, 1, none, model, nearest);
    EXPECT_FALSE(by_index.is_success());
    EXPECT_EQ(codes(by_index), Codes{145});
    EXPECT_TRUE(none.empty());
}

// ---- Look-ups that tracing does not use ----------------------------------------------------

TEST(FindCell, CellTypeAndGrids) {
    const GSWM model = plainModel();
    const GMAP map = GMAPTestAccess::build(rectGrid(false));
    EXPECT_EQ(GM::findCellType(2, 1, model, map), 6);
    EXPECT_EQ(GM::findCellType(3, 2, model, map), -1);
    EXPECT_EQ(GM::findCellType(4, 0, model, map), -1);  // off the grid
    EXPECT_EQ(GM::findCellType(0.5, -1.125, model, map), 5);
    EXPECT_EQ(GM::findCellType(2.0, -1.0, model, map), -1);  // outside

    const Eigen::VectorXd xs = GM::get_xGrid(map);
    const Eigen::VectorXd ys = GM::get_yGrid(map);
    ASSERT_EQ(xs.size(), 4);
    ASSERT_EQ(ys.size(), 3);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(xs(i), 0.25 + 0.5 * i, 1e-15);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ys(j), -1.25 + 0.25 * j, 1e-15);

    // Order (0, 0) of the node's cell at sample indices; nothing where no cell lies.
    const std::complex<double> expected = gorvane_test::tag_value(0, 1, 1, 2, 0, 0, 0);
    GMAPTestAccess::Grid zeros = rectGrid(false);
    zeros.nodes.setZero();
    zeros.nodes(2, 3) = -1;
    const GMAP zmap = GMAPTestAccess::build(zeros);
    EXPECT_EQ(GM::get_far0_v3(0, 0, 1, 1, 2, GSWM::FORWARD, GSWM::TRANSMISSION, "SS", model, zmap),
              expected);
    EXPECT_EQ(GM::get_far0_v2(0.25, -1.25, 1, 1, 2, GSWM::FORWARD, GSWM::TRANSMISSION, "PP",
                              model, zmap),
              expected);
    EXPECT_EQ(GM::get_far0_v3(3, 2, 1, 1, 2, GSWM::FORWARD, GSWM::TRANSMISSION, "SS", model, zmap),
              std::complex<double>(0.0));
    EXPECT_EQ(GM::get_far0_v3(0, 0, 7, 1, 2, GSWM::FORWARD, GSWM::TRANSMISSION, "SS", model, zmap),
              std::complex<double>(0.0));
}

}  // namespace
