// The four trusted DSA public keys (records as archive/format.h lays them
// out). The values come from the build (SFX_TRUSTED_KEYS). Each program
// links exactly one definition of g_KeySection; verification takes its key
// table as an argument. The stub places it in its image and reads it back
// from its own file (OpenOwnArchive), as tools do.
#pragma once
#include <stdint.h>

#include "archive/format.h"

// Laid out as archive/format.h describes the table; the build places it in
// a section of its own and records its address in the stub's headers.
struct KeySection {
  char magic[8];
  uint32_t options;  // kKeyOption bits, little-endian on every target we build; informs tools only
  uint32_t size;     // the table's size in bytes
  KeyRecord keys[kKeySlots];
  CountersignKey countersignKeys[kCountersignKeySlots];
};
static_assert(sizeof(KeySection) == kKeySectionSize, "the key section's layout");

extern const KeySection g_KeySection;
inline const KeyRecord *const g_TrustedKeys = g_KeySection.keys;
