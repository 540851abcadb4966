"""Hostile installers under Wine: truncated, flipped, re-signed with absurd
lengths and offsets, odd directories and names, and a hostile environment
(a locked file, a missing or read-only TEMP, an engine that crashes or cannot
start). Every row checks the exit code, the stub's box (none under /silent),
that nothing was written beside the installer or into the Wine prefix, and
that no workspace is left in TEMP. Each bad installer is built once."""
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import e2e_test as e2e  # noqa: E402
import harness as h  # noqa: E402
import sfxedit  # noqa: E402

WORK = h.WIN / "e2e" / "hostile"
CAPTION = "Setup Selfextract"
ENGINE_OK = 0x20000000
DRIVE_C = Path(h.wine_env()["WINEPREFIX"]) / "drive_c"
NEAR_LIMITS = [0x7FFFFFFF, 0x80000000, 0xFFFFFFEC, 0xFFFFFFFF]
# What the stub's file layer reports when the path of a 300-character name
# cannot be created.
LONG_NAME_ERROR = 2


def state_box(code, state):
    texts = {-1: "creating the temporary folder", 0: e2e.STATE0, 1: "extracting main exe",
             2: "extracting files", 3: "spawning"}
    return e2e.box_text(code, texts[state])


class Row:
    """One installer and what its run must end with: the exit code, the text
    of the stub's one box (None: no box), how often the engine ran, and an
    optional check of the engine's records."""

    def __init__(self, name, data, exit, box=None, args="", env=None, runs=0, check=None):
        self.name, self.data, self.exit, self.box, self.args = name, data, exit, box, args
        self.env, self.runs, self.check = env or {}, runs, check


def refused(name, data, args="", state=0, code=1006):
    return Row(name, data, code, None if "/silent" in args else state_box(code, state), args)


def ran(name, data, check=None):
    """The engine ran once and its exit code came back."""
    return Row(name, data, ENGINE_OK, runs=1, check=check)


def engine_files(run):
    return set(run.records[0]["files"]) - {"setup.ovr", "quarn.setup", "setupUI.dll"}


class Layout:
    """A sound installer and where its pieces lie, with the edits that make
    bad ones from it. Edits that keep a valid signature sign again with the
    trusted key, so that the stub gets past its check."""

    def __init__(self, data, stub_size, key):
        self.data, self.key, self.stub = data, str(key), stub_size
        self.size = len(data)
        self.outer = self.size - 48             # outer signature trailer
        self.selfext = self.outer - 20          # self-extract trailer
        self.directory = struct.unpack_from("<I", data, self.selfext)[0]
        self.entries = stub_size + 48           # behind the image trailer
        self.engine_offset, self.engine_length = self.installer().main_exe()
        self.files = self.installer().files()

    def installer(self):
        return sfxedit.Installer(self.data)

    def signed(self, body):
        return sfxedit.signed(body, self.key)

    def flipped(self, offset):
        out = bytearray(self.data)
        out[offset] ^= 0x20
        return bytes(out)

    def with_front(self, edit):
        inst = self.installer()
        inst.front = edit(inst.front)
        return inst.build(self.key)

    def with_directory(self, edit):
        inst = self.installer()
        edit(inst)
        return inst.build(self.key)

    def with_files(self, files):
        return self.with_directory(lambda inst: inst.set_files(files))

    def with_first_file(self, name=None, offset=None, length=None):
        n, o, l, t = self.files[0]
        first = (n if name is None else name, o if offset is None else offset, l if length is None else length, t)
        return self.with_files([first] + self.files[1:])

    def with_raw_directory(self, raw):
        return self.installer().build(self.key, package=sfxedit.zlib_package(raw))

    def with_engine_header(self, unpacked=None, packed=None):
        def edit(front):
            out = bytearray(front)
            at = self.engine_offset + 16
            old = struct.unpack_from("<II", out, at)
            struct.pack_into("<II", out, at, old[0] if unpacked is None else unpacked,
                             old[1] if packed is None else packed)
            return bytes(out)
        return self.with_front(edit)


