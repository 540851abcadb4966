#include "writer/dsasign.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include "common/status.h"

using CryptoPP::Integer;

int SignDigest(const SigningKey &key, const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) {
  if (key.x.empty() || key.q.size() != 20) return kErrFileInvalid;
  Integer p(key.p.data(), key.p.size()), q(key.q.data(), key.q.size());
  Integer g(key.g.data(), key.g.size()), x(key.x.data(), key.x.size());
  Integer e(digest, digestLength);
  CryptoPP::AutoSeededRandomPool rng;
  for (;;) {
    Integer k(rng, Integer::One(), q - 1);
    Integer r = a_exp_b_mod_c(g, k, p) % q;
    if (r.IsZero()) continue;
    Integer s = (k.InverseMod(q) * (e + x * r)) % q;
    if (s.IsZero()) continue;
    r.Encode(signature, 20);
    s.Encode(signature + 20, 20);
    return kOk;
  }
}
