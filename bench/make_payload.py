"""Makes the benchmark's product: 60 files of incompressible bytes and a
padded setup engine, shaped like the shipped archive.

The installer stores each product file as a zlib package (a 24-byte header,
the packed stream and a 48-byte signature block), so the raw files are sized
to make the *stored* lengths come out as wanted: 60 entries adding up to
59,568,357 bytes, the largest 33,321,210. One raw file is empty; its stored
length is that of an empty package (80 bytes), as a zero stored length
cannot be packed. The engine is a program that exits at once, padded behind
its image with random bytes and zeros so that its LZMA package comes to
about 800 KB and its unpacked image to 3,495,256 bytes.

Usage: make_payload.py ENGINE_EXE OUT_DIR SFXTOOL KEY STUB
Writes OUT_DIR/payload/*.bin and OUT_DIR/engine.exe, and OUT_DIR/payload.json
describing them; does nothing when that description is already current.
"""
import json
import random
import subprocess
import sys
import zlib
from pathlib import Path

FILES = 60
STORED_TOTAL = 59_568_357
STORED_LARGEST = 33_321_210
ENGINE_IMAGE = 3_495_256
ENGINE_STORED = 800_777
PACKAGE_OVERHEAD = 24 + 48  # header and signature block around the stream
VERSION = 1


def stored_zlib(data):
    return PACKAGE_OVERHEAD + len(zlib.compress(data, 9))


def targets():
    """Stored lengths: the largest, the empty file's, and 58 spread over a
    geometric range from about 5 KB to a few MB."""
    empty = stored_zlib(b"")
    rest = STORED_TOTAL - STORED_LARGEST - empty
    weights = [1.13 ** i for i in range(FILES - 2)]
    scale = rest / sum(weights)
    sizes = [int(w * scale) for w in weights]
    sizes[-1] += rest - sum(sizes)
    return [STORED_LARGEST] + sizes[::-1] + [empty]


def raw_for(stored, rng):
    """Random bytes whose zlib package is `stored` bytes long, or as close as
    the deflate block boundaries allow; returns the bytes."""
    pool = rng.randbytes(stored + 65536)
    n = max(0, stored - PACKAGE_OVERHEAD - 6 - 5 * (stored // 16000 + 1))
    best = None
    for _ in range(8):
        got = stored_zlib(pool[:n])
        if best is None or abs(got - stored) < abs(best[1] - stored):
            best = (n, got)
        if got == stored:
            break
        n = max(0, n + stored - got)
    return pool[: best[0]]


def make_files(out):
    folder = out / "payload"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.bin"):
        old.unlink()
    rng = random.Random(2011)
    files, carry = [], 0
    for i, target in enumerate(targets()):
        name = "empty.bin" if i == FILES - 1 else f"data{i + 1:02d}.bin"
        # A file that misses its length by a few bytes passes the difference
        # on to the next; the largest and the empty one are taken as they come.
        want = target + carry if 0 < i < FILES - 1 else target
        data = b"" if name == "empty.bin" else raw_for(want, rng)
        got = stored_zlib(data)
        if 0 < i < FILES - 1:
            carry = want - got
        (folder / name).write_bytes(data)
        files.append({"name": name, "raw": len(data), "stored": got})
    return files


def engine_package_length(engine, sfxtool, key, work, stub):
    """The stored length of the engine's LZMA package, from a trial pack."""
    trial = work / "engine-trial.exe"
    subprocess.run([sfxtool, "pack", "--stub", stub, "--engine", engine, "--key", key,
                    "--countersign-key", Path(key).parent / "dev-countersign-private.pem", "-o", trial, "--time", "1300000000"], check=True, capture_output=True)
    listing = subprocess.run([sfxtool, "list", "--json", trial], check=True, capture_output=True, text=True)
    trial.unlink()
    return json.loads(listing.stdout)["engine"]["length"]


def make_engine(base, out, sfxtool, key, stub):
    image = Path(base).read_bytes()
    rng = random.Random(1300)
    noise = 790_000
    engine = out / "engine.exe"
    for _ in range(4):
        pad = rng.randbytes(noise)
        engine.write_bytes(image + pad + bytes(ENGINE_IMAGE - len(image) - noise))
        stored = engine_package_length(engine, sfxtool, key, out, stub)
        if abs(stored - ENGINE_STORED) < 256:
            break
        noise += int((ENGINE_STORED - stored) / 1.013)
        rng = random.Random(1300)
    return {"name": "engine.exe", "raw": ENGINE_IMAGE, "stored": stored}


def main():
    base, out, sfxtool, key, stub = sys.argv[1:6]
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    manifest = out / "payload.json"
    stamp = {"version": VERSION, "engineBase": Path(base).read_bytes().hex()}
    if manifest.exists():
        old = json.loads(manifest.read_text())
        if old.get("stamp") == stamp and (out / "engine.exe").exists() and \
                all((out / "payload" / f["name"]).exists() for f in old["files"]):
            return
    files = make_files(out)
    engine = make_engine(base, out, sfxtool, key, stub)
    manifest.write_text(json.dumps({"stamp": stamp, "files": files, "engine": engine}, indent=1))
    print(f"payload: {len(files)} files, stored {sum(f['stored'] for f in files):,} bytes "
          f"(largest {max(f['stored'] for f in files):,}); engine {engine['raw']:,} bytes, "
          f"package {engine['stored']:,}")


if __name__ == "__main__":
    main()
