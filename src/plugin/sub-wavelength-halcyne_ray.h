#pragma once
// Free functions of the per-ray path: the plain-interface (Fresnel) answer used where a cell
// map leaves the hit point without cells, the random choice of an order by its power, the
// classification of a failed far-field look-up, and the seeding of the per-thread random
// generator. None of them needs a loaded model.
//
// S/P convention: S, P and the direction form a right-handed triad for every ray (the same
// basis as the X/Y conversions and the model files), so P turns over between a ray and its
// mirror image. The reflected P coefficient is written in that basis; a perfect mirror has
// rs = -1 and rp = +1 in it.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "gstat.h"
#include "gswm.h"
#include "halcyne-plugin_V2.h"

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
// in place: direction (L, M, N) with z along the normal (any finite length: its unit vector is
// used, and the outgoing direction is a unit vector), S field (esr, esi), P field (epr, epi).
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

// The plain interface for a ray record, in place: refraction() on the record's direction and
// field. `recordXY`: the record carries (Ex, Ey) instead of (Es, Ep) (a lens-design surface in
// X/Y mode), so the field is turned into S/P for the interface and back afterwards. The record's
// direction may have any finite length; it leaves as a unit vector. Answers -1 when the ray is
// reflected (the sign of its z changed), 1 when transmitted (the sign kept), 0 when no ray leaves
// (no power, a grazing ray or a value that is not finite); with 0 the record may hold
// intermediate values.
int refractRecord(BsdfPluginInteraction_V2& rec, bool recordXY, bool isR, bool isT, double rand);

// One order drawn by power: the reflected orders are walked, then the transmitted ones, adding
// up their powers until the sum reaches `threshold` (the total power times a uniform number in
// [0, 1)). An order without power is never drawn (a threshold of 0 would pick it). When rounding
// leaves the sum just short of the threshold, the last order with power is taken. Index -1:
// no order has power.
struct OrderPick {
    GSWM::RT rt = GSWM::REFLECTION;
    int index = -1;
};
OrderPick drawOrder(const double* powR, std::size_t nR, const double* powT, std::size_t nT,
                    double threshold);

// Whether a failed far-field look-up stops the ray: its text would begin with "Error". Any other
// failure (a cell or order the model lacks) leaves that cell without a field. Decided from the
// status's message rows and keywords, without building its text.
bool stopsTheRay(const GSTAT& status);

// Re-seeds the calling thread's ray generator: its next rays draw from `seed`. For tests that
// must be able to replay a random sequence; hosts never call it.
void seedRayGenerator(std::uint64_t seed);

// Seed of a thread's generator: one value from `device`; when the device throws, a mix of the
// clock, the thread's id and an address of the caller, so a missing random device never fails
// a ray.
std::uint64_t raySeed(const std::function<std::uint32_t()>& device, const void* address);
