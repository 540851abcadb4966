"""One entry larger than 1 GB: the stub copies it in pieces, so it installs
in a 32-bit process whatever its address space holds, and its memory does
not grow with the entry. The files are large: each is deleted as soon as it
is no longer needed."""
import hashlib
import json
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402

WORK = h.WIN / "e2e-big"
ENTRY_BYTES = 1_300_000_000
# The whole run's peak working set stays far below the entry: the entry was
# once read as one block of its length.
PEAK_BOUND = 256 << 20


def write_text(path, size):
    """A text file of numbered lines, so that no two pieces of it are alike."""
    with open(path, "wb") as out:
        line, written = 0, 0
        while written < size:
            block = b"".join(b"%012d the quick brown fox jumps over the lazy dog\r\n" % (line + i) for i in range(16384))
            line += 16384
            block = block[: size - written]
            out.write(block)
            written += len(block)


def sha256_of(path, offset=0, length=None):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(offset)
        left = length if length is not None else float("inf")
        while left > 0 and (chunk := f.read(int(min(1 << 20, left)))):
            digest.update(chunk)
            left -= len(chunk)
    return digest.hexdigest()


class BigEntry(unittest.TestCase):
    def setUp(self):
        self.dir = h.fresh_dir(WORK)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_entry_over_a_gigabyte_installs(self):
        source = self.dir / "big.txt"
        write_text(source, ENTRY_BYTES)
        installer = self.dir / "big-setup.exe"
        h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", h.KEYS / "dev-private.pem",
                  *h.COUNTERSIGN, "-o", installer, "--time", 1300000000, "--text", source)
        source.unlink()
        listing = json.loads(h.sfxtool("list", "--json", installer).stdout)
        entry = [e for e in listing["entries"] if e["name"] == "big.txt"][0]
        self.assertGreater(entry["length"], ENTRY_BYTES)
        stored = sha256_of(installer, entry["offset"], entry["length"])
        snapshot = self.dir / "snapshot"
        with h.WarmWine():
            run = h.run_installer(installer, "/silent", env={"FAKE_ENGINE_SNAPSHOT": h.winpath(snapshot)},
                                  timeout_ms=600000)
        installer.unlink()
        print(f"\npeak working set with a {ENTRY_BYTES:,}-byte entry: {run.peak_ws:,} bytes", file=sys.stderr)
        self.assertEqual((run.exit, run.boxes, run.timeout), (0, [], False))
        copy = snapshot / "big.txt"
        self.assertEqual(copy.stat().st_size, entry["length"])
        self.assertEqual(sha256_of(copy), stored)
        self.assertLess(run.peak_ws, PEAK_BOUND)


if __name__ == "__main__":
    unittest.main()
