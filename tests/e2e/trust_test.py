"""sfxtool and the real stub agree on what runs: the stub reads the keys it
trusts from its own file the one way the tool reads them, and its rules are
fixed in its code. Installers around altered stubs are made by sfxedit, an
independent writer, since pack refuses such stubs."""
import hashlib
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402
import sfxedit  # noqa: E402

WORK = h.WIN / "e2e-trust"
# The stub's program compiled to also run archives closed by an unsigned digest.
DEV_STUB = h.WIN / "tests" / "e2e" / "sfxstub_devdigest.exe"
RAN = 0x20000000  # the fake engine's exit, which the stub passes on
REFUSED = 1006


def fingerprint(public_pem):
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(public_pem), "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return hashlib.sha256(der).hexdigest()


class VerifyAgreesWithTheStub(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = h.fresh_dir(WORK)
        (cls.dir / "product.txt").write_bytes(b"product\r\n")
        subprocess.run([str(h.ROOT / "scripts" / "make-dsa-key.sh"), str(cls.dir / "other")], check=True,
                       capture_output=True)
        cls.dev = h.KEYS / "dev-private.pem"
        cls.dev_public = h.KEYS / "dev-public.pem"
        cls.other = cls.dir / "other-private.pem"
        cls.other_public = cls.dir / "other-public.pem"
        h.sfxtool("keytable", "--records", "-o", cls.dir / "other.records", cls.other_public)
        cls.other_record = (cls.dir / "other.records").read_bytes()[:404]

    def pack(self, name, key, *extra, stub=h.STUB):
        out = self.dir / name
        h.sfxtool("pack", "--stub", stub, "--engine", h.FAKE_ENGINE, "--key", key, *h.COUNTERSIGN,
                  "--time", "1300000000", "-o", out, self.dir / "product.txt", *extra)
        return out

    def run_stub(self, installer):
        temp = h.fresh_dir(self.dir / ("temp-" + installer.stem))
        return h.run_installer(installer, "/verysilent", {"TEMP": h.winpath(temp),
                                                          "FAKE_ENGINE_EXIT": hex(RAN)})

    def altered(self, name, alter, key, seal="signed"):
        """The release stub changed by alter(sfxedit.Stub), saved as
        name-stub.exe, and an installer around it signed by key (or closed
        by an unsigned digest)."""
        stub_bytes = h.STUB.read_bytes()
        stub = sfxedit.Stub(stub_bytes)
        alter(stub)
        (self.dir / (name + "-stub.exe")).write_bytes(stub.data)
        base = self.pack(name + "-base.exe", self.dev)
        out = self.dir / (name + ".exe")
        out.write_bytes(sfxedit.with_stub(base.read_bytes(), len(stub_bytes), stub.data, str(key), seal))
        return out

    def decoy_trusting_other(self, stub, bit=0):
        """A section named as the build names the table's, holding a copy of
        the table with the other key in slot 1 (tried first) and the options
        word or-ed with bit."""
        table = bytearray(stub.table())
        table[16 + 404:16 + 808] = self.other_record
        table[8] = bit
        return stub.append_section(b".sfxkeys", bytes(table))

    def test_rows(self):
        def bit_set(s):
            s.set_option(1)

        def renamed(s):
            s.rename_table_section(b".sfxkeyz")

        def decoy(s):
            renamed(s)
            self.decoy_trusting_other(s)

        def bit_in_real_clear_in_decoy(s):
            bit_set(s)
            renamed(s)
            self.decoy_trusting_other(s, bit=0)

        def record_moved_to_decoy(s):
            at = s.table_offset()
            s.set_record(self.decoy_trusting_other(s))
            s.data[at:at + 8] = b"\0" * 8  # the real table's magic gone, its keys left in place

        def magic_in_headers(s):
            s.data[0x40:0x48] = sfxedit.KEY_MAGIC

        digest_dev = self.pack("digest-dev.exe", self.dev, "--seal", "digest", stub=DEV_STUB)
        elsewhere = "also occurs elsewhere in its program"
        rows = [
            # what, installer, the stub's exit, verify's exit, verify -k (pinned to the development key), what
            # verify says, pack's exit with that stub (None: not tried)
            ("trusted", self.pack("trusted.exe", self.dev), RAN, 0, 0, "verified by the stub's key", None),
            ("options bit set, closed by a digest", self.altered("bit-digest", bit_set, self.dev, "digest"), REFUSED,
             1, 1, "closed by an unsigned digest: nothing signed it", 0),
            ("options bit set, signed", self.altered("bit-signed", bit_set, self.dev), RAN, 0, 0,
             "says it is a development build", 0),
            ("slots 0 and 3 swapped", self.altered("swapped", lambda s: s.swap_slots(0, 3), self.dev), REFUSED, 1,
             1, "does not verify with any key", 1),
            ("table section renamed", self.altered("renamed", renamed, self.dev), RAN, 0, 0,
             "verified by the stub's key", 0),
            ("decoy section trusting another key, signed by it", self.altered("decoy", decoy, self.other), REFUSED,
             1, 1, elsewhere, 1),
            ("bit set in the real table, clear in a decoy, closed by a digest",
             self.altered("decoy-digest", bit_in_real_clear_in_decoy, self.dev, "digest"), REFUSED, 1, 1, elsewhere,
             1),
            # Both read the table the headers record: the stub runs what that
            # table trusts, the tool says so, and a pin names the signer.
            ("record moved to a decoy trusting another key, signed by it",
             self.altered("moved", record_moved_to_decoy, self.other), RAN, 0, 1,
             "verified by the stub's key in slot 1, fingerprint " + fingerprint(self.other_public), 0),
            ("a second magic in the headers", self.altered("second-magic", magic_in_headers, self.dev), REFUSED, 1,
             1, elsewhere, 1),
            # A development build runs an unsigned digest; the tool never
            # approves one: nothing signed it.
            ("development build, closed by a digest", digest_dev, RAN, 1, 1, "nothing signed it", None),
        ]
        with h.WarmWine():
            for what, installer, stub_exit, verify_exit, pinned_exit, said, pack_exit in rows:
                with self.subTest(what):
                    verified = h.sfxtool("verify", installer, check=False)
                    self.assertEqual(verified.returncode, verify_exit, verified.stdout + verified.stderr)
                    self.assertIn(said, verified.stdout + verified.stderr)
                    self.assertEqual(self.run_stub(installer).exit, stub_exit)
                    pin = ["-k", self.dev_public]
                    pinned = h.sfxtool("verify", *pin, installer, check=False)
                    self.assertEqual(pinned.returncode, pinned_exit, pinned.stdout + pinned.stderr)
                    as_json = h.sfxtool("verify", "--json", *pin, installer, check=False)
                    self.assertEqual(as_json.returncode, pinned_exit, as_json.stdout)
                    msi = h.sfxtool("msi", "-o", self.dir / (installer.stem + ".msi"), "--name", "Trust",
                                    "--version", "1.0.0", "--manufacturer", "Test", "--upgrade-code",
                                    "{01234567-89AB-CDEF-0123-456789ABCDEF}", *pin, installer, check=False)
                    self.assertEqual(msi.returncode, pinned_exit, msi.stderr)
                    # No row approves, under a pin, what the stub does not run
                    # with a signature by the pinned key.
                    if pinned_exit == 0:
                        self.assertEqual(stub_exit, RAN)
                    if pack_exit is not None:
                        packed = h.sfxtool("pack", "--stub", self.dir / (installer.stem + "-stub.exe"), "--engine",
                                           h.FAKE_ENGINE, "--key", self.dev, *h.COUNTERSIGN, "-o", self.dir / "repacked.exe",
                                           self.dir / "product.txt", check=False)
                        self.assertEqual(packed.returncode, pack_exit, packed.stderr)

    def test_pack_refuses_a_key_the_stub_does_not_trust(self):
        refused = h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", self.other,
                            *h.COUNTERSIGN, "-o", self.dir / "refused.exe", self.dir / "product.txt", check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the stub does not trust the signing key (fingerprint " + fingerprint(self.other_public),
                      refused.stderr)
        self.assertIn("slot 0: fingerprint " + fingerprint(self.dev_public), refused.stderr)


if __name__ == "__main__":
    unittest.main()
