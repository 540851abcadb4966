// Keys named on the command line: the signing key, and the verification
// keys put in the stub's slots in the order given.
#pragma once
#include <string>
#include <vector>

#include "archive/keytable.h"
#include "writer/signingkey.h"

// A key file in any form ParseKey reads. passSource: where an encrypted
// key's passphrase comes from (ObtainPassphrase); empty to ask.
bool LoadKeyFile(const std::string &path, const std::string &passSource, SigningKey *key, std::string *error);

struct KeyTable {
  KeyRecord slots[kKeySlots] = {};
  std::string labels[kKeySlots];  // empty for an unused slot
};

// Up to four PEM files (public or private) into slots 0, 1, ...; without
// any, the keys this build's stub trusts.
bool LoadKeyTable(const std::vector<std::string> &paths, KeyTable *table, std::string *error);
