#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, an address + undefined-behaviour sanitizer
# build, a thread-sanitizer build of the threaded tests, and a short run of every fuzz target
# (GORVANE_FUZZ_ONLY=1 runs the fuzz targets alone, GORVANE_FUZZ_SECONDS sets the time of each,
# GORVANE_FUZZ_SEED the walk's seed).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
JOBS="$(nproc)"

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS" "${TARGETS[@]}"
}

fuzz() {
  echo "== fuzz targets (libFuzzer, address + undefined-behaviour sanitizers)"
  local seconds="${GORVANE_FUZZ_SECONDS:-60}" seed="${GORVANE_FUZZ_SEED:-1}" t
  TARGETS=(--target fuzz_gswm fuzz_gmap fuzz_json_model fuzz_gjson)
  configure_and_build build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORVANE_FUZZ=ON \
    -DGORVANE_SANITIZE=address,undefined -DGORVANE_BUILD_TESTS=OFF -DGORVANE_BUILD_BENCH=OFF
  for t in gswm gmap json_model gjson; do
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
    # New inputs go to the working corpus; the committed seeds stay as they are. The walk starts
    # from a fixed seed, so a clean checkout explores the same inputs first on every run (a finding
    # can be replayed); GORVANE_FUZZ_SEED=0 takes a fresh random walk.
    # A size read from a damaged file can ask for gigabytes or terabytes: malloc then answers
    # NULL, as it may for a host, and HDF5 reports an error; the sanitizer must not stop the run
    # for it. (That such a request costs no memory when malloc does serve it is checked by the
    # corpus replay of the regular tests, which limits the peak.)
    ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=2048" \
    LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp" \
      "build/fuzz/tests/fuzz/fuzz_$t" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t/" \
      "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" 2>"build/fuzz/$t.log" ||
      { tail -n 60 "build/fuzz/$t.log"; echo "fuzz_$t found a failure" >&2; exit 1; }
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+[[:space:]]+DONE' "build/fuzz/$t.log" |
      sed "s/^/fuzz_$t: /"
  done
}

if [ -n "${GORVANE_FUZZ_ONLY:-}" ]; then
  fuzz
  exit 0
fi

echo "== normal build"
TARGETS=()
configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release -j"$JOBS" --output-on-failure

# ---- the installed package: a host built against it with find_package(gorvane) (tests/package) ----
echo "== installed package"
pkg="$(mktemp -d)"
cmake --install build/release --prefix "$pkg/prefix" >/dev/null
cmake -S tests/package -B "$pkg/build" -DCMAKE_PREFIX_PATH="$pkg/prefix" \
  -DGORVANE_PACKAGE_MODEL="$PWD/tests/fuzz/corpus/gswm/plain.gswm" >/dev/null
cmake --build "$pkg/build" -j"$JOBS" >/dev/null
ctest --test-dir "$pkg/build" --output-on-failure
rm -rf "$pkg"
# ---- end of the installed package ----

echo "== address + undefined-behaviour sanitizers"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGORVANE_SANITIZE=address,undefined -DGORVANE_BUILD_BENCH=OFF
ctest --test-dir build/asan -j"$JOBS" --output-on-failure

echo "== thread sanitizer (threaded tests)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
TARGETS=(--target gorvane_threads_tests)
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGORVANE_SANITIZE=thread -DGORVANE_BUILD_BENCH=OFF
ctest --test-dir build/tsan -L threads -j"$JOBS" --output-on-failure

# ---- Windows: the DLL and the test suite cross-built with mingw-w64, run by ctest under wine ----
if [ "${GORVANE_WINDOWS:-1}" != 0 ]; then
  echo "== Windows build (mingw-w64), tests under wine"
  TARGETS=()
  configure_and_build build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DGORVANE_BUILD_TESTS=ON
  . scripts/wine-session.sh
  wine_start "$PWD/build/windows/wineprefix"
  trap wine_stop EXIT
  # The adapter's tests set and put back the models-folder value themselves; one left behind by
  # an interrupted run would change what the default-folder cases see.
  wine_reg_set 'HKCU\SOFTWARE\Lentara' LentaraRoot
  ctest --test-dir build/windows -j"$JOBS" --output-on-failure
  wine_stop
  trap - EXIT
fi

unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fuzz

echo "== all test runs passed"
