// Loading malformed .gswm files: each fixture differs from a valid model in one thing and must
// fail with exactly the messages that name it, after reading everything that can still be read.

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gswm.h"
#include "gswm_file.h"
#include "loader_files.h"

namespace {

using fixtures::Damage;
using fixtures::GswmFileRecipe;
using loader_test::Expected;
using loader_test::ScratchDir;

// `{}` in a keyword stands for the fixture's path.
struct Case {
    const char* name;
    // Which parameter sweep the base recipe includes: kPlain cases have none, and the sweep cases
    // need kGridded or kScattered for their /gridded or /scattered group to exist at all.
    fixtures::Sweep sweep;
    // Applied to the fresh base recipe before it is written, so each case sees an unchanged
    // recipe; built with omit, damage or an inline lambda.
    std::function<void(GswmFileRecipe&)> change;
    // Expected coded messages in the order the loader emits them, since expect_messages compares
    // them index by index; the code of the last one also selects which data checks the test runs
    // afterwards.
    std::vector<Expected> messages;
};

// Lets gtest print a failing parameter as its case name instead of a byte dump of the struct,
// which holds a std::function.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Takes the list by value so the static case table is never altered; only a keyword exactly equal
// to "{}" is replaced. For example, {3, {"version", "/", "{}"}} becomes {3, {"version", "/",
// path}}.
std::vector<Expected> with_path(std::vector<Expected> list, const std::string& path) {
    for (Expected& e : list)
        for (std::string& k : e.keywords)
            if (k == "{}") k = path;
    return list;
}

// Copies the C strings into a vector captured by value, because the initializer_list does not
// outlive this call but the returned lambda does.
auto omit(std::initializer_list<const char*> items) {
    std::vector<std::string> list(items.begin(), items.end());
    // Adds to the recipe's omit entries rather than replacing them, so one case can drop several
    // items at once.
    return [list](GswmFileRecipe& s) { s.omit.insert(list.begin(), list.end()); };
}

// Keeps the raw pointer, which stays valid because every caller passes a string literal; a later
// damage for the same item overwrites the earlier one.
auto damage(const char* item, Damage d) {
    return [item, d](GswmFileRecipe& s) { s.damage[item] = d; };
}

// Written into axis samples, indices and far fields; the expected texts print them as "nan" and
// "inf".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const fixtures::Sweep kPlain = fixtures::Sweep::None;
const fixtures::Sweep kGridded = fixtures::Sweep::Gridded;
const fixtures::Sweep kScattered = fixtures::Sweep::Scattered;

// Builds the exact code 150 text, compared as one whole keyword, so its wording must match the
// loader's character for character. For example, ("1", "theta", "/response_forward", "nan") gives
// "Sample 1 of dataset 'theta' in group '/response_forward' is nan; axis samples must be finite
// numbers."
std::string not_finite(const char* sample, const char* name, const char* group, const char* value) {
    return std::string("Sample ") + sample + " of dataset '" + name + "' in group '" + group +
           "' is " + value + "; axis samples must be finite numbers.";
}

// A function-local static, built on the first call and then returned by reference to both the
// parameter generator and the name generator.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        // ---- Root attributes: the load stops at 51, 52 or 54.
        {"version_missing", kPlain, omit({"@version"}), {{3, {"version", "/", "{}"}}, {51, {"{}"}}}},
        {"version_2_0", kPlain, [](auto& s) { s.version = "2.0"; }, {{52, {"2.0", "{}"}}}},
        {"version_3_00", kPlain, [](auto& s) { s.version = "3.00"; }, {{52, {"3.00", "{}"}}}},
        {"version_trailing_blank", kPlain, [](auto& s) { s.version = "3.0 "; },
         {{52, {"3.0 ", "{}"}}}},
        {"version_two_strings", kPlain, damage("@version", Damage::WrongRank),
         {{4, {"version", "/", "{}"}}, {51, {"{}"}}}},
        // A non-string attribute is taken as raw bytes: the integer 3 is the text "\x03".
        {"version_as_integer", kPlain, damage("@version", Damage::WrongClass),
         {{52, {"\x03", "{}"}}}},
        {"track_id_missing", kPlain, omit({"@track_id"}), {{3, {"track_id", "/", "{}"}}, {54, {"{}"}}}},
        {"gridded_flag_as_double", kPlain,
         damage("@include_gridded_parameter_sweep", Damage::WrongClass),
         {{6, {"include_gridded_parameter_sweep", "/", "{}"}}, {54, {"{}"}}}},
        {"scattered_flag_two_values", kPlain,
         damage("@include_scattered_parameter_sweep", Damage::WrongRank),
         {{6, {"include_scattered_parameter_sweep", "/", "{}"}}, {54, {"{}"}}}},
        // Optional attributes are still read after a required one failed.
        {"lattice_flag_and_lossless_missing", kPlain, omit({"@lattice_vectors_vary", "@lossless"}),
         {{3, {"lattice_vectors_vary", "/", "{}"}}, {61, {"lossless", "false"}}, {54, {"{}"}}}},
        {"angular_type_missing", kPlain, omit({"@angular_data_type"}),
         {{3, {"angular_data_type", "/", "{}"}}, {54, {"{}"}}}},
        {"angular_type_as_integer", kPlain, damage("@angular_data_type", Damage::WrongClass),
         {{55, {"unknown", "{}"}}}},

