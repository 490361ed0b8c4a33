// The JSON model loader: valid files give the arrays written (in the model's units), and every
// refusal that a file can trigger gives its messages.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gjson.h"
#include "json_loader_support.h"
#include "gswm_file.h"
#include "json_model.h"
#include "sub-wavelength-schema.h"

namespace {

using json = nlohmann::json;
using fixtures::JsonModelRecipe;
using fixtures::JsonSection;
using fixtures::JsonVectorForm;
using json_test::Expected;
using json_test::expect_close;
using json_test::expect_messages;

// The schema text is compiled in as a C string and parsed into grating_schema before any test
// runs. The test checks the parsed title, draft and id.
TEST(JsonSchemaText, IsParsedAtStartUp) {
    ASSERT_TRUE(grating_schema.is_object());
    EXPECT_EQ(grating_schema.value("title", ""), "Grating characterization");
    EXPECT_EQ(grating_schema.value("$schema", ""), "http://json-schema.org/draft-07/schema#");
    EXPECT_TRUE(grating_schema.contains("$id"));
    // A std::string built from a char pointer stops at the first NUL. An equal length therefore
    // shows that the embedded text has no NUL inside.
    EXPECT_EQ(std::string(sub_wavelength_schema_json).size(), sub_wavelength_schema_json_len);
    // The rules leave "format" out.
    EXPECT_EQ(std::string(sub_wavelength_schema_json).find("\"format\""), std::string::npos);
}

// One encoding of a valid file: how vectors are written, 6-D or 7-D far fields, which angle pair
// names the axes, and whether refractive indices are complex matrices.
struct Variant {
    const char* what;
    JsonVectorForm form;
    bool six_d;
    const char* axis1;
    const char* axis2;
    bool complex_n;
};

// Every encoding the loader accepts gives the same arrays, converted into the model's units.
TEST(JsonLoader, ValidModelReadsTheWrittenArrays) {
    // The four variants pair each vector form with one angle pair and alternate the far-field rank
    // and the index form, so every setting is read at least once.
    const Variant variants[] = {
        {"plain arrays, 7-D, theta/phi", JsonVectorForm::Array, false, "theta", "phi", false},
        {"cells, 6-D, ux/uy", JsonVectorForm::Cell, true, "ux", "uy", true},
        {"row matrices, 7-D, kx/ky", JsonVectorForm::RowMatrix, false, "kx", "ky", false},
        {"column matrices, 6-D, theta/phi", JsonVectorForm::ColumnMatrix, true, "theta", "phi", true},
    };
    json_test::ScratchDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        JsonModelRecipe recipe = fixtures::small_json_recipe();
        recipe.vector_form = v.form;
        recipe.far_6d = v.six_d;
        recipe.n_as_complex_matrix = v.complex_n;
        // A small imaginary part makes the complex-matrix form carry a value that is not real.
        if (v.complex_n) recipe.n_upper = {1.5, 0.002};
        const std::string a1 = v.axis1;
        Eigen::VectorXd axis1_model, axis2_model;  // what the model must hold
        if (a1 == "theta") {
            // For theta/phi the model must hold the spherical axes in radians.
            axis1_model = Eigen::Vector3d(0.0, M_PI / 12, M_PI / 6);
            axis2_model = Eigen::Vector4d(0.0, M_PI / 2, M_PI, 1.5 * M_PI);
        } else if (a1 == "ux") {
            for (auto* s : {&recipe.lower, &recipe.upper}) {
                // Unit vectors have no unit, so the model must hold them exactly as written.
                s->axis1 = Eigen::Vector3d(-0.25, 0.0, 0.5);
                s->axis2 = Eigen::Vector4d(-0.5, 0.0, 0.125, 0.25);
            }
            axis1_model = recipe.lower.axis1;
            axis2_model = recipe.lower.axis2;
        } else {
            for (auto* s : {&recipe.lower, &recipe.upper}) {
                // Dividing by 1000 turns radians per millimetre into the model's radians per
                // micrometre, so -2000 becomes -2.0 and 4000 becomes 4.0.
                s->axis1 = Eigen::Vector3d(-2000.0, 0.0, 1000.0);  // radians per millimetre
                s->axis2 = Eigen::Vector4d(-3000.0, -500.0, 0.0, 4000.0);
            }
            axis1_model = Eigen::Vector3d(-2.0, 0.0, 1.0);
            axis2_model = Eigen::Vector4d(-3.0, -0.5, 0.0, 4.0);
        }
        for (auto* s : {&recipe.lower, &recipe.upper}) {
            s->axis1_name = v.axis1;
            s->axis2_name = v.axis2;
            s->lossless = true;
        }
        // Data and interpolation in one basis, so the pipeline leaves the far fields as written.
        const bool spherical = a1 == "theta";
        // Per the checks below, data basis 1 and interpolation basis 2 both read as "SP", and data
        // basis 2 and interpolation basis 3 both read as "XY".
        recipe.polarization_data_basis = spherical ? 1 : 2;
        recipe.polarization_interpolation_basis = spherical ? 2 : 3;
        // Theta interpolation is off but phi interpolation is on, and is_interp_ang still reads
        // true (checked below), so one angle switch is enough.
        recipe.interpolate_over_theta = false;
        recipe.interpolate_over_phi = true;
        recipe.interpolate_over_wavelengths = true;
        recipe.allow_single_phi_value = true;
        const std::string path = dir.path("valid.json");
        fixtures::write_json_model(path, recipe);

        const GSWM m = json_test::load_json(path);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        // Every optional key is written, so no default message may appear. An empty list means no
        // message with a nonzero code.
        expect_messages(m.get_stat(), {});

        // The path is kept exactly as passed to the loader.
        EXPECT_EQ(m.get_filepath(), path);
        EXPECT_EQ(m.get_version(), "3.0");
        EXPECT_EQ(m.get_track_id(), "00000000-0000-0000-0000-000000000000");
        EXPECT_EQ(m.get_ang_type(), spherical ? GSWM::SPHERICAL : a1 == "ux" ? GSWM::UNIT_VECTOR : GSWM::K_VECTOR);
        EXPECT_FALSE(m.is_incl_gridded());
        EXPECT_FALSE(m.is_incl_scattered());
        EXPECT_FALSE(m.is_lat_vec_varies());
        EXPECT_TRUE(m.is_interp_par());
        EXPECT_TRUE(m.is_interp_ang());
        EXPECT_TRUE(m.is_interp_wave());
        EXPECT_TRUE(m.is_allow_single_phi());
        EXPECT_TRUE(m.is_lossless());
        EXPECT_EQ(m.get_pol_data_basis(), spherical ? "SP" : "XY");
        EXPECT_EQ(m.get_pol_interp_basis(), spherical ? "SP" : "XY");

        // The file's wavelengths are converted to micrometres.
        expect_close(m.get_wave(), Eigen::Vector2d(0.5, 0.6), "wavelength (um)");
        EXPECT_EQ(m.get_n_lower(), Eigen::VectorXcd::Constant(2, recipe.n_lower));
        EXPECT_EQ(m.get_n_upper(), Eigen::VectorXcd::Constant(2, recipe.n_upper));
        // A reciprocal lattice vector of 2 pi rad/um on each axis is what the model must hold
        // after conversion.
        Eigen::MatrixXd g1(1, 2), g2(1, 2);
        g1 << 2 * M_PI, 0.0;
        g2 << 0.0, 2 * M_PI;
        expect_close(m.get_reci_lat_vec_1(), g1, "lattice 1 (rad/um)");
        expect_close(m.get_reci_lat_vec_2(), g2, "lattice 2 (rad/um)");
        for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
            // The forward side is read from the lower section and the backward side from the
            // upper.
            const fixtures::JsonSide& side = fb == GSWM::FORWARD ? recipe.lower : recipe.upper;
            expect_close(m.get_TheUxKx(fb), axis1_model, "axis 1");
            expect_close(m.get_PhiUyKy(fb), axis2_model, "axis 2");
            EXPECT_EQ(m.get_ord(fb, GSWM::REFLECTION), side.orders_R);
            EXPECT_EQ(m.get_ord(fb, GSWM::TRANSMISSION), side.orders_T);
            for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
                const GSWM::FarTensor& got = m.get_far(fb, rt);
                const GSWM::FarTensor& want = rt == GSWM::REFLECTION ? side.R_far : side.T_far;
                ASSERT_EQ(got.dimensions(), want.dimensions());
                // Exact equality holds because data and interpolation share one basis, so no
                // conversion touches the far fields.
                for (Eigen::Index k = 0; k < got.size(); ++k) ASSERT_EQ(got.data()[k], want.data()[k]) << k;
            }
        }
    }
}

