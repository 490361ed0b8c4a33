// Interpolated far-field look-ups: grid search, blending, the power-preserving variant, the
// scalar variants and the failures that input can cause.

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_fixtures.h"
#include "model_builder.h"

namespace {

using namespace interp_test;
using gorvane_test::codes;
using gorvane_test::make_model;
using gorvane_test::ModelRecipe;
using gorvane_test::orders;
using gorvane_test::vec;
using Codes = std::vector<std::size_t>;

// Degrees to radians with the fixture's kPi; used for the 10-degree backward phi axis and the wrap
// cases.
double deg(double d) { return d * kPi / 180.0; }

// Both variants and both forms must reproduce the affine field wherever it is interpolated
// and fall back to the nearest sample wherever a switch is off.
TEST(InterpFarField, AffineFieldReproducedInEveryMode) {
    std::mt19937 g(7);
    std::uniform_real_distribution<double> wl(0.4, 0.8);    // beyond both ends of the axis
    std::uniform_real_distribution<double> th(-0.1, 1.0);   // likewise
    std::uniform_real_distribution<double> ph(-9.0, 9.0);   // wraps in both directions
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // All four combinations of the two switches. Each builds its own model, so the interpolating
    // and nearest behaviour are checked against the same closed form.
    for (bool interp_wave : {false, true}) {
        for (bool interp_ang : {false, true}) {
            const AffineModel am = affine_model(interp_wave, interp_ang);
            const GSWM m = make_model(am.recipe);
            ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
            Eigen::MatrixXcd data;
            for (int q = 0; q < 100; ++q) {
                const double w = wl(g), a1 = th(g), a2 = ph(g);
                const Eigen::Vector2cd inPol(cd(u(g), u(g)), cd(u(g), u(g)));
                for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
                    for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
                        // Cells 0 and 1 of the two-cell affine model; both must follow the closed
                        // form.
                        for (int cell = 0; cell < 2; ++cell) {
                            const Eigen::MatrixXi* order = nullptr;
                            // The final false selects the plain blend, the only variant
                            // expected_field describes. order goes in null and must come back
                            // pointing at the model's own list for this side and kind.
                            const GSTAT st = m.get_far_WTP(w, a1, a2, cell, order, inPol, fb, rt,
                                                           data, false);
                            ASSERT_TRUE(st.is_success()) << st.get_message();
                            EXPECT_TRUE(st.get_messages().empty());
                            ASSERT_EQ(order, &m.get_ord(fb, rt));  // null resolves to the list
                            ASSERT_EQ(data.rows(), order->rows());
                            ASSERT_EQ(data.cols(), 2);
                            for (Eigen::Index r = 0; r < data.rows(); ++r) {
                                const Eigen::Vector2cd e =
                                    expected_field(am, fb, rt, cell, w, a1, a2, int(r), inPol);
                                EXPECT_LT(std::abs(data(r, 0) - e(0)), 1e-12)
                                    << "wave " << interp_wave << " ang " << interp_ang << " fb "
                                    << fb << " rt " << rt << " q " << q;
                                EXPECT_LT(std::abs(data(r, 1) - e(1)), 1e-12);
                            }
                            // The index form with the searched grid gives the same rows.
                            GSWM::IndexPair iw, ia, ip;
                            GSWM::WeightPair ww, wa, wp;
                            // get_WTP_index gives the bracketing indices and weights of each axis
                            // for one side. It takes no kind, so the same triple serves reflection
                            // and transmission.
                            ASSERT_TRUE(m.get_WTP_index(w, a1, a2, iw, ia, ip, ww, wa, wp, fb)
                                            .is_success());
                            Eigen::MatrixXcd data2;
                            const Eigen::MatrixXi* order2 = nullptr;
                            ASSERT_TRUE(m.get_far_WTP(iw, ia, ip, ww, wa, wp, cell, order2, inPol,
                                                      fb, rt, data2)
                                            .is_success());
                            // Exact equality: the value form and the index form fed with the same
                            // search result must give identical numbers.
                            EXPECT_EQ(data2, data);
                        }
                    }
                }
            }
        }
    }
}

