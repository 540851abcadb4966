"""scripts/fetch-sources.sh against deps.lock: the shared sources match the
lock, and a changed file or a version Debian does not serve stops it, on a
copy of one package in a scratch folder (the shared one is never touched)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FETCH = ROOT / "scripts" / "fetch-sources.sh"
SHARED = ROOT / "build" / "deps" / "src"
LOCK = (ROOT / "deps.lock").read_text()


def zlib_lines(version=None):
    lines = [l for l in LOCK.splitlines() if re.match(r"(package|file) +zlib ", l)]
    if version:
        lines = [re.sub(r"^(package +zlib) +\S+", rf"\1 {version}", l) for l in lines]
    return "\n".join(lines) + "\n"


def fetch(lock_text, src, *args):
    lock = Path(src).parent / "lock"
    lock.write_text(lock_text)
    return subprocess.run([str(FETCH), *args], capture_output=True, text=True,
                          env=dict(os.environ, SFX_DEPS_LOCK=str(lock), SFX_DEPS_SRC=str(src)))


class Lock(unittest.TestCase):
    files = re.findall(r"^file +zlib +(\S+)", LOCK, re.M)
    folder = re.search(r"^package +zlib +\S+ +(\S+)", LOCK, re.M).group(1)

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="sfx-lock-"))
        self.copy("src")

    def copy(self, name):
        """A scratch sources folder holding copies of zlib's locked files."""
        self.src = self.tmp / name / "src"
        self.src.mkdir(parents=True)
        for file in self.files:
            shutil.copy(SHARED / file, self.src)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_shared_sources_match_the_lock(self):
        result = subprocess.run([str(FETCH), "--check-only"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_locked_files_are_unpacked_into_the_locked_folder(self):
        self.assertEqual(fetch(zlib_lines(), self.src, "--check-only").returncode, 1)
        result = fetch(zlib_lines(), self.src)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((self.src / self.folder / "inflate.c").read_bytes(),
                         (SHARED / self.folder / "inflate.c").read_bytes())

    def test_refusals(self):
        # what is done to the copy, the lock, words of the message
        cases = [
            ("one byte appended to the tarball", lambda: self.append(self.files[1]), zlib_lines(),
             [self.files[1], "SHA-256", "deps.lock expects"]),
            ("the .dsc changed", lambda: self.append(self.files[0]), zlib_lines(),
             [self.files[0], "deps.lock expects"]),
            ("a version Debian does not serve", self.remove_all, zlib_lines("1:0.0.0-0"),
             ["does not serve zlib 1:0.0.0-0", "No other version is taken"]),
        ]
        for what, change, lock, words in cases:
            with self.subTest(what):
                self.copy(what)
                change()
                before = sorted(p.name for p in self.src.iterdir())
                result = fetch(lock, self.src)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)
                # Nothing fetched, replaced or unpacked in its place.
                self.assertEqual(sorted(p.name for p in self.src.iterdir()), before)

    def append(self, name):
        with open(self.src / name, "ab") as f:
            f.write(b"x")

    def remove_all(self):
        for name in self.files:
            (self.src / name).unlink()


if __name__ == "__main__":
    unittest.main()
