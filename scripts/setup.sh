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
# project calls this, so they all carry the same fixes.
HDF5_PATCHES=("$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"/patches/hdf5-*.patch)
hdf5_source() {
  local dest="$1" dl
  apt_private trixie
  dl="$(mktemp -d)"
  (cd "$dl" && apt-get "${APT_OPTS[@]}" source --download-only hdf5)
  mkdir -p "$dest"
  tar -xf "$(ls "$dl"/hdf5_1.14*.orig.tar.* | head -n1)" -C "$dest" --strip-components=1
  rm -rf "$dl"
  local p
  for p in "${HDF5_PATCHES[@]}"; do
    patch -d "$dest" -p1 --forward --quiet <"$p"
  done
}

# Which patches a build carries: kept in its prefix, so a build made before a patch was added
# (or changed) is rebuilt once.
hdf5_patch_stamp() { cat "${HDF5_PATCHES[@]}" | sha256sum | cut -d' ' -f1; }
HDF5_STAMP="$HDF5_PREFIX/gorvane-patches.sha256"

# Static and position-independent.
if [ ! -f "$HDF5_PREFIX/cmake/hdf5-config.cmake" ] ||
   [ "$(cat "$HDF5_STAMP" 2>/dev/null)" != "$(hdf5_patch_stamp)" ]; then
  work="$(mktemp -d)"
  hdf5_source "$work/src"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$HDF5_PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_EXAMPLES=OFF \
    -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_HL_LIB=OFF \
    -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF >"$work/configure.log"
  cmake --build "$work/build" -j"$(nproc)" >"$work/build.log"
  $SUDO cmake --install "$work/build" >/dev/null
  hdf5_patch_stamp | $SUDO tee "$HDF5_STAMP" >/dev/null
  rm -rf "$work"
fi

echo "setup: dependencies ready (HDF5 in $HDF5_PREFIX, valijson in $VALIJSON_PREFIX)"
