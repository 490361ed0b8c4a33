#!/usr/bin/env bash
# Installs the dependencies, builds the library and runs its main job through the host stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target gorvane-host gorvane-sub-wavelength-static
./build/release/tools/gorvane-host "$@"
