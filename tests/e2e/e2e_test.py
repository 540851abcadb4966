"""Whole installers, made by sfxtool, run under Wine from the signature check
to the engine's exit code."""
import ctypes
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import harness as h  # noqa: E402
import sfxedit  # noqa: E402

WORK = h.WIN / "e2e"
TIME = 1300000000
STATE0 = ("opening the self-extract archive\n\nTry to download setup file again.\n"
          "If you use Internet Explorer, clear it's cache before downloading:\n"
          "Start->Control Panel->Internet Options and Delete Temporary Internet Files.")
WS_RE = r"[A-Z]:\\[^\"]*\\_qu_sfx\.tm~[a-z]\d{5}"
STUB_DOC = (Path(__file__).resolve().parents[2] / "docs" / "stub.md").read_text(encoding="utf-8")


def box_text(code, text):
    return f"An error {code} ({code & 0xFFFFFFFF:08X}) has occured.\nLast performed operation was:\n{text}\n\n"


def read_records(path):
    """The fake engine's records: one dict a run."""
    records, cur = [], None
    if not Path(path).exists():
        return records
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        f = line.split("\t")
        if f[0] == "cmdline":
            cur = {"cmdline": f[1], "files": {}}
        elif f[0] == "file" and cur is not None:
            cur["files"][f[1]] = int(f[2])
        elif f[0] == "end" and cur is not None:
            records.append(cur)
            cur = None
        elif cur is not None and len(f) > 1:
            cur[f[0]] = f[1]
    return records


class Fixture:
    """A product (a few files and a text file), keys, and installers of it."""

    def __init__(self, name="fixture"):
        self.dir = h.fresh_dir(WORK / name)
        self.product = self.dir / "product"
        self.product.mkdir()
        rnd = Random(7)
        (self.product / "alpha.bin").write_bytes(rnd.bytes(150000))
        (self.product / "empty.dat").write_bytes(b"")
        (self.product / "beta.lzm").write_bytes(b"compressible " * 5000)
        (self.product / "servers.def").write_bytes(b"[servers]\r\nmain=one\r\n")
        self.key = h.KEYS / "dev-private.pem"
        self.other_key = self.dir / "other"
        # An argument list: a checkout path with spaces stays one word.
        subprocess.run([str(h.ROOT / "scripts" / "make-dsa-key.sh"), str(self.other_key)], check=True,
                       capture_output=True)
        self.other_key = Path(f"{self.other_key}-private.pem")
        self.engine = h.FAKE_ENGINE

    def pack(self, out, engine=None, key=None, extra=(), stub=None, countersign=h.COUNTERSIGN):
        args = ["pack", "--stub", stub or h.STUB, "--engine", engine or self.engine,
                "--key", key or self.key, *countersign, "-o", out, "--time", TIME, "--sfx-name", "setup_qu_free",
                "--lzma", self.product / "beta.lzm", "--text", self.product / "servers.def",
                self.product / "alpha.bin", self.product / "empty.dat", *extra]
        h.sfxtool(*args)
        return Path(out)


class Random:
    def __init__(self, seed):
        self.state = seed

    def bytes(self, n):
        out = bytearray(n)
        for i in range(n):
            self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
            out[i] = self.state >> 16 & 0xFF
        return bytes(out)


FIX = None


def setUpModule():
    global FIX
    FIX = Fixture()
    (FIX.dir / "good").mkdir()
    FIX.good = FIX.pack(FIX.dir / "good" / "setup.exe")


class Case(unittest.TestCase):
    def run_row(self, name, installer, args="", env=None, watch_class=None):
        row = h.fresh_dir(WORK / name)
        temp = row / "temp"
        temp.mkdir()
        record = row / "record.txt"
        snap = row / "snap"
        all_env = {"TEMP": h.winpath(temp), "FAKE_ENGINE_RECORD": h.winpath(record),
                   "FAKE_ENGINE_SNAPSHOT": h.winpath(snap)}
        all_env.update(env or {})
        run = h.run_installer(installer, args, all_env, watch_class=watch_class)
        run.records = read_records(record)
        run.temp = temp
        run.snap = snap
        self.assertFalse(run.timeout, name)
        self.assertEqual(list(temp.iterdir()), [], f"{name}: workspace left in TEMP")
        return run


