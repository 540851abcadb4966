"""Windows Installer packages made by `sfxtool msi` around real installers,
and what a run of Wine's msiexec left: its full exit code, its verbose log,
the product's registration and the files in TEMP."""
import os
import re
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness as h  # noqa: E402

WORK_NAME = "msi"
TIME = 1300000000
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS = r"HKLM\Software\Classes\Installer\Products"
WS_RE = r"[A-Z]:\\[^\"]*\\_qu_sfx\.tm~[a-z]\d{5}"
# msiexec's code for a failed installation: Windows gives 1603
# (ERROR_INSTALL_FAILURE); Wine's msiexec gives 1627 (ERROR_FUNCTION_FAILED).
INSTALL_FAILED = (1603, 1627)


def pack(out, key=None, engine=None, product=None):
    # Another key than the stub's makes an installer that the stub refuses.
    h.sfxtool("pack", "--stub", h.STUB, "--engine", engine or h.FAKE_ENGINE, "--key",
              key or h.KEYS / "dev-private.pem", "-o", out, "--time", TIME, "--sfx-name", "setup_qu_free",
              *(["--allow-untrusted-key"] if key else []), *h.COUNTERSIGN, product or Path(__file__))
    return Path(out)


def make_msi(out, installer, version="1.0.0", upgrade_code=None, args=None, name="Quarn Test",
             manufacturer="Test Maker", check=True):
    words = ["msi", "-o", out, "--name", name, "--version", version, "--manufacturer", manufacturer,
             "--upgrade-code", upgrade_code or new_guid()]
    if args is not None:
        words += ["--args", args]
    return h.sfxtool(*words, installer, check=check)


def new_guid():
    # Fresh codes for every run of the suite keep runs apart in one prefix.
    return "{" + str(uuid.uuid4()).upper() + "}"


def product_code(msi):
    out = subprocess.run(["msiinfo", "export", str(msi), "Property"], capture_output=True, text=True,
                         check=True).stdout
    return re.search(r"^ProductCode\t(\S+)", out, re.M).group(1)


def packed_guid(guid):
    """The form the registry keys products by: each group's hex digits reversed,
    the last two groups byte by byte."""
    g = guid.strip("{}").replace("-", "")
    swap = "".join(g[i + 1] + g[i] for i in range(16, 32, 2))
    return g[0:8][::-1] + g[8:12][::-1] + g[12:16][::-1] + swap


def read_log(path):
    data = Path(path).read_bytes()
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return data.decode("utf-16")
    return data.decode("latin-1")


class Log:
    """A verbose log: the actions in the order they ended, with their values
    (1 success; Windows writes 3 for a failure, Wine 0)."""

    def __init__(self, text):
        self.text = text
        self.ended = re.findall(r"^Action ended [^:]*:\d\d(?::\d\d)?: (\w+)\. Return value (\d+)\.", text, re.M)
        self.started = re.findall(r"^Action start [^:]*:\d\d(?::\d\d)?: (\w+)\.", text, re.M)

    def values(self, action):
        return [int(v) for a, v in self.ended if a == action]


class Msiexec:
    """Wine's msiexec in the suite's prefix (WINEPREFIX), started through the
    Windows-side runner."""

    def __init__(self, work):
        self.work = Path(work)
        self.count = 0

    def run(self, words, env=None):
        self.count += 1
        row = h.fresh_dir(self.work / f"run{self.count}")
        temp = row / "temp"
        temp.mkdir()
        log = row / "msiexec.log"
        record = row / "record.txt"
        all_env = {"TEMP": h.winpath(temp), "TMP": h.winpath(temp), "FAKE_ENGINE_RECORD": h.winpath(record)}
        all_env.update(env or {})
        cmd = ["wine", str(h.RUNNER), "--timeout-ms", "300000"]
        for k, v in all_env.items():
            cmd += ["--env", f"{k}={v}"]
        cmd += ["--cmdline", f"msiexec {words} /qn /l*v \"{h.winpath(log)}\""]
        with tempfile.TemporaryFile() as out:
            subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL, env=h.wine_env(), timeout=400)
            out.seek(0)
            run = h.Run(out.read().decode("utf-8", "replace"))
        run.log = Log(read_log(log)) if log.exists() else Log("")
        run.records = [line.split("\t", 1)[1] for line in
                       (record.read_text(encoding="utf-8").splitlines() if record.exists() else [])
                       if line.startswith("cmdline\t")]
        run.temp_left = sorted(p.name for p in temp.iterdir())
        return run

    def install(self, msi, extra="", env=None):
        return self.run(f"/i \"{h.winpath(msi)}\" {extra}".rstrip(), env)

    def remove(self, code, env=None):
        return self.run(f"/x {code}", env)


def reg_values(key):
    """The values under a registry key as {name: text}, or None when the key
    does not exist."""
    done = subprocess.run(["wine", "reg", "query", key], capture_output=True, env=h.wine_env(), timeout=120)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("latin-1").splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s*(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3).strip()
    return values


def registration(code):
    """(the uninstall entry's values, whether the product key exists)."""
    return reg_values(f"{UNINSTALL}\\{code}"), reg_values(f"{PRODUCTS}\\{packed_guid(code)}") is not None


def cached_packages():
    folder = Path(os.environ["WINEPREFIX"]) / "drive_c" / "windows" / "Installer"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def ensure_prefix():
    subprocess.run([str(h.ROOT / "scripts" / "wine-prefix.sh")], check=True, env=h.wine_env())
