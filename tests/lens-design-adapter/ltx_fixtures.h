#pragma once
// Model files for the adapter's tests, written by the project's fixture writer, and records
// that point at them. On Linux the host's path "<folder>\<name>" is one file name inside the
// folder's parent, so a fixture is written under exactly that name.

#include <cmath>
#include <complex>
#include <filesystem>
#include <string>

#include "gswm_file.h"
#include "ltx_test_support.h"
#include "scratch_dir.h"

namespace ltx_test {

enum class Fixture {
    IdentityTransmission,  // one transmitted order (0, 0), identity Jones matrix, equal indices
    IdentityMirror,        // one reflected order (0, 0), identity Jones matrix, no transmission
};

// A model valid for every incidence: theta over [0, 90] degrees, phi over [-180, 180].
// `jones` scales the identity matrix (a lossy model when below 1).
inline fixtures::GswmFileRecipe fixtureRecipe(Fixture kind, const std::string& basis = "SP",
                                          double jones = 1.0) {
    fixtures::GswmFileRecipe s;
    s.wavelength = Eigen::Vector2d(0.5, 0.6);
    s.n_lower = Eigen::VectorXcd::Constant(2, std::complex<double>(1.0, 0.0));
    s.n_upper = s.n_lower;
    s.polarization_data_basis = basis;
    s.polarization_interpolation_basis = basis;
    s.reciprocal_lattice_vector_1.resize(1, 2);
    s.reciprocal_lattice_vector_1 << 2.0 * M_PI, 0.0;
    s.reciprocal_lattice_vector_2.resize(1, 2);
    s.reciprocal_lattice_vector_2 << 0.0, 2.0 * M_PI;
    const bool mirror = kind == Fixture::IdentityMirror;
    for (fixtures::GswmSide* side : {&s.forward, &s.backward}) {
        side->axis1 = Eigen::Vector4d(0.0, M_PI / 6, M_PI / 3, M_PI / 2);
        side->axis2 = (Eigen::VectorXd(5) << -M_PI, -M_PI / 2, 0.0, M_PI / 2, M_PI).finished();
        Eigen::MatrixXi zero(1, 2);
        zero << 0, 0;
        side->orders_R = mirror ? zero : Eigen::MatrixXi(0, 2);
        side->orders_T = mirror ? Eigen::MatrixXi(0, 2) : zero;
        fixtures::Tensor7cdRow identity(1, 2, 4, 5, 1, 2, 2);
        identity.setZero();
        for (int w = 0; w < 2; ++w)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 5; ++b) {
                    identity(0, w, a, b, 0, 0, 0) = jones;
                    identity(0, w, a, b, 0, 1, 1) = jones;
                }
        fixtures::Tensor7cdRow none(1, 2, 4, 5, 0, 2, 2);
        side->R_far = mirror ? identity : none;
        side->T_far = mirror ? none : identity;
    }
    return s;
}

// Writes the model as the host will name it: folder "<dir>/m", file `name`.
inline void writeFixture(const test_support::ScratchDir& dir, const std::string& name,
                         const fixtures::GswmFileRecipe& recipe) {
#ifdef _WIN32
    // There the backslash is a separator: "m" is a real folder.
    std::filesystem::create_directories(dir.path("m"));
#endif
    fixtures::write_gswm(dir.path("m\\" + name), recipe);
}

inline std::u16string fixtureFolder(const test_support::ScratchDir& dir) {
#ifdef _WIN32
    // The host's model folder exists even when the model in it does not; the log goes there.
    std::filesystem::create_directories(dir.path("m"));
#endif
    return u16(dir.path("m"));
}

// The log the adapter's surfaces write: beside the model, i.e. in the scratch folder itself.
inline std::string fixtureLog(const test_support::ScratchDir& dir) {
#ifdef _WIN32
    return dir.path("m\\gorvane-sub-wavelength.log");
#else
    return dir.path("gorvane-sub-wavelength.log");
#endif
}

}  // namespace ltx_test
