#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz targets with the host's sfxtool and the
test-only key, and writes it to corpus/<target>/ beside this script.

    make_corpus.py [SFXTOOL]   (default build/host/sfxtool)

Run it again when the layout changes; the seeds are small on purpose, so that
the fuzzer's executions stay fast."""
import json
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import sfxedit  # noqa: E402

KEY = HERE / "fuzzkey.pem"
TIME = "1300000000"


def pe_stub(cert_offset=0, size=512):
    """A small PE image whose certificate-table entry points at cert_offset."""
    pe = 0x80
    image = bytearray(size)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, pe)
    image[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<H", image, pe + 4, 0x014C)
    struct.pack_into("<H", image, pe + 20, 224)
    struct.pack_into("<H", image, pe + 24, 0x010B)
    struct.pack_into("<I", image, pe + 24 + 92, 16)
    struct.pack_into("<II", image, pe + 24 + 96 + 4 * 8, cert_offset, 16 if cert_offset else 0)
    return bytes(image)


def main():
    tool = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "host" / "sfxtool")
    work = Path(tempfile.mkdtemp(prefix="sfx-corpus-"))
    try:
        make(tool, work)
    finally:
        shutil.rmtree(work)


def make(tool, work):
    def run(*args):
        return subprocess.run([str(tool), *map(str, args)], check=True, capture_output=True, text=True).stdout

    # pack takes only a stub whose key table trusts the signing key.
    (work / "stub.bin").write_bytes(stub_trusting_fuzz_key(run, work))
    (work / "engine.exe").write_bytes(b"MZ" + bytes(range(256)) * 3)
    (work / "readme.txt").write_bytes(b"hello, world\n" * 12)
    (work / "empty.dat").write_bytes(b"")
    (work / "servers.def").write_bytes(b"[servers]\r\nmain=one\r\n")

    def pack(name, *extra):
        out = work / name
        run("pack", "--stub", work / "stub.bin", "--engine", work / "engine.exe", "--key", KEY, "-o", out,
            "--time", TIME, *extra)
        return out.read_bytes()

    full = pack("full.exe", "--lzma", work / "readme.txt", "--text", work / "servers.def", work / "empty.dat")
    bare = pack("bare.exe", "--engine-packer", "zlib", "--sfx-name", "x")
    listing = json.loads(run("list", "--key", KEY, "--json", work / "full.exe"))

    corpus = {name: {} for name in ("trailer", "unpack", "directory", "openarchive")}
    # (verify's seeds are made last, below.)

    # OpenArchive: installers without their outer trailer, which the target
    # appends with the same key.
    corpus["openarchive"]["full"] = full[:-48]
    corpus["openarchive"]["bare"] = bare[:-48]

    # The trailer search: each kind, and a PE image with a certificate table
    # behind its trailer and 4 bytes of padding.
    corpus["trailer"]["installer"] = full
    stub = pe_stub(cert_offset=512 + 48 + 4)
    (work / "pe.bin").write_bytes(stub)
    run("sign", "--key", KEY, work / "pe.bin")
    corpus["trailer"]["pe-certificate"] = (work / "pe.bin").read_bytes() + bytes(4) + b"CERT" * 4
    for kind in ("text", "digest"):
        target = work / f"{kind}.txt"
        target.write_bytes(b"[servers]\r\nmain=one\r\n")
        run("sign", "--kind", kind, "--key", KEY, target)
        corpus["trailer"][kind] = target.read_bytes()

    # Packages: each entry of both packers, and the directory's.
    for entry in listing["entries"]:
        if entry["packer"] in ("zlib", "lzma"):
            corpus["unpack"][f"{entry['packer']}-{entry['name']}"] = \
                full[entry["offset"]:entry["offset"] + entry["length"]]
    body = full[:-48]
    directory_offset = struct.unpack_from("<I", body, len(body) - 20)[0]
    corpus["unpack"]["directory"] = body[directory_offset:len(body) - 20]

    # Directories as the stub parses them once unpacked, and one with an
    # unknown tag at every level.
    corpus["directory"]["full"] = directory_bytes(full)
    corpus["directory"]["bare"] = directory_bytes(bare)
    record = sfxedit.chunk(b"XTRA", b"?") + sfxedit.chunk(b"NAME", b"a.bin") + \
        sfxedit.chunk(b"PTRL", struct.pack("<III", 1, 2, 3))
    corpus["directory"]["unknown-tags"] = (
        sfxedit.chunk(b"MODE", b"extract") + sfxedit.chunk(b"ZZZZ", b"1234") +
        sfxedit.chunk(b"CMDP", struct.pack("<II", 7, 8)) +
        sfxedit.chunk(b"LIST", sfxedit.chunk(b"JUNK", b"") + sfxedit.chunk(b"FILE", record)))

    corpus["verify"] = verify_seeds(tool, work, run)

    for target, seeds in corpus.items():
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print(f"{target}: {len(seeds)} seeds, {sum(map(len, seeds.values()))} bytes")


def stub_trusting_fuzz_key(run, work):
    """pe_stub with one section holding a key table that trusts the fuzz key
    in slot 0, its address recorded in the headers (docs/format.md)."""
    run("keytable", "--records", "-o", work / "fuzz.records", KEY)
    table = sfxedit.KEY_MAGIC + struct.pack("<II", 0, sfxedit.KEY_TABLE_SIZE) + (work / "fuzz.records").read_bytes()
    image = bytearray(pe_stub(size=1024))
    pe, rva = 0x80, 0x1000
    struct.pack_into("<H", image, pe + 6, 1)
    header = pe + 24 + 224
    image[header:header + 8] = b".sfxkeys"
    struct.pack_into("<IIII", image, header + 8, len(table), rva, len(table), len(image))
    struct.pack_into("<I", image, pe + 24 + 96 + 8 * 8, rva)
    return bytes(image) + table


def verify_seeds(tool, work, run):
    """Installers as makers ship them: around the real stub when the Windows
    tree is built (plain, code-signed, and with a decoy key table), and
    around a small stub that trusts the fuzz key, which the target's pinned
    run gets past."""
    seeds = {}
    for name, stub in (("small", work / "stub.bin"), ("real", ROOT / "build" / "win" / "sfxstub.exe")):
        if not stub.exists():
            continue
        out = work / f"{name}.exe"
        run("pack", "--stub", stub, "--engine", work / "engine.exe", "--key", KEY, "--allow-untrusted-key",
            "-o", out, "--time", TIME, "--text", work / "servers.def", work / "readme.txt")
        seeds[f"{name}-plain"] = out.read_bytes()
        if name != "real":
            continue
        cert, key, signed = work / "cert.pem", work / "cert-key.pem", work / "code-signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=fuzz seed", "-keyout", key, "-out", cert], check=True, capture_output=True)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", out, "-out", signed],
                       check=True, capture_output=True)
        seeds["real-code-signed"] = signed.read_bytes()
        altered = sfxedit.Stub(stub.read_bytes())
        altered.rename_table_section(b".sfxkeyz")
        altered.append_section(b".sfxkeys", altered.table())
        seeds["real-decoy-table"] = sfxedit.with_stub(out.read_bytes(), stub.stat().st_size, altered.data,
                                                     str(KEY))
    return seeds


def directory_bytes(installer):
    return b"".join(sfxedit.chunk(tag, payload) for tag, payload in sfxedit.Installer(installer).chunks)


if __name__ == "__main__":
    main()
