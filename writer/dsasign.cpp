#include "writer/dsasign.h"

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/integer.h>
#include <cryptopp/sha.h>

#include "common/status.h"

using CryptoPP::Integer;

int SignDigest(const SigningKey &key, const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) {
  if (key.external) return int(key.external->Sign(digest, digestLength, signature));
  if (key.x.empty() || key.q.size() != 20) return kErrFileInvalid;
  Integer p(key.p.data(), key.p.size()), q(key.q.data(), key.q.size());
  Integer g(key.g.data(), key.g.size()), x(key.x.data(), key.x.size());
  Integer e(digest, digestLength);
  if (digestLength * 8 > q.BitCount()) e >>= digestLength * 8 - q.BitCount();
  // The nonce generator never gives r or s of zero for a sound key and
  // digest, but a loop over its candidates cannot be steered from outside,
  // so a zero simply fails the signature.
  CryptoPP::DL_Algorithm_DSA_RFC6979<Integer, CryptoPP::SHA256> nonces;
  Integer k = nonces.GenerateRandom(x, q, e);
  Integer r = a_exp_b_mod_c(g, k, p) % q;
  Integer s = (k.InverseMod(q) * (e + x * r)) % q;
  if (r.IsZero() || s.IsZero()) return kErrFileInvalid;
  r.Encode(signature, 20);
  s.Encode(signature + 20, 20);
  return kOk;
}