TEST(InterpFarField, GridSearchEdgeCases) {
    ModelRecipe s = affine_model(false, true).recipe;
    // Axes for this test: wavelengths 0.5, 0.75, 1.0; forward theta 0, 0.25, 0.5, 1; forward phi
    // -π, -1, 0.5, 2, π; backward theta 0, 0.5.
    s.wave = vec({0.5, 0.75, 1.0});
    s.n_lower = Eigen::VectorXcd::Constant(3, cd(1.5, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(3, cd(1.0, 0.0));
    s.f_TheUxKx = vec({0.0, 0.25, 0.5, 1.0});
    s.f_PhiUyKy = vec({-kPi, -1.0, 0.5, 2.0, kPi});
    // Backward phi runs from 0° to 350° in 10° steps, so values wrap into [0°, 360°). -5° becomes
    // 355° and clamps to 350° (index 35). 365° becomes 5°, midway between indices 0 and 1. -14°
    // becomes 346°, nearest to 350°.
    Eigen::VectorXd phi36(36);
    for (int i = 0; i < 36; ++i) phi36(i) = deg(10.0 * i);
    s.b_TheUxKx = vec({0.0, 0.5});
    s.b_PhiUyKy = phi36;
    gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);

    // One expected pair per axis: p1 and p2 are the two indices, w1 and w2 their weights. A
    // nearest or clamped answer has the form (i, 0) with weights (1, 0).
    struct Axis {
        int p1, p2;
        double w1, w2;
    };
    struct Case {
        const char* what;
        bool interp_wave, interp_ang;
        GSWM::FB fb;
        double wave, a1, a2;
        Axis w, t, p;
    };
    // For φ = -π/2 in the bracket [-π, -1], the weight of -π is (-1 + π/2) / (-1 + π) ≈ 0.571 /
    // 2.142 ≈ 0.267.
    const double wm = (-1.0 + kPi / 2) / (-1.0 + kPi);  // weight of -pi for phi = -pi/2
    // 0.625 lies midway between 0.5 and 0.75 and goes to index 0, while 0.63 goes to index 1.
    // 0.5625 lies a quarter of the way, so its weights are 0.75 and 0.25. Theta 0.375 and phi 1.25
    // sit midway in [0.25, 0.5] and [0.5, 2]. A value on an inner sample gets the bracket below
    // it, weight 1 on its upper end.
    const std::vector<Case> cases = {
        {"wave off: tie goes to the lower sample", false, true, GSWM::FORWARD, 0.625, 0.375, 1.25,
         {0, 0, 1, 0}, {1, 2, 0.5, 0.5}, {2, 3, 0.5, 0.5}},
        {"wave off: the nearer sample", false, true, GSWM::FORWARD, 0.63, 0.375, 1.25,
         {1, 0, 1, 0}, {1, 2, 0.5, 0.5}, {2, 3, 0.5, 0.5}},
        {"wave on: bracket", true, true, GSWM::FORWARD, 0.5625, 0.375, 1.25,
         {0, 1, 0.75, 0.25}, {1, 2, 0.5, 0.5}, {2, 3, 0.5, 0.5}},
        {"on a grid point: upper sample of the bracket", true, true, GSWM::FORWARD, 0.75, 0.5, 0.5,
         {0, 1, 0, 1}, {1, 2, 0, 1}, {1, 2, 0, 1}},
        {"clamped at both ends", true, true, GSWM::FORWARD, 0.1, 2.0, -kPi,
         {0, 0, 1, 0}, {3, 3, 1, 0}, {0, 0, 1, 0}},
        {"both switches off: nearest samples", false, false, GSWM::FORWARD, 0.9, 0.3, 1.0,
         {2, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}},
        {"phi 3pi/2 wraps to -pi/2", false, true, GSWM::FORWARD, 0.5, 0.0, 1.5 * kPi,
         {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 1, wm, 1 - wm}},
        {"phi -5 deg wraps to 355 and clamps to 350", false, true, GSWM::BACKWARD, 0.5, 0.25,
         deg(-5), {0, 0, 1, 0}, {0, 1, 0.5, 0.5}, {35, 35, 1, 0}},
        {"phi 355 deg: no wrap, clamped to 350", false, true, GSWM::BACKWARD, 0.5, 0.25, deg(355),
         {0, 0, 1, 0}, {0, 1, 0.5, 0.5}, {35, 35, 1, 0}},
        {"phi 365 deg wraps to 5", false, true, GSWM::BACKWARD, 0.5, 0.25, deg(365),
         {0, 0, 1, 0}, {0, 1, 0.5, 0.5}, {0, 1, 0.5, 0.5}},
        {"nearest phi after the wrap", false, false, GSWM::BACKWARD, 0.5, 0.3, deg(-14),
         {0, 0, 1, 0}, {1, 0, 1, 0}, {35, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        // Each case copies the shared recipe and sets only the two switches.
        ModelRecipe sc = s;
        sc.interp_wave = c.interp_wave;
        sc.interp_ang = c.interp_ang;
        const GSWM m = make_model(sc);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        GSWM::IndexPair iw, ia, ip;
        GSWM::WeightPair ww, wa, wp;
        const GSTAT st = m.get_WTP_index(c.wave, c.a1, c.a2, iw, ia, ip, ww, wa, wp, c.fb);
        ASSERT_TRUE(st.is_success()) << c.what;
        // Pointer arrays let one loop compare the three axes in the order wavelength, theta, phi.
        const GSWM::IndexPair* idx[3] = {&iw, &ia, &ip};
        const GSWM::WeightPair* wts[3] = {&ww, &wa, &wp};
        const Axis* want[3] = {&c.w, &c.t, &c.p};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ((*idx[a])(0), want[a]->p1) << c.what << ", axis " << a;
            EXPECT_EQ((*idx[a])(1), want[a]->p2) << c.what << ", axis " << a;
            EXPECT_NEAR((*wts[a])(0), want[a]->w1, 1e-12) << c.what << ", axis " << a;
            EXPECT_NEAR((*wts[a])(1), want[a]->w2, 1e-12) << c.what << ", axis " << a;
        }
        // With every switch off or on a grid point only one corner contributes: the result
        // is the stored Jones matrix of that grid point times the input polarisation.
        if (std::string(c.what).find("nearest samples") != std::string::npos ||
            std::string(c.what).find("grid point") != std::string::npos) {
            // The corner whose weight is exactly 1 is the only one contributing, so these indices
            // name the stored matrix to compare with.
            const int cw = ww(0) == 1.0 ? iw(0) : iw(1);
            const int ca = wa(0) == 1.0 ? ia(0) : ia(1);
            const int cp = wp(0) == 1.0 ? ip(0) : ip(1);
            const Eigen::Vector2cd inPol(cd(0.3, -0.2), cd(0.7, 0.1));
            Eigen::MatrixXcd data;
            const Eigen::MatrixXi* order = nullptr;
            // Cell 1, transmission, plain blend: each row must be tag_jones of that single corner
            // applied to inPol.
            ASSERT_TRUE(m.get_far_WTP(c.wave, c.a1, c.a2, 1, order, inPol, c.fb,
                                      GSWM::TRANSMISSION, data, false)
                            .is_success());
            for (Eigen::Index r = 0; r < data.rows(); ++r) {
                const Eigen::Vector2cd e = gorvane_test::tag_jones(1, cw, ca, cp, int(r)) * inPol;
                EXPECT_LT(std::abs(data(r, 0) - e(0)), 1e-12) << c.what;
                EXPECT_LT(std::abs(data(r, 1) - e(1)), 1e-12) << c.what;
            }
        }
    }
}

// Corners of weight zero are skipped, not multiplied by zero: a grid point whose data are
// not finite does not leak into a look-up that gives it no weight (the nearest mode always
// names a second sample of weight zero, and a query on a sample has a zero-weight neighbour).
TEST(InterpFarField, ZeroWeightCornersAreNotRead) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        bool interp_wave, interp_ang;
        int bad_axis, bad_sample;  // axis 0 wavelength, 1 theta, 2 phi
        double wave, theta, phi;
    };
    const std::vector<Case> cases = {
        {"nearest wavelength, bad first sample", false, true, 0, 0, 0.68, 0.3, 1.0},
        {"nearest angles, bad first theta", false, false, 1, 0, 0.5, 0.85, 1.0},
        {"nearest angles, bad first phi", false, false, 2, 0, 0.5, 0.3, 1.9},
        {"on a wavelength sample, bad lower neighbour", true, true, 0, 0, 0.55, 0.3, 1.0},
        {"on a theta sample, bad lower neighbour", true, true, 1, 1, 0.6, 0.5, 1.0},
        {"on a phi sample, bad lower neighbour", true, true, 2, 2, 0.6, 0.3, 2.0},
    };
    for (const auto& c : cases) {
        AffineModel am = affine_model(c.interp_wave, c.interp_ang);
        const GSWM clean = make_model(am.recipe);
        // No load accepts such values: they are written into a loaded model.
        GSWM m = clean;
        GSWM::FarTensor& t = GSWMTestAccess::far(m, GSWM::FORWARD, GSWM::TRANSMISSION);
        // Every entry whose index on the chosen axis equals bad_sample becomes NaN, across all
        // cells, orders and the four Jones elements. i / 2 is the row and i % 2 the column.
        for (int w = 0; w < t.dimension(1); ++w)
            for (int a = 0; a < t.dimension(2); ++a)
                for (int b = 0; b < t.dimension(3); ++b) {
                    const int at[3] = {w, a, b};
                    if (at[c.bad_axis] != c.bad_sample) continue;
                    for (int cell = 0; cell < t.dimension(0); ++cell)
                        for (int r = 0; r < t.dimension(4); ++r)
                            for (int i = 0; i < 4; ++i) t(cell, w, a, b, r, i / 2, i % 2) = nan;
                }
        const Eigen::Vector2cd inPol(cd(0.2, 0.1), cd(-0.4, 0.3));
        for (bool accurate : {false, true}) {
            Eigen::MatrixXcd data, want;
            const Eigen::MatrixXi* order = nullptr;
            ASSERT_TRUE(m.get_far_WTP(c.wave, c.theta, c.phi, 0, order, inPol, GSWM::FORWARD,
                                      GSWM::TRANSMISSION, data, accurate)
                            .is_success());
            order = nullptr;
            ASSERT_TRUE(clean.get_far_WTP(c.wave, c.theta, c.phi, 0, order, inPol, GSWM::FORWARD,
                                          GSWM::TRANSMISSION, want, accurate)
                            .is_success());
            // Exact equality with the clean model: NaN compares unequal, so any read of the bad
            // sample would show here, for both variants.
            EXPECT_EQ(data, want) << c.what << ", accurate " << accurate;
            // expected_field is the closed form of the plain blend only, so the power-preserving
            // result is checked against the clean model alone.
            if (accurate) continue;
            for (Eigen::Index r = 0; r < data.rows(); ++r) {
                const Eigen::Vector2cd e = expected_field(am, GSWM::FORWARD, GSWM::TRANSMISSION,
                                                          0, c.wave, c.theta, c.phi, int(r), inPol);
                EXPECT_LT(std::abs(data(r, 0) - e(0)), 1e-12) << c.what;
                EXPECT_LT(std::abs(data(r, 1) - e(1)), 1e-12) << c.what;
            }
        }
    }
}

