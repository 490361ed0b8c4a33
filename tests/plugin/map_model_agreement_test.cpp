// A cell map is checked against its model's one number of cell types, the count of the model's
// sweep, which every tensor of the model must hold (a side without angle axes included); and a
// map index past the model's cells refuses the surface the same way however large it is.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gmap_file.h"
#include "gswm_file.h"
#include "host_plugin.h"
#include "json_model.h"
#include "plugin_test_util.h"

namespace {

using gorvane_host::HostPlugin;
using gorvane_host::toUtf8;
using namespace plugin_test;

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The host's copy of a text: cut after 200 characters.
std::string hostText(const std::string& full) {
    const std::string tail = toUtf8(kCutTail);
    return full.size() <= 200 ? full : full.substr(0, 200) + tail;
}

std::string mapRefusal(const char* tag, long long index, int cells) {
    return std::string("[") + tag +
           "] Error: GMAP data validity check failed.\nThe reason: cell_type_is_same_as_gswm = "
           "true while the maximum cell type index in gmap (" +
           std::to_string(index) + ") is >= number of cell types in gswm (" +
           std::to_string(cells) + ").";
}

// A gridded model of 6 cell types whose forward side has no angle axes (only backward data).
fixtures::GswmFileRecipe backwardOnly(Eigen::Index forward_cells) {
    fixtures::GswmFileRecipe s = fixtures::small_gswm_recipe(fixtures::Sweep::Gridded);
    s.forward.axis1 = Eigen::VectorXd();
    s.forward.axis2 = Eigen::VectorXd();
    s.forward.R_far = fixtures::distinct_tensor(forward_cells, 2, 0, 0, 1);
    s.forward.T_far = fixtures::distinct_tensor(forward_cells, 2, 0, 0, 3);
    return s;
}

TEST(MapModelAgreement, CellCountOfASideWithoutAxes) {
    HostPlugin plugin;
    TempDir dir;
    void* const untouched = reinterpret_cast<void*>(0x5eed);
    const std::string base = dir.path().string() + "/";

    // Tensors of a side without axes that hold another number of cells: the model is refused
    // (before, it loaded and the map was checked against that side's count).
    for (Eigen::Index cells : {1, 7}) {
        SCOPED_TRACE(cells);
        const std::string name = base + "other_count_" + std::to_string(cells) + ".gswm";
        fixtures::write_gswm(name, backwardOnly(cells));
        const gorvane_host::LoadResult r = plugin.load(widen(name), untouched);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.instance, untouched);
        const std::string expected = "Dimension 0 of response_forward/T_far expected 6 but got " +
                                     std::to_string(cells) + ".";
        EXPECT_NE(toUtf8(r.text).find(expected), std::string::npos) << toUtf8(r.text);
    }

    // Tensors that agree: maps are checked against the 6 cells of the sweep.
    struct Case {
        int largest;  // largest cell index of the map
        bool loads;
    };
    for (const Case& c : {Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(c.largest);
        const std::string stem = base + "map_to_" + std::to_string(c.largest);
        fixtures::write_gswm(stem + ".gswm", backwardOnly(6));
        fixtures::GmapFileRecipe map = fixtures::small_rect_gmap_recipe();
        map.cell_type_map(0, 0) = c.largest;
        fixtures::write_gmap(stem + ".gmap", map);
        const gorvane_host::LoadResult r = plugin.load(widen(stem + ".gswm"), untouched);
        if (c.loads) {
            ASSERT_EQ(r.code, 0) << toUtf8(r.text);
            EXPECT_EQ(plugin.Release(r.instance), 0);
        } else {
            EXPECT_NE(r.code, 0);
            EXPECT_EQ(r.instance, untouched);
            EXPECT_EQ(toUtf8(r.text), hostText(mapRefusal("loadGSWM", c.largest, 6)));
        }
    }
}

// The map section of a JSON model with 2 cell types: an index past the cells refuses the surface
// with the same text whether it is just past them or far beyond any table (before, a huge index
// dropped the map and the model loaded as a uniform grating).
TEST(MapModelAgreement, JsonMapIndexPastTheCells) {
    HostPlugin plugin;
    TempDir dir;
    void* const untouched = reinterpret_cast<void*>(0x5eed);

    fixtures::JsonModelRecipe recipe = fixtures::small_json_recipe();
    recipe.section = fixtures::JsonSection::RectMap;
    recipe.pos_1 = Eigen::Vector2d(0.0, 1e-3);
    recipe.pos_2 = Eigen::Vector2d(0.0, 1e-3);
    recipe.reciprocal_lattice_vector_1 = recipe.reciprocal_lattice_vector_1.replicate(2, 1).eval();
    recipe.reciprocal_lattice_vector_2 = recipe.reciprocal_lattice_vector_2.replicate(2, 1).eval();
    for (fixtures::JsonSide* s : {&recipe.lower, &recipe.upper}) {
        s->R_far = fixtures::distinct_tensor(2, 2, 3, 4, 1);
        s->T_far = fixtures::distinct_tensor(2, 2, 3, 4, 3);
    }

    // Indices in the file are 1-based: the map's cell index is one less. Past the 32-bit range
    // the text names the largest index a map holds.
    struct Case {
        const char* written;
        long long reported;
    };
    const Case cases[] = {{"2", -1},          {"3", 2},
                          {"4", 3},           {"16777217", 16777216},
                          {"2147483647", 2147483646}, {"2147483648", 2147483646},
                          {"3000000000", 2147483646}, {"1e15", 2147483646}};
    const int kMarker = 424242;  // written by the fixture writer, then replaced by the case's text
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        recipe.index_map = Eigen::Matrix2i::Ones();
        recipe.index_map(1, 0) = kMarker;
        const std::string name = dir.path().string() + "/index_" + c.written + ".json";
        fixtures::write_json_model(name, recipe);
        std::string text;
        {
            std::ifstream in(name);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::size_t at = text.find(std::to_string(kMarker));
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::to_string(kMarker).size(), c.written);
        std::ofstream(name, std::ios::trunc) << text;
        const gorvane_host::LoadResult r = plugin.load(widen(name), untouched);
        if (c.reported < 0) {
            ASSERT_EQ(r.code, 0) << toUtf8(r.text);
            EXPECT_EQ(plugin.Release(r.instance), 0);
        } else {
            EXPECT_NE(r.code, 0);
            EXPECT_EQ(r.instance, untouched);
            EXPECT_EQ(toUtf8(r.text), hostText(mapRefusal("loadJSON", c.reported, 2)));
        }
    }
}

}  // namespace
