#include "tools/keyring.h"

#include <string.h>

#include "archive/keysection.h"
#include "common/utf8.h"
#include "tools/fileio.h"
#include "tools/passphrase.h"
#include "writer/keyfingerprint.h"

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

bool TableHolds(const KeyTable &table, const KeyRecord record) {
  for (int slot = 0; slot < kKeySlots; ++slot)
    if (memcmp(table.slots[slot], record, kKeyRecordSize) == 0) return true;
  return false;
}

std::string SlotList(const KeyTable &table) {
  std::string list;
  for (int slot = 0; slot < kKeySlots; ++slot) {
    std::string fingerprint = KeyFingerprint(table.slots[slot]);
    list += "\n  slot " + std::to_string(slot) + ": " + (fingerprint.empty() ? "(empty)" : "fingerprint " + fingerprint);
  }
  return list;
}

bool StubKeyTable(CGenFile &file, const std::string &name, KeyTable *table, std::string *error) {
  KeySection section;
  int status = ReadKeySection(file, &section);
  if (status == kNotPe32Program) {
    *error = name + ": does not start with a 32-bit Windows program (PE32): not a stub, nor an installer made from one";
    return false;
  }
  if (status != kKeySectionRead) {
    *error = name + ": its program carries no key table (no " + std::string(kKeySectionName, 8) +
             " section): not a stub of this build system";
    return false;
  }
  for (int slot = 0; slot < kKeySlots; ++slot) {
    memcpy(table->slots[slot], section.keys[slot], kKeyRecordSize);
    std::string fingerprint = KeyFingerprint(section.keys[slot]);
    if (!fingerprint.empty())
      table->labels[slot] = "the stub's key in slot " + std::to_string(slot) + ", fingerprint " + fingerprint;
  }
  table->options = section.options;
  table->fromStub = true;
  table->stubInside = true;
  return true;
}

bool LoadKeyTable(const std::vector<std::string> &paths, const std::string &installer, KeyTable *table,
                  std::string *error) {
  if (paths.size() > size_t(kKeySlots)) {
    *error = "at most four keys";
    return false;
  }
  if (paths.empty()) {
    CUFile file;
    if (!file.OpenRead(HostPathToWide(installer.c_str()).c_str())) {
      *error = installer + ": cannot be opened (status " + std::to_string(file.m_lastError) + ")";
      return false;
    }
    if (StubKeyTable(file, installer, table, error)) return true;
    *error += " (to check a file without a stub, give the keys with --key)";
    return false;
  }
  // Pinned keys replace the stub's keys, not its rules: the options still
  // come from the stub inside, when there is one.
  KeyTable stub;
  std::string noStub;
  CUFile file;
  if (file.OpenRead(HostPathToWide(installer.c_str()).c_str()) && StubKeyTable(file, installer, &stub, &noStub)) {
    table->options = stub.options;
    table->stubInside = true;
  }
  for (size_t slot = 0; slot < paths.size(); ++slot) {
    SigningKey key;
    if (!LoadKeyFile(paths[slot], std::string(), &key, error)) return false;
    MakeKeyRecord(key, table->slots[slot]);
    table->labels[slot] = "key " + std::to_string(slot) + " (" + paths[slot] + "), fingerprint " +
                          KeyFingerprint(table->slots[slot]);
  }
  return true;
}
