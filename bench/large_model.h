#pragma once
// The large model shared by the load and ray benchmarks: 11 wavelengths, theta 0..89 degrees by
// 1, phi 0..355 by 5, 25 orders per kind and side and one cell: four far fields of 114 MB each.
// Written once into /tmp (by a child process, so that writing never counts) and reused.
// Copies by name: "XY" (stored and interpolated in X/Y), "SP" (stored in S/P, interpolated in
// X/Y as asked) and "SP-Auto" (stored in S/P, the "Auto" rule choosing X/Y for its orders).

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gswm_file.h"

namespace large_model {

using cd = std::complex<double>;

constexpr int kWaves = 11;
constexpr int kTheta = 90;   // 0..89 degrees
constexpr int kPhi = 72;     // 0..355 degrees
constexpr int kOrdersPerSide = 25;

inline std::string model_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("gorvane-load-bench-" + name + ".gswm"))
        .string();
}

inline fixtures::GswmFileRecipe large_recipe(const std::string& name) {
    fixtures::GswmFileRecipe s;
    s.track_id = "load-bench";
    s.polarization_data_basis = name.substr(0, 2);
    s.polarization_interpolation_basis = name.size() > 3 ? name.substr(3) : "XY";
    s.wavelength = Eigen::VectorXd::LinSpaced(kWaves, 0.45, 0.65);
    s.n_lower = Eigen::VectorXcd::Constant(kWaves, cd(1.0, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(kWaves, cd(1.5, 0.0));
    // A 2-D grating of period 1.2 um: orders -2..2 along both vectors.
    const double g = 2.0 * M_PI / 1.2;
    s.reciprocal_lattice_vector_1.resize(1, 2);
    s.reciprocal_lattice_vector_1 << g, 0.0;
    s.reciprocal_lattice_vector_2.resize(1, 2);
    s.reciprocal_lattice_vector_2 << 0.0, g;
    Eigen::MatrixXi orders(kOrdersPerSide, 2);
    for (int k = 0; k < kOrdersPerSide; ++k) orders.row(k) << k % 5 - 2, k / 5 - 2;

    double offset = 0.0;
    for (fixtures::GswmSide* side : {&s.forward, &s.backward}) {
        side->axis1 = Eigen::VectorXd::LinSpaced(kTheta, 0.0, 89.0) * (M_PI / 180.0);
        side->axis2 = Eigen::VectorXd::LinSpaced(kPhi, 0.0, 355.0) * (M_PI / 180.0);
        side->orders_R = orders;
        side->orders_T = orders;
        side->R_far = fixtures::distinct_tensor(1, kWaves, kTheta, kPhi, kOrdersPerSide, offset);
        side->T_far = fixtures::distinct_tensor(1, kWaves, kTheta, kPhi, kOrdersPerSide, offset + 0.1);
        offset += 0.2;
    }
    return s;
}

// Writes the model in a child process (under a temporary name, renamed when complete) unless a
// complete file is already there.
inline bool ensure_model(const std::string& name) {
    const std::string path = model_path(name);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0)
        return true;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const std::string tmp = path + ".part-" + std::to_string(getpid());
        try {
            fixtures::write_gswm(tmp, large_recipe(name));
            std::filesystem::rename(tmp, path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), e.what());
            std::filesystem::remove(tmp, ec);
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace large_model
