// Loading legacy amplitude/phase files (versions "1.0" and "2.0"). Each fixture differs from a
// valid file in one thing; the outcome must be the messages that name it, and a loaded model
// must hold forward transmission only, order (0, 0), with the Jones matrix a e^(i phi) times the
// identity at every cell, wavelength and angle.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "gswm.h"
#include "legacy_file.h"
#include "scratch_dir.h"

namespace {

using fixtures::LegacyFileRecipe;
using cd = std::complex<double>;

constexpr double kPi = 3.141592653589793;
// Non-finite values used to check that amplitude, phase, theta, refractive indices and cell sizes
// are refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives this file's scratch directories their own name prefix.
struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("gorvane-legacy-") {}
};

// Amplitude and phase of the fixtures: every cell, wavelength and angle differs.
double amp2(int c, int w, int t, int p) { return 0.2 + 0.3 * c + 0.1 * w + 0.05 * t + 0.02 * p; }
double phase2(int c, int w, int t, int p) { return -1.0 + 0.7 * c + 0.4 * w + 0.3 * t + 0.9 * p; }
// Version 1.0 has no wavelength axis, so its samples are those of the first wavelength of version
// 2.0.
double amp1(int c, int t, int p) { return amp2(c, 0, t, p); }
double phase1(int c, int t, int p) { return phase2(c, 0, t, p); }

// Version 1.0: two cells, theta (0), phi (0, 1.5), no wavelength. (A single phi sample is
// refused by the model check: legacy models never allow it.)
LegacyFileRecipe v1_recipe() {
    LegacyFileRecipe s;
    s.version = "1.0";
    s.theta = Eigen::VectorXd::Zero(1);
    s.phi = Eigen::Vector2d(0.0, 1.5);
    // The dimensions run cells, theta, phi and must match the axes above: 2 x 1 x 2 gives 4
    // values.
    s.amplitude = fixtures::legacy_array3(2, 1, 2, amp1);
    s.phase = fixtures::legacy_array3(2, 1, 2, phase1);
    // The reciprocal lattice vectors are 2 pi / dx and 2 pi / dy: 4 pi and 8 pi, as checked in
    // Version1ModelHoldsTheLegacyDefaults.
    s.dx = 0.5;
    s.dy = 0.25;
    return s;
}

// Version 2.0: two cells, wavelengths (0.5, 0.6), theta (0, 0.2, 0.4), phi (0, 0.5).
LegacyFileRecipe v2_recipe() {
    LegacyFileRecipe s;
    s.version = "2.0";
    s.wavelength = Eigen::Vector2d(0.5, 0.6);
    s.theta = Eigen::Vector3d(0.0, 0.2, 0.4);
    s.phi = Eigen::Vector2d(0.0, 0.5);
    // The dimensions run cells, wavelengths, theta, phi: 2 x 2 x 3 x 2 gives 24 values, the count
    // named in the size-mismatch message.
    s.amplitude = fixtures::legacy_array4(2, 2, 3, 2, amp2);
    s.phase = fixtures::legacy_array4(2, 2, 3, 2, phase2);
    s.dx = 0.8;
    s.dy = 0.4;
    // n_upper is left unset, so the loaded model falls back to ones without a message.
    s.n_lower = Eigen::Vector2cd(cd(1.5, 0.0), cd(1.45, 0.0));
    return s;
}

// One expected message. The keywords are compared only when the list is not empty.
struct Expected {
    std::size_t code;
    std::vector<std::string> keywords;  // "{}" stands for the fixture's path; none: not compared
};

std::vector<std::wstring> wide(const std::vector<std::string>& v) {
    return GSTAT::keywords_w2ws(v);
}

// The model's messages other than the pipeline's informational ones (code 0), in order.
void expect_messages(const GSTAT& st, const std::vector<Expected>& want, const std::string& path) {
    // Pointers into the status's own message list. Code 0 entries are skipped, so informational
    // remarks never count toward the expected messages.
    std::vector<const GSTAT::Msg*> got;
    for (const GSTAT::Msg& m : st.get_messages())
        if (m.code != 0) got.push_back(&m);
    // ASSERT rather than EXPECT, so the indexed loop below never reads past either vector.
    ASSERT_EQ(got.size(), want.size()) << st.get_message();
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k]->code, want[k].code) << st.get_message();
        if (want[k].keywords.empty()) continue;
        std::vector<std::string> kw = want[k].keywords;
        for (std::string& s : kw)
            if (s == "{}") s = path;
        EXPECT_EQ(got[k]->keywords, wide(kw)) << st.get_message();
    }
}

