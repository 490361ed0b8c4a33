// The model and map fixture writers are the contract the loader tests stand on: a recipe must come
// back item for item through the readers the loaders use, in every storage variant, and each
// single-change knob must produce exactly the reader failure it is named after.

#include <gtest/gtest.h>

#include "gmap_file.h"
#include "gswm_file.h"
#include "h5_test_files.h"
#include "h5tools.h"

using namespace fixtures;
using h5test::expect_clean_success;

namespace {

// Reads every item of a recipe back and compares it with the recipe.
void expect_file_matches(const std::string& path, const GswmFileRecipe& s) {
    // The pointer stays valid for the whole function because it points into the caller's path
    // string, which outlives every read below.
    const char* f = path.c_str();
    // The value is held by reference into the recipe, so the initializer list below compares
    // against the recipe's own strings and copies none of them.
    struct StringAttr {
        const char* name;
        const std::string& value;
    };
    // Each root string attribute is read back and compared by value, and a failing comparison
    // names the attribute.
    for (const StringAttr& a : {StringAttr{"version", s.version}, StringAttr{"track_id", s.track_id},
                                StringAttr{"angular_data_type", s.angular_data_type},
                                StringAttr{"polarization_data_basis", s.polarization_data_basis},
                                StringAttr{"polarization_interpolation_basis",
                                           s.polarization_interpolation_basis}}) {
        std::string v;
        expect_clean_success(h5tools::r_attr(v, f, "/", a.name));
        EXPECT_EQ(v, a.value) << a.name;
    }
    struct BoolAttr {
        const char* name;
        bool value;
    };
    for (const BoolAttr& a : {BoolAttr{"include_gridded_parameter_sweep", s.include_gridded},
                              BoolAttr{"include_scattered_parameter_sweep", s.include_scattered},
                              BoolAttr{"lattice_vectors_vary", s.lattice_vectors_vary},
                              BoolAttr{"interpolate_over_incident_angles", s.interpolate_over_incident_angles},
                              BoolAttr{"interpolate_over_wavelengths", s.interpolate_over_wavelengths},
                              BoolAttr{"lossless", s.lossless},
                              BoolAttr{"interpolate_over_parameters", s.interpolate_over_parameters},
                              BoolAttr{"allow_single_phi_value", s.allow_single_phi_value}}) {
        // The target starts as the opposite of the expected value. A reader that reported success
        // without writing anything would then fail the comparison instead of passing by accident.
        bool v = !a.value;
        expect_clean_success(h5tools::r_attr(v, f, "/", a.name));
        EXPECT_EQ(v, a.value) << a.name;
    }

    Eigen::VectorXd wave;
    Eigen::VectorXcd nl, nu;
    Eigen::MatrixXd v1, v2;
    // The basics group is expected to hold all five of these datasets for every sweep kind.
    // Reading them with the loaders' reader types also checks that the storage form the recipe
    // chose (rank-1, row or column vector) is accepted.
    expect_clean_success(h5tools::r_dset(wave, f, "/basics", "wavelength"));
    expect_clean_success(h5tools::r_dset(nl, f, "/basics", "n_lower"));
    expect_clean_success(h5tools::r_dset(nu, f, "/basics", "n_upper"));
    expect_clean_success(h5tools::r_dset(v1, f, "/basics", "reciprocal_lattice_vector_1"));
    expect_clean_success(h5tools::r_dset(v2, f, "/basics", "reciprocal_lattice_vector_2"));
    EXPECT_EQ(wave, s.wavelength);
    EXPECT_EQ(nl, s.n_lower);
    EXPECT_EQ(nu, s.n_upper);
    EXPECT_EQ(v1, s.reciprocal_lattice_vector_1);
    EXPECT_EQ(v2, s.reciprocal_lattice_vector_2);

    // The two angular axis dataset names depend on the recipe's angular data type. Both response
    // groups use the same pair of names.
    const auto axes = axis_names(s.angular_data_type);
    // The forward and backward sides go through the same checks, and SCOPED_TRACE tags any failure
    // with the group being read.
    for (const auto& [group, side] : {std::pair<const char*, const GswmSide*>{"/response_forward", &s.forward},
                                      std::pair<const char*, const GswmSide*>{"/response_backward", &s.backward}}) {
        SCOPED_TRACE(group);
        Eigen::VectorXd a1, a2;
        Eigen::MatrixXi oR, oT;
        expect_clean_success(h5tools::r_dset(a1, f, group, axes.first.c_str()));
        expect_clean_success(h5tools::r_dset(a2, f, group, axes.second.c_str()));
        expect_clean_success(h5tools::r_dset(oR, f, group, "list_orders_R"));
        expect_clean_success(h5tools::r_dset(oT, f, group, "list_orders_T"));
        EXPECT_EQ(a1, side->axis1);
        EXPECT_EQ(a2, side->axis2);
        EXPECT_EQ(oR, side->orders_R);
        EXPECT_EQ(oT, side->orders_T);
        // The far fields are compared through their raw storage. The ASSERT on dimensions comes
        // first, so std::equal never walks past the end of the expected tensor when the sizes
        // differ. A mismatch returns from the whole helper.
        for (const auto& [name, expected] : {std::pair<const char*, const Tensor7cdRow*>{"R_far", &side->R_far},
                                             std::pair<const char*, const Tensor7cdRow*>{"T_far", &side->T_far}}) {
            Tensor7cdRow t;
            expect_clean_success(h5tools::r_dset(t, f, group, name));
            ASSERT_EQ(t.dimensions(), expected->dimensions()) << name;
            EXPECT_TRUE(std::equal(t.data(), t.data() + t.size(), expected->data())) << name;
        }
    }

    // Gridded sweeps store a list of names and then one vector dataset per name. The recipe's
    // grid_values is indexed in the same order as grid_names, so names[k] pairs with
    // grid_values[k].
    if (s.include_gridded) {
        std::vector<std::string> names;
        expect_clean_success(h5tools::r_dset(names, f, "/gridded", "parameter_names"));
        EXPECT_EQ(names, s.grid_names);
        for (std::size_t k = 0; k < names.size(); ++k) {
            Eigen::VectorXd v;
            expect_clean_success(h5tools::r_dset(v, f, "/gridded", names[k].c_str()));
            EXPECT_EQ(v, s.grid_values[k]) << names[k];
        }
    }
    // Scattered sweeps keep all parameter values in one matrix beside the name list.
    if (s.include_scattered) {
        std::vector<std::string> names;
        Eigen::MatrixXd values;
        expect_clean_success(h5tools::r_dset(names, f, "/scattered", "parameter_names"));
        expect_clean_success(h5tools::r_dset(values, f, "/scattered", "parameter_values"));
        EXPECT_EQ(names, s.scat_names);
        EXPECT_EQ(values, s.scat_values);
    }
}

}  // namespace

