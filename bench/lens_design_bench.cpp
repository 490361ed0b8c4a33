// Cost of the lens-design host's entry points against the plain ray call, on the same model and
// the same rays, each library loaded as its host loads it: the plug-in through dlopen and
// Interaction_V2, the lens-design test library through dlopen and its UserDiffraction2D
// (stochastic order choice, a plane) and UserDefinedSurface5 (a real trace, type 5, on a plane
// and on a curved even asphere, where the intersection is real work). The model is the ray
// benchmark's small one (one wavelength, theta 0-89 by 1 degree, phi 0-355 by 5 degrees, five
// orders per kind and side), flagged lossless; rays come from both sides at random points within
// 5 mm of the axis, at random incidences up to 85 degrees (the ray benchmark's set) or up to 60.
// On the curved asphere the intersection's fixed-point steps grow without bound as a ray nears
// grazing along the surface's slope, so its cost depends on that cap.
//
// Every run is repeated (5 times unless --benchmark_repetitions says otherwise), and at the end
// the program prints, from the medians, each entry point's time per call over the plain call's
// at 1, 4 and 8 threads, and each ratio over its own 1-thread ratio. Times are real time per
// call over all threads together (the inverse of the throughput). Run it pinned to the cores it
// may use (e.g. taskset -c 2-7): more threads than cores measure the sharing of a core too.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "diffraction.h"
#include "gm.h"
#include "gswm_file.h"
#include "host_plugin.h"
#include "median_report.h"
#include "ray_bench_model.h"
#include "surface_record.h"

