// The installer format, described once for its reader (archive/) and its
// writer (writer/). An installer is the stub's PE image closed by a binary
// signature trailer, the entries (each a package or a text closed by its own
// trailer), the packed directory and its trailer, the self-extract trailer,
// and the binary signature trailer over all of it. Numbers are little-endian
// except in signatures and key records.
#pragma once
#include <stdint.h>

#include "res/stubids.h"

// The stub reads its file with signed 32-bit offsets: no file of the format,
// nor anything inside one, may reach 2 GiB.
enum { kMaxFileSize = 0x7FFFFFFF };

// Self-extract trailer: the directory package's offset (u32), then the magic.
enum { kSelfExtractTrailerSize = 20 };
inline constexpr char kMagicSelfExtract[16] = {'K', 'O', 'R', 's', 'e', 't', 'u', 'p',
                                               'S', 'e', 'l', 'f', 'E', 'x', 't', '2'};

// The directory is a chunk container: 4-byte tag, u32 payload length,
// payload. Top level: MODE (text, "extract"), SFXN and CMDL (Latin-1 text),
// CMDP (the engine entry's offset and length, u32 each), LIST (a container
// of FILE chunks). A FILE holds NAME (Latin-1 text) and PTRL (offset,
// length, time in seconds since 1970, u32 each).
enum { kChunkHeaderSize = 8, kEnginePointerSize = 8, kEntryPointerSize = 12 };
inline constexpr char kTagMode[] = "MODE";
inline constexpr char kTagSfxName[] = "SFXN";
inline constexpr char kTagCommandTemplate[] = "CMDL";
inline constexpr char kTagEnginePointer[] = "CMDP";
inline constexpr char kTagList[] = "LIST";
inline constexpr char kTagFile[] = "FILE";
inline constexpr char kTagName[] = "NAME";
inline constexpr char kTagEntryPointer[] = "PTRL";
inline constexpr char kModeExtract[] = "extract";

// Package: 16-byte magic naming the packer, unpacked length, packed length
// (u32 each), then the packed stream.
enum { kPackageHeaderSize = 24, kPackageUnpackedAt = 16, kPackagePackedAt = 20 };
inline constexpr char kMagicZlibPackage[16] = {'K', 'O', 'R', 's', 'e', 't', 'u', 'p',
                                               'F', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};
inline constexpr char kMagicLzmaPackage[16] = {'K', 'O', 'R', 's', 'e', 't', 'u', 'p',
                                               'F', 'P', 'k', 'g', 'F', 'i', 'l', '3'};

// Signature trailers. Binary: the DSA signature (r then s, 20 bytes each,
// big-endian) of the MD5 of the data, then the magic. Text signature: magic,
// the signature of the MD5 of the printable bytes as 80 hex digits, magic.
// Text digest (unsigned): magic, that MD5 as 32 hex digits, magic.
enum { kTrailerMagicSize = 8, kBinaryTrailerSize = 48, kTextSignatureTrailerSize = 96,
       kTextDigestTrailerSize = 48, kSignatureSize = 40, kDigestSize = 16 };
inline constexpr char kMagicBinary[8] = {'K', 'O', 'R', 'S', 'i', 'g', 'n', 'd'};
inline constexpr char kMagicTextSignature[8] = {'K', 'O', 'R', 'S', 'i', 'g', 'n', 'A'};
inline constexpr char kMagicTextDigest[8] = {'K', 'O', 'R', '_', 'M', 'D', '5', 'a'};
// A code signature's certificate table follows the binary trailer after at
// most this many zero bytes of alignment.
enum { kMostPadding = 7 };
// A digest closing puts these two bytes between the self-extract trailer and
// the text digest trailer; they are not printable, so the digest is the same
// with them.
inline constexpr char kDigestClosingGap[2] = {'\r', '\n'};
enum { kDigestClosingGapSize = sizeof kDigestClosingGap };

