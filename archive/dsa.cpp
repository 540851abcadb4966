// DSA verification with one public key record, on Mbed TLS's big numbers:
// plain status codes, no exceptions, and small enough for the stub.
#include <initializer_list>

#include <mbedtls/bignum.h>

#include "archive/checkstatus.h"
#include "archive/keytable.h"
#include "archive/signature.h"
#include "common/status.h"

namespace {

const unsigned kQLength = kKeyQSize;
const unsigned kPLength = kKeyPSize;

// The numbers of one check, released together on every path.
struct Numbers {
  mbedtls_mpi p, q, g, y, e, r, s, w, u1, u2, v;
  Numbers() { ForEach(mbedtls_mpi_init); }
  ~Numbers() { ForEach(mbedtls_mpi_free); }
  void ForEach(void (*step)(mbedtls_mpi *)) {
    for (mbedtls_mpi *n : {&p, &q, &g, &y, &e, &r, &s, &w, &u1, &u2, &v}) step(n);
  }
};

// True when 1 <= n < q.
bool InGroup(const mbedtls_mpi &n, const mbedtls_mpi &q) {
  return mbedtls_mpi_cmp_int(&n, 1) >= 0 && mbedtls_mpi_cmp_mpi(&n, &q) < 0;
}

// Each step returns 0 or a library error; any error fails the check.
int Verify(const unsigned char *key, const uint8_t *digest, uint32_t digestLength,
           const uint8_t signature[40]) {
  Numbers n;
  int rc = mbedtls_mpi_read_binary(&n.q, key + kKeyQOffset, kQLength);
  if (rc || mbedtls_mpi_size(&n.q) != kQLength) return -1;
  // Montgomery form needs an odd modulus; a table holding anything else
  // cannot verify.
  if ((rc = mbedtls_mpi_read_binary(&n.p, key + kKeyPOffset, kPLength))) return rc;
  if (mbedtls_mpi_get_bit(&n.p, 0) == 0 || mbedtls_mpi_cmp_int(&n.p, 1) <= 0) return -1;
  if ((rc = mbedtls_mpi_read_binary(&n.g, key + kKeyGOffset, kPLength)) ||
      (rc = mbedtls_mpi_read_binary(&n.y, key + kKeyYOffset, kPLength)))
    return rc;

  // A digest longer than q keeps its leftmost bytes; MD5's 16 bytes are used whole.
  if ((rc = mbedtls_mpi_read_binary(&n.e, digest, digestLength < kQLength ? digestLength : kQLength)) ||
      (rc = mbedtls_mpi_read_binary(&n.r, signature, kQLength)) ||
      (rc = mbedtls_mpi_read_binary(&n.s, signature + kQLength, kQLength)))
    return rc;
  if (!InGroup(n.r, n.q) || !InGroup(n.s, n.q)) return -1;

  // w = s^-1, u1 = e.w, u2 = r.w (mod q); v = (g^u1 . y^u2 mod p) mod q.
  if ((rc = mbedtls_mpi_inv_mod(&n.w, &n.s, &n.q)) ||
      (rc = mbedtls_mpi_mul_mpi(&n.u1, &n.e, &n.w)) || (rc = mbedtls_mpi_mod_mpi(&n.u1, &n.u1, &n.q)) ||
      (rc = mbedtls_mpi_mul_mpi(&n.u2, &n.r, &n.w)) || (rc = mbedtls_mpi_mod_mpi(&n.u2, &n.u2, &n.q)) ||
      (rc = mbedtls_mpi_exp_mod(&n.u1, &n.g, &n.u1, &n.p, nullptr)) ||
      (rc = mbedtls_mpi_exp_mod(&n.u2, &n.y, &n.u2, &n.p, nullptr)) ||
      (rc = mbedtls_mpi_mul_mpi(&n.v, &n.u1, &n.u2)) || (rc = mbedtls_mpi_mod_mpi(&n.v, &n.v, &n.p)) ||
      (rc = mbedtls_mpi_mod_mpi(&n.v, &n.v, &n.q)))
    return rc;
  return mbedtls_mpi_cmp_mpi(&n.v, &n.r) == 0 ? 0 : -1;
}

}  // namespace

uint32_t DsaVerifyDigest(const uint8_t *digest, uint32_t digestLength, const uint8_t signature[40],
                         const uint8_t *keyRecord) {
  if (!keyRecord) return kSignatureFailed;
  return Verify(keyRecord, digest, digestLength, signature) == 0 ? 0u : uint32_t(kSignatureFailed);
}
