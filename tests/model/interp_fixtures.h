#pragma once
// Models whose Jones data are an affine function of wavelength and the two angles, so every
// interpolated value has a closed form: multilinear interpolation reproduces such a function
// exactly between samples, and clamps it at the axis ends.

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include <Eigen/Dense>

#include "model_builder.h"

namespace interp_test {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// J(cell, wave, a1, a2, order) = A + wave B + a1 C + a2 D + cell E + order F.
struct AffineJones {
    Eigen::Matrix2cd A, B, C, D, E, F;

    Eigen::Matrix2cd at(int cell, double wl, double a1, double a2, int order) const {
        return A + wl * B + a1 * C + a2 * D + double(cell) * E + double(order) * F;
    }
};

inline Eigen::Matrix2cd random_jones(std::mt19937& g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::Matrix2cd m;
    for (int i = 0; i < 4; ++i) m(i / 2, i % 2) = cd(u(g), u(g));
    return m;
}

inline AffineJones random_affine(unsigned seed) {
    std::mt19937 g(seed);
    return {random_jones(g), random_jones(g), random_jones(g),
            random_jones(g), random_jones(g), random_jones(g)};
}

// One affine field per (side, kind): 2 * fb + rt.
struct AffineModel {
    gorvane_test::ModelRecipe recipe;
    AffineJones field[4];

    const AffineJones& f(GSWM::FB fb, GSWM::RT rt) const { return field[2 * fb + rt]; }
};

// Spherical data held and interpolated in S/P, so the post-load pipeline leaves every Jones
// matrix as given. Two cell types (one gridded parameter), uneven axes, a different grid per
// side, three transmitted and two reflected orders forward, two and one backward.
inline AffineModel affine_model(bool interp_wave, bool interp_ang) {
    using gorvane_test::orders;
    using gorvane_test::vec;
    AffineModel m;
    gorvane_test::ModelRecipe& s = m.recipe;
    s = gorvane_test::valid_recipe();
    s.pol_data_basis = "SP";
    s.pol_interp_basis = "SP";
    s.interp_wave = interp_wave;
    s.interp_ang = interp_ang;
    s.incl_gridded = true;
    s.grid_names = {"height"};
    s.grid_values = {vec({0.1, 0.3})};
    s.wave = vec({0.5, 0.55, 0.7});
    s.n_lower = Eigen::VectorXcd::Constant(3, cd(1.5, 0.0));
    s.n_upper = Eigen::VectorXcd::Constant(3, cd(1.0, 0.0));
    s.f_TheUxKx = vec({0.0, 0.2, 0.5, 0.9});
    s.f_PhiUyKy = vec({-kPi, -1.0, 0.5, 2.0, kPi});
    s.b_TheUxKx = vec({0.1, 0.6});
    s.b_PhiUyKy = vec({-kPi, 0.0, kPi});
    s.f_ordT = orders({{0, 0}, {1, 0}, {-1, 0}});
    s.f_ordR = orders({{0, 0}, {0, 1}});
    s.b_ordT = orders({{0, 0}, {1, 0}});
    s.b_ordR = orders({{0, 0}});
    for (int k = 0; k < 4; ++k) m.field[k] = random_affine(100 + k);
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD})
        for (GSWM::RT rt : {GSWM::REFLECTION, GSWM::TRANSMISSION}) {
            const AffineJones& f = m.field[2 * fb + rt];
            const Eigen::VectorXd& a1 = s.axis1(fb);
            const Eigen::VectorXd& a2 = s.axis2(fb);
            const Eigen::VectorXd& wl = s.wave;
            s.far(fb, rt) = gorvane_test::make_far(
                2, int(wl.size()), int(a1.size()), int(a2.size()), int(s.ord(fb, rt).rows()),
                [&](int c, int w, int a, int b, int r) { return f.at(c, wl(w), a1(a), a2(b), r); });
        }
    return m;
}

inline double clamp_to(const Eigen::VectorXd& axis, double x) {
    return std::min(std::max(x, axis(0)), axis(axis.size() - 1));
}

// Nearest sample, the lower one on a tie.
inline double nearest_sample(const Eigen::VectorXd& axis, double x) {
    double best = axis(0);
    for (Eigen::Index i = 1; i < axis.size(); ++i)
        if (std::abs(axis(i) - x) < std::abs(best - x)) best = axis(i);
    return best;
}

// Phi brought into [p0, p0 + 2 pi).
inline double wrap_phi(const Eigen::VectorXd& axis, double phi) {
    const double p0 = axis(0);
    while (phi < p0) phi += 2 * kPi;
    while (phi >= p0 + 2 * kPi) phi -= 2 * kPi;
    return phi;
}

// The field of one order that the look-up must give, from the closed form.
inline Eigen::Vector2cd expected_field(const AffineModel& m, GSWM::FB fb, GSWM::RT rt, int cell,
                                       double wl, double a1, double a2, int order_row,
                                       const Eigen::Vector2cd& inPol) {
    const gorvane_test::ModelRecipe& s = m.recipe;
    const Eigen::VectorXd& ax1 = fb == GSWM::FORWARD ? s.f_TheUxKx : s.b_TheUxKx;
    const Eigen::VectorXd& ax2 = fb == GSWM::FORWARD ? s.f_PhiUyKy : s.b_PhiUyKy;
    a2 = wrap_phi(ax2, a2);
    wl = s.interp_wave ? clamp_to(s.wave, wl) : nearest_sample(s.wave, wl);
    a1 = s.interp_ang ? clamp_to(ax1, a1) : nearest_sample(ax1, a1);
    a2 = s.interp_ang ? clamp_to(ax2, a2) : nearest_sample(ax2, a2);
    return m.f(fb, rt).at(cell, wl, a1, a2, order_row) * inPol;
}

}  // namespace interp_test
