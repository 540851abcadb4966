"""`sfxtool msi` as a maker runs it: what it refuses, what the package holds,
and that the same inputs give the same bytes."""
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import msikit as k  # noqa: E402
from msikit import h  # noqa: E402

WORK = h.HOST / "msi"
UPGRADE = "{6B0C1F54-3D2E-4A7B-9C8D-0E1F2A3B4C5D}"
FIX = None


class Fixture:
    def __init__(self):
        self.dir = h.fresh_dir(WORK)
        self.good = k.pack(self.dir / "setup.exe")
        subprocess.run([str(h.ROOT / "scripts" / "make-dsa-key.sh"), str(self.dir / "other")], check=True,
                       capture_output=True)
        self.untrusted = k.pack(self.dir / "untrusted.exe", key=self.dir / "other-private.pem")
        # Good too, with other contents.
        self.other = k.pack(self.dir / "other.exe", product=Path(__file__))


def setUpModule():
    global FIX
    FIX = Fixture()


def msi(*words, env=None):
    return subprocess.run([str(h.SFXTOOL), "msi", *map(str, words)], capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})))


def table(package, name):
    out = subprocess.run(["msiinfo", "export", str(package), name], capture_output=True, text=True, check=True)
    return [line.split("\t") for line in out.stdout.splitlines()[3:]]


GOOD = ["--name", "Quarn", "--version", "1.2.3", "--manufacturer", "Maker", "--upgrade-code", UPGRADE]


def with_option(option, value):
    words = list(GOOD)
    if option in words:
        i = words.index(option)
        del words[i:i + 2]
    return words + ([option, value] if value is not None else [])


class Options(unittest.TestCase):
    def test_refused_before_anything_is_written(self):
        out = FIX.dir / "refused.msi"
        rows = [
            # option, value (None: left out), the message names
            ("--version", "1.2", "X.Y.Z"),
            ("--version", "1.2.3.4", "X.Y.Z"),
            ("--version", "256.0.0", "255"),
            ("--version", "0.256.0", "255"),
            ("--version", "0.0.65536", "65535"),
            ("--version", "1..3", "X.Y.Z"),
            ("--version", "+1.2.3", "X.Y.Z"),
            ("--version", " 1.2.3", "X.Y.Z"),
            ("--version", "1.2.3 ", "X.Y.Z"),
            ("--version", "1.2.-3", "X.Y.Z"),
            ("--version", None, "X.Y.Z"),
            ("--upgrade-code", "6B0C1F54-3D2E-4A7B-9C8D-0E1F2A3B4C5", "GUID"),
            ("--upgrade-code", "{6B0C1F54-3D2E-4A7B-9C8D-0E1F2A3B4C5D", "GUID"),
            ("--upgrade-code", "6B0C1F54+3D2E-4A7B-9C8D-0E1F2A3B4C5D", "GUID"),
            ("--upgrade-code", "{6B0C1F54-3D2E-4A7B-9C8D-0E1F2A3B4C5G}", "GUID"),
            ("--upgrade-code", None, "GUID"),
            ("--name", "", "--name"),
            ("--name", None, "--name"),
            ("--name", "Tab\there", "control"),
            ("--name", "Snow \u2603", "Latin-1"),
            ("--name", "-x", "'-'"),
            ("--manufacturer", "", "--manufacturer"),
            ("--manufacturer", "A\u0085B", "control"),
            ("--args", "line\nbreak", "control"),
            ("--args", "a" * 224, "too long"),
            ("--args", "[" * 56, "too long"),
        ]
        for option, value, message in rows:
            with self.subTest(option=option, value=value):
                done = msi("-o", out, *with_option(option, value), FIX.good)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(out.exists())

    def test_accepted_forms(self):
        rows = [
            # option, value, what the package holds (table, row key, column, value)
            ("--version", "0.0.0", ("Property", "ProductVersion", 1, "0.0.0")),
            ("--version", "255.255.65535", ("Property", "ProductVersion", 1, "255.255.65535")),
            ("--version", "01.002.0003", ("Property", "ProductVersion", 1, "1.2.3")),
            ("--upgrade-code", UPGRADE.lower().strip("{}"), ("Property", "UpgradeCode", 1, UPGRADE)),
            ("--name", "Produkt \u00e4\u00df \u00ff", ("Property", "ProductName", 1, "Produkt \u00e4\u00df \u00ff")),
            ("--args", "a" * 223, ("CustomAction", "RunInstaller", 3,
                                   "/msi /silent " + "a" * 223 + "{ [INSTALLER_ARGS]}")),
            ("--args", "[x]{y}", ("CustomAction", "RunInstaller", 3,
                                  "/msi /silent [\\[]x[\\]][\\{]y[\\}]{ [INSTALLER_ARGS]}")),
        ]
        for option, value, (name, key, column, expected) in rows:
            with self.subTest(option=option, value=value):
                out = FIX.dir / "accepted.msi"
                done = msi("-o", out, *with_option(option, value), FIX.good)
                self.assertEqual(done.returncode, 0, done.stderr)
                rows_of = {row[0]: row for row in table(out, name)}
                self.assertEqual(rows_of[key][column], expected)


