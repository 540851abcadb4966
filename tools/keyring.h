// Keys named on the command line: the signing key, and the verification
// keys put in the stub's slots in the order given.
#pragma once
#include <string>
#include <vector>

#include "archive/closings.h"
#include "archive/filesource.h"
#include "archive/keysection.h"
#include "archive/keytable.h"
#include "writer/signingkey.h"

// A key file in any form ParseKey reads. passSource: where an encrypted
// key's passphrase comes from (ObtainPassphrase); empty to ask.
bool LoadKeyFile(const std::string &path, const std::string &passSource, SigningKey *key, std::string *error);

struct KeyTable {
  KeyRecord slots[kKeySlots] = {};
  CountersignKey countersignKeys[kCountersignKeySlots] = {};  // the stub's P-256 keys
  std::string labels[kKeySlots];  // empty for an unused slot; names the key's fingerprint
  uint32_t options = 0;           // kKeyOption bits of the stub inside: information, never a rule
  bool fromStub = false;          // the slots are the stub's
  bool stubInside = false;        // the file starts with a stub whose key table reads the one way
  int pinCount = 0;               // DSA keys given with --key
  int countersignPinCount = 0;    // P-256 keys given with --key: the countersignature's signer
  CountersignKey countersignPins[kCountersignKeySlots] = {};
  KeyRecord pins[kKeySlots] = {};
  std::string pinLabels[kKeySlots];
};

// How keys given with --key are used. kPinSigner: an installer; the keys
// that verify are the stub's, and one of the pinned keys must be the one
// that verified. kPinsAsSlots: a lone signed file (or a test package), the
// pinned keys take slots 0 to 3 in the order given.
enum KeyUse { kPinSigner, kPinsAsSlots };

// Up to four key files (public or private); without any, the keys of the
// stub inside installer, as it will check them. With kPinSigner, a file
// whose stub carries no key table readable the one way is refused (naming
// why): the stub inside would refuse to run it.
bool LoadKeyTable(const std::vector<std::string> &paths, const std::string &installer, KeyTable *table,
                  std::string *error, KeyUse use = kPinSigner);
// Whether the key in slot may stand for the file: one of the pinned keys,
// or any key when none is pinned.
bool PinnedSigner(const KeyTable &table, int slot);
// Why a verified slot is not a pinned signer, for messages.
std::string NotPinnedMessage(const std::string &name, const KeyTable &table, int slot);
// Whether one of the slots that a stub tries for a trailer of kind holds record.
bool TableTries(const KeyTable &table, const KeyRecord record, int kind);
// The closings the tool holds an installer to: signed ones only, with the
// countersignature when the stub inside says it was built to require one.
unsigned ToolClosings(const KeyTable &table);
// "\n  P-256 key N: fingerprint F" for each countersignature key of the stub,
// or "\n  (none)", for messages.
std::string CountersignKeyList(const KeyTable &table);
// "\n  slot N: fingerprint F" (or "(empty)") for each slot, for messages.
std::string SlotList(const KeyTable &table);
// The key table of the stub at the start of file (a stub or an installer):
// kKeySectionRead, or the status of archive/keysection.h with *error naming why.
int StubKeyTable(DataSource &file, const std::string &name, KeyTable *table, std::string *error);
