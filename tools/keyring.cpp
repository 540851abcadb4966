/*
 * Builds the key tables the tool checks files against, and writes the text of its messages about
 * keys. LoadKeyTable opens the installer and reads its stub's key section through StubKeyTable. It
 * then either returns the stub's table as it is, or merges in the key files given on the command
 * line. LoadPins sorts those files into P-256 countersignature pins and DSA pins. After a file
 * verifies, PinnedSigner and NotPinnedMessage decide whether the slot that verified is acceptable.
 */
#include "tools/keyring.h"

#include <string.h>

#include "archive/closings.h"
#include "archive/keysection.h"
#include "common/utf8.h"
#include "tools/fileio.h"
#include "tools/countersigning.h"
#include "tools/passphrase.h"
#include "writer/keyfingerprint.h"

bool LoadKeyFile(const std::string &path, const std::string &passSource, SigningKey *key, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  std::string text(bytes.begin(), bytes.end()), passphrase, problem;
  bool encrypted = KeyIsEncrypted(text);
  // A passphrase is sought only for an encrypted key; a plain key reaches ParseKey with a null
  // passphrase.
  if (encrypted && !ObtainPassphrase(passSource, path, &passphrase, error)) return false;
  if (ParseKey(text, encrypted ? &passphrase : nullptr, key, &problem) != 0) {
    *error = path + ": " + problem;
    return false;
  }
  return true;
}

bool TableTries(const KeyTable &table, const KeyRecord record, int kind) {
  for (int slot = 0; slot < kKeySlots; ++slot)
    if (SlotTriedFor(kind, slot) && memcmp(table.slots[slot], record, kKeyRecordSize) == 0) return true;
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

namespace {

std::string TableRefusal(const std::string &name, int status) {
  const std::string stub = "not a stub of this build system, or one altered after it was built";
  // Callers pass only failing statuses. Any status not named below gets the duplicate-magic
  // message.
  switch (status) {
    case kNotPe32Program:
      return name + ": does not start with a 32-bit Windows program (PE32): not a stub, nor an installer made from one";
    case kNoKeyTableRecord:
      return name + ": its program's headers record no key table: " + stub;
    case kKeyTableUnmapped:
      return name + ": the key table its headers record lies in no section of its program: " + stub;
    case kKeyTableClaimedTwice:
      return name + ": two sections of its program claim the address of its key table: " + stub +
             "; the stub would refuse to run (1006)";
    case kKeyTableMalformed:
      return name + ": no key table where its headers record one (no magic " + std::string(kMagicKeySection, 8) +
             ", or a size that does not fit): " + stub + "; the stub would refuse to run (1006)";
    default:
      return name + ": the key table's magic " + std::string(kMagicKeySection, 8) +
             " also occurs elsewhere in its program, so which table counts is not plain: " + stub +
             "; the stub would refuse to run (1006)";
  }
}

// A P-256 key pins the countersignature's signer; any other key is a DSA pin.
bool LoadPins(const std::vector<std::string> &paths, KeyTable *table, std::string *error) {
  std::vector<std::string> dsa;
  for (const std::string &path : paths) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    // Files that are not P-256 key text are set aside and parsed as DSA keys only after every file
    // has been read.
    if (!IsP256KeyText(std::string(bytes.begin(), bytes.end()))) {
      dsa.push_back(path);
      continue;
    }
    P256Key key;
    if (!LoadP256KeyFile(path, std::string(), &key, error)) return false;
    memcpy(table->countersignPins[table->countersignPinCount++], key.point, kCountersignKeySize);
  }
  const std::vector<std::string> &pins = dsa;
  for (size_t i = 0; i < pins.size(); ++i) {
    SigningKey key;
    // The empty passSource means an encrypted pin asks for its passphrase.
    if (!LoadKeyFile(pins[i], std::string(), &key, error)) return false;
    // DSA pins are numbered among DSA files only. For example, paths A (DSA), B (P-256), C (DSA)
    // give pins[0] = A, pins[1] = C and pinCount 2.
    MakeKeyRecord(key, table->pins[i]);
    table->pinLabels[i] = "key " + std::to_string(i) + " (" + pins[i] + "), fingerprint " +
                          KeyFingerprint(table->pins[i]);
  }
  table->pinCount = int(pins.size());
  return true;
}

}  // namespace

