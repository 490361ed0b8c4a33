// Far-field tensor reads: the h5tools readers against a plain H5Dread of the same dataset into a
// fresh buffer (with the file's own type, the fastest read the library offers, and with the
// native "r"/"i" compound, which makes the library convert member by member).
//
// Shapes (cell, wave, a1, a2, order, out, in): a ~300 MB model with many orders, and a ~105 MB
// one with a single cell and dense angle axes. The files go to the system's temporary folder.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "h5guard.h"
#include "h5tools.h"
#include "h5write.h"

namespace {

using cd = std::complex<double>;

struct Shape {
    const char* name;
    Eigen::Index d[7];
};

const Shape kShapes[] = {
    {"orders47_300MB", {50, 5, 16, 25, 47, 2, 2}},
    {"onecell_105MB", {1, 20, 91, 181, 5, 2, 2}},
};

// Written once per run and removed at exit.
struct BenchFiles {
    std::map<int, std::string> paths;
    ~BenchFiles() {
        std::error_code ec;
        for (const auto& p : paths) std::filesystem::remove(p.second, ec);
    }
};

std::string file_for(int shape) {
    static BenchFiles bench_files;
    auto& files = bench_files.paths;
    auto it = files.find(shape);
    if (it != files.end()) return it->second;
    const Shape& s = kShapes[shape];
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("gorvane-bench-") + s.name + ".h5")).string();
    h5tools::Tensor7cdRow t(s.d[0], s.d[1], s.d[2], s.d[3], s.d[4], s.d[5], s.d[6]);
    for (Eigen::Index k = 0; k < t.size(); ++k) t.data()[k] = cd(static_cast<double>(k), -1.0);
    {
        H5File f = fixtures::create_file(path);
        fixtures::dset_tensor(f.get(), "T_far", t);
    }
    files[shape] = path;
    return path;
}

void set_bytes(benchmark::State& state, int shape) {
    std::int64_t n = 1;
    for (Eigen::Index d : kShapes[shape].d) n *= d;
    state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(sizeof(cd)));
    state.SetLabel(kShapes[shape].name);
}

void plain_read(benchmark::State& state, bool file_type) {
    const int shape = static_cast<int>(state.range(0));
    const std::string path = file_for(shape);
    const Shape& s = kShapes[shape];
    for (auto _ : state) {
        h5tools::Tensor7cd t(s.d[0], s.d[1], s.d[2], s.d[3], s.d[4], s.d[5], s.d[6]);
        H5Guard guard;
        H5File f(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
        H5Dataset d(H5Dopen2(f.get(), "T_far", H5P_DEFAULT));
        H5Type mem = file_type ? H5Type(H5Dget_type(d.get())) : fixtures::complex_type(H5T_NATIVE_DOUBLE);
        if (H5Dread(d.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, t.data()) < 0)
            state.SkipWithError("H5Dread failed");
        benchmark::DoNotOptimize(t.data());
    }
    set_bytes(state, shape);
}

void BM_PlainRead_FileType(benchmark::State& state) { plain_read(state, true); }
void BM_PlainRead_NativeCompound(benchmark::State& state) { plain_read(state, false); }

template <typename Tensor>
void reader(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const std::string path = file_for(shape);
    for (auto _ : state) {
        Tensor t;
        GSTAT st = h5tools::r_dset(t, path.c_str(), "/", "T_far");
        if (!st.is_success()) state.SkipWithError("reader failed");
        benchmark::DoNotOptimize(t.data());
    }
    set_bytes(state, shape);
}

void BM_Reader_ColumnMajor(benchmark::State& state) { reader<h5tools::Tensor7cd>(state); }
void BM_Reader_RowMajor(benchmark::State& state) { reader<h5tools::Tensor7cdRow>(state); }

}  // namespace

BENCHMARK(BM_PlainRead_FileType)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainRead_NativeCompound)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reader_ColumnMajor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reader_RowMajor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
