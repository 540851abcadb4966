"""The installer benchmark: our installer against an NSIS installer of the
same product and against the floor, all under Wine, interleaved, back to
back and spaced. Prints the tables and writes build/bench/results.json.

Run through `make bench` (scripts/bench.sh), which builds both trees first.
Environment: BENCH_ROUNDS (default 15, back to back), BENCH_SPACED_ROUNDS
(default 10), BENCH_PAUSE_MS (default 3000), BENCH_QUICK=1 for a short trial.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host"))
WIN = Path(os.environ.get("SFX_WIN_BUILD", ROOT / "build" / "win"))
OUT = ROOT / "build" / "bench"
SFXTOOL = HOST / "sfxtool"
STUB = WIN / "sfxstub.exe"
RUNNER = WIN / "tests" / "support" / "runner.exe"
BENCHRUN = WIN / "bench" / "benchrun.exe"
FLOOR = WIN / "bench" / "floor.exe"
ENGINE_BASE = WIN / "bench" / "benchengine.exe"
MD5_BENCH = HOST / "bench" / "md5_bench"
KEY = ROOT / "build" / "keys" / "dev-private.pem"
COUNTERSIGN_KEY = ROOT / "build" / "keys" / "dev-countersign-private.pem"
PREFIX = OUT / "wineprefix"
TIME = "1300000000"
MIB = 1 << 20
BIG_ENTRY = 256 * MIB

SILENT, WINDOW, OEM, NSIS, NSIS_WINDOW, FLOOR_WHOLE, FLOOR_PIECES, ZLIB_ENGINE, HASH_ONLY, HASH_64K, BARE_STUB, \
    ENGINE_ONLY = ("ours /silent", "ours, window", "ours /oem", "NSIS", "NSIS, window", "floor", "floor 1 MiB",
                   "ours, zlib eng", "hash only", "hash, 64 KiB", "stub alone", "engine only")
# The stub with no archive behind it stops at the signature check (1006):
# what starting our process costs, in time and memory.
EXPECTED_EXIT = {BARE_STUB: 1006}


def winpath(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine_env():
    env = dict(os.environ)
    env.update(WINEPREFIX=str(PREFIX), WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def run(cmd, **kw):
    return subprocess.run([str(c) for c in cmd], check=True, capture_output=True, text=True, **kw)


# ---- the three installers

def pack_ours(payload, name="ours.exe", *options):
    installer = OUT / name
    run([SFXTOOL, "pack", "--stub", STUB, "--engine", OUT / "engine.exe", "--key", KEY, "--countersign-key", COUNTERSIGN_KEY,
         "-o", installer, "--time", TIME, *options, OUT / "payload"])

    listing = json.loads(run([SFXTOOL, "list", "--json", installer]).stdout)
    engine_entry = listing["engine"]["entry"]
    products = [e for e in listing["entries"] if e["name"] != engine_entry]
    if len(products) != len(payload["files"]):
        sys.exit("bench: the installer does not hold the payload's files")
    return installer, listing, products


def pack_with_big_entry(size):
    """The payload plus one entry of size bytes (incompressible, stored as a
    zlib package): the peak working set must not grow with it."""
    big = OUT / "big-entry.bin"
    with open(big, "wb") as f:
        for _ in range(size // MIB):
            f.write(os.urandom(MIB))
    installer = OUT / "ours-big-entry.exe"
    run([SFXTOOL, "pack", "--stub", STUB, "--engine", OUT / "engine.exe", "--key", KEY, "--countersign-key", COUNTERSIGN_KEY,
         "-o", installer, "--time", TIME, OUT / "payload", big])
    big.unlink()
    return installer


def stored_copies(installer, products):
    """The product files as the installer stores them: NSIS carries these."""
    folder = OUT / "stored"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    with open(installer, "rb") as f:
        for e in products:
            f.seek(e["offset"])
            (folder / e["name"]).write_bytes(f.read(e["length"]))
    return folder


def nsis_script(name, folder, products, page):
    """NSIS's script for the product: silent, or with its progress page
    (instfiles) that closes itself when the install is done."""
    head = ["SilentInstall silent"] if not page else ["Page instfiles", "AutoCloseWindow true"]
    lines = ['Unicode true', 'Name "bench"', f'OutFile "{OUT / name}"', *head,
             "CRCCheck on", "SetCompress off", "RequestExecutionLevel user", "Section",
             "  InitPluginsDir", "  SetOutPath $PLUGINSDIR"]
    lines += [f'  File "{folder / e["name"]}"' for e in products]
    lines += [f'  File "{OUT / "engine.exe"}"', "  ExecWait '\"$PLUGINSDIR\\engine.exe\"' $0",
              "  SetErrorLevel $0", "  SetOutPath $TEMP", "SectionEnd"]
    return lines


def make_nsis(folder, products):
    """NSIS's silent installer and its installer with the progress page."""
    made = []
    for name, page in (("nsis.exe", False), ("nsis-window.exe", True)):
        script = OUT / name.replace(".exe", ".nsi")
        lines = nsis_script(name, folder, products, page)
        script.write_text("\n".join(lines) + "\n")
        run(["makensis", "-V1", script])
        made.append(OUT / name)
    # The silent script without any file: what NSIS's own stub weighs.
    bare = OUT / "nsis-bare.nsi"
    bare.write_text("\n".join(l for l in nsis_script("nsis-bare.exe", folder, products, False)
                              if not l.strip().startswith("File ")) + "\n")
    run(["makensis", "-V1", bare])
    return made


