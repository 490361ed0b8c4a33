// .gmap files: what a valid file loads into (fields, transposed node map, derived bounds,
// optional switches), and every way a file is refused, each with its messages. The map check's
// own findings (value range, parameter table, angular coverage, pitches, empty maps) are reached
// through files, as the surface reaches them.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gmap.h"
#include "gmap_file.h"
#include "h5write.h"
#include "map_support.h"

namespace {

using Codes = std::vector<std::size_t>;
using fixtures::GmapFileRecipe;
using maptest::codes;
using maptest::kPi;
using maptest::nodes;

// Non-finite values for the pitch and centre cases below, each of which the loader refuses with
// code 150.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Loading reports through the map's status rather than by throwing, so every test inspects
// get_stat() on the returned copy.
GMAP loaded(const std::string& path) {
    GMAP m;
    m.load_gswm(path);
    return m;
}

// Turns off cell_type_is_same_as_gswm so node values index rows of a parameter table: values 0 to
// 2 pick one of three rows, and -1 at node (1,1) stays allowed.
GmapFileRecipe parameterRecipe() {
    GmapFileRecipe s;
    s.cell_type_is_same_as_gswm = false;
    s.cell_type_map = nodes(2, 3, {0, 1, 2,
                                   1, -1, 0});
    s.parameter_names = {"width", "height"};
    // The Eigen comma initializer needs the size set first: three rows, one per cell type, and two
    // columns matching the two names.
    s.parameter_values.resize(3, 2);
    s.parameter_values << 0.1, 1.0,
                          0.2, 1.5,
                          0.3, 2.0;
    return s;
}

TEST(GmapFile, RectangularMapLoads) {
    maptest::TempDir dir;
    GmapFileRecipe s;
    s.gswm_track_id = "20240301-101010-ABCDEFGH";
    s.cx = 1.0;
    s.cy = -2.0;
    s.dx = 0.5;
    s.dy = 0.25;
    // Two rows by five columns gives Ny = 2 and Nx = 5, with values from -1 to 4 and no parameter
    // table, since the switch stays at its true default.
    s.cell_type_map = nodes(2, 5, {0, 1, 2, 3, 4,
                                   -1, 4, 3, 2, 1});
    s.interpolate_over_spatial_coordinate = true;
    const std::string path = dir.file("rect.gmap");
    fixtures::write_gmap(path, s);

    const GMAP m = loaded(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_TRUE(m.get_stat().get_messages().empty());
    EXPECT_EQ(m.get_filepath(), path);
    EXPECT_EQ(m.get_version(), "3.0");
    EXPECT_EQ(m.get_gswm_track_id(), "20240301-101010-ABCDEFGH");
    EXPECT_EQ(m.get_map_type(), "rect");
    EXPECT_TRUE(m.is_interp_spatial());
    EXPECT_TRUE(m.is_cell_same_as_gswm());
    EXPECT_EQ(m.get_rect_cell_type_map(), s.cell_type_map);  // rows y, columns x
    EXPECT_EQ(m.get_rect_Nx(), 5);
    EXPECT_EQ(m.get_rect_Ny(), 2);
    // Outermost nodes: cx -+ (5 - 1) dx / 2 and cy -+ (2 - 1) dy / 2.
    EXPECT_DOUBLE_EQ(m.get_rect_xmin(), 0.0);
    EXPECT_DOUBLE_EQ(m.get_rect_xmax(), 2.0);
    EXPECT_DOUBLE_EQ(m.get_rect_ymin(), -2.125);
    EXPECT_DOUBLE_EQ(m.get_rect_ymax(), -1.875);
    // Node 3 lies at xmin + 3 dx = 0 + 1.5.
    EXPECT_DOUBLE_EQ(m.get_rect_x(3), 1.5);
    // The corner node itself counts as inside, so the bound is inclusive.
    EXPECT_TRUE(m.isWithInBound(2.0, -1.875));
    EXPECT_FALSE(m.isWithInBound(2.0 + 1e-12, -2.0));  // nearer than half a pitch, still out
    // y = -2.2 lies below ymin = -2.125 while x sits at the centre.
    EXPECT_FALSE(m.isWithInBound(1.0, -2.2));
}

TEST(GmapFile, PolarAndParameterMapsLoad) {
    maptest::TempDir dir;
    const std::string polar = dir.file("polar.gmap");
    fixtures::write_gmap(polar, fixtures::small_polar_gmap_recipe());
    const GMAP p = loaded(polar);
    ASSERT_TRUE(p.get_stat().is_success()) << p.get_stat().get_message();
    EXPECT_EQ(p.get_map_type(), "polar");
    EXPECT_EQ(p.get_polar_Nr(), 3);
    // 37 columns whose angles run from -pi at column 0 to pi at column 36 span 2 pi in 36 steps.
    EXPECT_EQ(p.get_polar_Np(), 37);
    EXPECT_DOUBLE_EQ(p.get_polar_rmax(), 0.5);
    EXPECT_DOUBLE_EQ(p.get_polar_p(0), -kPi);
    EXPECT_NEAR(p.get_polar_p(36), kPi, 1e-12);
    EXPECT_EQ(p.get_polar_cell_type_map(), fixtures::small_polar_gmap_recipe().cell_type_map);
    EXPECT_TRUE(p.isWithInBound(0.3, -0.4));  // radius 0.5 exactly
    // The radius is sqrt(0.09 + 0.1681), about 0.508, just past rmax.
    EXPECT_FALSE(p.isWithInBound(0.3, -0.41));

    const std::string par = dir.file("parameters.gmap");
    const GmapFileRecipe ps = parameterRecipe();
    fixtures::write_gmap(par, ps);
    const GMAP q = loaded(par);
    ASSERT_TRUE(q.get_stat().is_success()) << q.get_stat().get_message();
    EXPECT_FALSE(q.is_cell_same_as_gswm());
    EXPECT_EQ(q.get_rect_par_names(), ps.parameter_names);
    EXPECT_EQ(q.get_rect_par_values(), ps.parameter_values);  // K rows, one column per name
}

TEST(GmapFile, OptionalSwitchesTakeTheirDefaults) {
    maptest::TempDir dir;
    GmapFileRecipe s = fixtures::small_rect_gmap_recipe();
    // Both switches are set to the opposite of their defaults, so a loaded default can't be
    // mistaken for a written value.
    s.interpolate_over_spatial_coordinate = true;  // not written
    s.cell_type_is_same_as_gswm = false;           // not written
    s.omit = {"@interpolate_over_spatial_coordinate", "@cell_type_is_same_as_gswm"};
    const std::string path = dir.file("defaults.gmap");
    fixtures::write_gmap(path, s);

    const GMAP m = loaded(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_FALSE(m.is_interp_spatial());
    EXPECT_TRUE(m.is_cell_same_as_gswm());
    // One pair per missing attribute: code 3 for the unopenable attribute, then 0 for its
    // DebugInfo note. The load still succeeds.
    EXPECT_EQ(codes(m.get_stat()), (Codes{3, 0, 3, 0}));
    const std::string text = m.get_stat().get_message();
    EXPECT_NE(text.find("'interpolate_over_spatial_coordinate'"), std::string::npos) << text;
    EXPECT_NE(text.find("[DebugInfo] . This is optional and by default false."), std::string::npos);
    EXPECT_NE(text.find("[DebugInfo] . This is optional and by default true."), std::string::npos);
}

// Each case starts from a fresh base recipe, applies its change, writes and loads the file. It
// must fail with exactly the listed codes, match the full text when one is given, and give the
// same codes again from check_format_validity.
TEST(GmapFile, RefusedFiles) {
    maptest::TempDir dir;
    struct Case {
        const char* file;
        std::function<void(GmapFileRecipe&)> change;
        Codes expected;
        std::function<std::string(const std::string& path)> text;  // whole status text, if set
    };
    const auto rect = [] { return fixtures::small_rect_gmap_recipe(); };
    const auto polar = [] { return fixtures::small_polar_gmap_recipe(); };
    // Each case pairs with its base builder, so no change leaks into a later case.
    std::vector<std::pair<Case, std::function<GmapFileRecipe()>>> cases = {
        {{"v2.gmap", [](auto& s) { s.version = "2.0"; }, {36},
          [](const std::string& p) { return "Unsupported version 2.0 in " + p; }}, rect},
        {{"no_version.gmap", [](auto& s) { s.omit.insert("@version"); }, {3, 0},
          [](const std::string& p) {
              // A missing version yields only the attribute error and a DebugInfo line (code 0),
              // not the required-flags summary.
              return "Cannot open attribute 'version' in group '/' from file '" + p +
                     "'\n[DebugInfo] Failed to read flag version in " + p;
          }}, rect},
        {{"no_track.gmap", [](auto& s) { s.omit.insert("@gswm_track_id"); }, {3, 38},
          [](const std::string& p) {
              // Other required flags end with code 38, the summary for the whole flag set.
              return "Cannot open attribute 'gswm_track_id' in group '/' from file '" + p +
                     "'\nFailed to read all required flags in " + p;
          }}, rect},
        {{"no_type.gmap", [](auto& s) { s.omit.insert("@map_type"); }, {3, 38}, {}}, rect},
        {{"hex.gmap",
          [](auto& s) {
              // Dropping the hex group too leaves the unsupported type, code 39, as the only
              // finding.
              s.map_type = "hex";
              s.omit.insert("/hex_map");
          },
          {39}, [](const std::string& p) { return "Unsupported map_type hex in " + p; }}, rect},
        {{"no_dx.gmap", [](auto& s) { s.omit.insert("/rect_map/dx"); }, {7}, {}}, rect},
        {{"no_map.gmap", [](auto& s) { s.omit.insert("/polar_map/cell_type_map"); }, {7}, {}},
         polar},
        {{"map_rank3.gmap",
          [](auto& s) { s.damage["/rect_map/cell_type_map"] = fixtures::Damage::WrongRank; },
          {18}, {}}, rect},
        {{"map_float.gmap",
          [](auto& s) { s.damage["/rect_map/cell_type_map"] = fixtures::Damage::WrongClass; },
          {17}, {}}, rect},
        {{"minus2.gmap", [](auto& s) { s.cell_type_map(1, 3) = -2; }, {40},
          [](const std::string&) {
              // Node (1,3) set to -2 is reported with the map's minimum and maximum, so code 40
              // covers the range, not a single node.
              return std::string(
                  "Any element in cell_type_map should be >= -1, while detected the minimum "
                  "element -2 and the maximum value 2.");
          }}, rect},
        {{"dx0.gmap", [](auto& s) { s.dx = 0.0; }, {150}, {}}, rect},
        {{"dy_nan.gmap", [](auto& s) { s.dy = kNaN; }, {150}, {}}, rect},
        {{"dx_negative.gmap", [](auto& s) { s.dx = -0.5; }, {150}, {}}, rect},
        {{"cx_inf.gmap", [](auto& s) { s.cx = kInf; }, {150}, {}}, rect},
        {{"dr0.gmap", [](auto& s) { s.dr = 0.0; }, {150}, {}}, polar},
        {{"dpolar_nan.gmap", [](auto& s) { s.dpolar = kNaN; }, {150, 43}, {}}, polar},
        {{"36_columns.gmap",
          [](auto& s) {
              // Dropping the last column keeps the 37-column pitch. 36 times 2 pi / 36 falls short
              // of 2 pi by one pitch, which is the reported difference.
              s.cell_type_map.conservativeResize(3, 36);
          },
          {43},
          [](const std::string&) {
              // The numbers appear with six significant digits, as default stream output prints
              // them.
              return std::string(
                  "The product of column number of /polar_map/cell_type_map (36) and "
                  "/polar_map/dpolar (0.174533) is not equal to 2*pi. The difference is "
                  "0.174533");
          }}, polar},
        {{"no_rows.gmap", [](auto& s) { s.cell_type_map.resize(0, 4); }, {92}, {}}, rect},
        {{"no_columns.gmap", [](auto& s) { s.cell_type_map.resize(3, 0); }, {92}, {}}, polar},
        {{"par_no_table.gmap",
          [](auto& s) {
              // Both the names and the values datasets go missing, so code 7 appears once for
              // each.
              s.parameter_names.clear();  // neither dataset is written
          },
          {7, 7}, {}}, parameterRecipe},
        {{"par_value_past_table.gmap", [](auto& s) { s.cell_type_map(0, 0) = 3; }, {41},
          [](const std::string&) {
              // With three cell types, 3 is one past the last row index 2 and gives code 41. The
              // minimum -1 comes from node (1,1).
              return std::string(
                  "Any element in cell_type_map should be within [0, number of cell types=3], "
                  "while detected the minimum element -1 and the maximum value 3");
          }}, parameterRecipe},
        {{"par_names.gmap", [](auto& s) { s.parameter_names.push_back("depth"); }, {42},
          [](const std::string&) {
              // A third name against two value columns gives code 42, with the table's shape and
              // the name count in the message.
              return std::string(
                  "The dimension of parameter_values (3,2) does not match the number of "
                  "parameter names (3)");
          }}, parameterRecipe},
    };
    for (auto& [c, base] : cases) {
        SCOPED_TRACE(c.file);
        // A fresh copy from the base builder each time, because change edits it in place.
        GmapFileRecipe s = base();
        c.change(s);
        const std::string path = dir.file(c.file);
        fixtures::write_gmap(path, s);
        const GMAP m = loaded(path);
        EXPECT_FALSE(m.get_stat().is_success());
        EXPECT_EQ(codes(m.get_stat()), c.expected) << m.get_stat().get_message();
        if (c.text) {
            // The expected text is built from the actual path, since several messages embed it.
            EXPECT_EQ(m.get_stat().get_message(), c.text(path));
        }
        // The check of a failed map repeats its messages and never passes.
        const GSTAT again = m.check_format_validity();
        EXPECT_FALSE(again.is_success());
        EXPECT_EQ(codes(again), c.expected);
    }
}

TEST(GmapFile, MissingAndUnreadableFiles) {
    maptest::TempDir dir;
    // Both the empty path and an absent file are refused before any HDF5 access, with the same
    // wording.
    const std::vector<std::string> missing = {"", dir.file("absent.gmap")};
    for (const std::string& path : missing) {
        const GMAP m = loaded(path);
        EXPECT_FALSE(m.get_stat().is_success());
        EXPECT_EQ(m.get_stat().get_message(), "File " + path + " does not exist.");
    }

    const std::string text = dir.file("not_hdf5.gmap");
    {
        // Plain text written where an HDF5 file is expected.
        std::FILE* f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not an HDF5 file\n", f);
        std::fclose(f);
    }
    const GMAP m = loaded(text);
    EXPECT_FALSE(m.get_stat().is_success());
    // Only the count and the final DebugInfo code are pinned. The text shows the failure surfaces
    // while reading the version flag, the first one read.
    ASSERT_EQ(codes(m.get_stat()).size(), 2u);
    EXPECT_EQ(codes(m.get_stat()).back(), 0u);
    EXPECT_NE(m.get_stat().get_message().find("Failed to read flag version in " + text),
              std::string::npos);
}

}  // namespace
