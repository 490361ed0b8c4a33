// One diffraction ray: the host's record into the grating's local frame, through the surface,
// and back into the record.

#include <cmath>
#include <complex>

#include "call_scratch.h"
#include "diffraction.h"
#include "gm.h"
#include "logger.h"
#include "ltx_trace.h"

namespace ltx {

namespace {

using cd = std::complex<double>;

// Power of a field's across part, relative to the whole field, below which that part is only
// the rounding of a part along the ray (components about 1e-14 of the field).
constexpr double kRoundingPower = 1e-28;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 sum(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// The grating's frame at the hit point: rows newx, newy, newz.
struct Frame {
    Vec3 x, y, z;

    template <typename V>
    V toLocal(const V& v) const {
        V out;
        for (int r = 0; r < 3; ++r) {
            const Vec3& row = r == 0 ? x : (r == 1 ? y : z);
            out[r] = row[0] * v[0] + row[1] * v[1] + row[2] * v[2];
        }
        return out;
    }
    template <typename V>
    V toHost(const V& v) const {
        V out;
        for (int c = 0; c < 3; ++c) out[c] = x[c] * v[0] + y[c] * v[1] + z[c] * v[2];
        return out;
    }
};

// newz along the unit normal, turned to positive z; the tangent axes from the x axis, turned by
// the grating's rotation about the normal (which keeps newz on the normal).
Frame makeFrame(const Vec3& unitNormal, double degrees) {
    Frame f;
    f.z = unitNormal[2] < 0 ? scaled(unitNormal, -1.0) : unitNormal;
    f.y = cross(f.z, {1.0, 0.0, 0.0});
    if (dot(f.y, f.y) < 1e-10) f.y = {0.0, 1.0, 0.0};
    f.y = scaled(f.y, 1.0 / std::sqrt(dot(f.y, f.y)));
    f.x = cross(f.y, f.z);
    f.x = scaled(f.x, 1.0 / std::sqrt(dot(f.x, f.x)));
    if (degrees != 0.0) {
        const double a = degrees * 0.017453292519943295;
        const double c = std::cos(a), s = std::sin(a);
        const Vec3 x = sum(scaled(f.x, c), scaled(f.y, s));
        const Vec3 y = sum(scaled(f.x, -s), scaled(f.y, c));
        f.x = x;
        f.y = y;
    }
    return f;
}

bool allFinite(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

void LtxInteract(DiffractionInstance& instance, const DiffractionRay& ray) {
    GratingSurface& surface = instance.surface();
    const int testMode = hostInt(ray.pairValue(2, 1));
    const bool polXY = surface.is_pol_interp_XY();
    const double angle = ray.pairValue(3, 1);
    const bool stochastic = ray.pairCount() >= 2 && ray.pairValue(1, 1) != 0.0;
    const int reflectionFlag = ray.getInt(rec::kReflectionFlag);
    const int orderX = ray.getInt(rec::kOrderX), orderY = ray.getInt(rec::kOrderY);

    setLogSwitches((testMode & 1) != 0, (testMode & 16) != 0);

    if ((testMode & 64) != 0 && !surface.export_verify_data()) traceLtxExportFailed();

    const auto noOutput = [&ray]() {
        ray.set(rec::kEnergyRatio, 0.0);
        ray.set(rec::kResultMarker, 0.0);
    };

    if (stochastic && (ray.getInt(rec::kStochasticOrderX) != orderX ||
                       ray.getInt(rec::kStochasticOrderY) != orderY || reflectionFlag != 0)) {
        noOutput();
        traceLtxZeroOutput();
        return;
    }

    CVec3 field;
    for (int i = 0; i < 3; ++i)
        field[i] = {ray.get(rec::kFieldIn + 16 * i), ray.get(rec::kFieldIn + 16 * i + 8)};
    if (field[0] == 0.0 && field[1] == 0.0 && field[2] == 0.0) {  // NaN counts as non-zero
        noOutput();
        traceLtxZeroInput();
        return;
    }

    const auto read3 = [&ray](std::size_t at) {
        return Vec3{ray.get(at), ray.get(at + 8), ray.get(at + 16)};
    };
    Vec3 pos = read3(rec::kPosition);
    Vec3 dir = read3(rec::kDirection);
    const Vec3 normal = read3(rec::kNormal);
    const double wavelength = ray.get(rec::kWavelength);
    traceLtxStart(ray.get(rec::kIndexBefore), ray.get(rec::kIndexAfter), dir, pos, wavelength,
                  reflectionFlag == 1, orderX, orderY);

    // A frame needs a normal of some length and a direction to carry: without them no ray
    // can leave. The direction may have any length; its unit vector is the ray's.
    const double normalLength = std::sqrt(dot(normal, normal));
    if (!allFinite(normal) || !(normalLength > 0.0) || !std::isfinite(normalLength) ||
        !GM::toUnitVector(dir[0], dir[1], dir[2]) || !std::isfinite(angle)) {
        noOutput();
        traceLtxZeroOutput();
        return;
    }
    const Vec3 unitNormal = scaled(normal, 1.0 / normalLength);

    // Local frame.
    const bool plane = std::abs(1.0 - std::abs(unitNormal[2])) < 1e-8;
    Frame frame;
    if (plane) {
        if (angle != 0.0) {
            rotateInPlaneDegrees(pos[0], pos[1], angle);
            rotateInPlaneDegrees(dir[0], dir[1], angle);
            rotateInPlaneDegrees(field[0], field[1], angle);
            traceLtxPlaneRotation(pos, dir, field);
        }
    } else {
        frame = makeFrame(unitNormal, angle);
        pos = frame.toLocal(pos);
        dir = frame.toLocal(dir);
        field = frame.toLocal(field);
        traceLtxCurved(normal, frame.x, frame.y, frame.z, pos, dir, field);
    }
    const bool up = dir[2] > 0.0;

    // Only the part of the field across the ray travels with it: the part along the ray is
    // dropped here, before the basis change, and the energy ratio is that of what is left.
    // A field whose across part is lost in the rounding of the rest carries nothing.
    const double fullPower = std::norm(field[0]) + std::norm(field[1]) + std::norm(field[2]);
    const cd along = dir[0] * field[0] + dir[1] * field[1] + dir[2] * field[2];
    for (int i = 0; i < 3; ++i) field[i] -= along * dir[i];
    const double inputPower = std::norm(field[0]) + std::norm(field[1]) + std::norm(field[2]);
    if (fullPower > 0.0 && !(inputPower > kRoundingPower * fullPower)) {
        noOutput();
        traceLtxZeroInput();
        return;
    }

    // The ray as the surface takes it.
    double direction[3] = {dir[0], dir[1], dir[2]};
    BsdfPluginInteraction_V2 r{};
    r.instance = &surface;
    r.direction = direction;
    r.lambda = wavelength * 1000.0;
    r.energy = 1.0;
    r.n1 = ray.get(rec::kIndexBefore);
    r.n2 = ray.get(rec::kIndexAfter);
    r.x = pos[0];
    r.y = pos[1];
    if (polXY) {
        r.esr = field[0].real();
        r.esi = field[0].imag();
        r.epr = field[1].real();
        r.epi = field[1].imag();
    } else {
        // Projections onto the ray's S and P vectors: no division by the direction's z, which
        // would blow up any rounding left in the field of a grazing ray.
        CVec3 S, P;
        GM::SPtoXYZ_u(1.0, 0.0, S[0], S[1], S[2], dir[0], dir[1], dir[2]);
        GM::SPtoXYZ_u(0.0, 1.0, P[0], P[1], P[2], dir[0], dir[1], dir[2]);
        cd es = 0.0, ep = 0.0;
        for (int i = 0; i < 3; ++i) {
            es += S[i].real() * field[i];
            ep += P[i].real() * field[i];
        }
        r.esr = es.real();
        r.esi = es.imag();
        r.epr = ep.real();
        r.epi = ep.imag();
        traceRealToSP(es, ep);
    }

    // The thread's own settings keep their storage between rays: nothing is allocated here.
    TraceSettings local;
    CallScratch* scratch = callScratch();
    const bool cellParams = surface.get_num_cell_types() > 1 && !surface.is_spatial_variation();
    TraceSettings& settings = !scratch ? local : cellParams ? scratch->withParams : scratch->plain;
    if (cellParams) {
        const int count = std::max(0, surface.get_num_par());
        settings.params.setZero(count);
        for (int j = 0; j < count && j < rec::kMaxPairs; ++j)
            settings.params(j) = ray.pairValue(j + 1, 2);
    }
    settings.check_index = hostInt(ray.pairValue(4, 1));
    settings.accurate_interp = (testMode & 32) == 0;
    settings.flip = -1;
    if (stochastic) {
        settings.ask_specific_order = false;
        settings.rt = GSWM::REFLECTION;
    } else {
        settings.ask_specific_order = true;
        settings.rt = reflectionFlag == 1 ? GSWM::REFLECTION : GSWM::TRANSMISSION;
        settings.order.resize(1, 2);
        settings.order << orderX, orderY;
    }

    if (surface.Interaction_V2(&r, settings) == 0) {
        noOutput();
        traceLtxZeroOutput2();
        return;
    }

    // Outgoing field in the local frame.
    Vec3 out = {direction[0], direction[1], direction[2]};
    CVec3 e;
    if (polXY) {
        e[0] = {r.esr, r.esi};
        e[1] = {r.epr, r.epi};
        e[2] = std::abs(out[2]) < 1e-10 ? cd(0.0) : -(e[0] * out[0] + e[1] * out[1]) / out[2];
    } else {
        GM::SPtoXYZ_u({r.esr, r.esi}, {r.epr, r.epi}, e[0], e[1], e[2], out[0], out[1], out[2]);
    }

    if (!(inputPower > 0.0)) {  // a field so weak that its power underflows
        noOutput();
        traceLtxZeroOutput2();
        return;
    }
    const double energyRatio = r.energy / inputPower;
    const bool leavesUp = out[2] > 0.0;

    // Back to the host's frame.
    if (!plane) {
        traceLtxCurvedBack(out, e);
        out = frame.toHost(out);
        e = frame.toHost(e);
    } else if (angle != 0.0) {
        traceLtxPlaneBack(out, e);
        rotateInPlaneDegrees(out[0], out[1], -angle);
        rotateInPlaneDegrees(e[0], e[1], -angle);
    }
    traceRealFinal(out, e);

    ray.set(rec::kEnergyRatio, energyRatio);
    ray.set(rec::kResultMarker, 2.0);
    for (int i = 0; i < 3; ++i) ray.set(rec::kDirectionOut + 8 * i, out[i]);
    ray.set(rec::kResultStatus, 0.0);
    for (int i = 0; i < 3; ++i) {
        ray.set(rec::kFieldOut + 16 * i, e[i].real());
        ray.set(rec::kFieldOut + 16 * i + 8, e[i].imag());
    }
    traceLtxOutputDirection(out);

    // The side the ray leaves on, compared with the side it came from in the same frame.
    if (stochastic && leavesUp != up)
        ray.set(rec::kReflectionFlag, reflectionFlag == 0 ? 1.0 : 0.0);
}

}  // namespace ltx
