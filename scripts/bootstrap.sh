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
      osslsigncode python3 dpkg-dev nsis msitools softhsm2 opensc libp11-kit-dev libtomlplusplus-dev)

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

missing=()
for p in "${PKGS[@]}"; do have_pkg "$p" || missing+=("$p"); done

# The locked source packages: fetched (once) when a file is missing.
need_src=0
SFX_DEPS_SRC="$DEPS/src" "$ROOT/scripts/fetch-sources.sh" --check-only >/dev/null 2>&1 || need_src=1

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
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

# Exactly the versions of deps.lock, each file checked; stops on a mismatch.
SFX_DEPS_SRC="$DEPS/src" "$ROOT/scripts/fetch-sources.sh"

exec "$ROOT/scripts/build-deps.sh"
