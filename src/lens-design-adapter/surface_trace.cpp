// Real ray trace of the user-defined surface: meet the even asphere, turn the ray into the
// grating's frame at the hit point, let the grating answer, and turn the answer back.
//
// Runs on many host threads at once; every value here is local to the call or the thread's
// own scratch. Nothing is allocated unless tracing is on.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "call_scratch.h"
#include "gm.h"
#include "ltx_trace.h"
#include "surface_geometry.h"
#include "surface_instance.h"

namespace ltx {

namespace {

namespace geo = surface_geometry;
namespace rec = surface_record;
using cplx = std::complex<double>;
using Field = CVec3;

constexpr double kDegree = 0.017453292519943295;
constexpr double kHalfTurn = 3.141592653589793;

// Turns the coordinates of (x, y) by -a: a positive angle turns the axes counter-clockwise.
template <typename T>
void rotateInPlane(T& x, T& y, double a) {
    const double c = std::cos(a), s = std::sin(a);
    const T x0 = x;
    x = c * x0 + s * y;
    y = c * y - s * x0;
}

Field fieldToLocal(const geo::Frame& A, const Field& E) {
    const geo::Vec3 re = A.toLocal({E[0].real(), E[1].real(), E[2].real()});
    const geo::Vec3 im = A.toLocal({E[0].imag(), E[1].imag(), E[2].imag()});
    return {cplx(re[0], im[0]), cplx(re[1], im[1]), cplx(re[2], im[2])};
}

Field fieldToHost(const geo::Frame& A, const Field& E) {
    const geo::Vec3 re = A.toHost({E[0].real(), E[1].real(), E[2].real()});
    const geo::Vec3 im = A.toHost({E[0].imag(), E[1].imag(), E[2].imag()});
    return {cplx(re[0], im[0]), cplx(re[1], im[1]), cplx(re[2], im[2])};
}

// The grating's trace settings from the surface parameters.
void fillSettings(TraceSettings& s, GratingSurface& surface, const SurfaceRay& ray, int T,
                  bool flipXZ, bool flipYZ) {
    if (surface.get_num_cell_types() > 1 && !surface.is_spatial_variation()) {
        const int n = std::max(0, surface.get_num_par());
        s.params.setZero(n);
        for (int j = 0; j < n && j < 10; ++j) s.params(j) = ray.param(rec::kFirstCellPar + j);
    } else {
        s.params.resize(0);
    }
    s.check_index = ray.intParam(rec::kCheckIndex);
    s.accurate_interp = (T & 32) == 0;
    s.flip = flipXZ ? 2 : flipYZ ? 3 : 1;
    s.ask_specific_order = true;
    s.rt = ray.mirrorA() == 0 ? GSWM::TRANSMISSION : GSWM::REFLECTION;
    s.order.resize(1, 2);
    s.order(0, 0) = ray.intParam(rec::kOrderX);
    s.order(0, 1) = ray.intParam(rec::kOrderY);
}

}  // namespace

double SurfaceInstance::evenAsphereSag(double x, double y, double c, double k,
                                       const SurfaceRay& ray) const {
    return geo::evenAsphereSag(x, y, c, k, ray.asphere());
}

int SurfaceInstance::interactionReal(const SurfaceRay& ray) {
    GratingSurface& gs = *surface_;
    const int T = ray.intParam(rec::kTestMode);
    const bool hasE = ray.hasE();
    const bool polXY = gs.is_pol_interp_XY();
    double angle = ray.param(rec::kRotate) * kDegree;
    bool flipYZ = ray.param(rec::kFlipYZ) != 0.0;
    bool flipXZ = ray.param(rec::kFlipXZ) != 0.0;
    if (flipYZ && flipXZ) {
        // Both half turns together are a half turn within the plane.
        flipYZ = flipXZ = false;
        angle += kHalfTurn;
    }

    setLogSwitches((T & 1) != 0, (T & 16) != 0);
    if (!hasE) {
        traceRealNoField();
        setVerboseOff();
    }
    traceRealStart();
    if ((T & 64) != 0 && !gs.export_verify_data()) traceRealExportFailed();

    const geo::Vec3 start = ray.position();
    const geo::Vec3 dir = ray.cosine();
    const Field E = ray.E();
    traceRealInput(ray.approachIndex(), ray.exitIndex(), dir, start, ray.wavelength(),
                   ray.mirrorSpaceAfterSurface(), ray.mirrorSpaceBeforeSurface(), E, angle, polXY);

    // A ray parallel to the surface's axis plane never meets it.
    if (!(std::abs(dir[2]) >= 1e-12)) {
        traceRealMissed();
        return 1;
    }

    const double c = ray.curvature();
    const double k = ray.conic();
    const geo::Asphere A = ray.asphere();
    const bool plane = geo::isPlane(start[0], start[1], c, A);
    traceRealIsPlane(plane);

    geo::Vec3 pos = start;
    geo::Vec3 d = dir;
    Field field = E;
    double path = 0.0;
    geo::Frame frame{};
    if (!plane) {
        switch (geo::intersect(pos, dir, c, k, A, path)) {
            case geo::Hit::Found:
                break;
            case geo::Hit::NoConvergence:
                traceRealNoConverge();
                return 1;
            case geo::Hit::Missed:
            case geo::Hit::Parallel:
                traceRealMissed();
                return 1;
        }
        const geo::Vec3 normal = geo::surfaceNormal(pos[0], pos[1], c, k, A);
        frame = geo::localFrame(normal, angle);
        pos = frame.toLocal(pos);
        d = frame.toLocal(dir);
        if (hasE) field = fieldToLocal(frame, E);
        traceRealCurved(normal, frame.x, frame.y, frame.z, pos, d, field);
    } else if (angle != 0.0) {
        rotateInPlane(pos[0], pos[1], angle);
        rotateInPlane(d[0], d[1], angle);
        if (hasE) rotateInPlane(field[0], field[1], angle);
        traceRealPlaneRotation(pos, d, field);
    }

    // The ray as the grating sees it: positions scaled to the map's units, a mirror as a
    // reflection into an index of 0.
    double out[3] = {d[0], d[1], d[2]};
    BsdfPluginInteraction_V2 r{};
    r.instance = &gs;
    r.direction = out;
    r.x = pos[0] * 1000.0;
    r.y = pos[1] * 1000.0;
    r.lambda = ray.wavelength() * 1000.0;
    r.energy = 1.0;
    r.n1 = ray.approachIndex();
    r.n2 = ray.mirrorA() != 0 ? 0.0 : ray.exitIndex();
    if (!hasE) {
        r.esr = 1.0;
    } else if (polXY) {
        r.esr = field[0].real(), r.esi = field[0].imag();
        r.epr = field[1].real(), r.epi = field[1].imag();
    } else {
        cplx Es, Ep;
        GM::XYZtoSP_u(field[0], field[1], field[2], Es, Ep, d[0], d[1], d[2]);
        r.esr = Es.real(), r.esi = Es.imag(), r.epr = Ep.real(), r.epi = Ep.imag();
        traceRealToSP(Es, Ep);
    }

    // The thread's own settings keep their storage between rays: nothing is allocated here.
    TraceSettings local;
    CallScratch* scratch = callScratch();
    const bool cellParams = gs.get_num_cell_types() > 1 && !gs.is_spatial_variation();
    TraceSettings& settings = !scratch ? local : cellParams ? scratch->withParams : scratch->plain;
    fillSettings(settings, gs, ray, T, flipXZ, flipYZ);
    if (gs.Interaction_V2(&r, settings) == 0) {
        traceRealAbsorbed();
        return -1;
    }

    geo::Vec3 od = {out[0], out[1], out[2]};
    Field oE = {0.0, 0.0, 0.0};
    if (hasE) {
        const cplx E1(r.esr, r.esi), E2(r.epr, r.epi);
        if (polXY) {
            oE[0] = E1;
            oE[1] = E2;
            oE[2] = std::abs(od[2]) < 1e-10 ? cplx(0.0) : -(E1 * od[0] + E2 * od[1]) / od[2];
        } else {
            GM::SPtoXYZ_u(E1, E2, oE[0], oE[1], oE[2], od[0], od[1], od[2]);
        }
    }

    if (!plane) {
        traceRealCurvedBack(od, oE);
        od = frame.toHost(od);
        if (hasE) oE = fieldToHost(frame, oE);
    } else if (angle != 0.0) {
        traceRealPlaneBack(od, oE);
        rotateInPlane(od[0], od[1], -angle);
        if (hasE) rotateInPlane(oE[0], oE[1], -angle);
    }
    traceRealFinal(od, oE);

    const double sign = ray.mirrorSpaceAfterSurface() ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i) ray.setRayDouble(rec::kDirection + 8 * i, sign * od[i]);
    ray.setRayDouble(rec::kTraceMarker, 1.0);
    ray.setRayDouble(rec::kPath, path);
    ray.setFixedInt32(rec::kTraceResult, 2);
    for (int i = 0; i < 3; ++i) {
        ray.setFixedDouble(rec::kField + 16 * i, oE[i].real());
        ray.setFixedDouble(rec::kField + 16 * i + 8, oE[i].imag());
    }
    traceRealEnd();
    return 0;
}

}  // namespace ltx