namespace {

namespace fs = std::filesystem;
namespace srec = ltx::surface_record;
using cplx = std::complex<double>;

using raybench::kPi;
using raybench::kWave;
constexpr int kThreadCounts[] = {1, 4, 8};

fixtures::GswmFileRecipe benchModel() {
    fixtures::GswmFileRecipe f = raybench::benchModel(true);
    f.track_id = "lens-design-bench";
    // Lossless: a call that asks for one order (the surface's real trace) weighs every order's
    // power as the plain call's random choice does, so both do the same grating work.
    f.lossless = true;
    return f;
}

struct Ray {
    double dir[3];
    cplx es, ep;       // S/P amplitudes (the plain call's form)
    cplx e[3];         // the same field in x, y, z (the lens-design hosts' form)
    double n1, n2;
    double x, y;       // mm, on the surface
};

std::u16string toHost(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct Setup {
    using DiffractionFn = int (*)(void*);
    using SurfaceFn = int (*)(void*, void*);
    using SetFolderFn = void (*)(const char16_t*);

    gorvane_host::HostPlugin plugin;
    void* instance = nullptr;
    void* lensDesign = nullptr;
    DiffractionFn userDiffraction2D = nullptr;
    SurfaceFn userDefinedSurface5 = nullptr;
    fs::path root;
    std::vector<Ray> rays[2];  // incidences up to 85 and up to 60 degrees

    Setup() {
        root = fs::temp_directory_path() / ("gorvane-lens-design-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "DLL" / "Surfaces");
        const fixtures::GswmFileRecipe model = benchModel();
        const std::string surfaceModel = (root / "DLL" / "Surfaces" / "bench.gswm").string();
        fixtures::write_gswm(surfaceModel, model);
        // The diffraction record's path is "<folder>\<name>": on Linux one file name.
        fixtures::write_gswm((root / "m\\bench.gswm").string(), model);

        const gorvane_host::LoadResult r =
            plugin.load(std::wstring(surfaceModel.begin(), surfaceModel.end()));
        if (r.code != 0) throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
        instance = r.instance;

        lensDesign = dlopen(GORVANE_LENS_DESIGN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lensDesign) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        userDiffraction2D = reinterpret_cast<DiffractionFn>(dlsym(lensDesign, "UserDiffraction2D"));
        userDefinedSurface5 = reinterpret_cast<SurfaceFn>(dlsym(lensDesign, "UserDefinedSurface5"));
        auto setFolder = reinterpret_cast<SetFolderFn>(dlsym(lensDesign, "LtxTestSetDocumentsFolder"));
        if (!userDiffraction2D || !userDefinedSurface5 || !setFolder)
            throw std::runtime_error("the lens-design test library lacks an entry point");
        setFolder(toHost(root.string()).c_str());

        for (int set = 0; set < 2; ++set) makeRays(rays[set], set == 0 ? 85.0 : 60.0);
    }
    ~Setup() {
        plugin.Release(instance);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The rays of an incidence cap, given as a benchmark argument (85 or 60 degrees).
    const std::vector<Ray>& raysOf(std::int64_t cap) const { return rays[cap == 85 ? 0 : 1]; }

private:
    // The ray benchmark's rays, with their field also in x, y, z and a point on the surface.
    static void makeRays(std::vector<Ray>& rays, double maxDegrees) {
        const std::vector<raybench::Ray> plain = raybench::benchRays(maxDegrees);
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> uni(-5.0, 5.0);
        rays.resize(plain.size());
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const raybench::Ray& p = plain[i];
            Ray& ray = rays[i];
            for (int k = 0; k < 3; ++k) ray.dir[k] = p.dir[k];
            ray.es = cplx(p.esr, p.esi);
            ray.ep = cplx(p.epr, p.epi);
            GM::SPtoXYZ_u(ray.es, ray.ep, ray.e[0], ray.e[1], ray.e[2], p.dir[0], p.dir[1], p.dir[2]);
            ray.n1 = p.n1;
            ray.n2 = p.n2;
            ray.x = uni(gen);
            ray.y = uni(gen);
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void finish(benchmark::State& state, long long answered) {
    state.SetItemsProcessed(state.iterations());
    state.counters["answered"] = benchmark::Counter(
        state.iterations() ? double(answered) / double(state.iterations()) : 0.0,
        benchmark::Counter::kAvgThreads);
}

void BM_Plain(benchmark::State& state) {
    Setup& s = setup();
    const std::vector<Ray>& rays = s.raysOf(state.range(0));
    const std::size_t mask = rays.size() - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    double dir[3];
    BsdfPluginInteraction_V2 rec{};
    rec.instance = s.instance;
    rec.direction = dir;
    rec.lambda = 1000.0 * kWave;
    long long answered = 0;
    for (auto _ : state) {
        const Ray& r = rays[i & mask];
        dir[0] = r.dir[0], dir[1] = r.dir[1], dir[2] = r.dir[2];
        rec.esr = r.es.real(), rec.esi = r.es.imag(), rec.epr = r.ep.real(), rec.epi = r.ep.imag();
        rec.n1 = r.n1, rec.n2 = r.n2;
        rec.energy = 1.0;
        const int result = s.plugin.Interaction_V2(&rec);
        benchmark::DoNotOptimize(result);
        answered += result != 0;
        ++i;
    }
    finish(state, answered);
}

// The host's diffraction record: folder and name of the model, stochastic mode, Test Mode 0.
class DiffractionRecord {
public:
    explicit DiffractionRecord(const Setup& s) : bytes_(ltx::rec::kSize, 0) {
        text(ltx::rec::kModelFolder, toHost((s.root / "m").string()));
        text(ltx::rec::kModelName, u"bench.gswm");
        set(ltx::rec::kPairCount, 6);
        set(ltx::rec::kPairs, 1.0);  // stochastic
        set3(ltx::rec::kNormal, 0.0, 0.0, 1.0);
        set(ltx::rec::kWavelength, kWave);
    }
    void ray(const Ray& r) {
        set3(ltx::rec::kDirection, r.dir[0], r.dir[1], r.dir[2]);
        for (int k = 0; k < 3; ++k) {
            set(ltx::rec::kFieldIn + 16 * k, r.e[k].real());
            set(ltx::rec::kFieldIn + 16 * k + 8, r.e[k].imag());
        }
        set(ltx::rec::kIndexBefore, r.n1);
        set(ltx::rec::kIndexAfter, r.n2);
        set(ltx::rec::kReflectionFlag, 0.0);
    }
    void* data() { return bytes_.data(); }
    double get(std::size_t at) const {
        double v;
        std::memcpy(&v, bytes_.data() + at, sizeof v);
        return v;
    }

private:
    void set(std::size_t at, double v) { std::memcpy(bytes_.data() + at, &v, sizeof v); }
    void set3(std::size_t at, double a, double b, double c) {
        set(at, a), set(at + 8, b), set(at + 16, c);
    }
    void text(std::size_t at, const std::u16string& t) {
        std::memcpy(bytes_.data() + at, t.data(), 2 * t.size());
    }
    std::vector<unsigned char> bytes_;
};

void BM_UserDiffraction2D(benchmark::State& state) {
    Setup& s = setup();
    const std::vector<Ray>& rays = s.raysOf(state.range(0));
    const std::size_t mask = rays.size() - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    DiffractionRecord record(s);
    long long answered = 0;
    for (auto _ : state) {
        record.ray(rays[i & mask]);
        const int result = s.userDiffraction2D(record.data());
        benchmark::DoNotOptimize(result);
        answered += result == 0 && record.get(ltx::rec::kResultMarker) == 2.0;
        ++i;
    }
    finish(state, answered);
}

// The host's two records of a user-defined surface: the model named by the comment, order
// (0, 0) transmitted, Test Mode 0; on the asphere a curvature, a conic and an A4 term.
class SurfaceRecords {
public:
    explicit SurfaceRecords(bool asphere)
        : ray_(srec::kRayRecordBytes, 0), fixed_(srec::kFixedRecordBytes, 0) {
        i32(srec::kCallType, 5);
        f64(srec::kWavelength, kWave);
        std::memcpy(fixed_.data() + srec::kComment, "bench.gswm", 11);
        if (asphere) {
            f64(srec::kCurvature, 0.02);
            f64(srec::kConic, -0.6);
            f64(srec::kParams + 8 * (srec::kFirstAsphere + 1), 1e-5);
        }
    }
    void ray(const Ray& r) {
        const double pos[3] = {r.x, r.y, 0.0};
        std::memcpy(ray_.data() + srec::kPosition, pos, sizeof pos);
        std::memcpy(ray_.data() + srec::kDirection, r.dir, sizeof r.dir);
        for (int k = 0; k < 3; ++k) {
            f64(srec::kField + 16 * k, r.e[k].real());
            f64(srec::kField + 16 * k + 8, r.e[k].imag());
        }
        f64(srec::kIndexBefore, r.n1);
        f64(srec::kIndexAfter, r.n2);
    }
    void* ray() { return ray_.data(); }
    void* fixed() { return fixed_.data(); }

private:
    void f64(std::size_t at, double v) { std::memcpy(fixed_.data() + at, &v, sizeof v); }
    void i32(std::size_t at, std::int32_t v) { std::memcpy(fixed_.data() + at, &v, sizeof v); }
    std::vector<unsigned char> ray_, fixed_;
};

void BM_UserDefinedSurface5(benchmark::State& state) {
    Setup& s = setup();
    const std::vector<Ray>& rays = s.raysOf(state.range(1));
    const std::size_t mask = rays.size() - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    SurfaceRecords records(state.range(0) == 1);
    long long answered = 0;
    for (auto _ : state) {
        records.ray(rays[i & mask]);
        const int result = s.userDefinedSurface5(records.ray(), records.fixed());
        benchmark::DoNotOptimize(result);
        answered += result == 0;
        ++i;
    }
    finish(state, answered);
}

void registerAll() {
    for (int threads : kThreadCounts) {
        benchmark::RegisterBenchmark("BM_Plain", BM_Plain)
            ->ArgName("incidence")
            ->Arg(85)
            ->Arg(60)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_UserDiffraction2D", BM_UserDiffraction2D)
            ->ArgName("incidence")
            ->Arg(85)
            ->Arg(60)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_UserDefinedSurface5", BM_UserDefinedSurface5)
            ->ArgNames({"asphere", "incidence"})
            ->ArgsProduct({{0, 1}, {85, 60}})
            ->Threads(threads)
            ->UseRealTime();
    }
}

void printRatios(const bench_report::MedianReporter& report, bool cpu, int incidence) {
    struct Entry {
        const char* label;
        std::string name;
    };
    const std::string cap = std::to_string(incidence);
    const Entry entries[] = {
        {"plain Interaction_V2", "BM_Plain/incidence:" + cap},
        {"UserDiffraction2D (stochastic)", "BM_UserDiffraction2D/incidence:" + cap},
        {"UserDefinedSurface5 type 5, plane", "BM_UserDefinedSurface5/asphere:0/incidence:" + cap},
        {"UserDefinedSurface5 type 5, asphere", "BM_UserDefinedSurface5/asphere:1/incidence:" + cap}};
    const std::string& plain = entries[0].name;
    const auto time = [&](const std::string& name, int threads) {
        return cpu ? report.cpuMedian(name, threads) : report.median(name, threads);
    };
    const int most = kThreadCounts[2];
    std::printf("\nIncidence up to %d degrees. %s per call, medians of %zu repetitions\n", incidence,
                cpu ? "CPU time of all threads" : "Real time over all threads (inverse throughput)",
                report.repetitions(plain, 1));
    std::printf("%-38s", "call");
    for (int t : kThreadCounts) std::printf(" %8dT ns  x plain", t);
    if (!cpu) std::printf("  calls/s %dT over 1T", most);
    std::printf("  x plain %dT over 1T\n", most);
    for (const Entry& e : entries) {
        std::printf("%-38s", e.label);
        for (int t : kThreadCounts) {
            const double v = time(e.name, t);
            std::printf(" %11.1f %8s", v * 1e9, bench_report::ratio(v, time(plain, t)).c_str());
        }
        if (!cpu)
            std::printf("  %20s", bench_report::ratio(time(e.name, 1), time(e.name, most)).c_str());
        const double one = time(e.name, 1) / time(plain, 1);
        const double many = time(e.name, most) / time(plain, most);
        std::printf("  %18s\n", bench_report::ratio(many, one).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    bench_report::MedianReporter reporter;
    bench_report::run(argc, argv, reporter, 5);
    for (int incidence : {85, 60}) {
        printRatios(reporter, false, incidence);
        printRatios(reporter, true, incidence);
    }
    return 0;
}
