// One model, two files: the JSON form (file units) and the .gswm form (model units) of the
// same numbers load into models that answer every accessor alike.

#include <gtest/gtest.h>

#include <string>

#include "gswm_file.h"
#include "json_loader_support.h"
#include "json_model.h"

namespace {

using json_test::expect_close;

// ASSERT inside a void helper returns only from this helper. The first differing element stops the
// comparison of this tensor, and the caller goes on to the next one.
void expect_same_tensor(const GSWM::FarTensor& a, const GSWM::FarTensor& b, const char* what) {
    ASSERT_EQ(a.dimensions(), b.dimensions()) << what;
    // Converted axes differ in the last bit, and a basis conversion at load time uses them.
    for (Eigen::Index k = 0; k < a.size(); ++k)
        ASSERT_NEAR(std::abs(a.data()[k] - b.data()[k]), 0.0, 1e-14) << what << " element " << k;
}

// Values stored as read are compared exactly: flags, refractive indices, grid values, orders and
// cheat sheets. Values that pass through a unit conversion are compared with expect_close:
// wavelengths, lattice vectors and angle axes. Both loads must succeed first, or the comparison
// stops here.
void expect_same_model(const GSWM& j, const GSWM& g) {
    ASSERT_TRUE(j.get_stat().is_success()) << j.get_stat().get_message();
    ASSERT_TRUE(g.get_stat().is_success()) << g.get_stat().get_message();
    EXPECT_EQ(j.get_version(), g.get_version());
    EXPECT_EQ(j.get_track_id(), g.get_track_id());
    EXPECT_EQ(j.is_incl_gridded(), g.is_incl_gridded());
    EXPECT_EQ(j.is_incl_scattered(), g.is_incl_scattered());
    EXPECT_EQ(j.get_ang_type(), g.get_ang_type());
    EXPECT_EQ(j.is_lat_vec_varies(), g.is_lat_vec_varies());
    EXPECT_EQ(j.get_pol_data_basis(), g.get_pol_data_basis());
    EXPECT_EQ(j.get_pol_interp_basis(), g.get_pol_interp_basis());
    EXPECT_EQ(j.is_pol_interp_XY(), g.is_pol_interp_XY());
    EXPECT_EQ(j.is_interp_ang(), g.is_interp_ang());
    EXPECT_EQ(j.is_interp_wave(), g.is_interp_wave());
    EXPECT_EQ(j.is_interp_par(), g.is_interp_par());
    EXPECT_EQ(j.is_lossless(), g.is_lossless());
    EXPECT_EQ(j.is_allow_single_phi(), g.is_allow_single_phi());
    expect_close(j.get_wave(), g.get_wave(), "wave");
    EXPECT_EQ(j.get_n_lower(), g.get_n_lower());
    EXPECT_EQ(j.get_n_upper(), g.get_n_upper());
    expect_close(j.get_reci_lat_vec_1(), g.get_reci_lat_vec_1(), "reci_lat_vec_1");
    expect_close(j.get_reci_lat_vec_2(), g.get_reci_lat_vec_2(), "reci_lat_vec_2");
    EXPECT_EQ(j.get_num_cell_types(), g.get_num_cell_types());
    EXPECT_EQ(j.get_grid_names(), g.get_grid_names());
    ASSERT_EQ(j.get_grid_values().size(), g.get_grid_values().size());
    for (std::size_t k = 0; k < j.get_grid_values().size(); ++k)
        EXPECT_EQ(j.get_grid_values()[k], g.get_grid_values()[k]);
    // Each side has its own angle axes, and each side and kind has its own order list and far
    // field, so all four pairs are compared.
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        SCOPED_TRACE(fb == GSWM::FORWARD ? "forward" : "backward");
        expect_close(j.get_TheUxKx(fb), g.get_TheUxKx(fb), "axis 1");
        expect_close(j.get_PhiUyKy(fb), g.get_PhiUyKy(fb), "axis 2");
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            EXPECT_EQ(j.get_ord(fb, rt), g.get_ord(fb, rt));
            expect_same_tensor(j.get_far(fb, rt), g.get_far(fb, rt), rt == GSWM::REFLECTION ? "R" : "T");
        }
    }
    EXPECT_EQ(j.get_f_ordR_cheat_sheet(), g.get_f_ordR_cheat_sheet());
    EXPECT_EQ(j.get_f_ordT_cheat_sheet(), g.get_f_ordT_cheat_sheet());
    EXPECT_EQ(j.get_b_ordR_cheat_sheet(), g.get_b_ordR_cheat_sheet());
    EXPECT_EQ(j.get_b_ordT_cheat_sheet(), g.get_b_ordT_cheat_sheet());
    EXPECT_EQ(j.get_f_ordR_cheat_sheet_range(), g.get_f_ordR_cheat_sheet_range());
    EXPECT_EQ(j.get_f_ordT_cheat_sheet_range(), g.get_f_ordT_cheat_sheet_range());
    EXPECT_EQ(j.get_b_ordR_cheat_sheet_range(), g.get_b_ordR_cheat_sheet_range());
    EXPECT_EQ(j.get_b_ordT_cheat_sheet_range(), g.get_b_ordT_cheat_sheet_range());
}

