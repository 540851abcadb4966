/* Mbed TLS built for its big-number module alone: DSA verification in the
 * stub, the archive tool and the tests. */
#ifndef SFX_MBEDTLS_BIGNUM_CONFIG_H
#define SFX_MBEDTLS_BIGNUM_CONFIG_H

#define MBEDTLS_BIGNUM_C
/* Required by the library on Windows (its snprintf); memory still comes from
 * the C runtime's calloc and free. */
#define MBEDTLS_PLATFORM_C

#include "mbedtls/check_config.h"
#endif
