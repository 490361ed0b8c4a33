// Rays that cannot be traced give no outgoing ray - never an exception, a crash or a
// non-finite ray - and per-ray failures register their text once, not once per ray. Checked
// in-process and through the exported function as the host loads it.
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_plugin.h"
#include "plugin_test_util.h"
#include "ray_support.h"

namespace {

using raytest::cplx;
using raytest::deg;
using raytest::TestRay;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A good ray from the glass side of the plain interface (1.5 below, 1.0 above).
struct RayValues {
    Eigen::Vector3d dir = raytest::direction(deg(20), deg(60), true);
    double lambda = 550.0;
    double n1 = 1.5, n2 = 1.0;
};

struct BadRay {
    const char* what;
    void (*spoil)(RayValues&);
};

const BadRay kBadRays[] = {
    {"NaN direction x", [](RayValues& r) { r.dir.x() = kNaN; }},
    {"infinite direction y", [](RayValues& r) { r.dir.y() = kInf; }},
    {"NaN direction z", [](RayValues& r) { r.dir.z() = kNaN; }},
    {"grazing, z = 0", [](RayValues& r) { r.dir = Eigen::Vector3d(1, 0, 0); }},
    {"grazing, z = -0", [](RayValues& r) { r.dir = Eigen::Vector3d(0.6, 0.8, -0.0); }},
    {"zero wavelength", [](RayValues& r) { r.lambda = 0.0; }},
    {"negative wavelength", [](RayValues& r) { r.lambda = -550.0; }},
    {"NaN wavelength", [](RayValues& r) { r.lambda = kNaN; }},
    {"infinite wavelength", [](RayValues& r) { r.lambda = kInf; }},
    {"NaN n1", [](RayValues& r) { r.n1 = kNaN; }},
    {"infinite n1", [](RayValues& r) { r.n1 = kInf; }},
    {"negative n1", [](RayValues& r) { r.n1 = -1.5; }},
    {"zero n1", [](RayValues& r) { r.n1 = 0.0; }},
    {"negative n2", [](RayValues& r) { r.n2 = -1.0; }},
    {"NaN n2", [](RayValues& r) { r.n2 = kNaN; }},
    {"infinite n2", [](RayValues& r) { r.n2 = kInf; }},
};

TEST(RayBadRays, GiveNoRayAndRegisterNothing) {
    auto s = raytest::surfaceOf(raytest::interfaceModelRecipe(raytest::InterfaceRecipe{}));
    const std::size_t texts = GratingSurface::ErrorDescriptions.size();
    for (const BadRay& b : kBadRays) {
        RayValues v;
        b.spoil(v);
        for (bool settings : {false, true}) {
            SCOPED_TRACE(testing::Message() << b.what << (settings ? ", two-argument form" : ""));
            TestRay ray(v.dir, v.lambda, cplx(0.6, 0.2), cplx(0.1, -0.7), v.n1, v.n2);
            TraceSettings t;
            t.check_index = 2;
            t.flip = 0;
            int result = -99;
            EXPECT_NO_THROW(result = settings ? s->Interaction_V2(&ray.rec, t)
                                              : s->Interaction_V2(&ray.rec));
            EXPECT_EQ(result, 0);
        }
    }
    EXPECT_EQ(GratingSurface::ErrorDescriptions.size(), texts);
    EXPECT_EQ(s->Interaction_V2(nullptr), 0);
    TestRay noDirection(RayValues{}.dir, 550, 1.0, 0.0, 1.5, 1.0);
    noDirection.rec.direction = nullptr;
    EXPECT_EQ(s->Interaction_V2(&noDirection.rec), 0);
}

// Edges that are still good rays: |uz| a rounding step above 1, and no index beyond a mirror.
TEST(RayBadRays, EdgesThatStillTrace) {
    auto s = raytest::surfaceOf(raytest::interfaceModelRecipe(raytest::InterfaceRecipe{}));
    TestRay pole(Eigen::Vector3d(0, 0, std::nextafter(1.0, 2.0)), 550, 1.0, 0.0, 1.5, 1.0);
    const int r = s->Interaction_V2(&pole.rec);
    EXPECT_TRUE(r == 6 || r == -6) << r;
    EXPECT_TRUE(pole.out().allFinite());

    // Without an index on the far side only reflected light can leave, and it does.
    int reflected = 0;
    for (int i = 0; i < 2000; ++i) {
        TestRay ray(raytest::direction(deg(20), deg(60), true), 550, 1.0, 0.0, 1.5, 0.0);
        const int res = s->Interaction_V2(&ray.rec);
        ASSERT_TRUE(res == -6 || res == 0) << res;
        if (res == -6) {
            ++reflected;
            EXPECT_TRUE(ray.out().allFinite());
            EXPECT_TRUE(std::isfinite(ray.rec.energy));
        }
    }
    EXPECT_GT(reflected, 0);
}

// A model without data for light from above: such a ray finds no field (its look-up fails
// without being an error) and leaves nothing, while light from below traces as usual.
TEST(RayBadRays, SideWithoutDataGivesNoRay) {
    gorvane_test::ModelRecipe recipe = raytest::interfaceModelRecipe(raytest::InterfaceRecipe{});
    recipe.b_TheUxKx.resize(0);
    recipe.b_PhiUyKy.resize(0);
    for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
        recipe.ord(GSWM::BACKWARD, rt).resize(0, 2);
        recipe.far(GSWM::BACKWARD, rt) = GSWM::FarTensor(1, 1, 0, 0, 0, 2, 2);
    }
    auto s = raytest::surfaceOf(recipe);
    const std::size_t texts = GratingSurface::ErrorDescriptions.size();
    TestRay down(raytest::direction(deg(20), deg(60), false), 550, 1.0, 0.0, 1.0, 1.5);
    EXPECT_EQ(s->Interaction_V2(&down.rec), 0);
    TestRay up(raytest::direction(deg(20), deg(60), true), 550, 1.0, 0.0, 1.5, 1.0);
    const int r = s->Interaction_V2(&up.rec);
    EXPECT_TRUE(r == 6 || r == -6) << r;
    EXPECT_EQ(GratingSurface::ErrorDescriptions.size(), texts);
}

