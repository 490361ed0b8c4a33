// Surfaces with a cell map, through the host's own calls: a map holding one cell everywhere
// answers as the model without a map; a point between cells is a plain interface (Fresnel); a
// point outside the map sends nothing; a malformed .gmap file refuses the load with the map's
// reasons in the host's text.
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map_host_support.h"

namespace {

using gorvane_host::HostPlugin;
using maphost::Answer;
using maphost::cplx;
using maphost::Surface;
using raytest::deg;

// 600 nm is the 0.6 um wavelength that mixingModel builds its data for; trace takes the wavelength
// in nm.
constexpr double kLambdaNm = 600.0;  // the model's wavelength

// One incident polarisation as S and P amplitudes; each of the three below carries unit power,
// e.g. mixed gives 0.6^2 + 0.8^2 = 1.
struct Pol {
    const char* name;
    cplx Es, Ep;
};
const Pol kPols[] = {{"S", {1.0, 0.0}, {0.0, 0.0}},
                     {"P", {0.0, 0.0}, {1.0, 0.0}},
                     {"mixed", {0.6, 0.0}, {0.0, 0.8}}};

// fromLower means the ray starts in the glass, so the tests take n1 = 1.5 and n2 = 1.0, and the
// reverse otherwise; angles are in degrees.
struct Incidence {
    bool fromLower;
    double theta_deg, phi_deg;
};
const Incidence kIncidences[] = {{true, 12, 35}, {false, 33, -140}};

// Degrees are turned into radians with deg before raytest::direction builds the unit direction.
Eigen::Vector3d dirOf(const Incidence& inc) {
    return raytest::direction(deg(inc.theta_deg), deg(inc.phi_deg), inc.fromLower);
}

// A rectangular map of 4 x 5 nodes, pitch 0.2 mm, centred at (0.3, -0.1): x in [-0.1, 0.7],
// y in [-0.4, 0.2].
fixtures::GmapFileRecipe rectMap(const std::string& track, bool interp, int cell) {
    // The track id must equal the model's, or the load is refused (see the other_track case); the
    // 5 columns at pitch 0.2 span the 0.8 mm of x and the 4 rows the 0.6 mm of y.
    fixtures::GmapFileRecipe m;
    m.gswm_track_id = track;
    m.interpolate_over_spatial_coordinate = interp;
    m.cx = 0.3;
    m.cy = -0.1;
    m.dx = 0.2;
    m.dy = 0.2;
    // Every node gets the same cell index; -1 would mean no cell there.
    m.cell_type_map = Eigen::MatrixXi::Constant(4, 5, cell);
    return m;
}

TEST(MapSurface, OneCellEverywhereAnswersAsNoMap) {
    HostPlugin plugin;
    plugin_test::TempDir dir;
    for (const char* basis : {"SP", "XY"}) {
        SCOPED_TRACE(basis);
        // Two cell types whose gains differ by the factor 1 - 0.3 * c, so a map that picked cell 0
        // instead of cell 1 would show in the amplitudes.
        const gorvane_test::ModelRecipe ms = maphost::mixingModel(2, basis);
        const fixtures::GswmFileRecipe model = maphost::fileRecipe(ms);
        const std::string b(basis);
        // Cell 1 everywhere; the plain surface always uses cell 0, so that model keeps only
        // cell 1's data.
        fixtures::GswmFileRecipe single = model;
        // Without the scan the model is a single-cell one, which the map-less surface answers
        // with.
        single.include_gridded = false;
        single.grid_names.clear();
        single.grid_values.clear();
        for (fixtures::GswmSide* side : {&single.forward, &single.backward})
            for (fixtures::Tensor7cdRow* t : {&side->R_far, &side->T_far}) {
                // Start at cell 1 along dimension 0 and keep one cell there while keeping every
                // other dimension whole, so the result holds only cell 1's data.
                Eigen::array<Eigen::Index, 7> offs = {1, 0, 0, 0, 0, 0, 0};
                Eigen::array<Eigen::Index, 7> ext = t->dimensions();
                ext[0] = 1;
                // The slice is first evaluated into its own tensor, so *t is not read while it is
                // overwritten.
                const fixtures::Tensor7cdRow one = t->slice(offs, ext);
                *t = one;
            }
        Surface plain(plugin, maphost::writeSurface(dir, "plain" + b, single, nullptr));
        // Nearest and interpolated look-up must agree here, since blending nodes that all hold
        // cell 1 gives cell 1.
        const fixtures::GmapFileRecipe nearest = rectMap(ms.track_id, false, 1);
        const fixtures::GmapFileRecipe bilinear = rectMap(ms.track_id, true, 1);
        Surface onNearest(plugin, maphost::writeSurface(dir, "nearest" + b, model, &nearest));
        Surface onBilinear(plugin, maphost::writeSurface(dir, "bilinear" + b, model, &bilinear));

        // Hit points on a node, between nodes, on the outer node lines.
        const double points[][2] = {{0.3, -0.1}, {0.17, 0.03}, {-0.1, 0.2}, {0.7, -0.33}};
        for (const Incidence& inc : kIncidences)
            for (const Pol& pol : kPols) {
                SCOPED_TRACE(pol.name);
                const Eigen::Vector3d u = dirOf(inc);
                const double n1 = inc.fromLower ? 1.5 : 1.0, n2 = inc.fromLower ? 1.0 : 1.5;
                // Every order the plain surface sends, with its answer.
                maphost::AnswerSet plainAnswers;
                // Each call returns one order drawn from those the surface sends, so 400 draws
                // gather the set of answers to compare against.
                for (int i = 0; i < 400; ++i) {
                    const Answer a =
                        maphost::trace(plugin, plain, u, kLambdaNm, pol.Es, pol.Ep, n1, n2, 0, 0);
                    // An evanescent order drawn sends nothing.
                    if (a.result != 0) plainAnswers.add(a);
                }
                // Points: the map's centre node, a point between nodes, the top-left corner and a
                // point on the right edge at x = 0.7.
                for (const Surface* s : {&onNearest, &onBilinear})
                    for (const auto& p : points) {
                        int sent = 0;
                        for (int i = 0; i < 40; ++i) {
                            const Answer a = maphost::trace(plugin, *s, u, kLambdaNm, pol.Es,
                                                            pol.Ep, n1, n2, p[0], p[1]);
                            if (a.result == 0) continue;
                            ++sent;
                            // A rare order missing from the 400 draws is looked for with more
                            // reference rays before the test fails.
                            const Answer* want = plainAnswers.findOrTrace(a, [&] {
                                return maphost::trace(plugin, plain, u, kLambdaNm, pol.Es, pol.Ep,
                                                      n1, n2, 0, 0);
                            });
                            ASSERT_NE(want, nullptr)
                                << "an answer the plain surface never gives: " << a.result;
                            // Same cell data at every node must give the map-less answer almost
                            // exactly, hence the 1e-12 tolerance.
                            maphost::expectSameAnswer(a, *want, 1e-12);
                        }
                        // Most of the power goes into propagating orders.
                        EXPECT_GE(sent, 10);
                    }
            }
    }
}

TEST(MapSurface, BetweenCellsIsAPlainInterfaceAndOutsideSendsNothing) {
    HostPlugin plugin;
    plugin_test::TempDir dir;
    // One cell type; half the point is that empty corners, not other cells, decide the answer.
    const gorvane_test::ModelRecipe ms = maphost::mixingModel(1, "SP");
    // Left two columns without a cell; interpolating, so a point there has two or more empty
    // corners.
    fixtures::GmapFileRecipe map = rectMap(ms.track_id, true, 0);
    // Columns at x = -0.1 and x = 0.1 become empty, so the hit point (0.0, -0.25) has all four
    // corners without a cell.
    map.cell_type_map.leftCols(2).setConstant(-1);
    Surface s(plugin, maphost::writeSurface(dir, "gaps", maphost::fileRecipe(ms), &map));

    for (const Incidence& inc : kIncidences)
        for (const Pol& pol : kPols) {
            SCOPED_TRACE(pol.name);
            const Eigen::Vector3d u = dirOf(inc);
            const double n1 = inc.fromLower ? 1.5 : 1.0, n2 = inc.fromLower ? 1.0 : 1.5;
            // The Fresnel coefficients take the cosine of incidence, |u.z| for a unit direction.
            const raytest::Interface f = raytest::fresnel(n1, n2, std::abs(u.z()));
            // Power fractions for this polarisation; for pure S light R reduces to |rs|^2.
            const double R = std::norm(f.rs * pol.Es) + std::norm(f.rp * pol.Ep);
            const double T = std::norm(f.ts * pol.Es) + std::norm(f.tp * pol.Ep);
            const Eigen::Vector3d mirror(u.x(), u.y(), -u.z());
            // Snell's law: the tangential components scale by n1/n2 and z follows from unit
            // length, keeping the sign of u.z; from the glass at 12 deg, sin = 1.5 * 0.2079 =
            // 0.312, so z = 0.950.
            const double k = n1 / n2;
            const Eigen::Vector3d snell(
                k * u.x(), k * u.y(),
                std::copysign(std::sqrt(1.0 - k * k * (1.0 - u.z() * u.z())), u.z()));
            int reflected = 0, transmitted = 0;
            for (int i = 0; i < 300; ++i) {
                const Answer a =
                    maphost::trace(plugin, s, u, kLambdaNm, pol.Es, pol.Ep, n1, n2, 0.0, -0.25);
                // -1 is checked against the mirror direction and 1 against the refracted one
                // below.
                ASSERT_TRUE(a.result == 1 || a.result == -1) << a.result;
                // Both outcomes allowed: the incident power leaves whichever is chosen.
                EXPECT_NEAR(a.energy, R + T, 1e-12);
                cplx Es, Ep;
                if (a.result == -1) {
                    ++reflected;
                    EXPECT_NEAR((a.dir - mirror).norm(), 0.0, 1e-12);
                    // The outgoing amplitudes are normalised to unit power, (|rs Es|^2 + |rp
                    // Ep|^2) / R = 1, while the power itself travels in energy.
                    Es = f.rs * pol.Es / std::sqrt(R);
                    Ep = f.rp * pol.Ep / std::sqrt(R);
                } else {
                    ++transmitted;
                    EXPECT_NEAR((a.dir - snell).norm(), 0.0, 1e-12);
                    Es = f.ts * pol.Es / std::sqrt(T);
                    Ep = f.tp * pol.Ep / std::sqrt(T);
                }
                EXPECT_NEAR(std::abs(a.Es - Es), 0.0, 1e-12);
                EXPECT_NEAR(std::abs(a.Ep - Ep), 0.0, 1e-12);
                // Stops at the first failure so one fault does not repeat 300 times in the output.
                if (::testing::Test::HasFailure()) return;
            }
            EXPECT_GT(transmitted, 0);
            // A small reflectance may draw no reflection in 300 tries, so reflection is only
            // required when R is above 2 %.
            if (R > 0.02) {
                EXPECT_GT(reflected, 0);
            }
        }

    // Outside the map, whichever side: no ray, and no energy.
    const Eigen::Vector3d u = dirOf(kIncidences[0]);
    // A NaN hit point must also count as outside the map.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each point lies just past one edge: x > 0.7, y < -0.4, x < -0.1.
    for (const auto& p : {std::pair{0.7001, 0.0}, {0.3, -0.41}, {-0.2, 0.0}, {nan, 0.0}}) {
        const Answer a = maphost::trace(plugin, s, u, kLambdaNm, 1.0, 0.0, 1.5, 1.0, p.first,
                                        p.second);
        EXPECT_EQ(a.result, 0) << p.first << ", " << p.second;
        EXPECT_EQ(a.energy, 0.0);
    }
}

TEST(MapSurface, MalformedMapFilesRefuseTheLoad) {
    HostPlugin plugin;
    plugin_test::TempDir dir;
    const gorvane_test::ModelRecipe ms = maphost::mixingModel(2, "SP");
    const fixtures::GswmFileRecipe model = maphost::fileRecipe(ms);
    struct Case {
        const char* name;
        std::function<void(fixtures::GmapFileRecipe&)> change;
        bool validity;  // refused by the map-against-model check, not by the map's own load
        std::function<std::string(const std::string& gmap)> reason;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"rank3", [](auto& m) { m.damage["/rect_map/cell_type_map"] = fixtures::Damage::WrongRank; },
         false,
         [](const std::string& p) {
             // Only this reason names the .gmap file's path, passed in as p.
             return "Matrix types require rank 2. Got rank 3 for dataset 'cell_type_map' in group "
                    "'/rect_map' from file '" + p + "'";
         }},
        {"nan_pitch", [nan](auto& m) { m.dx = nan; }, false,
         [](const std::string&) {
             return std::string("Cell map pitch dx must be a finite number above 0; got nan.");
         }},
        {"zero_pitch", [](auto& m) { m.dy = 0.0; }, false,
         [](const std::string&) {
             return std::string("Cell map pitch dy must be a finite number above 0; got 0.");
         }},
        {"minus2", [](auto& m) { m.cell_type_map(2, 1) = -2; }, false,
         [](const std::string&) {
             return std::string(
                 "Any element in cell_type_map should be >= -1, while detected the minimum "
                 "element -2 and the maximum value 1.");
         }},
        {"empty", [](auto& m) { m.cell_type_map.resize(0, 5); }, false,
         [](const std::string&) {
             return std::string(
                 "Dimension 0 of /rect_map/cell_type_map expected at least 1 but got 0.");
         }},
        {"other_track", [](auto& m) { m.gswm_track_id = "20240101-000000-OTHERMAP"; }, true,
         [](const std::string&) {
             return std::string(
                 "track_id mismatch: gswm(20240101-000000-TESTMODL) gmap(20240101-000000-OTHERMAP).");
         }},
        {"cell_past_model", [](auto& m) { m.cell_type_map(0, 0) = 2; }, true,
         [](const std::string&) {
             // Indices run from 0, so with 2 cell types the largest allowed index is 1 and 2 is
             // refused.
             return std::string(
                 "cell_type_is_same_as_gswm = true while the maximum cell type index in gmap (2) is "
                 ">= number of cell types in gswm (2).");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the change the map is valid: cell 1 everywhere in a two-cell model, matching
        // track id.
        fixtures::GmapFileRecipe map = rectMap(ms.track_id, true, 1);
        c.change(map);
        const std::wstring name = maphost::writeSurface(dir, c.name, model, &map);
        // The expected path is built from the same folder and name that writeSurface used.
        const std::string gmap = maphost::narrow(dir.wide()) + c.name + ".gmap";
        // Validity refusals carry only the reason; load refusals name the file and put the reason
        // on an indented second line.
        const std::wstring full = maphost::widen(
            c.validity ? "[loadGSWM] Error: GMAP data validity check failed.\nThe reason: " +
                             c.reason(gmap)
                       : "[loadGSWM] Error: Cannot load GMAP data from " + gmap +
                             "\n      The reason: " + c.reason(gmap));
        // The host keeps the first 200 characters and appends kCutTail, the same cut as hostText
        // in the agreement test.
        const std::wstring host =
            full.size() <= 200 ? full : full.substr(0, 200) + plugin_test::kCutTail;

        // A sentinel address: a refused load must hand it back unchanged as the instance.
        void* const untouched = reinterpret_cast<void*>(0x5eed);
        const gorvane_host::LoadResult r = plugin.load(name, untouched);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.instance, untouched);
        EXPECT_EQ(gorvane_host::toUtf8(r.text), gorvane_host::toUtf8(host));
    }

    // A .gmap that is not an HDF5 file at all.
    const std::wstring name = maphost::writeSurface(dir, "text", model, nullptr);
    // No map recipe is written, so this text file alone sits beside the model under the .gmap
    // name.
    plugin_test::writeFile(maphost::narrow(dir.wide()) + "text.gmap", "not a map\n");
    const gorvane_host::LoadResult r = plugin.load(name);
    EXPECT_NE(r.code, 0);
    // Only the prefix is compared, so the reason text that follows is not pinned down.
    EXPECT_TRUE(plugin_test::startsWith(r.text, L"[loadGSWM] Error: Cannot load GMAP data from "))
        << gorvane_host::toUtf8(r.text);
}

}  // namespace
