"""sfxtool inspect on the real stubs of this tree (the build's, its
development variants, a vendor's with its own keys and icon), on installers
made from them (plain, code-signed, branded, damaged), and on files that are
no stub."""
import hashlib
import json
import os
import resource
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness as h  # noqa: E402

HERE = Path(__file__).resolve().parent
WORK = h.WIN / "tool_stubview"
VENDOR = h.WIN / "tests" / "tool" / "vendor"
VENDOR_STUB = h.WIN / "tests" / "tool" / "sfxstub_vendor.exe"
VARIANTS = h.WIN / "tests" / "e2e"
MAGIC = b"KORBuilt"


def fingerprint(public_pem):
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(public_pem), "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return hashlib.sha256(der).hexdigest()


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def tool(*args):
    return subprocess.run([str(h.SFXTOOL), *map(str, args)], capture_output=True, text=True)


def inspect(path, memory=None):
    """inspect --json; memory: a limit on the tool's address space."""
    limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (memory, memory))) if memory else None
    r = subprocess.run([str(h.SFXTOOL), "inspect", "--json", str(path)], capture_output=True, text=True,
                       preexec_fn=limit)
    return r, json.loads(r.stdout) if r.stdout else None


def resource_fields(data, type_id):
    """File offsets of the size field of the first resource of type_id's
    data entry, and of the raw size of the section that holds it."""
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]
    pe = u32(60)
    table = pe + 24 + u16(pe + 20)
    headers = [table + 40 * i for i in range(u16(pe + 6))]
    root = u32(pe + 24 + 96 + 2 * 8)

    def place(rva):
        for h in headers:
            if u32(h + 12) <= rva < u32(h + 12) + u32(h + 16):
                return u32(h + 20) + rva - u32(h + 12), h

    def first(directory, wanted=None):
        at = place(root + directory)[0]
        for i in range(u16(at + 12) + u16(at + 14)):
            name, target = u32(at + 16 + 8 * i), u32(at + 20 + 8 * i)
            if wanted is None or name == wanted:
                return target & 0x7FFFFFFF

    entry, header = place(root + first(first(first(0, type_id))))
    return entry + 4, header + 16


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


