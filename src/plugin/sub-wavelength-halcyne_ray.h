#pragma once
// Free functions of the per-ray path: the plain-interface (Fresnel) answer used where a cell
// map leaves the hit point without cells, and the seeding of the per-thread random generator.
//
// S/P convention: S, P and the direction form a right-handed triad for every ray (the same
// basis as the X/Y conversions and the model files), so P turns over between a ray and its
// mirror image. The reflected P coefficient is written in that basis; a perfect mirror has
// rs = -1 and rp = +1 in it.

#include <complex>
#include <cstdint>
#include <functional>

// Amplitude coefficients of a plain interface. N1 is the signed cosine of the incidence angle
// (the direction's z), N2 that of the refraction angle (imaginary beyond the critical angle).
// The reflection coefficients are plain amplitude ratios; the transmission coefficients carry
// the power factor sqrt|n2 N2 / (n1 N1)|, so |t|^2 is the transmitted power fraction.
template <typename T>
inline T Fresnel_rs(double n1, double n2, T N1, T N2) {
    return (n1 * N1 - n2 * N2) / (n1 * N1 + n2 * N2);
}

template <typename T>
inline T Fresnel_rp(double n1, double n2, T N1, T N2) {
    return (n2 * N1 - n1 * N2) / (n2 * N1 + n1 * N2);
}

double Fresnel_ts(double n1, double n2, double N1, double N2);
double Fresnel_tp(double n1, double n2, double N1, double N2);

// Refracts or reflects one ray at a plain interface between indices n1 (the ray's side) and n2,
// in place: direction (L, M, N) with z along the normal, S field (esr, esi), P field (epr, epi).
// isR / isT say which outcomes are allowed; rand, uniform in [0, 1), chooses between them.
//
// On return the field has unit norm and `energy` is the outgoing power for the incident field
// as given (R + T is the incident power at a lossless interface):
//  - both outcomes allowed: reflection with probability R / (R + T), energy R + T (the incident
//    power at a lossless interface), so the estimate is unbiased;
//  - one outcome asked for: energy R or T;
//  - total internal reflection: the whole field is reflected (complex coefficients) with the
//    incident power as energy; when only transmission is allowed, energy 0.
// Energy 0 means that no ray leaves: then direction and field are left as they came (a zero
// incident field, grazing incidence, a transmission that cannot happen, an index that is not
// positive). Throws an int (a registered text) when neither outcome is allowed.
void refraction(double n1, double n2, double& L, double& M, double& N, double& esr, double& esi,
                double& epr, double& epi, double& energy, bool isR, bool isT, double rand);

// Seed of a thread's generator: one value from `device`; when the device throws, a mix of the
// clock, the thread's id and an address of the caller, so a missing random device never fails
// a ray.
std::uint64_t raySeed(const std::function<std::uint32_t()>& device, const void* address);
