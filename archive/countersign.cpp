// ECDSA P-256 verification on Mbed TLS's ecp and ecdsa modules: plain
// status codes, no exceptions, small enough for the stub.
#include "archive/countersign.h"

#include <string.h>

#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>

#include "archive/checkstatus.h"
#include "archive/datasource.h"
#include "common/status.h"

namespace {

// The curve, a key and a signature of one check, released together on every path.
struct Check {
  mbedtls_ecp_group group;
  mbedtls_ecp_point q;
  mbedtls_mpi r, s;
  Check() {
    mbedtls_ecp_group_init(&group);
    mbedtls_ecp_point_init(&q);
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
  }
  ~Check() {
    mbedtls_mpi_free(&s);
    mbedtls_mpi_free(&r);
    mbedtls_ecp_point_free(&q);
    mbedtls_ecp_group_free(&group);
  }
  // Loads the curve and key: 0, or a library error (a key off the curve).
  int Load(const CountersignKey key) {
    int rc;
    if ((rc = mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1)) ||
        (rc = mbedtls_mpi_read_binary(&q.X, key, kP256NumberSize)) ||
        (rc = mbedtls_mpi_read_binary(&q.Y, key + kP256NumberSize, kP256NumberSize)) ||
        (rc = mbedtls_mpi_lset(&q.Z, 1)))
      return rc;
    return mbedtls_ecp_check_pubkey(&group, &q);
  }
};

// True when 1 <= v < n.
bool InRange(const mbedtls_mpi &v, const mbedtls_mpi &n) {
  return mbedtls_mpi_cmp_int(&v, 1) >= 0 && mbedtls_mpi_cmp_mpi(&v, &n) < 0;
}

}  // namespace

bool P256KeyValid(const CountersignKey key) {
  Check check;
  return check.Load(key) == 0;
}

void P256Fingerprint(const CountersignKey key, uint8_t fingerprint[kSha256Size]) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, kP256SpkiPrefix, sizeof kP256SpkiPrefix);
  Sha256Update(&ctx, key, kCountersignKeySize);
  Sha256Final(&ctx, fingerprint);
}

uint32_t P256VerifyDigest(const uint8_t digest[kSha256Size], const uint8_t r[kP256NumberSize],
                          const uint8_t s[kP256NumberSize], const CountersignKey key) {
  Check check;
  if (check.Load(key) != 0 || mbedtls_mpi_read_binary(&check.r, r, kP256NumberSize) != 0 ||
      mbedtls_mpi_read_binary(&check.s, s, kP256NumberSize) != 0)
    return kSignatureFailed;
  // The library checks the range too; said here, where the format is.
  if (!InRange(check.r, check.group.N) || !InRange(check.s, check.group.N)) return kSignatureFailed;
  int rc = mbedtls_ecdsa_verify(&check.group, digest, kSha256Size, &check.q, &check.r, &check.s);
  return rc == 0 ? 0u : uint32_t(kSignatureFailed);
}

void CountersignDigest(Sha256Context *ctx, const uint8_t block[kCountersignBlockSize],
                       uint8_t digest[kSha256Size]) {
  Sha256Update(ctx, block, kCountersignSignedSize);
  Sha256Final(ctx, digest);
}

CountersignResult CheckCountersignature(const uint8_t block[kCountersignBlockSize], uint32_t directoryOffset,
                                        const uint8_t digest[kSha256Size], const CountersignKey *keys,
                                        int keyCount, int *slot) {
  *slot = -1;
  if (memcmp(block + kCountersignMagicAt, kMagicCountersign, sizeof kMagicCountersign) != 0)
    return kCountersignMissing;
  if (LoadU32LE(block + kCountersignDirectoryAt) != directoryOffset) return kCountersignMisplaced;
  for (int i = 0; i < keyCount; ++i) {
    uint8_t fingerprint[kSha256Size];
    P256Fingerprint(keys[i], fingerprint);
    if (memcmp(fingerprint, block + kCountersignFingerprintAt, kSha256Size) != 0) continue;
    if (P256VerifyDigest(digest, block + kCountersignRAt, block + kCountersignSAt, keys[i]) != 0)
      return kCountersignBadSignature;
    *slot = i;
    return kCountersignVerified;
  }
  return kCountersignUnknownKey;
}
