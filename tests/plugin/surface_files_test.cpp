// Surfaces built from valid model files: a .gswm model pairs with its own .gmap name, and its
// handle lives until Release.
#include <string>

#include <gtest/gtest.h>

#include "gswm_file.h"
#include "host_plugin.h"
#include "plugin_test_util.h"

using gorvane_host::HostPlugin;
using gorvane_host::toUtf8;
using namespace plugin_test;

namespace {

void* const kUntouched = reinterpret_cast<void*>(0x5eed);

}  // namespace

// A model alone loads; a second name given by the host is not read; a .gmap beside the model
// is read, and when it cannot be loaded the load fails with the map's text.
TEST(SurfaceFiles, GswmModelWithAndWithoutItsMap) {
    HostPlugin plugin;
    TempDir dir;
    const std::wstring d = dir.wide();
    fixtures::write_gswm((dir.path() / "a.gswm").string(), fixtures::small_gswm_recipe());
    writeFile(dir.path() / "b.gmap", "not a map");

    for (const std::wstring& second : {std::wstring(), d + L"b.gmap", d + L"b.txt"}) {
        const auto r = second.empty() ? plugin.load(d + L"a.gswm", kUntouched)
                                      : plugin.load(d + L"a.gswm", second, kUntouched);
        ASSERT_EQ(r.code, 0) << toUtf8(r.text);
        ASSERT_NE(r.instance, kUntouched);
        ASSERT_NE(r.instance, nullptr);
        EXPECT_EQ(plugin.Release(r.instance), 0);
    }

    writeFile(dir.path() / "a.gmap", "not a map either");
    const auto r = plugin.load(d + L"a.gswm", d + L"b.gmap", kUntouched);
    EXPECT_GT(r.code, 0);
    EXPECT_EQ(r.instance, kUntouched);
    EXPECT_TRUE(startsWith(r.text, L"[loadGSWM] Error: Cannot load GMAP data from " + d +
                                       L"a.gmap" + kReason))
        << toUtf8(r.text);
    // Failed pairs are remembered, successful loads are not.
    EXPECT_EQ(plugin.load(d + L"a.gswm").text, kSkipText);
    fs::remove(dir.path() / "a.gmap");
    const auto reloaded = plugin.load(d + L"a.gswm");
    ASSERT_EQ(reloaded.code, 0) << toUtf8(reloaded.text);
    EXPECT_EQ(plugin.Release(reloaded.instance), 0);
}
