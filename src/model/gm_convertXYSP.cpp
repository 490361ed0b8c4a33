// Field amplitudes between the S/P basis of a ray and the X/Y(/Z) axes of the grating.
//
// For a direction d = (sin t cos f, sin t sin f, cos t):
//   S = (sin f, -cos f, 0),  P = (cos f cos t, sin f cos t, -sin t),  S x P = d,
// so the triad is right-handed on both sides of the surface and P turns over between
// an incident ray and its mirror image.

#include <algorithm>
#include <cmath>

#include "gm.h"

namespace {
using cplx = std::complex<double>;

// Within this distance of |uz| = 1 the azimuth is meaningless and 0 is used.
constexpr double kPoleTol = 1e-6;

inline bool at_pole(double uz) { return std::abs(1.0 - std::abs(uz)) < kPoleTol; }

// cos and sin of atan2(uy, ux) without the trigonometric calls; (1, 0) where the
// azimuth is undefined, as at the pole.
inline void azimuth(double ux, double uy, double uz, double& cp, double& sp) {
    // The plain root where the squares neither overflow nor underflow (any direction that
    // is not at the pole); hypot's scaling only at the extremes.
    double rho = 0.0;
    if (!at_pole(uz)) {
        const double s = ux * ux + uy * uy;
        rho = s > 1e-300 && s < 1e300 ? std::sqrt(s) : std::hypot(ux, uy);
    }
    if (rho == 0.0) {
        cp = 1.0;
        sp = 0.0;
        return;
    }
    cp = ux / rho;
    sp = uy / rho;
}
}  // namespace

void GM::SPtoXY_u(cplx& SinXout, cplx& PinYout, double ux, double uy, double uz) {
    double cp, sp;
    azimuth(ux, uy, uz, cp, sp);
    const cplx S = SinXout;
    const cplx P = PinYout;
    SinXout = sp * S + (cp * uz) * P;
    PinYout = -cp * S + (sp * uz) * P;
}

void GM::XYtoSP_u(cplx& XinSout, cplx& YinPout, double ux, double uy, double uz) {
    if (uz == 0.0) {
        // Grazing: P lies along z and the X/Y components cannot recover it.
        XinSout = cplx(0.0, 0.0);
        YinPout = cplx(0.0, 0.0);
        return;
    }
    double cp, sp;
    azimuth(ux, uy, uz, cp, sp);
    const cplx X = XinSout;
    const cplx Y = YinPout;
    XinSout = sp * X - cp * Y;
    YinPout = (cp * X + sp * Y) / uz;
}

void GM::SPtoXYZ_a(const cplx& Es, const cplx& Ep, cplx& Ex, cplx& Ey, cplx& Ez, double cosTheta2,
                   double cosPhi, double sinPhi) {
    // A unit direction can carry |uz| a rounding step above 1; that is still the pole,
    // not a NaN.
    const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta2 * cosTheta2));
    const cplx s = Es;  // the outputs may alias the inputs
    const cplx p = Ep;
    Ex = sinPhi * s + (cosPhi * cosTheta2) * p;
    Ey = -cosPhi * s + (sinPhi * cosTheta2) * p;
    Ez = -sinTheta * p;
}

void GM::XYZtoSP_a(const cplx& Ex, const cplx& Ey, const cplx& /*Ez*/, cplx& Es, cplx& Ep,
                   double cosTheta2, double cosPhi, double sinPhi) {
    const cplx x = Ex;
    const cplx y = Ey;
    Es = sinPhi * x - cosPhi * y;
    Ep = (cosPhi * x + sinPhi * y) / cosTheta2;
}

void GM::SPtoXYZ_u(const cplx& Es, const cplx& Ep, cplx& Ex, cplx& Ey, cplx& Ez, double ux,
                   double uy, double uz) {
    double cp, sp;
    azimuth(ux, uy, uz, cp, sp);
    SPtoXYZ_a(Es, Ep, Ex, Ey, Ez, uz, cp, sp);
}

void GM::XYZtoSP_u(const cplx& Ex, const cplx& Ey, const cplx& Ez, cplx& Es, cplx& Ep, double ux,
                   double uy, double uz) {
    double cp, sp;
    azimuth(ux, uy, uz, cp, sp);
    XYZtoSP_a(Ex, Ey, Ez, Es, Ep, uz, cp, sp);
}
