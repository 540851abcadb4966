"""Reads and rewrites installers independently of the C++ code: the layout,
the packed directory and the signature trailers, re-signed with OpenSSL.
Tests use it to make installers that the archive tool refuses to make."""
import hashlib
import struct
import subprocess
import zlib
from pathlib import Path

SELF_EXTRACT = b"KORsetupSelfExt2"
SIGND = b"KORSignd"
ZLIB_MAGIC = b"KORsetupFPkgFile"
COUNTERSIGN_MAGIC = b"KORECsg1"
# The build's development countersignature key: the stubs of a default build
# require a countersignature, so rewritten installers carry one by default.
DEV_COUNTERSIGN = str(Path(__file__).resolve().parents[2] / "build" / "keys" / "dev-countersign-private.pem")


def openssl_sign(digest, private_pem, width):
    """r||s (width bytes each) of the signature OpenSSL makes over the raw
    digest (DSA or ECDSA, by the key)."""
    done = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", private_pem], input=digest, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(f"openssl pkeyutl -sign -inkey {private_pem!r} failed: {done.stderr.decode(errors='replace')}")
    der = done.stdout
    # SEQUENCE { INTEGER r, INTEGER s }
    pos = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    out = b""
    for _ in range(2):
        assert der[pos] == 0x02
        n = der[pos + 1]
        value = int.from_bytes(der[pos + 2:pos + 2 + n], "big")
        out += value.to_bytes(width, "big")
        pos += 2 + n
    return out


def dsa_sign(digest, private_pem):
    """r||s (20 bytes each) of a DSA signature over the raw digest."""
    return openssl_sign(digest, private_pem, 20)


def countersign_block(before, directory_offset, private_pem):
    """The countersignature block that follows the bytes before: the
    directory offset, the key's fingerprint (SHA-256 of its DER public key),
    ECDSA P-256 r and s over SHA-256 of before and those two, the magic."""
    spki = subprocess.run(["openssl", "pkey", "-in", private_pem, "-pubout", "-outform", "DER"],
                          capture_output=True, check=True).stdout
    head = struct.pack("<I", directory_offset) + hashlib.sha256(spki).digest()
    return head + openssl_sign(hashlib.sha256(before + head).digest(), private_pem, 32) + COUNTERSIGN_MAGIC


def signed(data, private_pem):
    """data followed by a binary signature trailer over it."""
    return data + dsa_sign(hashlib.md5(data).digest(), private_pem) + SIGND


def digest_closed(data):
    """data closed by an unsigned text-digest trailer (2 bytes of gap first)."""
    body = data + b"\r\n"
    printable = bytes(b for b in body if 0x20 <= b <= 0x7F)
    return body + b"KOR_MD5a" + hashlib.md5(printable).hexdigest().encode() + b"KOR_MD5a"


def chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload


