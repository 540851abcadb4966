// The four trusted DSA public keys (records as archive/format.h lays them
// out). The values come from the build (SFX_TRUSTED_KEYS). Each program
// links exactly one definition of g_TrustedKeys.
#pragma once
#include "archive/format.h"

extern const KeyRecord g_TrustedKeys[kKeySlots];

// The table that verification uses: g_TrustedKeys unless a host program (the
// archive tool, tests) has put its own in place.
const KeyRecord *ActiveKeyTable();
void SetActiveKeyTable(const KeyRecord *table);