class GoodRun(Case):
    def test_engine_gets_its_command_line_and_every_file(self):
        run = self.run_row("good", FIX.good, env={"FAKE_ENGINE_EXIT": "0x20000000"})
        self.assertEqual(run.exit, 0x20000000)
        self.assertEqual(run.boxes, [])
        self.assertEqual(len(run.records), 1)
        rec = run.records[0]
        m = re.fullmatch(r'"(' + WS_RE + r')\\quarn\.setup" /sfx /sfxstorage "(' + WS_RE +
                         r')" /GetEdition:free /brandcode "A"  /srcpath "([^"]*)" /sfxname "setup_qu_free"',
                         rec["cmdline"])
        self.assertIsNotNone(m, rec["cmdline"])
        self.assertEqual(m.group(1), m.group(2))
        self.assertTrue(m.group(1).upper().startswith(h.winpath(run.temp).upper() + "\\"), m.group(1))
        # The stub passes its folder in short form: a checkout under a long
        # folder name ("setup-selfextract", "Long Folder.With Dots") differs.
        self.assertEqual(m.group(3), h.short_path(FIX.good.parent))
        files = rec["files"]
        for name in ("setup.ovr", "quarn.setup", "setupUI.dll", "alpha.bin", "empty.dat", "beta.lzm",
                     "servers.def"):
            self.assertIn(name, files)
        engine = h.FAKE_ENGINE.read_bytes()
        self.assertEqual((run.snap / "setup.ovr").read_bytes(), engine)
        self.assertEqual((run.snap / "quarn.setup").read_bytes(), engine)
        self.assertEqual((run.snap / "servers.def").read_bytes()[:21], b"[servers]\r\nmain=one\r\n")
        # Stored entries are written as stored: compare with what extract gives.
        out = h.fresh_dir(WORK / "good-extract")
        h.sfxtool("extract", "-o", out, FIX.good)
        for name in ("alpha.bin", "empty.dat", "beta.lzm", "servers.def"):
            self.assertEqual((run.snap / name).read_bytes(), (out / name).read_bytes(), name)
            self.assertEqual(int((run.snap / name).stat().st_mtime), TIME, name)


