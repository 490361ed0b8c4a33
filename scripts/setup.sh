#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine.
# Re-running is cheap: packages already present are kept and the HDF5 build is reused.
set -euo pipefail

DEPS_PREFIX="${GORVANE_DEPS_PREFIX:-/opt/gorvane-deps}"
HDF5_PREFIX="$DEPS_PREFIX/hdf5-1.14"
VALIJSON_PREFIX="$DEPS_PREFIX/valijson"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PKGS=(cmake make g++ pkg-config ca-certificates
      zlib1g-dev libeigen3-dev nlohmann-json3-dev libboost-dev
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      clang libclang-rt-14-dev patch)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=0
apt_update() { if [ "$updated" = 0 ]; then $SUDO apt-get update; updated=1; fi; }
if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A private apt configuration: reaches Debian 13's sources without touching the system's lists.
apt_private() {
  local d="$DEPS_PREFIX/apt"
  $SUDO mkdir -p "$d/etc" "$d/lists/partial" "$d/cache/archives/partial"
  local uri
  uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
  if [ -z "$uri" ]; then
    uri="$(awk '$1=="deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)"
  fi
  [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt sources" >&2; exit 1; }
  $SUDO tee "$d/etc/private.sources" >/dev/null <<EOF
Types: deb deb-src
URIs: $uri
Suites: $1
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  APT_OPTS=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$d/etc"
            -o "Dir::State::Lists=$d/lists" -o "Dir::Cache::Archives=$d/cache/archives")
  $SUDO apt-get "${APT_OPTS[@]}" update >/dev/null
}

# valijson (header-only): unpack the package instead of installing its heavy dependency chain.
if [ ! -f "$VALIJSON_PREFIX/usr/include/valijson/validator.hpp" ]; then
  apt_update
  work="$(mktemp -d)"
  (cd "$work" && apt-get download libvalijson-dev)
  $SUDO mkdir -p "$VALIJSON_PREFIX"
  $SUDO dpkg-deb -x "$work"/libvalijson-dev_*.deb "$VALIJSON_PREFIX"
  rm -rf "$work"
fi

# HDF5 1.14 source: Debian's own source package of the next release, unpacked into "$1" with
# every patch of scripts/patches/hdf5-*.patch applied (each says why). Every HDF5 build of the
# project (Linux and the Windows cross-build) calls this, so they all carry the same fixes.
HDF5_PATCHES=("$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"/patches/hdf5-*.patch)
hdf5_source() {
  local dest="$1" dl
  apt_private trixie
  dl="$(mktemp -d)"
  (cd "$dl" && apt-get "${APT_OPTS[@]}" source --download-only hdf5 >/dev/null)
  mkdir -p "$dest"
  tar -xf "$(ls "$dl"/hdf5_1.14*.orig.tar.* | head -n1)" -C "$dest" --strip-components=1
  rm -rf "$dl"
  local p
  for p in "${HDF5_PATCHES[@]}"; do
    patch -d "$dest" -p1 --forward --quiet <"$p"
  done
}

# Which patches a build carries: kept in each prefix, so a build made before a patch was added
# (or changed) is rebuilt once.
hdf5_patch_stamp() { cat "${HDF5_PATCHES[@]}" | sha256sum | cut -d' ' -f1; }
hdf5_stale() {
  [ ! -f "$1/cmake/hdf5-config.cmake" ] ||
    [ "$(cat "$1/gorvane-patches.sha256" 2>/dev/null)" != "$(hdf5_patch_stamp)" ]
}
hdf5_mark() { hdf5_patch_stamp | $SUDO tee "$1/gorvane-patches.sha256" >/dev/null; }
JOBS="${GORVANE_JOBS:-$(nproc)}"

# HDF5 for Linux: static and position-independent.
if hdf5_stale "$HDF5_PREFIX"; then
  work="$(mktemp -d)"
  hdf5_source "$work/src"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$HDF5_PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_EXAMPLES=OFF \
    -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_HL_LIB=OFF \
    -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF >"$work/configure.log"
  cmake --build "$work/build" -j"$JOBS" >"$work/build.log"
  $SUDO cmake --install "$work/build" >/dev/null
  hdf5_mark "$HDF5_PREFIX"
  rm -rf "$work"
fi

# ---- Windows cross-build (mingw-w64, posix threads) and wine to run its tests -------------------
# The DLL and its tests are built by the cross compiler from the same sources; HDF5 and GoogleTest
# are cross-built here into the same prefix. GORVANE_WINDOWS=0 skips this whole block.
MINGW_ROOT=/usr/x86_64-w64-mingw32
HDF5_MINGW_PREFIX="$DEPS_PREFIX/hdf5-1.14-mingw"
GTEST_MINGW_PREFIX="$DEPS_PREFIX/googletest-mingw"
MINGW_TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
if [ "${GORVANE_WINDOWS:-1}" != 0 ]; then
  WIN_PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
            libz-mingw-w64-dev wine64 patch)
  missing=()
  for p in "${WIN_PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    apt_update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi

  # HDF5: the Linux build's options without PIC; cross-compiling needs no emulator (try_run checks take
  # their built-in defaults). zlib is the static libz.a, so the DLL imports no zlib1.dll.
  if hdf5_stale "$HDF5_MINGW_PREFIX"; then
    work="$(mktemp -d)"
    hdf5_source "$work/src"
    cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$MINGW_TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$HDF5_MINGW_PREFIX" \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
      -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_EXAMPLES=OFF -DHDF5_BUILD_UTILS=OFF \
      -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_HL_LIB=OFF \
      -DHDF5_BUILD_JAVA=OFF -DHDF5_ENABLE_THREADSAFE=OFF \
      -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF \
      -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" \
      >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
    # The cross compiler warns a lot about HDF5's format strings: kept in the log.
    cmake --build "$work/build" -j"$JOBS" >"$work/build.log" 2>&1 \
      || { tail -n 40 "$work/build.log"; exit 1; }
    $SUDO rm -rf "$HDF5_MINGW_PREFIX"
    $SUDO cmake --install "$work/build" >/dev/null
    hdf5_mark "$HDF5_MINGW_PREFIX"
    rm -rf "$work"
  fi

  # GoogleTest (with GoogleMock) from Debian's source in /usr/src/googletest.
  if [ ! -f "$GTEST_MINGW_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
    work="$(mktemp -d)"
    cmake -S /usr/src/googletest -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$MINGW_TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST_MINGW_PREFIX" \
      -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >"$work/configure.log" 2>&1 \
      || { tail -n 40 "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j"$JOBS" >"$work/build.log" 2>&1 \
      || { tail -n 40 "$work/build.log"; exit 1; }
    $SUDO cmake --install "$work/build" >/dev/null
    rm -rf "$work"
  fi
fi
# ---- end of the Windows block --------------------------------------------------------------------

echo "setup: dependencies ready (HDF5 in $HDF5_PREFIX, valijson in $VALIJSON_PREFIX)"
if [ "${GORVANE_WINDOWS:-1}" != 0 ]; then
  echo "setup: Windows cross-build ready (HDF5 in $HDF5_MINGW_PREFIX, GoogleTest in $GTEST_MINGW_PREFIX)"
fi