TEST(InterpFarField, AdjustPhiWrapsSphericalDataOnly) {
    ModelRecipe s = affine_model(false, true).recipe;  // phi axes: forward -pi..pi, backward too
    // Backward phi becomes 10°, 100°, 190°, so its wrap window is [10°, 370°).
    s.b_PhiUyKy = vec({deg(10), deg(100), deg(190)});
    gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
    const GSWM sph = make_model(s);
    ASSERT_TRUE(sph.get_stat().is_success()) << sph.get_stat().get_message();
    struct Case {
        GSWM::FB fb;
        double in, out;
    };
    // Values wrap into [p0, p0 + 2π) from the first sample p0. Forward 1.5π and 2.5π drop by 2π,
    // -2.5π rises by 2π, and π maps to -π. Backward 5° rises to 365°, and -700° rises by 720° to
    // 20°.
    const std::vector<Case> cases = {
        {GSWM::FORWARD, 1.5 * kPi, -0.5 * kPi},
        {GSWM::FORWARD, -kPi, -kPi},              // the first sample is inside
        {GSWM::FORWARD, kPi, -kPi},               // p0 + 2 pi itself is outside
        {GSWM::FORWARD, 2.5 * kPi, 0.5 * kPi},
        {GSWM::FORWARD, -2.5 * kPi, -0.5 * kPi},  // negative remainders come up by 2 pi
        {GSWM::BACKWARD, deg(5), deg(365)},
        {GSWM::BACKWARD, deg(-700), deg(20)},
        {GSWM::BACKWARD, deg(100), deg(100)},
    };
    for (const auto& c : cases) {
        double phi = c.in;
        sph.adjust_phi(phi, c.fb);
        EXPECT_NEAR(phi, c.out, 1e-12) << c.in;
    }
    // Values that are not finite are left alone.
    double nan = std::nan(""), inf = HUGE_VAL;
    // NaN and infinity are passed by reference and must come back unchanged.
    sph.adjust_phi(nan, GSWM::FORWARD);
    sph.adjust_phi(inf, GSWM::FORWARD);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(inf, HUGE_VAL);

    // A phi axis of one sample, and data that are not spherical, are never wrapped.
    ModelRecipe single = s;
    // One backward sample each on theta and phi, accepted through allow_single_phi. A phi of 9.0
    // lies outside any window yet stays as it is.
    single.b_TheUxKx = vec({0.4});
    single.b_PhiUyKy = vec({0.2});
    single.allow_single_phi = true;
    gorvane_test::fill_far(single, 2, gorvane_test::tag_jones);
    const GSWM one = make_model(single);
    ASSERT_TRUE(one.get_stat().is_success()) << one.get_stat().get_message();
    double phi = 9.0;
    one.adjust_phi(phi, GSWM::BACKWARD);
    EXPECT_EQ(phi, 9.0);

    ModelRecipe uv = gorvane_test::valid_recipe();
    // Unit-vector data hold no angles, so phi 9.0 is left alone although the second axis has three
    // samples.
    uv.ang_type = GSWM::UNIT_VECTOR;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        uv.axis1(fb) = vec({-0.5, 0.5});
        uv.axis2(fb) = vec({-0.5, 0.0, 0.5});
    }
    gorvane_test::fill_far(uv, 1, gorvane_test::tag_jones);
    const GSWM u = make_model(uv);
    ASSERT_TRUE(u.get_stat().is_success()) << u.get_stat().get_message();
    phi = 9.0;
    u.adjust_phi(phi, GSWM::FORWARD);
    EXPECT_EQ(phi, 9.0);
}