        // ---- Datasets: each failure is reported and reading goes on.
        {"angular_type_polar", kPlain, [](auto& s) { s.angular_data_type = "polar"; },
         {{55, {"unknown", "{}"}}}},
        {"wavelength_missing", kPlain, omit({"/basics/wavelength"}),
         {{7, {"wavelength", "/basics", "{}"}}}},
        {"n_lower_as_floats", kPlain, damage("/basics/n_lower", Damage::WrongClass),
         {{16, {"n_lower", "/basics", "{}"}}}},
        {"n_upper_members_re_im", kPlain, damage("/basics/n_upper", Damage::MemberNames),
         {{16, {"n_upper", "/basics", "{}"}}}},
        {"lattice_vector_1_rank_3", kPlain,
         damage("/basics/reciprocal_lattice_vector_1", Damage::WrongRank),
         {{18, {"3", "reciprocal_lattice_vector_1", "/basics", "{}"}}}},
        {"lattice_vector_2_as_integers", kPlain,
         damage("/basics/reciprocal_lattice_vector_2", Damage::WrongClass),
         {{8, {"reciprocal_lattice_vector_2", "/basics", "{}"}}}},
        {"forward_theta_rank_3", kPlain, damage("/response_forward/theta", Damage::WrongRank),
         {{15, {"3", "theta", "/response_forward", "{}"}}}},
        {"backward_phi_missing", kPlain, omit({"/response_backward/phi"}),
         {{7, {"phi", "/response_backward", "{}"}}}},
        {"forward_orders_R_as_floats", kPlain,
         damage("/response_forward/list_orders_R", Damage::WrongClass),
         {{17, {"list_orders_R", "/response_forward", "{}"}}}},
        {"backward_orders_T_rank_3", kPlain,
         damage("/response_backward/list_orders_T", Damage::WrongRank),
         {{18, {"3", "list_orders_T", "/response_backward", "{}"}}}},
        {"forward_R_far_as_integers", kPlain, damage("/response_forward/R_far", Damage::WrongClass),
         {{13, {"R_far", "/response_forward", "{}"}}}},
        {"forward_T_far_rank_8", kPlain, damage("/response_forward/T_far", Damage::WrongRank),
         {{14, {"7", "8", "T_far", "/response_forward", "{}"}}}},
        {"backward_R_far_members_re_im", kPlain,
         damage("/response_backward/R_far", Damage::MemberNames),
         {{13, {"R_far", "/response_backward", "{}"}}}},
        {"backward_T_far_missing", kPlain, omit({"/response_backward/T_far"}),
         {{7, {"T_far", "/response_backward", "{}"}}}},
        {"wavelength_and_backward_T_far_missing", kPlain,
         omit({"/basics/wavelength", "/response_backward/T_far"}),
         {{7, {"wavelength", "/basics", "{}"}}, {7, {"T_far", "/response_backward", "{}"}}}},
        // Axes first (both sides), then order lists, then far fields.
        {"forward_group_missing", kPlain, omit({"/response_forward"}),
         {{2, {"/response_forward", "dataset", "double_vector", "theta", "{}"}},
          {2, {"/response_forward", "dataset", "double_vector", "phi", "{}"}},
          {2, {"/response_forward", "dataset", "int_matrix", "list_orders_R", "{}"}},
          {2, {"/response_forward", "dataset", "int_matrix", "list_orders_T", "{}"}},
          {2, {"/response_forward", "dataset", "complex<double>_tensor", "R_far", "{}"}},
          {2, {"/response_forward", "dataset", "complex<double>_tensor", "T_far", "{}"}}}},
        {"basics_group_missing", kPlain, omit({"/basics"}),
         {{2, {"/basics", "dataset", "double_vector", "wavelength", "{}"}},
          {2, {"/basics", "dataset", "complex<double>_vector", "n_lower", "{}"}},
          {2, {"/basics", "dataset", "complex<double>_vector", "n_upper", "{}"}},
          {2, {"/basics", "dataset", "double_matrix", "reciprocal_lattice_vector_1", "{}"}},
          {2, {"/basics", "dataset", "double_matrix", "reciprocal_lattice_vector_2", "{}"}}}},

