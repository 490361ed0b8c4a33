#pragma once
// The ray benchmarks' model and rays: small enough to stay in cache (one wavelength, theta 0-89
// by 1 degree, phi 0-355 by 5 degrees, 5 orders per kind and side, every Jones element
// different), and 4096 rays from both sides at random incidences.
#include <cmath>
#include <random>
#include <vector>

#include "gswm_file.h"

namespace raybench {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWave = 0.633;  // um

inline fixtures::GswmFileRecipe benchModel(bool sp) {
    fixtures::GswmFileRecipe f;
    f.track_id = "ray-bench";
    f.polarization_data_basis = "SP";
    f.polarization_interpolation_basis = sp ? "SP" : "Auto";
    f.wavelength = Eigen::VectorXd::Constant(1, kWave);
    f.n_lower = Eigen::VectorXcd::Constant(1, {1.5, 0.0});
    f.n_upper = Eigen::VectorXcd::Constant(1, {1.0, 0.0});
    f.reciprocal_lattice_vector_1 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_1 << 2.0 * kPi / 0.8, 0.0;
    f.reciprocal_lattice_vector_2 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_2 << 0.0, 2.0 * kPi / 0.8;
    Eigen::MatrixXi ord(5, 2);
    ord << -2, 0, -1, 0, 0, 0, 1, 0, 2, 0;
    double phase = 0.0;
    for (fixtures::GswmSide* side : {&f.forward, &f.backward}) {
        side->axis1 = Eigen::VectorXd::LinSpaced(90, 0.0, 89.0 * kPi / 180.0);
        side->axis2 = Eigen::VectorXd::LinSpaced(72, 0.0, 355.0 * kPi / 180.0);
        side->orders_R = ord;
        side->orders_T = ord;
        side->R_far = fixtures::distinct_tensor(1, 1, 90, 72, 5, phase += 0.3);
        side->T_far = fixtures::distinct_tensor(1, 1, 90, 72, 5, phase += 0.3);
    }
    return f;
}

struct Ray {
    double dir[3];
    double esr, esi, epr, epi;
    double n1, n2;
};

// The rays, the same on every run: incidences up to `maxDegrees`.
inline std::vector<Ray> benchRays(double maxDegrees = 85.0) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<Ray> rays(4096);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        Ray& ray = rays[i];
        const bool up = i % 2 == 0;
        const double theta = maxDegrees * kPi / 180.0 * uni(gen);
        const double phi = 2.0 * kPi * uni(gen);
        ray.dir[0] = std::sin(theta) * std::cos(phi);
        ray.dir[1] = std::sin(theta) * std::sin(phi);
        ray.dir[2] = up ? std::cos(theta) : -std::cos(theta);
        const double a = 2.0 * kPi * uni(gen), b = 2.0 * kPi * uni(gen);
        const double c = std::sqrt(uni(gen));
        ray.esr = c * std::cos(a), ray.esi = c * std::sin(a);
        const double d = std::sqrt(1.0 - c * c);
        ray.epr = d * std::cos(b), ray.epi = d * std::sin(b);
        ray.n1 = up ? 1.5 : 1.0;
        ray.n2 = up ? 1.0 : 1.5;
    }
    return rays;
}

}  // namespace raybench
