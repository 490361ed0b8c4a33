/*
 * Runs rays through the loaded plug-in on several threads and reports what comes out, in two
 * modes. runTraceJob writes a fixed lossless grating model into a scratch folder and loads it. It
 * splits the ray count over threads that each fill their own Tally, then prints each order's share
 * beside the model's power fractions. runUserTrace loads the user's files instead and, with no
 * grating known, keys each outcome by answer code and rounded outgoing direction in per-thread
 * maps that are merged after the join. Threads share only the plugin and the instance, and Release
 * is called after every thread has joined.
 */
#include "trace_job.h"

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>
#include <system_error>
#include <thread>
#include <vector>

#include "gswm_file.h"

namespace gorvane_host {

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// The sample: a 1-D grating of period 1 um along x, glass below and air above, light of
// 0.55 um from the glass side at normal incidence. Orders m = -2..2 of each kind carry fixed
// power fractions (the Jones matrix of an order is sqrt(fraction) times the identity in S/P);
// the fractions add up to 1, so the model is lossless. Transmitted +-2 are evanescent in air.
constexpr double kPeriod = 1.0;
// The wavelength is in micrometres like the period; the ray record gets it in nanometres.
constexpr double kWave = 0.55;
constexpr double kNLower = 1.5;
constexpr double kNUpper = 1.0;
constexpr int kOrders = 5;  // m = -2..2
// Index k holds order m = k - 2. The reflected fractions sum to 0.15 and the transmitted ones to
// 0.85, 1 in all.
constexpr double kFracR[kOrders] = {0.01, 0.04, 0.05, 0.04, 0.01};
// In glass the reflected +-2 orders still leave, since sin = 2 * 0.55 / 1.5 = 0.733; the
// transmitted +-2 orders (0.05 together) show up only as no-ray answers.
constexpr double kFracT[kOrders] = {0.03, 0.20, 0.40, 0.20, 0.02};

// Builds in memory the model that write_gswm stores: one wavelength, real indices, reciprocal
// vectors of length 2*pi/period along x and y, and the same far-field tables for both sides.
fixtures::GswmFileRecipe sampleModel() {
    fixtures::GswmFileRecipe f;
    f.track_id = "sample-grating";
    f.polarization_data_basis = "SP";
    f.polarization_interpolation_basis = "SP";
    f.lossless = true;
    f.wavelength = Eigen::VectorXd::Constant(1, kWave);
    f.n_lower = Eigen::VectorXcd::Constant(1, {kNLower, 0.0});
    f.n_upper = Eigen::VectorXcd::Constant(1, {kNUpper, 0.0});
    f.reciprocal_lattice_vector_1 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_1 << 2.0 * kPi / kPeriod, 0.0;
    f.reciprocal_lattice_vector_2 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_2 << 0.0, 2.0 * kPi / kPeriod;
    const int nTheta = 9, nPhi = 13;  // theta 0..80 by 10 degrees, phi -180..180 by 30
    for (fixtures::GswmSide* side : {&f.forward, &f.backward}) {
        // The angle axes are stored in radians.
        side->axis1 = Eigen::VectorXd::LinSpaced(nTheta, 0.0, 80.0 * kPi / 180.0);
        side->axis2 = Eigen::VectorXd::LinSpaced(nPhi, -kPi, kPi);
        Eigen::MatrixXi ord(kOrders, 2);
        // Each row is an order pair (m, 0): x orders -2..2 and y order 0.
        for (int k = 0; k < kOrders; ++k) ord.row(k) << k - 2, 0;
        side->orders_R = ord;
        side->orders_T = ord;
        for (int kind = 0; kind < 2; ++kind) {
            // The two leading extents are 1, followed by theta, phi, order and a 2x2 Jones matrix;
            // only its diagonal is set, so S and P do not mix.
            fixtures::Tensor7cdRow t(1, 1, nTheta, nPhi, kOrders, 2, 2);
            t.setZero();
            for (int a = 0; a < nTheta; ++a)
                for (int b = 0; b < nPhi; ++b)
                    for (int k = 0; k < kOrders; ++k) {
                        // The amplitude is the square root of the power fraction; for example,
                        // transmitted m = 0 gives sqrt(0.40) = 0.632 on both diagonal entries, at
                        // every angle.
                        const double amp = std::sqrt(kind == 0 ? kFracR[k] : kFracT[k]);
                        t(0, 0, a, b, k, 0, 0) = amp;
                        t(0, 0, a, b, k, 1, 1) = amp;
                    }
            (kind == 0 ? side->R_far : side->T_far) = t;
        }
    }
    return f;
}

// Rays per outcome: index 0..4 reflected m = -2..2, 5..9 transmitted, 10 no outgoing ray,
// 11 an answer that does not fit the grating equation.
constexpr int kBins = 12;

// Counts for one thread only, so threads never share a counter and need no lock.
struct Tally {
    long long bins[kBins] = {};
    double energy = 0.0;  // summed over outgoing rays
};

void traceRays(const HostPlugin& plugin, void* instance, long long n, Tally& tally) {
    double dir[3];
    BsdfPluginInteraction_V2 ray{};
    const double s = std::sqrt(0.5);
    for (long long i = 0; i < n; ++i) {
        // Reset on each pass because the call overwrites dir with the outgoing direction.
        dir[0] = 0.0, dir[1] = 0.0, dir[2] = 1.0;
        ray.instance = instance;
        ray.direction = dir;
        // In nanometres: 1000 * 0.55 gives 550.
        ray.lambda = 1000.0 * kWave;
        ray.esr = s, ray.esi = 0.0;  // circular light of unit power
        ray.epr = 0.0, ray.epi = s;
        ray.n1 = kNLower;
        ray.n2 = kNUpper;
        ray.x = ray.y = 0.0;
        const int result = plugin.Interaction_V2(&ray);
        if (result == 0) {
            ++tally.bins[10];
            continue;
        }
        const bool transmitted = result == 6;
        const double nOut = transmitted ? kNUpper : kNLower;
        // Grating equation along x at normal incidence, with dir[0] as the sine of the outgoing
        // angle. A reflected ray with dir[0] = 0.366667 gives 1.5 * 0.366667 / 0.55 = 1.0, which
        // is order +1.
        const double mReal = nOut * dir[0] * kPeriod / kWave;
        const long m = std::lround(mReal);
        // Any code other than 6 or -6, an m more than 1e-9 from an integer, or an order outside
        // -2..2 counts as unexpected.
        if ((result != 6 && result != -6) || std::abs(mReal - m) > 1e-9 || m < -2 || m > 2) {
            ++tally.bins[11];
            continue;
        }
        // Reflected orders fill bins 0..4 and transmitted ones 5..9; transmitted m = -1 goes to 5
        // - 1 + 2 = 6.
        ++tally.bins[(transmitted ? 5 : 0) + static_cast<int>(m) + 2];
        tally.energy += ray.energy;
    }
}

// A folder of our own under the system's temporary folder, removed at the end.
struct ScratchFolder {
    fs::path path;
    bool owned = false;
    // A given folder is used as it is and is never removed; only a folder this object created is
    // deleted.
    explicit ScratchFolder(const std::string& given) {
        if (!given.empty()) {
            path = given;
            return;
        }
        // A new folder with a random name (create_directory is false when it already exists).
        std::random_device seed;
        std::mt19937_64 gen(seed());
        const fs::path base = fs::temp_directory_path();
        // Tries up to 100 random names; owned turns true on the first folder that gets created,
        // which also ends the loop.
        for (int attempt = 0; attempt < 100 && !owned; ++attempt) {
            char name[40];
            std::snprintf(name, sizeof name, "gorvane-trace-%016llx",
                          static_cast<unsigned long long>(gen()));
            path = base / name;
            owned = fs::create_directory(path);
        }
        if (!owned) throw std::runtime_error("cannot create a folder in " + base.string());
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        if (owned) fs::remove_all(path, ec);
    }
};

}  // namespace

