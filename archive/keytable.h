// The four trusted DSA public keys, slots 0 to 3. Each record is p (128
// bytes), q (20), g (128) and y (128), unsigned big-endian: 404 bytes. The
// values come from the build (SFX_TRUSTED_KEYS); an all-zero slot never
// verifies. Each program links exactly one definition of g_TrustedKeys.
#pragma once

enum { kKeySlots = 4, kKeyRecordSize = 404 };
enum { kKeyPOffset = 0, kKeyQOffset = 128, kKeyGOffset = 148, kKeyYOffset = 276 };

typedef unsigned char KeyRecord[kKeyRecordSize];

extern const KeyRecord g_TrustedKeys[kKeySlots];

// The table that verification uses: g_TrustedKeys unless a host program (the
// archive tool, tests) has put its own in place.
const KeyRecord *ActiveKeyTable();
void SetActiveKeyTable(const KeyRecord *table);
