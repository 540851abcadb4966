// Keys named on the command line: the signing key, and the verification
// keys put in the stub's slots in the order given.
#pragma once
#include <string>
#include <vector>

#include "archive/genfile.h"
#include "archive/keytable.h"
#include "writer/signingkey.h"

// A key file in any form ParseKey reads. passSource: where an encrypted
// key's passphrase comes from (ObtainPassphrase); empty to ask.
bool LoadKeyFile(const std::string &path, const std::string &passSource, SigningKey *key, std::string *error);

struct KeyTable {
  KeyRecord slots[kKeySlots] = {};
  std::string labels[kKeySlots];  // empty for an unused slot; names the key's fingerprint
  uint32_t options = 0;           // kKeyOption bits of the stub inside, also with pinned keys
  bool fromStub = false;          // the slots are the stub's
  bool stubInside = false;        // the file starts with a stub carrying a key section
};

// Up to four key files (public or private) into slots 0, 1, ...; without
// any, the keys of the stub inside installer, as it will check them.
bool LoadKeyTable(const std::vector<std::string> &paths, const std::string &installer, KeyTable *table,
                  std::string *error);
// Whether one of table's slots holds record.
bool TableHolds(const KeyTable &table, const KeyRecord record);
// "\n  slot N: fingerprint F" (or "(empty)") for each slot, for messages.
std::string SlotList(const KeyTable &table);
// The key table of the stub at the start of file (a stub or an installer).
bool StubKeyTable(CGenFile &file, const std::string &name, KeyTable *table, std::string *error);