TEST(InterpFarField, OrderArgument) {
    const AffineModel am = affine_model(true, true);
    ModelRecipe s = am.recipe;
    // The empty list is paired with a reflected tensor of zero orders, so the model loads and a
    // null order gives an empty result.
    s.b_ordR = Eigen::MatrixXi(0, 2);  // a kind without orders
    s.b_Rfar = gorvane_test::make_far(2, 3, 2, 3, 0, gorvane_test::tag_jones);
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    const Eigen::Vector2cd inPol(cd(1, 0), cd(0, 1));
    const double w = 0.6, a1 = 0.3, a2 = 0.7;

    // Order arguments: one listed order, one missing from the list, and two wrong shapes that are
    // refused before any look-up.
    const Eigen::MatrixXi one = orders({{-1, 0}});
    const Eigen::MatrixXi absent = orders({{5, 5}});
    const Eigen::MatrixXi two_rows = orders({{0, 0}, {1, 0}});
    const Eigen::MatrixXi three_cols = Eigen::MatrixXi::Zero(1, 3);
    struct Case {
        const char* what;
        const Eigen::MatrixXi* order;
        GSWM::FB fb;
        GSWM::RT rt;
        Codes codes;
        std::string text;
        Eigen::Index rows;  // of data after the call; -1: untouched
    };
    const std::vector<Case> cases = {
        {"every order", nullptr, GSWM::FORWARD, GSWM::TRANSMISSION, {}, "", 3},
        {"one listed order", &one, GSWM::FORWARD, GSWM::TRANSMISSION, {}, "", 1},
        {"an order the list lacks", &absent, GSWM::FORWARD, GSWM::TRANSMISSION, {49},
         "Order (5,5) is not valid for the given FB and RT", -1},
        {"an order of the other kind", &one, GSWM::FORWARD, GSWM::REFLECTION, {49},
         "Order (-1,0) is not valid for the given FB and RT", -1},
        {"two rows", &two_rows, GSWM::FORWARD, GSWM::TRANSMISSION, {100},
         "Order must be a 1x2 matrix (x,y) or a nullptr.", -1},
        {"three columns", &three_cols, GSWM::FORWARD, GSWM::TRANSMISSION, {100},
         "Order must be a 1x2 matrix (x,y) or a nullptr.", -1},
        {"an empty list gives an empty result", nullptr, GSWM::BACKWARD, GSWM::REFLECTION, {}, "",
         0},
    };
    for (bool accurate : {false, true}) {
        for (const auto& c : cases) {
            // Data starts as a 4 x 2 block of 9+9i, so a call that must not touch it can be
            // recognised by its size.
            Eigen::MatrixXcd data = Eigen::MatrixXcd::Constant(4, 2, cd(9, 9));
            const Eigen::MatrixXi* order = c.order;
            const GSTAT st = m.get_far_WTP(w, a1, a2, 1, order, inPol, c.fb, c.rt, data, accurate);
            // Success exactly when no code is expected; the message text is compared in full and
            // is empty on success.
            EXPECT_EQ(st.is_success(), c.codes.empty()) << c.what;
            EXPECT_EQ(codes(st), c.codes) << c.what;
            EXPECT_EQ(st.get_message(), c.text) << c.what;
            if (c.rows < 0) {
                EXPECT_EQ(order, c.order) << c.what;  // a refused order pointer is left alone
                // Only a shape refusal (100) is checked to keep data at 4 rows; after an order
                // refusal (49) data is not inspected.
                if (c.codes == Codes{100}) {
                    EXPECT_EQ(data.rows(), 4) << c.what;
                }
                continue;
            }
            ASSERT_EQ(data.rows(), c.rows) << c.what;
            ASSERT_EQ(data.cols(), 2) << c.what;
            if (c.order == &one) {
                // Order (-1, 0) is row 2 of the forward transmitted list.
                const Eigen::Vector2cd e =
                    expected_field(am, c.fb, c.rt, 1, w, a1, a2, 2, inPol);
                // Only the plain blend is compared with expected_field; for the accurate variant
                // only the row count is checked here.
                if (!accurate) {
                    EXPECT_LT(std::abs(data(0, 0) - e(0)), 1e-12);
                    EXPECT_LT(std::abs(data(0, 1) - e(1)), 1e-12);
                }
            }
        }
    }
}

// The examples of the power-preserving variant: two wavelength corners of weight one half,
// input polarisation (1, 0), so the field at each corner is the first column of its matrix.
TEST(InterpFarField, PowerPreservingVariantExamples) {
    // h = √0.5 is the factor that lifts a unit field, blended to power 0.5, back to power 1.
    const double h = std::sqrt(0.5);
    const cd i(0, 1);
    struct Case {
        const char* what;
        Eigen::Vector2cd e0, e1;          // fields at the two wavelengths
        Eigen::Vector2cd plain, accurate;  // expected results
    };
    using V = Eigen::Vector2cd;
    // Plain results are the mean of the two corner fields; accurate ones rescale that mean to the
    // mean corner power. For (1,0) and (0,1) the mean (0.5,0.5) has power 0.5 against 1, so it
    // grows by √2 to (h,h). (1,0) and (i,0) give 0.5+0.5i, scaled to (1+i)h. Opposite fields blend
    // to zero and stay zero.
    const std::vector<Case> cases = {
        {"opposite fields cancel and stay zero", V(1, 0), V(-1, 0), V(0, 0), V(0, 0)},
        {"orthogonal fields: blended power 0.5 raised to 1", V(1, 0), V(0, 1), V(0.5, 0.5),
         V(h, h)},
        {"a zero field stays zero", V(0, 0), V(0, 0), V(0, 0), V(0, 0)},
        {"the blended phase is kept", V(1, 0), V(i, 0), V(0.5 + 0.5 * i, 0),
         V((1.0 + i) * h, 0)},
        {"equal fields are left as they are", V(0.6, 0.8 * i), V(0.6, 0.8 * i), V(0.6, 0.8 * i),
         V(0.6, 0.8 * i)},
    };
    for (const auto& c : cases) {
        ModelRecipe s = gorvane_test::valid_recipe();
        s.ang_type = GSWM::UNIT_VECTOR;
        s.interp_wave = true;
        s.wave = vec({0.5, 1.0});  // the query 0.75 gets weights of exactly one half
        for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
            // One sample on both angle axes of each side, so only the wavelength axis blends.
            s.axis1(fb) = vec({0.0});
            s.axis2(fb) = vec({0.0});
        }
        // Cell, theta, phi and order are ignored: the wavelength index alone picks the first
        // column, e0 at 0.5 and e1 at 1.0.
        gorvane_test::fill_far(s, 1, [&](int, int w, int, int, int) {
            Eigen::Matrix2cd J = Eigen::Matrix2cd::Zero();
            J.col(0) = w == 0 ? c.e0 : c.e1;
            J(1, 1) = 7.0;  // never reached by inPol (1, 0)
            return J;
        });
        const GSWM m = make_model(s);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        const Eigen::Vector2cd inPol(1, 0);
        for (bool accurate : {false, true}) {
            const Eigen::Vector2cd& want = accurate ? c.accurate : c.plain;
            Eigen::MatrixXcd data;
            const Eigen::MatrixXi* order = nullptr;
            ASSERT_TRUE(m.get_far_WTP(0.75, 0.0, 0.0, 0, order, inPol, GSWM::FORWARD,
                                      GSWM::TRANSMISSION, data, accurate)
                            .is_success());
            EXPECT_LT(std::abs(data(0, 0) - want(0)), 1e-15) << c.what << " " << accurate;
            EXPECT_LT(std::abs(data(0, 1) - want(1)), 1e-15) << c.what << " " << accurate;

            // The index form of the chosen variant answers the same.
            const GSWM::IndexPair iw(0, 1), i0(0, 0);
            const GSWM::WeightPair half(0.5, 0.5), one(1, 0);
            Eigen::MatrixXcd data2;
            order = nullptr;
            const GSTAT st =
                accurate ? m.get_far_WTP_accurate(iw, i0, i0, half, one, one, 0, order, inPol,
                                                  GSWM::FORWARD, GSWM::TRANSMISSION, data2)
                         : m.get_far_WTP(iw, i0, i0, half, one, one, 0, order, inPol,
                                         GSWM::FORWARD, GSWM::TRANSMISSION, data2);
            ASSERT_TRUE(st.is_success());
            EXPECT_EQ(data2, data) << c.what;
        }
    }
}

