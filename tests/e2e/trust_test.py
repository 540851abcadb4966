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
# The stub's program with the development option in its key section.
DEV_STUB = h.WIN / "tests" / "e2e" / "sfxstub_devdigest.exe"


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

    def pack(self, name, key, *extra, stub=h.STUB):
        out = self.dir / name
        h.sfxtool("pack", "--stub", stub, "--engine", h.FAKE_ENGINE, "--key", key, "--time", "1300000000",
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
            by_stub_key = "verified by the stub's key in slot 0, fingerprint " + fingerprint(h.KEYS / "dev-public.pem")
            development = "its stub is a development build that also runs archives closed by an unsigned digest"
            rows = [
                # installer, verify's extra arguments, verify's exit, what verify says, the stub's exit
                ("trusted", self.pack("trusted.exe", self.dev), [], 0, by_stub_key, 0x20000000),
                ("trusted, pinned", self.dir / "trusted.exe", ["-k", h.KEYS / "dev-public.pem"], 0,
                 "verified by key 0", 0x20000000),
                ("signed by a key the stub does not trust",
                 self.pack("untrusted.exe", self.other, "--allow-untrusted-key"), [], 1,
                 "does not verify with any key", 1006),
                ("the same, pinned to the signer", self.dir / "untrusted.exe", ["-k", self.other], 1,
                 "signed by a key that the stub inside does not trust", 1006),
                # The stub's rules come from the stub inside, not from the tool's own build.
                ("closed by a digest, around a development stub",
                 self.pack("digest-dev.exe", self.dev, "--seal", "digest", stub=DEV_STUB), [], 0, development,
                 0x20000000),
                ("the same, with pinned keys", self.dir / "digest-dev.exe", ["-k", h.KEYS / "dev-public.pem"], 0,
                 development, 0x20000000),
                ("closed by a digest, around the release stub",
                 self.pack("digest-release.exe", self.dev, "--seal", "digest"), [], 1,
                 "the stub refuses an archive closed by an unsigned digest (status 1006)", 1006),
            ]
            for what, installer, extra, verify_exit, said, stub_exit in rows:
                with self.subTest(what):
                    verified = h.sfxtool("verify", *extra, installer, check=False)
                    self.assertEqual(verified.returncode, verify_exit, verified.stdout + verified.stderr)
                    self.assertIn(said, verified.stdout + verified.stderr)
                    self.assertEqual(self.run_stub(installer).exit, stub_exit)

if __name__ == "__main__":
    unittest.main()