def rows_truncated(lay):
    d = lay.data
    mid_directory = (lay.directory + lay.selfext) // 2
    rows = [refused(f"cut-{name}", d[:at]) for name, at in [
        ("outer-magic", lay.size - 1), ("outer-signature", lay.size - 20), ("outer-whole", lay.outer),
        ("selfext", lay.selfext + 10), ("directory", mid_directory), ("directory-start", lay.directory),
        ("entry", lay.entries + 100), ("image-trailer", lay.stub + 20), ("stub-only", lay.stub)]]
    rows.append(refused("stub-and-bare-magic", d[:lay.stub] + bytes(40) + sfxedit.SIGND))
    # Cut and signed again: the signature passes, the layout does not.
    rows += [refused(f"resigned-cut-{name}", lay.signed(body)) for name, body in [
        ("no-selfext", d[:lay.selfext]),
        ("selfext", d[:lay.selfext + 10]),
        ("directory", d[:mid_directory] + d[lay.selfext:lay.outer]),
        ("entries", d[:lay.entries + 100] + d[lay.entries + 200:lay.outer])]]
    # The directory found again, but every entry behind the cut lies 100 bytes
    # before where the directory says: "CMDP" no longer points at a package.
    rows.append(refused("resigned-shifted-entries",
                        lay.with_front(lambda f: f[:lay.entries + 100] + f[lay.entries + 200:]), state=1))
    return rows


def rows_flipped(lay):
    regions = [("stub", 0x60), ("image-trailer", lay.stub + 10), ("entry", lay.entries + 50),
               ("engine", lay.engine_offset + 30), ("directory", lay.directory + 30),
               ("directory-trailer", lay.selfext - 20), ("selfext-offset", lay.selfext + 1),
               ("selfext-magic", lay.selfext + 10), ("outer-signature", lay.outer + 10),
               ("outer-magic", lay.size - 3)]
    rows = [refused(f"flip-{name}", lay.flipped(at)) for name, at in regions]
    rows.append(refused("flip-entry-silent", lay.flipped(lay.entries + 50), "/silent"))
    rows.append(refused("flip-entry-msi", lay.flipped(lay.entries + 50), "/msi"))
    rows[-1].exit = 1603
    return rows


def rows_limits(lay):
    rows = []
    for v in NEAR_LIMITS:
        inst = lay.installer()
        raw = inst.raw_directory()
        rows += [
            refused(f"selfext-offset-{v:08x}", inst.build(lay.key, directory_offset=v)),
            refused(f"directory-unpacked-{v:08x}", inst.build(lay.key, package=sfxedit.zlib_package(raw, unpacked=v))),
            refused(f"directory-packed-{v:08x}", inst.build(lay.key, package=sfxedit.zlib_package(raw, packed=v))),
            # The engine's pointer and its package are read in state 1.
            refused(f"cmdp-offset-{v:08x}", lay.with_directory(
                lambda i, v=v: i.set_main_exe(v, lay.engine_length)), state=1),
            refused(f"cmdp-length-{v:08x}", lay.with_directory(
                lambda i, v=v: i.set_main_exe(lay.engine_offset, v)), state=1),
            refused(f"engine-unpacked-{v:08x}", lay.with_engine_header(unpacked=v), state=1),
            refused(f"engine-packed-{v:08x}", lay.with_engine_header(packed=v), state=1),
            # An entry: a length no memory holds fails with 8 in state 2.
            refused(f"ptrl-length-{v:08x}", lay.with_first_file(length=v), state=2, code=8),
        ]
        if v >= 0x80000000:
            # Offsets the file layer's signed seek cannot reach are refused.
            rows.append(refused(f"ptrl-offset-{v:08x}", lay.with_first_file(offset=v), state=2))
    # Below 2^31 an offset past the end reads as zeros (the layer's rule for
    # entries that run past the end of the file).
    name = lay.files[0][0].decode()
    rows.append(ran("ptrl-offset-7fffffff", lay.with_first_file(offset=0x7FFFFFFF),
                    check=lambda t, run: t.assertEqual(run.records[0]["files"][name], lay.files[0][2])))
    rows.append(refused("engine-unpacked-0", lay.with_engine_header(unpacked=0), state=1))
    return rows


