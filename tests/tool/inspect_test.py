"""sfxtool's inspection of real installers (the real stub, packed by the
host tool): verify --json, the parts named when the outer signature fails,
progress on a terminal only, and extract --unpack."""
import hashlib
import json
import os
import pty
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness as h  # noqa: E402

WORK = h.WIN / "tool_inspect"
DEV_STUB = h.WIN / "tests" / "e2e" / "sfxstub_devdigest.exe"
PRIVATE = h.KEYS / "dev-private.pem"
PUBLIC = h.KEYS / "dev-public.pem"


def fingerprint(public_pem):
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(public_pem), "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return hashlib.sha256(der).hexdigest()


def tool(*args):
    return subprocess.run([str(h.SFXTOOL), *map(str, args)], capture_output=True, text=True)


def on_terminal(*args):
    """Runs sfxtool with a pseudo-terminal for stdin, stdout and stderr;
    returns its exit status and everything it wrote there."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(str(h.SFXTOOL), [str(h.SFXTOOL), *map(str, args)])
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")


def flipped(source, target, offset):
    data = bytearray(source.read_bytes())
    data[offset] ^= 0xFF
    target.write_bytes(bytes(data))
    return target


class Inspect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = h.fresh_dir(WORK)
        products = cls.dir / "products"
        products.mkdir()
        # Random bytes do not shrink, so each entry spans many hash pieces.
        (products / "data.bin").write_bytes(os.urandom(3_000_000))
        (products / "tools.dll").write_bytes(b"MZ" + bytes(range(256)) * 400)
        (products / "readme.txt").write_bytes(b"Read me.\r\nSecond line.\r\n")
        cls.products = products
        cls.good = cls.pack("good.exe", "--lzma", products / "data.bin", "--zlib", products / "tools.dll",
                            "--text", products / "readme.txt")
        cls.entries = {e["name"]: e for e in json.loads(tool("list", "--json", cls.good).stdout)["entries"]}

    @classmethod
    def pack(cls, name, *files, stub=h.STUB, seal="signature"):
        out = cls.dir / name
        h.sfxtool("pack", "--stub", stub, "--engine", h.FAKE_ENGINE, "--key", PRIVATE, *h.COUNTERSIGN,
                  "--time", "1700000000", "--seal", seal, "-o", out, *files)
        return out

    def code_signed(self):
        """good.exe with an Authenticode signature (osslsigncode, a self-signed certificate)."""
        cert, key, out = self.dir / "cert.pem", self.dir / "cert-key.pem", self.dir / "code-signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=setup test", "-keyout", key, "-out", cert], check=True, capture_output=True)
        out.unlink(missing_ok=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", self.good, "-out", out],
                       check=True, capture_output=True)
        self.assertEqual(tool("verify", out).returncode, 0)
        return out

    def test_json_says_what_the_text_says(self):
        dev = self.pack("dev-digest.exe", self.products / "readme.txt", stub=DEV_STUB, seal="digest")
        strange = self.dir / 'quote" tab\t.exe'
        shutil.copyfile(self.good, strange)
        key = {"slot": 0, "fingerprint": fingerprint(PUBLIC), "from": "stub"}
        rows = [
            # what, arguments, exit, expected members of the object
            ("a good installer", [self.good], 0,
             {"ok": True, "verified": True, "key": key, "developmentStub": False,
              "archive": {"opens": True, "entries": 4}, "parts": None, "error": None}),
            ("pinned keys", ["-k", PUBLIC, self.good], 0, {"key": dict(key, **{"from": "pinned"})}),
            ("signature only", ["--signature-only", self.good], 0, {"archive": None, "verified": True}),
            # Nothing signed it: the tool approves it for no stub.
            ("a digest around a development stub", [dev], 1,
             {"ok": False, "key": None, "developmentStub": True, "trailer": {"kind": "textDigest",
                                                                             "signedDataEnd": dev.stat().st_size - 48}}),
            ("the same, pinned", ["-k", PUBLIC, dev], 1, {"ok": False, "verified": False, "key": None}),
            ("the stub's keys named without a pin", [self.good], 0,
             {"stubKeys": [fingerprint(PUBLIC), None, None, None], "pinned": None}),
            ("the pin named", ["-k", PUBLIC, self.good], 0, {"pinned": [fingerprint(PUBLIC)]}),
            ("no trailer", [self.products / "data.bin"], 1,
             {"ok": False, "trailer": None, "verified": None, "developmentStub": None}),
            ("a name that needs escaping", [strange], 0, {"file": str(strange)}),
        ]
        for what, args, exit, expected in rows:
            with self.subTest(what):
                as_json = tool("verify", "--json", *args)
                as_text = tool("verify", *args)
                self.assertEqual(as_json.returncode, exit, as_json.stderr)
                self.assertEqual(as_text.returncode, exit)
                facts = json.loads(as_json.stdout)
                for member, value in expected.items():
                    self.assertEqual(facts[member], value, member)
                self.assertEqual(facts["ok"], exit == 0)
                # The same facts, and the same error, as the text output.
                self.assertEqual(as_json.stderr, as_text.stderr)
                if facts["trailer"]:
                    self.assertIn(f"signed data ends at {facts['trailer']['signedDataEnd']}", as_text.stdout)
                if facts["key"]:
                    self.assertIn("fingerprint " + facts["key"]["fingerprint"], as_text.stdout)
                if facts["archive"] and facts["archive"]["opens"]:
                    self.assertIn(f"archive opens, {facts['archive']['entries']} entries", as_text.stdout)

    def test_a_name_is_bytes_and_every_output_is_utf8(self):
        # A name that is not UTF-8 beside the name a lenient decoder makes of
        # it: the tool reads the file it was given and shows the name escaped.
        folder = bytes(self.dir)
        raw, twin = folder + b"/setup\xff.exe", folder + b"/setup\x07.exe"
        shutil.copyfile(self.good, twin)
        damaged = flipped(self.good, self.dir / "damaged-for-raw.exe", self.entries["data.bin"]["offset"] + 100)
        shown = str(self.dir) + "/setup\\xFF.exe"
        rows = [
            # what the raw name holds, the twin beside it, verify's exit, what the message says
            (damaged, True, 1, "signature does not verify with any key"),
            (damaged, False, 1, "signature does not verify with any key"),
            (self.good, True, 0, "archive opens"),
        ]
        for content, with_twin, exit, says in rows:
            with self.subTest(content=content.name, twin=with_twin):
                shutil.copyfile(content, raw)
                if not with_twin and os.path.exists(twin):
                    os.unlink(twin)
                text = subprocess.run([bytes(h.SFXTOOL), b"verify", raw], capture_output=True)
                self.assertEqual(text.returncode, exit, text.stderr)
                out = (text.stdout + text.stderr).decode("utf-8")  # strict: every byte is UTF-8
                self.assertIn(shown, out)
                self.assertNotIn("cannot be opened", out)
                as_json = subprocess.run([bytes(h.SFXTOOL), b"verify", b"--json", raw], capture_output=True)
                facts = json.loads(as_json.stdout.decode("utf-8"))
                self.assertEqual(facts["file"], shown)
                self.assertEqual(facts["ok"], exit == 0)
        # extract writes what the named file holds.
        out = folder + b"/out-raw"
        done = subprocess.run([bytes(h.SFXTOOL), b"extract", b"--unpack", b"-o", out, raw], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(Path(os.fsdecode(out + b".unpacked/data.bin")).read_bytes(),
                         (self.products / "data.bin").read_bytes())

    def test_latin1_entry_names_print_as_utf8(self):
        # Every Latin-1 letter and sign: list, list --json and the parts of
        # verify --json (listed when the outer signature fails).
        names = h.latin1_folder(self.dir / "latin1")
        installer = self.pack("latin1.exe", self.dir / "latin1")
        broken = flipped(installer, self.dir / "latin1-broken.exe", installer.stat().st_size - 20)
        out = [subprocess.run([str(h.SFXTOOL), *args], capture_output=True).stdout
               for args in (["list", installer], ["list", "--json", installer], ["verify", "--json", broken])]
        h.check_names_shown(self, names, *out)

    def test_a_damaged_installer_names_its_damaged_part(self):
        size = self.good.stat().st_size
        directory_offset = int.from_bytes(self.good.read_bytes()[size - 48 - 20:size - 48 - 16], "little")
        data = self.entries["data.bin"]
        everything = {"program", "directory", *self.entries}
        rows = [
            # what, installer, the parts that fail by their own signatures (None: no list), the parts listed,
            # what the note says of the parts left out
            ("a good installer", self.good, None, None, None),
            ("a byte of one entry", flipped(self.good, self.dir / "entry.exe", data["offset"] + 100_000), {"data.bin"},
             everything, None),
            ("a byte of the text entry",
             flipped(self.good, self.dir / "text.exe", self.entries["readme.txt"]["offset"] + 3), {"readme.txt"},
             everything, None),
            ("a byte of the stub's program", flipped(self.good, self.dir / "program.exe", 0x400), {"program"},
             everything, None),
            # A directory that does not unpack names no entries, nor where the program ends.
            ("a byte of the directory", flipped(self.good, self.dir / "directory.exe", directory_offset + 30),
             {"directory"}, {"directory"}, "its directory does not read"),
            ("only the outer signature", flipped(self.good, self.dir / "outer.exe", size - 20), set(), everything,
             None),
            # A code signature changes bytes inside the program: it is left out.
            ("a byte of one entry, code-signed",
             flipped(self.code_signed(), self.dir / "signed-entry.exe", data["offset"] + 100_000), {"data.bin"},
             everything - {"program"}, "code-signed"),
        ]
        for what, installer, damaged, listed, note in rows:
            with self.subTest(what):
                text = tool("verify", installer)
                facts = json.loads(tool("verify", "--json", installer).stdout)
                self.assertEqual(text.returncode, 0 if damaged is None else 1, text.stderr)
                if damaged is None:
                    self.assertIsNone(facts["parts"])
                    self.assertNotIn("own signature", text.stderr)
                    continue
                parts = {p.get("name", p["part"]): p["verifies"] for p in facts["parts"]}
                self.assertEqual(set(parts), listed)
                self.assertEqual({name for name, ok in parts.items() if not ok}, damaged)
                if note is None:
                    self.assertIsNone(facts["partsNote"])
                else:
                    self.assertIn(note, facts["partsNote"])
                for name, ok in parts.items():
                    label = f'entry "{name}"' if name in self.entries else {
                        "program": "the stub's program", "directory": "the directory"}[name]
                    self.assertRegex(text.stderr, ("verifies" if ok else "fails") + r" +" + label)
                self.assertEqual("every part verifies" in text.stderr, not damaged)

    def test_refusals_name_the_cause_and_what_to_do(self):
        other = self.dir / "other"
        subprocess.run([str(h.ROOT / "scripts" / "make-dsa-key.sh"), str(other)], check=True, capture_output=True)
        untrusted = self.dir / "untrusted.exe"
        h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", str(other) + "-private.pem",
                  "--allow-untrusted-key", "-o", untrusted, self.products / "readme.txt")
        unsigned = self.dir / "unsigned.exe"
        shutil.copyfile(h.STUB, unsigned)
        damaged = flipped(self.good, self.dir / "damaged.exe", self.entries["tools.dll"]["offset"] + 40)
        release_digest = self.pack("release-digest.exe", self.products / "readme.txt", seal="digest")
        stub_key = "slot 0: fingerprint " + fingerprint(PUBLIC)
        rows = [
            # installer, what each command must say
            (self.products / "readme.txt", ["does not start with a 32-bit Windows program (PE32): not a stub",
                                            "give the keys with --key"]),
            (unsigned, ["no signature trailer", "not a signed installer, or cut short"]),
            (untrusted, ["signature does not verify with any key (status 1006)",
                         "signed with a key that the stub inside does not trust", "verify --signature-only --key KEY",
                         stub_key]),
            (damaged, ["signature does not verify with any key (status 1006)", 'the file is damaged: entry "tools.dll"',
                       "copy or download it again"]),
            (release_digest, ["closed by an unsigned digest: nothing signed it", "a release stub refuses it (status 1006)",
                              "only a development stub runs one"]),
        ]
        for installer, said in rows:
            for command in (["verify"], ["list"], ["extract", "-o", self.dir / "refused"]):
                with self.subTest(installer.name, command=command[0]):
                    run = tool(*command, installer)
                    self.assertEqual(run.returncode, 1)
                    for part in said:
                        self.assertIn(part, run.stderr)
                    self.assertFalse((self.dir / "refused").exists())
        # pack's --stub needs a stub, not keys.
        run = tool("pack", "--stub", self.products / "readme.txt", "--engine", h.FAKE_ENGINE, "--key", PRIVATE,
                   "-o", self.dir / "refused.exe", self.products / "readme.txt")
        self.assertEqual(run.returncode, 1)
        self.assertIn("not a stub, nor an installer made from one", run.stderr)
        self.assertNotIn("--key", run.stderr)

    def test_progress_only_on_a_terminal(self):
        rows = [
            # what, the command, on a terminal, -q, progress shown
            ("verify on a terminal", ["verify"], True, False, True),
            ("verify, -q", ["verify", "-q"], True, True, False),
            ("verify into a pipe", ["verify"], False, False, False),
            ("list on a terminal", ["list"], True, False, True),
        ]
        for what, command, terminal, quiet, progress in rows:
            with self.subTest(what):
                args = [*command, self.good]
                if terminal:
                    exit, shown = on_terminal(*args)
                else:
                    run = tool(*args)
                    exit, shown = run.returncode, run.stdout + run.stderr
                self.assertEqual(exit, 0, shown)
                self.assertEqual("verifying:" in shown, progress, shown)
                if progress:
                    # The line is cleared before anything else is written.
                    self.assertIn("\r\x1b[K", shown)

    def test_unpack_writes_each_entry_contents_beside_the_stubs_files(self):
        plain, out = self.dir / "plain", self.dir / "out"
        for folder in (plain, out, self.dir / "out.unpacked"):
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(tool("extract", "-o", plain, self.good).returncode, 0)
        run = tool("extract", "--unpack", "-o", out, self.good)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The stub's own files are untouched by --unpack.
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(p.name for p in plain.iterdir()))
        for name in os.listdir(plain):
            self.assertEqual((out / name).read_bytes(), (plain / name).read_bytes(), name)
        unpacked = self.dir / "out.unpacked"
        rows = [
            # entry, its packer, what --unpack writes
            ("data.bin", "lzma", (self.products / "data.bin").read_bytes()),
            ("tools.dll", "zlib", (self.products / "tools.dll").read_bytes()),
            ("readme.txt", "stored", (self.products / "readme.txt").read_bytes()),
            ("fakeengine.exe", "lzma", (out / "setup.ovr").read_bytes()),
        ]
        self.assertEqual(sorted(p.name for p in unpacked.iterdir()), sorted(r[0] for r in rows))
        for name, packer, contents in rows:
            with self.subTest(name):
                self.assertEqual(self.entries[name]["packer"], packer)
                self.assertEqual((unpacked / name).read_bytes(), contents)
                self.assertEqual(int((unpacked / name).stat().st_mtime), 1700000000)

    def test_unpack_refuses_a_folder_in_use_before_writing(self):
        out = self.dir / "busy"
        shutil.rmtree(out, ignore_errors=True)
        busy = self.dir / "busy.unpacked"
        busy.mkdir(exist_ok=True)
        (busy / "keep.txt").write_bytes(b"mine")
        run = tool("extract", "--unpack", "-o", out, self.good)
        self.assertEqual(run.returncode, 1)
        self.assertIn("busy.unpacked: folder is not empty", run.stderr)
        self.assertFalse(out.exists())
        self.assertEqual(os.listdir(busy), ["keep.txt"])


if __name__ == "__main__":
    unittest.main()
