"""Full installer runs with an installed product in the registry: the
handoff to its setup library, its refusal, and the build-age rule."""
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402
from e2e_test import Case, Fixture, box_text, read_records  # noqa: E402,F401

WORK = h.WIN / "e2e-handoff"
INSTCTL = h.WIN / "tests" / "launcher" / "instctl" / "plain" / "instctl.dll"
STALE_STUB = h.WIN / "tests" / "e2e" / "sfxstub_2011.exe"
KEYS = [r"HKLM\Software\QUARN Software", r"HKLM\Software\Brenk Software"]
REFUSAL = ("Setup cannot be started at this time.\nquarn! is currently updating.\n"
           "Please wait until it finishes and run setup again.")


def reg(*args):
    subprocess.run(["wine", "reg", *args], env=h.wine_env(), capture_output=True)


def clear_registry():
    for key in KEYS:
        reg("delete", key, "/f")


class Handoff(Case):
    @classmethod
    def setUpClass(cls):
        h.fresh_dir(WORK)
        cls.fix = Fixture("fixture-handoff")
        edition = cls.fix.dir / "edition"
        edition.mkdir()
        (edition / "part-prg01.vpx").write_bytes(b"program part")
        (edition / "prod-tql.vpx").write_bytes(b"product file")
        extra = [edition / "part-prg01.vpx", edition / "prod-tql.vpx"]
        cls.installer = cls.fix.pack(WORK / "tql.exe", extra=extra)
        cls.stale_plain = cls.fix.pack(WORK / "stale.exe", stub=STALE_STUB)
        cls.stale_tql = cls.fix.pack(WORK / "stale-tql.exe", extra=extra, stub=STALE_STUB)
        cls.installed = WORK / "installed"
        (cls.installed / "Setup" / "Sfx").mkdir(parents=True)
        shutil.copy(INSTCTL, cls.installed / "Setup" / "instctl.dll")
        clear_registry()
        reg("add", r"HKLM\Software\QUARN Software\Quarn", "/v", "Product", "/d", "tql", "/f")
        reg("add", r"HKLM\Software\QUARN Software\Quarn", "/v", "ProgramFolder", "/d", h.winpath(cls.installed), "/f")

    @classmethod
    def tearDownClass(cls):
        clear_registry()

    def installed_engine(self):
        engine = self.installed / "Setup" / "Sfx" / "quarn.setup"
        shutil.copy(h.FAKE_ENGINE, engine)
        return engine

    def test_refusal(self):
        rows = [("", 0x2000000A, True), ("/msi", 1603, True), ("/silent", 0x2000000A, False)]
        for i, (args, exit_code, box) in enumerate(rows):
            with self.subTest(args=args):
                record = WORK / f"instctl{i}.txt"
                run = self.run_row(f"refuse{i}", self.installer, args,
                                   {"INSTCTL_STATUS": "0x2000000a", "INSTCTL_RECORD": h.winpath(record)})
                self.assertEqual(run.exit, exit_code)
                self.assertEqual(run.boxes, [("Setup Selfextract", REFUSAL)] if box else [])
                self.assertEqual(run.records, [])  # no engine ran
                self.assertTrue(record.read_text().startswith("wide\t"))

    def test_handed_over(self):
        engine = self.installed_engine()
        run = self.run_row("handed", self.installer, "/silent", {"INSTCTL_RETURN": "0", "FAKE_ENGINE_EXIT": "0x20000000"})
        self.assertEqual(run.exit, 0x20000000)
        self.assertEqual(len(run.records), 1)
        rec = run.records[0]
        self.assertEqual(rec["module"].upper(), h.winpath(engine).upper())
        self.assertTrue(rec["cmdline"].endswith(" /spawnfordeleter"), rec["cmdline"])
        self.assertFalse(engine.exists())  # deleted after the attempt

    def test_no_library_no_handoff(self):
        lib = self.installed / "Setup" / "instctl.dll"
        lib.rename(lib.with_suffix(".off"))
        try:
            run = self.run_row("nolib", self.installer, "/silent", {"FAKE_ENGINE_EXIT": "0x20000000"})
        finally:
            lib.with_suffix(".off").rename(lib)
        self.assertEqual(run.exit, 0x20000000)
        self.assertNotIn("spawnfordeleter", run.records[0]["cmdline"])
        self.assertIn("_qu_sfx.tm~", run.records[0]["module"])

    def test_stale_build_adds_inet(self):
        rows = [(self.stale_plain, " /inet", {}),
                (self.stale_tql, " /spawnfordeleter /inet", {"INSTCTL_RETURN": "0"}),
                (self.installer, " /spawnfordeleter", {"INSTCTL_RETURN": "0"})]  # a fresh build: no /inet
        for i, (installer, tail, env) in enumerate(rows):
            with self.subTest(installer=installer.name):
                self.installed_engine()
                run = self.run_row(f"stale{i}", installer, "", {**env, "FAKE_ENGINE_EXIT": "0x20000000"})
                self.assertEqual(run.exit, 0x20000000)
                cmdline = run.records[0]["cmdline"]
                self.assertTrue(cmdline.endswith('/sfxname "setup_qu_free"' + tail), cmdline)


if __name__ == "__main__":
    unittest.main(verbosity=2)
