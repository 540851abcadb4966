// The four trusted DSA public keys (records as archive/format.h lays them
// out). The values come from the build (SFX_TRUSTED_KEYS). Each program
// links exactly one definition of g_TrustedKeys; verification takes its key
// table as an argument.
#pragma once
#include "archive/format.h"

extern const KeyRecord g_TrustedKeys[kKeySlots];
