// Per-ray interaction: which ray leaves the surface for one ray that a host traced to it.
// Interaction_V2 reads as its steps: checks, cells, angles, then look-up, draw and emit in
// allOrders (or singleOrder for an asked order of a lossy model); the plain interface between
// the cells of a map is refractRecord, beside refraction.
//
// Runs on many host threads at once against one read-only surface. Everything a ray needs
// lives in one per-thread scratch (buffers sized by the first rays and reused, the random
// generator seeded once), so after warm-up a ray allocates nothing, takes no lock and logs
// nothing unless it fails. The scratch is destroyed when its thread ends, by the platform's own
// thread-exit callback.
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error_template.h"
#include "thread_state.h"

#include "sub-wavelength-halcyne.h"
#include "sub-wavelength-halcyne_ray.h"

namespace {

using cplx = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586476925286766559;

std::uint64_t mix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint32_t systemRandom() {
    std::random_device device("default");
    return device();
}

// Everything one thread needs for its rays. Far-field buffers are kept per side and kind, so
// rays that alternate between sides (whose order lists differ in length) never resize them.
struct RayScratch {
    RayScratch() : prng(raySeed(systemRandom, this)) { asked_order.resize(1, 2); }

    TraceSettings tSet;  // settings of the one-argument form
    GSWM::CellList cells;
    std::vector<Eigen::MatrixXcd> far[2][2];  // [fb][rt][cell]: one row per order, 2 columns
    Eigen::VectorXd pow[2][2];                // [fb][rt]: cell-weighted power per order
    Eigen::MatrixXd dirs[2][2];               // [fb][rt]: outgoing directions (X/Y mode)
    std::vector<GSWM::FarCorners> corners;     // [cell]: the look-up's grid points
    std::vector<char> cornersOk;               // [cell]: the grid points exist
    std::vector<double> cellPow;               // power per order of one cell
    Eigen::MatrixXcd single;                  // field of one asked order
    Eigen::MatrixXi asked_order;              // 1 x 2
    std::mt19937_64 prng;

