"""Runs installers under Wine through the Windows-side runner and reports what
a user and the engine saw: message boxes, the full exit code, the engine's
record, and what was left in TEMP."""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host"))
WIN = Path(os.environ.get("SFX_WIN_BUILD", ROOT / "build" / "win"))
SFXTOOL = HOST / "sfxtool"
STUB = WIN / "sfxstub.exe"
RUNNER = WIN / "tests" / "support" / "runner.exe"
FAKE_ENGINE = WIN / "tests" / "support" / "fakeengine.exe"
KEYS = ROOT / "build" / "keys"
# The build's stubs require a countersignature: packs for them carry one.
COUNTERSIGN = ["--countersign-key", KEYS / "dev-countersign-private.pem"]


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    env.setdefault("WINEARCH", "win32")
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def winpath(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def sfxtool(*args, check=True):
    return subprocess.run([str(SFXTOOL), *map(str, args)], capture_output=True, text=True, check=check)


class Run:
    def __init__(self, stdout):
        self.boxes, self.exit, self.peak_ws, self.timeout, self.windows = [], None, None, False, []
        self.error, self.lock = None, None  # the runner's own failure; the --lock outcome
        for line in stdout.splitlines():
            fields = line.rstrip("\r").split("\t")
            if fields[0] == "box":
                self.boxes.append((fields[1], fields[2].replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t")))
            elif fields[0] == "exit":
                self.exit = int(fields[1], 16)
            elif fields[0] == "peak_ws":
                self.peak_ws = int(fields[1])
            elif fields[0] == "timeout":
                self.timeout = True
            elif fields[0] == "window":
                self.windows.append(fields[1])
            elif fields[0] == "error":
                self.error = int(fields[1])
            elif fields[0] == "lock":
                self.lock = int(fields[1])


def run_installer(installer, args="", env=None, timeout_ms=120000, watch_class=None, lock=None, wine_vars=None):
    """Runs installer with args; env adds variables for it (Windows paths).
    lock: a file the runner holds open without sharing while it runs.
    wine_vars: variables for Wine itself (such as WINEDLLOVERRIDES)."""
    cmd = ["wine", str(RUNNER), "--timeout-ms", str(timeout_ms)]
    if watch_class:
        cmd += ["--watch-class", watch_class]
    if lock:
        cmd += ["--lock", winpath(lock)]
    for k, v in (env or {}).items():
        cmd += ["--env", f"{k}={v}"]
    cmd += ["--cmdline", f'"{winpath(installer)}" {args}'.rstrip() if args else f'"{winpath(installer)}"']
    # Output goes to a file, not a pipe: a Wine service that the run happens
    # to start (the desktop process) inherits the handle and would keep a
    # pipe open, and the wait for its end, until the Wine server stops.
    with tempfile.TemporaryFile() as out:
        subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL, env=dict(wine_env(), **(wine_vars or {})),
                       timeout=timeout_ms / 1000 + 60)
        out.seek(0)
        return Run(out.read().decode("utf-8", "replace"))


def short_path(path):
    """The short (8.3) form that Wine gives an existing path."""
    # A file, not a pipe, for the reason given in run_installer.
    with tempfile.TemporaryFile() as f:
        subprocess.run(["wine", str(RUNNER), "--short-path", winpath(path)], stdout=f, stderr=subprocess.DEVNULL,
                       env=wine_env(), check=True, timeout=120)
        f.seek(0)
        out = f.read().decode("utf-8", "replace")
    for line in out.splitlines():
        fields = line.rstrip("\r").split("\t")
        if fields[0] == "short":
            return fields[1]
    raise RuntimeError(f"no short form of {path}: {out!r}")


class WarmWine:
    """Keeps one idle Wine process alive, so that the prefix's server and
    services stay up between runs: a run then costs about half a second
    instead of two to four. Use as a context manager, or start() and stop()."""

    def __init__(self):
        self.process = None

    def start(self):
        env = dict(wine_env(), FAKE_ENGINE_SLEEP_MS="3600000")
        self.process = subprocess.Popen(["wine", str(FAKE_ENGINE)], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def fresh_dir(path):
    path = Path(path)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def latin1_folder(folder):
    """A folder holding a file for every Latin-1 letter and sign (0xA0 to
    0xFF), each name led by its byte in hex so that no two are one name to
    Windows; returns the names."""
    folder.mkdir(exist_ok=True)
    names = [f"{b:02X}{chr(b)}.txt" for b in range(0xA0, 0x100)]
    for name in names:
        (folder / name).write_bytes(name.encode("utf-8"))
    return names


def check_names_shown(case, names, table, listed, verified):
    """Every name in list's table, list --json and the parts of verify --json
    (outputs as bytes, which must be UTF-8)."""
    table = table.decode("utf-8")
    listed = {e["name"] for e in json.loads(listed.decode("utf-8"))["entries"]}
    parts = {p.get("name") for p in json.loads(verified.decode("utf-8"))["parts"]}
    for name in names:
        with case.subTest(name=name):
            case.assertIn(name, table)
            case.assertIn(name, listed)
            case.assertIn(name, parts)