// base builds a valid recipe; change, when it is not null, spoils it in one way before the file is
// written.
struct Case {
    const char* name;
    LegacyFileRecipe (*base)();
    std::function<void(LegacyFileRecipe&)> change;
    bool success;
    std::vector<Expected> messages;
};

// Names added to the recipe's omit set are left out of the written file; "@version" names the
// version attribute, not a dataset.
auto omit(std::initializer_list<const char*> items) {
    std::vector<std::string> list(items.begin(), items.end());
    return [list](LegacyFileRecipe& s) { s.omit.insert(list.begin(), list.end()); };
}

// Replaces one dataset of the root group by another written by `write`.
auto replace(const char* name, std::function<void(hid_t, const char*)> write) {
    // The dataset is omitted from the normal write, and the edit hook writes the substitute under
    // the same name. The hook is assigned rather than added to, so a recipe can hold only one
    // replacement.
    return [name, write](LegacyFileRecipe& s) {
        s.omit.insert(name);
        s.edit = [name, write](hid_t file) { write(file, name); };
    };
}

// A 1 x 1 x 2 32-bit integer dataset, where the loader expects doubles; the cases expect a type
// message (code 8).
void ints(hid_t file, const char* name) {
    const int v[2] = {0, 1};
    fixtures::dset_raw(file, name, H5T_STD_I32LE, H5T_NATIVE_INT, {1, 1, 2}, v);
}

// The full text expected of a size mismatch. For example, ("amplitude", "12", "2 x 2 x 3 x 2",
// "24") ends with "it holds 12 elements, but the expected tensor (2 x 2 x 3 x 2) holds 24."
std::string mismatch(const std::string& path, const char* name, const char* held,
                     const char* wanted, const char* count) {
    return std::string("Data size mismatch for dataset '") + name + "' in group '/' from file '" +
           path + "': it holds " + held + " elements, but the expected tensor (" + wanted +
           ") holds " + count + ".";
}

