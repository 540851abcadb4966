#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine and builds the
# cross-compiled third-party libraries once into build/deps.
# Idempotent: a second run only checks and returns.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$ROOT/build/deps"
STAMP_PKGS="$DEPS/.packages-v1"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Debian packages, by the name that dpkg reports once installed.
PKGS=(cmake ninja-build make g++ clang libclang-rt-14-dev
      g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
      wine wine32:i386 xvfb xauth
      zlib1g-dev libz-mingw-w64-dev libcrypto++-dev
      googletest libbenchmark-dev libssl-dev openssl
      osslsigncode python3 dpkg-dev nsis msitools softhsm2 opensc)

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

missing=()
for p in "${PKGS[@]}"; do have_pkg "$p" || missing+=("$p"); done

need_src=0
[ -f "$DEPS/src/.fetched-v1" ] || need_src=1
# Sources added later get a stamp of their own, so that a machine that has
# the first ones only fetches the new ones (and never clears the folder).
need_small=0
[ -f "$DEPS/src/.fetched-small-v1" ] || need_small=1

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ] || [ $need_small -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  # Enable source packages for the suites already configured.
  src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ] && grep -q '^Types: deb$' "$src"; then
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
     && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null
  fi
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

mkdir -p "$DEPS/src"
if [ $need_src -eq 1 ]; then
  echo "bootstrap: fetching Debian sources of libcrypto++ and 7zip"
  ( cd "$DEPS/src" && rm -rf ./* && apt-get source -qq libcrypto++ 7zip >/dev/null 2>&1 \
      || { cd "$DEPS/src" && apt-get source libcrypto++ 7zip; } )
  touch "$DEPS/src/.fetched-v1"
fi

# Fetches one source package into build/deps/src next to what is there. When
# the newest version's files are gone from the mirror, an older one listed
# for the same package serves.
fetch_source() {
  local pkg=$1 v
  ( cd "$DEPS/src" && apt-get source -qq "$pkg" >/dev/null 2>&1 ) && return 0
  for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u -r -V); do
    ( cd "$DEPS/src" && apt-get source -qq "$pkg=$v" >/dev/null 2>&1 ) && return 0
  done
  echo "bootstrap: could not fetch the source of $pkg" >&2
  return 1
}

# The stub's big-number code (Mbed TLS) and its inflate-only zlib.
if [ $need_small -eq 1 ]; then
  echo "bootstrap: fetching Debian sources of mbedtls and zlib"
  ls -d "$DEPS"/src/mbedtls-*/ >/dev/null 2>&1 || fetch_source mbedtls
  ls -d "$DEPS"/src/zlib-*/ >/dev/null 2>&1 || fetch_source zlib
  touch "$DEPS/src/.fetched-small-v1"
fi

exec "$ROOT/scripts/build-deps.sh"