// A failure on every ray (a model with a zero index) registers its text once.
TEST(RayBadRays, PerRayFailureRegistersOneText) {
    auto s = raytest::surfaceWithIndices(raytest::interfaceModelRecipe(raytest::InterfaceRecipe{}), 1.5,
                                         0.0);
    const std::size_t texts = GratingSurface::ErrorDescriptions.size();
    int first = -1;
    for (int i = 0; i < 1000; ++i) {
        TestRay ray(raytest::direction(deg(20), deg(60), true), 550, 1.0, 0.0, 1.5, 1.0);
        try {
            s->Interaction_V2(&ray.rec);
            FAIL() << "no failure";
        } catch (int code) {
            if (first < 0) first = code;
            ASSERT_EQ(code, first);
        }
    }
    EXPECT_EQ(GratingSurface::ErrorDescriptions.size(), texts + 1);
    EXPECT_EQ(raytest::errorText(first),
              L"[chk_flip]  Error: Cannot trace rays. Index is zero.\n      n_lower in gswm = 1.5"
              L"\n      n_upper in gswm = 0\n      n_appr = 1.5\n      n_exit = 1");
}

// The host's own settings: no index check whatever the thread held before, and no flip, so a
// ray going up is looked up as light from the lower medium even when its indices say otherwise.
TEST(RayBadRays, OneArgumentFormNeitherChecksNorFlips) {
    auto s = raytest::surfaceOf(raytest::interfaceModelRecipe(raytest::InterfaceRecipe{}));
    const Eigen::Vector3d u = raytest::direction(deg(20), deg(60), true);
    const raytest::Interface lower = raytest::fresnel(1.5, 1.0, std::cos(deg(20)));
    for (int i = 0; i < 200; ++i) {
        // Indices of light from above (1.0, then 1.5 on the far side), travelling up.
        TestRay ray(u, 550, 1.0, 0.0, 1.0, 1.5);
        const int r = s->Interaction_V2(&ray.rec);
        ASSERT_TRUE(r == 6 || r == -6);
        if (r == -6) {
            EXPECT_NEAR(std::abs(ray.Es() - lower.rs / std::abs(lower.rs)), 0.0, 1e-12);
        }
    }
}

// Through the exported function: a ray with no answer reads energy 0. A model with a zero
// refractive index, on which every ray would fail, is refused when it loads.
TEST(RayBadRays, HostSeesZeroAndZeroEnergy) {
    gorvane_host::HostPlugin plugin;
    plugin_test::TempDir dir;
    const std::string good = (dir.path() / "plain_interface.gswm").string();
    const std::string zero = (dir.path() / "zero_index_interface.gswm").string();
    gorvane_test::ModelRecipe recipe = raytest::interfaceModelRecipe(raytest::InterfaceRecipe{});
    fixtures::write_gswm(good, raytest::fileRecipeOf(recipe));
    recipe.n_upper(0) = 0.0;
    fixtures::write_gswm(zero, raytest::fileRecipeOf(recipe));

    void* const untouched = reinterpret_cast<void*>(0x5eed);
    const gorvane_host::LoadResult refused =
        plugin.load(std::wstring(zero.begin(), zero.end()), untouched);
    EXPECT_NE(refused.code, 0);
    EXPECT_EQ(refused.instance, untouched);
    EXPECT_NE(gorvane_host::toUtf8(refused.text).find("of dataset 'n_upper' in group '/basics'"),
              std::string::npos)
        << gorvane_host::toUtf8(refused.text);

    const gorvane_host::LoadResult loaded = plugin.load(std::wstring(good.begin(), good.end()));
    ASSERT_EQ(loaded.code, 0) << gorvane_host::toUtf8(loaded.text);
    std::vector<BadRay> rays(std::begin(kBadRays), std::end(kBadRays));
    rays.push_back({"a good ray", [](RayValues&) {}});
    for (const BadRay& b : rays) {
        SCOPED_TRACE(b.what);
        RayValues v;
        b.spoil(v);
        TestRay ray(v.dir, v.lambda, cplx(0.6, 0.2), cplx(0.1, -0.7), v.n1, v.n2);
        ray.rec.instance = loaded.instance;
        const int r = plugin.Interaction_V2(&ray.rec);
        if (std::string(b.what) == "a good ray") {
            EXPECT_TRUE(r == 6 || r == -6) << r;
            EXPECT_NEAR(ray.rec.energy, 0.4 + 0.5, 1e-12);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ray.rec.energy, 0.0);
        }
    }
    EXPECT_EQ(plugin.Release(loaded.instance), 0);
}

}  // namespace
