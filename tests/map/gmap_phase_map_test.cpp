// Phase maps and map building. A phase-map file gives node pitches in micrometres and a one-based
// cell type per node, stored (y nodes, x nodes) - the opposite order to a .gmap file. Building
// a map places at every node the cell type whose phase of one order lies nearest to a desired
// phase profile. Every refusal leaves the map as it was.
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gm.h"
#include "gmap.h"
#include "gmap_file.h"
#include "h5write.h"
#include "map_support.h"
#include "model_builder.h"
#include "phase_map_file.h"

namespace {

using Codes = std::vector<std::size_t>;
using fixtures::PhaseMapFileRecipe;
using gorvane_test::vec;
using maptest::codes;
using maptest::nodes;

// NaN stands in below for a pitch, an order and a profile node that are not numbers.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = maptest::kPi;
// The code 0 information a phase-map load reports when it falls back from meta_atom_map to
// phase_index_map.
const char* const kNoMetaAtoms = "[DebugInfo] No meta_atom_map detected, try phase_index_map.";

// Loads a file into a default map with load_h5. The tests show that the map keeps both the status
// and the path, even when the load fails.
GMAP loaded(const std::string& path) {
    GMAP m;
    m.load_h5(path);
    return m;
}

// Fields a failed load or build must leave as a default map has them.
void expect_untouched(const GMAP& m) {
    EXPECT_EQ(m.get_map_type(), "");
    EXPECT_EQ(m.get_rect_cell_type_map().size(), 0);
    EXPECT_EQ(m.get_rect_dx(), 0.0);
    EXPECT_EQ(m.get_rect_dy(), 0.0);
    EXPECT_TRUE(m.get_rect_par_names().empty());
    // Compared with a fresh map's track id rather than a literal, so the check holds for whatever
    // a default GMAP gives.
    EXPECT_EQ(m.get_gswm_track_id(), GMAP().get_gswm_track_id());
}

TEST(PhaseMapFile, RowsAreYNodesAndColumnsXNodes) {
    struct Case {
        const char* what;
        Eigen::MatrixXi atoms;     // as stored: (y nodes, x nodes)
        Eigen::MatrixXi expected;  // the map: one less, 0 becomes -1 (no cell)
    };
    const std::vector<Case> cases = {
        {"(Ny, Nx) = (2, 3)", nodes(2, 3, {1, 2, 0,
                                          3, 1, 2}),
         nodes(2, 3, {0, 1, -1,
                      2, 0, 1})},
        {"(Ny, Nx) = (3, 5)", nodes(3, 5, {1, 1, 1, 1, 2,
                                          1, 1, 1, 1, 1,
                                          4, 1, 1, 1, 1}),
         nodes(3, 5, {0, 0, 0, 0, 1,
                      0, 0, 0, 0, 0,
                      3, 0, 0, 0, 0})},
    };
    maptest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseMapFileRecipe s;
        // Pitches are in micrometres: 0.5 um and 0.25 um become 0.0005 mm and 0.00025 mm.
        s.dx = 0.5;
        s.dy = 0.25;
        s.atoms = c.atoms;
        // Every case reuses one file name, and write_phase_map replaces the earlier file.
        const std::string path = dir.file("phase.h5");
        fixtures::write_phase_map(path, s);
        const GMAP m = loaded(path);
        ASSERT_TRUE(m.get_stat().is_success()) << m.get_stat().get_message();
        EXPECT_TRUE(m.get_stat().get_messages().empty()) << m.get_stat().get_message();
        EXPECT_EQ(m.get_rect_cell_type_map(), c.expected);
        // The counts come straight from the stored matrix, rows as y nodes and columns as x nodes,
        // with no transpose.
        const int nx = static_cast<int>(c.atoms.cols()), ny = static_cast<int>(c.atoms.rows());
        EXPECT_EQ(m.get_rect_Nx(), nx);
        EXPECT_EQ(m.get_rect_Ny(), ny);
        // Micrometres in the file, millimetres in the map; centred on the origin.
        EXPECT_DOUBLE_EQ(m.get_rect_dx(), 0.0005);
        EXPECT_DOUBLE_EQ(m.get_rect_dy(), 0.00025);
        EXPECT_EQ(m.get_rect_cx(), 0.0);
        EXPECT_EQ(m.get_rect_cy(), 0.0);
        // For the (2, 3) case nx = 3, so x spans from -(3 - 1) * 0.0005 / 2 = -0.0005 to 0.0005
        // mm.
        EXPECT_DOUBLE_EQ(m.get_rect_xmin(), -(nx - 1) * 0.0005 / 2);
        EXPECT_DOUBLE_EQ(m.get_rect_xmax(), (nx - 1) * 0.0005 / 2);
        EXPECT_DOUBLE_EQ(m.get_rect_ymin(), -(ny - 1) * 0.00025 / 2);
        EXPECT_DOUBLE_EQ(m.get_rect_ymax(), (ny - 1) * 0.00025 / 2);
        EXPECT_EQ(m.get_map_type(), "rect");
        EXPECT_EQ(m.get_gswm_track_id(), "00000000-0000-0000-0000-000000000000");
        EXPECT_FALSE(m.is_interp_spatial());
        EXPECT_TRUE(m.is_cell_same_as_gswm());
        EXPECT_EQ(m.get_rect_par_names(), std::vector<std::string>{"Cell_type"});
        // One row per cell type up to the largest the map names.
        EXPECT_EQ(m.get_rect_par_values(), Eigen::MatrixXd::Zero(c.expected.maxCoeff() + 1, 1));
        // The map keeps the path it was loaded from.
        EXPECT_EQ(m.get_filepath(), path);
    }
}

