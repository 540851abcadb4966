"""Installers packed around the real stub and then code-signed with
osslsigncode (a self-signed test certificate): the tool and the stub accept
them, Windows' own check (as osslsigncode makes it) still holds, and a
certificate table that is not what a code signer leaves is refused."""
import re
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402
from e2e_test import STATE0, WORK, Case, Fixture, box_text  # noqa: E402

CS = None


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def pe_fields(data):
    """File offsets of the PE checksum and the certificate-table entry (i386)."""
    pe = struct.unpack_from("<I", data, 60)[0]
    return pe + 24 + 64, pe + 24 + 96 + 4 * 8


class Signed:
    def __init__(self):
        self.fix = Fixture("codesign")
        d = self.fix.dir
        self.plain = self.fix.pack(d / "plain.exe")
        self.cert, self.cert_key = d / "cert.pem", d / "cert-key.pem"
        made = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=setup test", "-keyout", self.cert_key, "-out", self.cert)
        assert made.returncode == 0, made.stderr
        self.signed = self.sign(self.plain, d / "signed.exe")
        nest = self.sign(self.signed, d / "nested.exe", "-nest")
        self.nested = nest if nest else None

    def sign(self, src, out, *extra):
        done = run("osslsigncode", "sign", *extra, "-certs", self.cert, "-key", self.cert_key, "-in", src,
                   "-out", out)
        return out if done.returncode == 0 else None


def setUpModule():
    global CS
    CS = Signed()


class CodeSigned(Case):
    def installers(self):
        rows = [("signed", CS.signed)]
        if CS.nested:
            rows.append(("nested", CS.nested))
        return rows

    def test_the_stub_carries_a_checksum_that_pack_clears(self):
        stub = h.STUB.read_bytes()
        checksum, entry = pe_fields(stub)
        self.assertNotEqual(struct.unpack_from("<I", stub, checksum)[0], 0, "the row needs a stub with a checksum")
        packed = CS.plain.read_bytes()
        self.assertEqual(packed[checksum:checksum + 4], b"\0" * 4)
        self.assertEqual(packed[entry:entry + 8], b"\0" * 8)

    def test_nesting_is_supported_here(self):
        self.assertIsNotNone(CS.nested, "osslsigncode -nest failed")

    def test_tool_and_osslsigncode_accept(self):
        for name, path in self.installers():
            with self.subTest(name=name):
                verified = h.sfxtool("verify", path, check=False)
                self.assertEqual(verified.returncode, 0, verified.stderr)
                self.assertIn("archive opens", verified.stdout)
                checked = run("osslsigncode", "verify", "-CAfile", CS.cert, "-in", path)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_runs_with_the_engines_command_line(self):
        for name, path in self.installers():
            with self.subTest(name=name):
                r = self.run_row(f"codesign-{name}", path, env={"FAKE_ENGINE_EXIT": "0"})
                self.assertEqual(r.exit, 0)
                self.assertEqual(r.boxes, [])
                self.assertEqual(len(r.records), 1)
                rec = r.records[0]
                ws = r"[A-Z]:\\[^\"]*\\_qu_sfx\.tm~[a-z]\d{5}"
                m = re.fullmatch(r'"(' + ws + r')\\quarn\.setup" /sfx /sfxstorage "(' + ws +
                                 r')" /GetEdition:free /brandcode "A"  /srcpath "([^"]*)" /sfxname "setup_qu_free"',
                                 rec["cmdline"])
                self.assertIsNotNone(m, rec["cmdline"])
                self.assertEqual(m.group(1), m.group(2))
                # The folder's own names are 8.3 names; those above it may be shortened.
                self.assertTrue(m.group(3).upper().endswith("\\E2E\\CODESIGN"), m.group(3))
                # The engine holds no handle on the installer it came from.
                inherited = [p for p in rec.get("inherited_files", "").split(";") if p]
                self.assertFalse([p for p in inherited if p.upper().endswith(path.name.upper())], inherited)

    def test_tables_a_code_signer_does_not_leave_are_refused(self):
        data = CS.signed.read_bytes()
        checksum, entry = pe_fields(data)
        table, size = struct.unpack_from("<II", data, entry)
        self.assertEqual(table + size, len(data))

        def with_entry(b, t, s):
            b = bytearray(b)
            struct.pack_into("<II", b, entry, t, s)
            return bytes(b)

        def with_table_field(offset, fmt, value):
            b = bytearray(data)
            struct.pack_into(fmt, b, table + offset, value)
            return bytes(b)

        stub_size = h.STUB.stat().st_size
        image_end = stub_size + 48
        junk = bytes(range(256)) * 16
        after_image = data[:image_end] + struct.pack("<IHH", 8 + len(junk), 0x0200, 2) + junk
        rows = [
            ("junk after the table", data + b"\0" * 8),
            ("size past the end", with_entry(data, table, size + 8)),
            ("size short of the end", with_entry(data, table, size - 8)),
            ("padding not zero", with_entry(data[:table] + b"\x01\0\0\0" + data[table:], table + 4, size)),
            ("entry shorter than its header", with_table_field(0, "<I", 4)),
            ("entry longer than the table", with_table_field(0, "<I", size + 8)),
            ("unknown revision", with_table_field(4, "<H", 0x0300)),
            ("unknown type", with_table_field(6, "<H", 9)),
            ("the table right after the image's own trailer",
             with_entry(after_image, image_end, len(after_image) - image_end)),
        ]
        for i, (name, body) in enumerate(rows):
            with self.subTest(name=name):
                path = WORK / "codesign" / f"refused-{name.replace(' ', '-')}.exe"
                path.write_bytes(body)
                only = h.sfxtool("verify", "--signature-only", path, check=False)
                self.assertNotEqual(only.returncode, 0, only.stdout)
                r = self.run_row(f"codesign-refused-{i}", path, env={"FAKE_ENGINE_EXIT": "0"})
                self.assertEqual(r.exit, 1006)
                self.assertEqual(r.boxes, [("Setup Selfextract", box_text(1006, STATE0))])
                self.assertEqual(r.records, [])


if __name__ == "__main__":
    unittest.main()
