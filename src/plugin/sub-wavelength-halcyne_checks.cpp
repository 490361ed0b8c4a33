// Media checks at the start of every ray: the ray and the model must agree about the two media
// before a ray is diffracted. A model describes light from the lower medium (FORWARD) or the
// upper one (BACKWARD); a host may trace the surface the other way round, and then the ray is
// turned by 180 degrees before the look-up and turned back afterwards.
#include <cmath>
#include <complex>
#include <string>

#include "sub-wavelength-halcyne.h"

namespace {

using cplx = std::complex<double>;

// Numbers in failure texts read as a default stream writes them, whatever locale the host set.
std::string num(double v) { return text::general(v); }

}  // namespace

void GratingSurface::check_flip(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const {
    if (tSet.flip == -1) tSet.flip = 1;
    if (tSet.flip < 0 || tSet.flip > 3) tSet.flip = 0;  // unknown values choose automatically
    if (tSet.check_index < 0 || tSet.check_index > 2) tSet.check_index = 0;
    const bool ask_transmission_order =
        tSet.ask_specific_order && tSet.rt == GSWM::TRANSMISSION;

    const double wave = 0.001 * ray->lambda;
    const double n_lower_gswm = get_n_lower(wave);
    const double n_upper_gswm = get_n_upper(wave);
    const double n1 = ray->n1;
    const double n2 = ray->n2;

    // Exact zeros only: a NaN is not a zero index.
    if (n_lower_gswm == 0.0 || n_upper_gswm == 0.0 || n1 == 0.0 ||
        (n2 == 0.0 && ask_transmission_order))
        throw addRayErrorMessage("[chk_flip]  Error: Cannot trace rays. Index is zero.",
                                 "\n      n_lower in gswm = " + num(n_lower_gswm) +
                                     "\n      n_upper in gswm = " + num(n_upper_gswm) +
                                     "\n      n_appr = " + num(n1) + "\n      n_exit = " + num(n2));

    if (tSet.flip != 0) return;

    // Which side do the indices say the ray comes from, and which side does its direction say?
    // n2 = 0 (reflection only) tells nothing about the far side.
    const double error_approch_from_lower =
        std::abs(n_lower_gswm - n1) + (n2 != 0.0 ? std::abs(n_upper_gswm - n2) : 0.0);
    const double error_approch_from_upper =
        (n2 != 0.0 ? std::abs(n_lower_gswm - n2) : 0.0) + std::abs(n_upper_gswm - n1);
    const bool seems_from_lower = error_approch_from_lower < error_approch_from_upper;
    const bool supposed_from_lower = ray->direction[2] > 0.0;
    tSet.flip = seems_from_lower != supposed_from_lower ? 2 : 1;
}

void GratingSurface::check_index(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const {
    const bool from_lower = ray->direction[2] > 0.0;
    const double n_lower_ray = from_lower ? ray->n1 : ray->n2;
    const double n_upper_ray = from_lower ? ray->n2 : ray->n1;
    if (tSet.check_index != 1 && tSet.check_index != 2) return;

    const double wave = 0.001 * ray->lambda;
    const double n_lower_gswm = get_n_lower(wave);
    const double n_upper_gswm = get_n_upper(wave);
    const bool flipped = tSet.flip == 2 || tSet.flip == 3;

    bool pass;
    if (tSet.check_index == 1) {
        // Only the air / not-air pattern of the two sides is compared, not the values.
        auto air = [](double n) { return std::abs(n - 1.0) < 1e-6; };
        const bool a = air(n_lower_gswm), b = air(n_lower_ray);
        const bool c = air(n_upper_gswm), d = air(n_upper_ray);
        pass = flipped ? (a == d && c == b) : (a == b && c == d);
    } else {
        auto close = [](double x, double y) { return std::abs(x - y) < 0.01; };
        pass = flipped ? close(n_lower_gswm, n_upper_ray) && close(n_upper_gswm, n_lower_ray)
                       : close(n_lower_gswm, n_lower_ray) && close(n_upper_gswm, n_upper_ray);
    }
    if (!pass)
        throw addRayErrorMessage("[chk_flip]  Error: Cannot trace rays. Index mismatch.",
                                 "\n      n_lower_gswm = " + num(n_lower_gswm) +
                                     "\nn_upper_gswm = " + num(n_upper_gswm) +
                                     "\nn_lower_ray = " + num(n_lower_ray) +
                                     "\nn_upper_ray = " + num(n_upper_ray));
}

void GratingSurface::flip_rays(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) const {
    if (tSet.flip != 2 && tSet.flip != 3) return;
    const bool about_y = tSet.flip == 2;
    double* d = ray->direction;
    const double before[3] = {d[0], d[1], d[2]};

    // A half turn about y maps (x, y, z) to (-x, y, -z); about x, to (x, -y, -z).
    if (about_y) {
        ray->x = -ray->x;
        d[0] = -d[0];
    } else {
        ray->y = -ray->y;
        d[1] = -d[1];
    }
    d[2] = -d[2];

    cplx E1(ray->esr, ray->esi);
    cplx E2(ray->epr, ray->epi);
    if (isCallByLentara && is_pol_interp_XY()) {
        // The lens-design adapter hands X/Y components in this mode: turn them directly.
        (about_y ? E1 : E2) = -(about_y ? E1 : E2);
    } else {
        // S/P components are tied to the direction: through X/Y of the direction before the
        // turn, turned, and back to S/P of the direction after it.
        GM::SPtoXY_u(E1, E2, before[0], before[1], before[2]);
        (about_y ? E1 : E2) = -(about_y ? E1 : E2);
        GM::XYtoSP_u(E1, E2, d[0], d[1], d[2]);
    }
    ray->esr = E1.real();
    ray->esi = E1.imag();
    ray->epr = E2.real();
    ray->epi = E2.imag();
}
