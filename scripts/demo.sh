#!/usr/bin/env bash
# Packs a small demo product with the demo engine, signs it with the
# development key that this build's stub trusts, runs the installer under
# Wine and shows what happened.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
DEMO=build/demo
TOOL=build/host/sfxtool
KEY=build/keys/dev-private.pem

winpath() { echo "Z:$(realpath "$1" | sed 's|/|\\|g')"; }

rm -rf "$DEMO" && mkdir -p "$DEMO/product" "$DEMO/temp"
echo "== a demo product"
head -c 3000000 /dev/urandom > "$DEMO/product/data1.cab"
head -c 1500000 /dev/urandom > "$DEMO/product/data2.cab"
seq 1 200000 > "$DEMO/product/catalog.lst"
printf 'Demo product\r\nversion=1.0\r\n' > "$DEMO/product/readme.txt"
ls -l "$DEMO/product"

echo "== pack and sign with $KEY"
"$TOOL" pack --stub build/win/sfxstub.exe --engine build/win/demo/demoengine.exe --key "$KEY" \
  --countersign-key build/keys/dev-countersign-private.pem -o "$DEMO/demo-setup.exe" --sfx-name demo_setup --lzma "$DEMO/product/catalog.lst" \
  --text "$DEMO/product/readme.txt" "$DEMO/product/data1.cab" "$DEMO/product/data2.cab"
"$TOOL" verify --key build/keys/dev-public.pem "$DEMO/demo-setup.exe"
"$TOOL" list "$DEMO/demo-setup.exe"

source scripts/display.sh
trap stop_display EXIT
start_display

echo "== run the installer under Wine (TEMP=$DEMO/temp)"
out=$(wine build/win/tests/support/runner.exe --env "TEMP=$(winpath "$DEMO/temp")" \
        --env "SFX_DEMO_REPORT=$(winpath "$DEMO")\\engine-report.txt" \
        --cmdline "\"$(winpath "$DEMO/demo-setup.exe")\" /demo")
cat "$DEMO/engine-report.txt" | tr -d '\r'
echo "$out" | grep -E '^(box|exit)' | sed 's/^/runner: /' || true
code=$(echo "$out" | awk -F'\t' '$1=="exit"{print $2}' | tr -d '\r')
echo "== installer exit code: $code"
if [ -z "$(ls -A "$DEMO/temp")" ]; then
  echo "== the workspace is gone: $DEMO/temp is empty"
else
  echo "== left in TEMP:"; ls -la "$DEMO/temp"; exit 1
fi
[ "$code" = "0x00000000" ]