// Every case writes the same path and loads it into a fresh model, so no case depends on another
// case's file or model.
TEST(LegacyLoader, TableOfCases) {
    const std::vector<Case> cases = {
        {"version 1.0", v1_recipe, nullptr, true, {}},
        {"no version: read as 1.0 with the attribute message as a remark", v1_recipe,
         omit({"@version"}), true, {{3, {"version", "/", "{}"}}}},
        {"1.0 with a wavelength", v1_recipe,
         [](LegacyFileRecipe& s) { s.wavelength = Eigen::VectorXd::Constant(1, 0.6); }, false,
         {{58, {}}, {53, {"{}"}}}},
        {"1.0 without theta", v1_recipe, omit({"theta"}), true, {{59, {}}}},
        // The default phi is one sample, which the model check refuses for every legacy model.
        {"1.0 without phi", v1_recipe,
         [](LegacyFileRecipe& s) {
             // The data is rebuilt with one phi sample to match the default axis, so the only
             // failure left is the model check (88) that refuses a single phi.
             s.omit.insert("phi");
             s.amplitude = fixtures::legacy_array3(2, 1, 1, amp1);
             s.phase = fixtures::legacy_array3(2, 1, 1, phase1);
         },
         false, {{60, {}}, {88, {"forward"}}}},
        {"1.0 without theta and phi", v1_recipe,
         [](LegacyFileRecipe& s) {
             s.omit.insert({"theta", "phi"});
             s.amplitude = fixtures::legacy_array3(2, 1, 1, amp1);
             s.phase = fixtures::legacy_array3(2, 1, 1, phase1);
         },
         false, {{59, {}}, {60, {}}, {88, {"forward"}}}},
        {"1.0 without theta, two theta samples stored", v1_recipe,
         [](LegacyFileRecipe& s) {
             // Only the amplitude gets two theta samples, against the default theta of one, so a
             // single size mismatch (150) is reported.
             s.omit.insert("theta");
             s.amplitude = fixtures::legacy_array3(2, 2, 2, amp1);
         },
         false, {{59, {}}, {150, {}}, {53, {"{}"}}}},
        {"amplitude just above 1", v1_recipe,
         [](LegacyFileRecipe& s) { s.amplitude.values[1] = 1.0000001; }, false,
         {{56, {"1.000000"}}}},
        {"amplitude exactly 1 and 0", v1_recipe,
         [](LegacyFileRecipe& s) { s.amplitude.values = {1.0, 0.0, 0.0, 1.0}; }, true, {}},
        {"negative amplitude", v1_recipe, [](LegacyFileRecipe& s) { s.amplitude.values[0] = -0.5; },
         false, {{56, {"-0.500000"}}}},
        {"NaN amplitude", v2_recipe, [](LegacyFileRecipe& s) { s.amplitude.values[7] = kNaN; }, false,
         {{56, {}}}},
        {"version 3.0", v2_recipe, [](LegacyFileRecipe& s) { s.version = "3.0"; }, false,
         {{52, {"3.0", "{}"}}}},
        {"missing dx", v1_recipe, omit({"dx"}), false, {{7, {"dx", "/", "{}"}}, {53, {"{}"}}}},
        {"dx stored as text", v1_recipe,
         replace("dx", [](hid_t f, const char* n) { fixtures::dset_strings(f, n, {"0.5"}); }), false,
         {{8, {"dx", "/", "{}"}}, {53, {"{}"}}}},
        {"2.0 theta stored as a 2 x 2 matrix", v2_recipe,
         replace("theta",
                 [](hid_t f, const char* n) { fixtures::dset_matrix(f, n, Eigen::MatrixXd(Eigen::Matrix2d::Zero())); }),
         false, {{15, {"2", "theta", "/", "{}"}}, {150, {}}, {150, {}}, {53, {"{}"}}}},
        {"dx 0", v1_recipe, [](LegacyFileRecipe& s) { s.dx = 0.0; }, false, {{53, {"{}"}}}},
        {"negative dy", v2_recipe, [](LegacyFileRecipe& s) { s.dy = -0.25; }, false, {{53, {"{}"}}}},
        {"NaN dx", v2_recipe, [](LegacyFileRecipe& s) { s.dx = kNaN; }, false, {{53, {"{}"}}}},
        {"infinite dy", v1_recipe, [](LegacyFileRecipe& s) { s.dy = kInf; }, false, {{53, {"{}"}}}},
        {"version 2.0", v2_recipe, nullptr, true, {}},
        {"2.0 without theta: the version remark, the reader's message, both sizes refused",
         v2_recipe, omit({"theta"}), false,
         {{7, {"theta", "/", "{}"}}, {150, {}}, {150, {}}, {53, {"{}"}}}},
        {"2.0 without amplitude", v2_recipe, omit({"amplitude"}), false,
         {{7, {"amplitude", "/", "{}"}}, {53, {"{}"}}}},
        {"2.0 integer phase", v2_recipe, replace("phase", ints), false,
         {{8, {"phase", "/", "{}"}}, {53, {"{}"}}}},
        {"2.0 phase of rank 3", v2_recipe,
         replace("phase",
                 [](hid_t f, const char* n) {
                     // A rank-3 array where rank 2 or 4 is accepted; the message carries both the
                     // accepted ranks and the rank found.
                     const double v[4] = {0, 0, 0, 0};
                     fixtures::dset_raw(f, n, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {1, 2, 2}, v);
                 }),
         false, {{10, {"2 or 4", "3", "phase", "/", "{}"}}, {53, {"{}"}}}},
        {"2.0 amplitude with a phi sample too few", v2_recipe,
         [](LegacyFileRecipe& s) { s.amplitude = fixtures::legacy_array4(2, 2, 3, 1, amp2); },
         false, {{150, {}}, {53, {"{}"}}}},
        {"2.0 phase with another cell count", v2_recipe,
         [](LegacyFileRecipe& s) { s.phase = fixtures::legacy_array4(3, 2, 3, 2, phase2); }, false,
         {{150, {}}, {53, {"{}"}}}},
        {"2.0 without cell types", v2_recipe,
         [](LegacyFileRecipe& s) {
             // Zero cells leave the size checks nothing to mismatch; the expected outcome is code
             // 93 alone.
             s.amplitude = fixtures::legacy_array4(0, 2, 3, 2, amp2);
             s.phase = fixtures::legacy_array4(0, 2, 3, 2, phase2);
         },
         false, {{93, {}}}},
        {"2.0 NaN phase", v2_recipe, [](LegacyFileRecipe& s) { s.phase.values[5] = kNaN; }, false,
         {{150, {"Phase data is not valid. Value nan should be a finite number"}}}},
        {"2.0 infinite n_upper", v2_recipe,
         [](LegacyFileRecipe& s) { s.n_upper = Eigen::Vector2cd(cd(1.0, 0.0), cd(kInf, 0.0)); },
         false, {{150, {}}}},
        {"2.0 NaN theta", v2_recipe, [](LegacyFileRecipe& s) { s.theta(1) = kNaN; }, false,
         {{150, {}}, {53, {"{}"}}}},
        {"2.0 huge amplitude", v2_recipe,
         replace("amplitude",
                 [](hid_t f, const char* n) {
                     // The dataset is chunked and compressed, and no chunk is ever written, so the
                     // file stays small while it claims 2 x 2^40 x 2 x 2 elements. The expected
                     // result is the same size mismatch as a short array, not a read of that many
                     // values.
                     H5Guard guard;
                     // 2^40 theta samples claimed, nothing stored.
                     H5Plist dcpl = fixtures::chunked_deflate({1, 1024, 1, 1});
                     const hsize_t dims[4] = {2, hsize_t(1) << 40, 2, 2};
                     H5Space sp(H5Screate_simple(4, dims, nullptr));
                     H5Dataset d(H5Dcreate2(f, n, H5T_IEEE_F64LE, sp.get(), H5P_DEFAULT,
                                            dcpl.get(), H5P_DEFAULT));
                 }),
         false, {{150, {}}, {53, {"{}"}}}},
    };
    // A single scratch directory serves every case.
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyFileRecipe recipe = c.base();
        // A null change leaves the recipe as the base built it.
        if (c.change) c.change(recipe);
        const std::string path = dir.path("case.h5");
        fixtures::write_legacy(path, recipe);
        GSWM m;
        m.load_h5(path);
        EXPECT_EQ(m.get_stat().is_success(), c.success) << m.get_stat().get_message();
        expect_messages(m.get_stat(), c.messages, path);
        // The path is recorded whether or not the load succeeds.
        EXPECT_EQ(m.get_filepath(), path);
    }
}

