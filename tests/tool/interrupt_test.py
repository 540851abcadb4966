"""An interrupted pack leaves nothing behind: signalled while it writes its
output under a temporary name (a large sparse input keeps it busy), it
removes that file and ends by the signal."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host")).resolve()
STUB = ROOT / "build" / "win" / "sfxstub.exe"
KEYS = ROOT / "build" / "keys"


class InterruptedPack(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="sfx-interrupt-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.inputs = self.tmp / "inputs"
        self.inputs.mkdir()
        with open(self.inputs / "big.bin", "wb") as big:
            big.truncate(1536 << 20)
        (self.inputs / "engine.exe").write_bytes(b"MZ engine")

    def wait_for_temporary(self, folder, process):
        """The temporary output's name, once it appears (the deadline only
        ends a test that would otherwise hang)."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and process.poll() is None:
            names = [p.name for p in folder.iterdir() if p.name.startswith(".sfxtool-")]
            if names:
                return names
            time.sleep(0.01)
        self.fail(f"no temporary file appeared (pack exited {process.poll()})")

    def test_each_signal(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                out = self.tmp / f"out-{number}"
                out.mkdir()
                pack = subprocess.Popen(
                    [HOST / "sfxtool", "pack", "--stub", STUB, "--engine", self.inputs / "engine.exe", "--key",
                     KEYS / "dev-private.pem", "--countersign-key", KEYS / "dev-countersign-private.pem", "-q",
                     "-o", out / "setup.exe", self.inputs / "big.bin"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.wait_for_temporary(out, pack)
                pack.send_signal(number)
                self.assertEqual(pack.wait(), -number)
                self.assertEqual(list(out.iterdir()), [])
                self.assertEqual(sorted(p.name for p in self.inputs.iterdir()), ["big.bin", "engine.exe"])


if __name__ == "__main__":
    unittest.main()