// Runs in this order: write the model, load it, trace, join, Release, then print. The folder and
// its model file stay alive until the try block ends.
int runTraceJob(const HostPlugin& plugin, const TraceJobOptions& options, std::FILE* out) {
    try {
        ScratchFolder folder(options.folder);
        const fs::path model = folder.path / "sample_grating_1um.gswm";
        fixtures::write_gswm(model.string(), sampleModel());

        const std::string name = model.string();
        const LoadResult loaded = plugin.load(std::wstring(name.begin(), name.end()));
        if (loaded.code != 0) {
            std::fprintf(out, "loading %s failed (code %d):\n%s\n", name.c_str(), loaded.code,
                         toUtf8(loaded.text).c_str());
            return 1;
        }

        const unsigned threads = options.threads
                                     ? options.threads
                                     : std::max(1u, std::thread::hardware_concurrency());
        // A negative ray count becomes zero, which gives every thread zero rays.
        const long long total = std::max(0LL, options.rays);
        std::vector<Tally> tallies(threads);
        std::vector<std::thread> pool;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned t = 0; t < threads; ++t) {
            // The remainder goes one ray each to the first threads: 10 rays on 4 threads gives 3,
            // 3, 2, 2.
            const long long n = total / threads + (t < total % threads ? 1 : 0);
            // std::thread copies its arguments, so the plugin and each tally go in through cref
            // and ref wrappers.
            pool.emplace_back(traceRays, std::cref(plugin), loaded.instance, n,
                              std::ref(tallies[t]));
        }
        for (std::thread& t : pool) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Called only after every thread has joined, since all of them used this instance.
        plugin.Release(loaded.instance);

        Tally sum;
        for (const Tally& t : tallies) {
            for (int b = 0; b < kBins; ++b) sum.bins[b] += t.bins[b];
            sum.energy += t.energy;
        }
        long long outgoing = 0;
        // Bins 0..9 hold the rays that left, and the mean energy below divides by these alone.
        for (int b = 0; b < 10; ++b) outgoing += sum.bins[b];

        std::fprintf(out,
                     "Sample grating: period %.2f um along x, wavelength %.2f um, glass (n %.2f) "
                     "below, air above,\nlossless, S/P basis; circular light of unit power from "
                     "the glass side at normal incidence.\n",
                     kPeriod, kWave, kNLower);
        std::fprintf(out, "Model: %s\n", name.c_str());
        std::fprintf(out, "Traced %lld rays on %u threads in %.3f s: %.2f M rays/s\n\n", total,
                     threads, seconds, seconds > 0 ? total / seconds * 1e-6 : 0.0);
        std::fprintf(out, "%-26s %12s %10s %10s\n", "outcome", "rays", "share", "expected");
        double evanescent = 0.0;
        for (int b = 0; b < 10; ++b) {
            const bool transmitted = b >= 5;
            const int m = b % 5 - 2;
            const double frac = transmitted ? kFracT[m + 2] : kFracR[m + 2];
            // The outgoing sine from the grating equation. Transmitted m = 2 into air gives 2 *
            // 0.55 / 1 = 1.1, so its fraction moves to the no-ray expectation, 0.03 + 0.02 = 0.05
            // in all.
            const double sinOut = m * kWave / (kPeriod * (transmitted ? kNUpper : kNLower));
            if (std::abs(sinOut) >= 1.0) {
                evanescent += frac;  // never leaves: counted as no ray
                continue;
            }
            char label[32];
            std::snprintf(label, sizeof label, "%s order %+d",
                          transmitted ? "transmitted" : "reflected", m);
            std::fprintf(out, "%-26s %12lld %10.6f %10.6f\n", label, sum.bins[b],
                         total ? double(sum.bins[b]) / total : 0.0, frac);
        }
        std::fprintf(out, "%-26s %12lld %10.6f %10.6f\n", "no ray (evanescent)", sum.bins[10],
                     total ? double(sum.bins[10]) / total : 0.0, evanescent);
        if (sum.bins[11] > 0)
            std::fprintf(out, "%-26s %12lld\n", "UNEXPECTED answers", sum.bins[11]);
        std::fprintf(out,
                     "\nMean energy of outgoing rays: %.9f (a lossless model returns the input "
                     "power, 1)\n",
                     outgoing ? sum.energy / outgoing : 0.0);
        // Returns 1 when any answer fell in the unexpected bin, even though every ray was traced.
        return sum.bins[11] == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(out, "trace job failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace gorvane_host

namespace gorvane_host {

namespace {

// An outcome of the user trace: the answer and the outgoing direction's tangential part,
// rounded so rays of one order share a key.
struct OutcomeKey {
    // result is the call's return code; ux and uy are the outgoing x and y direction parts times
    // kKeyScale, rounded.
    int result;
    long long ux, uy;
    // Orders keys for std::map by result first, then ux, then uy.
    bool operator<(const OutcomeKey& o) const {
        return std::tie(result, ux, uy) < std::tie(o.result, o.ux, o.uy);
    }
};
struct OutcomeBin {
    long long rays = 0;
    double energy = 0.0;
};
using Outcomes = std::map<OutcomeKey, OutcomeBin>;

// Directions that agree to six decimals share a key: 0.3666667 and 0.3666671 both round to 366667.
constexpr double kKeyScale = 1e6;

void traceUserRays(const HostPlugin& plugin, void* instance, const HostArguments& a, long long n,
                   Outcomes& outcomes) {
    const double th = a.theta * kPi / 180.0, ph = a.phi * kPi / 180.0;
    // Degrees become a unit vector whose z sign is set by the side; theta 30, phi 0 from the upper
    // side gives (0.5, 0, -0.866).
    const double in[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                          (a.fromLower ? 1.0 : -1.0) * std::cos(th)};
    const double s = std::sqrt(0.5);
    double dir[3];
    BsdfPluginInteraction_V2 ray{};
    for (long long i = 0; i < n; ++i) {
        dir[0] = in[0], dir[1] = in[1], dir[2] = in[2];
        ray.instance = instance;
        ray.direction = dir;
        ray.lambda = a.wavelength;
        // 's' puts unit power in Es and 'p' puts it in Ep; 'c' splits it into sqrt(0.5) real in Es
        // and sqrt(0.5) imaginary in Ep.
        ray.esr = a.polarization == 'p' ? 0.0 : a.polarization == 's' ? 1.0 : s;
        ray.esi = 0.0;
        ray.epr = a.polarization == 'p' ? 1.0 : 0.0;
        ray.epi = a.polarization == 'c' ? s : 0.0;
        ray.n1 = a.nIn;
        ray.n2 = a.nOut;
        ray.x = a.x, ray.y = a.y;
        const int result = plugin.Interaction_V2(&ray);
        // A no-ray answer keeps ux = uy = 0, so all such rays share one key.
        OutcomeKey key{result, 0, 0};
        if (result != 0) {
            key.ux = std::llround(dir[0] * kKeyScale);
            key.uy = std::llround(dir[1] * kKeyScale);
        }
        // operator[] creates a zeroed bin the first time a key is seen.
        OutcomeBin& bin = outcomes[key];
        ++bin.rays;
        if (result != 0) bin.energy += ray.energy;
    }
}

}  // namespace

int runUserTrace(const HostPlugin& plugin, const HostArguments& a, std::FILE* out) {
    try {
        // The names are widened from the locale's byte encoding, which main sets with setlocale
        // before anything else runs.
        const std::wstring model = widen(a.model.c_str()), map = widen(a.map.c_str());
        // With no map a single-file LoadFile is used, otherwise LoadFiles with both names.
        const LoadResult loaded = a.map.empty() ? plugin.load(model) : plugin.load(model, map);
        if (loaded.code != 0) {
            std::fprintf(out, "loading %s failed (code %d):\n%s\n", a.model.c_str(), loaded.code,
                         toUtf8(loaded.text).c_str());
            return 1;
        }
        const unsigned threads =
            a.threads ? a.threads : std::max(1u, std::thread::hardware_concurrency());
        const long long total = a.rays;
        std::vector<Outcomes> parts(threads);
        std::vector<std::thread> pool;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned t = 0; t < threads; ++t) {
            const long long n = total / threads + (t < total % threads ? 1 : 0);
            pool.emplace_back(traceUserRays, std::cref(plugin), loaded.instance, std::cref(a), n,
                              std::ref(parts[t]));
        }
        for (std::thread& t : pool) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plugin.Release(loaded.instance);

        // Merged after all joins; a key present in only some of the threads' maps is created on
        // first use.
        Outcomes sum;
        for (const Outcomes& p : parts)
            for (const auto& kv : p) {
                sum[kv.first].rays += kv.second.rays;
                sum[kv.first].energy += kv.second.energy;
            }
        std::fprintf(out, "Model: %s\n", a.model.c_str());
        if (!a.map.empty()) std::fprintf(out, "Map:   %s\n", a.map.c_str());
        std::fprintf(out,
                     "Rays: %.3f nm, theta %.3f deg, phi %.3f deg, from the %s side, %s light "
                     "of unit power,\nn in %.4f, n out %.4f, hit point (%.6f, %.6f) mm\n",
                     a.wavelength, a.theta, a.phi, a.fromLower ? "lower" : "upper",
                     a.polarization == 's' ? "S" : a.polarization == 'p' ? "P" : "circular",
                     a.nIn, a.nOut, a.x, a.y);
        std::fprintf(out, "Traced %lld rays on %u threads in %.3f s: %.2f M rays/s\n\n", total,
                     threads, seconds, seconds > 0 ? total / seconds * 1e-6 : 0.0);
        std::fprintf(out, "%-34s %12s %10s %12s\n", "outcome (outgoing ux, uy)", "rays", "share",
                     "mean energy");
        // std::map walks keys in order, so reflected (-6) rows come before no ray (0), then
        // transmitted (6), each sorted by ux and then uy.
        for (const auto& kv : sum) {
            char label[64];
            const OutcomeKey& k = kv.first;
            if (k.result == 0)
                std::snprintf(label, sizeof label, "no ray");
            else
                std::snprintf(label, sizeof label, "%s (%+.6f, %+.6f)",
                              k.result == 6    ? "transmitted"
                              : k.result == -6 ? "reflected"
                                               : "answer ?",
                              k.ux / kKeyScale, k.uy / kKeyScale);
            const OutcomeBin& b = kv.second;
            std::fprintf(out, "%-34s %12lld %10.6f %12.9f\n", label, b.rays,
                         double(b.rays) / total, k.result && b.rays ? b.energy / b.rays : 0.0);
        }
        // Returns 0 whatever the answers were, since this mode has no unexpected bin.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(out, "trace failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace gorvane_host
