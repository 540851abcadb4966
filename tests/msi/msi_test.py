"""Packages made by `sfxtool msi` around installers of the real stub, run by
Wine's own msiexec in a prefix of this suite. Each row reads msiexec's full
exit code, its verbose log, the fake engine's record of its command line, the
product's registration and what is left in TEMP."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import msikit as k  # noqa: E402
from msikit import h  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "docs"))
from docblocks import shell_blocks  # noqa: E402

WORK = h.WIN / "msi"
FIX = None


class Fixture:
    def __init__(self):
        self.dir = h.fresh_dir(WORK)
        self.good = k.pack(self.dir / "setup.exe")
        self.msiexec = k.Msiexec(self.dir / "runs")


def setUpModule():
    global FIX
    k.ensure_prefix()
    FIX = Fixture()
    FIX.wine = h.WarmWine().start()


def tearDownModule():
    FIX.wine.stop()


class Case(unittest.TestCase):
    def assert_installed(self, run, code, version):
        self.assertFalse(run.timeout)
        self.assertEqual(run.exit, 0, run.log.text[-2000:])
        self.assertEqual(run.log.values("INSTALL")[-1:], [1])
        entry, product = k.registration(code)
        self.assertIsNotNone(entry, "no uninstall entry")
        self.assertTrue(product, "no product registration")
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(run.temp_left, [], "left in TEMP")

    def assert_not_installed(self, code):
        self.assertEqual(k.registration(code), (None, False))

    def assert_failed_and_rolled_back(self, run, code, packages_before):
        self.assertFalse(run.timeout)
        self.assertIn(run.exit, k.INSTALL_FAILED)
        # The action failed, and nothing that registers the product ran.
        self.assertTrue(run.log.values("RunInstaller"), "the custom action did not run")
        self.assertNotEqual(run.log.values("RunInstaller")[-1], 1)
        self.assertNotEqual(run.log.values("INSTALL")[-1], 1)
        for action in ("RegisterProduct", "PublishFeatures", "PublishProduct"):
            self.assertNotIn(action, run.log.started)
        self.assert_not_installed(code)
        self.assertEqual(k.cached_packages(), packages_before, "a cached package was left")
        self.assertEqual(run.temp_left, [], "left in TEMP")


class Install(Case):
    def test_runs_the_installer_once_registers_and_removes(self):
        args = '/opt "a b" [x] {y}'
        msi = FIX.dir / "good.msi"
        k.make_msi(msi, FIX.good, version="2.1.300", args=args)
        code = k.product_code(msi)
        run = FIX.msiexec.install(msi, 'INSTALLER_ARGS="/lang de"', {"FAKE_ENGINE_EXIT": "0x20000000"})
        self.assert_installed(run, code, "2.1.300")
        self.assertEqual(len(run.records), 1)
        m = re.fullmatch(r'"(' + k.WS_RE + r')\\quarn\.setup" /sfx /sfxstorage "(' + k.WS_RE +
                         r')" /GetEdition:free /brandcode "A" /msi /silent ' + re.escape(args) +
                         r' /lang de /srcpath "[^"]*" /sfxname "setup_qu_free"', run.records[0])
        self.assertIsNotNone(m, run.records[0])
        self.assertEqual(m.group(1), m.group(2))
        entry, _ = k.registration(code)
        for name, value in [("DisplayName", "Quarn Test"), ("Publisher", "Test Maker"),
                            ("SystemComponent", "0x1"), ("NoModify", "0x1"), ("NoRepair", "0x1")]:
            self.assertEqual(entry.get(name), value, name)

        # Installed already: maintenance, which does not run the installer.
        again = FIX.msiexec.install(msi)
        self.assertEqual(again.exit, 0)
        self.assertEqual(again.records, [], "maintenance ran the installer")
        self.assertNotIn("RunInstaller", again.log.started)

        removed = FIX.msiexec.remove(code)
        self.assertEqual(removed.exit, 0)
        self.assertEqual(removed.log.values("INSTALL")[-1:], [1])
        self.assertEqual(removed.records, [], "uninstalling ran the installer")
        self.assert_not_installed(code)

    def test_without_arguments_the_line_ends_after_silent(self):
        msi = FIX.dir / "plain.msi"
        k.make_msi(msi, FIX.good)
        code = k.product_code(msi)
        run = FIX.msiexec.install(msi)
        self.assert_installed(run, code, "1.0.0")
        self.assertRegex(run.records[0], r'/brandcode "A" /msi /silent /srcpath ')
        FIX.msiexec.remove(code)


class Failure(Case):
    def test_a_failing_installer_fails_the_installation(self):
        tampered = FIX.dir / "tampered.exe"
        data = bytearray(FIX.good.read_bytes())
        data[len(data) - 20000] ^= 0x01  # inside the packed engine
        tampered.write_bytes(data)
        rows = [
            # name, engine exit, installer in the package, engine runs
            ("cancelled", "1223", FIX.good, 1),
            ("failure code", "5", FIX.good, 1),
            ("tampered", "0", tampered, 0),
        ]
        for name, exit_code, installer, runs in rows:
            with self.subTest(name):
                msi = FIX.dir / f"fail-{exit_code}-{installer.stem}.msi"
                k.make_msi(msi, FIX.good)
                if installer != FIX.good:
                    # Swapped after the tool checked it, as an attacker would.
                    subprocess.run(["msibuild", str(msi), "-a", "Binary.Installer", str(installer)], check=True)
                code = k.product_code(msi)
                before = k.cached_packages()
                run = FIX.msiexec.install(msi, env={"FAKE_ENGINE_EXIT": exit_code})
                self.assertEqual(len(run.records), runs)
                self.assert_failed_and_rolled_back(run, code, before)


class Upgrade(Case):
    def test_a_higher_version_replaces_the_installed_one(self):
        upgrade = k.new_guid()
        msis = {}
        for key, version, args in [("1.0.0", "1.0.0", None), ("1.1.0", "1.1.0", None), ("1.1.0b", "1.1.0", "/b"),
                                   ("1.2.0", "1.2.0", None)]:
            msis[key] = FIX.dir / f"up-{key}.msi"
            k.make_msi(msis[key], FIX.good, version=version, upgrade_code=upgrade, args=args)
        codes = {v: k.product_code(m) for v, m in msis.items()}
        self.assertEqual(len(set(codes.values())), 4)

        self.assert_installed(FIX.msiexec.install(msis["1.0.0"]), codes["1.0.0"], "1.0.0")
        for key, old in (("1.1.0", "1.0.0"), ("1.1.0b", "1.1.0")):  # higher, then the same version rebuilt
            run = FIX.msiexec.install(msis[key])
            self.assert_installed(run, codes[key], key[:5])
            self.assertEqual(len(run.records), 1)
            self.assert_not_installed(codes[old])

        # A newer version whose installer fails leaves the installed one.
        before = k.cached_packages()
        run = FIX.msiexec.install(msis["1.2.0"], env={"FAKE_ENGINE_EXIT": "5"})
        self.assert_failed_and_rolled_back(run, codes["1.2.0"], before)
        entry, product = k.registration(codes["1.1.0b"])
        self.assertEqual((entry or {}).get("DisplayVersion"), "1.1.0")
        self.assertTrue(product)

        # An older version is refused before its installer runs.
        run = FIX.msiexec.install(msis["1.0.0"])
        self.assertIn(run.exit, k.INSTALL_FAILED)
        self.assertEqual(run.records, [])
        self.assertNotIn("RunInstaller", run.log.started)
        self.assert_not_installed(codes["1.0.0"])
        self.assertIsNotNone(k.registration(codes["1.1.0b"])[0])

        self.assertEqual(FIX.msiexec.remove(codes["1.1.0b"]).exit, 0)
        self.assert_not_installed(codes["1.1.0b"])


class Documented(Case):
    def test_deployment_md_as_written(self):
        # deployment.md's package (its sh block, on Linux), then its msiexec
        # line as an administrator types it, run in the package's folder.
        folder = h.fresh_dir(FIX.dir / "documented")
        shutil.copy(FIX.good, folder / "setup_qu_free.exe")
        (folder / "build").mkdir()
        (folder / "build" / "host").symlink_to(h.HOST.resolve())
        made = subprocess.run(["bash", "-e", "-c", shell_blocks("deployment.md")[0]], cwd=folder, capture_output=True,
                              text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        [line] = [b.strip() for b in shell_blocks("deployment.md", "bat")]
        record = folder / "record.txt"
        cmd = ["wine", str(h.RUNNER), "--timeout-ms", "300000", "--env", f"FAKE_ENGINE_RECORD={h.winpath(record)}",
               "--cmdline", line]
        with tempfile.TemporaryFile() as out:
            subprocess.run(cmd, cwd=folder, stdout=out, stderr=subprocess.DEVNULL, env=h.wine_env(), timeout=400)
            out.seek(0)
            run = h.Run(out.read().decode("utf-8", "replace"))
        code = k.product_code(folder / "quarn-2.1.300.msi")
        self.addCleanup(FIX.msiexec.remove, code)
        self.assertEqual(run.exit, 0)
        self.assertTrue((folder / "install.log").exists(), "no log where the line says")
        commands = [l.split("\t", 1)[1] for l in record.read_text(encoding="utf-8").splitlines()
                    if l.startswith("cmdline\t")]
        self.assertEqual(len(commands), 1)
        self.assertIn("/GetEdition:free /brandcode \"A\" /msi /silent /lang en /lang de ", commands[0])
        self.assertEqual(commands[0].count("/GetEdition"), 1)


if __name__ == "__main__":
    unittest.main()