def floor_manifest(installer, products):
    manifest = OUT / "floor.txt"
    lines = [f"installer {winpath(installer)}", f"engine {winpath(OUT / 'engine.exe')}"]
    lines += [f"file {e['offset']} {e['length']} {e['name']}" for e in products]
    manifest.write_text("\r\n".join(lines) + "\r\n")
    return manifest


# ---- running under Wine

def start_display():
    if os.environ.get("DISPLAY"):
        return None
    for n in range(130, 160):
        if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists():
            xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.environ["DISPLAY"] = f":{n}"
            for _ in range(50):
                if Path(f"/tmp/.X11-unix/X{n}").exists():
                    break
                time.sleep(0.1)
            return xvfb
    sys.exit("bench: no free X display")


def timed_series(plan, rounds, warmup, pause_ms):
    plan_file = OUT / "plan.txt"
    plan_file.write_text("".join(f"{name}\t{cmd}\n" for name, cmd in plan), encoding="utf-8")
    out = subprocess.run(["wine", str(BENCHRUN), winpath(plan_file), str(rounds), str(warmup), str(pause_ms)],
                         capture_output=True, env=wine_env(), timeout=3600)
    runs = {name: [] for name, _ in plan}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        f = line.rstrip("\r").split("\t")
        if f[0] == "run" and int(f[1]) >= 0:
            runs[f[2]].append({"s": float(f[3]), "exit": int(f[4], 16), "peak": int(f[5])})
    if out.returncode != 0 or any(not r for r in runs.values()):
        sys.exit("bench: benchrun failed: " + out.stderr.decode("utf-8", "replace"))
    return runs


def runner_peak(cmdline):
    out = subprocess.run(["wine", str(RUNNER), "--timeout-ms", "120000", "--cmdline", cmdline],
                         capture_output=True, env=wine_env(), timeout=300)
    fields = dict(l.rstrip("\r").split("\t", 1) for l in out.stdout.decode().splitlines() if "\t" in l)
    return int(fields.get("exit", "0xFFFFFFFF"), 16), int(fields.get("peak_ws", "0"))


def md5_throughput():
    if not MD5_BENCH.exists():
        return {}
    out = run([MD5_BENCH, "--benchmark_filter=Md5(Ours|OpenSsl)/1048576|Md5FilePrefix60MB",
               "--benchmark_format=json", "--benchmark_min_time=0.3"])
    return {b["name"]: b.get("bytes_per_second", 0) / MIB for b in json.loads(out.stdout)["benchmarks"]}


def check_pass_ms():
    """The check's pass over 60 MB on the host (wall ms, median of 5): MD5
    alone and with the SHA-256 from the same pieces, on each path and thread
    plan, and one ECDSA P-256 verification."""
    if not MD5_BENCH.exists():
        return {}
    out = run([MD5_BENCH, "--benchmark_filter=HashWithSha256_60MB|P256Verify", "--benchmark_format=json",
               "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"])
    scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}
    return {b["run_name"].replace("/real_time", ""): b["real_time"] * scale[b["time_unit"]]
            for b in json.loads(out.stdout)["benchmarks"] if b.get("aggregate_name") == "median"}


# ---- tables

def summarise(runs):
    table = {}
    for name, rs in runs.items():
        times = sorted(r["s"] for r in rs)
        table[name] = {"median": statistics.median(times), "min": times[0], "max": times[-1],
                       "peak": max(r["peak"] for r in rs), "exits": sorted({r["exit"] for r in rs}), "n": len(rs)}
    return table