class Refusals(unittest.TestCase):
    def test_installers_its_stub_would_not_run(self):
        tampered = FIX.dir / "tampered.exe"
        data = bytearray(FIX.good.read_bytes())
        data[len(data) - 20000] ^= 0x01
        tampered.write_bytes(data)
        unsigned = FIX.dir / "plain.txt"
        unsigned.write_text("not an installer\n")
        out = FIX.dir / "refused.msi"
        rows = [  # installer, the cause stderr names
            (FIX.untrusted, "a key that the stub inside does not trust"),
            (tampered, "damaged"),
            (unsigned, "not a stub, nor an installer made from one"),
            (FIX.dir / "missing.exe", "cannot be opened"),
            (FIX.dir, "not a regular file"),
        ]
        for installer, cause in rows:
            with self.subTest(installer=installer.name):
                done = msi("-o", out, *GOOD, installer)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(str(installer), done.stderr)
                self.assertIn(cause, done.stderr)
                self.assertNotIn("/msi-", done.stderr)  # not the private copy's path
                self.assertFalse(out.exists())

    def test_pinned_keys_and_the_stub_inside_must_agree(self):
        # A pinned key names the signer among the stub's keys; the stub
        # inside must still run the installer. The test-only escape lifts the
        # second rule, never the first.
        other, dev = FIX.dir / "other-public.pem", h.KEYS / "dev-public.pem"
        out = FIX.dir / "pinned.msi"
        rows = [
            # installer, pinned keys, extra words, exit code, stderr names
            (FIX.good, [dev], [], 0, None),
            (FIX.good, [other, dev], [], 0, None),
            (FIX.good, [other], [], 1, "which is none of the pinned keys"),
            (FIX.untrusted, [other], [], 1, "does not trust"),
            (FIX.untrusted, [dev, other], [], 1, "does not trust"),
            (FIX.untrusted, [other], ["--allow-untrusted-key"], 0, None),
            (FIX.untrusted, [], ["--allow-untrusted-key"], 1, "1006"),
            (FIX.good, [other], ["--allow-untrusted-key"], 1, "a key that is not among the keys given"),
        ]
        for installer, keys, extra, code, message in rows:
            with self.subTest(installer=installer.name, keys=[key.name for key in keys], extra=extra):
                out.unlink(missing_ok=True)
                words = [w for key in keys for w in ("-k", key)]
                done = msi("-o", out, *GOOD, *words, *extra, installer)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(out.exists(), code == 0)
                if message:
                    self.assertIn(message, done.stderr)
                if message == "does not trust":
                    # The stub's slots by fingerprint, so a maker sees whom it trusts.
                    self.assertIn("slot 0", done.stderr)

    def test_never_replaces_the_installer_or_a_non_file(self):
        copy = FIX.dir / "copy.exe"
        copy.write_bytes(FIX.good.read_bytes())
        link = FIX.dir / "link.exe"
        link.unlink(missing_ok=True)
        link.symlink_to(copy)
        fifo = FIX.dir / "fifo"
        fifo.unlink(missing_ok=True)
        os.mkfifo(fifo)
        key = FIX.dir / "key.pem"
        key.write_bytes((h.KEYS / "dev-public.pem").read_bytes())
        for out in (copy, link, FIX.dir / "." / "copy.exe", fifo, FIX.dir, key):
            with self.subTest(out=str(out)):
                done = msi("-o", out, *GOOD, "-k", key, copy)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(copy.read_bytes(), FIX.good.read_bytes())
                self.assertEqual(key.read_bytes(), (h.KEYS / "dev-public.pem").read_bytes())
        self.assertTrue(link.is_symlink())
        self.assertTrue(fifo.is_fifo())

    def test_without_msibuild(self):
        out = FIX.dir / "nomsibuild.msi"
        done = msi("-o", out, *GOOD, FIX.good, env={"PATH": str(FIX.dir / "nothing")})
        self.assertEqual(done.returncode, 1)
        self.assertIn("msitools", done.stderr)
        self.assertFalse(out.exists())

    def test_leaves_no_temporary_files(self):
        temp = h.fresh_dir(FIX.dir / "tmp")
        for installer, code in ((FIX.good, 0), (FIX.untrusted, 1)):
            done = msi("-o", FIX.dir / "t.msi", *GOOD, installer, env={"TMPDIR": str(temp)})
            self.assertEqual(done.returncode, code, done.stderr)
            self.assertEqual(list(temp.iterdir()), [])