// Each grid point splits the input power between two orders without loss (|cos|^2 + |sin|^2
// with unitary matrices), with angles that change from point to point. The power-preserving
// variant must deliver exactly the input power; plain blending can only lose some.
TEST(InterpFarField, PowerPreservingVariantConservesEnergy) {
    ModelRecipe s = affine_model(true, true).recipe;
    s.pol_data_basis = "XY";
    s.pol_interp_basis = "XY";
    s.f_TheUxKx = vec({0.1, 0.4, 0.8});  // normal incidence excluded: no phi repair
    s.f_ordT = orders({{0, 0}, {1, 0}});
    gorvane_test::fill_far(s, 2, gorvane_test::tag_jones);
    // U is unitary for every a and b: each column has norm 1 and their inner product cancels. So
    // |U v| = |v| for any v.
    auto unitary = [](double a, double b) {
        Eigen::Matrix2cd U;
        U << std::polar(1.0, b) * std::cos(a), -std::sin(a), std::sin(a),
            std::polar(1.0, -b) * std::cos(a);
        return U;
    };
    const Eigen::VectorXd &wl = s.wave, &a1 = s.f_TheUxKx, &a2 = s.f_PhiUyKy;
    // Order 0 holds cos x times one unitary matrix and order 1 sin x times another. At each grid
    // point the two orders together return exactly the input power.
    s.f_Tfar = gorvane_test::make_far(2, 3, 3, 5, 2, [&](int c, int w, int a, int b, int r) {
        const double x = 3.0 * wl(w) + 2.0 * a1(a) + 0.7 * a2(b) + c;
        const double split = r == 0 ? std::cos(x) : std::sin(x);
        return Eigen::Matrix2cd(split * unitary(1.3 * x + r, 0.4 * x - r));
    });
    const GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Eigen::MatrixXcd data;
    for (int q = 0; q < 200; ++q) {
        Eigen::Vector2cd inPol(cd(u(g) - 0.5, u(g) - 0.5), cd(u(g) - 0.5, u(g) - 0.5));
        // The input is normalised, so conserving power means a total of exactly 1.
        inPol.normalize();
        const double w = 0.5 + 0.2 * u(g), t = 0.1 + 0.7 * u(g), p = -3 + 6 * u(g);
        for (bool accurate : {false, true}) {
            const Eigen::MatrixXi* order = nullptr;
            ASSERT_TRUE(m.get_far_WTP(w, t, p, q % 2, order, inPol, GSWM::FORWARD,
                                      GSWM::TRANSMISSION, data, accurate)
                            .is_success());
            // Power over both orders and both components. Plain blending is a weighted mean of
            // fields of power 1 each, and the square of a mean is at most the mean of squares, so
            // it can only fall below 1. The accurate variant gives each row its mean corner power,
            // and those sum to 1.
            const double power = data.squaredNorm();
            if (accurate)
                EXPECT_NEAR(power, 1.0, 1e-12) << q;
            else
                EXPECT_LE(power, 1.0 + 1e-12) << q;
        }
    }
}

TEST(InterpFarField, ScalarVariantsBlendOneElement) {
    const AffineModel am = affine_model(true, true);
    const GSWM m = make_model(am.recipe);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    struct Code {
        const char* code;
        int out, in;
    };
    // Each code names one Jones element. The first letter gives the input column and the second
    // the output row; S and X mean index 0, P and Y index 1. So SP is row 1 of column 0.
    const std::vector<Code> pol = {{"SS", 0, 0}, {"XX", 0, 0}, {"SP", 1, 0}, {"XY", 1, 0},
                                   {"PS", 0, 1}, {"YX", 0, 1}, {"PP", 1, 1}, {"YY", 1, 1}};
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int q = 0; q < 30; ++q) {
        const double w = 0.45 + 0.3 * u(g), t = -0.1 + u(g), p = -7 + 14 * u(g);
        for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
            for (const auto& c : pol) {
                Eigen::VectorXcd data;
                // Cell 1 and a null order pointer, so every listed order is returned, one complex
                // value per order.
                const GSTAT st = m.get_far_WTP_scalar(w, t, p, 1, nullptr, c.code, fb,
                                                      GSWM::TRANSMISSION, data);
                ASSERT_TRUE(st.is_success()) << st.get_message();
                ASSERT_EQ(data.size(), m.get_ord(fb, GSWM::TRANSMISSION).rows());
                for (Eigen::Index r = 0; r < data.size(); ++r) {
                    // The element alone is the field for a unit input on its column.
                    const Eigen::Vector2cd e = expected_field(
                        am, fb, GSWM::TRANSMISSION, 1, w, t, p, int(r),
                        c.in == 0 ? Eigen::Vector2cd(1, 0) : Eigen::Vector2cd(0, 1));
                    EXPECT_LT(std::abs(data(r) - e(c.out)), 1e-12) << c.code;
                }
            }
        }
    }
    // One order; an unknown code; a refused order; a failed grid search leaves data alone.
    const Eigen::MatrixXi one = orders({{1, 0}});
    const Eigen::MatrixXi absent = orders({{0, 3}});
    Eigen::VectorXcd data;
    // Order (1, 0) alone with PP: the single value is component 1 of row 1's field for input (0,
    // 1), in cell 0.
    ASSERT_TRUE(m.get_far_WTP_scalar(0.6, 0.3, 0.2, 0, &one, "PP", GSWM::FORWARD,
                                     GSWM::TRANSMISSION, data)
                    .is_success());
    ASSERT_EQ(data.size(), 1);
    EXPECT_LT(std::abs(data(0) - expected_field(am, GSWM::FORWARD, GSWM::TRANSMISSION, 0, 0.6,
                                                0.3, 0.2, 1, Eigen::Vector2cd(0, 1))(1)),
              1e-12);
    struct Bad {
        const char* what;
        const Eigen::MatrixXi* order;
        const char* code;
        Codes codes;
    };
    // A lower-case or empty code fails with 96; an order missing from the list fails with 49.
    const std::vector<Bad> bad = {{"lower-case code", nullptr, "sp", {96}},
                                  {"empty code", nullptr, "", {96}},
                                  {"absent order", &absent, "SS", {49}}};
    for (const auto& b : bad) {
        const GSTAT st = m.get_far_WTP_scalar(0.6, 0.3, 0.2, 0, b.order, b.code, GSWM::FORWARD,
                                              GSWM::TRANSMISSION, data);
        EXPECT_FALSE(st.is_success()) << b.what;
        EXPECT_EQ(codes(st), b.codes) << b.what;
    }
}

