// Media checks at the start of a ray: settings normalisation, the zero-index test, the
// automatic flip decision, the index comparison, and the half turns of a ray.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ray_support.h"

namespace {

using raytest::cplx;
using raytest::deg;
using raytest::TestRay;

// Builds a surface from the default interface recipe, replacing only the polarisation
// interpolation basis, and sets its lower and upper model indices; lentara is handed to
// surfaceWithIndices unchanged.
std::unique_ptr<GratingSurface> surfaceWith(double n_lower, double n_upper,
                                            const std::string& basis = "SP",
                                            bool lentara = false) {
    // A zero index has no Fresnel data; the checks only read the indices.
    gorvane_test::ModelRecipe recipe = raytest::interfaceModelRecipe(raytest::InterfaceRecipe{});
    recipe.pol_interp_basis = basis;
    return raytest::surfaceWithIndices(recipe, n_lower, n_upper, lentara);
}

// The text a failing call registered, or "" when it did not fail.
template <typename F>
std::wstring failureText(F&& call) {
    // A failed check arrives as a thrown int code, which errorText turns into the text registered
    // for it; an exception of any other type is not caught here and fails the test.
    try {
        call();
    } catch (int code) {
        return raytest::errorText(code);
    }
    return L"";
}

TEST(RayChecks, SettingsAreNormalised) {
    auto s = surfaceWith(1.5, 1.0);
    // Rows read {flip in, check in, flip out, check out}: flips 1 to 3 and checks 0 to 2 are kept,
    // while in these rows every other flip becomes the automatic choice 1 and every other check
    // becomes 0, so {7, 3} ends as {1, 0} and {4, 2} as {1, 2}.
    struct Case {
        int flip, check;
        int flip_out, check_out;
    };
    // The ray goes up from the model's lower medium: the automatic choice is no flip (1).
    const Case cases[] = {
        {-1, 0, 1, 0}, {1, 1, 1, 1},  {2, 2, 2, 2},  {3, 0, 3, 0},  {0, 0, 1, 0},
        {7, 3, 1, 0},  {-5, -1, 1, 0}, {4, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // A fresh ray and fresh settings for each row, because check_flip rewrites t; the ray's n1
        // = 1.5 and n2 = 1.0 match the model's lower and upper indices.
        TestRay ray(raytest::direction(deg(10), 0, true), 550, 1.0, 0.0, 1.5, 1.0);
        TraceSettings t;
        t.flip = c.flip;
        t.check_index = c.check;
        s->check_flip(&ray.rec, t);
        EXPECT_EQ(t.flip, c.flip_out) << "flip " << c.flip;
        EXPECT_EQ(t.check_index, c.check_out) << "check_index " << c.check;
    }
}

TEST(RayChecks, AutomaticFlipFollowsTheIndices) {
    struct Case {
        const char* what;
        double n_lower, n_upper;
        bool up;
        double n1, n2;
        int flip;
    };
    // Flip 1 when the side the ray's indices point to agrees with its travel (from lower going up,
    // from upper going down), 2 otherwise; with n2 = 0 only n1 is compared, and equal model
    // indices count as from upper, so the up-going tie gives 2.
    const Case cases[] = {
        {"indices say upper, ray goes up", 1.5, 1.0, true, 1.0, 1.5, 2},
        {"indices say lower, ray goes up", 1.5, 1.0, true, 1.5, 1.0, 1},
        {"indices say upper, ray goes down", 1.5, 1.0, false, 1.0, 1.5, 1},
        {"indices say lower, ray goes down", 1.5, 1.0, false, 1.5, 1.0, 2},
        {"no far index: the approach index decides", 1.5, 1.0, true, 1.5, 0.0, 1},
        {"no far index, approach from upper", 1.5, 1.0, true, 1.0, 0.0, 2},
        {"a tie counts as not from lower", 1.2, 1.2, true, 1.2, 1.2, 2},
    };
    for (const Case& c : cases) {
        auto s = surfaceWith(c.n_lower, c.n_upper);
        TestRay ray(raytest::direction(deg(20), deg(30), c.up), 550, 1.0, 0.0, c.n1, c.n2);
        TraceSettings t;
        t.flip = 0;
        s->check_flip(&ray.rec, t);
        EXPECT_EQ(t.flip, c.flip) << c.what;
    }
}

TEST(RayChecks, ZeroIndexIsRefusedWithItsText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double n_lower, n_upper, n1, n2;
        bool ask_transmission;
        int flip;
        const wchar_t* text;  // nullptr: passes
    };
    // rt is TRANSMISSION in every row, so ask_specific_order decides whether a zero exit index
    // matters: it is refused when a transmitted order is asked and passes for a random order;
    // values print with six significant digits (1.33333333 as 1.33333), and NaN passes because NaN
    // never equals zero.
    const Case cases[] = {
        {"zero approach index", 1.5, 1.0, 0.0, 1.0, false, -1,
         L"[chk_flip]  Error: Cannot trace rays. Index is zero.\n      n_lower in gswm = 1.5"
         L"\n      n_upper in gswm = 1\n      n_appr = 0\n      n_exit = 1"},
        {"zero exit index with an asked transmitted order", 1.5, 1.0, 1.5, 0.0, true, 1,
         L"[chk_flip]  Error: Cannot trace rays. Index is zero.\n      n_lower in gswm = 1.5"
         L"\n      n_upper in gswm = 1\n      n_appr = 1.5\n      n_exit = 0"},
        {"zero model index, whatever the flip", 0.0, 1.33333333, 1.5, 1.0, false, 2,
         L"[chk_flip]  Error: Cannot trace rays. Index is zero.\n      n_lower in gswm = 0"
         L"\n      n_upper in gswm = 1.33333\n      n_appr = 1.5\n      n_exit = 1"},
        {"zero exit index, random order", 1.5, 1.0, 1.5, 0.0, false, 1, nullptr},
        {"NaN is not zero", 1.5, 1.0, nan, nan, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        auto s = surfaceWith(c.n_lower, c.n_upper);
        TestRay ray(raytest::direction(deg(20), 0, true), 550, 1.0, 0.0, c.n1, c.n2);
        TraceSettings t;
        t.flip = c.flip;
        t.ask_specific_order = c.ask_transmission;
        t.rt = GSWM::TRANSMISSION;
        const std::wstring text = failureText([&] { s->check_flip(&ray.rec, t); });
        EXPECT_EQ(text, c.text ? c.text : L"") << c.what;
    }
}

TEST(RayChecks, IndexComparison) {
    struct Case {
        const char* what;
        double n_lower, n_upper;
        int check, flip;
        bool up;
        double n1, n2;
        bool pass;
    };
    // Check 1 compares the pattern of indices, so differing values can pass while glass-to-air
    // against 1.0 on both model sides fails; check 2 compares values within 0.01, so 1.499 passes
    // and 1.489 fails against 1.5; flip 3 needs the ray's indices swapped, and check 0 passes even
    // 9.0 on both sides.
    const Case cases[] = {
        {"air pattern: glass to air against air both sides", 1.0, 1.0, 1, 1, true, 1.5, 1.0,
         false},
        {"air pattern: values differ, pattern agrees", 1.5, 1.0, 1, 1, true, 1.7, 1.0, true},
        {"air pattern, flipped", 1.5, 1.0, 1, 2, true, 1.0, 1.6, true},
        {"air pattern, ray going down", 1.5, 1.0, 1, 1, false, 1.0, 1.5, true},
        {"values within 0.01", 1.5, 1.0, 2, 1, true, 1.499, 1.0, true},
        {"values 0.011 apart", 1.5, 1.0, 2, 1, true, 1.489, 1.0, false},
        {"values, flipped", 1.5, 1.0, 2, 3, true, 1.0, 1.5, true},
        {"values, flipped, not swapped", 1.5, 1.0, 2, 3, true, 1.5, 1.0, false},
        {"no check", 1.5, 1.0, 0, 1, true, 9.0, 9.0, true},
    };
    for (const Case& c : cases) {
        auto s = surfaceWith(c.n_lower, c.n_upper);
        TestRay ray(raytest::direction(deg(20), 0, c.up), 550, 1.0, 0.0, c.n1, c.n2);
        TraceSettings t;
        t.flip = c.flip;
        t.check_index = c.check;
        const std::wstring text = failureText([&] { s->check_index(&ray.rec, t); });
        EXPECT_EQ(text.empty(), c.pass) << c.what;
    }

    // With flip 1 and the ray going up, the text reports n1 = 1.5 as n_lower_ray and n2 = 1.0 as
    // n_upper_ray, after the model's two indices.
    auto s = surfaceWith(1.0, 1.0);
    TestRay ray(raytest::direction(deg(20), 0, true), 550, 1.0, 0.0, 1.5, 1.0);
    TraceSettings t;
    t.flip = 1;
    t.check_index = 1;
    EXPECT_EQ(failureText([&] { s->check_index(&ray.rec, t); }),
              L"[chk_flip]  Error: Cannot trace rays. Index mismatch.\n      n_lower_gswm = 1"
              L"\nn_upper_gswm = 1\nn_lower_ray = 1.5\nn_upper_ray = 1");
}

// A stream of rays whose indices all differ (a dispersive medium) and all mismatch the model:
// every ray fails with a text carrying its indices, yet the registry stops growing at its cap.
TEST(RayChecks, MismatchTextsOfManyRaysKeepTheRegistryBounded) {
    auto s = surfaceWith(1.5, 1.0);
    // Texts registered by earlier tests count too, so the bound below uses the larger of this size
    // and kRayTextCap.
    const std::size_t before = GratingSurface::ErrorDescriptions.size();
    int last = 0;
    // n1 runs 2.000 to 2.999 and n2 1.5000 to 1.5999, a million distinct pairs; n1 stays at least
    // 0.5 above the model's lower index, so value check 2 refuses every ray.
    for (int i = 0; i < 1000000; ++i) {
        // Both indices vary in steps that the text's six digits still tell apart.
        const double n1 = 2.0 + (i % 1000) * 1e-3, n2 = 1.5 + (i / 1000) * 1e-4;
        TestRay ray(raytest::direction(deg(20), 0, true), 550, 1.0, 0.0, n1, n2);
        TraceSettings t;
        t.flip = 1;
        t.check_index = 2;
        try {
            // Each call must throw its error code; returning normally means the ray was traced.
            s->Interaction_V2(&ray.rec, t);
            FAIL() << "ray " << i << " was traced";
        } catch (int code) {
            last = code;
        }
    }
    // At most one text beyond the cap, however many rays fail.
    EXPECT_LE(GratingSurface::ErrorDescriptions.size(),
              std::max(before, ErrorRegistry::kRayTextCap) + 1);
    // Once the cap is reached a ray gets the plain mismatch text without its index lines, which is
    // what the last ray reports.
    EXPECT_EQ(raytest::errorText(last), L"[chk_flip]  Error: Cannot trace rays. Index mismatch.");
}

// A half turn about y maps (x, y, z) to (-x, y, -z), about x to (x, -y, -z): the hit point,
// the direction and the field vector turn with it, and the same turn twice restores the ray.
TEST(RayChecks, FlipTurnsTheRayByHalfATurn) {
    auto sp = surfaceWith(1.5, 1.0, "SP");
    auto xyLentara = surfaceWith(1.5, 1.0, "XY", true);
    // Asserted first, because the X/Y checks below rely on this surface using the XY basis.
    ASSERT_TRUE(xyLentara->is_pol_interp_XY());
    const Eigen::Vector3d dirs[] = {raytest::direction(deg(35), deg(70), true),
                                    raytest::direction(deg(50), deg(-160), false),
                                    Eigen::Vector3d(0, 0, 1)};
    for (int flip : {2, 3}) {
        const Eigen::Vector3d turn = flip == 2 ? Eigen::Vector3d(-1, 1, -1)
                                               : Eigen::Vector3d(1, -1, -1);
        for (const Eigen::Vector3d& u : dirs) {
            SCOPED_TRACE(testing::Message() << "flip " << flip << " dir " << u.transpose());
            const cplx Es(0.3, -0.4), Ep(0.7, 0.2);
            // Hit point (2, -3); z, u, v and energy are set to values that a flip must leave
            // untouched.
            TestRay ray(u, 633, Es, Ep, 1.5, 1.0, 2.0, -3.0);
            ray.rec.z = 7.0;
            ray.rec.u = 8.0;
            ray.rec.v = 9.0;
            ray.rec.energy = 0.25;
            TraceSettings t;
            t.flip = flip;
            sp->flip_rays(&ray.rec, t);
            EXPECT_EQ(ray.out(), Eigen::Vector3d(turn.cwiseProduct(u)));
            // Flip 2 takes (2, -3) to (-2, -3) and flip 3 takes it to (2, 3).
            EXPECT_EQ(ray.rec.x, flip == 2 ? -2.0 : 2.0);
            EXPECT_EQ(ray.rec.y, flip == 2 ? -3.0 : 3.0);
            // Compared as lab-frame vectors built from direction and S/P amplitudes, so the field
            // must turn componentwise exactly as the direction does, within 1e-14.
            const Eigen::Vector3cd before = raytest::labField(u, Es, Ep);
            const Eigen::Vector3cd after = raytest::labField(ray.out(), ray.Es(), ray.Ep());
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(std::abs(after(k) - turn(k) * before(k)), 0.0, 1e-14) << k;
            EXPECT_EQ(ray.rec.z, 7.0);
            EXPECT_EQ(ray.rec.u, 8.0);
            EXPECT_EQ(ray.rec.v, 9.0);
            EXPECT_EQ(ray.rec.lambda, 633.0);
            EXPECT_EQ(ray.rec.n1, 1.5);
            EXPECT_EQ(ray.rec.n2, 1.0);
            EXPECT_EQ(ray.rec.energy, 0.25);

            // The same half turn again restores the direction exactly and the amplitudes to within
            // rounding.
            sp->flip_rays(&ray.rec, t);
            EXPECT_EQ(ray.out(), u);
            EXPECT_NEAR(std::abs(ray.Es() - Es), 0.0, 1e-14);
            EXPECT_NEAR(std::abs(ray.Ep() - Ep), 0.0, 1e-14);

            // The lens-design adapter's X/Y components turn as the vector does.
            TestRay xy(u, 633, Es, Ep, 1.5, 1.0);
            // Flip 2 multiplies Es and Ep by -1 and 1, flip 3 by 1 and -1; a sign change is exact,
            // so equality is tested.
            xyLentara->flip_rays(&xy.rec, t);
            EXPECT_EQ(xy.Es(), turn(0) * Es);
            EXPECT_EQ(xy.Ep(), turn(1) * Ep);
        }
    }
    // Flips 1, -1, 0 and 5 leave direction, hit point and field as they were.
    for (int flip : {1, -1, 0, 5}) {
        TestRay ray(dirs[0], 633, 0.3, 0.7, 1.5, 1.0, 2.0, -3.0);
        TraceSettings t;
        t.flip = flip;
        sp->flip_rays(&ray.rec, t);
        EXPECT_EQ(ray.out(), dirs[0]) << flip;
        EXPECT_EQ(ray.rec.x, 2.0);
        EXPECT_EQ(ray.Es(), cplx(0.3));
    }
}

}  // namespace
