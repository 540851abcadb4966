"""The installer's version resource, filled by pack's branding options and
read back by Windows itself (GetFileVersionInfoW and VerQueryValueW, in
tests/support/verinfo.exe): the values as given, the signature still good,
the installer still running its engine."""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402

WORK = h.WIN / "branding"
VERINFO = h.WIN / "tests" / "support" / "verinfo.exe"
FIELDS = {"--product-name": "Quarn Ünïcode ✓", "--product-version": "2.1.300.7", "--company": "Quarn Software GmbH",
          "--description": "Quarn setup", "--copyright": "© 2026 Quarn Software"}


def read_back(path):
    done = subprocess.run(["wine", str(VERINFO), h.winpath(path)], capture_output=True, env=h.wine_env(), timeout=120)
    lines = done.stdout.decode("utf-8").splitlines()
    return done.returncode, dict(line.rstrip("\r").split("\t", 1) for line in lines if "\t" in line)


class Branding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = h.fresh_dir(WORK)
        (cls.work / "readme.txt").write_text("product\n")

    def pack(self, name, *options, check=True):
        return h.sfxtool("pack", "--stub", h.STUB, "--engine", h.FAKE_ENGINE, "--key", h.KEYS / "dev-private.pem",
                         *h.COUNTERSIGN, "--time", "2024-01-01", "-o", self.work / name, *options, self.work / "readme.txt",
                         check=check)

    def test_windows_reads_what_pack_wrote(self):
        options = [word for pair in FIELDS.items() for word in pair]
        self.pack("branded.exe", *options)
        status, values = read_back(self.work / "branded.exe")
        self.assertEqual(status, 0)
        self.assertEqual(values, {
            "fixed": "2.1.300.7", "CompanyName": FIELDS["--company"], "FileDescription": FIELDS["--description"],
            "FileVersion": "2.1.300.7", "LegalCopyright": FIELDS["--copyright"],
            "ProductName": FIELDS["--product-name"], "ProductVersion": "2.1.300.7"})
        h.sfxtool("verify", "-k", h.KEYS / "dev-public.pem", self.work / "branded.exe")
        run = h.run_installer(self.work / "branded.exe", "/silent")
        self.assertEqual(run.exit, 0, run.boxes)

    def test_unbranded_stub_and_installer_are_blank(self):
        self.pack("plain.exe")
        for path in (h.STUB, self.work / "plain.exe"):
            with self.subTest(path=path.name):
                status, values = read_back(path)
                self.assertEqual(status, 0)
                self.assertEqual(values["fixed"], "0.0.0.0")
                self.assertEqual({k: v for k, v in values.items() if k != "fixed"},
                                 dict.fromkeys(["CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                                                "ProductName", "ProductVersion"], ""))

    def test_refusals(self):
        # options, words of the message; nothing written
        cases = [
            (["--product-version", "1.2.3.4.5"], "not up to four numbers"),
            (["--product-version", "1.65536"], "not up to four numbers"),
            (["--product-version", "1..2"], "not up to four numbers"),
            (["--description", "x" * 800], "shorten them by"),
        ]
        for options, words in cases:
            with self.subTest(options=options[0] + " " + options[1][:20]):
                result = self.pack("refused.exe", *options, check=False)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertFalse((self.work / "refused.exe").exists())


if __name__ == "__main__":
    unittest.main()