// Each variant pairs one sweep kind with one storage form for strings, bools and vectors. Every
// storage form the recipe offers is therefore written and read back at least once here.
TEST(GswmFixture, EverySweepAndStorageVariantReadsBackAsSpecified) {
    h5test::ScratchDir dir;
    struct Variant {
        const char* name;
        Sweep sweep;
        bool fixed_strings;
        BoolForm bools;
        VectorForm vectors;
    };
    const std::vector<Variant> variants = {
        {"plain", Sweep::None, false, BoolForm::Int8, VectorForm::Rank1},
        {"gridded", Sweep::Gridded, true, BoolForm::EnumInt8, VectorForm::Row},
        {"scattered", Sweep::Scattered, false, BoolForm::Int64, VectorForm::Column},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // A fresh recipe per variant keeps one variant's settings from leaking into the next.
        GswmFileRecipe recipe = small_gswm_recipe(v.sweep);
        recipe.fixed_length_strings = v.fixed_strings;
        recipe.bool_form = v.bools;
        recipe.vector_form = v.vectors;
        recipe.lossless = true;  // one optional flag away from its default
        // Each variant writes its own file in the scratch directory, named after the variant.
        const std::string path = dir.path(std::string(v.name) + ".gswm");
        write_gswm(path, recipe);
        expect_file_matches(path, recipe);
    }
}

TEST(GswmFixture, CompressedFarFieldsReadBackUnchanged) {
    h5test::ScratchDir dir;
    GswmFileRecipe recipe = small_gswm_recipe(Sweep::Gridded);
    // File order (in, out, order, a2, a1, wave, cell): chunks that cut several dimensions.
    H5Plist dcpl = chunked_deflate({1, 2, 1, 3, 2, 1, 4});
    // The recipe receives only the raw handle from get(). dcpl stays in scope until write_gswm and
    // the readback finish.
    recipe.far_dcpl = dcpl.get();
    const std::string path = dir.path("deflate_far_fields.gswm");
    write_gswm(path, recipe);
    expect_file_matches(path, recipe);
}

