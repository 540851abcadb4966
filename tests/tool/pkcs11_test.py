"""--key pkcs11:URI against a SoftHSM2 token made and filled as signing.md
shows (its first shell block, run as written): one session and one login for
a whole pack, counted by OpenSC's PKCS#11 spy between the tool and the
module, and what the tool refuses."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST = Path(os.environ.get("SFX_HOST_BUILD", ROOT / "build" / "host")).resolve()
SFXTOOL = HOST / "sfxtool"
STUB = ROOT / "build" / "win" / "sfxstub.exe"
KEYS = ROOT / "build" / "keys"
SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"
SPY = "/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so"
URI = "pkcs11:token=release;id=%01"

sys.path.insert(0, str(ROOT / "tests" / "docs"))
from docblocks import run, shell_blocks  # noqa: E402


class Token(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="sfx-pkcs11 "))
        (cls.tmp / "tokens").mkdir()
        conf = cls.tmp / "softhsm2.conf"
        conf.write_text(f"directories.tokendir = {cls.tmp / 'tokens'}\nobjectstore.backend = file\n")
        cls.env = dict(os.environ, SOFTHSM2_CONF=str(conf), HSM_SO_PIN="87654321", HSM_PIN="123456",
                       MAKER_PASS="maker pass 1", TMPDIR=str(cls.tmp))
        # The build's keys, encrypted: the keys that signing.md imports.
        for source, name in (("dev-private.pem", "maker-private.pem"),
                             ("dev-countersign-private.pem", "maker-p256-private.pem")):
            run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", KEYS / source,
                 "-passout", "env:MAKER_PASS", "-out", cls.tmp / name], env=cls.env)
        run(["bash", "-e", "-c", shell_blocks("signing.md")[0]], cwd=cls.tmp, env=cls.env)
        cls.product = cls.tmp / "product"
        cls.product.mkdir()
        for i in range(7):
            (cls.product / f"file{i}.txt").write_text(f"file {i}\n")
        (cls.tmp / "engine.exe").write_bytes(b"MZ engine" * 100)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def pack(self, out, *signing, env=None):
        # The stub requires a countersignature: the build's key file unless the row names one.
        if "--countersign-key" not in signing:
            signing += ("--countersign-key", str(KEYS / "dev-countersign-private.pem"))
        return subprocess.run([str(SFXTOOL), "pack", "--stub", str(STUB), "--engine", str(self.tmp / "engine.exe"),
                               "-o", str(out), *signing, str(self.product)],
                              capture_output=True, text=True, env=env or self.env)

    def spy_env(self, log):
        # OpenSC's spy keeps its log stream and tables allocated past its unload: under the
        # sanitizer build, leaks are not checked for these rows (the SoftHSM2 rows check ours).
        asan = ":".join(filter(None, [self.env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        return dict(self.env, PKCS11SPY=SOFTHSM, PKCS11SPY_OUTPUT=str(log), ASAN_OPTIONS=asan)

    def test_one_login_for_a_whole_pack(self):
        log = self.tmp / "spy.log"
        env = self.spy_env(log)
        out = self.tmp / "setup.exe"
        result = self.pack(out, "--key", URI, "--pkcs11-module", SPY, "--pass", "env:HSM_PIN", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = re.findall(r"^\d+: (C_\w+)$", log.read_text(errors="replace"), re.M)
        count = {name: calls.count(name) for name in set(calls)}
        # 7 files, the engine, the stub image, the directory and the whole file.
        self.assertEqual((count.get("C_Login"), count.get("C_Sign")), (1, 11), count)
        self.assertEqual([count.get(c) for c in ("C_OpenSession", "C_Logout", "C_CloseSession", "C_Finalize")],
                         [1, 1, 1, 1])
        self.assertLess(calls.index("C_Login"), calls.index("C_Sign"))
        self.assertGreater(calls.index("C_Logout"), len(calls) - 1 - calls[::-1].index("C_Sign"))
        run([SFXTOOL, "verify", "-k", KEYS / "dev-public.pem", out])

    def test_one_login_for_signature_and_countersignature(self):
        log = self.tmp / "spy-both.log"
        env = self.spy_env(log)
        out = self.tmp / "countersigned.exe"
        result = self.pack(out, "--key", URI, "--countersign-key", "pkcs11:token=release;object=p256",
                           "--pkcs11-module", SPY, "--pass", "env:HSM_PIN", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = re.findall(r"^\d+: (C_\w+)$", log.read_text(errors="replace"), re.M)
        count = {name: calls.count(name) for name in set(calls)}
        # One session a key, one login; 11 DSA signatures and the countersignature.
        self.assertEqual([count.get(c) for c in ("C_Login", "C_OpenSession", "C_Sign")], [1, 2, 12], count)
        # The same layout as a pack with the key files: the block is there.
        (self.tmp / "with files").mkdir()
        files = self.tmp / "with files" / "countersigned.exe"
        self.assertEqual(self.pack(files, "--key", KEYS / "dev-private.pem", "--countersign-key",
                                   KEYS / "dev-countersign-private.pem").returncode, 0)
        self.assertEqual(out.stat().st_size, files.stat().st_size)
        run([SFXTOOL, "verify", "-k", KEYS / "dev-public.pem", out])

    def test_sign_a_lone_file(self):
        data = self.tmp / "data.bin"
        data.write_bytes(os.urandom(5000))
        run([SFXTOOL, "sign", "--key", URI, "--pkcs11-module", SOFTHSM, "--pass", "env:HSM_PIN", "-o",
             self.tmp / "data.signed", data], env=self.env)
        run([SFXTOOL, "verify", "--signature-only", "-k", KEYS / "dev-public.pem", self.tmp / "data.signed"])

    def test_refusals(self):
        module = ["--pkcs11-module", SOFTHSM, "--pass", "env:HSM_PIN"]
        # what, signing options, environment changes, exit status, words of the message
        cases = [
            ("wrong PIN", ["--key", URI, *module], {"HSM_PIN": "000000"}, 1, "wrong PIN"),
            ("no such token", ["--key", "pkcs11:token=other", *module], {}, 1, "no token"),
            ("no such key", ["--key", "pkcs11:token=release;id=%09", *module], {}, 1, "no DSA private key"),
            ("a P-256 key to sign", ["--key", "pkcs11:token=release;id=%02", *module], {}, 1, "no DSA private key"),
            ("a DSA key to countersign", ["--key", URI, "--countersign-key", URI, *module], {}, 1,
             "no ECDSA P-256 private key"),
            ("a public key named", ["--key", URI + ";type=public", *module], {}, 1, "type=private"),
            ("PIN in the URI", ["--key", URI + "?pin-value=123456", *module], {}, 1, "give the PIN with --pass"),
            ("unknown attribute", ["--key", "pkcs11:token=release;colour=red", *module], {}, 1,
             "unknown attribute 'colour'"),
            ("bad percent-encoding", ["--key", "pkcs11:token=release;id=%0g", *module], {}, 1, "percent-encoding"),
            ("no module", ["--key", URI, "--pass", "env:HSM_PIN"], {}, 1, "needs --pkcs11-module"),
            ("no such module", ["--key", URI, "--pkcs11-module", "/nonexistent/module.so", "--pass", "env:HSM_PIN"],
             {}, 1, "cannot load"),
            ("not a module", ["--key", URI, "--pkcs11-module", "/lib/x86_64-linux-gnu/libz.so.1", "--pass",
                              "env:HSM_PIN"], {}, 1, "not a PKCS#11 module"),
            ("module without a token key", ["--key", str(KEYS / "dev-private.pem"), "--pkcs11-module", SOFTHSM], {},
             1, "goes with a --key (or --countersign-key) pkcs11:URI"),
            ("with --sign-command", ["--key", URI, *module, "--sign-command", "cat"], {}, 1, "exclude each other"),
        ]
        for what, signing, changes, status, words in cases:
            with self.subTest(what):
                out = self.tmp / "refused.exe"
                result = self.pack(out, *signing, env=dict(self.env, **changes))
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