// A side whose angle axes are empty has no grid point (its tensors are compared with the model
// only in their cell and order counts); a look-up on it must fail in both modes, and no index
// may ever leave a tensor.
TEST(InterpFarField, EmptyAxesFailInEveryMode) {
    for (bool interp_ang : {false, true}) {
        ModelRecipe s = affine_model(false, interp_ang).recipe;
        // Backward angle axes emptied. Its tensors keep 2 cells, 3 wavelengths, zero-length angle
        // dimensions and one order per listed order, which the validity check accepts.
        s.b_TheUxKx = Eigen::VectorXd();
        s.b_PhiUyKy = Eigen::VectorXd();
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION})
            s.far(GSWM::BACKWARD, rt) = gorvane_test::make_far(
                2, 3, 0, 0, static_cast<int>(s.ord(GSWM::BACKWARD, rt).rows()),
                gorvane_test::tag_jones);
        const GSWM m = make_model(s);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        for (bool accurate : {false, true}) {
            // Data starts as a 1 x 2 block of 4+4i and must be exactly that after the failed
            // look-up.
            Eigen::MatrixXcd data = Eigen::MatrixXcd::Constant(1, 2, cd(4, 4));
            const Eigen::MatrixXi* order = nullptr;
            const GSTAT st = m.get_far_WTP(0.55, 0.0, 0.0, 0, order, Eigen::Vector2cd(1, 0),
                                           GSWM::BACKWARD, GSWM::TRANSMISSION, data, accurate);
            EXPECT_FALSE(st.is_success());
            // With both backward angle axes empty, code 138 is reported twice, in either angle
            // mode and in both variants.
            EXPECT_EQ(codes(st), (Codes{138, 138})) << "interp_ang " << interp_ang;
            EXPECT_EQ(data, Eigen::MatrixXcd::Constant(1, 2, cd(4, 4)));
            Eigen::VectorXcd sdata;
            EXPECT_EQ(codes(m.get_far_WTP_scalar(0.55, 0.0, 0.0, 0, nullptr, "SS", GSWM::BACKWARD,
                                                 GSWM::TRANSMISSION, sdata)),
                      (Codes{138, 138}));
        }
    }
    // No wavelength at all (refused by the validity check, reached here without it).
    for (bool interp_wave : {false, true}) {
        ModelRecipe s = affine_model(interp_wave, false).recipe;
        // Without wavelengths the recipe is built with false, since the validity check would
        // refuse it; the search alone then fails with 138.
        s.wave = Eigen::VectorXd();
        const GSWM m = make_model(s, false);
        // iw starts at (-7, -7), so an overwritten output would show.
        GSWM::IndexPair iw(-7, -7), ia, ip;
        GSWM::WeightPair ww, wa, wp;
        const GSTAT st = m.get_WTP_index(0.55, 0.1, 0.1, iw, ia, ip, ww, wa, wp, GSWM::FORWARD);
        EXPECT_EQ(codes(st), (Codes{138}));
        EXPECT_EQ(iw, GSWM::IndexPair(-7, -7));  // outputs of a failed search are left alone
    }
}

TEST(InterpFarField, EveryIndexCheckedAgainstItsTensor) {
    ModelRecipe s = affine_model(true, true).recipe;
    // The backward side has no axes, so only the cell and order counts tie its tensors to the
    // model; the reflected tensor's blocks are not 2 x 2.
    s.b_TheUxKx = Eigen::VectorXd();
    s.b_PhiUyKy = Eigen::VectorXd();
    // Backward transmission lists two orders. The reflected tensor is allocated with a 2 x 3
    // block, so its dimension 6 is 3.
    s.b_ordT = orders({{0, 0}, {1, 0}});
    s.b_Tfar = gorvane_test::make_far(2, 3, 1, 1, 2, gorvane_test::tag_jones);
    s.b_Rfar = GSWM::FarTensor(2, 3, 1, 1, 1, 2, 3);
    s.b_Rfar.setZero();
    GSWM m = make_model(s);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // No load accepts a tensor with fewer orders than its list: written into the loaded model.
    GSWMTestAccess::far(m, GSWM::BACKWARD, GSWM::TRANSMISSION) =
        gorvane_test::make_far(2, 3, 1, 1, 1, gorvane_test::tag_jones);

    using IP = GSWM::IndexPair;
    using WP = GSWM::WeightPair;
    const Eigen::Vector2cd inPol(cd(0.5, 0.5), cd(-1, 0.25));
    struct Case {
        const char* what;
        GSWM::FB fb;
        GSWM::RT rt;
        int cell;
        IP iw, ia, ip;
        Codes codes;
        std::string text;
    };
    // z is the index pair (0, 0), valid on every axis of the forward side.
    const IP z(0, 0);
    // Messages name the axis as a tensor dimension (1 wavelength, 2 theta, 3 phi, 6 Jones column)
    // with its bound: forward has 3 wavelengths, 4 thetas and 5 phis, backward one of each. Pairs
    // (2, 3) and (4, 5) show that both indices are checked, though weights (1, 0) leave the second
    // unused.
    const std::vector<Case> cases = {
        {"cell below 0", GSWM::FORWARD, GSWM::TRANSMISSION, -1, z, z, z, {101},
         "Cell type -1 not found in GSWM."},
        {"cell past the last", GSWM::FORWARD, GSWM::TRANSMISSION, 2, z, z, z, {101},
         "Cell type 2 not found in GSWM."},
        {"wavelength past the axis", GSWM::FORWARD, GSWM::TRANSMISSION, 0, IP(2, 3), z, z, {92},
         "Dimension 1 of response_forward/T_far expected index < 3 but got 3."},
        {"theta below 0", GSWM::FORWARD, GSWM::REFLECTION, 0, z, IP(-1, 0), z, {92},
         "Dimension 2 of response_forward/R_far expected index < 4 but got -1."},
        {"phi past the axis", GSWM::FORWARD, GSWM::TRANSMISSION, 1, z, z, IP(4, 5), {92},
         "Dimension 3 of response_forward/T_far expected index < 5 but got 5."},
        {"an axis of a side without axes", GSWM::BACKWARD, GSWM::TRANSMISSION, 0, z, IP(0, 1), z,
         {92}, "Dimension 2 of response_backward/T_far expected index < 1 but got 1."},
        {"a listed order the tensor lacks", GSWM::BACKWARD, GSWM::TRANSMISSION, 1, z, z, z, {49},
         "Order (1,0) is not valid for the given FB and RT"},
        {"a block that is not 2 x 2", GSWM::BACKWARD, GSWM::REFLECTION, 0, z, z, z, {92},
         "Dimension 6 of response_backward/R_far expected 2 but got 3."},
    };
    for (bool accurate : {false, true}) {
        for (const auto& c : cases) {
            Eigen::MatrixXcd data;
            const Eigen::MatrixXi* order = nullptr;
            // Weights (1, 0) on every axis: only the corner of each pair's first index carries
            // weight.
            const WP one(1, 0);
            const GSTAT st =
                accurate ? m.get_far_WTP_accurate(c.iw, c.ia, c.ip, one, one, one, c.cell, order,
                                                  inPol, c.fb, c.rt, data)
                         : m.get_far_WTP(c.iw, c.ia, c.ip, one, one, one, c.cell, order, inPol,
                                         c.fb, c.rt, data);
            EXPECT_FALSE(st.is_success()) << c.what;
            EXPECT_EQ(codes(st), c.codes) << c.what;
            EXPECT_EQ(st.get_message(), c.text) << c.what;
            if (c.codes == Codes{49}) {
                // Rows before the missing one are filled.
                ASSERT_EQ(data.rows(), 2);
                // The single full-weight corner (0, 0, 0) of cell 1 makes row 0 exactly
                // tag_jones(1, 0, 0, 0, 0) times inPol.
                const Eigen::Vector2cd e = gorvane_test::tag_jones(1, 0, 0, 0, 0) * inPol;
                EXPECT_LT(std::abs(data(0, 0) - e(0)), 1e-14);
                EXPECT_LT(std::abs(data(0, 1) - e(1)), 1e-14);
            }
            Eigen::VectorXcd sdata;
            // The scalar index form refuses every case with the same codes.
            EXPECT_EQ(codes(m.get_far_WTP_scalar(c.iw, c.ia, c.ip, one, one, one, c.cell, nullptr,
                                                 "SS", c.fb, c.rt, sdata)),
                      c.codes)
                << c.what;
        }
    }
    // The value form checks the cell as well.
    Eigen::MatrixXcd data;
    const Eigen::MatrixXi* order = nullptr;
    // Cell 5 in a two-cell model: the value form checks the cell too and answers 101.
    EXPECT_EQ(codes(m.get_far_WTP(0.6, 0.3, 0.3, 5, order, inPol, GSWM::FORWARD,
                                  GSWM::TRANSMISSION, data, false)),
              (Codes{101}));
}

}  // namespace