TEST(PhaseMapFile, TheSameDatasetInACellMapFileIsTransposed) {
    // A (2, 3) dataset: a phase map of 2 y rows, but a .gmap map of 3 y rows.
    maptest::TempDir dir;
    // The values 1 to 6 let every position of the transpose be told apart.
    const Eigen::MatrixXi stored = nodes(2, 3, {1, 2, 3,
                                                4, 5, 6});
    PhaseMapFileRecipe p;
    p.atoms = stored;
    fixtures::write_phase_map(dir.file("phase.h5"), p);
    fixtures::GmapFileRecipe g;
    // A placeholder map that the edit below replaces with the stored dataset.
    g.cell_type_map = nodes(1, 1, {0});
    // Runs on the open file after the recipe is written and overwrites /rect_map/cell_type_map.
    g.edit = [&](hid_t file) {
        H5Group grp = fixtures::open_group(file, "/rect_map");
        fixtures::dset_rows_int(grp.get(), "cell_type_map", stored);
    };
    fixtures::write_gmap(dir.file("cells.gmap"), g);

    const GMAP phase = loaded(dir.file("phase.h5"));
    GMAP cells;
    cells.load_gswm(dir.file("cells.gmap"));
    ASSERT_TRUE(phase.get_stat().is_success()) << phase.get_stat().get_message();
    ASSERT_TRUE(cells.get_stat().is_success()) << cells.get_stat().get_message();
    // The phase map keeps the (2, 3) shape, with each value one less.
    EXPECT_EQ(phase.get_rect_cell_type_map(), (stored.array() - 1).matrix());
    // The .gmap map is the transpose, 3 rows by 2 columns, with its values unshifted.
    EXPECT_EQ(cells.get_rect_cell_type_map(), stored.transpose());
}

TEST(PhaseMapFile, PhaseIndexMapStandsInForAMissingMetaAtomMap) {
    maptest::TempDir dir;
    PhaseMapFileRecipe s;
    s.atoms = nodes(1, 2, {2, 1});
    // Only phase_index_map is written, not meta_atom_map.
    s.map_name = "phase_index_map";
    fixtures::write_phase_map(dir.file("p.h5"), s);
    const GMAP m = loaded(dir.file("p.h5"));
    EXPECT_TRUE(m.get_stat().is_success());
    // The load still succeeds, with the single code 0 information.
    EXPECT_EQ(codes(m.get_stat()), Codes{0});
    EXPECT_EQ(m.get_stat().get_message(), kNoMetaAtoms);
    // {2, 1}, each less one, is {1, 0}.
    EXPECT_EQ(m.get_rect_cell_type_map(), nodes(1, 2, {1, 0}));

    // With neither: the information, the reader's message for the stand-in only, and 37.
    s.map_name = "";
    const std::string path = dir.file("none.h5");
    fixtures::write_phase_map(path, s);
    const GMAP none = loaded(path);
    EXPECT_FALSE(none.get_stat().is_success());
    // Code 0 for the fallback, 7 for the dataset that cannot be opened and 37 for the failed read
    // of required data, as the message below spells out.
    EXPECT_EQ(codes(none.get_stat()), (Codes{0, 7, 37}));
    EXPECT_EQ(none.get_stat().get_message(),
              std::string(kNoMetaAtoms) + "\nCannot open dataset 'phase_index_map' in group '/' "
              "from file '" + path + "'\nFailed to read all required data in " + path);
    expect_untouched(none);
}

