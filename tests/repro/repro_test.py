"""make repro: docs/ci.md's job, run as written in a fresh clone whose path
has a space (under umask 077 and set -x, with an encrypted key), and the
stub it builds against the stub of another clone of the same commit that
was built first with another time, then touched and rebuilt incrementally:
the same bytes. Only committed sources take part (the clones come from HEAD)."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HOST_TOOL = ROOT / "build" / "host" / "sfxtool"

sys.path.insert(0, str(ROOT / "tests" / "docs"))
from docblocks import run, shell_blocks  # noqa: E402


def clone(commit, path):
    run(["git", "clone", "--quiet", "--no-checkout", ROOT, path])
    run(["git", "-C", path, "checkout", "--quiet", commit])
    (path / "build").mkdir()
    # The shared Debian sources and cross-built libraries, as in every tree.
    (path / "build" / "deps").symlink_to(ROOT / "build" / "deps")


class Reproducible(unittest.TestCase):
    def test_ci_recipe_and_a_touched_tree_give_the_same_stub(self):
        tmp = Path(tempfile.mkdtemp(prefix="sfx-repro-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        commit = run(["git", "-C", ROOT, "rev-parse", "HEAD"]).stdout.strip()
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}

        fresh = tmp / "fresh clone"
        clone(commit, fresh)
        passphrase = "correct horse 7 battery"
        (fresh / "keys").mkdir()
        run([HOST_TOOL, "keygen", "--pass", "env:PASS", fresh / "keys" / "release"],
            env=dict(env, PASS=passphrase))
        run([HOST_TOOL, "keygen", "--type", "p256", "--pass", "env:PASS", fresh / "keys" / "release-p256"],
            env=dict(env, PASS=passphrase))
        pem = (fresh / "keys" / "release-private.pem").read_text()
        countersign_pem = (fresh / "keys" / "release-p256-private.pem").read_text()
        self.assertIn("ENCRYPTED PRIVATE KEY", pem)
        (fresh / "keys" / "release-private.pem").unlink()
        (fresh / "keys" / "release-p256-private.pem").unlink()
        (fresh / "dist" / "files").mkdir(parents=True)
        (fresh / "dist" / "engine.exe").write_bytes(b"MZ engine" * 100)
        (fresh / "dist" / "files" / "readme.txt").write_text("product file\n")

        [job] = shell_blocks("ci.md")
        print("repro: docs/ci.md's job in", fresh, file=sys.stderr, flush=True)
        runner_tmp = tmp / "runner tmp"
        runner_tmp.mkdir()
        result = subprocess.run(["bash", "-x", "-c", "umask 077\n" + job], cwd=fresh, capture_output=True, text=True,
                                env=dict(env, RELEASE_KEY_PEM=pem, RELEASE_COUNTERSIGN_KEY_PEM=countersign_pem,
                                         RELEASE_KEY_PASS=passphrase, TMPDIR=str(runner_tmp)))
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        key_bodies = [pem.splitlines()[1], countersign_pem.splitlines()[1]]
        for secret in (passphrase, *key_bodies):
            self.assertNotIn(secret, result.stderr, "a secret in the trace")
        # Readable by all, writable by the owner alone, whatever the runner's umask.
        for output in ("setup.exe", "setup.json"):
            self.assertEqual((fresh / "out" / output).stat().st_mode & 0o066, 0o044, output)
        # The compilers leave files of their own there; none may hold the key.
        self.assertEqual([p.name for p in runner_tmp.iterdir() if p.is_file()
                          and any(b.encode() in p.read_bytes() for b in key_bodies)], [],
                         "the key file was left behind")

        print("repro: another clone, built with another time, touched, rebuilt", file=sys.stderr, flush=True)
        other = tmp / "incremental"
        clone(commit, other)
        keys = [f"-DSFX_TRUSTED_KEYS={fresh / 'keys' / 'release-public.pem'}",
                f"-DSFX_COUNTERSIGN_KEYS={fresh / 'keys' / 'release-p256-public.pem'}"]
        run(["cmake", "-S", other, "-B", other / "build/host", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", *keys],
            env=env)

        def build(environment):
            run(["cmake", "--build", other / "build/host", "--target", "sfxtool"], env=environment)
            # The Windows tree is configured once the host tree's sfxtool exists.
            if not (other / "build/win/build.ninja").exists():
                run(["cmake", "-S", other, "-B", other / "build/win", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=MinSizeRel",
                     "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake", *keys], env=environment)
            run(["cmake", "--build", other / "build/win", "--target", "sfxstub"], env=environment)

        build(dict(env, SOURCE_DATE_EPOCH="1000000000"))
        for path in other.rglob("*"):
            if path.is_file() and "build" not in path.relative_to(other).parts[:1]:
                os.utime(path)
        build(env)

        a = (fresh / "build/win/sfxstub.exe").read_bytes()
        b = (other / "build/win/sfxstub.exe").read_bytes()
        differing = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
        self.assertEqual(differing, 0, f"the stubs differ in {differing} bytes")
        print(f"repro: the same {len(a)} bytes, SHA-256 {hashlib.sha256(a).hexdigest()}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
