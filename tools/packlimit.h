// How much input pack takes: it holds the inputs, their packed form and the
// installer in memory at once (about 2.2 times the inputs at the peak).
#pragma once
#include <stdint.h>

#ifdef _WIN32
// A 32-bit process: 768 MiB of incompressible input is the most measured to
// pack under Wine (1.7 GB peak working set); 1 GiB runs out of address space.
const uint64_t kPackInputLimit = 768ull << 20;
#else
const uint64_t kPackInputLimit = UINT64_MAX;  // the format's own limit applies
#endif