TEST(PhaseMapFile, BadFilesFailWithTheirMessagesAndChangeNothing) {
    maptest::TempDir dir;
    // Each case starts from a valid 2 x 2 map and changes one thing.
    const auto base = [] {
        PhaseMapFileRecipe s;
        s.atoms = nodes(2, 2, {1, 2, 2, 1});
        return s;
    };
    struct Case {
        const char* what;
        std::function<void(PhaseMapFileRecipe&)> change;
        Codes expected;  // whole list, or only its last code when `last_only`
        bool last_only = false;
    };
    const std::vector<Case> cases = {
        {"pitch is not a number", [](auto& s) { s.dx = kNaN; }, {150}},
        {"negative pitch", [](auto& s) { s.dy = -0.25; }, {150}},
        {"zero pitch", [](auto& s) { s.dx = 0.0; }, {150}},
        {"pitch missing",
         [](auto& s) { s.edit = [](hid_t f) { fixtures::remove_link(f, "dx"); }; }, {7, 37}},
        {"pitch stored as an integer",
         [](auto& s) {
             s.edit = [](hid_t f) {
                 const int one = 1;
                 // A scalar integer dataset for dy gives code 8 and then 37.
                 fixtures::dset_raw(f, "dy", H5T_STD_I32LE, H5T_NATIVE_INT, {}, &one);
             };
         },
         {8, 37}},
        {"pitch of two values",
         [](auto& s) { s.edit = [](hid_t f) { fixtures::dset_vector(f, "dx", vec({0.5, 0.5})); }; },
         {9, 37}},
        {"empty map", [](auto& s) { s.atoms = Eigen::MatrixXi(0, 0); }, {92, 92}},
        {"map without rows", [](auto& s) { s.atoms = Eigen::MatrixXi(0, 4); }, {92}},
        {"every node below -1 after the shift", [](auto& s) { s.atoms = nodes(1, 2, {-3, -1}); },
         {40}},
        // A huge index must not ask for a parameter table of gigabytes.
        {"huge cell index", [](auto& s) { s.atoms = nodes(1, 2, {1, 1 << 30}); }, {41}},
        {"map of strings",
         [](auto& s) {
             // Strings, a rank 3 map and a huge declared size all give 0, 7, 37. These are the
             // codes of a file with neither map, so an unreadable meta_atom_map is handled like a
             // missing one.
             s.edit = [](hid_t f) { fixtures::dset_strings(f, "meta_atom_map", {"a", "b"}); };
         },
         {0, 7, 37}},
        {"map of rank 3",
         [](auto& s) {
             s.edit = [](hid_t f) {
                 // Eight ones, written as a 2 x 2 x 2 dataset.
                 const int v[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                 fixtures::dset_raw(f, "meta_atom_map", H5T_STD_I32LE, H5T_NATIVE_INT, {2, 2, 2}, v);
             };
         },
         {0, 7, 37}},
        {"map of huge declared size",
         [](auto& s) {
             s.edit = [](hid_t f) {
                 H5Guard guard;
                 // The recipe's map is removed first, so the huge dataset takes its name.
                 fixtures::remove_link(f, "meta_atom_map");
                 // Each dimension is 2^40. One-element chunks let HDF5 create the dataset without
                 // writing any data, so the file stays small while its declared size is vast.
                 const hsize_t dims[2] = {1ull << 40, 1ull << 40}, chunk[2] = {1, 1};
                 H5Plist dcpl(H5Pcreate(H5P_DATASET_CREATE));
                 H5Pset_chunk(dcpl.get(), 2, chunk);
                 H5Space sp(H5Screate_simple(2, dims, nullptr));
                 H5Dataset d(H5Dcreate2(f, "meta_atom_map", H5T_STD_I32LE, sp.get(), H5P_DEFAULT,
                                        dcpl.get(), H5P_DEFAULT));
                 // Without this throw a failed create would leave a file with no map, which fails
                 // with the same codes and would hide the problem.
                 if (!d.valid()) throw fixtures::H5WriteError("huge dataset");
             };
         },
         {0, 7, 37}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseMapFileRecipe s = base();
        c.change(s);
        const std::string path = dir.file("bad.h5");
        fixtures::write_phase_map(path, s);
        const GMAP m = loaded(path);
        EXPECT_FALSE(m.get_stat().is_success());
        const Codes got = codes(m.get_stat());
        // With last_only set, only the final code is compared.
        if (c.last_only) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), c.expected.back()) << m.get_stat().get_message();
        } else {
            EXPECT_EQ(got, c.expected) << m.get_stat().get_message();
        }
        // A refusal leaves every field at its default, yet the map still records the path.
        expect_untouched(m);
        EXPECT_EQ(m.get_filepath(), path);
    }
}

