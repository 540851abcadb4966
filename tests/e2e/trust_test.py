"""sfxtool verify and the real stub agree: exit 0 exactly when the stub
inside runs the installer, with the keys read from the stub's own file."""
import hashlib
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402

WORK = h.WIN / "e2e-trust"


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
        cls.other = cls.dir / "other-private.pem"

    def pack(self, name, key, *extra):
        out = self.dir / name
        h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", key, "--time", "1300000000",
                  "-o", out, self.dir / "product.txt", *extra)
        return out

    def run_stub(self, installer):
        temp = h.fresh_dir(self.dir / ("temp-" + installer.stem))
        return h.run_installer(installer, "/verysilent", {"TEMP": h.winpath(temp),
                                                          "FAKE_ENGINE_EXIT": "0x20000000"})

    def test_rows(self):
        with h.WarmWine():
            refused = h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", self.other,
                                "-o", self.dir / "refused.exe", self.dir / "product.txt", check=False)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("the stub does not trust the signing key (fingerprint "
                          + fingerprint(self.dir / "other-public.pem"), refused.stderr)
            self.assertIn("slot 0: fingerprint " + fingerprint(h.KEYS / "dev-public.pem"), refused.stderr)
            rows = [
                # installer, verify's extra arguments, verify's exit, the stub's exit
                ("trusted", self.pack("trusted.exe", self.dev), [], 0, 0x20000000),
                ("trusted, pinned", self.dir / "trusted.exe", ["-k", h.KEYS / "dev-public.pem"], 0, 0x20000000),
                ("signed by a key the stub does not trust",
                 self.pack("untrusted.exe", self.other, "--allow-untrusted-key"), [], 1, 1006),
                ("the same, pinned to the signer", self.dir / "untrusted.exe", ["-k", self.other], 1, 1006),
            ]
            for what, installer, extra, verify_exit, stub_exit in rows:
                with self.subTest(what):
                    verified = h.sfxtool("verify", *extra, installer, check=False)
                    self.assertEqual(verified.returncode, verify_exit, verified.stdout + verified.stderr)
                    self.assertEqual(self.run_stub(installer).exit, stub_exit)
                    if verify_exit == 0 and not extra:
                        self.assertIn("verified by the stub's key in slot 0, fingerprint "
                                      + fingerprint(h.KEYS / "dev-public.pem"), verified.stdout)


if __name__ == "__main__":
    unittest.main()