TEST(LegacyLoader, MismatchedSizesNameTheDatasetAndBothCounts) {
    ScratchDir dir;
    LegacyFileRecipe recipe = v2_recipe();
    // One phi sample instead of two: 2 x 2 x 3 x 1 = 12 values held against the expected 24.
    recipe.amplitude = fixtures::legacy_array4(2, 2, 3, 1, amp2);
    const std::string path = dir.path("short.h5");
    fixtures::write_legacy(path, recipe);
    GSWM m;
    m.load_h5(path);
    expect_messages(m.get_stat(),
                    {{150, {mismatch(path, "amplitude", "12", "2 x 2 x 3 x 2", "24")}}, {53, {"{}"}}},
                    path);
}

// A version remark (code 0, "[Version: 2.0]") opens the messages when loading fails, and it is
// absent when loading succeeds.
TEST(LegacyLoader, VersionRemarkOnlyWhenTheAxesFail) {
    ScratchDir dir;
    const std::string path = dir.path("v2.h5");
    LegacyFileRecipe recipe = v2_recipe();
    // Without phi, the version 2.0 axes cannot be read, which triggers the remark.
    recipe.omit.insert("phi");
    fixtures::write_legacy(path, recipe);
    GSWM m;
    m.load_h5(path);
    ASSERT_FALSE(m.get_stat().get_messages().empty());
    const GSTAT::Msg& first = m.get_stat().get_messages()[0];
    EXPECT_EQ(first.code, 0u);
    EXPECT_EQ(first.keywords, wide({"[Version: 2.0]"}));

    // The valid file is written over the same path, so the second load runs on a good file.
    fixtures::write_legacy(path, v2_recipe());
    GSWM ok;
    ok.load_h5(path);
    ASSERT_TRUE(ok.get_stat().is_success()) << ok.get_stat().get_message();
    for (const GSTAT::Msg& msg : ok.get_stat().get_messages())
        EXPECT_NE(msg.keywords, wide({"[Version: 2.0]"}));
}