TEST(PhaseMapFile, PathsThatAreNoReadableFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX FIFOs: a Windows pipe is no file-system entry a loader could be handed";
#endif
    maptest::TempDir dir;
    PhaseMapFileRecipe s;
    s.atoms = nodes(2, 2, {1, 2, 2, 1});
    const std::string good = dir.file("good.h5");
    fixtures::write_phase_map(good, s);
    // Truncated: the first half of a valid file.
    const std::string cut = dir.file("cut.h5");
    // The copy keeps only the first half of a valid file's bytes.
    std::filesystem::copy_file(good, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(good) / 2);
    const std::string empty = dir.file("empty.h5");
    std::filesystem::copy_file(good, empty);
    // The copy is cut to zero bytes.
    std::filesystem::resize_file(empty, 0);
    const std::string fifo = dir.file("fifo.h5");
    // A named pipe in the temporary directory; ASSERT because the FIFO case below needs it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::size_t last;
    };
    // A missing file, an empty path, the path dir.file gives for an empty name and the FIFO end
    // with code 35. The truncated and empty files exist but cannot be read, and end with 37.
    for (const Case& c : {Case{dir.file("absent.h5"), 35}, Case{"", 35}, Case{dir.file(""), 35},
                          Case{fifo, 35}, Case{cut, 37}, Case{empty, 37}}) {
        SCOPED_TRACE(c.path);
        const GMAP m = loaded(c.path);
        EXPECT_FALSE(m.get_stat().is_success());
        ASSERT_FALSE(m.get_stat().get_messages().empty());
        EXPECT_EQ(codes(m.get_stat()).back(), c.last) << m.get_stat().get_message();
        // Only code 35 has a fixed text, and it names the path as given.
        if (c.last == 35) {
            EXPECT_EQ(m.get_stat().get_message(), "File " + c.path + " does not exist.");
        }
        expect_untouched(m);
    }
}

// ---- Building a map --------------------------------------------------------------------------

// Four cell types of one gridded parameter; forward transmitted orders (0,0) and (1,0). At the
// samples wave 0.6, theta 0.3, phi 0 (indices 1, 1, 1) the SS element of order (0,0) is 0.9
// times 1, i, -1, -i: phases 0, pi/2, pi and (wrapped) 3 pi/2, all exact, so that pi/4 lies
// exactly between the first two. At every other sample the phases step by 0.1 only, so a look-up
// at the wrong samples gives another map. Order (1,0) has the negated phases.
gorvane_test::ModelRecipe phase_model_recipe() {
    gorvane_test::ModelRecipe s = gorvane_test::valid_recipe();
    // One gridded parameter, width, with one value per cell type.
    s.incl_gridded = true;
    s.grid_names = {"width"};
    s.grid_values = {vec({0.1, 0.2, 0.3, 0.4})};
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.f_ordT = gorvane_test::orders({{0, 0}, {1, 0}});
    // The generator is called per cell c, sample indices w, a and b, and order r, for four cells.
    gorvane_test::fill_far(s, 4, [](int c, int w, int a, int b, int r) {
        const std::complex<double> quarter[4] = {{0.9, 0}, {0, 0.9}, {-0.9, 0}, {0, -0.9}};
        // Quarter turns only at indices 1, 1, 1; elsewhere the phases are 0, 0.1, 0.2 and 0.3 for
        // cells 0 to 3.
        std::complex<double> e = (w == 1 && a == 1 && b == 1) ? quarter[c] : std::polar(0.9, 0.1 * c);
        // Conjugation negates the phase for order (1, 0).
        if (r == 1) e = std::conj(e);
        Eigen::Matrix2cd j;
        // A diagonal Jones matrix with e and half of e.
        j << e, 0.0, 0.0, 0.5 * e;
        return j;
    });
    return s;
}