// The file's index order, checked without the fixture writer: every element of a far field
// written by hand encodes its own file indices (cell, axis 1, axis 2, wavelength, order, out,
// in) and must land at (cell, wavelength, axis 1, axis 2, order, out, in).
TEST(JsonLoader, FarFieldsFollowTheFileIndexOrder) {
    // File order of the dimensions: cell, axis 1, axis 2, wavelength, order, out, in.
    const std::array<int, 7> file_dims = {2, 3, 4, 2, 3, 2, 2};
    // Each index is below 10 and fills its own decimal digit. For example, (c, a1, a2, w, n, o, i)
    // = (1, 2, 3, 1, 2, 1, 0) gives 1,000,000 + 200,000 + 30,000 + 1,000 + 200 + 10 = 1,231,210.
    auto code = [](int c, int a1, int a2, int w, int n, int o, int i) {
        return c * 1e6 + a1 * 1e5 + a2 * 1e4 + w * 1e3 + n * 100 + o * 10 + i;
    };
    json t = {{"_type", "matrix"}, {"_complex", true}, {"_size", file_dims}, {"_data", json::array()}};
    // The cell index is the innermost loop, so "_data" is written in column-major order. Each
    // element pushes its real part and then its imaginary part of -1.
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 2; ++o)
            for (int n = 0; n < 3; ++n)
                for (int w = 0; w < 2; ++w)
                    for (int a2 = 0; a2 < 4; ++a2)
                        for (int a1 = 0; a1 < 3; ++a1)
                            for (int c = 0; c < 2; ++c) {  // first index fastest
                                t["_data"].push_back(code(c, a1, a2, w, n, o, i));
                                t["_data"].push_back(-1.0);
                            }

    // The writer builds the rest of a valid two-cell file. The upper section's T is then replaced
    // by the hand-written tensor.
    JsonModelRecipe recipe = fixtures::small_json_recipe();
    // Two cell types through a cell map: one lattice row each.
    recipe.section = JsonSection::RectMap;
    recipe.pos_1 = Eigen::Vector2d(0.0, 1e-3);
    recipe.pos_2 = Eigen::Vector2d(0.0, 1e-3);
    recipe.index_map = Eigen::Matrix2i::Ones();
    // Each matrix gets one lattice row per cell type, so both have two rows.
    recipe.reciprocal_lattice_vector_1 = recipe.reciprocal_lattice_vector_1.replicate(2, 1).eval();
    recipe.reciprocal_lattice_vector_2 = recipe.reciprocal_lattice_vector_2.replicate(2, 1).eval();
    for (auto* s : {&recipe.lower, &recipe.upper}) {
        s->R_far = fixtures::distinct_tensor(2, 2, 3, 4, 1);
        s->T_far = fixtures::distinct_tensor(2, 2, 3, 4, 3);
    }
    // Interpolation basis 2 reads as "SP", the same as the default data basis. The hand-written
    // tensor therefore reaches the model unconverted, and exact comparison is possible.
    recipe.polarization_interpolation_basis = 2;
    // The hook runs on the finished document, so it overrides what the writer put under the upper
    // section's T.
    recipe.edit = [&](json& doc) { doc["grat_results_upper"]["T"] = t; };
    json_test::ScratchDir dir;
    fixtures::write_json_model(dir.path("order.json"), recipe);

    const GSWM m = json_test::load_json(dir.path("order.json"));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // The upper section holds the backward side, so its transmitted far field is the backward T
    // tensor.
    const GSWM::FarTensor& f = m.get_b_Tfar();
    // In the model the wavelength moves from the fourth dimension to the second, and the other
    // dimensions keep their order.
    const std::array<Eigen::Index, 7> model_dims = {2, 2, 3, 4, 3, 2, 2};
    for (int d = 0; d < 7; ++d) ASSERT_EQ(f.dimension(d), model_dims[d]);
    for (int c = 0; c < 2; ++c)
        for (int w = 0; w < 2; ++w)
            for (int a1 = 0; a1 < 3; ++a1)
                for (int a2 = 0; a2 < 4; ++a2)
                    for (int n = 0; n < 3; ++n)
                        for (int o = 0; o < 2; ++o)
                            for (int i = 0; i < 2; ++i)
                                ASSERT_EQ(f(c, w, a1, a2, n, o, i),
                                          std::complex<double>(code(c, a1, a2, w, n, o, i), -1.0))
                                    << c << w << a1 << a2 << n << o << i;
    EXPECT_EQ(m.get_num_cell_types(), 2);
    // A cell map gives one grid parameter named "Cell_type", with values 0 and 1.
    EXPECT_EQ(m.get_grid_names(), std::vector<std::string>{"Cell_type"});
    ASSERT_EQ(m.get_grid_values().size(), 1u);
    EXPECT_EQ(m.get_grid_values()[0], Eigen::Vector2d(0, 1));
    EXPECT_TRUE(m.is_incl_gridded());
    EXPECT_TRUE(m.is_lat_vec_varies());
}