class Stubs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = h.fresh_dir(WORK)
        cls.dev = [fingerprint(h.KEYS / "dev-public.pem"), None, None, None]
        cls.dev_p256 = [fingerprint(h.KEYS / "dev-countersign-public.pem"), None, None, None]

    def test_each_stub_as_built(self):
        rows = [
            # stub, its keys, P-256 keys, development, digest closings, countersignature required, icon
            ("the build's", h.STUB, self.dev, self.dev_p256, True, False, True, HERE.parents[1] / "res" / "stub.ico"),
            ("development digest", VARIANTS / "sfxstub_devdigest.exe", self.dev, self.dev_p256, True, True, True,
             HERE.parents[1] / "res" / "stub.ico"),
            ("countersignature off", VARIANTS / "sfxstub_nocountersign.exe", self.dev, self.dev_p256, True, False,
             False, HERE.parents[1] / "res" / "stub.ico"),
            ("a vendor's own keys and icon", VENDOR_STUB, [fingerprint(f"{VENDOR}-public.pem"), None, None, None],
             [fingerprint(f"{VENDOR}-p256-public.pem"), None, None, None], False, False, True, HERE / "vendor.ico"),
        ]
        for what, stub, dsa, p256, development, digest, required, icon in rows:
            with self.subTest(what):
                r, facts = inspect(stub)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(facts["kind"], "stub")
                self.assertEqual(facts["keys"], {"dsa": dsa, "countersign": p256})
                self.assertEqual((facts["developmentBuild"], facts["digestClosings"],
                                  facts["countersignatureRequired"]), (development, digest, required))
                # The icon resource carries the given .ico file's bytes.
                self.assertEqual(facts["icon"]["sha256"], sha256(icon))
                self.assertEqual(facts["icon"]["size"], Path(icon).stat().st_size)
                self.assertEqual(facts["icon"]["default"], icon.name == "stub.ico")
                self.assertEqual(facts["version"], {"productName": "", "productVersion": "", "company": "",
                                                    "description": "", "copyright": ""})
                self.assertIsNotNone(facts["buildDate"])
                self.assertEqual((facts["codeSigned"], facts["certificateTable"], facts["verify"]),
                                 (False, None, None))

    def test_build_date_and_the_day_inet_starts(self):
        stub = h.STUB.read_bytes()
        at = stub.index(MAGIC) + len(MAGIC)
        rows = [
            ("Oct 21 2011", "2011-10-21", "2012-04-18"),
            ("Feb  3 2024", "2024-02-03", "2024-08-01"),  # __DATE__ pads one-digit days; 2024 is a leap year
            ("Dec 31 2099", "2099-12-31", "2100-06-29"),
            ("Oct 21 11\0\0", None, None),  # not a date
        ]
        for text, date, inet in rows:
            with self.subTest(text):
                data = bytearray(stub)
                data[at:at + 12] = text.encode().ljust(12, b"\0")
                path = self.dir / "dated.exe"
                path.write_bytes(bytes(data))
                r, facts = inspect(path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual((facts["buildDate"], facts["inetFrom"]), (date, inet))
        # A second copy of the magic: which date counts is not plain.
        doubled = self.dir / "doubled.exe"
        copy = stub.index(MAGIC) - 64
        doubled.write_bytes(stub[:copy] + MAGIC + b"Oct 21 2011\0" + stub[copy + 20:])
        self.assertEqual(inspect(doubled)[1]["buildDate"], None)

    def test_resources_that_claim_more_than_the_file_holds(self):
        # A section and a resource claiming gigabytes of a 100 KB file: the
        # resource is not shown, and nothing is allocated for it (the tool
        # runs in 512 MiB of address space).
        for type_id, fact in ((14, "icon"), (16, "version")):
            with self.subTest(fact):
                data = bytearray(h.STUB.read_bytes())
                size_at, raw_size_at = resource_fields(data, type_id)
                struct.pack_into("<I", data, raw_size_at, 0xFFFFF000)
                struct.pack_into("<I", data, size_at, 0xF0000000)
                path = self.dir / f"claims-{fact}.exe"
                path.write_bytes(bytes(data))
                r, facts = inspect(path, memory=512 << 20)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIsNone(facts[fact])

    def test_the_human_form(self):
        r = tool("inspect", VENDOR_STUB)
        self.assertEqual(r.returncode, 0, r.stderr)
        for line in ("file:          " + str(VENDOR_STUB) + " (stub)\n",
                     "  slot 0:      " + fingerprint(f"{VENDOR}-public.pem") + "\n",
                     "  slot 1:      (unused)\n",
                     "  key 0:       " + fingerprint(f"{VENDOR}-p256-public.pem") + "\n",
                     "development build: no\n", "countersignature:  required\n",
                     "version:       blank (not branded)\n",
                     "icon:          not the project's, 1 image, 1150 bytes as an .ico file, SHA-256 " +
                     sha256(HERE / "vendor.ico") + "\n",
                     "code-signed:   no\n"):
            self.assertIn(line, r.stdout)
        self.assertNotIn("verify:", r.stdout)

    def test_files_that_are_no_stub(self):
        text = self.dir / "notes.txt"
        text.write_text("MZ is not enough\n")
        zm = self.dir / "zm.exe"
        zm.write_bytes(b"ZM" + h.STUB.read_bytes()[2:])
        for path in (text, zm):
            with self.subTest(path.name):
                r, _ = inspect(path)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertIn("not a 32-bit Windows program (PE32)", r.stderr)
        # A program without a key table: what it is is still shown.
        r, facts = inspect(h.FAKE_ENGINE)
        self.assertEqual(r.returncode, 1)
        self.assertIsNone(facts["keys"])
        self.assertIn("record no key table", facts["keysError"])
        self.assertIn(facts["keysError"], r.stderr)
        self.assertIsNone(facts["buildDate"])


class Installers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = h.fresh_dir(WORK / "installers")
        (cls.dir / "readme.txt").write_text("Read me.\n")
        cls.plain = cls.pack("plain.exe")
        cls.branding = {"--product-name": "Quarn Ünïcode ✓", "--product-version": "2.1.300.7",
                        "--company": "Quarn Software GmbH", "--description": "Quarn Setup",
                        "--copyright": "© 2026 Quarn"}
        cls.branded = cls.pack("branded.exe", *[a for kv in cls.branding.items() for a in kv])

    @classmethod
    def pack(cls, name, *extra):
        out = cls.dir / name
        h.sfxtool("pack", "--engine", h.FAKE_ENGINE, "--key", h.KEYS / "dev-private.pem", *h.COUNTERSIGN,
                  "--stub", h.STUB, "--time", "1700000000", *extra, "-o", out, cls.dir / "readme.txt")
        return out

    def test_an_installer_and_what_verify_says(self):
        r, facts = inspect(self.plain)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(facts["kind"], "installer")
        self.assertEqual(facts["keys"]["dsa"][0], fingerprint(h.KEYS / "dev-public.pem"))
        self.assertTrue(facts["verify"]["ok"])
        self.assertEqual(facts["verify"]["message"],
                         f"the stub inside runs it: signed by the key in slot 0 (fingerprint "
                         f"{fingerprint(h.KEYS / 'dev-public.pem')}), countersigned by the P-256 key with "
                         f"fingerprint {fingerprint(h.KEYS / 'dev-countersign-public.pem')}, 2 entries")
        self.assertEqual(facts["icon"]["default"], True)
        self.assertFalse(facts["codeSigned"])
        # The line the human form gives is the same.
        self.assertIn("verify:        " + facts["verify"]["message"] + "\n", tool("inspect", self.plain).stdout)

    def test_a_damaged_installer_is_shown_with_why(self):
        data = bytearray(self.plain.read_bytes())
        data[-200] ^= 0xFF
        damaged = self.dir / "damaged.exe"
        damaged.write_bytes(bytes(data))
        r, facts = inspect(damaged)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(facts["verify"]["ok"])
        verify = tool("verify", damaged)
        self.assertEqual(verify.returncode, 1)
        self.assertIn(facts["verify"]["message"], verify.stderr)

    def test_a_branded_installer(self):
        r, facts = inspect(self.branded)
        self.assertEqual(r.returncode, 0, r.stderr)
        b = self.branding
        self.assertEqual(facts["version"], {"productName": b["--product-name"], "productVersion": b["--product-version"],
                                            "company": b["--company"], "description": b["--description"],
                                            "copyright": b["--copyright"]})
        self.assertTrue(facts["verify"]["ok"], facts["verify"])
        shown = tool("inspect", self.branded).stdout
        self.assertIn("  product name:    Quarn Ünïcode ✓\n", shown)
        self.assertIn("  copyright:       © 2026 Quarn\n", shown)

    def test_a_code_signed_installer(self):
        cert, key = self.dir / "cert.pem", self.dir / "cert-key.pem"
        made = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=setup test",
                   "-keyout", key, "-out", cert)
        self.assertEqual(made.returncode, 0, made.stderr)
        signed = self.dir / "signed.exe"
        done = run("osslsigncode", "sign", "-certs", cert, "-key", key, "-in", self.plain, "-out", signed)
        self.assertEqual(done.returncode, 0, done.stderr)
        r, facts = inspect(signed)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(facts["codeSigned"])
        table = facts["certificateTable"]
        self.assertEqual(table["offset"] + table["size"], os.path.getsize(signed))
        self.assertTrue(facts["verify"]["ok"], facts["verify"])
        self.assertIn(f"code-signed:   yes (certificate table at {table['offset']}, {table['size']} bytes)\n",
                      tool("inspect", signed).stdout)


if __name__ == "__main__":
    unittest.main()
