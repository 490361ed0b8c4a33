// Rotation covariance on a polar cell map: the cells' data are given in the frame turned to the
// hit point's azimuth. On a map whose every column holds the same cells per radius, a ray whose
// hit point and direction are the azimuth-0 ray's turned by phi must leave in the azimuth-0
// ray's outgoing direction turned by phi, with the same S/P amplitudes and energy - for data
// that depend on the azimuth of incidence and mix S and P, for S, P and mixed light, with the
// model interpolated in S/P and in X/Y.
#include <cmath>
#include <complex>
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

constexpr double kLambdaNm = 600.0;

Eigen::Vector3d turned(const Eigen::Vector3d& v, double phi) {
    return {v.x() * std::cos(phi) - v.y() * std::sin(phi),
            v.x() * std::sin(phi) + v.y() * std::cos(phi), v.z()};
}

struct Pol {
    const char* name;
    cplx Es, Ep;
};

TEST(MapPolarRotation, TurningHitPointAndDirectionTurnsTheAnswer) {
    HostPlugin plugin;
    plugin_test::TempDir dir;
    const Pol pols[] = {{"S", {1.0, 0.0}, {0.0, 0.0}},
                        {"P", {0.0, 0.0}, {1.0, 0.0}},
                        {"mixed", {0.6, -0.2}, {0.1, 0.77}}};
    // Azimuths of the hit point, some between the map's angular nodes, one on the -x axis.
    const double turns_deg[] = {37.0, 90.0, 180.0, -122.5, -5.0};

    for (const char* basis : {"SP", "XY"}) {
        SCOPED_TRACE(basis);
        // Two cell types; radius rows alternate between them, every column alike, so a hit
        // point at radius 0.3 mm blends cells 1 and 0 with the same weights at every azimuth.
        const gorvane_test::ModelRecipe ms = maphost::mixingModel(2, basis);
        fixtures::GmapFileRecipe map;
        map.gswm_track_id = ms.track_id;
        map.map_type = "polar";
        map.interpolate_over_spatial_coordinate = true;
        map.dr = 0.25;
        map.dpolar = deg(30.0);
        map.cell_type_map.resize(4, 13);
        for (int r = 0; r < 4; ++r) map.cell_type_map.row(r).setConstant(r % 2);
        Surface s(plugin,
                  maphost::writeSurface(dir, std::string("polar") + basis, maphost::fileRecipe(ms),
                                        &map));

        // From below and from above, oblique with an azimuth of its own relative to the radius.
        const Eigen::Vector3d dirs[] = {raytest::direction(deg(25.0), deg(30.0), true),
                                        raytest::direction(deg(40.0), deg(-100.0), false)};
        for (const Eigen::Vector3d& u0 : dirs) {
            const double n1 = u0.z() > 0 ? 1.5 : 1.0, n2 = u0.z() > 0 ? 1.0 : 1.5;
            for (const Pol& pol : pols) {
                SCOPED_TRACE(pol.name);
                // The azimuth-0 ray's answers, one per order it sends.
                maphost::AnswerSet reference;
                for (int i = 0; i < 400; ++i) {
                    const Answer a = maphost::trace(plugin, s, u0, kLambdaNm, pol.Es, pol.Ep, n1,
                                                    n2, 0.3, 0.0);
                    if (a.result != 0) reference.add(a);  // 0: an evanescent order drawn
                }
                ASSERT_GE(reference.size(), 4u);
                for (double t : turns_deg) {
                    SCOPED_TRACE(t);
                    const double phi = deg(t);
                    const Eigen::Vector3d u = turned(u0, phi);
                    int sent = 0;
                    for (int i = 0; i < 60; ++i) {
                        Answer a = maphost::trace(plugin, s, u, kLambdaNm, pol.Es, pol.Ep, n1, n2,
                                                  0.3 * std::cos(phi), 0.3 * std::sin(phi));
                        if (a.result == 0) continue;
                        ++sent;
                        a.dir = turned(a.dir, -phi);  // back to the azimuth-0 frame
                        const Answer* want = reference.findOrTrace(a, [&] {
                            return maphost::trace(plugin, s, u0, kLambdaNm, pol.Es, pol.Ep, n1,
                                                  n2, 0.3, 0.0);
                        });
                        ASSERT_NE(want, nullptr)
                            << "an outgoing direction the azimuth-0 ray never takes";
                        maphost::expectSameAnswer(a, *want, 1e-9);
                        if (::testing::Test::HasFailure()) return;
                    }
                    EXPECT_GE(sent, 15);

                    // Control: the turned direction at the unturned hit point meets the cells at
                    // other incidence angles, so its answers differ - the data do depend on the
                    // azimuth of incidence, and the agreement above is not for free.
                    int differing = 0;
                    for (int i = 0; i < 40; ++i) {
                        Answer a = maphost::trace(plugin, s, u, kLambdaNm, pol.Es, pol.Ep, n1, n2,
                                                  0.3, 0.0);
                        if (a.result == 0) continue;
                        a.dir = turned(a.dir, -phi);
                        // Order (0, 0) leaves in the same turned direction; compare its field.
                        const Answer* near = reference.find(a);
                        if (near && std::abs(a.Es - near->Es) + std::abs(a.Ep - near->Ep) > 1e-6)
                            ++differing;
                    }
                    EXPECT_GT(differing, 0);
                }
            }
        }
    }
}

}  // namespace