TEST(JsonLoader, ParameterScanGivesTheGrid) {
    JsonModelRecipe recipe = fixtures::small_json_recipe();
    // With three values of par_1 and two of par_2, the scan has 3 * 2 = 6 cell types. The lattice
    // rows and far-field cell dimensions below are sized to match.
    recipe.section = JsonSection::ParameterScan;
    recipe.par_1 = Eigen::Vector3d(0.1, 0.2, 0.2);  // equal neighbours are allowed
    recipe.par_2 = Eigen::Vector2d(-1.0, 5.0);
    recipe.reciprocal_lattice_vector_1 = recipe.reciprocal_lattice_vector_1.replicate(6, 1).eval();
    recipe.reciprocal_lattice_vector_2 = recipe.reciprocal_lattice_vector_2.replicate(6, 1).eval();
    for (auto* s : {&recipe.lower, &recipe.upper}) {
        s->R_far = fixtures::distinct_tensor(6, 2, 3, 4, 1);
        s->T_far = fixtures::distinct_tensor(6, 2, 3, 4, 3);
    }
    json_test::ScratchDir dir;
    struct Names {
        std::optional<std::string> n1, n2;
        std::vector<std::string> expected;
    };
    // The first pass names both parameters. The second leaves both names out, and the model falls
    // back to "par_1" and "par_2". Both passes rewrite the same file.
    for (const Names& names : {Names{"width", "height", {"width", "height"}},
                               Names{std::nullopt, std::nullopt, {"par_1", "par_2"}}}) {
        recipe.par_1_name = names.n1;
        recipe.par_2_name = names.n2;
        fixtures::write_json_model(dir.path("scan.json"), recipe);
        const GSWM m = json_test::load_json(dir.path("scan.json"));
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        EXPECT_EQ(m.get_grid_names(), names.expected);
        ASSERT_EQ(m.get_grid_values().size(), 2u);
        EXPECT_EQ(m.get_grid_values()[0], recipe.par_1);
        EXPECT_EQ(m.get_grid_values()[1], recipe.par_2);
        EXPECT_EQ(m.get_num_cell_types(), 6);
        EXPECT_EQ(m.get_reci_lat_vec_1().rows(), 6);
        EXPECT_TRUE(m.is_incl_gridded());
        EXPECT_TRUE(m.is_lat_vec_varies());
    }
}

