// The self-extract archive behind the stub's PE image: signature check,
// self-extract trailer, packed chunked directory, and the archive object.
#pragma once
#include <stdint.h>
#include "archive/closings.h"
#include "archive/countersign.h"
#include "archive/filehash.h"
#include "archive/format.h"
#include "archive/filesource.h"
#include "archive/keytable.h"
#include "archive/openstatus.h"
#include "common/list.h"
#include "common/wide.h"

struct SfxEntry {
  WString name;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  int64_t time = 0;  // seconds since 1970 UTC; upper half always 0
};

class CSfxArchive {
 public:
  int mode = 0;               // 0: "extract"
  uint32_t mainExeOffset = 0; // "CMDP"; stays 0 without one
  uint32_t mainExeLength = 0;
  OpenFacts facts;            // what the open found, also when it refused
  FileSource file;            // the stub's own file, open from OpenArchive to DestroyArchive
  uint8_t *mainExeBytes = nullptr;  // the main-exe package unpacked during the check (malloc), or nullptr
  uint32_t mainExeUnpacked = 0;
  WString sfxName;            // "SFXN"
  WString commandTemplate;    // "CMDL"
  List<SfxEntry> entries;
};

void InitArchive(CSfxArchive &archive);
// Opens, verifies with keys (four records, slots 0 to 3) and parses path.
// closings: the archives the stub runs (archive/closings.h), fixed by how
// the caller was compiled; countersignKeys: its kCountersignKeySlots P-256
// keys (nullptr: none). kOpened, or the check that refused it
// (archive/openstatus.h), with archive.facts saying what it found.
OpenStatus OpenArchive(const WChar *path, CSfxArchive &archive, const KeyRecord *keys,
                       unsigned closings = kReleaseClosings, const CountersignKey *countersignKeys = nullptr);
// The stub's open of its own file: one handle, through which it reads the
// key table as any tool reads it (archive/keysection.h), so that the keys it
// trusts are those a tool shows, then OpenArchive's checks with those keys.
// kOpenKeyTableUnreadable for a file whose key table does not read.
// The main-exe package is decoded on a second thread from the pieces the
// check reads, and kept in mainExeBytes when the directory read after the
// check names the region decoded.
OpenStatus OpenOwnArchive(const WChar *path, CSfxArchive &archive, unsigned closings = kReleaseClosings);
// OpenArchive's checks on archive.file, open already, with the signature
// check reading through `through`: archive.file, or a view of the same bytes
// (one that reports progress, or counts).
OpenStatus CheckArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                        const CountersignKey *countersignKeys, unsigned closings);
// Where the self-extract trailer ends in front of a trailer of kind
// (archive/trailersearch.h) that closes data at dataEnd: the digest block
// keeps a line break before it.
int64_t SelfExtractEnd(int kind, uint32_t dataEnd);
// CheckArchive's two steps, for a caller that holds archive.file open itself.
// VerifyArchive checks the trailer that closes the file, reading through
// `through`; facts.end is where the self-extract trailer ends, set once a
// trailer of an archive's kind is found (also when the check then fails),
// else -1. The countersignature is checked in the same pass as the outer
// signature (facts.countersign) and, when closings require it, must verify.
// With unpack, the pass also decodes that package (archive/signature.h); its
// bytes are left only when every check passed (free them).
OpenStatus VerifyArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                         const CountersignKey *countersignKeys, unsigned closings, PieceUnpack *unpack = nullptr);
// Reads the self-extract trailer that ends at end, the directory it points
// to, and checks the entry names. No signature check: after VerifyArchive,
// or to look into a file that failed it.
OpenStatus ReadArchiveContents(CSfxArchive &archive, int64_t end);
// The unpacked directory's chunk containers, each parsed in memory.
OpenStatus ParseDirectory(const uint8_t *data, uint32_t size, CSfxArchive &archive);
OpenStatus ParseFileList(const uint8_t *data, uint32_t size, CSfxArchive &archive);
OpenStatus ParseFileRecord(const uint8_t *data, uint32_t size, CSfxArchive &archive);
void DestroyArchive(CSfxArchive &archive);