TEST(BuildMap, NearestPhaseWithTiesToTheLowerCell) {
    const GSWM model = gorvane_test::make_model(phase_model_recipe());
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
    struct Case {
        const char* what;
        std::array<double, 2> order;
        Eigen::MatrixXd profile;
        Eigen::MatrixXi expected;
    };
    // The cells expected for order (0,0): 0 goes to cell 0, and pi/4 ties between cells 0 and 1
    // and goes to 0. 1.4 is nearest pi/2, giving cell 1; 4.4 is nearest 3 pi/2, giving 3; 3.1 is
    // nearest pi, giving 2; and NaN gives -1.
    Eigen::MatrixXd profile(2, 3);
    // pi/4 lies exactly between the phases 0 and pi/2.
    profile << 0.0, kPi / 4, 1.4,
               4.4, 3.1, kNaN;
    Eigen::MatrixXd row(1, 3);
    row << 0.0, 1.4, 4.4;
    // Values far outside 0 to 3 pi/2 still pick a cell, 0 and 3 here.
    Eigen::MatrixXd far_off(1, 2);
    far_off << -100.0, 100.0;
    const std::vector<Case> cases = {
        {"order (0,0): phases 0, pi/2, pi, 3 pi/2", {0, 0}, profile,
         nodes(2, 3, {0, 0, 1,
                      3, 2, -1})},
        // Falling phases 0, -pi/2, -pi, -3 pi/2, shifted to 3 pi/2, pi, pi/2, 0.
        {"order (1.9, -0.2) is order (1,0)", {1.9, -0.2}, row, nodes(1, 3, {3, 2, 0})},
        {"beyond the table's ends", {0, 0}, far_off, nodes(1, 2, {0, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GMAP m;
        // Wave 0.58, theta 0.2 and phi 0.1 lie off the samples 0.6, 0.3 and 0. The expected maps
        // use the quarter-turn phases, so the look-up must land on indices 1, 1, 1.
        const GSTAT st = m.build_map(GSWM::FORWARD, GSWM::TRANSMISSION, 0.58, 0.2, 0.1, c.order,
                                     "SS", c.profile, model);
        ASSERT_TRUE(st.is_success()) << st.get_message();
        EXPECT_EQ(m.get_rect_cell_type_map(), c.expected);
    }
}

TEST(BuildMap, FieldsOfTheBuiltMap) {
    const GSWM model = gorvane_test::make_model(phase_model_recipe());
    // A map whose own load failed keeps that status: building reports through its result only.
    GMAP m;
    m.load_h5("");
    ASSERT_EQ(codes(m.get_stat()), Codes{35});
    // A zero 2 x 3 profile gives Nx = 3 and Ny = 2.
    Eigen::MatrixXd profile = Eigen::MatrixXd::Zero(2, 3);
    const GSTAT st = m.build_map(GSWM::FORWARD, GSWM::TRANSMISSION, 0.6, 0.3, 0.0, {0, 0}, "SS",
                                 profile, model);
    ASSERT_TRUE(st.is_success()) << st.get_message();
    // The map's own status still holds only the load's code 35.
    EXPECT_EQ(codes(m.get_stat()), Codes{35});
    ASSERT_EQ(codes(st), Codes{0});
    // The keyword of the single message carries the grid summary: xmin = -(3 - 1) * 0.001 / 2 =
    // -0.001 and ymax = (2 - 1) * 0.001 / 2 = 0.0005.
    EXPECT_EQ(st.get_messages()[0].keywords[0],
              L"Successfully built rect map with follwoing data\n"
              L"rect_cx, rect_cy: 0, 0\n"
              L"rect_dx, rect_dy: 0.001, 0.001\n"
              L"rect_xmin, rect_xmax: -0.001, 0.001\n"
              L"rect_ymin, rect_ymax: -0.0005, 0.0005\n"
              L"Nx, Ny: 3, 2\n"
              L"gswm.get_reci_lat_vec_1_norm(0): 6.28319\n"
              L"gswm.get_reci_lat_vec_2_norm(0): 6.28319\n");
    EXPECT_EQ(m.get_map_type(), "rect");
    // A built map reports version 3.0 and takes the model's track id.
    EXPECT_EQ(m.get_version(), "3.0");
    EXPECT_EQ(m.get_gswm_track_id(), model.get_track_id());
    EXPECT_FALSE(m.is_interp_spatial());
    EXPECT_TRUE(m.is_cell_same_as_gswm());
    // The parameter names come from the model's gridded parameter.
    EXPECT_EQ(m.get_rect_par_names(), std::vector<std::string>{"width"});
    // Pitch = lattice period 2 pi / |G| = 1 um = 0.001 mm.
    EXPECT_DOUBLE_EQ(m.get_rect_dx(), 0.001);
    EXPECT_DOUBLE_EQ(m.get_rect_dy(), 0.001);
    EXPECT_DOUBLE_EQ(m.get_rect_xmin(), -0.001);
    EXPECT_DOUBLE_EQ(m.get_rect_ymax(), 0.0005);
    // The built map belongs to its model.
    EXPECT_TRUE(GM::check_format_validity_general(model, GMAPTestAccess::build([&] {
                    GMAPTestAccess::Grid g;
                    g.track_id = m.get_gswm_track_id();
                    g.dx = m.get_rect_dx();
                    g.dy = m.get_rect_dy();
                    g.nodes = m.get_rect_cell_type_map();
                    return g;
                }())).is_success());
}

TEST(BuildMap, ASingleAzimuthExpandedAtNormalIncidence) {
    // One measured azimuth at normal incidence, answered at every sample of the phi axis: an
    // isotropic cell's SS phase is the same at every azimuth.
    gorvane_test::ModelRecipe s = phase_model_recipe();
    // Lets the model hold a single phi sample.
    s.allow_single_phi = true;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        // For both sides, axis1 and axis2 shrink to the single value 0.
        s.axis1(fb) = vec({0.0});
        s.axis2(fb) = vec({0.0});
    }
    gorvane_test::fill_far(s, 4, [](int c, int, int, int, int) {
        // Cell c has phase 1.5 c on the diagonal, that is 0, 1.5, 3 and 4.5, which matches the
        // profile exactly.
        return Eigen::Matrix2cd(Eigen::Matrix2cd::Identity() * std::polar(1.0, 1.5 * c));
    });
    const GSWM model = gorvane_test::make_model(s);
    ASSERT_TRUE(model.get_stat().is_success()) << model.get_stat().get_message();
    // The model must have expanded its lone phi sample before the map can be asked for any phi.
    ASSERT_TRUE(model.is_phi_expanded(GSWM::FORWARD));
    Eigen::MatrixXd profile(1, 4);
    profile << 0.0, 1.5, 3.0, 4.5;
    // The phi values include -3 and pi, away from the measured 0; each must give cells 0 to 3 in
    // order.
    for (double phi : {-3.0, 0.0, 1.0, kPi}) {
        SCOPED_TRACE(phi);
        GMAP m;
        const GSTAT st = m.build_map(GSWM::FORWARD, GSWM::TRANSMISSION, 0.6, 0.0, phi, {0, 0},
                                     "SS", profile, model);
        ASSERT_TRUE(st.is_success()) << st.get_message();
        EXPECT_EQ(m.get_rect_cell_type_map(), nodes(1, 4, {0, 1, 2, 3}));
    }
}

TEST(BuildMap, RefusalsLeaveTheMapUnchanged) {
    // Models that their own check would refuse are not post-processed; their order tables are
    // built so that the order look-up works.
    const auto unchecked = [](const gorvane_test::ModelRecipe& s) {
        // The model is made without post-processing, and build_cheat_sheet then prepares its order
        // tables.
        GSWM m = gorvane_test::make_model(s, /*postprocess=*/false);
        m.build_cheat_sheet();
        return m;
    };
    struct Case {
        const char* what;
        std::function<GSWM()> model;
        std::array<double, 2> order;
        std::string pol;
        Eigen::MatrixXd profile;
        Codes expected;
        std::string text;
    };
    const Eigen::MatrixXd profile = Eigen::MatrixXd::Zero(2, 2);
    // Returns a factory, so each case builds its model only inside the loop below.
    const auto with = [&](std::function<void(gorvane_test::ModelRecipe&)> change) {
        return [=] {
            gorvane_test::ModelRecipe s = phase_model_recipe();
            change(s);
            return unchecked(s);
        };
    };
    // A checked model, for the cases where the fault lies in the call rather than the model.
    const auto good = [] { return gorvane_test::make_model(phase_model_recipe()); };
    // Codes: 48 for the parameter count and 49 for an order the forward transmitted side lacks,
    // including NaN and -1e10. 150 covers the polarisation code and a zero lattice vector, whose
    // pitch 2 pi / 0 is inf. 92 covers each empty or short array.
    const std::vector<Case> cases = {
        {"two gridded parameters",
         [] {
             gorvane_test::ModelRecipe s = phase_model_recipe();
             s.grid_names = {"width", "height"};
             s.grid_values = {vec({0.1, 0.2}), vec({1, 2})};
             return gorvane_test::make_model(s);
         },
         {0, 0}, "SS", profile, {48},
         "Only support one parameter in GSWM for now. While the number of parameters is 2"},
        {"no gridded parameter", with([](auto& s) {
             // With no gridded parameter the build also refuses with code 48.
             s.grid_names.clear();
             s.grid_values.clear();
         }),
         {0, 0}, "SS", profile, {48}, ""},
        {"an order the side does not have", good, {2, 0}, "SS", profile, {49},
         "Order (2.000000,0.000000) is not valid for the given FB and RT"},
        {"an order that is not a number", good, {kNaN, 0}, "SS", profile, {49},
         "Order (nan,0.000000) is not valid for the given FB and RT"},
        {"an order beyond any int", good, {0, -1e10}, "SS", profile, {49}, ""},
        {"an unknown polarisation code", good, {0, 0}, "SZ", profile, {150}, ""},
        {"an empty phase profile", good, {0, 0}, "SS", Eigen::MatrixXd(0, 3), {92}, ""},
        {"an empty wavelength list", with([](auto& s) { s.wave.resize(0); }), {0, 0}, "SS",
         profile, {92}, "Dimension 0 of wave expected at least 1 but got 0."},
        {"an empty phi axis", with([](auto& s) { s.f_PhiUyKy.resize(0); }), {0, 0}, "SS", profile,
         {92}, "Dimension 0 of f_PhiUyKy expected at least 1 but got 0."},
        {"tensors without cells",
         with([](auto& s) { gorvane_test::fill_far(s, 0, gorvane_test::tag_jones); }), {0, 0},
         "SS", profile, {92}, "Dimension 0 of f_Tfar expected at least 4 but got 0."},
        {"a tensor smaller than its axes",
         with([](auto& s) {
             // A far tensor whose dimension 3 has one entry where its axis needs two.
             s.f_Tfar = gorvane_test::make_far(4, 2, 2, 1, 2, gorvane_test::tag_jones);
         }),
         {0, 0}, "SS", profile, {92}, "Dimension 3 of f_Tfar expected at least 2 but got 1."},
        {"no lattice rows", with([](auto& s) { s.reci_lat_vec_2.resize(0, 2); }), {0, 0}, "SS",
         profile, {92}, "Dimension 0 of reci_lat_vec_2 expected at least 1 but got 0."},
        {"a lattice vector of zero length",
         with([](auto& s) { s.reci_lat_vec_1.setZero(); }), {0, 0}, "SS", profile, {150},
         "Cell map pitch dx must be a finite number above 0; got inf."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GSWM model = c.model();
        GMAP m;
        const GSTAT st = m.build_map(GSWM::FORWARD, GSWM::TRANSMISSION, 0.6, 0.3, 0.0, c.order,
                                     c.pol, c.profile, model);
        EXPECT_FALSE(st.is_success());
        EXPECT_EQ(codes(st), c.expected) << st.get_message();
        if (!c.text.empty()) {
            EXPECT_EQ(st.get_message(), c.text);
        }
        // Each refusal leaves every default field in place and adds nothing to the map's own
        // status.
        expect_untouched(m);
        EXPECT_TRUE(m.get_stat().get_messages().empty());
    }
}

}  // namespace