namespace {

// Puts the default blend form back even when an assertion leaves the test early.
struct WideBlendRestore {
    // set_wide_blend is set on the class, not on a model, so a changed form would carry into later
    // tests; the destructor puts the wide form back.
    ~WideBlendRestore() { GSWM::set_wide_blend(true); }
};

}  // namespace

// Every form of the blend gives the reference form's values: the reference against the closed
// form (plain blend), and the wide and narrow forms against the reference (plain and
// power-preserving), with four corners (nearest wavelength) and eight (wavelength interpolated).
// On a processor without the wide instructions the wide run takes the narrow form.
TEST(InterpFarField, EveryBlendFormAgreesWithTheReference) {
    WideBlendRestore restore;
    struct Form {
        const char* name;
        GSWM::BlendForm form;
    };
    // Reference comes first, so its results are in ref before narrow and wide are compared with
    // them.
    const Form forms[] = {{"reference", GSWM::BlendForm::Reference},
                          {"narrow", GSWM::BlendForm::Narrow},
                          {"wide", GSWM::BlendForm::Wide}};
    for (bool interp_wave : {false, true}) {
        SCOPED_TRACE(interp_wave ? "eight corners" : "four corners");
        const AffineModel am = affine_model(interp_wave, true);
        const GSWM m = make_model(am.recipe);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        std::mt19937 g(11);
        std::uniform_real_distribution<double> wl(0.45, 0.75), th(-0.1, 1.0), ph(-9.0, 9.0),
            u(-1.0, 1.0);
        for (int q = 0; q < 200; ++q) {
            const double w = wl(g), a1 = th(g), a2 = ph(g);
            const Eigen::Vector2cd inPol(cd(u(g), u(g)), cd(u(g), u(g)));
            for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
                for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
                    const int cell = q % 2;
                    // One reference result per variant: index 0 plain, index 1 accurate.
                    Eigen::MatrixXcd ref[2];  // plain, accurate
                    for (const Form& f : forms) {
                        SCOPED_TRACE(f.name);
                        // The blend form is set on the class, so the same model m is read under
                        // every form.
                        GSWM::set_blend_form(f.form);
                        for (int accurate = 0; accurate < 2; ++accurate) {
                            Eigen::MatrixXcd data;
                            const Eigen::MatrixXi* order = nullptr;
                            ASSERT_TRUE(m.get_far_WTP(w, a1, a2, cell, order, inPol, fb, rt,
                                                      data, accurate == 1)
                                            .is_success());
                            // Only the reference is checked against the closed form; the other
                            // forms must match it to a relative 1e-12.
                            if (f.form == GSWM::BlendForm::Reference) {
                                ref[accurate] = data;
                                if (accurate == 0)
                                    for (Eigen::Index r = 0; r < data.rows(); ++r) {
                                        const Eigen::Vector2cd e = expected_field(
                                            am, fb, rt, cell, w, a1, a2, int(r), inPol);
                                        EXPECT_LT(std::abs(data(r, 0) - e(0)), 1e-12);
                                        EXPECT_LT(std::abs(data(r, 1) - e(1)), 1e-12);
                                    }
                                continue;
                            }
                            ASSERT_EQ(data.rows(), ref[accurate].rows());
                            for (Eigen::Index r = 0; r < data.rows(); ++r)
                                for (int c = 0; c < 2; ++c)
                                    EXPECT_LT(std::abs(data(r, c) - ref[accurate](r, c)),
                                              1e-12 * (1.0 + std::abs(ref[accurate](r, c))))
                                        << "accurate " << accurate;
                        }
                    }
                }
            }
        }
    }
}

// A list that names an order twice reads, for both rows, the Jones data of the row that the
// order table names (the later one), in every form of the look-up.
TEST(InterpFarField, RepeatedOrderReadsTheRowTheTableNames) {
    WideBlendRestore restore;
    AffineModel am = affine_model(true, true);
    // Order (0, 0) is listed at rows 0 and 2; the order table keeps the later row, 2, as the
    // assert below shows.
    am.recipe.f_ordT = orders({{0, 0}, {1, 0}, {0, 0}});
    const GSWM m = make_model(am.recipe);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // A list with a repeated order is not direct, while the untouched reflection list is.
    EXPECT_FALSE(m.is_order_list_direct(GSWM::FORWARD, GSWM::TRANSMISSION));
    EXPECT_TRUE(m.is_order_list_direct(GSWM::FORWARD, GSWM::REFLECTION));
    ASSERT_EQ(m.get_order_idx(0, 0, GSWM::FORWARD, GSWM::TRANSMISSION), 2);
    const Eigen::Vector2cd inPol(cd(0.6, 0.1), cd(-0.2, 0.7));
    const double w = 0.6, a1 = 0.3, a2 = 0.7;
    for (GSWM::BlendForm form :
         {GSWM::BlendForm::Reference, GSWM::BlendForm::Narrow, GSWM::BlendForm::Wide}) {
        GSWM::set_blend_form(form);
        const int formNo = static_cast<int>(form);
        for (bool accurate : {false, true}) {
            Eigen::MatrixXcd data;
            const Eigen::MatrixXi* order = nullptr;
            ASSERT_TRUE(m.get_far_WTP(w, a1, a2, 0, order, inPol, GSWM::FORWARD,
                                      GSWM::TRANSMISSION, data, accurate)
                            .is_success());
            ASSERT_EQ(data.rows(), 3);
            // Rows 0 and 2 name the same order and must be exactly equal in every form and
            // variant.
            EXPECT_EQ(data.row(0), data.row(2)) << "form " << formNo << " accurate " << accurate;
            if (!accurate) {
                // Row 0 is compared with the closed form of row 2, the row the table names.
                const Eigen::Vector2cd e =
                    expected_field(am, GSWM::FORWARD, GSWM::TRANSMISSION, 0, w, a1, a2, 2, inPol);
                EXPECT_LT(std::abs(data(0, 0) - e(0)), 1e-12);
                EXPECT_LT(std::abs(data(0, 1) - e(1)), 1e-12);
            }
        }
    }
}

