// The map section of a JSON model file: metres to millimetres, the 1-based index map, the grid
// centred whatever the first positions are, the interpolation switch and its default, and the
// refusals with their exact texts.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gjson.h"
#include "gmap.h"
#include "gswm.h"
#include "json_model.h"
#include "map_support.h"

namespace {

using json = nlohmann::json;
using Codes = std::vector<std::size_t>;
using maptest::codes;
using maptest::kPi;
using maptest::nodes;

// Turns an integer matrix into the typed JSON form that GJSON::jsonwrite produces, which is how
// each index_map here is stored. EXPECT_TRUE rather than ASSERT lets the test go on, so a failed
// write shows up again as a refused map.
json typed(const Eigen::MatrixXi& m) {
    json out;
    EXPECT_TRUE(GJSON::jsonwrite(m, out).is_success());
    return out;
}

// A document holding only what the map reads; the model loader is not involved here.
json rectDoc() {
    json doc;
    // Set to false so the tests can see an explicit false kept; InterpolationSwitch shows that an
    // absent key reads as true.
    doc["interpolate_over_spatial_parameter"] = false;
    // The pos_x values step by 0.001 m, read as dx = 1 mm. Three columns centred on 0 then give x
    // from -(3 - 1) * 1 / 2 = -1 to 1 mm.
    json& sec = doc["spatial_variation_or_parameter_scan"];
    sec["pos_x"] = {5.0, 5.001, 5.002};  // metres; the first value does not place the grid
    // The pos_y values step by 0.0005 m, giving dy = 0.5 mm. With two rows, y runs from -0.25 to
    // 0.25 mm.
    sec["pos_y"] = {0.0, 0.0005};
    // Two rows of three nodes, 1-based, with 0 for no cell. After the shift RectangularSection
    // expects {0, 1, 2, -1, 2, 0}.
    sec["index_map"] = typed(nodes(2, 3, {1, 2, 3,
                                          0, 3, 1}));
    return doc;
}

json polarDoc() {
    json doc;
    // Interpolation is on here, so PolarSection checks the true reading.
    doc["interpolate_over_spatial_parameter"] = true;
    json& sec = doc["spatial_variation_or_parameter_scan"];
    // The pos_rad values step by 0.0005 m, giving dr = 0.5 mm, and three radii give rmax = 2 * 0.5
    // = 1 mm.
    sec["pos_rad"] = {0.0, 0.0005, 0.001};
    // Five angles a quarter turn apart, from -pi to pi, so dp = pi / 2.
    sec["pos_pol"] = {-kPi, -kPi / 2, 0.0, kPi / 2, kPi};
    // The single 0 in the middle row, at (1, 2), is the node PolarSection expects as -1.
    sec["index_map"] = typed(nodes(3, 5, {1, 1, 1, 1, 1,
                                          2, 2, 0, 2, 2,
                                          3, 3, 3, 3, 3}));
    return doc;
}

// Writes the document under name inside dir and reads it back with load_json. Reusing a name
// overwrites the earlier file, which lets RefusedSections load every case from refused.json.
GMAP loadDoc(const maptest::TempDir& dir, const std::string& name, const json& doc) {
    const std::string path = dir.file(name);
    fixtures::write_json_document(path, doc);
    GMAP m;
    m.load_json(path);
    return m;
}

TEST(GmapJson, RectangularSection) {
    maptest::TempDir dir;
    const GMAP m = loadDoc(dir, "rect.json", rectDoc());
    // ASSERT, so no getter is read from a failed load; the status text is printed on failure.
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // A clean load leaves no messages at all, not even informational ones.
    EXPECT_TRUE(m.get_stat().get_messages().empty());
    EXPECT_EQ(m.get_map_type(), "rect");
    EXPECT_EQ(m.get_gswm_track_id(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(m.get_version(), "");
    EXPECT_FALSE(m.is_interp_spatial());
    EXPECT_TRUE(m.is_cell_same_as_gswm());
    // 1-based in the file, 0 for no cell; here 0-based and -1.
    EXPECT_EQ(m.get_rect_cell_type_map(), nodes(2, 3, {0, 1, 2, -1, 2, 0}));
    // The 0.001 m step between pos_x values, times 1000.
    EXPECT_NEAR(m.get_rect_dx(), 1.0, 1e-9);
    EXPECT_NEAR(m.get_rect_dy(), 0.5, 1e-12);
    // The centre is 0 although pos_x starts at 5 m: the grid is placed by its node count and pitch
    // only.
    EXPECT_EQ(m.get_rect_cx(), 0.0);
    EXPECT_EQ(m.get_rect_cy(), 0.0);
    EXPECT_NEAR(m.get_rect_xmin(), -1.0, 1e-9);
    EXPECT_NEAR(m.get_rect_xmax(), 1.0, 1e-9);
    EXPECT_NEAR(m.get_rect_ymin(), -0.25, 1e-12);
    EXPECT_NEAR(m.get_rect_ymax(), 0.25, 1e-12);
    EXPECT_EQ(m.get_rect_par_names(), std::vector<std::string>{"Cell_type"});
    // Only Cell_type, with one row per cell type from 0 to 2, so 3 rows of zeros.
    EXPECT_EQ(m.get_rect_par_values(), Eigen::MatrixXd::Zero(3, 1));
}

TEST(GmapJson, PolarSection) {
    maptest::TempDir dir;
    const GMAP m = loadDoc(dir, "polar.json", polarDoc());
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_EQ(m.get_map_type(), "polar");
    EXPECT_TRUE(m.is_interp_spatial());
    // The 0.0005 m steps in pos_rad become 0.5 mm.
    EXPECT_NEAR(m.get_polar_dr(), 0.5, 1e-12);
    EXPECT_NEAR(m.get_polar_dp(), kPi / 2, 1e-15);
    EXPECT_NEAR(m.get_polar_rmax(), 1.0, 1e-12);
    EXPECT_EQ(m.get_polar_cell_type_map()(1, 2), -1);
    // Cell types 0, 1 and 2 appear, so the parameter table has 3 rows.
    EXPECT_EQ(m.get_polar_par_values().rows(), 3);
}

TEST(GmapJson, InterpolationSwitch) {
    maptest::TempDir dir;
    // Removing the key falls back to true and leaves one DebugInfo message that names the default.
    json absent = rectDoc();
    absent.erase("interpolate_over_spatial_parameter");
    const GMAP a = loadDoc(dir, "absent.json", absent);
    ASSERT_TRUE(a.get_stat().is_success());
    EXPECT_TRUE(a.is_interp_spatial());
    EXPECT_EQ(a.get_stat().get_message(),
              "[DebugInfo] JSON schema validation: interpolate_over_spatial_parameter not found. "
              "Defaulting to true.");

    json number = rectDoc();
    // The number 1 counts as true and, unlike an absent key, adds no message.
    number["interpolate_over_spatial_parameter"] = 1;
    const GMAP n = loadDoc(dir, "number.json", number);
    ASSERT_TRUE(n.get_stat().is_success());
    EXPECT_TRUE(n.is_interp_spatial());
    EXPECT_TRUE(n.get_stat().get_messages().empty());

    json unreadable = rectDoc();
    // A string the reader cannot take as a switch also yields true, with a single code 0 message,
    // and the load still succeeds.
    unreadable["interpolate_over_spatial_parameter"] = "no";
    const GMAP u = loadDoc(dir, "unreadable.json", unreadable);
    ASSERT_TRUE(u.get_stat().is_success());
    EXPECT_TRUE(u.is_interp_spatial());
    EXPECT_EQ(codes(u.get_stat()), Codes{0});
}

TEST(GmapJson, SectionOfAWholeModelFile) {
    maptest::TempDir dir;
    fixtures::JsonModelRecipe recipe = fixtures::small_json_recipe();
    // The whole-model writer is used instead of rectDoc, so the map is read out of a full model
    // file.
    recipe.section = fixtures::JsonSection::RectMap;
    // Four x positions 0.001 m apart give dx = 1 mm and xmax = (4 - 1) * 1 / 2 = 1.5 mm.
    recipe.pos_1 = Eigen::VectorXd::LinSpaced(4, -0.0015, 0.0015);
    // Two y positions 0.002 m apart starting at 0 give dy = 2 mm, yet ymax is (2 - 1) * 2 / 2 = 1
    // mm because the grid is centred.
    recipe.pos_2 = Eigen::VectorXd::LinSpaced(2, 0.0, 0.002);
    // Every node is 1 in the file, so cell type 0 everywhere in the map.
    recipe.index_map = Eigen::MatrixXi::Ones(2, 4);
    recipe.interpolate_over_spatial_parameter = true;
    const std::string path = dir.file("model.json");
    fixtures::write_json_model(path, recipe);
    GMAP m;
    m.load_json(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_NEAR(m.get_rect_xmax(), 1.5, 1e-9);
    EXPECT_NEAR(m.get_rect_ymax(), 1.0, 1e-9);
    EXPECT_EQ(m.get_rect_cell_type_map(), Eigen::MatrixXi::Zero(2, 4));
}

// A surface reads its map from the model loader's own parse of the file: the model hands over
// only the map's members, and the map made from them is the one the file's section gives alone,
// down to the status texts.
TEST(GmapJson, MapFromTheModelsParseIsTheFilesMap) {
    maptest::TempDir dir;
    const std::string path = dir.file("model.json");
    struct Case {
        const char* what;
        fixtures::JsonSection section;
        // An empty optional leaves the interpolation key out of the written file.
        std::optional<bool> interpolate;
    };
    const Case cases[] = {
        {"rectangular, no interpolation", fixtures::JsonSection::RectMap, false},
        {"polar, switch absent", fixtures::JsonSection::PolarMap, std::nullopt},
        {"parameter scan", fixtures::JsonSection::ParameterScan, true},
        {"no section", fixtures::JsonSection::None, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::JsonModelRecipe recipe = fixtures::small_json_recipe();
        recipe.section = c.section;
        recipe.interpolate_over_spatial_parameter = c.interpolate;
        // Only the two map sections need positions and an index map. The parameter scan gets one
        // value per parameter, and None writes no section.
        if (c.section == fixtures::JsonSection::RectMap) {
            recipe.pos_1 = Eigen::VectorXd::LinSpaced(3, -0.001, 0.001);
            recipe.pos_2 = Eigen::VectorXd::LinSpaced(2, 0.0, 0.002);
            recipe.index_map = nodes(2, 3, {1, 0, 1, 1, 1, 0});
        } else if (c.section == fixtures::JsonSection::PolarMap) {
            recipe.pos_1 = Eigen::VectorXd::LinSpaced(3, 0.0, 0.002);
            recipe.pos_2 = Eigen::VectorXd::LinSpaced(5, -kPi, kPi);
            recipe.index_map = Eigen::MatrixXi::Ones(3, 5);
        } else if (c.section == fixtures::JsonSection::ParameterScan) {
            recipe.par_1 = Eigen::VectorXd::LinSpaced(1, 1.0, 1.0);
            recipe.par_2 = Eigen::VectorXd::LinSpaced(1, 2.0, 2.0);
        }
        fixtures::write_json_model(path, recipe);

        GSWM model;
        json part;
        // The model loads cleanly in all four cases, even where the map made from part later
        // fails.
        model.load_json(path, &part);
        ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
        ASSERT_TRUE(part.is_object());
        // part holds the section only when the file has one and the switch only when it was
        // written. The size check below pins that it holds nothing else.
        EXPECT_EQ(part.contains(GSWM::kJsonMapSection), c.section != fixtures::JsonSection::None);
        EXPECT_EQ(part.contains(GSWM::kJsonMapInterpolation), c.interpolate.has_value());
        EXPECT_EQ(part.size(), std::size_t(part.contains(GSWM::kJsonMapSection)) +
                                   std::size_t(part.contains(GSWM::kJsonMapInterpolation)));

        GMAP alone, handed;
        alone.load_json(path);
        // handed reads from part and alone reads the file; every field and the status text must
        // match.
        handed.load_json(path, part);
        EXPECT_EQ(handed.get_stat().get_message(), alone.get_stat().get_message());
        EXPECT_EQ(handed.get_stat().is_success(), alone.get_stat().is_success());
        // Both fail for the parameter scan and for a file with no section; only the rectangular
        // and polar sections succeed.
        EXPECT_EQ(handed.get_stat().is_success(), c.section == fixtures::JsonSection::RectMap ||
                                                      c.section == fixtures::JsonSection::PolarMap);
        EXPECT_EQ(handed.get_map_type(), alone.get_map_type());
        EXPECT_EQ(handed.is_interp_spatial(), alone.is_interp_spatial());
        EXPECT_EQ(handed.get_rect_cell_type_map(), alone.get_rect_cell_type_map());
        EXPECT_EQ(handed.get_polar_cell_type_map(), alone.get_polar_cell_type_map());
        EXPECT_EQ(handed.get_rect_dx(), alone.get_rect_dx());
        EXPECT_EQ(handed.get_polar_dp(), alone.get_polar_dp());
    }
}

TEST(GmapJson, RefusedSections) {
    maptest::TempDir dir;
    const std::string sec = "spatial_variation_or_parameter_scan";
    // The ending shared by the pair, presence and index_map messages below.
    const std::string tail = " in spatial_variation_or_parameter_scan.";
    struct Case {
        const char* what;
        json doc;
        Codes expected;
        std::string text;  // whole status text; empty: codes only
    };
    // Both helpers take the document by value, so each case changes its own copy of rectDoc or
    // polarDoc.
    auto without = [&](json doc, const char* key) {
        doc[sec].erase(key);
        return doc;
    };
    auto with = [&](json doc, const char* key, json value) {
        doc[sec][key] = std::move(value);
        return doc;
    };
    json par_only = rectDoc();
    // Parameters and an index map but no positions: the section holds a parameter scan only.
    par_only[sec] = {{"par_1", {1, 2}}, {"par_2", {3, 4}}, {"index_map", typed(nodes(1, 1, {1}))}};
    // pos_rad and pos_pol are added next to pos_x and pos_y.
    json both_grids = with(with(rectDoc(), "pos_rad", {0, 1}), "pos_pol", {0, 1});
    // par_1 and par_2 are added next to pos_x and pos_y.
    json par_and_pos = with(with(rectDoc(), "par_1", {0, 1}), "par_2", {0, 1});
    json uncovered = polarDoc();
    // The index map gets four columns while pos_pol keeps its five angles; the case expects code
    // 43.
    uncovered[sec]["index_map"] = typed(Eigen::MatrixXi::Ones(3, 4));

    // An empty expected list marks a failure inside the typed index_map reader. An empty text
    // means the message is not compared.
    const std::vector<Case> cases = {
        {"no section", json{{"n_lower", 1.0}}, {44},
         "No spatial_variation_or_parameter_scan found in JSON file."},
        {"root is an array", json::array({1, 2}), {44}, ""},
        {"section is a number", json{{sec, 5}}, {45},
         "JSON schema validation failed: Either par_1, pos_x, or pos_rad must be present in "
         "spatial_variation_or_parameter_scan to enable spatial variation."},
        {"par_1 alone", json{{sec, {{"par_1", {1, 2}}}}}, {45},
         "JSON schema validation failed: par_1 and par_2 must be both present or both absent" +
             tail},
        {"pos_x alone", without(rectDoc(), "pos_y"), {45},
         "JSON schema validation failed: pos_x and pos_y must be both present or both absent" +
             tail},
        {"pos_pol alone", json{{sec, {{"pos_pol", {1, 2}}}}}, {45},
         "JSON schema validation failed: pos_rad and pos_pol must be both present or both "
         "absent" + tail},
        {"empty section", json{{sec, json::object()}}, {45},
         "JSON schema validation failed: Either par_1, pos_x, or pos_rad must be present in "
         "spatial_variation_or_parameter_scan to enable spatial variation."},
        {"both grids", both_grids, {45},
         "JSON schema validation failed: pos_x and pos_rad cannot be both present" + tail},
        {"parameters and positions", par_and_pos, {45}, ""},
        {"parameter scan only", par_only, {45},
         "JSON schema validation failed: This file has parameter scan data but not spatial "
         "variation data."},
        {"no index map", without(rectDoc(), "index_map"), {45},
         "JSON schema validation failed: index_map must be present" + tail},
        {"index map is text", with(rectDoc(), "index_map", "map"), {}, ""},
        {"uneven pos_x", with(rectDoc(), "pos_x", {0.0, 0.001, 0.003}), {47},
         "JSON schema validation failed: pos_x and pos_y must be monotonically increasing and "
         "evenly spaced."},
        {"decreasing pos_rad", with(polarDoc(), "pos_rad", {0.001, 0.0005, 0.0}), {47},
         "JSON schema validation failed: pos_rad and pos_pol must be monotonically increasing "
         "and evenly spaced."},
        {"one pos_x value", with(rectDoc(), "pos_x", {0.0}), {92}, ""},
        {"one pos_pol value", with(polarDoc(), "pos_pol", {0.0}), {92}, ""},
        {"repeated pos_y: pitch 0", with(rectDoc(), "pos_y", {0.001, 0.001}), {150}, ""},
        {"index below 0", with(rectDoc(), "index_map", typed(nodes(1, 2, {1, -1}))), {40}, ""},
        {"angles short of a full turn", uncovered, {43}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GMAP m = loadDoc(dir, "refused.json", c.doc);
        EXPECT_FALSE(m.get_stat().is_success());
        // Only the text index map takes this branch, whose codes are checked by count and last
        // value.
        if (c.expected.empty()) {
            // The typed reader's message, then the section's own.
            ASSERT_EQ(codes(m.get_stat()).size(), 2u) << m.get_stat().get_message();
            EXPECT_EQ(codes(m.get_stat()).back(), 46u);
            EXPECT_NE(m.get_stat().get_message().find(
                          "JSON schema validation failed: Failed to load pos_x, pos_y, or "
                          "index_map in spatial_variation_or_parameter_scan."),
                      std::string::npos);
        } else {
            EXPECT_EQ(codes(m.get_stat()), c.expected) << m.get_stat().get_message();
        }
        if (!c.text.empty()) {
            EXPECT_EQ(m.get_stat().get_message(), c.text);
        }
    }
}

// load_json must report failure through the status for a missing file and for truncated JSON; an
// escaping exception would end the test before these checks.
TEST(GmapJson, FilesThatCannotBeReadFailInsteadOfThrowing) {
    maptest::TempDir dir;
    GMAP missing;
    missing.load_json(dir.file("absent.json"));
    EXPECT_FALSE(missing.get_stat().is_success());

    const std::string broken = dir.file("broken.json");
    // The document stops right after the section's opening brace, so parsing the JSON itself
    // fails.
    fixtures::write_json_text(broken, "{\"spatial_variation_or_parameter_scan\": {");
    GMAP m;
    m.load_json(broken);
    EXPECT_FALSE(m.get_stat().is_success());
}

}  // namespace