def rows_directory(lay):
    inst = lay.installer()
    files = lay.files
    head = b"".join(sfxedit.chunk(t, p) for t, p in inst.chunks if t != b"LIST")

    def file_chunk(name, offset, length, t):
        return sfxedit.chunk(b"FILE", sfxedit.chunk(b"NAME", name) + sfxedit.chunk(b"PTRL", struct.pack("<III", offset, length, t)))

    deep = file_chunk(b"deep.bin", *files[0][1:])
    for _ in range(2000):
        deep = sfxedit.chunk(b"LIST", deep)
    # A FILE whose length runs past its LIST: it and what follows are skipped.
    overlong = file_chunk(*files[0]) + b"FILE" + struct.pack("<I", 0x7FFFFFF0) + file_chunk(*files[1])
    servers = [f for f in files if f[0] == b"servers.def"][0]
    many = [(b"f%05d.txt" % i,) + servers[1:] for i in range(10000)]
    overlapping = [(b"one.bin", files[0][1], 1000, 0), (b"two.bin", files[0][1] + 10, 1000, 0)]
    first = files[0][0].decode()

    def template(i):
        i.chunks = [(t, b"x" * 300 if t == b"CMDL" else p) for t, p in i.chunks]

    return [
        # Only a LIST at the top holds entries: nesting of any depth is skipped.
        ran("nested-lists", lay.with_raw_directory(head + sfxedit.chunk(b"LIST", deep)),
            check=lambda t, run: t.assertEqual(engine_files(run), set())),
        ran("overlong-file-chunk", lay.with_raw_directory(head + sfxedit.chunk(b"LIST", overlong)),
            check=lambda t, run: t.assertEqual(engine_files(run), {first})),
        ran("huge-top-level-chunk", lay.with_raw_directory(head + b"ZZZZ" + struct.pack("<I", 0xFFFFFFFF))),
        ran("overlapping-entries", lay.with_files(overlapping),
            check=lambda t, run: t.assertEqual(engine_files(run), {"one.bin", "two.bin"})),
        ran("10000-entries", lay.with_files(many),
            check=lambda t, run: t.assertEqual(len(engine_files(run)), 10000)),
        ran("template-300", lay.with_directory(template)),
        # The directory's own refusals keep their codes: a mode that is not
        # "extract" ends the run with 87, an engine pointer that is not 8 bytes
        # with -1.
        refused("mode-Extract", lay.with_raw_directory(b"".join(
            sfxedit.chunk(t, b"Extract" if t == b"MODE" else p) for t, p in inst.chunks)), code=87),
        Row("cmdp-12-bytes", lay.with_raw_directory(b"".join(
            sfxedit.chunk(t, p + bytes(4) if t == b"CMDP" else p) for t, p in inst.chunks)),
            0xFFFFFFFF, state_box(-1, 0)),
        # The engine's pointer on the directory package: it unpacks, but to no
        # program, so the start fails in state 3 with ERROR_BAD_EXE_FORMAT.
        Row("cmdp-on-directory", lay.with_directory(
            lambda i: i.set_main_exe(lay.directory, lay.selfext - lay.directory)), 193, state_box(193, 3)),
    ]


def rows_text_at_block_end(lay):
    """Text chunks carry no terminator. A directory that unpacks to 0x9FFE0
    bytes fills its heap block up to a page boundary, so text that ends the
    directory is followed by memory that cannot be read: a copy that looks
    for a terminator there ends the stub with an access violation."""
    size = 0x9FFE0
    inst = lay.installer()
    by_tag = dict(inst.chunks)

    def padded(head_chunks, tail):
        head = b"".join(sfxedit.chunk(t, p) for t, p in head_chunks)
        return head + sfxedit.chunk(b"PADD", bytes(size - len(head) - len(tail) - 8)) + tail

    sfxn_last = padded([c for c in inst.chunks if c[0] != b"SFXN"], sfxedit.chunk(b"SFXN", by_tag[b"SFXN"]))
    # The last FILE record gives its PTRL before its NAME.
    records = b"".join(
        sfxedit.chunk(b"FILE", sfxedit.chunk(b"PTRL", struct.pack("<III", o, n, t)) + sfxedit.chunk(b"NAME", name))
        for name, o, n, t in lay.files)
    name_last = padded([c for c in inst.chunks if c[0] != b"LIST"], sfxedit.chunk(b"LIST", records))
    assert len(sfxn_last) == len(name_last) == size
    names = {f[0].decode() for f in lay.files}
    return [
        ran("sfxn-ends-directory", lay.with_raw_directory(sfxn_last), check=lambda t, run: t.assertTrue(
            run.records[0]["cmdline"].endswith(' /sfxname "%s"' % by_tag[b"SFXN"].decode()))),
        ran("name-ends-directory", lay.with_raw_directory(name_last),
            check=lambda t, run: t.assertEqual(engine_files(run), names)),
    ]