def parse_chunks(data):
    out, pos = [], 0
    while pos + 8 <= len(data):
        tag, length = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        out.append((tag, data[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return out


class Installer:
    """An installer split into its pieces: everything before the directory
    (stub image and entries), the directory's chunks, and the signature."""

    def __init__(self, data):
        body = data[:-48]
        assert data[-8:] == SIGND
        assert body[-16:] == SELF_EXTRACT
        d = struct.unpack_from("<I", body, len(body) - 20)[0]
        self.front = body[:d]
        package = body[d:len(body) - 20]
        assert package[:16] == ZLIB_MAGIC
        packed_len = struct.unpack_from("<I", package, 20)[0]
        self.chunks = parse_chunks(zlib.decompress(package[24:24 + packed_len]))

    def files(self):
        """[(name, offset, length, time)] of the LIST/FILE records."""
        out = []
        for tag, payload in self.chunks:
            if tag != b"LIST":
                continue
            for ftag, record in parse_chunks(payload):
                if ftag != b"FILE":
                    continue
                fields = dict(parse_chunks(record))
                out.append((fields[b"NAME"],) + struct.unpack("<III", fields[b"PTRL"]))
        return out

    def set_files(self, files):
        records = b"".join(
            chunk(b"FILE", chunk(b"NAME", name) + chunk(b"PTRL", struct.pack("<III", off, length, t)))
            for name, off, length, t in files)
        self.chunks = [c for c in self.chunks if c[0] != b"LIST"] + [(b"LIST", records)]

    def main_exe(self):
        """(offset, length) of the "CMDP" record."""
        return struct.unpack("<II", dict(self.chunks)[b"CMDP"])

    def set_main_exe(self, offset, length):
        self.chunks = [(t, struct.pack("<II", offset, length) if t == b"CMDP" else p) for t, p in self.chunks]

    def raw_directory(self):
        return b"".join(chunk(t, p) for t, p in self.chunks)

    def directory(self):
        return zlib_package(self.raw_directory())

    def build(self, private_pem, package=None, directory_offset=None, countersign=DEV_COUNTERSIGN):
        """The signed installer; package replaces the directory package and
        directory_offset the self-extract trailer's pointer to it (which the
        countersignature, by the key countersign unless None, then binds)."""
        body = self.front + signed(package if package is not None else self.directory(), private_pem)
        offset = len(self.front) if directory_offset is None else directory_offset
        if countersign:
            body += countersign_block(body, offset, countersign)
        body += struct.pack("<I", offset) + SELF_EXTRACT
        return signed(body, private_pem)


def zlib_package(raw, unpacked=None, packed=None):
    """A zlib package of raw; unpacked and packed replace the header's lengths."""
    stream = zlib.compress(raw, 9)
    return ZLIB_MAGIC + struct.pack("<II", len(raw) if unpacked is None else unpacked,
                                    len(stream) if packed is None else packed) + stream


# The stub's PE image, read and altered here without the C++ code: its
# section table and the key table that its headers record (data directory
# 8 holds the table's RVA).
KEY_MAGIC = b"KORKeys1"
KEY_TABLE_SIZE = 16 + 4 * 404 + 4 * 64  # the DSA records, then the P-256 keys


class Stub:
    def __init__(self, data):
        self.data = bytearray(data)
        self.pe = struct.unpack_from("<I", self.data, 60)[0]
        assert self.data[self.pe:self.pe + 4] == b"PE\0\0"

    @property
    def sections(self):
        """[(header offset, name, rva, virtual size, raw offset, raw size)]"""
        count = struct.unpack_from("<H", self.data, self.pe + 6)[0]
        optional = struct.unpack_from("<H", self.data, self.pe + 20)[0]
        out = []
        for i in range(count):
            h = self.pe + 24 + optional + 40 * i
            vsize, rva, rsize, raw = struct.unpack_from("<IIII", self.data, h + 8)
            out.append((h, bytes(self.data[h:h + 8]), rva, vsize, raw, rsize))
        return out

    @property
    def record_at(self):
        return self.pe + 24 + 96 + 8 * 8

    def table_offset(self):
        rva = struct.unpack_from("<I", self.data, self.record_at)[0]
        for _, _, va, vsize, raw, _ in self.sections:
            if va <= rva < va + vsize:
                return raw + rva - va
        raise ValueError("no section holds the key table")

    def table(self):
        at = self.table_offset()
        return bytes(self.data[at:at + KEY_TABLE_SIZE])

    def set_option(self, bit):
        self.data[self.table_offset() + 8] |= bit

    def swap_slots(self, a, b):
        at = self.table_offset() + 16
        ra, rb = (bytes(self.data[at + 404 * s:at + 404 * (s + 1)]) for s in (a, b))
        self.data[at + 404 * a:at + 404 * (a + 1)] = rb
        self.data[at + 404 * b:at + 404 * (b + 1)] = ra

    def set_slot(self, slot, record):
        at = self.table_offset() + 16 + 404 * slot
        self.data[at:at + 404] = record

    def rename_table_section(self, name):
        at = self.table_offset()
        for h, _, _, _, raw, rsize in self.sections:
            if raw <= at < raw + rsize:
                self.data[h:h + 8] = name.ljust(8, b"\0")

    def append_section(self, name, payload):
        """A new section at the end of the image; returns its RVA."""
        count = len(self.sections)
        optional = struct.unpack_from("<H", self.data, self.pe + 20)[0]
        section_align, file_align = struct.unpack_from("<II", self.data, self.pe + 24 + 32)
        headers_size = struct.unpack_from("<I", self.data, self.pe + 24 + 60)[0]
        h = self.pe + 24 + optional + 40 * count
        assert h + 40 <= headers_size, "no room for another section header"
        last = max(self.sections, key=lambda s: s[2])
        rva = (last[2] + max(last[3], last[5]) + section_align - 1) // section_align * section_align
        raw = (len(self.data) + file_align - 1) // file_align * file_align
        size = (len(payload) + file_align - 1) // file_align * file_align
        self.data += b"\0" * (raw - len(self.data)) + payload + b"\0" * (size - len(payload))
        self.data[h:h + 40] = name.ljust(8, b"\0") + struct.pack("<IIIIIIHHI", len(payload), rva, size, raw,
                                                                 0, 0, 0, 0, 0x40000040)
        struct.pack_into("<H", self.data, self.pe + 6, count + 1)
        image_size = (rva + len(payload) + section_align - 1) // section_align * section_align
        struct.pack_into("<I", self.data, self.pe + 24 + 56, image_size)
        return rva

    def set_record(self, rva):
        struct.pack_into("<I", self.data, self.record_at, rva)


def with_stub(installer, old_stub_size, stub, private_pem, seal="signed", countersign=DEV_COUNTERSIGN):
    """installer (made by the tool around a stub of old_stub_size bytes)
    around another stub: the image re-signed, every offset moved by the
    difference, closed by a signature (countersigned unless countersign is
    None) or (seal "digest") an unsigned digest."""
    inst = Installer(installer)
    delta = len(stub) - old_stub_size
    inst.front = signed(bytes(stub), private_pem) + inst.front[old_stub_size + 48:]
    inst.set_files([(n, off + delta, length, t) for n, off, length, t in inst.files()])
    offset, length = inst.main_exe()
    inst.set_main_exe(offset + delta, length)
    body = inst.front + signed(inst.directory(), private_pem)
    if seal == "signed" and countersign:
        body += countersign_block(body, len(inst.front), countersign)
    body += struct.pack("<I", len(inst.front)) + SELF_EXTRACT
    return signed(body, private_pem) if seal == "signed" else digest_closed(body)
