// SHA-256's compression with the x86 SHA extensions: four rounds per pair of
// SHA256RNDS2, the message schedule by SHA256MSG1/MSG2. Sha256Init picks it
// only on a processor that reports them.
#include "archive/sha256.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksExtensions(uint32_t state[8], const uint8_t *data,
                                                                         size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i w[4];  // the last sixteen schedule words, four to a register
    for (int group = 0; group < 16; ++group) {
      __m128i &m = w[group & 3];
      if (group < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * group)), byteSwap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        const __m128i &prev = w[(group - 1) & 3], &prev2 = w[(group - 2) & 3];
        __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(m, w[(group - 3) & 3]), _mm_alignr_epi8(prev, prev2, 4));
        m = _mm_sha256msg2_epu32(t, prev);
      }
      __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha256RoundConstants + 4 * group));
      __m128i wk = _mm_add_epi32(m, k);
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

void Sha256BlocksExtensions(uint32_t state[8], const uint8_t *data, size_t blocks) {
  Sha256BlocksPortable(state, data, blocks);
}

#endif