def print_table(title, table):
    nsis, floor = table[NSIS]["median"], table[FLOOR_WHOLE]["median"]
    print(f"\n{title}")
    print(f"| {'contender':<14} | runs | median s | min s  | max s  | x NSIS | x floor | peak WS MB | exit |")
    print(f"|{'-' * 16}|------|----------|--------|--------|--------|---------|------------|------|")
    for name, t in table.items():
        exits = ",".join(f"{e:#x}" for e in t["exits"])
        print(f"| {name:<14} | {t['n']:>4} | {t['median']:8.3f} | {t['min']:6.3f} | {t['max']:6.3f} | "
              f"{t['median'] / nsis:6.2f} | {t['median'] / floor:7.2f} | {t['peak'] / MIB:10.1f} | {exits} |")


def goal(text, ok):
    print(f"  [{'met ' if ok else 'MISS'}] {text}")
    return ok


def main():
    quick = os.environ.get("BENCH_QUICK") == "1"
    rounds = int(os.environ.get("BENCH_ROUNDS", 3 if quick else 15))
    spaced_rounds = int(os.environ.get("BENCH_SPACED_ROUNDS", 2 if quick else 10))
    pause = int(os.environ.get("BENCH_PAUSE_MS", 3000))
    for tool in (SFXTOOL, STUB, RUNNER, BENCHRUN, FLOOR, ENGINE_BASE):
        if not tool.exists():
            sys.exit(f"bench: {tool} is missing: run make first")
    OUT.mkdir(parents=True, exist_ok=True)

    run([sys.executable, ROOT / "bench" / "make_payload.py", ENGINE_BASE, OUT, SFXTOOL, KEY, STUB])
    payload = json.loads((OUT / "payload.json").read_text())
    installer, listing, products = pack_ours(payload)
    # The same product with the engine as a zlib package: what LZMA costs.
    zlib_installer = pack_ours(payload, "ours-zlib-engine.exe", "--engine-packer", "zlib")[0]
    nsis, nsis_window = make_nsis(stored_copies(installer, products), products)
    manifest = floor_manifest(installer, products)

    stored_total = sum(e["length"] for e in products)
    largest = max(e["length"] for e in products)
    stub_size = STUB.stat().st_size
    carried = stored_total + (OUT / "engine.exe").stat().st_size
    nsis_overhead = nsis.stat().st_size - carried
    print(f"payload: {len(products)} files, {stored_total:,} stored bytes, largest {largest:,}, "
          f"smallest {min(e['length'] for e in products):,}; engine package {listing['engine']['length']:,} "
          f"bytes, image {(OUT / 'engine.exe').stat().st_size:,}")
    print(f"installers: ours {installer.stat().st_size:,} bytes, NSIS {nsis.stat().st_size:,} bytes")

    plan = [(SILENT, f'"{winpath(installer)}" /silent'), (WINDOW, f'"{winpath(installer)}"'),
            (OEM, f'"{winpath(installer)}" /oem'),
            (NSIS, f'"{winpath(nsis)}"'), (NSIS_WINDOW, f'"{winpath(nsis_window)}"'), (FLOOR_WHOLE, f'"{winpath(FLOOR)}" "{winpath(manifest)}"'),
            (FLOOR_PIECES, f'"{winpath(FLOOR)}" "{winpath(manifest)}" {MIB}'),
            (ZLIB_ENGINE, f'"{winpath(zlib_installer)}" /silent'),
            (HASH_ONLY, f'"{winpath(FLOOR)}" "{winpath(manifest)}" hash'),
            (HASH_64K, f'"{winpath(FLOOR)}" "{winpath(manifest)}" hash 65536'),
            (BARE_STUB, f'"{winpath(STUB)}" /silent'),
            (ENGINE_ONLY, f'"{winpath(OUT / "engine.exe")}"')]

    xvfb = start_display()
    try:
        subprocess.run([str(ROOT / "scripts" / "wine-prefix.sh")], env=wine_env(), check=True)
        back = summarise(timed_series(plan, rounds, 1, 0))
        spaced = summarise(timed_series(plan, spaced_rounds, 1, pause))
        runner_exit, runner_ws = runner_peak(f'"{winpath(installer)}" /silent')
        big_installer = pack_with_big_entry(BIG_ENTRY)
        big_exit, big_ws = runner_peak(f'"{winpath(big_installer)}" /silent')
        big_installer.unlink()
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    md5 = md5_throughput()
    check = check_pass_ms()

    print_table(f"Back to back ({rounds} interleaved rounds after 1 warm-up round)", back)
    print_table(f"Spaced: {pause / 1000:g} s pause before each run ({spaced_rounds} rounds after 1 warm-up)",
                spaced)
    bare = (OUT / "nsis-bare.exe").stat().st_size
    alone = back[BARE_STUB]["peak"]
    print(f"\nstub: {stub_size:,} bytes (goal 131,072); NSIS: bare installer {bare:,} bytes, "
          f"overhead over the files it carries {nsis_overhead:,} bytes")
    print(f"stub peak working set, /silent: {runner_ws / MIB:.1f} MB by runner.exe (exit {runner_exit:#x}), "
          f"{back[SILENT]['peak'] / MIB:.1f} MB by benchrun; the stub alone {alone / MIB:.1f} MB")
    print(f"with one more entry of {BIG_ENTRY // MIB} MiB: exit {big_exit:#x}, peak working set "
          f"{big_ws / MIB:.1f} MB by runner.exe")
    if md5:
        print("host MD5, MB/s: " + ", ".join(f"{k} {v:.0f}" for k, v in md5.items()))
    if check:
        print("host check pass over 60 MB, ms: " + ", ".join(f"{k} {v:.1f}" for k, v in check.items()))

    engine_image = (OUT / "engine.exe").stat().st_size
    print("\ngoals (medians):")
    ok = True
    for label, t in (("back to back", back), ("spaced", spaced)):
        s, w, o = t[SILENT]["median"], t[WINDOW]["median"], t[OEM]["median"]
        ok &= goal(f"{label}: /silent {s / t[FLOOR_PIECES]['median']:.2f} x the 1 MiB-piece floor (<= 1.05)",
                   s <= 1.05 * t[FLOOR_PIECES]["median"])
        ok &= goal(f"{label}: window {w / t[NSIS_WINDOW]['median']:.2f} x NSIS's window (<= 1.00)",
                   w <= t[NSIS_WINDOW]["median"])
        ok &= goal(f"{label}: window {100 * (w / o - 1):+.1f} % over /oem (<= 5 %)", w <= 1.05 * o)
        print(f"         {label}: /silent {s / t[NSIS]['median']:.2f} x NSIS silent, "
              f"window {100 * (w / s - 1):+.1f} % over /silent")
    if check:
        # What the countersignature adds to a run: the pass's time over the
        # MD5's alone, plus one P-256 verification, against /silent.
        alone_ms = check["HashWithSha256_60MB/-1/1"]
        for path, name in ((2, "extensions"), (1, "portable")):
            key = f"HashWithSha256_60MB/{path}/0"
            if key not in check:
                continue
            cost = max(0.0, check[key] - alone_ms) + check.get("P256Verify", 0)
            share = cost / (1000 * back[SILENT]["median"])
            text = f"check's cost, {name} SHA-256: {cost:.1f} ms, {100 * share:.1f} % of /silent"
            if path == 2:
                ok &= goal(text + " (<= 5 %)", share <= 0.05)
            else:
                print("         " + text)
    ok &= goal(f"stub {stub_size:,} bytes (<= 131,072)", stub_size <= 131_072)
    peak = max(runner_ws, back[SILENT]["peak"])
    limit = alone + 8 * MIB + engine_image
    ok &= goal(f"peak working set {peak / MIB:.1f} MB (<= the stub alone + 8 MB + the engine's "
               f"{engine_image / MIB:.1f} MB, {limit / MIB:.1f} MB)", 0 < peak <= limit)
    ok &= goal(f"a {BIG_ENTRY // MIB} MiB entry more: exit {big_exit:#x}, peak {big_ws / MIB:.1f} MB "
               f"(<= {(runner_ws + MIB) / MIB:.1f} MB, the payload's peak + 1 MB)",
               big_exit == 0 and 0 < big_ws <= runner_ws + MIB)

    failed = [n for t in (back, spaced) for n, v in t.items() if v["exits"] != [EXPECTED_EXIT.get(n, 0)]]
    (OUT / "results.json").write_text(json.dumps({
        "date": time.strftime("%Y-%m-%d"), "back_to_back": back, "spaced": spaced, "stub_bytes": stub_size,
        "nsis_bytes": nsis.stat().st_size, "nsis_window_bytes": nsis_window.stat().st_size, "nsis_bare_bytes": bare, "nsis_overhead": nsis_overhead,
        "runner_peak_ws": runner_ws, "big_entry": BIG_ENTRY, "big_entry_exit": big_exit,
        "big_entry_peak_ws": big_ws, "md5_mib_s": md5, "check_pass_ms": check, "stored_total": stored_total, "largest": largest,
    }, indent=1))
    if failed:
        sys.exit(f"bench: runs ended with a non-zero exit code: {sorted(set(failed))}")


if __name__ == "__main__":
    main()