REFUSED_NAMES = [("empty", b""), ("backslash", b"\\abs.bin"), ("slash", b"/abs.bin"), ("drive", b"C:\\abs.bin"),
                 ("drive-relative", b"C:rel.bin"), ("stream", b"a.bin:stream"), ("dot", b"."), ("dotdot", b".."),
                 ("up", b"..\\up.bin"), ("sub-up", b"sub\\..\\..\\up.bin"), ("sub-up-slash", b"sub/../../up.bin"),
                 ("dot-part", b".\\dot.bin"), ("unc", b"\\\\server\\share\\x.bin"), ("device-nul", b"NUL"),
                 ("device-aux-ext", b"aux.txt"), ("device-com1", b"COM1"), ("device-con-ext", b"con.bin"),
                 ("device-lpt1", b"LPT1.dat")]


def rows_names(lay):
    rows = [refused(f"name-{label}", lay.with_first_file(name=name)) for label, name in REFUSED_NAMES]
    rows.append(refused("name-300", lay.with_first_file(name=b"n" * 300), state=2, code=LONG_NAME_ERROR))
    return rows


# The stub's own files in any case. Its engine must not be replaced between
# its copy and its start, nor its unpacked image: an entry that would land
# on either cannot be written, and the run ends before anything starts.
OWN_FILE_NAMES = [b"quarn.setup", b"QUARN.SETUP", b"Quarn.Setup", b"setup.ovr", b"SETUP.OVR", b"sEtUp.OvR"]
# What the file layer reports for a file another handle holds without
# write sharing (the C runtime's EACCES).
HELD_FILE_ERROR = 5