TEST(LegacyLoader, MissingEmptyTruncatedAndForeignFilesFailWithoutCrashing) {
    ScratchDir dir;
    const std::string missing = dir.path("missing.h5");
    GSWM m;
    m.load_h5(missing);
    EXPECT_FALSE(m.get_stat().is_success());
    expect_messages(m.get_stat(), {{50, {"{}"}}}, missing);

    const std::string empty = dir.path("empty.h5");
    // A zero-byte file: the version attribute cannot be read, so the version in the last message
    // is the empty string.
    std::ofstream(empty).close();
    GSWM e;
    e.load_h5(empty);
    expect_messages(e.get_stat(),
                    {{1, {"attribute", "string", "version", "/", "{}"}}, {51, {"{}"}}, {52, {"", "{}"}}},
                    empty);

    const std::string whole = dir.path("whole.h5");
    fixtures::write_legacy(whole, v2_recipe());
    const auto size = std::filesystem::file_size(whole);
    // Cuts at half the file, 64 bytes short of the end, and the first 512 bytes. Only failure is
    // required, not any particular message.
    for (auto keep : {size / 2, size - 64, std::uintmax_t(512)}) {
        SCOPED_TRACE(keep);
        const std::string cut = dir.path("cut.h5");
        // Removed first: mingw's copy_file takes two files without inode numbers for one.
        std::filesystem::remove(cut);
        // copy_file with default options fails when the target exists, so each pass relies on the
        // removal above.
        std::filesystem::copy_file(whole, cut);
        std::filesystem::resize_file(cut, keep);
        GSWM t;
        t.load_h5(cut);
        EXPECT_FALSE(t.get_stat().is_success()) << t.get_stat().get_message();
    }

    GSWM folder;
    // Only failure is required for this path, whatever the messages say.
    folder.load_h5(dir.path(""));
    EXPECT_FALSE(folder.get_stat().is_success());
}