// Absent switches take their defaults, each with an informational message, in reading order.
TEST(JsonLoader, OptionalSwitchesAndTheirDefaults) {
    // The small recipe leaves out every optional switch.
    json_test::ScratchDir dir;
    const std::string path = dir.path("defaults.json");
    fixtures::write_json_model(path, fixtures::small_json_recipe());
    const GSWM m = json_test::load_json(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // Each default yields code 61 with the key and the value taken, in reading order: the two
    // sections' lossless flags, both bases, the two angle switches, wavelength interpolation, then
    // single phi.
    expect_messages(m.get_stat(), {{61, {"lossless (grat_results_lower)", "false"}},
                                   {61, {"lossless (grat_results_upper)", "false"}},
                                   {61, {"polarization_data_basis", "SP"}},
                                   {61, {"polarization_interpolation_basis", "Auto"}},
                                   {61, {"polarization_interpolate_over_theta_ux_kx", "true"}},
                                   {61, {"polarization_interpolate_over_phi_uy_ky", "true"}},
                                   {61, {"interpolate_over_wavelengths", "false"}},
                                   {61, {"allow_single_phi_value", "false"}}});
    EXPECT_EQ(m.get_pol_data_basis(), "SP");
    EXPECT_EQ(m.get_pol_interp_basis(), "Auto");
    EXPECT_TRUE(m.is_interp_ang());
    EXPECT_FALSE(m.is_interp_wave());
    EXPECT_FALSE(m.is_allow_single_phi());
    EXPECT_FALSE(m.is_lossless());

    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::function<void(const GSWM&)> check;
    };
    // Switches accept booleans or numbers. A basis number is cut toward zero and may sit in a
    // one-element array: 2.7 becomes data basis 2, and [3] becomes interpolation basis 3, both
    // read as "XY".
    const Case cases[] = {
        {"both angle switches off", [](json& d) { d["polarization_interpolate_over_theta_ux_kx"] = false; d["polarization_interpolate_over_phi_uy_ky"] = 0; },
         [](const GSWM& g) { EXPECT_FALSE(g.is_interp_ang()); }},
        {"one angle switch on", [](json& d) { d["polarization_interpolate_over_theta_ux_kx"] = false; d["polarization_interpolate_over_phi_uy_ky"] = true; },
         [](const GSWM& g) { EXPECT_TRUE(g.is_interp_ang()); }},
        {"number switch", [](json& d) { d["interpolate_over_wavelengths"] = 1; },
         [](const GSWM& g) { EXPECT_TRUE(g.is_interp_wave()); }},
        {"basis cut toward zero", [](json& d) { d["polarization_data_basis"] = 2.7; d["polarization_interpolation_basis"] = json::array({3}); },
         [](const GSWM& g) { EXPECT_EQ(g.get_pol_data_basis(), "XY"); EXPECT_EQ(g.get_pol_interp_basis(), "XY"); }},
        {"host settings are not read", [](json& d) {
             // Keys the loader does not read, such as a host block or an extra lattice key, change
             // nothing. The load succeeds and the defaults stay.
             d["halcyne"] = {{"detect_ray_direction_from_surface_normal", 1}};
             d["grat_results_lower"]["halcyne"] = "anything"; d["lattice_vector_1"] = {1, 2}; },
         [](const GSWM& g) { EXPECT_TRUE(g.is_interp_ang()); }},
        // An unreadable value counts as absent.
        {"unreadable switch", [](json& d) { d["allow_single_phi_value"] = "yes"; d["polarization_data_basis"] = "XY"; },
         [](const GSWM& g) { EXPECT_FALSE(g.is_allow_single_phi()); EXPECT_EQ(g.get_pol_data_basis(), "SP"); }},
    };
    // Each case starts again from the small recipe and rewrites the same file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonModelRecipe recipe = fixtures::small_json_recipe();
        recipe.edit = c.edit;
        fixtures::write_json_model(path, recipe);
        const GSWM g = json_test::load_json(path);
        ASSERT_TRUE(g.get_stat().is_success()) << g.get_stat().get_message();
        c.check(g);
    }
}

