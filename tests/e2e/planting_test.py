"""DLL planting: a DLL put beside an installer (a Downloads folder) must not be
loaded by the stub.

What this proves, and what it cannot:
- The stub imports only DLLs that Windows lists as known DLLs, which Windows
  loads from the system folder whatever lies beside the program; so nothing
  can be planted before wWinMain sets the DLL search to the system folder.
  This is read from the stub's import table; Wine has no known-DLL list, so a
  run under Wine cannot show it.
- Wine loads its own built-in DLL for a system DLL name even when a file of
  that name lies beside the program, so by default a planted DLL is never
  loaded and a run proves nothing. The runs therefore ask Wine to prefer a
  native DLL for the planted names (WINEDLLOVERRIDES "name=n,b"), which is
  how Windows treats a DLL that is not a known DLL: the first file found on
  the search path wins.
- A control stub, the same program without its first step (setting the DLL
  search to the system folder), loads planted DLLs under that setting: the
  one the common controls load as they start (uxtheme.dll) and the one the
  progress animation loads (msvfw32.dll). So the planted names are ones the
  stub's own run looks for, and the test can see a load.
- The real stub loads none of them. What Windows itself loads while it starts
  a process, and what Wine's own libraries load by full path, is outside what
  a run under Wine can show."""
import shutil
import struct
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import e2e_test as e2e  # noqa: E402
import harness as h  # noqa: E402

WORK = h.WIN / "e2e" / "planting"
CONTROL_STUB = h.WIN / "tests" / "e2e" / "sfxstub_nodlldirs.exe"
PLANTED = h.WIN / "tests" / "e2e" / "planted.dll"
# DLLs the stub's run loads after it starts (not known DLLs on Windows), and
# comctl32.dll, which the manifest takes from the side-by-side store.
PLANT_NAMES = ["uxtheme", "msvfw32", "msrle32", "winmm", "msacm32", "dwmapi", "comctl32"]
# Windows' known DLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
KNOWN_DLLS = {"advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
              "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
              "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
              "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
              "user32.dll", "wldap32.dll", "ws2_32.dll"}


def imported_dlls(path):
    """Names in a PE32 image's import directory."""
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 60)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = pe + 24
    table = optional + struct.unpack_from("<H", data, pe + 20)[0]
    import_rva = struct.unpack_from("<I", data, optional + 96 + 8)[0]

    def offset(rva):
        for i in range(sections):
            va, raw_size, raw = struct.unpack_from("<III", data, table + 40 * i + 12)
            if va <= rva < va + raw_size:
                return rva - va + raw
        raise ValueError(f"RVA {rva:#x} outside the sections")

    names, at = [], offset(import_rva)
    while True:
        name_rva = struct.unpack_from("<I", data, at + 12)[0]
        if name_rva == 0:
            return names
        start = offset(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode().lower())
        at += 20


class Planting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fix = e2e.Fixture("planting-fixture")

    def test_stub_imports_only_known_dlls(self):
        imports = imported_dlls(h.STUB)
        self.assertIn("kernel32.dll", imports)
        self.assertEqual(sorted(set(imports) - KNOWN_DLLS), [])

    def test_user32_is_not_imported(self):
        # It loads at its first call (a delay-load library), so a /silent run,
        # which shows nothing, never loads it nor what Wine maps with it.
        self.assertNotIn("user32.dll", imported_dlls(h.STUB))

    def run_planted(self, name, stub):
        folder = h.fresh_dir(WORK / name)
        (folder / "temp").mkdir()
        installer = self.fix.pack(folder / "setup.exe", stub=stub)
        for dll in PLANT_NAMES:
            shutil.copyfile(PLANTED, folder / f"{dll}.dll")
        overrides = "mscoree,mshtml=;" + ",".join(PLANT_NAMES) + "=n,b"
        run = h.run_installer(installer, "", {"TEMP": h.winpath(folder / "temp"), "FAKE_ENGINE_EXIT": "0x20000000"},
                              wine_vars={"WINEDLLOVERRIDES": overrides})
        self.assertEqual(run.exit, 0x20000000, name)
        self.assertEqual(list((folder / "temp").iterdir()), [], name)
        return {p.name[:-len(".dll.loaded")] for p in folder.glob("*.dll.loaded")}

    def test_planted_dlls_are_not_loaded(self):
        loaded_by_control = self.run_planted("control", CONTROL_STUB)
        self.assertTrue({"uxtheme", "msvfw32"} <= loaded_by_control,
                        f"the control loaded {sorted(loaded_by_control)}: the test could not see a planted load")
        self.assertEqual(self.run_planted("stub", h.STUB), set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