TEST(LegacyLoader, Version1ModelHoldsTheLegacyDefaults) {
    ScratchDir dir;
    const std::string path = dir.path("v1.h5");
    fixtures::write_legacy(path, v1_recipe());
    GSWM m;
    m.load_h5(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();

    EXPECT_EQ(m.get_version(), "1.0");
    // Version 1.0 files carry none of these settings, so each value checked below is the loader's
    // fixed default.
    EXPECT_EQ(m.get_track_id(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(m.get_ang_type(), GSWM::SPHERICAL);
    EXPECT_EQ(m.get_pol_data_basis(), "SP");
    EXPECT_EQ(m.get_pol_interp_basis(), "SP");
    EXPECT_FALSE(m.is_pol_interp_XY());
    EXPECT_TRUE(m.is_incl_gridded());
    EXPECT_FALSE(m.is_incl_scattered());
    EXPECT_FALSE(m.is_lat_vec_varies());
    EXPECT_FALSE(m.is_interp_ang());
    EXPECT_FALSE(m.is_interp_wave());
    EXPECT_TRUE(m.is_interp_par());
    EXPECT_FALSE(m.is_lossless());
    EXPECT_FALSE(m.is_allow_single_phi());

    ASSERT_EQ(m.get_wave().size(), 1);
    // The single default wavelength; version 1.0 stores none.
    EXPECT_EQ(m.get_wave()(0), 0.99);
    EXPECT_EQ(m.get_n_lower(), Eigen::VectorXcd::Ones(1));
    EXPECT_EQ(m.get_n_upper(), Eigen::VectorXcd::Ones(1));
    // dx 0.5 and dy 0.25 micrometres.
    EXPECT_EQ(m.get_reci_lat_vec_1(), (Eigen::MatrixXd(1, 2) << 4 * kPi, 0.0).finished());
    // 2 pi / 0.25 = 8 pi along the second axis.
    EXPECT_EQ(m.get_reci_lat_vec_2(), (Eigen::MatrixXd(1, 2) << 0.0, 8 * kPi).finished());
    EXPECT_EQ(m.get_grid_names(), std::vector<std::string>{"Cell_type"});
    ASSERT_EQ(m.get_grid_values().size(), 1u);
    // One grid, "Cell_type", with one value per cell: 0 and 1 for the two cells.
    EXPECT_EQ(m.get_grid_values()[0], Eigen::Vector2d(0.0, 1.0));
    EXPECT_EQ(m.get_num_cell_types(), 2);

    // Forward transmission holds the single order (0, 0); all the other order tables and backward
    // angle axes are empty.
    EXPECT_EQ(m.get_f_ordT(), Eigen::MatrixXi::Zero(1, 2));
    EXPECT_EQ(m.get_f_ordR().size(), 0);
    EXPECT_EQ(m.get_b_ordR().size(), 0);
    EXPECT_EQ(m.get_b_ordT().size(), 0);
    EXPECT_EQ(m.get_b_TheUxKx().size(), 0);
    EXPECT_EQ(m.get_b_PhiUyKy().size(), 0);

    ASSERT_EQ(m.get_f_TheUxKx(), Eigen::VectorXd::Zero(1));
    ASSERT_EQ(m.get_f_PhiUyKy(), Eigen::Vector2d(0.0, 1.5));
    for (int c = 0; c < 2; ++c)
        for (int p = 0; p < 2; ++p) {
            // std::polar(a, phi) is a e^(i phi). For c = 1, p = 1: a = 0.2 + 0.3 + 0.02 = 0.52 and
            // phi = -1 + 0.7 + 0.9 = 0.6.
            const cd want = std::polar(amp1(c, 0, p), phase1(c, 0, p));
            const Eigen::Matrix2cd jm = m.get_WTP_JM(c, 0, 0, p, 0, GSWM::FORWARD, GSWM::TRANSMISSION);
            // The Frobenius norm of the difference bounds every entry, so the diagonal must match
            // and the off-diagonal entries must vanish.
            EXPECT_LT((jm - want * Eigen::Matrix2cd::Identity()).norm(), 1e-12) << c << " " << p;
        }
}

TEST(LegacyLoader, Version2TransmitsDiagonalAmplitudePhaseAtEveryCellWavelengthAndAngle) {
    ScratchDir dir;
    const std::string path = dir.path("v2.h5");
    const LegacyFileRecipe recipe = v2_recipe();
    fixtures::write_legacy(path, recipe);
    GSWM m;
    m.load_h5(path);
    ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
    EXPECT_EQ(m.get_version(), "2.0");
    EXPECT_EQ(m.get_wave(), recipe.wavelength);
    EXPECT_EQ(m.get_f_TheUxKx(), recipe.theta);
    EXPECT_EQ(m.get_f_PhiUyKy(), recipe.phi);
    EXPECT_EQ(m.get_n_lower(), recipe.n_lower);
    EXPECT_EQ(m.get_n_upper(), Eigen::VectorXcd::Ones(2));  // absent: 1, without a message
    // 2 pi / 0.8 = 2.5 pi and 2 pi / 0.4 = 5 pi.
    EXPECT_EQ(m.get_reci_lat_vec_1(), (Eigen::MatrixXd(1, 2) << 2 * kPi / 0.8, 0.0).finished());
    EXPECT_EQ(m.get_reci_lat_vec_2(), (Eigen::MatrixXd(1, 2) << 0.0, 2 * kPi / 0.4).finished());
    EXPECT_EQ(m.get_grid_values()[0], Eigen::Vector2d(0.0, 1.0));

    // Through the far-field look-up at sample points: (0, 0) is the only order, and S and P
    // pass with the same complex factor a e^(i phi) and without crossing.
    Eigen::MatrixXi ord00 = Eigen::MatrixXi::Zero(1, 2);
    for (int c = 0; c < 2; ++c)
        for (int w = 0; w < 2; ++w)
            for (int t = 0; t < 3; ++t)
                for (int p = 0; p < 2; ++p) {
                    // The trace names the sample, since the loops hold many expectations.
                    SCOPED_TRACE(testing::Message() << c << w << t << p);
                    const cd want = std::polar(amp2(c, w, t, p), phase2(c, w, t, p));
                    for (int in = 0; in < 2; ++in) {
                        // in selects the first or the second polarisation as a unit input vector.
                        const Eigen::Vector2cd inPol = in == 0 ? Eigen::Vector2cd(1.0, 0.0)
                                                               : Eigen::Vector2cd(0.0, 1.0);
                        const Eigen::MatrixXi* order = &ord00;
                        Eigen::MatrixXcd data;
                        // The look-up is queried exactly at stored samples, so the answer must
                        // match the stored value to 1e-12.
                        ASSERT_TRUE(m.get_far_WTP(recipe.wavelength(w), recipe.theta(t), recipe.phi(p), c,
                                                  order, inPol, GSWM::FORWARD, GSWM::TRANSMISSION,
                                                  data, true)
                                        .is_success());
                        ASSERT_EQ(data.rows(), 1);
                        // The incoming polarisation picks up the factor a e^(i phi), and the other
                        // output component must be exactly zero.
                        EXPECT_LT(std::abs(data(0, in) - want), 1e-12);
                        EXPECT_EQ(data(0, 1 - in), cd(0.0, 0.0));
                    }
                }
    // -1 marks an order that is absent: here reflection, backward travel, and any order other than
    // (0, 0).
    EXPECT_EQ(m.get_order_idx(0, 0, GSWM::FORWARD, GSWM::REFLECTION), -1);
    EXPECT_EQ(m.get_order_idx(0, 0, GSWM::BACKWARD, GSWM::TRANSMISSION), -1);
    EXPECT_EQ(m.get_order_idx(1, 0, GSWM::FORWARD, GSWM::TRANSMISSION), -1);
}

}  // namespace
