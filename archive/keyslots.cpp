/*
 * Checks a DSA signature over a 16-byte digest against trusted key records, each trailer kind
 * trying its own slot list, in order, through one shared loop.
 */
#include "archive/keyslots.h"

#include "archive/checkstatus.h"
#include "archive/closings.h"
#include "archive/signature.h"
#include "common/status.h"

namespace {

// Stops at the first slot whose key verifies; with count 0 or no match it returns kSignatureFailed
// and leaves *verified unchanged.
uint32_t VerifyWithSlots(const uint8_t digest[16], const uint8_t signature[40], const KeyRecord keys[kKeySlots],
                         const int *slots, int count, int *verified) {
  for (int i = 0; i < count; ++i) {
    if (DsaVerifyDigest(digest, kDigestSize, signature, keys[slots[i]]) == 0) {
      *verified = slots[i];
      return 0;
    }
  }
  return kSignatureFailed;
}

}  // namespace

uint32_t VerifyBinaryKindSlots(const uint8_t digest[16], const uint8_t signature[40],
                               const KeyRecord keys[kKeySlots], int *verified) {
  // The count comes from sizeof, so the slot list must be a whole int array visible here.
  return VerifyWithSlots(digest, signature, keys, kBinaryKindSlots, int(sizeof kBinaryKindSlots / sizeof(int)),
                         verified);
}

uint32_t VerifyTextKindSlots(const uint8_t digest[16], const uint8_t signature[40],
                             const KeyRecord keys[kKeySlots], int *verified) {
  return VerifyWithSlots(digest, signature, keys, kTextKindSlots, int(sizeof kTextKindSlots / sizeof(int)),
                         verified);
}