// The four cases cover every angular data type and three interpolation-basis settings. Lossless is
// given both values, and one case uses a gridded sweep with varying lattice vectors.
TEST(JsonGswmEquivalence, SameNumbersGiveTheSameModel) {
    struct Case {
        const char* what;
        fixtures::Sweep sweep;
        const char* angular;
        const char* interp_basis;
        bool lossless;
    };
    const Case cases[] = {
        {"one cell, spherical, automatic basis", fixtures::Sweep::None, "spherical", "Auto", false},
        {"one cell, spherical, S/P", fixtures::Sweep::None, "spherical", "SP", true},
        {"gridded, unit vectors", fixtures::Sweep::Gridded, "unit_vector", "Auto", false},
        {"one cell, k-vectors", fixtures::Sweep::None, "k_vector", "XY", true},
    };
    json_test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::GswmFileRecipe g = fixtures::small_gswm_recipe(c.sweep);
        // The same track id is written to both files so that the get_track_id comparison can
        // match.
        g.track_id = "00000000-0000-0000-0000-000000000000";
        g.angular_data_type = c.angular;
        g.polarization_interpolation_basis = c.interp_basis;
        g.lossless = c.lossless;
        g.interpolate_over_wavelengths = true;
        const std::string angular = c.angular;
        // The default axes stay only for spherical data. Unit-vector and k-vector data get short
        // axes that fit the bounds in the next comment.
        if (angular != "spherical") {
            // Axes inside the unit disc, or inside 2 pi / 0.5 um for k-vectors.
            for (fixtures::GswmSide* s : {&g.forward, &g.backward}) {
                s->axis1 = Eigen::Vector3d(-0.3, 0.0, 0.4);
                s->axis2 = Eigen::Vector4d(-0.5, -0.1, 0.2, 0.6);
            }
        }
        if (c.sweep == fixtures::Sweep::Gridded) {
            g.lattice_vectors_vary = true;
            // .eval() builds the replicated matrix before it is assigned back to its own source,
            // which avoids aliasing in Eigen. This gives six equal rows, and row 3 is then scaled
            // so that one cell differs.
            g.reciprocal_lattice_vector_1 = g.reciprocal_lattice_vector_1.replicate(6, 1).eval();
            g.reciprocal_lattice_vector_2 = g.reciprocal_lattice_vector_2.replicate(6, 1).eval();
            g.reciprocal_lattice_vector_1(3, 0) *= 1.5;  // one cell of another period
        }
        const std::string gswm_path = dir.path("model.gswm");
        const std::string json_path = dir.path("model.json");
        fixtures::write_gswm(gswm_path, g);
        // The JSON file is written from the .gswm recipe itself, so both files hold the same
        // numbers, each in its own units.
        fixtures::write_json_model(json_path, fixtures::json_recipe_from_gswm(g));

        GSWM from_gswm;
        // load_gswm reports its outcome through the model's status, which expect_same_model checks
        // first.
        from_gswm.load_gswm(gswm_path);
        const GSWM from_json = json_test::load_json(json_path);
        expect_same_model(from_json, from_gswm);
    }
}

}  // namespace
