#include "writer/ecdsasign.h"

#include <cryptopp/eccrypto.h>
#include <cryptopp/oids.h>
#include <cryptopp/sha.h>

#include "common/status.h"

using CryptoPP::ECP;
using CryptoPP::Integer;

int SignP256Digest(const P256Key &key, const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) {
  if (key.external) return key.external->Sign(digest, signature);
  if (key.d.size() != kP256NumberSize) return kErrFileInvalid;
  CryptoPP::DL_GroupParameters_EC<ECP> group(CryptoPP::ASN1::secp256r1());
  const Integer &n = group.GetSubgroupOrder();
  Integer d(key.d.data(), key.d.size()), e(digest, kSha256Size);
  // k = HMAC-DRBG(d, e); r = x(kG) mod n, s = k^-1 (e + d.r) mod n. The
  // digest has as many bits as n, so it is used whole. A zero r or s fails
  // the signature rather than trying another k.
  CryptoPP::DL_Algorithm_ECDSA_RFC6979<ECP, CryptoPP::SHA256> nonces;
  Integer k = nonces.GenerateRandom(d, n, e);
  Integer r = group.ExponentiateBase(k).x % n;
  Integer s = (k.InverseMod(n) * (e + d * r)) % n;
  if (r.IsZero() || s.IsZero()) return kErrFileInvalid;
  r.Encode(signature, kP256NumberSize);
  s.Encode(signature + kP256NumberSize, kP256NumberSize);
  return kOk;
}