        // ---- Axis samples that are not numbers.
        {"forward_theta_nan", kPlain, [](auto& s) { s.forward.axis1(1) = kNaN; },
         {{150, {not_finite("1", "theta", "/response_forward", "nan")}}}},
        {"backward_phi_nan", kPlain, [](auto& s) { s.backward.axis2(0) = kNaN; },
         {{150, {not_finite("0", "phi", "/response_backward", "nan")}}}},
        {"wavelength_infinite", kPlain, [](auto& s) { s.wavelength(1) = kInf; },
         {{150, {not_finite("1", "wavelength", "/basics", "inf")}}}},
        {"unit_vector_uy_nan", kPlain,
         [](auto& s) {
             // With this type the axes are read under the names used by the unit-vector form, so
             // the NaN in the forward second axis is reported under dataset 'uy'.
             s.angular_data_type = "unit_vector";
             // The comma initializer does not resize, so these counts (3 and 4 samples) must equal
             // the recipe's existing axis lengths.
             s.forward.axis1 << -0.5, 0.0, 0.5;
             // The NaN is sample index 2, which matches the "2" in the expected text; the backward
             // axes stay finite so exactly one message results.
             s.forward.axis2 << -0.5, 0.0, kNaN, 0.5;
             s.backward.axis1 << -0.5, 0.0, 0.5;
             s.backward.axis2 << -0.5, 0.0, 0.2, 0.5;
         },
         {{150, {not_finite("2", "uy", "/response_forward", "nan")}}}},
        {"gridded_parameter_nan", kGridded, [](auto& s) { s.grid_values[0](2) = kNaN; },
         {{150, {not_finite("2", "width", "/gridded", "nan")}}}},

        // ---- Shapes the readers accept but the model does not: the post-load check.
        {"forward_T_far_two_orders_for_three", kPlain,
         [](auto& s) { s.forward.T_far = fixtures::distinct_tensor(1, 2, 3, 4, 2); },
         {{92, {"4", "response_forward/list_orders_T", "3", "2"}}}},

        // ---- Parameter sweeps, read only by their flag.
        {"gridded_parameter_missing", kGridded, omit({"/gridded/height"}),
         {{7, {"height", "/gridded", "{}"}}}},
        {"gridded_names_missing", kGridded, omit({"/gridded/parameter_names"}),
         {{7, {"parameter_names", "/gridded", "{}"}}}},
        {"gridded_names_as_integers", kGridded,
         damage("/gridded/parameter_names", Damage::WrongClass),
         {{11, {"parameter_names", "/gridded", "{}"}}}},
        {"gridded_group_missing", kGridded, omit({"/gridded"}),
         {{2, {"/gridded", "dataset", "string_vector", "parameter_names", "{}"}}}},
        {"scattered_group_missing", kScattered, omit({"/scattered"}),
         {{2, {"/scattered", "dataset", "string_vector", "parameter_names", "{}"}},
          {2, {"/scattered", "dataset", "double_matrix", "parameter_values", "{}"}}}},
        {"scattered_values_rank_3", kScattered,
         damage("/scattered/parameter_values", Damage::WrongRank),
         {{18, {"3", "parameter_values", "/scattered", "{}"}}}},
    };
    return list;
}

// No setup of its own; each Case is one instantiated test.
class LoaderMalformed : public ::testing::TestWithParam<Case> {};

TEST_P(LoaderMalformed, FailsWithTheMessagesThatNameTheFault) {
    const Case& c = GetParam();
    ScratchDir dir;
    // The name makes each case's file distinct and puts it into the messages, where with_path
    // expects it.
    const std::string path = dir.path(std::string(c.name) + ".gswm");
    // The small valid model for this sweep, which the case then changes in one item (or in the
    // listed few).
    GswmFileRecipe recipe = fixtures::small_gswm_recipe(c.sweep);
    c.change(recipe);
    fixtures::write_gswm(path, recipe);

    // A fresh model per load, so no message from an earlier case can leak into this status.
    const GSWM m = loader_test::load(path);
    EXPECT_FALSE(m.get_stat().is_success());
    // Substitutes the real path for "{}" so the expected keywords match the path the loader
    // reports.
    loader_test::expect_messages(m.get_stat(), with_path(c.messages, path));
    // The path is recorded even when the load fails.
    EXPECT_EQ(m.get_filepath(), path);

    // After a flag failure nothing else is read; after a dataset failure everything else is.
    const std::size_t last = c.messages.back().code;
    // Relies on the stopping code being listed last, as in version_missing, where 3 comes before
    // 51.
    if (last == 51 || last == 52 || last == 54) {
        // An empty wavelength vector and forward T_far show that reading stopped at the root
        // attributes.
        EXPECT_EQ(m.get_wave().size(), 0);
        EXPECT_EQ(m.get_f_Tfar().size(), 0);
    } else if (std::string(c.name).find("backward_T_far") == std::string::npos) {
        EXPECT_EQ(m.get_b_Tfar().dimension(4), 3) << "the last far field is read as well";
    }
}