class Switches(Case):
    def test_boxes_and_exit_codes(self):
        tampered = WORK / "switch-tampered.exe"
        data = bytearray(FIX.good.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered.write_bytes(data)
        rows = [
            # args, engine exit, installer, expected exit, box expected
            ("/silent", "5", FIX.good, 5, None),
            ("/verysilent", "5", tampered, 1006, None),
            ("/silent", "5", tampered, 1006, None),
            ("/oem", "5", tampered, 1006, box_text(1006, STATE0)),
            ("/msi", "5", tampered, 1603, box_text(1006, STATE0)),
            ("/msi", "0x20000000", FIX.good, 0, None),
            ("/msi", "0", FIX.good, 0, None),
            ("/msi", "1223", FIX.good, 1602, None),
            ("/msi", "5", FIX.good, 1603, None),
            # Asked to run again, but the engine file is gone: the start fails in
            # state 3 with ERROR_FILE_NOT_FOUND, mapped like any other failure.
            ("/msi", "0x20000010", FIX.good, 1603, box_text(2, "spawning")),
            ("", "1223", FIX.good, 1223, None),
            ("x/msix", "1223", FIX.good, 1602, None),  # a switch is a substring anywhere
        ]
        for i, (args, code, installer, exit_code, box) in enumerate(rows):
            with self.subTest(args=args, code=code, installer=installer.name):
                run = self.run_row(f"switch{i}", installer, args, {"FAKE_ENGINE_EXIT": code})
                self.assertEqual(run.exit, exit_code)
                self.assertEqual(run.boxes, [("Setup Selfextract", box)] if box else [])

    def test_user_command_line_reaches_the_engine(self):
        run = self.run_row("cmdline", FIX.good, "/silent %TMPPATH% x")
        self.assertIn('/brandcode "A" /silent %TMPPATH% x /srcpath', run.records[0]["cmdline"])


class ProgressWindow(Case):
    def test_shown_while_extracting_unless_quiet(self):
        big = FIX.dir / "big"
        big.mkdir(exist_ok=True)
        (big / "payload.bin").write_bytes(Random(3).bytes(1 << 20) * 24)
        installer = FIX.pack(WORK / "big.exe", extra=[big / "payload.bin"])
        for args, shown in [("", True), ("/silent", False), ("/oem", False), ("/msi", False)]:
            with self.subTest(args=args):
                run = self.run_row(f"window{args.strip('/')}", installer, args,
                                   {"FAKE_ENGINE_EXIT": "0x20000000"}, watch_class="AniProgressClass")
                self.assertEqual(run.windows, ["AniProgressClass"] if shown else [])
                # Gone before the engine's first thread ran.
                self.assertEqual(run.records[0]["progress_windows"], "0")


class Retries(Case):
    def test_three_runs_while_the_engine_asks(self):
        run = self.run_row("retry3", FIX.good, "/silent",
                           {"FAKE_ENGINE_EXIT": "0x20000010", "FAKE_ENGINE_RESTORE": "*", "FAKE_ENGINE_RESTORE_RUNS": "2"})
        self.assertEqual(len(run.records), 3)
        self.assertEqual(run.exit, 0x20000010)

    def test_a_deleted_engine_cannot_start_again(self):
        # The failed start's own error, ERROR_FILE_NOT_FOUND, not a success.
        run = self.run_row("retry-gone", FIX.good, "", {"FAKE_ENGINE_EXIT": "0x20000010"})
        self.assertEqual(len(run.records), 1)
        self.assertEqual(run.boxes, [("Setup Selfextract", box_text(2, "spawning"))])
        self.assertEqual(run.exit, 2)
        # docs/stub.md says so, and no longer that a failed start exits 0.
        self.assertIn("the Windows error of the start, never 0: 2 (ERROR_FILE_NOT_FOUND)",
                      " ".join(STUB_DOC.split()))
        self.assertIn("| 0 | success | the engine ran and returned 0 |", STUB_DOC)


class FileSwap:
    """Renames replacement over path once the stub has made its workspace in
    temp: at once (before the stub opens its own file), or at the next open
    of path (the stub's own open). Timed by inotify events, not a clock."""

    IN_OPEN, IN_CREATE = 0x20, 0x100

    def __init__(self, path, replacement, temp, at_open):
        self.path, self.replacement, self.at_open, self.swapped = Path(path), Path(replacement), at_open, False
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(0)
        self.file_watch = libc.inotify_add_watch(self.fd, str(self.path).encode(), self.IN_OPEN)
        self.temp_watch = libc.inotify_add_watch(self.fd, str(temp).encode(), self.IN_CREATE)
        if min(self.fd, self.file_watch, self.temp_watch) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.thread = threading.Thread(target=self.watch, daemon=True)

    def events(self):
        while True:
            data = os.read(self.fd, 65536)
            pos = 0
            while pos < len(data):
                wd, mask, _, length = struct.unpack_from("iIII", data, pos)
                yield wd, mask
                pos += 16 + length

    def watch(self):
        workspace = False
        try:
            for wd, mask in self.events():
                if wd == self.temp_watch and mask & self.IN_CREATE:
                    workspace = True
                if workspace and (not self.at_open or (wd == self.file_watch and mask & self.IN_OPEN)):
                    os.replace(self.replacement, self.path)
                    self.swapped = True
                    return
        except OSError:
            return  # closed before the swap

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        os.close(self.fd)
        self.thread.join(5)


class Autorun(Case):
    def test_copy_runs_from_the_workspace(self):
        # The copy gets what follows "/Autorun"; the engine sees it as
        # %CMDLINE%. The copy's exit code is the run's; the copy maps it for
        # /msi itself, since it gets that switch too.
        rows = [("/Autorun", '/brandcode "A"  /srcpath', "0x20000000", 0x20000000),
                ("/Autorun /silent x", '/brandcode "A" /silent x /srcpath', "0x20000000", 0x20000000),
                ("/Autorun /silent", '/brandcode "A" /silent /srcpath', "5", 5),
                ("/Autorun /msi", '/brandcode "A" /msi /srcpath', "1223", 1602),
                ("/Autorun /msi", '/brandcode "A" /msi /srcpath', "0x20000000", 0)]
        for i, (args, expected, engine_exit, exit_code) in enumerate(rows):
            with self.subTest(args=args, engine_exit=engine_exit):
                run = self.run_row(f"autorun{i}", FIX.good, args, {"FAKE_ENGINE_EXIT": engine_exit})
                self.assertEqual(run.exit, exit_code)
                self.assertEqual(len(run.records), 1)
                self.assertIn(expected, run.records[0]["cmdline"])
        self.assertIn("the copy's exit code is the installer's (the copy, which gets the same switches, maps it "
                      "for `/msi`)", STUB_DOC)

    def test_a_damaged_file_is_refused_before_any_copy(self):
        # A bit of the archive, not of the stub's own machine code: code that
        # runs damaged (the check's, or the decoder's that runs beside it)
        # can do anything, and no check inside the file can catch it.
        damaged = bytearray(FIX.good.read_bytes())
        damaged[len(damaged) // 2] ^= 1
        path = WORK / "autorun-damaged.exe"
        path.write_bytes(damaged)
        for args, exit_code in [("/Autorun /silent", 1006), ("/Autorun /silent /msi", 1603)]:
            with self.subTest(args=args):
                run = self.run_row("autorun-damaged", path, args, {"FAKE_ENGINE_EXIT": "0x20000000"})
                self.assertEqual(run.exit, exit_code)
                self.assertEqual(run.records, [])
        self.assertIn("a file that does not verify exits 1006 before any copy", STUB_DOC)

    def test_a_file_swapped_for_another_program_is_never_run(self):
        # Another program is renamed over the installer once the stub runs.
        # At the stub's own open, the stub holds the original and copies what
        # it verified through that handle: the real engine runs. When the
        # workspace appears (the rename races the stub's open), the stub
        # either holds the original or opens the other program, which does
        # not verify (1006). The other program never starts.
        rows = [("at the stub's own open", True, (0x20000000,)), ("when the workspace appears", False, (0x20000000, 1006))]
        for what, at_open, exit_codes in rows:
            with self.subTest(what):
                row = h.fresh_dir(WORK / ("autorun-swap-" + str(at_open)))
                installer, other, temp, record = row / "setup.exe", row / "other.exe", row / "temp", row / "record.txt"
                temp.mkdir()
                shutil.copyfile(FIX.good, installer)
                shutil.copyfile(h.FAKE_ENGINE, other)
                with FileSwap(installer, other, temp, at_open) as swap:
                    run = h.run_installer(installer, "/Autorun /silent",
                                          {"TEMP": h.winpath(temp), "FAKE_ENGINE_RECORD": h.winpath(record),
                                           "FAKE_ENGINE_EXIT": "0x20000000"})
                self.assertTrue(swap.swapped)
                self.assertIn(run.exit, exit_codes)
                records = read_records(record)
                # The real engine runs as quarn.setup; the other program,
                # started from the workspace, would be named setup.exe.
                self.assertEqual([r["module"].rsplit("\\", 1)[-1] for r in records],
                                 ["quarn.setup"] * (run.exit == 0x20000000))


class Refused(Case):
    def test_bad_installers_end_in_state_zero(self):
        base = FIX.good.read_bytes()
        tampered = bytearray(base)
        tampered[200] ^= 0x40
        inst = sfxedit.Installer(base)
        body = base[:-48]
        traversing = sfxedit.Installer(base)
        files = traversing.files()
        files[0] = (b"..\\evil.bin",) + files[0][1:]
        traversing.set_files(files)
        rows = [
            ("tampered", bytes(tampered)),
            ("wrong-key", sfxedit.signed(body, str(FIX.other_key))),
            ("digest", sfxedit.digest_closed(body)),
            ("traversing", traversing.build(str(FIX.key))),
            ("resigned-ok", inst.build(str(FIX.key))),  # control: the rewriter itself is sound
        ]
        for name, data in rows:
            with self.subTest(name=name):
                path = WORK / f"refused-{name}.exe"
                path.write_bytes(data)
                run = self.run_row(f"refused-{name}", path, "", {"FAKE_ENGINE_EXIT": "0x20000000"})
                if name == "resigned-ok":
                    self.assertEqual(run.exit, 0x20000000)
                    continue
                self.assertEqual(run.exit, 1006)
                self.assertEqual(run.boxes, [("Setup Selfextract", box_text(1006, STATE0))])
                self.assertEqual(run.records, [])
                self.assertFalse((WORK / "evil.bin").exists())


class Countersignature(Case):
    """The countersignature on the real stub: each way it fails under a sound
    outer signature (re-signed with the trusted DSA key, as an MD5 collision
    leaves it) is refused with 1006 and the download box, before anything is
    written, and verify refuses it too."""

    ORDER = bytes.fromhex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551")
    NO_COUNTERSIGN_STUB = h.WIN / "tests" / "e2e" / "sfxstub_nocountersign.exe"

    @staticmethod
    def block_at(data):
        return len(data) - 48 - 20 - 108

    @staticmethod
    def resigned(data):
        return sfxedit.signed(bytes(data[:-48]), str(FIX.key))

    def assert_runs(self, name, path):
        run = self.run_row(f"countersign-{name}", path, "/silent", {"FAKE_ENGINE_EXIT": "0x20000000"})
        self.assertEqual(run.exit, 0x20000000, f"{name}: {run.boxes}")
        self.assertEqual(len(run.records), 1, name)

    def assert_refused(self, name, data):
        path = WORK / f"countersign-{name}.exe"
        path.write_bytes(data)
        run = self.run_row(f"countersign-{name}", path, "", {"FAKE_ENGINE_EXIT": "0x20000000"})
        self.assertEqual(run.exit, 1006, name)
        self.assertEqual(run.boxes, [("Setup Selfextract", box_text(1006, STATE0))], name)
        self.assertEqual(run.records, [], name)
        # The outer signature holds; verify names the countersignature.
        verify = h.sfxtool("verify", path, check=False)
        self.assertEqual(verify.returncode, 1, name)
        self.assertIn("countersignature", verify.stderr, name)
        self.assertIn("verified by the stub's key", verify.stdout, name)

    def test_refusals(self):
        good = FIX.good.read_bytes()
        at = self.block_at(good)
        self.assertEqual(good[at + 100:at + 108], b"KORECsg1")

        def changed(offset, new):
            data = bytearray(good)
            data[at + offset:at + offset + len(new)] = new
            return self.resigned(data)

        def flipped(offset, bit):
            return changed(offset, bytes([good[at + offset] ^ bit]))

        # The block moved in front of the directory, the self-extract trailer
        # pointing at the directory's new place.
        directory = int.from_bytes(good[-68:-64], "little")
        moved = (good[:directory] + good[at:at + 108] + good[directory:at] +
                 (directory + 108).to_bytes(4, "little") + good[-64:-48])
        other = FIX.dir / "countersign-other"
        h.sfxtool("keygen", "--force", "--type", "p256", other)
        rows = [
            ("no-block", FIX.pack(WORK / "cs-bare.exe", extra=["--allow-untrusted-key"], countersign=[]).read_bytes()),
            ("untrusted-key", FIX.pack(WORK / "cs-untrusted.exe", extra=["--allow-untrusted-key"],
                                       countersign=["--countersign-key", f"{other}-private.pem"]).read_bytes()),
            ("r-bit", flipped(36 + 7, 0x10)),
            ("s-bit", flipped(68 + 31, 0x01)),
            ("fingerprint-bit", flipped(4 + 12, 0x80)),
            ("magic-bit", flipped(100, 0x01)),
            ("r-zero", changed(36, bytes(32))),
            ("s-zero", changed(68, bytes(32))),
            ("r-is-n", changed(36, self.ORDER)),
            ("s-is-n", changed(68, self.ORDER)),
            ("not-where-the-trailer-says", self.resigned(moved + good[-48:])),
        ]
        for name, data in rows:
            with self.subTest(name=name):
                self.assert_refused(name, data)

    def test_collision_twin(self):
        # Two installers that differ in one byte of one entry; the first's
        # bytes with the second's block keep every DSA signature (the outer
        # one re-signed) and fail; each twin runs on its own.
        twins = []
        for n, text in enumerate((b"[servers]\r\nmain=one\r\n", b"[servers]\r\nmain=two\r\n")):
            source = FIX.dir / f"twin{n}" / "servers.def"
            source.parent.mkdir(exist_ok=True)
            source.write_bytes(text)
            out = WORK / f"twin{n}.exe"
            h.sfxtool("pack", "--stub", h.STUB, "--engine", FIX.engine, "--key", FIX.key, *h.COUNTERSIGN, "-o", out,
                      "--time", TIME, "--sfx-name", "setup", "--text", source)
            twins.append(out)
            self.assert_runs(f"twin{n}", out)
        first, second = (p.read_bytes() for p in twins)
        self.assertEqual(len(first), len(second))
        at = self.block_at(first)
        twin = self.resigned(first[:at] + second[at:at + 108] + first[at + 108:])
        self.assertEqual(h.sfxtool("verify", "--signature-only", "-k", h.KEYS / "dev-public.pem",
                                   WORK / "twin0.exe").returncode, 0)
        self.assert_refused("twin", twin)

    def test_readers_without_the_requirement(self):
        # An independent reader reads the countersigned installer's directory
        # (it passes over the block); a stub built without the requirement
        # runs it, and runs one without the block.
        listing = [e["name"] for e in json.loads(h.sfxtool("list", "--json", FIX.good).stdout)["entries"]]
        names = sorted(n.decode("latin-1") for n, *_ in sfxedit.Installer(FIX.good.read_bytes()).files())
        self.assertEqual(names, sorted(listing))
        for name, countersign in (("optional-with", h.COUNTERSIGN), ("optional-without", [])):
            with self.subTest(name=name):
                path = FIX.pack(WORK / f"cs-{name}.exe", stub=self.NO_COUNTERSIGN_STUB, countersign=countersign)
                self.assert_runs(name, path)


class WorkspaceAccess(Case):
    def test_no_access_for_other_users(self):
        # Wine keeps no access list on a folder: it maps it onto Unix
        # permissions, so what shows here is the mode. The engine leaves a
        # folder in the workspace, which the stub (removing files only) then
        # leaves in place to be looked at. The bits are read, not tried: CI
        # runs as root, which no mode stops.
        row = h.fresh_dir(WORK / "workspace-access")
        temp = row / "temp"
        temp.mkdir()
        temp.chmod(0o777)
        run = h.run_installer(FIX.good, "/silent", {"TEMP": h.winpath(temp), "FAKE_ENGINE_EXIT": "0x20000000",
                                                    "FAKE_ENGINE_SUBFOLDER": "kept"})
        self.assertEqual(run.exit, 0x20000000)
        workspaces = list(temp.iterdir())
        self.assertEqual(len(workspaces), 1)
        workspace = workspaces[0]
        self.assertRegex(workspace.name, r"^_qu_sfx\.tm~[a-z]\d{5}$")
        mode = workspace.stat().st_mode & 0o777
        self.assertEqual(mode & 0o007, 0, f"workspace mode {mode:o}")
        shutil.rmtree(row)


class Failures(Case):
    def test_engine_that_cannot_start(self):
        notexe = FIX.dir / "notexe.txt"
        notexe.write_bytes(b"this is not a program\r\n" * 100)
        path = FIX.pack(WORK / "notexe.exe", engine=notexe)
        run = self.run_row("notexe", path)
        self.assertEqual(run.boxes, [("Setup Selfextract", box_text(193, "spawning"))])  # ERROR_BAD_EXE_FORMAT
        self.assertEqual(run.exit, 193)

    def test_no_workspace_no_run(self):
        # TEMP names a file: no candidate folder can be made under it.
        row = h.fresh_dir(WORK / "no-workspace")
        blocker = row / "blocker"
        blocker.write_bytes(b"a file, not a folder")
        record = row / "record.txt"
        run = h.run_installer(FIX.good, "", {"TEMP": h.winpath(blocker), "FAKE_ENGINE_RECORD": h.winpath(record)})
        self.assertEqual(len(run.boxes), 1)
        code = run.exit
        self.assertNotEqual(code, 0)
        self.assertEqual(run.boxes[0], ("Setup Selfextract", box_text(code, "creating the temporary folder")))
        self.assertFalse(record.exists())
        self.assertEqual(sorted(p.name for p in row.iterdir()), ["blocker"])

    def test_write_into_missing_folder(self):
        inst = sfxedit.Installer(FIX.good.read_bytes())
        files = inst.files()
        files.insert(0, (b"missing\\file.bin",) + files[0][1:])
        inst.set_files(files)
        path = WORK / "missing-folder.exe"
        path.write_bytes(inst.build(str(FIX.key)))
        run = self.run_row("missing-folder", path)
        self.assertEqual(run.boxes, [("Setup Selfextract", box_text(2, "extracting files"))])
        self.assertEqual(run.exit, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
