#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, an address + undefined-behaviour sanitizer
# build, and a thread-sanitizer build of the threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
JOBS="$(nproc)"

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS" "${TARGETS[@]}"
}

echo "== normal build"
TARGETS=()
configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release -j"$JOBS" --output-on-failure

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
  ctest --test-dir build/windows -j"$JOBS" --output-on-failure
  wine_stop
  trap - EXIT
fi

echo "== all test runs passed"
