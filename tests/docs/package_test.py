"""The Debian package: what it holds, and that the tool runs from an
unpacked copy and finds the stub it carries."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host"))
VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


def run(*argv, **kw):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="sfx-package-"))
        made = run("cpack", "-G", "DEB", "--config", HOST / "CPackConfig.cmake", "-B", cls.tmp / "out", cwd=HOST)
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = list((cls.tmp / "out").glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"one package expected, got {debs}")
        cls.deb = debs[0]
        cls.root = cls.tmp / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_name_and_fields(self):
        self.assertEqual(self.deb.name, f"sfxtool_{VERSION}_amd64.deb")
        fields = {f: run("dpkg-deb", "-f", self.deb, f).stdout.strip() for f in ("Package", "Version", "Depends")}
        self.assertEqual(fields["Package"], "sfxtool")
        self.assertEqual(fields["Version"], VERSION)
        # Found from the binary's shared libraries: without them the tool
        # would not start on a machine that lacks them.
        for library in ("libc6", "libcrypto++", "zlib1g"):
            self.assertIn(library, fields["Depends"])

    def test_file_list(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files = {}
        for line in listing:
            mode, _, _, _, _, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path.split(" -> ")[0]] = mode
        expected = {
            "./usr/bin/sfxtool": "-rwxr-xr-x",
            "./usr/share/sfxtool/sfxstub.exe": "-rw-r--r--",
            "./usr/share/man/man1/sfxtool.1.gz": "-rw-r--r--",
            "./usr/share/doc/sfxtool/copyright": "-rw-r--r--",
            "./usr/share/bash-completion/completions/sfxtool": "-rw-r--r--",
        }
        for doc in sorted((ROOT / "docs").glob("*.md")):
            expected[f"./usr/share/doc/sfxtool/{doc.name}"] = "-rw-r--r--"
        self.assertEqual(files, expected)

    def test_carries_the_built_stub(self):
        self.assertEqual((self.root / "usr/share/sfxtool/sfxstub.exe").read_bytes(),
                         (ROOT / "build/win/sfxstub.exe").read_bytes())

    def test_unpacked_tool_runs(self):
        result = run(self.root / "usr/bin/sfxtool", "--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[0], f"sfxtool {VERSION}")
        self.assertIn("slot 0:", result.stdout)
        result = run(self.root / "usr/bin/sfxtool", "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("usage: sfxtool", result.stdout)

    def test_unpacked_tool_packs_with_its_own_stub(self):
        work = self.tmp / "work"
        (work / "product").mkdir(parents=True)
        (work / "engine.exe").write_bytes(b"MZ engine" * 100)
        (work / "product" / "a.txt").write_text("product file\n")
        result = run(self.root / "usr/bin/sfxtool", "pack", "--engine", work / "engine.exe",
                     "--key", ROOT / "build/keys/dev-private.pem",
                     "--countersign-key", ROOT / "build/keys/dev-countersign-private.pem", "-o", work / "setup.exe",
                     "--time", "2024-01-01T00:00:00Z", work / "product")
        self.assertEqual(result.returncode, 0, result.stderr)
        stub = (self.root / "usr/share/sfxtool/sfxstub.exe").read_bytes()
        # pack zeroes the two PE header fields that code signing rewrites: the
        # checksum and the certificate-table entry.
        pe = int.from_bytes(stub[0x3C:0x40], "little")
        fields = [(pe + 88, 4), (pe + 152, 8)]
        masked = lambda data: b"".join([data[:fields[0][0]], data[fields[0][0] + 4:fields[1][0]],
                                        data[fields[1][0] + 8:]])
        self.assertEqual(masked((work / "setup.exe").read_bytes()[:len(stub)]), masked(stub))

    def test_copyright_names_what_the_programs_hold(self):
        text = (self.root / "usr/share/doc/sfxtool/copyright").read_text()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        # Every locked source whose code is linked in has its stanza.
        for license in ("License: public-domain", "License: Apache-2.0", "License: Zlib"):
            self.assertIn(license, text)

    def test_bash_completion(self):
        completion = self.root / "usr/share/bash-completion/completions/sfxtool"
        tool = self.root / "usr/bin/sfxtool"
        # words on the line, what completion offers
        cases = [
            ([""], ["keygen", "pack", "init", "verify", "list", "inspect", "extract", "sign", "msi", "keytable", "versioninfo", "--help",
                    "--version"]),
            (["veri"], ["verify"]),
            (["ver"], ["verify", "versioninfo"]),
            (["pack", "--pkcs"], ["--pkcs11-module"]),
            (["pack", "--packer", "l"], ["lzma"]),
            (["verify", "--js"], ["--json"]),
            (["sign", "--kind", ""], ["binary", "text", "digest"]),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                line = " ".join(shlex.quote(w) for w in [str(tool), *words])
                script = (f"source {shlex.quote(str(completion))}; COMP_WORDS=({line}); "
                          f"COMP_CWORD={len(words)}; _sfxtool; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
                result = run("bash", "-c", script)
                self.assertEqual(result.stdout.split(), offered, result.stderr)

    def test_windows_zip(self):
        made = run("cpack", "-G", "ZIP", "--config", ROOT / "build/win/CPackConfig.cmake", "-B", self.tmp / "zip",
                   cwd=ROOT / "build/win")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        [archive] = list((self.tmp / "zip").glob("*.zip"))
        self.assertEqual(archive.name, f"sfxtool_{VERSION}_win32.zip")
        with zipfile.ZipFile(archive) as z:
            top = f"sfxtool_{VERSION}_win32/"
            names = {n[len(top):] for n in z.namelist() if not n.endswith("/")}
            expected = {"bin/sfxtool.exe", "bin/sfxstub.exe", "doc/copyright"}
            expected |= {f"doc/{d.name}" for d in (ROOT / "docs").glob("*.md")}
            self.assertEqual(names, expected)
            self.assertEqual(z.read(top + "bin/sfxstub.exe"), (ROOT / "build/win/sfxstub.exe").read_bytes())

    def test_without_an_installed_stub_pack_asks_for_one(self):
        # The build tree's tool has no share/sfxtool beside it.
        copy = self.tmp / "bare" / "bin"
        copy.mkdir(parents=True)
        shutil.copy(self.root / "usr/bin/sfxtool", copy)
        result = run(copy / "sfxtool", "pack", "--engine", "e", "--key", "k", "-o", "out")
        self.assertEqual(result.returncode, 2)
        self.assertIn("--stub is required", result.stderr)


if __name__ == "__main__":
    unittest.main()
