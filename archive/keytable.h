// The four trusted DSA public keys (records as archive/format.h lays them
// out). The values come from the build (SFX_TRUSTED_KEYS). Each program
// links exactly one definition of g_KeySection; verification takes its key
// table as an argument.
#pragma once
#include <stdint.h>

#include "archive/format.h"

// Laid out as kKeySectionName's contents; the build places it in that
// section of the stub.
struct KeySection {
  char magic[8];
  uint32_t options;  // kKeyOption bits, little-endian on every target we build
  uint32_t reserved;
  KeyRecord keys[kKeySlots];
};
static_assert(sizeof(KeySection) == kKeySectionSize, "the key section's layout");

extern const KeySection g_KeySection;
inline const KeyRecord *const g_TrustedKeys = g_KeySection.keys;