// A complete valid file (every optional key given), changed in one thing per case.
JsonModelRecipe complete_recipe() {
    // Because every optional key is set, a refusal case sees no code-61 message unless it removes
    // a key itself, as the case with only the lower section lossless does.
    JsonModelRecipe s = fixtures::small_json_recipe();
    s.lower.lossless = false;
    s.upper.lossless = false;
    s.polarization_data_basis = 1;
    s.polarization_interpolation_basis = 2;
    s.interpolate_over_theta = true;
    s.interpolate_over_phi = true;
    s.interpolate_over_wavelengths = false;
    s.allow_single_phi_value = false;
    return s;
}

// Builds the tagged matrix object the loader reads: type, complex flag, size list and flat data
// list.
json typed(std::vector<int> size, std::vector<double> data, bool complex = false) {
    return {{"_type", "matrix"}, {"_complex", complex}, {"_size", size}, {"_data", data}};
}

struct FailCase {
    const char* what;
    std::function<void(JsonModelRecipe&)> change;
    std::vector<Expected> expected;
};

// Each case starts from the complete recipe and changes one thing. The load must fail with exactly
// the listed nonzero messages, in order.
TEST(JsonLoader, RefusalsGiveTheirMessages) {
    const std::string lower = "grat_results_lower", upper = "grat_results_upper";
    // Turns a document edit into a recipe change that installs the edit as the writer's post-write
    // hook.
    auto edit = [](std::function<void(json&)> f) { return [f](JsonModelRecipe& s) { s.edit = f; }; };
    // Switches the file to a cell-map section with two positions on each axis and a 2x2 index map
    // of ones.
    auto rect_map = [](JsonModelRecipe& s) {
        s.section = JsonSection::RectMap;
        s.pos_1 = Eigen::Vector2d(0.0, 1e-3);
        s.pos_2 = Eigen::Vector2d(0.0, 1e-3);
        s.index_map = Eigen::Matrix2i::Ones();
    };
    const std::vector<FailCase> cases = {
        {"cell map with par_1 alone", [&](JsonModelRecipe& s) { rect_map(s); s.edit = [](json& d) { d["spatial_variation_or_parameter_scan"]["par_1"] = {1, 2}; }; },
         {{65, {}}}},
        {"empty par_1", [](JsonModelRecipe& s) { s.section = JsonSection::ParameterScan; s.par_1 = Eigen::VectorXd(0); s.par_2 = Eigen::Vector2d(1, 2); },
         {{107, {}}, {66, {}}}},
        {"par_1 not increasing", [](JsonModelRecipe& s) { s.section = JsonSection::ParameterScan; s.par_1 = Eigen::Vector3d(1, 3, 2); s.par_2 = Eigen::Vector2d(1, 2); },
         {{67, {"par_1"}}}},
        {"par_2 not increasing", [](JsonModelRecipe& s) { s.section = JsonSection::ParameterScan; s.par_1 = Eigen::Vector2d(1, 2); s.par_2 = Eigen::Vector2d(2, 1); },
         {{67, {"par_2"}}}},
        {"no second lattice vector", edit([](json& d) { d.erase("reciprocal_lattice_vector_2"); }),
         {{68, {}}}},
        {"lattice vectors as a list with a section", [&](JsonModelRecipe& s) { rect_map(s); s.edit = [](json& d) { d["reciprocal_lattice_vector_1"] = {1.0, 2.0}; }; },
         {{111, {"NUMARRAY"}}, {69, {"true"}}}},
        {"lattice vector as text", edit([](json& d) { d["reciprocal_lattice_vector_2"] = "2 pi"; }),
         {{107, {}}, {69, {"false"}}}},
        {"lattice matrices of different rows", [&](JsonModelRecipe& s) {
             rect_map(s);
             // Two rows against three: code 70 carries the rows and columns of each matrix, giving
             // "2", "2", "3", "2".
             s.reciprocal_lattice_vector_1 = Eigen::MatrixXd::Ones(2, 2);
             s.reciprocal_lattice_vector_2 = Eigen::MatrixXd::Ones(3, 2); },
         {{70, {"2", "2", "3", "2"}}}},
        {"lattice matrix of three columns", [&](JsonModelRecipe& s) {
             rect_map(s);
             // Both matrices have one row but three columns, so code 70 carries "1", "3", "1",
             // "3".
             s.reciprocal_lattice_vector_1 = Eigen::MatrixXd::Ones(1, 3);
             s.reciprocal_lattice_vector_2 = Eigen::MatrixXd::Ones(1, 3); },
         {{70, {"1", "3", "1", "3"}}}},
        {"lattice vector of three values", edit([](json& d) { d["reciprocal_lattice_vector_1"] = {1.0, 2.0, 3.0}; }),
         {{71, {"3", "2"}}}},
        {"orders of three dimensions", edit([](json& d) { d["grat_results_lower"]["list_orders_T"] = typed({3, 2, 1}, {-1, 0, 1, 0, 0, 0}); }),
         {{104, {"3"}}, {74, {lower}}}},
        {"far fields that are not tensors", edit([](json& d) { d["grat_results_upper"]["R"] = "none"; d["grat_results_upper"]["T"] = typed({1, 2}, {1, 2}); }),
         {{107, {}}, {110, {"MATRIX"}}, {75, {upper}}}},
        {"far field with a boolean value", edit([](json& d) { d["grat_results_lower"]["R"]["_data"][3] = true; }),
         {{108, {"[json.exception.type_error.302] type must be number, but is boolean"}}, {75, {lower}}}},
        {"far field sizes that do not match its data", edit([](json& d) { d["grat_results_lower"]["R"]["_size"][3] = 2147483647; }),
         {{103, {}}, {75, {lower}}}},
        // Values the schema leaves free but the readers cannot use.
        {"far field null", edit([](json& d) { d["grat_results_lower"]["R"] = nullptr; }),
         {{106, {}}, {75, {lower}}}},
        {"far field as an empty object", edit([](json& d) { d["grat_results_lower"]["T"] = json::object(); }),
         {{107, {}}, {75, {lower}}}},
        {"far field as nested arrays", edit([](json& d) { d["grat_results_upper"]["R"] = json::array({json::array({1})}); }),
         {{107, {}}, {75, {upper}}}},
        {"lattice vector null", edit([](json& d) { d["reciprocal_lattice_vector_2"] = nullptr; }),
         {{106, {}}, {69, {"false"}}}},
        {"empty wavelength list", edit([](json& d) { d["grat_results_upper"]["wavelength"] = json::array(); }),
         {{107, {}}, {78, {}}}},
        {"wavelengths too large for micrometres", edit([](json& d) { d["grat_results_lower"]["wavelength"] = {1e303, 2e303}; }),
         {{150, {"The wavelengths of grat_results_lower are too large to convert to micrometres."}}}},
        {"unreadable theta, no other pair", edit([](json& d) { d["grat_results_lower"]["angle_definition"]["theta"] = json::array(); }),
         {{106, {}}, {106, {}}, {77, {lower}}}},
        {"upper section with another angle pair", [](JsonModelRecipe& s) { s.upper.axis1_name = "ux"; s.upper.axis2_name = "uy"; s.upper.axis1 = Eigen::Vector3d(0, 0.1, 0.2); s.upper.axis2 = Eigen::Vector4d(0, 0.1, 0.2, 0.3); },
         {{77, {upper}}}},
        {"wavelength lists of different lengths", [](JsonModelRecipe& s) { s.upper.wavelength = Eigen::Vector3d(0.5e-6, 0.6e-6, 0.7e-6); },
         {{78, {}}}},
        {"wavelengths apart by 2e-6 relative", [](JsonModelRecipe& s) { s.upper.wavelength = s.lower.wavelength * (1 + 2e-6); },
         {{78, {}}}},
        {"n_lower as a one-element array", edit([](json& d) { d["n_lower"] = {1.5}; }),
         {{115, {"NUMARRAY"}}, {80, {}}}},
        {"n_upper as a real 1 x 1 matrix", edit([](json& d) { d["n_upper"] = typed({1, 1}, {1.5}); }),
         {{115, {"MATRIX"}}, {80, {}}}},
        {"only the lower section lossless", [](JsonModelRecipe& s) { s.lower.lossless = true; s.upper.lossless.reset(); },
         {{61, {"lossless (grat_results_upper)", "false"}}, {81, {}}}},
        {"data basis 3", [](JsonModelRecipe& s) { s.polarization_data_basis = 3; },
         {{82, {"3"}}}},
        {"interpolation basis 0", [](JsonModelRecipe& s) { s.polarization_interpolation_basis = 0; },
         {{83, {"0"}}}},
    };
    json_test::ScratchDir dir;
    const std::string path = dir.path("refused.json");
    // Every case rewrites the same path and loads it into a new model.
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        JsonModelRecipe recipe = complete_recipe();
        c.change(recipe);
        fixtures::write_json_model(path, recipe);
        const GSWM m = json_test::load_json(path);
        EXPECT_FALSE(m.get_stat().is_success());
        expect_messages(m.get_stat(), c.expected);
        // A refused load is never post-processed.
        EXPECT_FALSE(m.is_pol_interp_XY());
        // The version stays empty on every refusal, so a failed load leaves the header value
        // unset.
        EXPECT_EQ(m.get_version(), "");
    }
}

