#!/usr/bin/env bash
# Fetches the Debian source packages that deps.lock names into build/deps/src
# and checks every file against the lock. A version that Debian no longer
# serves, or a file whose SHA-256 differs, stops the build: nothing else is
# taken in its place. Files already here are checked, never fetched again or
# replaced (worktrees share the folder).
#   SFX_DEPS_LOCK  the lock file (default: deps.lock at the top of the tree)
#   SFX_DEPS_SRC   the sources folder (default: build/deps/src)
# --check-only: fetch and unpack nothing; exit 1 when something is missing.
set -euo pipefail

check_only=0
[ "${1:-}" = --check-only ] && check_only=1

ROOT=$(cd "$(dirname "$0")/.." && pwd)
LOCK=${SFX_DEPS_LOCK:-$ROOT/deps.lock}
SRC=${SFX_DEPS_SRC:-$ROOT/build/deps/src}

fail() { echo "fetch-sources: $*" >&2; exit 1; }

[ -f "$LOCK" ] || fail "no lock file at $LOCK"
mkdir -p "$SRC"

declare -A version folder files
packages=()
while read -r kind name a b rest; do
  case "$kind" in
    ''|'#'*) continue ;;
    package) version[$name]=$a; folder[$name]=$b; packages+=("$name") ;;
    file) files[$name]+="$a $b"$'\n' ;;
    *) fail "$LOCK: unknown line '$kind $name $a $b'" ;;
  esac
done < "$LOCK"

sha() { sha256sum "$1" | cut -d' ' -f1; }

# Checks the files of one package in folder $2; prints what is missing.
check_files() {
  local name=$1 dir=$2 file want got
  while read -r file want; do
    [ -n "$file" ] || continue
    if [ ! -f "$dir/$file" ]; then
      echo "$file"
      continue
    fi
    got=$(sha "$dir/$file")
    [ "$got" = "$want" ] || fail "$dir/$file has SHA-256 $got; deps.lock expects $want for $name ${version[$name]}.
  The file differs from the one the lock was made with: remove it only if you know why (it is shared by every tree), or update deps.lock in a commit of its own."
  done <<< "${files[$name]}"
}

for name in "${packages[@]}"; do
  v=${version[$name]}
  [ -n "${files[$name]:-}" ] || fail "$LOCK: no file lines for $name"
  missing=$(check_files "$name" "$SRC")
  if [ -n "$missing" ] || [ ! -d "$SRC/${folder[$name]}" ]; then
    [ $check_only -eq 0 ] || exit 1
  fi
  if [ -n "$missing" ]; then
    echo "fetch-sources: fetching $name $v"
    tmp=$(mktemp -d "$SRC/.fetch-$name.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    if ! (cd "$tmp" && apt-get source --download-only -qq "$name=$v" >"$tmp/.log" 2>&1); then
      sed 's/^/  /' "$tmp/.log" >&2
      fail "Debian does not serve $name $v (the version deps.lock names) from the configured sources.
  No other version is taken: update deps.lock (versions and SHA-256) in a commit of its own."
    fi
    still=$(check_files "$name" "$tmp")
    [ -z "$still" ] || fail "apt-get source $name=$v did not bring: $still"
    while read -r file _; do
      [ -n "$file" ] && [ ! -e "$SRC/$file" ] && mv "$tmp/$file" "$SRC/$file"
    done <<< "${files[$name]}"
    rm -rf "$tmp"
    trap - EXIT
  fi
  if [ ! -d "$SRC/${folder[$name]}" ]; then
    dsc=$(sed -n 's/^\([^ ]*\.dsc\) .*/\1/p' <<< "${files[$name]}")
    tmp=$(mktemp -d "$SRC/.unpack-$name.XXXXXX")
    (cd "$SRC" && dpkg-source --no-check -x "$dsc" "$tmp/tree" >/dev/null) \
      || { rm -rf "$tmp"; fail "could not unpack $dsc"; }
    mv "$tmp/tree" "$SRC/${folder[$name]}"
    rm -rf "$tmp"
  fi
done
