#include "tools/keyring.h"

#include <string.h>

#include "tools/fileio.h"
#include "tools/passphrase.h"

bool LoadKeyFile(const std::string &path, const std::string &passSource, SigningKey *key, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  std::string text(bytes.begin(), bytes.end()), passphrase, problem;
  bool encrypted = KeyIsEncrypted(text);
  if (encrypted && !ObtainPassphrase(passSource, path, &passphrase, error)) return false;
  if (ParseKey(text, encrypted ? &passphrase : nullptr, key, &problem) != 0) {
    *error = path + ": " + problem;
    return false;
  }
  return true;
}

bool LoadKeyTable(const std::vector<std::string> &paths, KeyTable *table, std::string *error) {
  if (paths.size() > size_t(kKeySlots)) {
    *error = "at most four keys";
    return false;
  }
  if (paths.empty()) {
    static const KeyRecord kEmpty = {};
    for (int slot = 0; slot < kKeySlots; ++slot) {
      memcpy(table->slots[slot], g_TrustedKeys[slot], kKeyRecordSize);
      if (memcmp(g_TrustedKeys[slot], kEmpty, kKeyRecordSize) != 0)
        table->labels[slot] = "built-in key " + std::to_string(slot);
    }
    return true;
  }
  for (size_t slot = 0; slot < paths.size(); ++slot) {
    SigningKey key;
    if (!LoadKeyFile(paths[slot], std::string(), &key, error)) return false;
    MakeKeyRecord(key, table->slots[slot]);
    table->labels[slot] = "key " + std::to_string(slot) + " (" + paths[slot] + ")";
  }
  return true;
}