// The relative tolerance works on the converted values: 5e-7 relative passes, whatever the
// absolute size.
TEST(JsonLoader, WavelengthsAgreeWithinRelativeTolerance) {
    json_test::ScratchDir dir;
    JsonModelRecipe recipe = complete_recipe();
    // In metres, 5e-9 converts to 0.005 micrometres.
    recipe.lower.wavelength = Eigen::Vector2d(5e-9, 6e-9);
    // A relative difference of 5e-7 is only about 2.5e-15 m here, yet it passes, while the refusal
    // case with 2e-6 relative gives code 78. The check is relative, with its bound between those
    // two values.
    recipe.upper.wavelength = recipe.lower.wavelength * (1 + 5e-7);
    fixtures::write_json_model(dir.path("tol.json"), recipe);
    const GSWM m = json_test::load_json(dir.path("tol.json"));
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    expect_close(m.get_wave(), Eigen::Vector2d(0.005, 0.006), "the lower section's wavelengths");
}

// Files that cannot be opened or parsed, and documents that break the schema, end the load at
// once with one message.
TEST(JsonLoader, UnreadableOrInvalidDocuments) {
    json_test::ScratchDir dir;
    const std::string missing = dir.path("missing.json");
    // A missing file gives a single code 62 naming the path.
    GSWM m = json_test::load_json(missing);
    EXPECT_FALSE(m.get_stat().is_success());
    expect_messages(m.get_stat(), {{62, {missing}}});
    // The path is recorded even when the file cannot be opened.
    EXPECT_EQ(m.get_filepath(), missing);

    struct Case {
        const char* what;
        std::string text;  // empty: the complete recipe, edited
        std::function<void(json&)> edit;
        std::string keyword_prefix;
    };
    // Parse errors and schema violations both end in one code-64 message. expect_messages compares
    // code 64 as a prefix, so each case gives only the start of the message text.
    const Case cases[] = {
        {"not JSON", "{\"n_lower\": 1,", nullptr, "[json.exception.parse_error.101]"},
        {"two documents", "{} {}", nullptr, "[json.exception.parse_error.101]"},
        {"empty file", " ", nullptr, "[json.exception.parse_error.101]"},
        {"not an object", "[1, 2]", nullptr, "At  of [1,2] - "},
        {"no upper section", "", [](json& d) { d.erase("grat_results_upper"); }, "At  of {"},
        {"negative wavelength", "", [](json& d) { d["grat_results_lower"]["wavelength"][0] = -5e-7; },
         "At /grat_results_lower/wavelength/0 of -5e-07 - "},
        {"fractional order", "", [](json& d) { d["grat_results_upper"]["list_orders_R"]["_data"][0] = 0.5; },
         "At /grat_results_upper/list_orders_R/_data/0 of 0.5 - "},
        {"two angle pairs", "", [](json& d) { d["grat_results_lower"]["angle_definition"]["ux"] = {0.0}; d["grat_results_lower"]["angle_definition"]["uy"] = {0.0}; },
         "At /grat_results_lower/angle_definition of {"},
        {"section with two maps", "", [](json& d) {
             d["spatial_variation_or_parameter_scan"] = {{"pos_x", {0, 1}}, {"pos_y", {0, 1}}, {"pos_rad", {0, 1}}, {"pos_pol", {0, 1}}, {"index_map", typed({1, 1}, {1})}}; },
         "At /spatial_variation_or_parameter_scan of {"},
        {"complex index with three numbers", "", [](json& d) { d["n_lower"] = typed({1, 1}, {1.5, 0.1, 0.0}, true); },
         "At /n_lower/_data of [1.5,0.1,0.0] - "},
        {"lossless as 2", "", [](json& d) { d["grat_results_lower"]["lossless"] = 2; }, "At /grat_results_lower/lossless of 2 - "},
    };
    const std::string path = dir.path("invalid.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no text given, the case writes the complete recipe with its edit. Otherwise it
        // writes the raw text unchanged.
        if (c.text.empty()) {
            JsonModelRecipe recipe = complete_recipe();
            recipe.edit = c.edit;
            fixtures::write_json_model(path, recipe);
        } else {
            fixtures::write_json_text(path, c.text);
        }
        const GSWM g = json_test::load_json(path);
        EXPECT_FALSE(g.get_stat().is_success());
        expect_messages(g.get_stat(), {{64, {c.keyword_prefix}}});
        // An empty wavelength vector shows the load stopped before any array was read.
        EXPECT_EQ(g.get_wave().size(), 0);
    }
}

}  // namespace
