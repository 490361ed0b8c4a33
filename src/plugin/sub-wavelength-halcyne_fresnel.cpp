// Plain-interface answer: where a cell map leaves the hit point without cells, the surface is
// an interface between the two media and a ray is refracted or reflected by the Fresnel
// equations. refractRecord applies it to a host's ray record.
#include <cmath>
#include <complex>

#include "sub-wavelength-halcyne.h"
#include "sub-wavelength-halcyne_ray.h"

namespace {
using cplx = std::complex<double>;

inline double power(const cplx& a, const cplx& b) { return std::norm(a) + std::norm(b); }
}  // namespace

double Fresnel_ts(double n1, double n2, double N1, double N2) {
    return std::sqrt(std::abs(n2 * N2 / (n1 * N1))) * 2.0 * n1 * N1 / (n1 * N1 + n2 * N2);
}

double Fresnel_tp(double n1, double n2, double N1, double N2) {
    return std::sqrt(std::abs(n2 * N2 / (n1 * N1))) * 2.0 * n1 * N1 / (n2 * N1 + n1 * N2);
}

void refraction(double n1, double n2, double& L, double& M, double& N, double& esr, double& esi,
                double& epr, double& epi, double& energy, bool isR, bool isT, double rand) {
    if (!isR && !isT) throw addErrorMessage("[refract] Unknwon error.");
    energy = 0.0;
    if (esr == 0.0 && esi == 0.0 && epr == 0.0 && epi == 0.0) return;
    // A ray along the surface never crosses it, and an interface needs two real media; the
    // transmission coefficients would divide by zero.
    if (!(N != 0.0) || !(n1 > 0.0) || !(n2 > 0.0)) return;
    // A direction of any length stands for its unit vector (its x and y are sines below).
    double ux = L, uy = M, uz = N;
    if (!GM::toUnitDirection(ux, uy, uz)) return;

    const cplx Es(esr, esi);
    const cplx Ep(epr, epi);
    const double ratio = n1 / n2;
    const double Lt = ux * ratio;
    const double Mt = uy * ratio;
    const double s = Lt * Lt + Mt * Mt;  // squared sine of the refraction angle
    if (!std::isfinite(s)) return;
    const double sign = uz > 0.0 ? 1.0 : -1.0;

    if (s > 1.0) {
        // Total internal reflection: the refracted cosine is imaginary, |rs| = |rp| = 1, and
        // the whole incident power comes back. Its sign follows the ray so the coefficients
        // are the same from both sides.
        if (!isR) return;  // only transmission asked for, and it cannot happen
        const cplx N1(uz, 0.0);
        const cplx N2(0.0, sign * std::sqrt(s - 1.0));
        const cplx EsR = Es * Fresnel_rs(n1, n2, N1, N2);
        const cplx EpR = Ep * Fresnel_rp(n1, n2, N1, N2);
        const double R = power(EsR, EpR);
        if (!(R > 0.0)) return;
        const double k = 1.0 / std::sqrt(R);
        L = ux, M = uy, N = -uz;
        esr = EsR.real() * k, esi = EsR.imag() * k;
        epr = EpR.real() * k, epi = EpR.imag() * k;
        energy = power(Es, Ep);
        return;
    }

    const double ct = sign * std::sqrt(1.0 - s);
    const cplx EsR = Es * Fresnel_rs(n1, n2, uz, ct);
    const cplx EpR = Ep * Fresnel_rp(n1, n2, uz, ct);
    const cplx EsT = Es * Fresnel_ts(n1, n2, uz, ct);
    const cplx EpT = Ep * Fresnel_tp(n1, n2, uz, ct);
    const double R = power(EsR, EpR);
    const double T = power(EsT, EpT);

    // With both outcomes open, each is taken with its share of R + T and carries R + T:
    // the expected outgoing energy is then exactly R + T for every split.
    const bool reflect = (isR && isT) ? rand * (R + T) < R : isR;
    const double chosen = reflect ? R : T;
    if (!(chosen > 0.0)) return;  // nothing leaves on the asked side (e.g. no index step)
    const double k = 1.0 / std::sqrt(chosen);
    const cplx& E1 = reflect ? EsR : EsT;
    const cplx& E2 = reflect ? EpR : EpT;
    if (reflect) {
        L = ux, M = uy, N = -uz;
    } else {
        L = Lt;
        M = Mt;
        N = ct;
    }
    esr = E1.real() * k, esi = E1.imag() * k;
    epr = E2.real() * k, epi = E2.imag() * k;
    energy = (isR && isT) ? R + T : chosen;
}

int refractRecord(BsdfPluginInteraction_V2& rec, bool recordXY, bool isR, bool isT, double rand) {
    double* d = rec.direction;
    // A direction of any length stands for its unit vector, also for the X/Y conversion.
    if (!GM::toUnitDirection(d[0], d[1], d[2])) return 0;
    if (recordXY) {
        cplx Es(rec.esr, rec.esi), Ep(rec.epr, rec.epi);
        GM::XYtoSP_u(Es, Ep, d[0], d[1], d[2]);
        rec.esr = Es.real(), rec.esi = Es.imag(), rec.epr = Ep.real(), rec.epi = Ep.imag();
    }
    // The interface looks the same from every azimuth, so a polar map needs no turn here.
    const double z_before = d[2];
    double energy = 0.0;
    refraction(rec.n1, rec.n2, d[0], d[1], d[2], rec.esr, rec.esi, rec.epr, rec.epi, energy, isR,
               isT, rand);
    const double z_after = d[2];
    if (!(energy > 0.0) || !std::isfinite(energy)) return 0;
    if (recordXY) {
        cplx Ex(rec.esr, rec.esi), Ey(rec.epr, rec.epi);
        GM::SPtoXY_u(Ex, Ey, d[0], d[1], d[2]);
        rec.esr = Ex.real(), rec.esi = Ex.imag(), rec.epr = Ey.real(), rec.epi = Ey.imag();
    }
    rec.energy = energy;
    // The signs, not their product: z components below about 1e-160 multiply to zero.
    return std::signbit(z_before) != std::signbit(z_after) ? -1 : 1;
}