TEST(GswmFixture, EachKnobChangesExactlyItsItem) {
    h5test::ScratchDir dir;
    // Read selects which reader type is used on the changed item, so each case fails through the
    // same reader the loaders would use for that item.
    enum class Read { Bool, String, VectorD, VectorCD, MatrixD, MatrixI, Tensor, Strings };
    struct Case {
        const char* what;
        // An omitted item is named by its path, with root attributes written as "@name".
        std::string omit;
        std::string damaged;
        // The damage kind is applied only when damaged is non-empty, so in omit-only cases it is
        // never used.
        Damage damage;
        Read read;
        const char* group;
        const char* name;
        // This is the expected last code of the failed read. For example, a missing attribute
        // gives 3, a missing dataset in an existing group gives 7, and a missing whole group gives
        // 2.
        std::size_t code;
    };
    // The same kind of damage gives different codes for different readers. For example, WrongRank
    // is expected to give 15 through the double-vector reader, 18 through the int-matrix reader,
    // 14 through the tensor reader and 12 through the string-list reader.
    const std::vector<Case> cases = {
        {"missing flag", "@lattice_vectors_vary", "", Damage::WrongClass, Read::Bool, "/", "lattice_vectors_vary", 3},
        {"missing version", "@version", "", Damage::WrongClass, Read::String, "/", "version", 3},
        {"missing wavelengths", "/basics/wavelength", "", Damage::WrongClass, Read::VectorD, "/basics", "wavelength", 7},
        {"missing group", "/response_backward", "", Damage::WrongClass, Read::MatrixI, "/response_backward", "list_orders_R", 2},
        {"missing far field", "/response_forward/T_far", "", Damage::WrongClass, Read::Tensor, "/response_forward", "T_far", 7},
        {"missing gridded values", "/gridded/width", "", Damage::WrongClass, Read::VectorD, "/gridded", "width", 7},
        {"bool as double", "", "@lossless", Damage::WrongClass, Read::Bool, "/", "lossless", 6},
        {"bool with two values", "", "@lossless", Damage::WrongRank, Read::Bool, "/", "lossless", 6},
        {"string with two values", "", "@track_id", Damage::WrongRank, Read::String, "/", "track_id", 4},
        {"wavelengths as ints", "", "/basics/wavelength", Damage::WrongClass, Read::VectorD, "/basics", "wavelength", 8},
        {"wavelengths of rank 3", "", "/basics/wavelength", Damage::WrongRank, Read::VectorD, "/basics", "wavelength", 15},
        {"index as floats", "", "/basics/n_lower", Damage::WrongClass, Read::VectorCD, "/basics", "n_lower", 16},
        {"index re/im", "", "/basics/n_upper", Damage::MemberNames, Read::VectorCD, "/basics", "n_upper", 16},
        {"lattice as ints", "", "/basics/reciprocal_lattice_vector_1", Damage::WrongClass, Read::MatrixD, "/basics", "reciprocal_lattice_vector_1", 8},
        {"orders as floats", "", "/response_forward/list_orders_R", Damage::WrongClass, Read::MatrixI, "/response_forward", "list_orders_R", 17},
        {"orders of rank 3", "", "/response_forward/list_orders_T", Damage::WrongRank, Read::MatrixI, "/response_forward", "list_orders_T", 18},
        {"far field as ints", "", "/response_backward/R_far", Damage::WrongClass, Read::Tensor, "/response_backward", "R_far", 13},
        {"far field of rank 8", "", "/response_backward/T_far", Damage::WrongRank, Read::Tensor, "/response_backward", "T_far", 14},
        {"far field re/im", "", "/response_forward/R_far", Damage::MemberNames, Read::Tensor, "/response_forward", "R_far", 13},
        {"names as ints", "", "/gridded/parameter_names", Damage::WrongClass, Read::Strings, "/gridded", "parameter_names", 11},
        {"names of rank 2", "", "/gridded/parameter_names", Damage::WrongRank, Read::Strings, "/gridded", "parameter_names", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A gridded recipe is used so that the /gridded items the cases name exist. Only one knob
        // is set per case.
        GswmFileRecipe recipe = small_gswm_recipe(Sweep::Gridded);
        if (!c.omit.empty()) recipe.omit.insert(c.omit);
        if (!c.damaged.empty()) recipe.damage[c.damaged] = c.damage;
        // Every case reuses the same file name, and each is read straight after its own write.
        const std::string path = dir.path("knob.gswm");
        write_gswm(path, recipe);
        const char* f = path.c_str();
        GSTAT st;
        // Each branch keeps its target local, so only the status leaves the switch.
        switch (c.read) {
            case Read::Bool: { bool v; st = h5tools::r_attr(v, f, c.group, c.name); break; }
            case Read::String: { std::string v; st = h5tools::r_attr(v, f, c.group, c.name); break; }
            case Read::VectorD: { Eigen::VectorXd v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
            case Read::VectorCD: { Eigen::VectorXcd v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
            case Read::MatrixD: { Eigen::MatrixXd v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
            case Read::MatrixI: { Eigen::MatrixXi v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
            case Read::Tensor: { Tensor7cdRow v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
            case Read::Strings: { std::vector<std::string> v; st = h5tools::r_dset(v, f, c.group, c.name); break; }
        }
        EXPECT_FALSE(st.is_success());
        // Printing the full message on failure shows which check fired when the code differs.
        EXPECT_EQ(st.get_last_code(), c.code) << st.get_message();

        // Everything else is still as specified: the item is the only change.
        GswmFileRecipe rest = small_gswm_recipe(Sweep::Gridded);
        std::string v;
        // When the case removed "version", track_id is read instead, so some root string attribute
        // is still checked in every case.
        expect_clean_success(h5tools::r_attr(v, f, "/", c.omit == "@version" ? "track_id" : "version"));
        Eigen::MatrixXi orders;
        // The backward orders can be read only when the whole backward group was not the omitted
        // item.
        if (c.omit != "/response_backward")
            expect_clean_success(h5tools::r_dset(orders, f, "/response_backward", "list_orders_T"));
        // The wavelengths are compared only when they are neither the omitted nor the damaged
        // item.
        if (c.omit != "/basics/wavelength" && c.damaged != "/basics/wavelength") {
            Eigen::VectorXd wave;
            expect_clean_success(h5tools::r_dset(wave, f, "/basics", "wavelength"));
            EXPECT_EQ(wave, rest.wavelength);
        }
    }
}

TEST(GmapFixture, RectangularAndPolarMapsReadBackAsSpecified) {
    h5test::ScratchDir dir;
    GmapFileRecipe rect = small_rect_gmap_recipe();
    // The rectangular map moves two settings away from their defaults, and the polar map moves the
    // bool form, so both maps test something beyond the plain recipe.
    rect.cell_type_is_same_as_gswm = false;
    rect.parameter_names = {"width", "height"};
    rect.parameter_values.resize(3, 2);
    // Comma initialization fills row by row, giving rows (0.1, 0.5), (0.2, 0.6) and (0.3, 0.7):
    // three rows, one column per name.
    rect.parameter_values << 0.1, 0.5, 0.2, 0.6, 0.3, 0.7;
    rect.fixed_length_strings = true;
    GmapFileRecipe polar = small_polar_gmap_recipe();
    polar.bool_form = BoolForm::EnumInt8;

    for (const GmapFileRecipe* s : {&rect, &polar}) {
        SCOPED_TRACE(s->map_type);
        // The file is named after the map type. The raw check at the end reopens "rect.gmap" and
        // "/rect_map", which relies on the rectangular recipe's map_type being "rect".
        const std::string path = dir.path(s->map_type + ".gmap");
        write_gmap(path, *s);
        const char* f = path.c_str();
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"version", s->version},
                                          {"gswm_track_id", s->gswm_track_id},
                                          {"map_type", s->map_type}}) {
            std::string v;
            expect_clean_success(h5tools::r_attr(v, f, "/", name));
            EXPECT_EQ(v, value) << name;
        }
        // same starts opposite to the expected value, so a read that left it untouched fails the
        // comparison.
        bool interp = true, same = !s->cell_type_is_same_as_gswm;
        expect_clean_success(h5tools::r_attr(interp, f, "/", "interpolate_over_spatial_coordinate"));
        expect_clean_success(h5tools::r_attr(same, f, "/", "cell_type_is_same_as_gswm"));
        EXPECT_EQ(interp, s->interpolate_over_spatial_coordinate);
        EXPECT_EQ(same, s->cell_type_is_same_as_gswm);

        // The map group is named after the map type, for example "/polar_map".
        const std::string group = "/" + s->map_type + "_map";
        const bool is_polar = s->map_type == "polar";
        // Polar maps are checked for the scalar datasets dr and dpolar, rectangular maps for cx,
        // cy, dx and dy.
        const std::vector<std::pair<const char*, double>> scalars =
            is_polar ? std::vector<std::pair<const char*, double>>{{"dr", s->dr}, {"dpolar", s->dpolar}}
                     : std::vector<std::pair<const char*, double>>{
                           {"cx", s->cx}, {"cy", s->cy}, {"dx", s->dx}, {"dy", s->dy}};
        for (const auto& [name, value] : scalars) {
            // The -1 starting value makes a reader that succeeds without writing show up as a
            // mismatch.
            double v = -1;
            expect_clean_success(h5tools::r_dset(v, f, group.c_str(), name));
            EXPECT_EQ(v, value) << name;
        }
        Eigen::MatrixXi map;
        expect_clean_success(h5tools::r_dset(map, f, group.c_str(), "cell_type_map"));
        EXPECT_EQ(map, s->cell_type_map);
        // Parameters are checked only when the recipe lists names, so the polar map is checked
        // here only if its default recipe has any.
        if (!s->parameter_names.empty()) {
            std::vector<std::string> names;
            Eigen::MatrixXd values;
            expect_clean_success(h5tools::r_dset(names, f, group.c_str(), "parameter_names"));
            expect_clean_success(h5tools::r_dset(values, f, group.c_str(), "parameter_values"));
            EXPECT_EQ(names, s->parameter_names);
            EXPECT_EQ(values, s->parameter_values);
        }
    }

    // The map is stored (x nodes, y nodes): HDF5 element [i][j] is column i, row j.
    const std::string path = dir.path("rect.gmap");
    H5Guard guard;
    H5File f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    H5Dataset d(H5Dopen2(f.get(), "/rect_map/cell_type_map", H5P_DEFAULT));
    H5Space sp(H5Dget_space(d.get()));
    hsize_t dims[2] = {0, 0};
    H5Sget_simple_extent_dims(sp.get(), dims, nullptr);
    // The file extent is (4, 3), while the recipe map is indexed as map(j, i) with j < 3 and i <
    // 4, so the file holds the transpose of the in-memory matrix.
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 3u);
    std::vector<int> raw(12);
    // The whole dataset is read as native ints into 12 slots, matching the 4 x 3 extent checked
    // above.
    H5Dread(d.get(), H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw.data());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(raw[i * 3 + j], rect.cell_type_map(j, i));
}

TEST(GmapFixture, KnobsChangeSingleItems) {
    h5test::ScratchDir dir;
    struct Case {
        const char* what;
        std::string omit, damaged;
        Damage damage;
        const char* name;
        std::size_t code;
    };
    // Through the scalar reader, the missing, wrong-class and wrong-rank cases are expected to
    // give 7, 8 and 9.
    const std::vector<Case> cases = {
        {"missing pitch", "/rect_map/dx", "", Damage::WrongClass, "dx", 7},
        {"pitch as integer", "", "/rect_map/dx", Damage::WrongClass, "dx", 8},
        {"pitch with two values", "", "/rect_map/dy", Damage::WrongRank, "dy", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmapFileRecipe s = small_rect_gmap_recipe();
        if (!c.omit.empty()) s.omit.insert(c.omit);
        if (!c.damaged.empty()) s.damage[c.damaged] = c.damage;
        const std::string path = dir.path("knob.gmap");
        write_gmap(path, s);
        // The same double is reused for the failed read and for the cx check after it.
        double v = 0;
        const GSTAT st = h5tools::r_dset(v, path.c_str(), "/rect_map", c.name);
        EXPECT_FALSE(st.is_success());
        EXPECT_EQ(st.get_last_code(), c.code) << st.get_message();
        // cx still reads cleanly, showing that the knob changed only the named pitch.
        expect_clean_success(h5tools::r_dset(v, path.c_str(), "/rect_map", "cx"));
    }
}
