#!/usr/bin/env bash
# Installs the dependencies, builds the library and runs its main job through the host stand-in;
# then the same for the Windows DLL, cross-built, with the Windows host stand-in under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target gorvane-host gorvane-sub-wavelength-static
./build/release/tools/gorvane-host "$@"

# ---- Windows deliverable: build/windows/gorvane-sub-wavelength-static.dll, traced under wine ----
if [ "${GORVANE_WINDOWS:-1}" != 0 ]; then
  echo
  echo "== Windows DLL (mingw-w64), main job under wine"
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DGORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build build/windows -j"$(nproc)" --target gorvane-host gorvane-sub-wavelength-static
  . scripts/wine-session.sh
  wine_start "$PWD/build/windows/wineprefix"
  trap wine_stop EXIT
  "$WINE" build/windows/gorvane-host.exe "$@"
fi
