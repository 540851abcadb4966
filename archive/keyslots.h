// Which key slots each signed trailer kind tries, and in what order.
#pragma once
#include <stdint.h>
#include "archive/keytable.h"

// Each kind tries the slots archive/closings.h lists for it, in order.
// Returns 0 with *verified set to the first slot whose key verifies the
// signature of the 16-byte digest, else 0x2000000b.
uint32_t VerifyBinaryKindSlots(const uint8_t digest[16], const uint8_t signature[40],
                               const KeyRecord keys[kKeySlots], int *verified);
uint32_t VerifyTextKindSlots(const uint8_t digest[16], const uint8_t signature[40],
                             const KeyRecord keys[kKeySlots], int *verified);
