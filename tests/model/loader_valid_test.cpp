// Loading valid .gswm files: every value written comes back through the model's accessors,
// whatever storage form the file uses, and the load ends with the post-load pipeline.

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "gswm_file.h"
#include "loader_files.h"

namespace {

using loader_test::Expected;
using loader_test::ScratchDir;
using cd = std::complex<double>;

// Both lists are walked together so that all four far-field tensors (two sides times two kinds)
// are checked.
constexpr GSWM::FB kSides[] = {GSWM::FORWARD, GSWM::BACKWARD};
constexpr GSWM::RT kKinds[] = {GSWM::REFLECTION, GSWM::TRANSMISSION};

// Every index of an element is readable from its value, so a misplaced element names the
// transposition that put it there.
cd tag(int side, int kind, Eigen::Index c, Eigen::Index w, Eigen::Index a1, Eigen::Index a2,
       Eigen::Index n, Eigen::Index o, Eigen::Index i) {
    // Each index below 10 keeps its own decimal digit, e.g. c=2, w=1, a1=2, a2=3, n=1, side=1,
    // kind=0, o=1, i=0 gives 21231 + 1011i; the +1 keeps every imaginary part at least 1, so a
    // value read without its imaginary part never matches.
    return {10000.0 * c + 1000.0 * w + 100.0 * a1 + 10.0 * a2 + n,
            1000.0 * side + 100.0 * kind + 10.0 * o + i + 1};
}

fixtures::Tensor7cdRow tagged(int side, int kind, Eigen::Index cells, Eigen::Index waves,
                              Eigen::Index n1, Eigen::Index n2, Eigen::Index orders) {
    // The last two dimensions are fixed at 2 to match the 2 x 2 matrix that get_WTP_JM returns for
    // each element.
    fixtures::Tensor7cdRow t(cells, waves, n1, n2, orders, 2, 2);
    for (Eigen::Index c = 0; c < cells; ++c)
        for (Eigen::Index w = 0; w < waves; ++w)
            for (Eigen::Index a = 0; a < n1; ++a)
                for (Eigen::Index b = 0; b < n2; ++b)
                    for (Eigen::Index n = 0; n < orders; ++n)
                        for (Eigen::Index o = 0; o < 2; ++o)
                            for (Eigen::Index i = 0; i < 2; ++i)
                                t(c, w, a, b, n, o, i) = tag(side, kind, c, w, a, b, n, o, i);
    return t;
}

// Builds one row per (first, second) pair, in list order; an empty list gives a 0 x 2 matrix.
Eigen::MatrixXi orders(std::initializer_list<std::pair<int, int>> list) {
    Eigen::MatrixXi m(static_cast<Eigen::Index>(list.size()), 2);
    Eigen::Index r = 0;
    for (const auto& o : list) {
        m(r, 0) = o.first;
        m(r, 1) = o.second;
        ++r;
    }
    return m;
}

// A gridded model of six cell types with per-cell lattice vectors. Every switch holds the value
// opposite to its default, and the stored basis is the interpolation basis, so the pipeline
// leaves the far fields as written (a first theta sample above 0 also keeps the normal-incidence
// repair away). The backward side has no transmitted orders.
fixtures::GswmFileRecipe tagged_recipe(const std::string& angular_type) {
    fixtures::GswmFileRecipe s;
    s.track_id = "20240607-101112-LOADTEST";
    s.include_gridded = true;
    s.lattice_vectors_vary = true;
    s.angular_data_type = angular_type;
    s.polarization_data_basis = "XY";
    s.polarization_interpolation_basis = "XY";
    s.interpolate_over_incident_angles = false;
    s.interpolate_over_wavelengths = true;
    s.lossless = true;
    s.interpolate_over_parameters = false;
    s.allow_single_phi_value = true;

    s.wavelength = Eigen::Vector2d(0.5, 0.6);
    s.n_lower = Eigen::Vector2cd(cd(1.0, 0.0), cd(1.01, 0.001));
    s.n_upper = Eigen::Vector2cd(cd(1.5, 0.01), cd(1.49, 0.02));
    s.grid_names = {"width", "height"};
    s.grid_values = {Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector2d(0.5, 0.7)};
    // Six is the 3 x 2 product of the two grid value lists above.
    const Eigen::Index cells = 6;
    s.reciprocal_lattice_vector_1.resize(cells, 2);
    s.reciprocal_lattice_vector_2.resize(cells, 2);
    for (Eigen::Index r = 0; r < cells; ++r) {
        // Each row differs, so a swapped or transposed table changes values: row 2 holds (6.2,
        // 0.02) and (0.04, 7.4).
        s.reciprocal_lattice_vector_1.row(r) << 6.0 + 0.1 * r, 0.01 * r;
        s.reciprocal_lattice_vector_2.row(r) << 0.02 * r, 7.0 + 0.2 * r;
    }

    // axis1 gets 3 samples and axis2 gets 4 in every branch, matching the n1 = 3 and n2 = 4 passed
    // to tagged below; the unequal sizes make a swap of the two axes change the tensor shape.
    const std::string t = fixtures::axis_names(angular_type).first;
    if (t == "theta") {
        s.forward.axis1 = Eigen::Vector3d(0.1, 0.3, 0.6);
        s.forward.axis2 = Eigen::Vector4d(0.0, 1.5, 3.0, 4.5);
        s.backward.axis1 = Eigen::Vector3d(0.05, 0.2, 0.5);
        s.backward.axis2 = Eigen::Vector4d(-3.0, -1.0, 1.0, 3.0);
    } else if (t == "ux") {
        s.forward.axis1 = Eigen::Vector3d(-0.3, 0.0, 0.3);
        s.forward.axis2 = Eigen::Vector4d(-0.4, -0.1, 0.2, 0.5);
        s.backward.axis1 = Eigen::Vector3d(-0.2, 0.1, 0.25);
        s.backward.axis2 = Eigen::Vector4d(-0.5, -0.2, 0.0, 0.4);
    } else {
        s.forward.axis1 = Eigen::Vector3d(-1.0, 0.0, 1.0);
        s.forward.axis2 = Eigen::Vector4d(-2.0, -0.5, 0.5, 2.0);
        s.backward.axis1 = Eigen::Vector3d(-1.5, 0.5, 1.5);
        s.backward.axis2 = Eigen::Vector4d(-3.0, -1.0, 0.0, 3.0);
    }
    // The forward transmitted order (1, 0) is row 2 and the backward reflected order (0, 1) is row
    // 1; the look-up checks at the end of expect_model_as_written expect exactly these rows.
    s.forward.orders_R = orders({{0, 0}});
    s.forward.orders_T = orders({{-1, 0}, {0, 0}, {1, 0}});
    s.backward.orders_R = orders({{0, 0}, {0, 1}});
    // A 0 x 2 table gives a backward T_far with a zero orders dimension, so every look-up on it
    // answers -1.
    s.backward.orders_T.resize(0, 2);
    for (int side = 0; side < 2; ++side) {
        fixtures::GswmSide& sd = side == 0 ? s.forward : s.backward;
        // Side and kind (0 reflection, 1 transmission) go into every tag, so no two tensors share
        // a value; 2 waves matches the two wavelengths.
        sd.R_far = tagged(side, 0, cells, 2, 3, 4, sd.orders_R.rows());
        sd.T_far = tagged(side, 1, cells, 2, 3, 4, sd.orders_T.rows());
    }
    return s;
}

// Maps the model's side enum to the matching half of the recipe.
const fixtures::GswmSide& side_of(const fixtures::GswmFileRecipe& s, GSWM::FB fb) {
    return fb == GSWM::FORWARD ? s.forward : s.backward;
}

// Every accessor against the recipe the file was written from.
void expect_model_as_written(const GSWM& m, const fixtures::GswmFileRecipe& s,
                             GSWM::ANG_TYPE ang_type) {
    // An empty expected list means the load announces nothing; every optional attribute is
    // written, so no default message may appear.
    EXPECT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    loader_test::expect_messages(m.get_stat(), {});

    EXPECT_EQ(m.get_version(), s.version);
    EXPECT_EQ(m.get_track_id(), s.track_id);
    EXPECT_EQ(m.is_incl_gridded(), s.include_gridded);
    EXPECT_EQ(m.is_incl_scattered(), s.include_scattered);
    EXPECT_EQ(m.is_lat_vec_varies(), s.lattice_vectors_vary);
    EXPECT_EQ(m.get_ang_type(), ang_type);
    EXPECT_EQ(m.get_pol_data_basis(), s.polarization_data_basis);
    EXPECT_EQ(m.get_pol_interp_basis(), s.polarization_interpolation_basis);
    EXPECT_EQ(m.is_interp_ang(), s.interpolate_over_incident_angles);
    EXPECT_EQ(m.is_interp_wave(), s.interpolate_over_wavelengths);
    EXPECT_EQ(m.is_lossless(), s.lossless);
    EXPECT_EQ(m.is_interp_par(), s.interpolate_over_parameters);
    EXPECT_EQ(m.is_allow_single_phi(), s.allow_single_phi_value);

    EXPECT_EQ(m.get_wave(), s.wavelength);
    EXPECT_EQ(m.get_n_lower(), s.n_lower);
    EXPECT_EQ(m.get_n_upper(), s.n_upper);
    EXPECT_EQ(m.get_reci_lat_vec_1(), s.reciprocal_lattice_vector_1);
    EXPECT_EQ(m.get_reci_lat_vec_2(), s.reciprocal_lattice_vector_2);
    EXPECT_EQ(m.get_grid_names(), s.grid_names);
    // ASSERT on the sizes keeps the index k below inside both lists.
    ASSERT_EQ(m.get_grid_values().size(), s.grid_values.size());
    for (std::size_t k = 0; k < s.grid_values.size(); ++k)
        EXPECT_EQ(m.get_grid_values()[k], s.grid_values[k]) << s.grid_names[k];
    EXPECT_EQ(m.get_scat_names(), s.scat_names);
    EXPECT_EQ(m.get_scat_values(), s.scat_values);

    for (GSWM::FB fb : kSides) {
        const fixtures::GswmSide& sd = side_of(s, fb);
        SCOPED_TRACE(fb == GSWM::FORWARD ? "forward" : "backward");
        EXPECT_EQ(m.get_TheUxKx(fb), sd.axis1);
        EXPECT_EQ(m.get_PhiUyKy(fb), sd.axis2);
        EXPECT_EQ(m.get_ord(fb, GSWM::REFLECTION), sd.orders_R);
        EXPECT_EQ(m.get_ord(fb, GSWM::TRANSMISSION), sd.orders_T);
        for (GSWM::RT rt : kKinds) {
            const fixtures::Tensor7cdRow& want = rt == GSWM::REFLECTION ? sd.R_far : sd.T_far;
            const GSWM::FarTensor& got = m.get_far(fb, rt);
            ASSERT_EQ(got.dimensions(), want.dimensions());
            // Every mismatch is counted, but the post-increment reports only the first five (wrong
            // was 0 to 4), so a wholesale transposition gives five detailed failures and a count
            // rather than thousands.
            int wrong = 0;
            for (int c = 0; c < want.dimension(0); ++c)
                for (int w = 0; w < want.dimension(1); ++w)
                    for (int a = 0; a < want.dimension(2); ++a)
                        for (int b = 0; b < want.dimension(3); ++b)
                            for (int n = 0; n < want.dimension(4); ++n) {
                                // The matrix's row and column are compared against o and i, so a
                                // transposed Jones matrix shows up as swapped last digits of the
                                // imaginary tag.
                                const Eigen::Matrix2cd j = m.get_WTP_JM(c, w, a, b, n, fb, rt);
                                for (int o = 0; o < 2; ++o)
                                    for (int i = 0; i < 2; ++i)
                                        if (j(o, i) != want(c, w, a, b, n, o, i) && wrong++ < 5)
                                            ADD_FAILURE()
                                                << "(" << c << "," << w << "," << a << "," << b
                                                << "," << n << "," << o << "," << i << "): got "
                                                << j(o, i) << ", wrote " << want(c, w, a, b, n, o, i);
                            }
            EXPECT_EQ(wrong, 0);
        }
    }
    // The count of cell types is the first dimension of any far tensor, here 6.
    EXPECT_EQ(m.get_num_cell_types(), s.forward.R_far.dimension(0));

    // The pipeline ran: the order look-up tables answer.
    EXPECT_EQ(m.get_order_idx(1, 0, GSWM::FORWARD, GSWM::TRANSMISSION), 2);
    // Backward reflection holds (0, 0) and (0, 1), so (0, 1) is row 1.
    EXPECT_EQ(m.get_order_idx(0, 1, GSWM::BACKWARD, GSWM::REFLECTION), 1);
    // Backward transmission has no orders, so any pair answers -1.
    EXPECT_EQ(m.get_order_idx(0, 0, GSWM::BACKWARD, GSWM::TRANSMISSION), -1);
    // Both bases were written as XY in tagged_recipe.
    EXPECT_TRUE(m.is_pol_interp_XY());
}

// Pairs the spelling written to the file with the enum the load must produce.
struct AngularCase {
    const char* stored;  // as written in the file
    GSWM::ANG_TYPE type;
};

// Lets gtest print a parameter by its stored spelling in failure output instead of raw bytes.
void PrintTo(const AngularCase& c, std::ostream* os) { *os << c.stored; }

class LoaderValid : public ::testing::TestWithParam<AngularCase> {};

TEST_P(LoaderValid, EveryValueComesBackAsWritten) {
    ScratchDir dir;
    const std::string path = dir.path("gridded_tagged.gswm");
    // tagged_recipe places the stored spelling in the file, and the axis ranges are chosen from it
    // too.
    const fixtures::GswmFileRecipe recipe = tagged_recipe(GetParam().stored);
    fixtures::write_gswm(path, recipe);

    const GSWM m = loader_test::load(path);
    // The model records the path it was loaded from, exactly as given.
    EXPECT_EQ(m.get_filepath(), path);
    expect_model_as_written(m, recipe, GetParam().type);
}

// The angular type is matched without regard to case.
INSTANTIATE_TEST_SUITE_P(AngularTypes, LoaderValid,
                         ::testing::Values(AngularCase{"spherical", GSWM::SPHERICAL},
                                           AngularCase{"Unit_Vector", GSWM::UNIT_VECTOR},
                                           AngularCase{"K_VECTOR", GSWM::K_VECTOR}),
                         [](const auto& info) { return std::string(info.param.stored); });

// Storage forms the readers accept give the same model.
struct StorageCase {
    const char* name;
    // Edits the recipe after the common setup and before the file is written.
    std::function<void(fixtures::GswmFileRecipe&)> change;
};

void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class LoaderStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(LoaderStorage, SameModelFromEveryAcceptedForm) {
    ScratchDir dir;
    const std::string name = GetParam().name;
    const std::string path = dir.path(name + ".gswm");
    fixtures::GswmFileRecipe recipe = tagged_recipe("spherical");
    // A chunk may not exceed a fixed dimension, so no kind is left empty here.
    recipe.backward.orders_T = orders({{0, -1}});
    // Side 1, kind 1 and one order match the one-row orders_T above; the orders dimension must
    // equal orders_T.rows() or the written shapes disagree.
    recipe.backward.T_far = tagged(1, 1, 6, 2, 3, 4, 1);
    GetParam().change(recipe);
    // The file holds each tensor with its dimensions reversed, (2, 2, orders, 4, 3, 2, 6), so each
    // chunk extent fits: the 1 needs at least one order, which is why backward transmission gets
    // an order above.
    const H5Plist chunked = fixtures::chunked_deflate({2, 2, 1, 2, 3, 1, 6});
    // The plist is made for every case but used only here; it stays in scope past write_gswm
    // because the recipe keeps only what get() returns.
    if (name == "chunked_deflate") recipe.far_dcpl = chunked.get();
    fixtures::write_gswm(path, recipe);

    // The loaded model is compared with the edited recipe, so every storage form must read back
    // the same values.
    expect_model_as_written(loader_test::load(path), recipe, GSWM::SPHERICAL);
}

// Purely real far fields may be stored as plain floats: imaginary parts 0.
void store_forward_R_as_floats(fixtures::GswmFileRecipe& s) {
    // The recipe's own values lose their imaginary parts, so the expected values equal what plain
    // doubles can hold.
    for (Eigen::Index k = 0; k < s.forward.R_far.size(); ++k)
        s.forward.R_far.data()[k] = s.forward.R_far.data()[k].real();
    // Column-major data for dimensions (d0 … d6) has the layout of row-major data for (d6 … d0),
    // which is why the dimensions are reversed below.
    const fixtures::Tensor7cd col = fixtures::to_column_major(s.forward.R_far);
    std::vector<double> re(static_cast<std::size_t>(col.size()));
    for (std::size_t k = 0; k < re.size(); ++k) re[k] = col.data()[k].real();
    std::vector<hsize_t> dims(7);
    for (int j = 0; j < 7; ++j) dims[j] = static_cast<hsize_t>(col.dimension(6 - j));
    // re and dims are captured by value so the edit still holds them after this function returns;
    // it writes R_far again as 64-bit floats.
    s.edit = [re, dims](hid_t file) {
        H5Group g = fixtures::open_group(file, "/response_forward");
        fixtures::dset_raw(g.get(), "R_far", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dims, re.data());
    };
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LoaderStorage,
    ::testing::Values(
        StorageCase{"fixed_length_strings", [](auto& s) { s.fixed_length_strings = true; }},
        StorageCase{"booleans_as_enum", [](auto& s) { s.bool_form = fixtures::BoolForm::EnumInt8; }},
        StorageCase{"booleans_of_8_bytes", [](auto& s) { s.bool_form = fixtures::BoolForm::Int64; }},
        StorageCase{"vectors_as_rows", [](auto& s) { s.vector_form = fixtures::VectorForm::Row; }},
        StorageCase{"vectors_as_columns",
                    [](auto& s) { s.vector_form = fixtures::VectorForm::Column; }},
        StorageCase{"chunked_deflate", [](auto&) {}},
        StorageCase{"real_far_fields", store_forward_R_as_floats}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderSweeps, ScatteredTableReadsOneRowPerCell) {
    ScratchDir dir;
    const std::string path = dir.path("scattered.gswm");
    fixtures::GswmFileRecipe s = fixtures::small_gswm_recipe(fixtures::Sweep::Scattered);
    // Two parameters for three cells: a transposed table would show as 2 x 3.
    fixtures::write_gswm(path, s);

    const GSWM m = loader_test::load(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_TRUE(m.is_incl_scattered());
    EXPECT_FALSE(m.is_incl_gridded());
    EXPECT_EQ(m.get_scat_names(), s.scat_names);
    EXPECT_EQ(m.get_scat_values(), s.scat_values);
    // Three cells give three rows, one per cell.
    EXPECT_EQ(m.get_num_cell_types(), 3);
    // A scattered file with no gridded data leaves the grid names empty.
    EXPECT_TRUE(m.get_grid_names().empty());
}

// Absent optional attributes take their defaults, each announced in table order, and the load
// succeeds; an optional attribute that the reader cannot read counts as absent.
TEST(LoaderOptional, DefaultsAnnouncedInTableOrder) {
    struct Case {
        const char* name;
        std::function<void(fixtures::GswmFileRecipe&)> change;
        std::vector<Expected> messages;
    };
    const char* kOptional[] = {"polarization_data_basis", "polarization_interpolation_basis",
                               "interpolate_over_incident_angles", "interpolate_over_wavelengths",
                               "lossless", "interpolate_over_parameters", "allow_single_phi_value"};
    // Each default sits at the same index as its attribute in kOptional.
    const char* kDefault[] = {"SP", "Auto", "true", "false", "false", "true", "false"};
    std::vector<Expected> all;
    // Message 61 carries the attribute name and then its default as keywords; the loop keeps table
    // order.
    for (int k = 0; k < 7; ++k) all.push_back({61, {kOptional[k], kDefault[k]}});

    const std::vector<Case> cases = {
        {"no_optional_attributes",
         [&](auto& s) {
             // Keys starting with @ name attributes; all seven are left out.
             for (const char* a : kOptional) s.omit.insert(std::string("@") + a);
         },
         all},
        {"lossless_as_double",
         [](auto& s) { s.damage["@lossless"] = fixtures::Damage::WrongClass; },
         {{61, {"lossless", "false"}}}},
        {"interp_basis_as_two_strings",
         [](auto& s) {
             s.damage["@polarization_interpolation_basis"] = fixtures::Damage::WrongRank;
         },
         {{61, {"polarization_interpolation_basis", "Auto"}}}},
        {"single_phi_flag_as_two_bytes",
         [](auto& s) { s.damage["@allow_single_phi_value"] = fixtures::Damage::WrongRank; },
         {{61, {"allow_single_phi_value", "false"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes and loads its own file in a fresh directory.
        ScratchDir dir;
        const std::string path = dir.path(std::string(c.name) + ".gswm");
        fixtures::GswmFileRecipe s = fixtures::small_gswm_recipe();
        // Values opposite to the defaults, so a default shows.
        s.polarization_data_basis = "XY";
        s.polarization_interpolation_basis = "SP";
        s.interpolate_over_incident_angles = false;
        s.interpolate_over_wavelengths = true;
        s.lossless = true;
        s.interpolate_over_parameters = false;
        s.allow_single_phi_value = true;
        // The case's change runs after the opposite values are set, so it overrides or removes
        // only what it targets.
        c.change(s);
        fixtures::write_gswm(path, s);

        const GSWM m = loader_test::load(path);
        EXPECT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        loader_test::expect_messages(m.get_stat(), c.messages);
        // Each attribute is either its written value or, when announced, its default.
        auto defaulted = [&](const char* attr) {
            for (const Expected& e : c.messages)
                if (e.keywords[0] == attr) return true;
            return false;
        };
        EXPECT_EQ(m.get_pol_data_basis(), defaulted(kOptional[0]) ? "SP" : "XY");
        EXPECT_EQ(m.get_pol_interp_basis(), defaulted(kOptional[1]) ? "Auto" : "SP");
        // Each written flag is the opposite of its default, so a flag whose default is true equals
        // defaulted and one whose default is false equals its negation; for lossless_as_double
        // only is_lossless turns false.
        EXPECT_EQ(m.is_interp_ang(), defaulted(kOptional[2]));
        EXPECT_EQ(m.is_interp_wave(), !defaulted(kOptional[3]));
        EXPECT_EQ(m.is_lossless(), !defaulted(kOptional[4]));
        EXPECT_EQ(m.is_interp_par(), defaulted(kOptional[5]));
        EXPECT_EQ(m.is_allow_single_phi(), !defaulted(kOptional[6]));
    }
}

// With its flag false, a /gridded group in the file is not read at all.
TEST(LoaderSweeps, GriddedGroupIgnoredWhenFlagIsFalse) {
    ScratchDir dir;
    const std::string path = dir.path("gridded_group_flag_false.gswm");
    fixtures::GswmFileRecipe s = fixtures::small_gswm_recipe();
    s.grid_names = {"width"};
    // Descending values are used so that reading the group would make the load fail.
    s.grid_values = {Eigen::Vector3d(0.3, 0.2, 0.1)};  // would fail the ordering check if read
    fixtures::write_gswm(path, s);
    // Confirms the small recipe has the gridded flag false even though it carries grid names and
    // values.
    ASSERT_FALSE(s.include_gridded);

    const GSWM m = loader_test::load(path);
    EXPECT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    // Both grid lists stay empty because the group was never read.
    EXPECT_TRUE(m.get_grid_names().empty());
    EXPECT_TRUE(m.get_grid_values().empty());
}

}  // namespace
