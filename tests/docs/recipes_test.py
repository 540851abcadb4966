"""The shell blocks of docs/signing.md and docs/deployment.md, run as written
(bash -e) from a folder whose path has spaces, with the tool installed as its
package lays it out and encrypted maker keys (DSA, P-256). docs/ci.md's job needs whole
builds and runs in make repro (tests/repro)."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host")).resolve()
STUB = ROOT / "build" / "win" / "sfxstub.exe"
KEYS = ROOT / "build" / "keys"

from docblocks import run, shell_blocks  # noqa: E402


class Recipes(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="sfx-recipes-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The tool as the package installs it: the stub beside it in share/.
        prefix = self.tmp / "usr"
        (prefix / "bin").mkdir(parents=True)
        (prefix / "share" / "sfxtool").mkdir(parents=True)
        shutil.copy(HOST / "sfxtool", prefix / "bin")
        shutil.copy(STUB, prefix / "share" / "sfxtool")
        self.work = self.tmp / "release work"
        self.work.mkdir()
        self.env = dict(os.environ, PATH=f"{prefix / 'bin'}:{os.environ['PATH']}", MAKER_PASS="maker pass 1")
        # The maker's key, encrypted as keys.md recommends; the build's stub trusts it.
        run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", KEYS / "dev-private.pem",
             "-passout", "env:MAKER_PASS", "-out", self.work / "maker-private.pem"], env=self.env)
        shutil.copy(KEYS / "dev-public.pem", self.work / "maker-public.pem")
        # And the countersignature's P-256 key, the same way.
        run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", KEYS / "dev-countersign-private.pem",
             "-passout", "env:MAKER_PASS", "-out", self.work / "maker-p256-private.pem"], env=self.env)
        shutil.copy(KEYS / "dev-countersign-public.pem", self.work / "maker-p256-public.pem")
        (self.work / "engine.exe").write_bytes(b"MZ engine" * 100)
        (self.work / "product").mkdir()
        (self.work / "product" / "readme.txt").write_text("product file\n")

    def run_block(self, block, env):
        result = subprocess.run(["bash", "-e", "-c", block], cwd=self.work, capture_output=True, text=True, env=env)
        self.assertEqual(result.returncode, 0, f"{block}\n{result.stdout}\n{result.stderr}")
        return result

    def test_signing_softhsm2_recipe(self):
        conf = self.tmp / "softhsm2.conf"
        (self.tmp / "tokens").mkdir()
        conf.write_text(f"directories.tokendir = {self.tmp / 'tokens'}\nobjectstore.backend = file\n")
        scratch = self.tmp / "tmp"
        scratch.mkdir()
        env = dict(self.env, SOFTHSM2_CONF=str(conf), HSM_SO_PIN="87654321", HSM_PIN="123456", TMPDIR=str(scratch))
        blocks = shell_blocks("signing.md")
        self.assertTrue(blocks)
        for block in blocks:
            self.run_block(block, env)
        run(["sfxtool", "verify", "-k", KEYS / "dev-public.pem", self.work / "setup.exe"], env=env)
        self.assertEqual(list(scratch.iterdir()), [], "the plain key was left behind")

    def test_deployment_recipes(self):
        # build/host/sfxtool as in a checkout, and the installer it wraps.
        (self.work / "build").mkdir()
        (self.work / "build" / "host").symlink_to(HOST)
        run(["sfxtool", "pack", "--engine", self.work / "engine.exe", "--key", self.work / "maker-private.pem",
             "--pass", "env:MAKER_PASS", "--countersign-key", self.work / "maker-p256-private.pem",
             "--countersign-pass", "env:MAKER_PASS", "--time", "2024-01-01", "-o", self.work / "setup_qu_free.exe",
             self.work / "product"], env=self.env)
        # A test certificate that signs its own, as maker.crt, maker.key and maker-ca.crt.
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quarn test",
             "-keyout", self.work / "maker.key", "-out", self.work / "maker.crt"])
        shutil.copy(self.work / "maker.crt", self.work / "maker-ca.crt")
        blocks = shell_blocks("deployment.md")
        self.assertEqual(len(blocks), 2)
        for block in blocks:
            self.run_block(block, self.env)
        signed = (self.work / "quarn-2.1.300-signed.msi").read_bytes()
        self.assertEqual(signed[:8], bytes.fromhex("d0cf11e0a1b11ae1"))
        props = run(["msiinfo", "export", self.work / "quarn-2.1.300-signed.msi", "CustomAction"]).stdout
        self.assertIn("/lang en", props)
        self.assertNotIn("/GetEdition", props)
        # A changed byte of the signed package fails the check.
        tampered = bytearray(signed)
        tampered[len(tampered) // 2] ^= 1
        (self.work / "tampered.msi").write_bytes(bytes(tampered))
        checked = subprocess.run(["osslsigncode", "verify", "-CAfile", self.work / "maker-ca.crt", "-in",
                                  self.work / "tampered.msi"], capture_output=True)
        self.assertNotEqual(checked.returncode, 0)


if __name__ == "__main__":
    unittest.main()
