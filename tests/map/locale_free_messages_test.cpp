// Numbers in status messages read the same whatever locale the host made global: a host that
// writes "0,5" and groups thousands must still get "0.5" and "1500" from the library.
#include <gtest/gtest.h>

#include <string>

#include "comma_locale.h"
#include "gm.h"
#include "map_support.h"
#include "model_builder.h"

namespace {

// 3 rows by 4 columns centred on (1500, -1): nodes at x = 1499.25 ... 1500.75.
GMAPTestAccess::Grid wideRectGrid() {
    GMAPTestAccess::Grid g;
    g.cx = 1500.0;
    g.cy = -1.0;
    g.dx = 0.5;
    g.dy = 0.25;
    g.nodes = maptest::nodes(3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1});
    return g;
}

TEST(LocaleFreeMessages, NumbersInStatusesIgnoreTheGlobalLocale) {
    const GSWM model = gorvane_test::make_model(gorvane_test::valid_recipe());
    const GMAP map = GMAPTestAccess::build(wideRectGrid());
    Eigen::MatrixXd m1(1, 2), m2(1, 2);
    m1 << 1, 1500;
    m2 << 1, 3000;
    Eigen::MatrixXi o1(1, 1), o2(1, 1);
    o1 << 1500;
    o2 << 3000;

    gorvane_test::CommaLocaleScope comma;
    GM::CellList list;
    EXPECT_EQ(GM::findcell_xy(1501.0, -1.0, list, model, map).get_message(),
              "(x,y)=(1501.000000,-1.000000) is out of rectangular map range: xmin=1499.250000 "
              "xmax=1500.750000 ymin=-1.250000 ymax=-0.750000.");
    EXPECT_EQ(GM::compare_matrix("wave", m1, m2, 0.25).get_message(),
              "Matrix element relative diff exceeds tol for wave at (0,1): 1500 vs 3000 "
              "rel_diff=0.5 tol=0.25");
    EXPECT_EQ(GM::compare_matrix("f_ordT", o1, o2, 0.25).get_message(),
              "Matrix element relative diff exceeds tol for f_ordT at (0,0): 1500 vs 3000 "
              "rel_diff=0.5 tol=0.25");
}

}  // namespace
