"""The maker's tool at release scale: sfxtool pack against makensis on the
same ~1 GiB product and the same cores, peak memory of both tools (the
Windows tool under Wine), a 2 x 1.5 GiB sparse product, and verify of the
1 GiB installer. One run gives every ratio; the machine's load is printed
with it, since other work on the cores shows in every figure.

Usage: bench_tool.py [--skip-lzma]   (make bench-tool)
       bench_tool.py --verify-only  (verify beside md5sum and sha256sum, 5 rounds)
"""
import json
import os
import random
import resource
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench as b  # noqa: E402

OUT = b.OUT / "tool"
MIB = 1 << 20
# 700 + 224 MiB of incompressible data, 100 MiB of text, and the engine.
PRODUCT = [("data1.cab", 700 * MIB, "noise"), ("data2.cab", 224 * MIB, "noise"), ("readme.txt", 100 * MIB, "text")]
WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her she there been one all we their has would when if so no will more can out into up "
         "setup engine install product license server client update version folder").split()


def make_product():
    folder = OUT / "product"
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(23)
    for name, size, kind in PRODUCT:
        path = folder / name
        if path.exists() and path.stat().st_size == size:
            continue
        with open(path, "wb") as f:
            left = size
            while left:
                n = min(left, 4 * MIB)
                if kind == "noise":
                    f.write(rng.randbytes(n))
                else:
                    text = " ".join(rng.choices(WORDS, k=n // 4)).encode()
                    f.write((text + b"\n" * n)[:n])
                left -= n
    engine = OUT / "engine.exe"
    if not engine.exists():
        engine.write_bytes(b.ENGINE_BASE.read_bytes() + random.Random(1).randbytes(800_000) + bytes(2_000_000))
    return folder, engine


def measured(cmd, env=None):
    """Wall time and peak resident memory (bytes) of one child."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *map(str, cmd)], capture_output=True, text=True, env=env)
    seconds = time.monotonic() - start
    if out.returncode != 0:
        sys.exit(f"bench-tool: {cmd[0]} failed: {out.stderr[-2000:]}")
    peak_kib = int(out.stderr.strip().splitlines()[-1])
    return seconds, peak_kib * 1024


def pack(folder, engine, packer, output, extra=()):
    return measured([b.SFXTOOL, "pack", "--stub", b.STUB, "--engine", engine, "--key", b.KEY, "--countersign-key", b.COUNTERSIGN_KEY, "-q", "--time",
                     b.TIME, "--packer", packer, "--engine-packer", packer, "-o", output, *extra, folder])


def makensis(folder, engine, packer, output):
    script = OUT / f"{packer}.nsi"
    lines = ["Unicode true", 'Name "bench"', f'OutFile "{output}"', f"SetCompressor {packer}",
             "SilentInstall silent", "RequestExecutionLevel user", "Section", "SetOutPath $TEMP\\bench",
             f'File "{engine}"']
    lines += [f'File "{folder / name}"' for name, _, _ in PRODUCT]
    lines += ["SectionEnd"]
    script.write_text("\n".join(lines) + "\n")
    return measured(["makensis", "-V1", script])


def wine_pack_peak(folder, engine, output):
    """sfxtool.exe's pack under Wine, through the Windows-side runner that
    reports the peak working set."""
    tool = b.WIN / "sfxtool.exe"
    cmdline = (f'"{b.winpath(tool)}" pack --stub "{b.winpath(b.STUB)}" --engine "{b.winpath(engine)}" '
               f'--key "{b.winpath(b.KEY)}" --countersign-key "{b.winpath(b.COUNTERSIGN_KEY)}" -q --time {b.TIME} -o "{b.winpath(output)}" "{b.winpath(folder)}"')
    start = time.monotonic()
    out = subprocess.run(["wine", str(b.RUNNER), "--timeout-ms", "3600000", "--cmdline", cmdline],
                         capture_output=True, env=b.wine_env(), timeout=4000)
    seconds = time.monotonic() - start
    fields = dict(l.rstrip("\r").split("\t", 1) for l in out.stdout.decode().splitlines() if "\t" in l)
    if int(fields.get("exit", "0xFFFFFFFF"), 16) != 0:
        sys.exit(f"bench-tool: sfxtool.exe pack failed: {out.stdout.decode()[-2000:]}")
    return seconds, int(fields.get("peak_ws", "0"))


def verify_only(folder, engine, rounds=5):
    """verify of the 1 GiB installer beside md5sum and sha256sum of the same
    file (one read and one digest each: the floor of a check that reads the
    file once), interleaved, medians of rounds."""
    installer = OUT / "zlib.exe"
    if not installer.exists():
        pack(folder, engine, "zlib", installer)
    rows = {"verify": [b.SFXTOOL, "verify", "-q", installer], "md5sum": ["md5sum", installer],
            "sha256sum": ["sha256sum", installer]}
    times = {name: [] for name in rows}
    load = os.getloadavg()
    print(f"load average before: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} cores")
    for _ in range(rounds):
        for name, cmd in rows.items():
            times[name].append(measured(cmd))
    load = os.getloadavg()
    print(f"load average after: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print(f"\n| run ({installer.stat().st_size:,} bytes) | median s | min s | max s | peak memory (MB) |")
    print("|---|---|---|---|---|")
    for name, runs in times.items():
        secs = sorted(t for t, _ in runs)
        print(f"| {name} | {secs[len(secs) // 2]:.2f} | {secs[0]:.2f} | {secs[-1]:.2f} | "
              f"{max(m for _, m in runs) / 1e6:.1f} |")
    median = sorted(t for t, _ in times["verify"])[rounds // 2]
    print(f"\n  [{'met ' if median <= 1.5 else 'MISS'}] verify {median:.2f} s (goal <= 1.5)")


def main():
    skip_lzma = "--skip-lzma" in sys.argv
    if "--verify-only" in sys.argv:
        OUT.mkdir(parents=True, exist_ok=True)
        verify_only(*make_product())
        return
    OUT.mkdir(parents=True, exist_ok=True)
    folder, engine = make_product()
    sparse = OUT / "sparse"
    sparse.mkdir(exist_ok=True)
    for name in ("a.bin", "b.bin"):
        with open(sparse / name, "wb") as f:
            f.truncate(1536 * MIB)
    load = os.getloadavg()
    print(f"load average before: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} cores")
    rows = {}
    rows["pack zlib"] = pack(folder, engine, "zlib", OUT / "zlib.exe")
    rows["makensis zlib"] = makensis(folder, engine, "zlib", OUT / "nsis-zlib.exe")
    if not skip_lzma:
        rows["pack lzma"] = pack(folder, engine, "lzma", OUT / "lzma.exe")
        rows["makensis lzma"] = makensis(folder, engine, "lzma", OUT / "nsis-lzma.exe")
    rows["pack zlib, 2 x 1.5 GiB sparse"] = pack(sparse, engine, "zlib", OUT / "sparse.exe")
    rows["sfxtool.exe pack zlib (Wine)"] = wine_pack_peak(folder, engine, OUT / "zlib-win.exe")
    rows["sfxtool.exe pack zlib, sparse (Wine)"] = wine_pack_peak(sparse, engine, OUT / "sparse-win.exe")
    rows["verify, 1 GiB installer"] = measured([b.SFXTOOL, "verify", "-q", OUT / "zlib.exe"])
    load = os.getloadavg()
    print(f"load average after: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print()
    print("| run | time (s) | peak memory (MB) |")
    print("|---|---|---|")
    for name, (seconds, peak) in rows.items():
        print(f"| {name} | {seconds:.1f} | {peak / 1e6:.1f} |")
    print()

    def goal(text, ok):
        print(f"{'met ' if ok else 'MISSED'}  {text}")

    zlib_ratio = rows["pack zlib"][0] / rows["makensis zlib"][0]
    goal(f"zlib pack {zlib_ratio:.2f} x makensis (goal <= 0.8)", zlib_ratio <= 0.8)
    if not skip_lzma:
        lzma_ratio = rows["pack lzma"][0] / rows["makensis lzma"][0]
        goal(f"LZMA pack {lzma_ratio:.2f} x makensis (goal <= 0.6)", lzma_ratio <= 0.6)
    for name in ("pack zlib", "pack zlib, 2 x 1.5 GiB sparse", "sfxtool.exe pack zlib (Wine)",
                 "sfxtool.exe pack zlib, sparse (Wine)") + (() if skip_lzma else ("pack lzma",)):
        goal(f"{name}: peak {rows[name][1] / 1e6:.1f} MB (goal <= 128)", rows[name][1] <= 128e6)
    goal(f"verify {rows['verify, 1 GiB installer'][0]:.2f} s (goal <= 1.5)", rows["verify, 1 GiB installer"][0] <= 1.5)
    (OUT / "results.json").write_text(json.dumps({k: {"seconds": v[0], "peak": v[1]} for k, v in rows.items()},
                                                 indent=1))


if __name__ == "__main__":
    main()