// Countersignature block, directly before the self-extract trailer: the
// directory offset (u32, as the self-extract trailer gives it), the SHA-256
// fingerprint of the signing key, the ECDSA P-256 signature r then s (32
// bytes each, big-endian), the magic. The signature is over the SHA-256 of
// every byte of the file before the block, then the block's directory offset
// and fingerprint. Readers that take everything from the directory offset to
// the self-extract trailer as the directory block read only the package at
// its start, so they pass over it.
enum { kCountersignBlockSize = 108, kCountersignDirectoryAt = 0, kCountersignFingerprintAt = 4,
       kCountersignRAt = 36, kCountersignSAt = 68, kCountersignMagicAt = 100,
       kCountersignSignedSize = 36, kP256NumberSize = 32 };
inline constexpr char kMagicCountersign[8] = {'K', 'O', 'R', 'E', 'C', 's', 'g', '1'};
// The stub trusts up to four P-256 public keys: X then Y, big-endian, 64
// bytes. An all-zero slot never verifies.
enum { kCountersignKeySlots = 4, kCountersignKeySize = 64 };
typedef unsigned char CountersignKey[kCountersignKeySize];
// A key's fingerprint is the SHA-256 of its DER SubjectPublicKeyInfo, as for
// DSA keys; for P-256 that is this prefix, then X and Y.
inline constexpr unsigned char kP256SpkiPrefix[27] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// The stub trusts four DSA public keys, slots 0 to 3. Each record is p
// (128 bytes), q (20), g (128) and y (128), unsigned big-endian, right
// aligned: 404 bytes. An all-zero slot never verifies.
enum { kKeySlots = 4, kKeyRecordSize = 404 };
enum { kKeyPOffset = 0, kKeyQOffset = 128, kKeyGOffset = 148, kKeyYOffset = 276 };
enum { kKeyPSize = 128, kKeyQSize = 20 };
typedef unsigned char KeyRecord[kKeyRecordSize];

// The stub carries its key table in its PE image, so that a tool finds the
// keys that an installer's stub trusts without guessing: the magic, the
// build's options (u32; information for tools, the stub's rules are fixed in
// its code: archive/closings.h), the table's size in bytes (u32, at least
// kKeySectionSize; what follows lies within it), the four DSA records, the
// four P-256 keys of the countersignature (kCountersignKeySize each). The image's global-pointer data directory (unused on i386)
// records the table's address (RVA, size 0): the stub's code refuses to run
// when that record does not point at the table its code reads, and a tool
// reads the table there and nowhere else. Nothing is found by a name; the
// build's section is named kKeySectionName for people only.
inline constexpr char kKeySectionName[8] = {'.', 's', 'f', 'x', 'k', 'e', 'y', 's'};
inline constexpr char kMagicKeySection[8] = {'K', 'O', 'R', 'K', 'e', 'y', 's', '1'};
enum { kKeySectionOptionsAt = 8, kKeySectionSizeAt = 12, kKeySectionRecordsAt = 16,
       kKeySectionCountersignAt = kKeySectionRecordsAt + kKeySlots * kKeyRecordSize,
       kKeySectionSize = kKeySectionCountersignAt + kCountersignKeySlots * kCountersignKeySize };
enum { kKeyTableDirectory = 8 };
// Option bits: the stub was built to also run archives closed by an
// unsigned digest; to require the countersignature; with a key the build
// made itself (a development build). Nothing signs this word: it informs,
// it never decides.
enum { kKeyOptionDigestTrailer = 1, kKeyOptionCountersignRequired = 2, kKeyOptionBuildMadeKeys = 4 };

// The stub's build date, "Mmm dd yyyy" and its zero (the compiler's __DATE__
// form, which the build-age rule reads), follows this magic in its image:
// a tool reads the bytes the stub's code reads. Once in a stub's image.
#define SFX_BUILD_DATE_MAGIC "KORBuilt"
enum { kBuildDateMagicSize = 8, kBuildDateTextSize = 12 };

// Files the stub itself writes into its workspace beside the entries: the
// unpacked engine, the engine's name for the handoff, the UI library.
inline constexpr char kEngineFileName[] = SFX_MAIN_EXE_NAME;
inline constexpr const char *kWorkspaceFileNames[] = {kEngineFileName, SFX_ENGINE_NAME, SFX_UI_LIBRARY_NAME};

// Names Windows opens as devices in any folder, whatever follows the first
// dot: these, and COM or LPT followed by one digit 1 to 9 (also the
// superscript digits 1, 2, 3).
inline constexpr const char *kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
inline constexpr const char *kNumberedDeviceNames[] = {"COM", "LPT"};
