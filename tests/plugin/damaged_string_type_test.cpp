// A model or map whose variable-length string attribute carries a damaged stored type size
// (smaller than the 16 bytes the type has on disk): HDF5 kept the value in a buffer of the stored
// size and read past it. The HDF5 build carries a fix, so the read fails and the load reports
// the attribute, as for any unreadable string attribute; an optional one takes its default.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "damaged_string_type.h"
#include "gmap.h"
#include "gmap_file.h"
#include "gswm.h"
#include "gswm_file.h"
#include "host_plugin.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using namespace plugin_test;
using test_support::damageStringTypeSize;

namespace {

// Whether the status holds a message of `code` whose first keyword is `name`.
bool hasMessage(const GSTAT& st, std::size_t code, const std::string& name) {
    const std::wstring wname(name.begin(), name.end());
    for (const auto& m : st.get_messages())
        if (m.code == code && !m.keywords.empty() && m.keywords[0] == wname) return true;
    return false;
}

}  // namespace

TEST(DamagedStringType, ModelAndMapLoadsReportTheAttribute) {
    TempDir dir;
    const std::string model = (dir.path() / "model.gswm").string();
    const std::string map = (dir.path() / "map.gmap").string();
    const auto loadModel = [&] {
        GSWM m;
        m.load_gswm(model);
        return m.get_stat();
    };
    const auto loadMap = [&] {
        GMAP g;
        g.load_gswm(map);
        return g.get_stat();
    };
    struct Case {
        bool isModel;
        const char* attribute;
        bool optional;  // message 61 (the default is taken) instead of a failed load
    };
    const Case cases[] = {
        {true, "version", false},
        {true, "track_id", false},
        {true, "angular_data_type", false},
        {true, "polarization_data_basis", true},
        {true, "polarization_interpolation_basis", true},
        {false, "version", false},
        {false, "gswm_track_id", false},
        {false, "map_type", false},
    };
    for (const Case& c : cases)
        for (unsigned char size : {1, 15}) {
            SCOPED_TRACE(std::string(c.isModel ? "model " : "map ") + c.attribute + " size " +
                         std::to_string(size));
            const std::string& path = c.isModel ? model : map;
            if (c.isModel)
                fixtures::write_gswm(model, fixtures::small_gswm_recipe(fixtures::Sweep::Gridded));
            else
                fixtures::write_gmap(map, fixtures::small_rect_gmap_recipe());
            ASSERT_TRUE((c.isModel ? loadModel() : loadMap()).is_success()) << "undamaged file";
            ASSERT_EQ(damageStringTypeSize(path, size, c.attribute), 1);
            const GSTAT st = c.isModel ? loadModel() : loadMap();
            if (c.optional) {
                EXPECT_TRUE(st.is_success()) << st.get_message();
                EXPECT_TRUE(hasMessage(st, 61, c.attribute)) << st.get_message();
            } else {
                EXPECT_FALSE(st.is_success());
                EXPECT_TRUE(hasMessage(st, 4, c.attribute)) << st.get_message();
            }
        }
}

// The way it was found: a damaged map beside a valid model, loaded by the host.
TEST(DamagedStringType, HostLoadOfTheModelWithADamagedMapFails) {
    HostPlugin plugin;
    TempDir dir;
    fixtures::write_gswm((dir.path() / "a.gswm").string(),
                         fixtures::small_gswm_recipe(fixtures::Sweep::Gridded));
    const std::string map = (dir.path() / "a.gmap").string();
    fixtures::write_gmap(map, fixtures::small_rect_gmap_recipe());
    ASSERT_EQ(damageStringTypeSize(map, 15, "map_type"), 1);
    const auto r = plugin.load(dir.wide() + L"a.gswm");
    EXPECT_GT(r.code, 0);
    EXPECT_EQ(r.instance, nullptr);
    EXPECT_NE(r.text.find(L"Cannot read variable string attribute 'map_type'"), std::wstring::npos)
        << std::string(r.text.begin(), r.text.end());
}