    // Uniform in [0, 1) from one 64-bit draw, 53 bits.
    double uniform() { return static_cast<double>(prng() >> 11) * 0x1.0p-53; }
};

// Not inlined: the thread-local address is then looked up once per ray, not at every use of
// the scratch inside the ray's functions.
[[gnu::noinline]] RayScratch& scratch() { return thread_state::perThread<RayScratch>(); }

// Turns (a, b) by -angle given its cosine and sine: a' = a c + b s, b' = b c - a s.
template <typename T>
inline void rotateRay(T& a, T& b, double c, double s) {
    const T a0 = a;
    a = a0 * c + b * s;
    b = b * c - a0 * s;
}

inline bool finite(const cplx& z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// What the paths of one ray share.
struct Ray {
    Ray(BsdfPluginInteraction_V2* rec_, TraceSettings& tSet_, const GSWM& gswm_)
        : rec(rec_), tSet(tSet_), gswm(gswm_) {}

    BsdfPluginInteraction_V2* rec;
    TraceSettings& tSet;
    const GSWM& gswm;
    bool xy = false;   // Jones matrices held in X/Y: the field is converted around the look-up
    bool lentara = false;  // lens-design surface: the record carries X/Y in X/Y mode, unnormalised
    bool polar = false;    // polar cell map: the look-up runs in the frame turned to the hit point
    double cphi = 1.0, sphi = 0.0;  // cosine and sine of the hit point's azimuth (polar map)
    double wave = 0.0;  // micrometres
    double n1 = 0.0, n2 = 0.0;
    Eigen::Vector3d u;  // incident direction in the look-up frame
    Eigen::Vector2cd inPol;
    double a1 = 0.0, a2 = 0.0;  // incidence angles on the model's axes
    GSWM::FB fb = GSWM::FORWARD;
    Eigen::Vector2d G1, G2;
};

// The grid search of a ray is the same for every cell and kind (same side, wavelength and
// angles): it runs once, and each look-up blends from it. The answers are those of the value
// form of the look-up, which runs this same search and then the same blend.
struct GridSearch {
    GSTAT status;
    GSWM::IndexPair iw, ia, ip;
    GSWM::WeightPair ww, wa, wp;

    void run(const Ray& r) {
        status = r.gswm.get_WTP_index(r.wave, r.a1, r.a2, iw, ia, ip, ww, wa, wp, r.fb);
    }

    GSTAT farField(const Ray& r, int cell, const Eigen::MatrixXi*& order, GSWM::RT rt,
                   Eigen::MatrixXcd& out) const {
        if (!status.is_success()) return status;
        GSTAT st = status;
        st += r.tSet.accurate_interp
                  ? r.gswm.get_far_WTP_accurate(iw, ia, ip, ww, wa, wp, cell, order, r.inPol,
                                                r.fb, rt, out)
                  : r.gswm.get_far_WTP(iw, ia, ip, ww, wa, wp, cell, order, r.inPol, r.fb, rt,
                                       out);
        return st;
    }
};

// ---- The outgoing ray -----------------------------------------------------------------------

// Writes the outgoing ray and answers its result code; 0 when any value is not finite.
// (E1, E2) are in the model's basis and the look-up frame; `divisor` normalises them (S/P).
// The code says what the direction shows: -6 when its z has the other sign than the incident
// ray's (reflected), 6 when the same (transmitted).
int emitRay(const GratingSurface& surface, Ray& r, const Eigen::Vector3d& out_dir, cplx E1,
            cplx E2, double energy, double divisor, bool divisor_from_field) {
    Eigen::Vector3d dir = out_dir;
    if (r.polar) {
        // Back to the host's frame: the direction, and X/Y components with it. S/P amplitudes
        // belong to the direction and need no turn.
        rotateRay(dir.x(), dir.y(), r.cphi, -r.sphi);
        if (r.xy) rotateRay(E1, E2, r.cphi, -r.sphi);
    }
    if (!r.lentara) {
        if (r.xy) GM::XYtoSP_u(E1, E2, dir.x(), dir.y(), dir.z());
        if (divisor_from_field) divisor = std::sqrt(std::norm(E1) + std::norm(E2));
        if (!(divisor > 0.0)) return 0;
        E1 /= divisor;
        E2 /= divisor;
    }
    if (!std::isfinite(energy) || !dir.allFinite() || !finite(E1) || !finite(E2)) return 0;

    // Signs, not their product: two tiny z components would multiply to zero.
    const bool reflected = std::signbit(dir.z()) != std::signbit(r.u.z());
    BsdfPluginInteraction_V2* rec = r.rec;
    rec->direction[0] = dir.x();
    rec->direction[1] = dir.y();
    rec->direction[2] = dir.z();
    rec->esr = E1.real();
    rec->esi = E1.imag();
    rec->epr = E2.real();
    rec->epi = E2.imag();
    rec->energy = energy;
    surface.flip_rays(rec, r.tSet);
    return reflected ? -6 : 6;
}

// ---- Far-field look-up ----------------------------------------------------------------------

// A look-up failure whose text begins with "Error" stops the ray; its text is built here, once,
// and carries the ray's values only while the registry has room for them.
void throwIfFatal(const GSTAT& st, const char* what) {
    if (stopsTheRay(st)) throw addRayErrorMessage(what, st.get_message());
}

constexpr const char* kAllOrdersFailed = "[InteractV2] Cannot interpolate for output rays. \n";
constexpr GSWM::RT kKinds[2] = {GSWM::REFLECTION, GSWM::TRANSMISSION};

// The grid points of every cell, listed once for both kinds (on the reflected far field, or on
// the transmitted one when that fails), and asked from memory before the first is blended: the
// look-ups of all cells and kinds then wait for memory together.
void listCorners(const Ray& r, const GridSearch& grid, RayScratch& S) {
    const std::size_t ncell = S.cells.size();
    if (S.corners.size() < ncell) S.corners.resize(ncell), S.cornersOk.resize(ncell);
    for (std::size_t j = 0; j < ncell; ++j) {
        GSWM::FarCorners& corners = S.corners[j];
        bool ok = false;
        for (GSWM::RT rt : kKinds) {
            const GSTAT st = r.gswm.far_corners(grid.iw, grid.ia, grid.ip, grid.ww, grid.wa,
                                                grid.wp, S.cells[j].first, r.fb, rt, corners);
            ok = st.is_success();
            if (ok) break;
            throwIfFatal(st, kAllOrdersFailed);
        }
        S.cornersOk[j] = ok;
        if (ok)
            for (GSWM::RT rt : kKinds) r.gswm.prefetch_far(corners, r.fb, rt);
    }
}

// Outgoing direction of every order of both kinds (X/Y mode, where the z component of the
// field needs them for the power).
void outgoingDirections(const Ray& r, RayScratch& S) {
    for (GSWM::RT rt : kKinds) {
        const Eigen::MatrixXi& ord = r.gswm.get_ord(r.fb, rt);
        if (ord.rows() == 0) continue;  // a kind without orders has no directions
        Eigen::MatrixXd& dirs = S.dirs[r.fb][rt];
        dirs.resize(ord.rows(), 3);
        GM::diffractRay(r.u, r.n1, r.n2, r.wave, ord, r.G1, r.G2, rt, dirs);
    }
}

// Far field of every order of one kind for every cell into S.far[fb][rt][cell], and the
// cell-weighted power of each order into S.pow[fb][rt].
void blendKind(const Ray& r, RayScratch& S, GSWM::RT rt) {
    const std::size_t ncell = S.cells.size();
    std::vector<Eigen::MatrixXcd>& far = S.far[r.fb][rt];
    if (far.size() < ncell) far.resize(ncell);
    const Eigen::Index nord = r.gswm.get_ord(r.fb, rt).rows();
    Eigen::VectorXd& pow = S.pow[r.fb][rt];
    pow.resize(nord);
    // One cell of full weight (a uniform grating): the blend writes the ray's powers.
    const bool onlyCell = ncell == 1 && S.cells[0].second == 1.0;
    double* cellPow = pow.data();
    if (!onlyCell) {
        for (Eigen::Index i = 0; i < nord; ++i) pow(i) = 0.0;  // a few values: no memset
        if (S.cellPow.size() < static_cast<std::size_t>(nord)) S.cellPow.resize(nord);
        cellPow = S.cellPow.data();
    }
    // Plain pointers: the blend is a call the compiler cannot see into, so it would read the
    // scratch's vectors again after each one.
    const std::pair<int, double>* cells = S.cells.data();
    const GSWM::FarCorners* corners = S.corners.data();
    const char* cornersOk = S.cornersOk.data();
    Eigen::MatrixXcd* fields = far.data();
    double* p = pow.data();
    for (std::size_t j = 0; j < ncell; ++j) {
        const auto [cell, w] = cells[j];
        Eigen::MatrixXcd& field = fields[j];
        bool filled = false;
        if (cornersOk[j]) {
            const Eigen::MatrixXi* order = nullptr;
            const GSTAT st = r.gswm.blend_far(corners[j], cell, order, r.inPol, r.fb, rt,
                                              r.tSet.accurate_interp, field, cellPow);
            if (st.is_success())
                filled = field.rows() == nord && field.cols() == 2;
            else
                throwIfFatal(st, kAllOrdersFailed);
        }
        if (!filled) {
            field.setZero(nord, 2);  // a cell without data counts as no field
            if (onlyCell) pow.setZero();
            continue;
        }
        if (!onlyCell)
            for (Eigen::Index i = 0; i < nord; ++i) p[i] += w * cellPow[i];
    }
}

// X/Y holds only the field's transverse components in the grating plane; the z component of
// the outgoing field carries power too: adds it to the powers of one kind.
void addLongitudinalPower(const Ray& r, RayScratch& S, GSWM::RT rt) {
    const Eigen::Index nord = r.gswm.get_ord(r.fb, rt).rows();
    if (nord == 0) return;
    const double* ox = S.dirs[r.fb][rt].data();
    const double* oy = ox + nord;
    const double* oz = oy + nord;
    const Eigen::MatrixXcd* fields = S.far[r.fb][rt].data();
    double* p = S.pow[r.fb][rt].data();
    for (std::size_t j = 0; j < S.cells.size(); ++j) {
        const double w = S.cells[j].second;
        const cplx* e0 = fields[j].data();
        const cplx* e1 = e0 + nord;
        for (Eigen::Index i = 0; i < nord; ++i) {
            const double z = oz[i];
            if (z == 0.0 || !std::isfinite(z)) continue;  // no outgoing ray
            // |Ez|^2 with Ez = -(Ex ux + Ey uy) / uz: one division, not two.
            const cplx t = e0[i] * ox[i] + e1[i] * oy[i];
            p[i] += w * std::norm(t) / (z * z);
        }
    }
}

// Far field and power of every order of both kinds, for every cell of the ray. False when no
// grid point lies around the ray: then no cell has a field and no order has power.
bool lookUpAllOrders(const Ray& r, RayScratch& S) {
    GridSearch grid;
    grid.run(r);
    if (!grid.status.is_success()) {
        throwIfFatal(grid.status, kAllOrdersFailed);
        return false;
    }
    listCorners(r, grid, S);
    // Worked out while the grid points are on their way from memory.
    if (r.xy) outgoingDirections(r, S);
    for (GSWM::RT rt : kKinds) {
        blendKind(r, S, rt);
        if (r.xy) addLongitudinalPower(r, S, rt);
    }
    return true;
}

// ---- The two diffraction paths --------------------------------------------------------------

// An asked order of a model that is not lossless: only that order is looked up.
int singleOrder(const GratingSurface& surface, Ray& r, RayScratch& S, int m1, int m2,
                GSWM::RT rt) {
    S.asked_order(0, 0) = m1;
    S.asked_order(0, 1) = m2;
    GridSearch grid;
    grid.run(r);
    cplx E1 = 0.0, E2 = 0.0;
    for (const auto& [cell, w] : S.cells) {
        const Eigen::MatrixXi* order = &S.asked_order;
        const GSTAT st = grid.farField(r, cell, order, rt, S.single);
        if (!st.is_success()) {
            throwIfFatal(st, "[InteractV2] Cannot interpolate wave, angle. \n");
            continue;  // a cell without data contributes nothing
        }
        E1 += w * S.single(0, 0);
        E2 += w * S.single(0, 1);
    }

    Eigen::Vector3d out_dir;
    GM::diffractRay(r.u, r.n1, r.n2, r.wave, m1, m2, r.G1, r.G2, rt, out_dir);
    if (out_dir.z() == 0.0) return 0;  // the order does not propagate

    double energy = std::norm(E1) + std::norm(E2);
    if (r.xy) energy += std::norm(-(E1 * out_dir.x() + E2 * out_dir.y()) / out_dir.z());
    if (!(energy > 0.0)) return 0;  // an order without power sends no ray
    return emitRay(surface, r, out_dir, E1, E2, energy, std::sqrt(energy), false);
}

// Every order of both kinds is looked up; one is drawn by power, or the asked one is taken
// (lossless model) with its share of the input power.
int allOrders(const GratingSurface& surface, Ray& r, RayScratch& S, bool asked, int asked_idx,
              GSWM::RT asked_rt) {
    // Look-up.
    if (!lookUpAllOrders(r, S)) return 0;
    const Eigen::VectorXd& powR = S.pow[r.fb][GSWM::REFLECTION];
    const Eigen::VectorXd& powT = S.pow[r.fb][GSWM::TRANSMISSION];
    double total = 0.0;  // a few values: plain sums
    for (Eigen::Index i = 0; i < powR.size(); ++i) total += powR(i);
    double totalT = 0.0;
    for (Eigen::Index i = 0; i < powT.size(); ++i) totalT += powT(i);
    total += totalT;
    if (!(total >= 1e-10) || !std::isfinite(total)) return 0;  // rejects NaN too

    // Draw.
    OrderPick pick{asked_rt, asked_idx};
    if (!asked) {
        pick = drawOrder(powR.data(), static_cast<std::size_t>(powR.size()), powT.data(),
                         static_cast<std::size_t>(powT.size()), total * S.uniform());
        if (pick.index < 0) {
            if (r.gswm.is_lossless())
                throw addErrorMessage(
                    "[InteractV2] Unkown error: cannot diffract while it should. (1)");
            return 0;
        }
    }
    const int b = pick.index;
    const GSWM::RT outRT = pick.rt;

    // Emit: the chosen order's field summed over the cells, its direction and energy.
    const std::vector<Eigen::MatrixXcd>& D = S.far[r.fb][outRT];
    cplx E1 = 0.0, E2 = 0.0;
    for (std::size_t j = 0; j < S.cells.size(); ++j) {
        E1 += S.cells[j].second * D[j](b, 0);
        E2 += S.cells[j].second * D[j](b, 1);
    }

    Eigen::Vector3d out_dir;
    if (r.xy) {
        // Worked out above for every order, equal to the one-order form to the bit.
        const Eigen::MatrixXd& dirs = S.dirs[r.fb][outRT];
        out_dir = Eigen::Vector3d(dirs(b, 0), dirs(b, 1), dirs(b, 2));
    } else {
        const Eigen::MatrixXi& ord = r.gswm.get_ord(r.fb, outRT);
        GM::diffractRay(r.u, r.n1, r.n2, r.wave, ord(b, 0), ord(b, 1), r.G1, r.G2, outRT,
                        out_dir);
    }
    if (out_dir.z() == 0.0) return 0;  // the order does not propagate

    const double pow = S.pow[r.fb][outRT](b);
    double p_in = std::norm(r.inPol(0)) + std::norm(r.inPol(1));
    if (r.xy && r.u.z() != 0.0)
        p_in += std::norm(-(r.inPol(0) * r.u.x() + r.inPol(1) * r.u.y()) / r.u.z());
    double energy;
    if (asked)
        energy = pow * p_in / total;
    else
        energy = r.gswm.is_lossless() ? p_in : total;

    if (r.lentara) {
        // The adapter reads the order's power from the field itself.
        if (!(pow > 0.0)) return 0;
        const double k = std::sqrt(energy / pow);
        E1 *= k;
        E2 *= k;
    }
    return emitRay(surface, r, out_dir, E1, E2, energy, 0.0, true);
}

// ---- Steps before the look-up ---------------------------------------------------------------

// A bad ray has no answer: it leaves nothing instead of failing or producing a non-finite ray.
bool isTraceable(const BsdfPluginInteraction_V2& rec) {
    const double* d = rec.direction;
    return std::isfinite(rec.lambda) && rec.lambda > 0.0 && std::isfinite(d[0]) &&
           std::isfinite(d[1]) && std::isfinite(d[2]) && d[2] != 0.0 && std::isfinite(rec.n1) &&
           rec.n1 > 0.0 && std::isfinite(rec.n2) && rec.n2 >= 0.0;
}

// What the record says about the incident ray, in the model's basis.
void readIncident(Ray& r) {
    const BsdfPluginInteraction_V2* rec = r.rec;
    const double* d = rec->direction;
    r.xy = r.gswm.is_pol_interp_XY();
    r.wave = 0.001 * rec->lambda;
    r.n1 = rec->n1;
    r.n2 = rec->n2;
    r.u = Eigen::Vector3d(d[0], d[1], d[2]);
    r.inPol = Eigen::Vector2cd(cplx(rec->esr, rec->esi), cplx(rec->epr, rec->epi));
    if (r.xy && !r.lentara) GM::SPtoXY_u(r.inPol(0), r.inPol(1), r.u.x(), r.u.y(), r.u.z());
}

enum class Cells { Found, Gap, None };

// Cells under the hit point (map) or of the ray's parameters into S.cells. Outside the map,
// no matching parameter cell: None (no ray leaves); between the cells of a map: Gap.
Cells findCells(const Ray& r, const GMAP* map, RayScratch& S) {
    S.cells.clear();
    const TraceSettings& tSet = r.tSet;
    if (map != nullptr) {
        // Outside the map is an ordinary answer: decided here, so the look-up builds no text.
        if (!map->isWithInBound(r.rec->x, r.rec->y)) return Cells::None;
        if (!GM::findcell_xy(r.rec->x, r.rec->y, S.cells, r.gswm, *map).is_success())
            return Cells::None;
        return S.cells.empty() ? Cells::Gap : Cells::Found;
    }
    if (tSet.params.size() == 0) {
        S.cells.emplace_back(0, 1.0);
        return Cells::Found;
    }
    if (tSet.params.size() > static_cast<Eigen::Index>(r.gswm.get_grid_values().size()))
        return Cells::None;  // more values than the model has parameters
    if (!r.gswm.findcell_par(tSet.params, S.cells).is_success()) return Cells::None;
    return Cells::Found;
}

// The cells' data of a polar map are given in the frame turned to the hit point's azimuth: the
// angles, the look-up and the grating equation run there, and emitRay turns the answer back.
void turnToHitPoint(Ray& r) {
    const double phi = std::atan2(r.rec->y, r.rec->x);
    r.polar = true;
    r.cphi = std::cos(phi);
    r.sphi = std::sin(phi);
    rotateRay(r.u.x(), r.u.y(), r.cphi, r.sphi);
    if (r.xy) rotateRay(r.inPol(0), r.inPol(1), r.cphi, r.sphi);
}

// Incidence angles on the model's axes.
void incidenceAngles(Ray& r) {
    const Eigen::Vector3d& u = r.u;
    switch (r.gswm.get_ang_type()) {
        case GSWM::SPHERICAL:
            r.a1 = std::acos(std::min(1.0, std::abs(u.z())));
            r.a2 = std::atan2(u.y(), u.x());
            break;
        case GSWM::K_VECTOR: {
            const double k0 = kTwoPi * r.n1 / r.wave;
            r.a1 = u.x() * k0;
            r.a2 = u.y() * k0;
            break;
        }
        default:
            r.a1 = u.x();
            r.a2 = u.y();
            break;
    }
}

// Reciprocal lattice vectors of the ray: blended over the cells only when they vary. False
// when the model has none or a cell has no row.
bool latticeVectors(Ray& r, const GSWM::CellList& cells) {
    const Eigen::MatrixXd& L1 = r.gswm.get_reci_lat_vec_1();
    const Eigen::MatrixXd& L2 = r.gswm.get_reci_lat_vec_2();
    if (L1.rows() == 0 || L2.rows() == 0 || L1.cols() < 2 || L2.cols() < 2) return false;
    if (!r.gswm.is_lat_vec_varies()) {
        r.G1 = Eigen::Vector2d(L1(0, 0), L1(0, 1));
        r.G2 = Eigen::Vector2d(L2(0, 0), L2(0, 1));
        return true;
    }
    r.G1.setZero();
    r.G2.setZero();
    for (const auto& [cell, w] : cells) {
        if (cell < 0 || cell >= L1.rows() || cell >= L2.rows()) return false;  // no such cell
        r.G1 += w * Eigen::Vector2d(L1(cell, 0), L1(cell, 1));
        r.G2 += w * Eigen::Vector2d(L2(cell, 0), L2(cell, 1));
    }
    return true;
}

}  // namespace

std::uint64_t raySeed(const std::function<std::uint32_t()>& device, const void* address) {
    try {
        return device();
    } catch (...) {
        const auto now = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        const auto id =
            static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
        const auto where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        return mix64(now ^ mix64(id ^ mix64(where)));
    }
}

void seedRayGenerator(std::uint64_t seed) { scratch().prng.seed(seed); }

OrderPick drawOrder(const double* powR, std::size_t nR, const double* powT, std::size_t nT,
                    double threshold) {
    const double* pow[2] = {powR, powT};
    const std::size_t n[2] = {nR, nT};
    double acc = 0.0;
    for (int k = 0; k < 2; ++k)
        for (std::size_t i = 0; i < n[k]; ++i) {
            acc += pow[k][i];
            if (acc >= threshold && pow[k][i] > 0.0) return {kKinds[k], static_cast<int>(i)};
        }
    for (int k = 1; k >= 0; --k)
        for (std::size_t i = n[k]; i-- > 0;)
            if (pow[k][i] > 0.0) return {kKinds[k], static_cast<int>(i)};
    return {};
}

bool stopsTheRay(const GSTAT& status) {
    // The text is the messages joined by line breaks (empty ones left out), each a template row
    // with its "{}" replaced by the keywords in turn; narrowed a character at a time.
    static constexpr char kWord[] = "Error";
    constexpr int kLen = 5;
    int matched = 0;
    const auto next = [&](wchar_t c) {  // false: the text does not begin with the word
        return static_cast<char>(c) == kWord[matched] && ++matched > 0;
    };
    for (const GSTAT::Msg& m : status.get_messages()) {
        if (m.code >= error_template::EN.size()) return false;  // "Invalid error code: ..."
        const std::wstring_view row = error_template::EN[m.code];
        std::size_t keyword = 0;
        for (std::size_t i = 0; i < row.size() && matched < kLen; ++i) {
            if (row[i] == L'{' && i + 1 < row.size() && row[i + 1] == L'}' &&
                keyword < m.keywords.size()) {
                for (wchar_t c : m.keywords[keyword]) {
                    if (!next(c)) return false;
                    if (matched == kLen) return true;
                }
                ++keyword;
                ++i;
                continue;
            }
            if (!next(row[i])) return false;
        }
        if (matched == kLen) return true;
        if (matched > 0) return false;  // a line break follows, or nothing
    }
    return false;
}

int GratingSurface::Interaction_V2(BsdfPluginInteraction_V2* ray) {
    // The optical-simulation host never asks for index checks.
    TraceSettings& tSet = scratch().tSet;
    tSet.check_index = 0;
    return Interaction_V2(ray, tSet);
}

int GratingSurface::Interaction_V2(BsdfPluginInteraction_V2* ray, TraceSettings& tSet) {
    // Checks: a bad ray has no answer; the index check and the flip the caller asked for.
    if (ray == nullptr || ray->direction == nullptr || !isTraceable(*ray)) return 0;
    // A direction of any length stands for its unit vector: every path below reads its
    // components as sines and cosines.
    double* d = ray->direction;
    double ux = d[0], uy = d[1], uz = d[2];
    if (!GM::toUnitDirection(ux, uy, uz)) return 0;  // runs along the surface
    d[0] = ux, d[1] = uy, d[2] = uz;
    check_flip(ray, tSet);
    check_index(ray, tSet);
    flip_rays(ray, tSet);

    RayScratch& S = scratch();
    Ray r(ray, tSet, gswm);
    r.lentara = isCallByLentara;
    readIncident(r);

    // Cells under the hit point; between the cells of a map the surface is a plain interface.
    const GMAP* map = is_spatial_variation() ? &gmap : nullptr;
    switch (findCells(r, map, S)) {
        case Cells::None:
            return 0;
        case Cells::Gap: {
            const bool isR = !tSet.ask_specific_order || tSet.rt == GSWM::REFLECTION;
            const bool isT = !tSet.ask_specific_order || tSet.rt != GSWM::REFLECTION;
            const int result = refractRecord(*ray, r.xy && r.lentara, isR, isT, S.uniform());
            if (result != 0) flip_rays(ray, tSet);
            return result;
        }
        case Cells::Found:
            break;
    }

    // Angles, in the frame the cells' data are given in.
    if (map != nullptr && map->get_map_kind() == GMAP::Kind::Polar) turnToHitPoint(r);
    incidenceAngles(r);
    if (!latticeVectors(r, S.cells)) return 0;
    r.fb = r.u.z() > 0.0 ? GSWM::FORWARD : GSWM::BACKWARD;

    // Look-up, draw and emit: every order, or the asked one.
    if (!tSet.ask_specific_order) return allOrders(*this, r, S, false, -1, GSWM::REFLECTION);
    if (tSet.order.rows() < 1 || tSet.order.cols() < 2) return 0;
    if (tSet.rt != GSWM::REFLECTION && tSet.rt != GSWM::TRANSMISSION) return 0;
    const int m1 = tSet.order(0, 0);
    const int m2 = tSet.order(0, 1);
    const int idx = gswm.get_order_idx(m1, m2, r.fb, tSet.rt);
    if (idx < 0) return 0;
    if (gswm.is_lossless()) return allOrders(*this, r, S, true, idx, tSet.rt);
    return singleOrder(*this, r, S, m1, m2, tSet.rt);
}

double GratingSurface::BSDF_V2(BsdfPluginBSDF_V2* /*param*/) { return 0.0; }

int GratingSurface::DataUpdate_V2(BsdfPluginData_V2* /*data*/) { return 0; }