// The look-up in steps: corners listed for one kind and cell blend to the closed form (plain)
// and to the corners' power (accurate), serve the other kind of the side (same axes), and are
// refused for another cell, side or model, or with more entries than a list holds, instead of
// being read there.
TEST(InterpFarField, CornersInStepsBelongToTheirSideAndCell) {
    const AffineModel am = affine_model(true, true);
    const GSWM m = make_model(am.recipe);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    const Eigen::Vector2cd inPol(cd(0.3, -0.4), cd(0.8, 0.1));
    GSWM::IndexPair iw, ia, ip;
    GSWM::WeightPair ww, wa, wp;
    // One grid search on the forward side at wavelength 0.6, theta 0.3, phi 0.7 gives the indices
    // and weights both kinds share.
    ASSERT_TRUE(
        m.get_WTP_index(0.6, 0.3, 0.7, iw, ia, ip, ww, wa, wp, GSWM::FORWARD).is_success());
    GSWM::FarCorners cs;
    // far_corners gathers the weighted corners for cell 1 on the forward side. The blend_far calls
    // below accept cs only with that cell, side and model.
    ASSERT_TRUE(m.far_corners(iw, ia, ip, ww, wa, wp, 1, GSWM::FORWARD, GSWM::TRANSMISSION, cs)
                    .is_success());
    m.prefetch_far(cs, GSWM::BACKWARD, GSWM::REFLECTION);  // another side: a hint ignored

    // The plain blend is the closed form; the power-preserving one keeps that field's
    // direction and gives it sum_k w_k |J_k a|^2 over the bracketing samples.
    const GSWM::FB fb = GSWM::FORWARD;
    const GSWM::RT rt = GSWM::TRANSMISSION;
    const double w = 0.6, a1 = 0.3, a2 = 0.7;
    Eigen::MatrixXcd plain, accurate;
    // Each row's power starts at -1, so the test sees that blend_far writes one power per row.
    std::vector<double> power(3, -1.0);
    const Eigen::MatrixXi* order = nullptr;
    ASSERT_TRUE(m.blend_far(cs, 1, order, inPol, fb, rt, false, plain).is_success());
    order = nullptr;
    ASSERT_TRUE(
        m.blend_far(cs, 1, order, inPol, fb, rt, true, accurate, power.data()).is_success());
    ASSERT_EQ(plain.rows(), 3);
    ASSERT_EQ(accurate.rows(), 3);
    const ModelRecipe& s = am.recipe;
    for (Eigen::Index r = 0; r < 3; ++r) {
        const Eigen::Vector2cd e = expected_field(am, fb, rt, 1, w, a1, a2, int(r), inPol);
        EXPECT_LT(std::abs(plain(r, 0) - e(0)), 1e-12);
        EXPECT_LT(std::abs(plain(r, 1) - e(1)), 1e-12);
        double p = 0.0;
        // p sums w_wave · w_theta · w_phi · |J a|² over the eight corners, reading the closed-form
        // matrices at each corner's sample values.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) {
                    const Eigen::Vector2cd f =
                        am.f(fb, rt).at(1, s.wave(iw(i)), s.f_TheUxKx(ia(j)), s.f_PhiUyKy(ip(k)),
                                        int(r)) *
                        inPol;
                    p += ww(i) * wa(j) * wp(k) * f.squaredNorm();
                }
        EXPECT_NEAR(power[r], p, 1e-12 * (1.0 + p));
        // The accurate row keeps the plain field's direction with power p: e times √(p / |e|²).
        const Eigen::Vector2cd scaled = e * std::sqrt(p / e.squaredNorm());
        EXPECT_LT(std::abs(accurate(r, 0) - scaled(0)), 1e-12);
        EXPECT_LT(std::abs(accurate(r, 1) - scaled(1)), 1e-12);
    }

    // The reflected far field of the side has the same grid: the corners blend it to its
    // closed form too.
    Eigen::MatrixXcd reflected;
    order = nullptr;
    // Corners built for transmission blend reflection too, since both kinds of a side share its
    // axes.
    ASSERT_TRUE(m.blend_far(cs, 1, order, inPol, fb, GSWM::REFLECTION, false, reflected)
                    .is_success());
    ASSERT_EQ(reflected.rows(), s.f_ordR.rows());
    for (Eigen::Index r = 0; r < reflected.rows(); ++r) {
        const Eigen::Vector2cd e =
            expected_field(am, fb, GSWM::REFLECTION, 1, w, a1, a2, int(r), inPol);
        EXPECT_LT(std::abs(reflected(r, 0) - e(0)), 1e-12);
        EXPECT_LT(std::abs(reflected(r, 1) - e(1)), 1e-12);
    }

    const GSWM other = make_model(am.recipe);  // same data, another model
    struct Misuse {
        const char* what;
        const GSWM* model;
        int cell;
        GSWM::FB fb;
    };
    // Using cs with cell 0, with the backward side, or on another model with identical data is
    // refused with 101 for both kinds.
    for (const Misuse& c : {Misuse{"other cell", &m, 0, GSWM::FORWARD},
                            Misuse{"other side", &m, 1, GSWM::BACKWARD},
                            Misuse{"other model", &other, 1, GSWM::FORWARD}}) {
        for (GSWM::RT kind : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            const Eigen::MatrixXi* o = nullptr;
            Eigen::MatrixXcd data;
            const GSTAT st = c.model->blend_far(cs, c.cell, o, inPol, c.fb, kind, false, data);
            EXPECT_FALSE(st.is_success()) << c.what;
            EXPECT_EQ(codes(st), Codes({101})) << c.what;
        }
    }
    GSWM::FarCorners tooMany = cs;  // more entries than a list of corners can hold
    // n counts corners: 9 is more than the eight a list holds, so the blend refuses with 101
    // instead of reading past the list.
    tooMany.n = 9;
    const Eigen::MatrixXi* o = nullptr;
    Eigen::MatrixXcd data;
    EXPECT_EQ(codes(m.blend_far(tooMany, 1, o, inPol, fb, rt, false, data)), Codes({101}));
    m.prefetch_far(tooMany, fb, rt);  // a hint: ignored
}