def rows_own_files(lay, alias):
    return [refused(f"own-{name.decode()}", lay.with_first_file(name=name), state=2, code=HELD_FILE_ERROR)
            for name in OWN_FILE_NAMES + [alias]]


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fix = e2e.Fixture("hostile-fixture")
        good = cls.fix.pack(cls.fix.dir / "setup.exe")
        cls.lay = Layout(good.read_bytes(), len(h.STUB.read_bytes()), cls.fix.key)
        cls.wine = h.WarmWine().start()

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()

    def setUp(self):
        self.prefix_before = self.prefix_listing()

    def tearDown(self):
        self.assertEqual(sorted(self.prefix_listing() - self.prefix_before), [], "written into the Wine prefix")

    @staticmethod
    def prefix_listing():
        """Everything in the prefix's drive C: but the temporary folders that
        tests running beside this one use, and the top of the root folder
        (Wine's drive Z:), where a name like "\\x" would land."""
        shared = ("TEMP", "users/root/Temp", "users/root/AppData/Local/Temp")
        inside = {str(p.relative_to(DRIVE_C)) for p in DRIVE_C.rglob("*")}
        inside = {p for p in inside if not any(p == s or p.startswith(s + "/") for s in shared)}
        return inside | {"/" + p.name for p in Path("/").iterdir()}

    def run_one(self, row, temp=None, lock=False):
        """Runs row's installer from a folder of its own; TEMP is that
        folder's "temp" unless temp gives another Windows path."""
        folder = h.fresh_dir(WORK / row.name)
        (folder / "temp").mkdir()
        installer = folder / "setup.exe"
        installer.write_bytes(row.data)
        env = {"TEMP": temp or h.winpath(folder / "temp"), "FAKE_ENGINE_EXIT": hex(ENGINE_OK),
               "FAKE_ENGINE_RECORD": h.winpath(folder / "record.txt")}
        env.update(row.env)
        # The time-out only stops a hung run: the 10,000-entry row alone takes
        # minutes on a loaded machine.
        run = h.run_installer(installer, row.args, env, timeout_ms=900000, lock=installer if lock else None)
        run.records = e2e.read_records(folder / "record.txt")
        run.folder = folder
        return run

    def check(self, row, run):
        self.assertIsNone(run.error, "the runner could not start it")
        self.assertFalse(run.timeout)
        self.assertEqual(run.exit, row.exit, f"exit {run.exit:#x}" if run.exit is not None else "no exit")
        # Only the stub's own box counts: Wine's crash dialog for a crashing
        # engine belongs to the engine.
        self.assertEqual([b for b in run.boxes if b[0] == CAPTION], [(CAPTION, row.box)] if row.box else [])
        self.assertEqual(len(run.records), row.runs)
        if row.check:
            row.check(self, run)
        self.assertEqual(sorted(p.name for p in (run.folder / "temp").iterdir()), [], "left in TEMP")
        beside = sorted(p.name for p in run.folder.iterdir() if p.name not in ("setup.exe", "temp", "record.txt"))
        self.assertEqual(beside, [], "written beside the installer")

    def run_rows(self, rows):
        for row in rows:
            with self.subTest(row=row.name):
                run = self.run_one(row)
                self.check(row, run)
                shutil.rmtree(run.folder, ignore_errors=True)

    def test_truncated(self):
        self.run_rows(rows_truncated(self.lay))

    def test_flipped_byte(self):
        self.run_rows(rows_flipped(self.lay))

    def test_lengths_and_offsets_near_2_31_and_2_32(self):
        self.run_rows(rows_limits(self.lay))

    def test_directory_shapes(self):
        self.run_rows(rows_directory(self.lay))

    def test_names(self):
        self.run_rows(rows_names(self.lay))

    def test_text_at_the_end_of_the_directory(self):
        self.run_rows(rows_text_at_block_end(self.lay))

    def test_entries_on_the_stubs_own_files(self):
        # The 8.3 alias the file system gives "quarn.setup": no name rule can
        # know it beforehand.
        folder = h.fresh_dir(WORK / "alias-probe")
        (folder / "quarn.setup").write_bytes(b"x")
        alias = h.short_path(folder / "quarn.setup").rsplit("\\", 1)[1]
        self.assertNotEqual(alias.lower(), "quarn.setup", "no alias: the row would prove nothing")
        self.run_rows(rows_own_files(self.lay, alias.encode()))

    def test_temp_base_length(self):
        # The workspace (34 characters) and the engine in it (12 more) fit
        # MAX_PATH under a base of at most 229 characters. A longer one is
        # refused before anything is written.
        for length, row in [(229, ran("temp-229", self.lay.data)),
                            (230, refused("temp-230", self.lay.data, state=-1, code=206))]:
            with self.subTest(length=length):
                folder = h.fresh_dir(WORK / row.name)
                base = folder / "temp"
                while len(h.winpath(base)) < length:
                    base = base / ("d" * min(100, length - len(h.winpath(base)) - 1))
                base.mkdir(parents=True)
                self.assertEqual(len(h.winpath(base)), length)
                installer = folder / "setup.exe"
                installer.write_bytes(row.data)
                record = folder / "record.txt"
                run = h.run_installer(installer, "", {"TEMP": h.winpath(base), "FAKE_ENGINE_EXIT": hex(ENGINE_OK),
                                                      "FAKE_ENGINE_RECORD": h.winpath(record)})
                self.assertEqual(run.exit, row.exit)
                self.assertEqual([b for b in run.boxes if b[0] == CAPTION], [(CAPTION, row.box)] if row.box else [])
                self.assertEqual(len(e2e.read_records(record)), row.runs)
                self.assertEqual(list(base.iterdir()), [], "left in TEMP")
                shutil.rmtree(folder)

    def test_files_that_cannot_start(self):
        # An empty file, or a PE header without its sections, is refused by
        # the system before any of the stub runs.
        for name, data in [("empty", b""), ("header-only", self.lay.data[:1024])]:
            with self.subTest(row=name):
                run = self.run_one(Row(name, data, None))
                self.assertEqual(run.error, 193)  # ERROR_BAD_EXE_FORMAT
                self.assertEqual(list((run.folder / "temp").iterdir()), [])

    def test_locked_file(self):
        # The runner opens the installer without sharing once the stub's
        # process exists but before its first thread runs. Windows refuses
        # that open while the image is mapped; Wine grants it, so here the
        # stub cannot open its own file for reading and ends in state 0.
        for args in ("", "/silent"):
            with self.subTest(args=args):
                row = refused("locked" + args.replace("/", "-"), self.lay.data, args)
                run = self.run_one(row, lock=True)
                self.assertEqual(run.lock, 0, "Wine refused the lock: the row proves nothing")
                self.check(row, run)

    def test_temp_missing_falls_back_to_c_temp(self):
        c_temp = DRIVE_C / "TEMP"
        existed = c_temp.exists()
        before = set(c_temp.glob("_qu_sfx.tm~*")) if existed else set()
        try:
            row = ran("temp-missing", self.lay.data, check=lambda t, run: t.assertRegex(
                run.records[0]["cmdline"], r'/sfxstorage "C:\\TEMP\\_qu_sfx\.tm~[a-z]\d{5}"'))
            run = self.run_one(row, temp=h.winpath(WORK / "temp-missing" / "no-such-folder"))
            self.check(row, run)
            self.assertEqual(set(c_temp.glob("_qu_sfx.tm~*")) - before, set(), "workspace left in C:\\TEMP")
        finally:
            if not existed and c_temp.exists() and not any(c_temp.iterdir()):
                c_temp.rmdir()

    def test_temp_not_writable(self):
        row = refused("temp-read-only", self.lay.data, state=-1, code=5)  # ERROR_ACCESS_DENIED
        folder = h.fresh_dir(WORK / "temp-read-only-base")
        # Root writes into any folder its mode allows nobody to write; an
        # immutable folder stops root as well.
        if os.geteuid() == 0:
            if subprocess.run(["chattr", "+i", str(folder)], capture_output=True).returncode != 0:
                self.skipTest("chattr +i is not available here: no folder that root cannot write")
            restore = ["chattr", "-i", str(folder)]
        else:
            folder.chmod(0o555)
            restore = ["chmod", "755", str(folder)]
        try:
            run = self.run_one(row, temp=h.winpath(folder))
            self.check(row, run)
        finally:
            subprocess.run(restore, check=True)
        self.assertEqual(list(folder.iterdir()), [])

    def test_premade_workspace_candidates(self):
        # The stub's thread id, and so its candidate names, cannot be known
        # before it runs. Thread ids are multiples of 4 on Windows and Wine, so
        # every "a" candidate such an id can give is made beforehand (25,000
        # folders), each holding a planted engine: the stub must pass them by
        # and leave them as they are.
        folder = h.fresh_dir(WORK / "premade")
        temp = folder / "temp"
        temp.mkdir()
        premade = {f"_qu_sfx.tm~a{digits:05d}" for digits in range(0, 100000, 4)}
        for name in premade:
            (temp / name).mkdir()
            (temp / name / "quarn.setup").write_bytes(b"planted")
        row = ran("premade", self.lay.data)
        installer = folder / "setup.exe"
        installer.write_bytes(row.data)
        record = folder / "record.txt"
        run = h.run_installer(installer, "", {"TEMP": h.winpath(temp), "FAKE_ENGINE_EXIT": hex(ENGINE_OK),
                                              "FAKE_ENGINE_RECORD": h.winpath(record)})
        self.assertEqual(run.exit, ENGINE_OK)
        records = e2e.read_records(record)
        self.assertEqual(len(records), 1)
        used = re.search(r'/sfxstorage "[^"]*\\(_qu_sfx\.tm~([a-z])(\d{5}))"', records[0]["cmdline"])
        self.assertEqual(used.group(2), "b", f"the stub worked in {used.group(1)}")
        self.assertIn(f"_qu_sfx.tm~a{used.group(3)}", premade)
        self.assertEqual({p.name for p in temp.iterdir()}, premade, "workspace left, or a pre-made folder touched")
        self.assertEqual({(p.parent.name, p.read_bytes()) for p in temp.glob("*/*")},
                         {(name, b"planted") for name in premade})
        shutil.rmtree(folder)

    def test_engine_crashes(self):
        # The engine's exception code is its exit code, and so the stub's.
        crash = {"FAKE_ENGINE_CRASH": "1"}
        rows = [Row("crash", self.lay.data, 0xC0000005, env=crash, runs=1),
                Row("crash-msi", self.lay.data, 1603, args="/msi", env=crash, runs=1)]
        self.run_rows(rows)

    def test_engine_cannot_start(self):
        # The tool refuses an empty engine; 64 zero bytes are no program either.
        empty = self.fix.dir / "empty-engine.exe"
        empty.write_bytes(bytes(64))
        data = self.fix.pack(self.fix.dir / "empty-engine-setup.exe", engine=empty).read_bytes()
        # The start fails in state 3 with ERROR_BAD_EXE_FORMAT: reported, and
        # never an exit code of success.
        rows = [Row("no-engine", data, 193, state_box(193, 3)),
                Row("no-engine-silent", data, 193, args="/silent"),
                Row("no-engine-msi", data, 1603, state_box(193, 3), args="/msi")]
        self.run_rows(rows)


if __name__ == "__main__":
    unittest.main(verbosity=2)
