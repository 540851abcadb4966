/* Mbed TLS built for what the stub checks: big numbers for DSA, and ECDSA
 * verification on NIST P-256 alone for the countersignature. The same
 * build serves the archive tool and the tests. */
#ifndef SFX_MBEDTLS_CONFIG_H
#define SFX_MBEDTLS_CONFIG_H

#define MBEDTLS_BIGNUM_C
#define MBEDTLS_ECP_C
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
/* The library's ECDSA module writes and parses DER signatures too; the
 * linker drops them from the stub, which reads r and s as raw numbers. */
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
/* Verification handles public values only: no blinding, so no random
 * generator. */
#define MBEDTLS_ECP_NO_INTERNAL_RNG
/* Small: one curve, no table of multiples of the generator kept between
 * calls, the smallest window. */
#define MBEDTLS_ECP_MAX_BITS 256
#define MBEDTLS_ECP_WINDOW_SIZE 2
#define MBEDTLS_ECP_FIXED_POINT_OPTIM 0
/* Required by the library on Windows (its snprintf); memory still comes from
 * the C runtime's calloc and free. */
#define MBEDTLS_PLATFORM_C

#include "mbedtls/check_config.h"
#endif
