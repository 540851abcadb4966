"""Where a run's time goes: perf samples of our installer (/silent) and of
the floor under Wine, by where the CPU was (kernel, our program's code,
Wine's libraries) and, inside our code, by function.

Run after `make bench` has made build/bench (payload, floor manifest):
    python3 bench/profile.py [RUNS]
Needs perf (Debian's linux-perf) and the sfxstub_profile target (the stub
unstripped, with a link map), which `make` builds in the Windows tree.
"""
import bisect
import collections
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import bench  # noqa: E402

PROFILE_STUB = bench.WIN / "bench" / "sfxstub_profile.exe"
PROFILE_MAP = bench.WIN / "bench" / "sfxstub_profile.map"
HZ = 1999


def map_symbols():
    """(address, name) of every text section and symbol in the link map."""
    syms, pending = [], None
    for line in PROFILE_MAP.read_text(errors="replace").splitlines():
        m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]{8})\s+0x[0-9a-f]+\s+(\S+)", line)
        if m:
            syms.append((int(m.group(2), 16), f"{m.group(1)[6:] or '.text'} [{m.group(3).split('/')[-1]}]"))
            pending = None
            continue
        m = re.match(r"^ (\.text\S*)$", line)
        if m:
            pending = m.group(1)
            continue
        if pending:
            m = re.match(r"^\s+0x([0-9a-f]{8})\s+0x[0-9a-f]+\s+(\S+)", line)
            if m:
                syms.append((int(m.group(1), 16), f"{pending[6:] or '.text'} [{m.group(2).split('/')[-1]}]"))
            pending = None
            continue
        m = re.match(r"^\s+0x([0-9a-f]{8})\s+([A-Za-z_].*)$", line)
        if m:
            syms.append((int(m.group(1), 16), m.group(2).strip()))
    syms.sort()
    return syms


def record(name, cmdline, runs, data):
    plan = bench.OUT / f"profile-{name}.txt"
    plan.write_text(f"{name}\t{cmdline}\n")
    subprocess.run(["wine", str(bench.BENCHRUN), bench.winpath(plan), "1", "1", "0"], env=bench.wine_env(),
                   capture_output=True, check=True)
    subprocess.run(["perf", "record", "-q", "-F", str(HZ), "-o", str(data), "--", "wine", str(bench.BENCHRUN),
                    bench.winpath(plan), str(runs), "0", "0"], env=bench.wine_env(), capture_output=True, check=True)


def samples(data, comm):
    out = subprocess.run(["perf", "script", "-i", str(data), "--comm", comm, "-F", "tid,ip,sym,dso"],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            yield int(parts[0]), int(parts[1], 16), parts[2] if len(parts) > 3 else "", parts[-1]


def report(title, data, comm, runs, syms):
    per_run = 1000.0 / HZ / runs  # ms per sample, per run
    where, kernel, ours = collections.Counter(), collections.Counter(), collections.Counter()
    threads = collections.defaultdict(collections.Counter)  # tid: where its samples were
    addrs = [a for a, _ in syms]
    for tid, ip, sym, dso in samples(data, comm):
        if "perf-" in dso:
            i = bisect.bisect_right(addrs, ip) - 1
            threads[tid][syms[i][1] if syms and i >= 0 else "our code"] += 1
        else:
            threads[tid]["kernel" if "kernel" in dso else "libraries"] += 1
        if "kernel" in dso:
            where["kernel"] += 1
            kernel[sym] += 1
        elif "perf-" in dso:
            where["the program's own code"] += 1
            i = bisect.bisect_right(addrs, ip) - 1
            ours[syms[i][1] if syms and i >= 0 else hex(ip)] += 1
        else:
            where[Path(dso.strip("()")).name] += 1
    total = sum(where.values())
    print(f"\n{title}: {total * per_run:.0f} ms of CPU a run ({runs} runs, {HZ} samples/s)")
    for k, v in where.most_common(8):
        print(f"  {v * per_run:7.1f} ms  {k}")
    print("  in the kernel:")
    for k, v in kernel.most_common(8):
        print(f"  {v * per_run:7.1f} ms    {k}")
    if ours:
        print("  in the program's code:")
        for k, v in ours.most_common(8):
            print(f"  {v * per_run:7.1f} ms    {k[:100]}")
    # A thread's samples over all runs; the hash pass's second thread shows
    # as a thread of its own whose top entries are SHA-256 and the decoder.
    per_sample = 1000.0 / HZ
    busy = sorted(threads.items(), key=lambda t: -sum(t[1].values()))
    print("  by thread (the busiest 4 of all runs, each in its own run):")
    for tid, counts in busy[:4]:
        top = ", ".join(f"{k[:40]} {v * per_sample:.1f}" for k, v in counts.most_common(3))
        print(f"  {sum(counts.values()) * per_sample:7.1f} ms    thread {tid}: {top}")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    if not shutil.which("perf"):
        sys.exit("profile: perf is missing (apt-get install linux-perf)")
    for f in (PROFILE_STUB, PROFILE_MAP, bench.OUT / "floor.txt", bench.OUT / "payload"):
        if not f.exists():
            sys.exit(f"profile: {f} is missing: run make, then make bench")
    installer = bench.OUT / "profiled.exe"
    bench.run([bench.SFXTOOL, "pack", "--stub", PROFILE_STUB, "--engine", bench.OUT / "engine.exe", "--key",
               bench.KEY, "--countersign-key", bench.COUNTERSIGN_KEY, "-o", installer, "--time", bench.TIME, bench.OUT / "payload"])
    # The floor reads the installer the manifest names; give it this one.
    listing = bench.json.loads(bench.run([bench.SFXTOOL, "list", "--json", installer]).stdout)
    products = [e for e in listing["entries"] if e["name"] != listing["engine"]["entry"]]
    manifest = bench.floor_manifest(installer, products)
    syms = map_symbols()
    xvfb = bench.start_display()
    try:
        subprocess.run([str(bench.ROOT / "scripts" / "wine-prefix.sh")], env=bench.wine_env(), check=True)
        record("ours", f'"{bench.winpath(installer)}" /silent', runs, bench.OUT / "perf-ours.data")
        record("window", f'"{bench.winpath(installer)}"', runs, bench.OUT / "perf-window.data")
        record("floor", f'"{bench.winpath(bench.FLOOR)}" "{bench.winpath(manifest)}"', runs,
               bench.OUT / "perf-floor.data")
    finally:
        subprocess.run(["wineserver", "-k"], env=bench.wine_env(), capture_output=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    report("ours /silent", bench.OUT / "perf-ours.data", "profiled.exe", runs, syms)
    report("ours, window", bench.OUT / "perf-window.data", "profiled.exe", runs, syms)
    report("floor", bench.OUT / "perf-floor.data", "floor.exe", runs, [])
    os.unlink(installer)


if __name__ == "__main__":
    main()
