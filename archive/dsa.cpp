// DSA verification with one public key record.
#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include "archive/keytable.h"
#include "archive/signature.h"
#include "common/status.h"

using CryptoPP::Integer;
using CryptoPP::MontgomeryRepresentation;

namespace {

const unsigned kQLength = kKeyQSize;
const unsigned kPLength = kKeyPSize;

uint32_t Verify(const unsigned char *key, const uint8_t *digest, uint32_t digestLength,
                const uint8_t signature[40]) {
  const Integer q(key + kKeyQOffset, kQLength);
  if (q.ByteCount() != kQLength) return kSignatureFailed;
  const Integer p(key + kKeyPOffset, kPLength);
  // Montgomery form needs an odd modulus; a table holding anything else
  // cannot verify (and the library would throw).
  if (p.IsEven() || p <= Integer::One()) return kSignatureFailed;
  const Integer g(key + kKeyGOffset, kPLength);
  const Integer y(key + kKeyYOffset, kPLength);

  // A digest longer than q keeps its leftmost bytes; MD5's 16 bytes are used whole.
  const Integer e(digest, digestLength < kQLength ? digestLength : kQLength);
  const Integer r(signature, kQLength);
  const Integer s(signature + kQLength, kQLength);
  if (r >= q || r < Integer::One() || s >= q || s < Integer::One()) return kSignatureFailed;

  const Integer w = s.InverseMod(q);
  const Integer u1 = a_times_b_mod_c(e, w, q);
  const Integer u2 = a_times_b_mod_c(r, w, q);
  const MontgomeryRepresentation mont(p);
  const Integer product =
      mont.ConvertOut(mont.CascadeExponentiate(mont.ConvertIn(g), u1, mont.ConvertIn(y), u2));
  return product % q == r ? 0u : uint32_t(kSignatureFailed);
}

}  // namespace

uint32_t DsaVerifyDigest(const uint8_t *digest, uint32_t digestLength, const uint8_t signature[40],
                         const uint8_t *keyRecord) {
  if (!keyRecord) return kSignatureFailed;
  // The library reports trouble (no memory) by throwing; it stops here.
  try {
    return Verify(keyRecord, digest, digestLength, signature);
  } catch (...) {
    return kSignatureFailed;
  }
}
