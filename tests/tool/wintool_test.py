"""sfxtool.exe under Wine: its main paths with Windows paths, and installers
that the Windows and the Linux tool make and check for each other."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness as h  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "docs"))
from docblocks import shell_blocks  # noqa: E402

WINTOOL = h.WIN / "sfxtool.exe"
WORK = h.WIN / "tool_win"
TIME = "2024-01-02T03:04:05Z"
DEV_PRIVATE = h.KEYS / "dev-private.pem"
DEV_COUNTERSIGN = h.KEYS / "dev-countersign-private.pem"
DEV_PUBLIC = h.KEYS / "dev-public.pem"
SIGNER = h.WIN / "tests" / "support" / "testsigner.exe"


def quote(arg):
    """One argument of a Windows command line, as the C runtime splits it."""
    arg = str(arg)
    if arg and not any(c in arg for c in ' \t"'):
        return arg
    out, slashes = '"', 0
    for c in arg:
        if c == "\\":
            slashes += 1
            continue
        if c == '"':
            out += "\\" * (2 * slashes + 1) + '"'
        else:
            out += "\\" * slashes + c
        slashes = 0
    return out + "\\" * (2 * slashes) + '"'


class Result:
    def __init__(self, exit, out, err):
        self.exit, self.out, self.err = exit, out, err

    def __repr__(self):
        return f"exit {self.exit}\nstdout:\n{self.out}\nstderr:\n{self.err}"


def wintool(*args, cwd=None, env=None):
    """Runs sfxtool.exe through the runner, which reads the full exit code;
    its output goes to files, read back as UTF-8."""
    return wincommand(" ".join(quote(a) for a in [h.winpath(WINTOOL), *args]), cwd=cwd, env=env)


def wincommand(cmdline, cwd=None, env=None):
    """Runs a Windows command line through the runner, as wintool does."""
    with tempfile.TemporaryDirectory() as tmp:
        out, err = Path(tmp) / "out", Path(tmp) / "err"
        cmd = ["wine", str(h.RUNNER), "--timeout-ms", "300000", "--stdout", h.winpath(out), "--stderr", h.winpath(err)]
        if cwd:
            cmd += ["--cwd", h.winpath(cwd)]
        cmd += ["--cmdline", cmdline]
        with tempfile.TemporaryFile() as records:
            subprocess.run(cmd, stdout=records, stderr=subprocess.DEVNULL, env={**h.wine_env(), **(env or {})},
                           timeout=400)
            records.seek(0)
            run = h.Run(records.read().decode("utf-8", "replace"))
        text = lambda p: p.read_bytes().decode("utf-8").replace("\r\n", "\n") if p.exists() else ""
        return Result(run.exit, text(out), text(err))


def hosttool(*args):
    r = subprocess.run([str(h.SFXTOOL), *map(str, args)], capture_output=True, text=True)
    return Result(r.returncode, r.stdout, r.stderr)


class WindowsTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.warm = h.WarmWine().start()
        cls.dir = h.fresh_dir(WORK)
        # Inputs under a folder whose name no ANSI code page holds whole.
        cls.inputs = cls.dir / "données 製品"
        product = cls.inputs / "product"
        product.mkdir(parents=True)
        (product / "a.cab").write_bytes(os.urandom(3000) + b"x" * 5000)
        (product / "é.txt").write_text("Latin-1 name\n", encoding="utf-8")
        (cls.inputs / "servers.def").write_text("server=one\r\nserver=two\r\n")
        (cls.inputs / "engine.exe").write_bytes(b"MZ" + os.urandom(4000))
        cls.stub_length = h.STUB.stat().st_size

    @classmethod
    def tearDownClass(cls):
        cls.warm.stop()

    def pack_args(self, out, inputs):
        """pack arguments for the shared inputs; inputs: their folder as the tool names it."""
        sep = "\\" if "\\" in inputs else "/"
        return ["pack", "--stub", h.winpath(h.STUB) if sep == "\\" else h.STUB, "--engine", f"{inputs}{sep}engine.exe",
                "-k", h.winpath(DEV_PRIVATE) if sep == "\\" else DEV_PRIVATE,
                "--countersign-key", h.winpath(DEV_COUNTERSIGN) if sep == "\\" else DEV_COUNTERSIGN, "-o", out, "--time", TIME,
                "--text", f"{inputs}{sep}servers.def", f"{inputs}{sep}product"]

    def windows_pack(self, name):
        out = self.dir / name
        r = wintool(*self.pack_args(h.winpath(out), h.winpath(self.inputs)))
        self.assertEqual(r.exit, 0, r)
        return out

    def test_an_ended_pack_leaves_no_temporary_file(self):
        # The temporary output is marked for deletion while it is written, so
        # a pack that ends before it commits leaves nothing: killed here, as
        # Ctrl+C or a closed console end it on Windows. The deadlines only
        # end a test that would otherwise hang.
        out = h.fresh_dir(self.dir / "ended")
        with open(self.dir / "big.bin", "wb") as big:
            big.truncate(1 << 30)
        pack = subprocess.Popen(["wine", str(WINTOOL), "pack", "--stub", h.winpath(h.STUB), "--engine",
                                 h.winpath(self.inputs / "engine.exe"), "-k", h.winpath(DEV_PRIVATE),
                                 "--countersign-key", h.winpath(DEV_COUNTERSIGN), "-q", "-o", "ended\\setup.exe",
                                 "big.bin"], cwd=self.dir, env=h.wine_env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not list(out.iterdir()) and pack.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertIsNone(pack.poll(), "the pack ended before its temporary file was seen")
        self.assertTrue(list(out.iterdir())[0].name.startswith(".sfxtool-"))
        pack.kill()
        pack.wait()
        deadline = time.monotonic() + 60
        while list(out.iterdir()) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(list(out.iterdir()), [])

    def test_help_and_usage(self):
        rows = [  # (arguments, exit code, text in stdout or stderr)
            (["--help"], 0, "usage: sfxtool COMMAND"),
            (["pack", "--help"], 0, "usage: sfxtool pack"),
            (["verify", "-h"], 0, "usage: sfxtool verify"),
            ([], 2, "usage: sfxtool COMMAND"),
            (["bogus"], 2, "unknown command 'bogus'"),
            (["pack", "--bogus"], 2, "unknown option --bogus"),
            (["extract", "x.exe"], 2, "--output is required"),
            # Needs Linux tools: refuses, and says why and where it runs.
            (["msi", "-o", "p.msi", "setup.exe"], 1, "it needs msibuild from msitools, which runs on Linux"),
            (["msi", "--help"], 0, "usage: sfxtool msi"),
            (["pack", "--engine", "e.exe", "-o", "out.exe", "--key", "pkcs11:token=release;id=%01",
              "--pkcs11-module", "softhsm2.dll", "--pass", "env:PATH"], 1, "here use --sign-command with the module's own tool"),
            (["pakc"], 2, "(did you mean 'pack'?)"),
        ]
        for args, code, text in rows:
            with self.subTest(args=args):
                r = wintool(*args)
                self.assertEqual(r.exit, code, r)
                self.assertIn(text, r.out + r.err)

    def test_keygen_gives_keys_the_linux_tool_uses(self):
        prefix = self.dir / "keys" / "maker"
        prefix.parent.mkdir()
        r = wintool("keygen", h.winpath(prefix))
        self.assertEqual(r.exit, 0, r)
        again = wintool("keygen", h.winpath(prefix))
        self.assertEqual(again.exit, 1, again)
        self.assertIn("maker-private.pem exists", again.err)
        signed = self.dir / "keys" / "file.bin"
        signed.write_bytes(b"data to sign")
        r = hosttool("sign", "-k", f"{prefix}-private.pem", signed)
        self.assertEqual(r.exit, 0, r)
        r = hosttool("verify", "--signature-only", "-k", f"{prefix}-public.pem", signed)
        self.assertEqual(r.exit, 0, r)

    def test_keygen_encrypts_keys_that_openssl_and_the_linux_tool_read(self):
        prefix = self.dir / "enckeys" / "maker"
        prefix.parent.mkdir()
        r = wintool("keygen", "--pass", "env:SFX_TEST_PASS", h.winpath(prefix), env={"SFX_TEST_PASS": "correct horse"})
        self.assertEqual(r.exit, 0, r)
        private = Path(f"{prefix}-private.pem")
        self.assertTrue(private.read_text().startswith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"))
        derived = subprocess.run(["openssl", "pkey", "-in", private, "-passin", "pass:correct horse", "-pubout"],
                                 capture_output=True, check=True).stdout
        self.assertEqual(derived, Path(f"{prefix}-public.pem").read_bytes())
        signed = prefix.parent / "file.bin"
        signed.write_bytes(b"data to sign")
        secret = prefix.parent / "secret.txt"
        secret.write_text("correct horse\n")
        r = hosttool("sign", "-k", private, "--pass", f"file:{secret}", signed)
        self.assertEqual(r.exit, 0, r)
        r = hosttool("verify", "--signature-only", "-k", f"{prefix}-public.pem", signed)
        self.assertEqual(r.exit, 0, r)

    def test_windows_pack_verify_list_extract(self):
        installer = self.windows_pack("win-setup.exe")
        for tool in (wintool, hosttool):
            with self.subTest(tool=tool.__name__):
                key = h.winpath(DEV_PUBLIC) if tool is wintool else DEV_PUBLIC
                path = h.winpath(installer) if tool is wintool else installer
                r = tool("verify", "-k", key, path)
                self.assertEqual(r.exit, 0, r)
                self.assertIn("archive opens, 4 entries", r.out)
                r = tool("list", "--json", "-k", key, path)
                self.assertEqual(r.exit, 0, r)
                names = [e["name"] for e in json.loads(r.out)["entries"]]
                self.assertEqual(names, ["a.cab", "engine.exe", "servers.def", "é.txt"])

        # extract with a relative Windows path from another folder, and with
        # '/' as the separator: the same files as the Linux tool writes.
        (self.dir / "out").mkdir()
        r = wintool("extract", "-k", h.winpath(DEV_PUBLIC), "-o", "out\\win", "win-setup.exe", cwd=self.dir)
        self.assertEqual(r.exit, 0, r)
        r = hosttool("extract", "-k", DEV_PUBLIC, "-o", self.dir / "out" / "linux", installer)
        self.assertEqual(r.exit, 0, r)
        win, linux = self.dir / "out" / "win", self.dir / "out" / "linux"
        self.assertEqual(sorted(p.name for p in win.iterdir()), sorted(p.name for p in linux.iterdir()))
        for p in linux.iterdir():
            self.assertEqual((win / p.name).read_bytes(), p.read_bytes(), p.name)
            if p.name != "setup.ovr":  # the unpacked engine has the time it was written
                self.assertEqual(int((win / p.name).stat().st_mtime), int(p.stat().st_mtime), p.name)

    def test_inspection_matches_the_linux_tool(self):
        good = self.windows_pack("inspect.exe")
        data = bytearray(good.read_bytes())
        entry = next(e for e in json.loads(hosttool("list", "--json", good).out)["entries"] if e["name"] == "a.cab")
        data[entry["offset"] + 100] ^= 0xFF
        damaged = self.dir / "inspect-damaged.exe"
        damaged.write_bytes(bytes(data))
        for installer, exit in ((good, 0), (damaged, 1)):
            with self.subTest(installer.name):
                on_windows = wintool("verify", "--json", h.winpath(installer))
                on_linux = hosttool("verify", "--json", installer)
                self.assertEqual((on_windows.exit, on_linux.exit), (exit, exit), on_windows)
                facts = [json.loads(r.out) for r in (on_windows, on_linux)]
                for f in facts:
                    del f["file"], f["error"]
                self.assertEqual(facts[0], facts[1])
                on_windows = wintool("inspect", "--json", h.winpath(installer))
                on_linux = hosttool("inspect", "--json", installer)
                self.assertEqual((on_windows.exit, on_linux.exit), (0, 0), on_windows)
                facts = [json.loads(r.out) for r in (on_windows, on_linux)]
                for f in facts:
                    del f["file"]
                self.assertEqual(facts[0], facts[1])
        # extract --unpack: the same contents from both tools.
        (self.dir / "unpack").mkdir()
        r = wintool("extract", "--unpack", "-o", "unpack\\win", "inspect.exe", cwd=self.dir)
        self.assertEqual(r.exit, 0, r)
        r = hosttool("extract", "--unpack", "-o", self.dir / "unpack" / "linux", good)
        self.assertEqual(r.exit, 0, r)
        win, linux = self.dir / "unpack" / "win.unpacked", self.dir / "unpack" / "linux.unpacked"
        self.assertEqual(sorted(p.name for p in win.iterdir()), sorted(p.name for p in linux.iterdir()))
        for p in linux.iterdir():
            self.assertEqual((win / p.name).read_bytes(), p.read_bytes(), p.name)
        self.assertEqual((linux / "a.cab").read_bytes(), (self.inputs / "product" / "a.cab").read_bytes())
        self.assertEqual((linux / "servers.def").read_bytes(), (self.inputs / "servers.def").read_bytes())

    def test_latin1_entry_names_print_as_utf8(self):
        # Every Latin-1 letter and sign through list, list --json and the
        # parts of verify --json (listed when the outer signature fails).
        names = h.latin1_folder(self.dir / "latin1")
        installer = self.dir / "latin1.exe"
        hosttool("pack", "--stub", h.STUB, "--engine", self.inputs / "engine.exe", "-k", DEV_PRIVATE,
                 "--countersign-key", DEV_COUNTERSIGN, "-o", installer, "--time", TIME, self.dir / "latin1")
        data = bytearray(installer.read_bytes())
        data[-20] ^= 0xFF
        broken = self.dir / "latin1-broken.exe"
        broken.write_bytes(bytes(data))
        # wintool reads its output back as strict UTF-8.
        out = [wintool(*args).out.encode("utf-8") for args in
               (["list", h.winpath(installer)], ["list", "--json", h.winpath(installer)],
                ["verify", "--json", h.winpath(broken)])]
        h.check_names_shown(self, names, *out)

    def test_same_installer_from_both_tools(self):
        # The same output name: the sfx name comes from it.
        (self.dir / "win").mkdir()
        (self.dir / "linux").mkdir()
        windows = self.windows_pack("win/setup.exe")
        linux = self.dir / "linux" / "setup.exe"
        r = hosttool(*self.pack_args(linux, str(self.inputs)))
        self.assertEqual(r.exit, 0, r)
        # The Linux tool verifies the Windows tool's installer and the reverse.
        self.assertEqual(hosttool("verify", "-k", DEV_PUBLIC, windows).exit, 0)
        r = wintool("verify", "-k", h.winpath(DEV_PUBLIC), h.winpath(linux))
        self.assertEqual(r.exit, 0, r)
        # Deterministic signatures: the same bytes, signatures included.
        self.assertEqual(windows.read_bytes(), linux.read_bytes())

    def test_streaming_pack_matches_whatever_the_workers(self):
        # A 3 MiB incompressible entry waits in a scratch file beside the
        # output while other workers pack ahead; the bytes do not change.
        big = self.dir / "big"
        (big / "product").mkdir(parents=True)
        (big / "product" / "big.bin").write_bytes(os.urandom(3 << 20))
        for name in ("servers.def", "engine.exe"):
            (big / name).write_bytes((self.inputs / name).read_bytes())
        (big / "product" / "a.cab").write_bytes((self.inputs / "product" / "a.cab").read_bytes())
        outputs = []
        for jobs in ("1", "3"):
            (self.dir / f"jobs{jobs}").mkdir()
            out = self.dir / f"jobs{jobs}" / "setup.exe"
            r = wintool(*self.pack_args(h.winpath(out), h.winpath(big)), "--jobs", jobs, "-q")
            self.assertEqual(r.exit, 0, r)
            outputs.append(out)
            self.assertEqual([p.name for p in out.parent.iterdir()], ["setup.exe"])
        (self.dir / "jobs-linux").mkdir()
        linux = self.dir / "jobs-linux" / "setup.exe"
        self.assertEqual(hosttool(*self.pack_args(linux, str(big)), "-q").exit, 0)
        self.assertEqual(outputs[0].read_bytes(), outputs[1].read_bytes())
        self.assertEqual(outputs[0].read_bytes(), linux.read_bytes())

    def test_project_file_paths_and_patterns(self):
        # Paths in the file are the file's folder's, with Windows separators.
        project = self.inputs / "installer.toml"
        project.write_text(f'stub = "{h.winpath(h.STUB).replace(chr(92), "/")}"\n'
                           'engine = "engine.exe"\nkey = "' + str(h.winpath(DEV_PRIVATE)).replace("\\", "/") + '"\n'
                           'countersign-key = "' + str(h.winpath(DEV_COUNTERSIGN)).replace("\\", "/") + '"\n'
                           'files = ["product\\\\*.cab", "product/*.txt"]\ntext = ["servers.def"]\n'
                           'output = "setup.exe"\n')
        r = wintool("pack", "--config", h.winpath(project), "--dry-run", "--json")
        self.assertEqual(r.exit, 0, r)
        entries = json.loads(r.out)["entries"]
        self.assertEqual(sorted((e["name"], e["packer"]) for e in entries),
                         [("a.cab", "zlib"), ("engine.exe", "lzma"), ("servers.def", "stored"), ("é.txt", "zlib")])
        self.assertFalse((self.inputs / "setup.exe").exists())
        r = wintool("init", h.winpath(self.dir / "start.toml"))
        self.assertEqual(r.exit, 0, r)
        self.assertIn('files = ["product/*"]', (self.dir / "start.toml").read_text())

    def test_sign_kinds(self):
        for kind in ("binary", "text"):
            with self.subTest(kind=kind):
                target = self.dir / f"signed-{kind}.txt"
                target.write_text("line one\r\nline two\r\n")
                r = wintool("sign", "--kind", kind, "-k", h.winpath(DEV_PRIVATE), h.winpath(target))
                self.assertEqual(r.exit, 0, r)
                r = hosttool("verify", "--signature-only", "-k", DEV_PUBLIC, target)
                self.assertEqual(r.exit, 0, r)
                self.assertIn({"binary": "KORSignd", "text": "KORSignA"}[kind], r.out)

    def test_failures_name_the_file(self):
        tampered = self.dir / "tampered.exe"
        data = bytearray(self.windows_pack("to-tamper.exe").read_bytes())
        data[self.stub_length + 100] ^= 1
        tampered.write_bytes(bytes(data))
        rows = [  # (arguments, exit code, text in stderr)
            (["verify", h.winpath(self.dir / "missing.exe")], 1, "missing.exe"),
            (["verify", "-k", h.winpath(DEV_PUBLIC), h.winpath(tampered)], 1, "does not verify"),
            (["list", "-k", h.winpath(DEV_PUBLIC), h.winpath(tampered)], 1, "tampered.exe"),
            (["pack", "--stub", h.winpath(h.STUB), "--engine", h.winpath(self.dir / "nothing.exe"),
              "-k", h.winpath(DEV_PRIVATE), "--countersign-key", h.winpath(DEV_COUNTERSIGN),
              "-o", h.winpath(self.dir / "x.exe")], 1, "nothing.exe"),
            (["extract", "-k", h.winpath(DEV_PUBLIC), "-o", h.winpath(self.inputs), h.winpath(tampered)], 1,
             "not empty"),
        ]
        for args, code, text in rows:
            with self.subTest(args=args):
                r = wintool(*args)
                self.assertEqual(r.exit, code, r)
                self.assertIn(text, r.err)
        self.assertFalse((self.dir / "x.exe").exists())

    def test_sign_command_through_a_windows_signer(self):
        other = self.dir / "signer" / "other"
        other.parent.mkdir()
        self.assertEqual(hosttool("keygen", other).exit, 0)
        signer = f"{quote(h.winpath(SIGNER))} {quote(h.winpath(DEV_PRIVATE))}"
        rows = [  # (command run by cmd.exe, refusal in stderr or None)
            (f"{signer} der", None),
            (f"{signer} raw", None),
            (f"{quote(h.winpath(SIGNER))} {quote(h.winpath(str(other) + '-private.pem'))} der",
             "does not verify"),
            ("exit 3", "exit status 3"),
            ("no-such-signer-program", "not found"),
        ]
        target = self.dir / "signer" / "input.bin"
        target.write_bytes(os.urandom(5000))
        for command, refusal in rows:
            with self.subTest(command=command):
                out = self.dir / "signer" / "out.bin"
                out.unlink(missing_ok=True)
                r = wintool("sign", "-k", h.winpath(DEV_PUBLIC), "--sign-command", command, "-o", h.winpath(out),
                            h.winpath(target))
                if refusal:
                    self.assertEqual(r.exit, 1, r)
                    self.assertIn(refusal, r.err)
                    self.assertFalse(out.exists())
                    continue
                self.assertEqual(r.exit, 0, r)
                self.assertEqual(hosttool("verify", "--signature-only", "-k", DEV_PUBLIC, out).exit, 0)
        # A pack through the signer gives the bytes a pack with the key gives.
        through = self.dir / "signer" / "setup.exe"
        args = self.pack_args(h.winpath(through), h.winpath(self.inputs))
        args[args.index("-k") + 1] = h.winpath(DEV_PUBLIC)
        r = wintool(*args, "--sign-command", f"{signer} der")
        self.assertEqual(r.exit, 0, r)
        keyed = self.dir / "signer-key" / "setup.exe"
        keyed.parent.mkdir()
        r = wintool(*self.pack_args(h.winpath(keyed), h.winpath(self.inputs)))
        self.assertEqual(r.exit, 0, r)
        self.assertEqual(through.read_bytes(), keyed.read_bytes())

    def test_encrypted_key_with_passphrase_from_environment(self):
        encrypted = self.dir / "encrypted-private.pem"
        subprocess.run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", DEV_PRIVATE,
                        "-out", encrypted, "-passout", "pass:correct horse"], check=True, capture_output=True)
        target = self.dir / "encrypted-signed.bin"
        for passphrase, code in (("correct horse", 0), ("wrong", 1)):
            with self.subTest(passphrase=passphrase):
                target.write_bytes(b"signed with an encrypted key")
                r = wintool("sign", "-k", h.winpath(encrypted), "--pass", "env:SFX_TEST_PASS", h.winpath(target),
                            env={"SFX_TEST_PASS": passphrase})
                self.assertEqual(r.exit, code, r)
                verified = hosttool("verify", "--signature-only", "-k", DEV_PUBLIC, target)
                self.assertEqual(verified.exit, code, verified)

    def test_ci_recipe_for_windows_runners(self):
        # docs/ci.md's batch block as written, in a runner's folder with a
        # space: the tool and its stub in the working folder, the encrypted
        # keys in %RUNNER_TEMP%, the passphrase in the environment.
        (block,) = shell_blocks("ci.md", "bat")
        job = h.fresh_dir(self.dir / "ci job")
        secrets = h.fresh_dir(self.dir / "runner temp")
        shutil.copy(WINTOOL, job)
        shutil.copy(h.STUB, job)
        (job / "dist" / "files").mkdir(parents=True)
        (job / "dist" / "engine.exe").write_bytes(b"MZ" + os.urandom(2000))
        (job / "dist" / "files" / "readme.txt").write_text("product file\n")
        passphrase = "release pass 1"
        for source, name in ((DEV_PRIVATE, "release.pem"), (DEV_COUNTERSIGN, "release-p256.pem")):
            subprocess.run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", source, "-out", secrets / name,
                            "-passout", f"pass:{passphrase}"], check=True, capture_output=True)
        (job / "recipe.bat").write_bytes(block.replace("\n", "\r\n").encode())
        r = wincommand("cmd.exe /c recipe.bat", cwd=job,
                       env={"RUNNER_TEMP": h.winpath(secrets), "RELEASE_KEY_PASS": passphrase})
        self.assertEqual(r.exit, 0, r)
        verified = hosttool("verify", "-k", DEV_PUBLIC, job / "out" / "setup.exe")
        self.assertEqual(verified.exit, 0, verified)

    def test_pack_refuses_what_the_format_cannot_hold_before_reading(self):
        big = self.dir / "big" / "big.bin"
        big.parent.mkdir()
        with open(big, "wb") as f:  # sparse: costs no disk, and is never read
            f.truncate(2 << 30)
        r = wintool("pack", "--stub", h.winpath(h.STUB), "--engine", h.winpath(self.inputs / "engine.exe"),
                    "-k", h.winpath(DEV_PRIVATE), "--countersign-key", h.winpath(DEV_COUNTERSIGN),
                    "-o", h.winpath(self.dir / "big.exe"), h.winpath(big.parent))
        self.assertEqual(r.exit, 1, r)
        self.assertIn("the installer format holds at most 2 GiB", r.err)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir() if p.name.startswith(("big.exe", ".sfxtool"))), [])


if __name__ == "__main__":
    unittest.main()
