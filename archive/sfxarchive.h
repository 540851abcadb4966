// The self-extract archive behind the stub's PE image: signature check,
// self-extract trailer, packed chunked directory, and the archive object.
#pragma once
#include <stdint.h>
#include "archive/format.h"
#include "archive/genfile.h"
#include "archive/keytable.h"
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
  int keySlot = -1;           // the key slot that verified the file; -1 before, or for a digest
  CUFile file;                // the stub's own file, open from OpenArchive to DestroyArchive
  WString sfxName;            // "SFXN"
  WString commandTemplate;    // "CMDL"
  List<SfxEntry> entries;
};

void InitArchive(CSfxArchive &archive);
// Opens, verifies with keys (four records, slots 0 to 3) and parses path.
int OpenArchive(const WChar *path, CSfxArchive &archive, const KeyRecord *keys);
int ParseDirectory(CGenFile &directory, CSfxArchive &archive);
int ParseFileList(CGenFile &list, CSfxArchive &archive);
int ParseFileRecord(CGenFile &record, CSfxArchive &archive);
void DestroyArchive(CSfxArchive &archive);