int StubKeyTable(DataSource &file, const std::string &name, KeyTable *table, std::string *error) {
  KeySection section;
  int status = ReadKeySection(file, &section);
  if (status != kKeySectionRead) {
    *error = TableRefusal(name, status);
    return status;
  }
  for (int slot = 0; slot < kKeySlots; ++slot) {
    memcpy(table->slots[slot], section.keys[slot], kKeyRecordSize);
    std::string fingerprint = KeyFingerprint(section.keys[slot]);
    if (!fingerprint.empty())
      table->labels[slot] = "the stub's key in slot " + std::to_string(slot) + ", fingerprint " + fingerprint;
  }
  // The countersignature keys and options are copied along with the slots, so ToolClosings and
  // CountersignKeyList see the stub's own values.
  memcpy(table->countersignKeys, section.countersignKeys, sizeof table->countersignKeys);
  table->options = section.options;
  table->fromStub = true;
  table->stubInside = true;
  return kKeySectionRead;
}

unsigned ToolClosings(const KeyTable &table) {
  // A countersignature is demanded only when a stub was actually read and its option bit is set.
  bool required = table.stubInside && (table.options & kKeyOptionCountersignRequired);
  return kReleaseClosings | (required ? unsigned(kRequiresCountersignature) : 0u);
}

std::string CountersignKeyList(const KeyTable &table) {
  std::string list;
  for (int i = 0; i < kCountersignKeySlots; ++i) {
    std::string fingerprint = P256KeyFingerprint(table.countersignKeys[i]);
    if (!fingerprint.empty()) list += "\n  P-256 key " + std::to_string(i) + ": fingerprint " + fingerprint;
  }
  return list.empty() ? "\n  (none)" : list;
}

bool PinnedSigner(const KeyTable &table, int slot) {
  if (slot < 0 || slot >= kKeySlots) return false;
  // With nothing pinned, any slot in range is accepted.
  if (table.pinCount == 0) return true;
  for (int i = 0; i < table.pinCount; ++i)
    if (memcmp(table.pins[i], table.slots[slot], kKeyRecordSize) == 0) return true;
  return false;
}

std::string NotPinnedMessage(const std::string &name, const KeyTable &table, int slot) {
  std::string message = name + ": verified by " + table.labels[slot] + ", which is none of the pinned keys:";
  for (int i = 0; i < table.pinCount; ++i) message += "\n  " + table.pinLabels[i];
  return message;
}

bool LoadKeyTable(const std::vector<std::string> &paths, const std::string &installer, KeyTable *table,
                  std::string *error, KeyUse use) {
  // The limit counts every path, P-256 files included, and it is checked before the installer is
  // opened.
  if (paths.size() > size_t(kKeySlots)) {
    *error = "at most four keys";
    return false;
  }
  FileSource file;
  int opened = file.Open(HostPathToWide(installer.c_str()).c_str());
  if (opened != 0) {
    *error = installer + ": cannot be opened (status " + std::to_string(opened) + ")";
    return false;
  }
  std::string noStub;
  KeyTable stub;
  // The stub's failure is held in noStub and reported only when it matters: with no paths, or with
  // kPinSigner. With kPinsAsSlots, a file without a stub is still accepted.
  int status = StubKeyTable(file, installer, &stub, &noStub);
  if (paths.empty()) {
    if (status == kKeySectionRead) {
      *table = stub;
      return true;
    }
    *error = noStub + " (to check a file without a stub, give the keys with --key)";
    return false;
  }
  if (!LoadPins(paths, table, error)) return false;
  if (use == kPinSigner) {
    // The stub's keys decide what it runs; a pin only says whose of them
    // must have signed.
    if (status != kKeySectionRead) {
      *error = noStub;
      return false;
    }
    // The stub's slots decide what verifies; the pins stay in the table only for PinnedSigner.
    for (int slot = 0; slot < kKeySlots; ++slot) {
      memcpy(table->slots[slot], stub.slots[slot], kKeyRecordSize);
      table->labels[slot] = stub.labels[slot];
    }
    memcpy(table->countersignKeys, stub.countersignKeys, sizeof table->countersignKeys);
    table->options = stub.options;
    table->fromStub = table->stubInside = true;
    return true;
  }
  // With kPinsAsSlots, a stub found inside still supplies its countersignature keys and options,
  // but fromStub stays false because the slots come from the pins.
  if (status == kKeySectionRead) {
    memcpy(table->countersignKeys, stub.countersignKeys, sizeof table->countersignKeys);
    table->options = stub.options;
    table->stubInside = true;
  }
  // DSA pins fill slots 0 to pinCount - 1 in the order given; later slots are left as they were in
  // *table.
  for (int slot = 0; slot < table->pinCount; ++slot) {
    memcpy(table->slots[slot], table->pins[slot], kKeyRecordSize);
    table->labels[slot] = table->pinLabels[slot];
  }
  return true;
}
