// N threads of one process against N one-thread processes, tracing the same rays through the
// exported Interaction_V2 on the same cores. Threads of one process share the surface and
// everything process-wide; processes share nothing. When the per-ray path writes nothing that
// other threads read, the threads' total approaches the processes' total.
//
// Each worker (a thread, or a forked child that loads its own copy of the surface) traces the
// same number of rays from a common start; a side's total is the sum of its workers' rates.
// Counters: processes_rays_s, threads_rays_s and threads_over_processes. Argument: N.
// Linux only (the processes are forked).
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "host_plugin.h"
#include "ray_bench_model.h"

namespace {

constexpr long kRaysPerWorker = 1 << 20;

// The model file, written once per run and removed at its end.
struct ModelFile {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("gorvane_ray_scaling_" + std::to_string(getpid()) + ".gswm"))
                           .string();
    ModelFile() { fixtures::write_gswm(path, raybench::benchModel(false)); }
    ~ModelFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

struct Surface {
    gorvane_host::HostPlugin plugin;
    void* instance = nullptr;
    explicit Surface(const std::string& path) {
        const gorvane_host::LoadResult r = plugin.load(std::wstring(path.begin(), path.end()));
        if (r.code != 0) throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
        instance = r.instance;
    }
    ~Surface() { plugin.Release(instance); }
};

// Traces `n` rays cycling through `rays` from `start`; answers rays per second.
double traceRays(const Surface& s, const std::vector<raybench::Ray>& rays, std::size_t start,
                 long n) {
    double dir[3];
    BsdfPluginInteraction_V2 rec{};
    rec.instance = s.instance;
    rec.direction = dir;
    rec.lambda = 1000.0 * raybench::kWave;
    const std::size_t mask = rays.size() - 1;
    long outgoing = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long k = 0; k < n; ++k) {
        const raybench::Ray& r = rays[(start + std::size_t(k)) & mask];
        dir[0] = r.dir[0], dir[1] = r.dir[1], dir[2] = r.dir[2];
        rec.esr = r.esr, rec.esi = r.esi, rec.epr = r.epr, rec.epi = r.epi;
        rec.n1 = r.n1, rec.n2 = r.n2;
        outgoing += s.plugin.Interaction_V2(&rec) != 0;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(outgoing);
    return double(n) / seconds.count();
}

// Sum of the rates of n forked one-thread processes started together. Each child loads the
// surface itself (its own model in its own memory), reports ready, waits for the start, and
// writes its rate back.
double byProcesses(int n, const std::string& path, const std::vector<raybench::Ray>& rays) {
    int ready[2], go[2], result[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(result) != 0) throw std::runtime_error("pipe");
    std::vector<pid_t> children;
    for (int w = 0; w < n; ++w) {
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            double rate = 0.0;
            try {
                Surface s(path);
                traceRays(s, rays, 0, 4096);  // warm-up: the per-thread buffers are sized
                char c = 1;
                if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
                rate = traceRays(s, rays, std::size_t(w) * 997, kRaysPerWorker);
            } catch (...) {
                rate = 0.0;
            }
            _exit(write(result[1], &rate, sizeof rate) == sizeof rate ? 0 : 3);
        }
        children.push_back(pid);
    }
    char c = 0;
    for (int w = 0; w < n; ++w)
        if (read(ready[0], &c, 1) != 1) throw std::runtime_error("child not ready");
    for (int w = 0; w < n; ++w)
        if (write(go[1], &c, 1) != 1) throw std::runtime_error("start");
    double total = 0.0;
    for (int w = 0; w < n; ++w) {
        double rate = 0.0;
        if (read(result[0], &rate, sizeof rate) != sizeof rate || !(rate > 0.0))
            throw std::runtime_error("child failed");
        total += rate;
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    for (int* p : {ready, go, result}) close(p[0]), close(p[1]);
    return total;
}

// Sum of the rates of n threads of this process on one surface, started together.
double byThreads(int n, const Surface& s, const std::vector<raybench::Ray>& rays) {
    std::vector<double> rates(std::size_t(n), 0.0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w)
        threads.emplace_back([&, w] {
            traceRays(s, rays, 0, 4096);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            rates[std::size_t(w)] = traceRays(s, rays, std::size_t(w) * 997, kRaysPerWorker);
        });
    while (ready.load() < n) std::this_thread::yield();
    go = true;
    for (std::thread& t : threads) t.join();
    double total = 0.0;
    for (double r : rates) total += r;
    return total;
}

void BM_ThreadsOverProcesses(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<raybench::Ray> rays = raybench::benchRays();
    const ModelFile model;
    double processes = 0.0, threads = 0.0;
    for (auto _ : state) {
        // The children are forked while this process runs no other thread.
        processes = byProcesses(n, model.path, rays);
        Surface s(model.path);
        threads = byThreads(n, s, rays);
    }
    state.counters["processes_rays_s"] = processes;
    state.counters["threads_rays_s"] = threads;
    state.counters["threads_over_processes"] = threads / processes;
}

BENCHMARK(BM_ThreadsOverProcesses)
    ->ArgName("N")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