class Package(unittest.TestCase):
    def test_carries_the_installer_as_a_deferred_system_action(self):
        out = FIX.dir / "carry.msi"
        self.assertEqual(msi("-o", out, *GOOD, FIX.good).returncode, 0)
        carried = subprocess.run(["msiinfo", "extract", str(out), "Binary.Installer"], capture_output=True,
                                 check=True).stdout
        self.assertEqual(carried, FIX.good.read_bytes())
        action = {row[0]: row for row in table(out, "CustomAction")}["RunInstaller"]
        # 2: an EXE from the Binary table; 0x400 deferred; 0x800 not
        # impersonated (Wine runs every action as the same user, so only the
        # table shows this); no 0x40, so its exit code is checked.
        self.assertEqual(int(action[1]), 0x400 | 0x800 | 2)
        self.assertEqual(action[2], "Installer")
        props = {row[0]: row[1] for row in table(out, "Property")}
        self.assertEqual(props["ALLUSERS"], "1")

    def test_same_inputs_same_bytes(self):
        a, b = FIX.dir / "a.msi", FIX.dir / "b.msi"
        self.assertEqual(msi("-o", a, *GOOD, FIX.good, env={"SOURCE_DATE_EPOCH": "1"}).returncode, 0)
        copy = FIX.dir / "later.exe"
        copy.write_bytes(FIX.good.read_bytes())
        os.utime(copy, (2000000000, 2000000000))
        self.assertEqual(msi("-o", b, *GOOD, copy, env={"SOURCE_DATE_EPOCH": "1700000000"}).returncode, 0)
        self.assertEqual(a.read_bytes(), b.read_bytes())

        def codes(package):
            props = {row[0]: row[1] for row in table(package, "Property")}
            summary = subprocess.run(["msiinfo", "suminfo", str(package)], capture_output=True, text=True).stdout
            return props["ProductCode"], [line for line in summary.splitlines() if "UUID" in line][0]

        base = codes(a)
        for option, value in [("--version", "1.2.4"), ("--args", "/x"), ("--name", "Other")]:
            with self.subTest(option=option):
                c = FIX.dir / "c.msi"
                self.assertEqual(msi("-o", c, *with_option(option, value), FIX.good).returncode, 0)
                changed = codes(c)
                self.assertNotEqual(changed[0], base[0])
                self.assertNotEqual(changed[1], base[1])
        other = FIX.dir / "other.msi"
        self.assertEqual(msi("-o", other, *GOOD, FIX.other).returncode, 0)
        self.assertNotEqual(codes(other), base)

    def test_help(self):
        done = msi("--help")
        self.assertEqual(done.returncode, 0)
        for words in ("/msi /silent", "INSTALLER_ARGS", "msiexec /x", "msitools"):
            self.assertIn(words, done.stdout)


if __name__ == "__main__":
    unittest.main()