// Names come from Case::name, so every name must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(SingleChange, LoaderMalformed, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures before any HDF5 read.
TEST(LoaderFiles, PathsThatHoldNoModel) {
    ScratchDir dir;
    const std::string missing = dir.path("missing.gswm");
    // A directory under a .gswm name: the path exists but is not a file that can be opened as a
    // model.
    const std::string folder = dir.path("folder.gswm");
    const std::string text = dir.path("text.gswm");
    std::filesystem::create_directory(folder);
    // The temporary stream is destroyed at the end of this statement, so the text is flushed to
    // disk before any load.
    std::ofstream(text) << "not an HDF5 file\n";

    struct FileCase {
        std::string path;
        std::vector<Expected> messages;
    };
    // A missing or empty path fails at once with 50 alone; a folder or a non-HDF5 file gets as far
    // as the first read, of the version attribute (code 1), and then stops with 51.
    const std::vector<FileCase> list = {
        {missing, {{50, {missing}}}},
        {"", {{50, {""}}}},
        {folder, {{1, {"attribute", "string", "version", "/", folder}}, {51, {folder}}}},
        {text, {{1, {"attribute", "string", "version", "/", text}}, {51, {text}}}},
    };
    for (const FileCase& c : list) {
        // Tags every failure in this iteration with its path; the empty path shows as an empty
        // trace.
        SCOPED_TRACE(c.path);
        const GSWM m = loader_test::load(c.path);
        EXPECT_FALSE(m.get_stat().is_success());
        loader_test::expect_messages(m.get_stat(), c.messages);
        // expect_messages drops code 0 messages, so also comparing the full count requires that
        // none were added at all.
        EXPECT_EQ(m.get_stat().get_messages().size(), c.messages.size());
        EXPECT_EQ(m.get_filepath(), c.path);
    }
}

// Unknown angular words still leave the order lists and far fields read, and a missing gridded
// parameter keeps its place with an empty vector.
TEST(LoaderFiles, ReadingGoesOnAfterAFailure) {
    ScratchDir dir;
    {
        const std::string path = dir.path("angular_type_polar.gswm");
        GswmFileRecipe s = fixtures::small_gswm_recipe();
        s.angular_data_type = "polar";
        fixtures::write_gswm(path, s);
        const GSWM m = loader_test::load(path);
        // The table case "angular_type_polar" checks only the messages; this block checks what was
        // still read.
        EXPECT_EQ(m.get_ang_type(), GSWM::UNKNOWN);
        EXPECT_EQ(m.get_f_TheUxKx().size(), 0) << "no axis is read for an unknown type";
        // Order lists are compared whole with the recipe, while far fields are compared by
        // dimensions only.
        EXPECT_EQ(m.get_f_ordT(), s.forward.orders_T);
        EXPECT_EQ(m.get_b_ordR(), s.backward.orders_R);
        EXPECT_EQ(m.get_f_Tfar().dimensions(), s.forward.T_far.dimensions());
        EXPECT_EQ(m.get_b_Rfar().dimensions(), s.backward.R_far.dimensions());
    }
    {
        const std::string path = dir.path("gridded_width_missing.gswm");
        GswmFileRecipe s = fixtures::small_gswm_recipe(fixtures::Sweep::Gridded);
        // Index 0 of the gridded values is width, as the NaN case above shows, so the first
        // parameter is the one removed.
        s.omit.insert("/gridded/width");
        fixtures::write_gswm(path, s);
        const GSWM m = loader_test::load(path);
        EXPECT_FALSE(m.get_stat().is_success());
        // The names dataset still lists both parameters, width included.
        EXPECT_EQ(m.get_grid_names(), s.grid_names);
        // ASSERT stops the test before indexing if the vector does not keep two entries.
        ASSERT_EQ(m.get_grid_values().size(), 2u);
        // The missing parameter stays at its index as an empty vector, so the second parameter's
        // values do not shift down to index 0.
        EXPECT_EQ(m.get_grid_values()[0].size(), 0);
        EXPECT_EQ(m.get_grid_values()[1], s.grid_values[1]);
    }
}

}  // namespace
