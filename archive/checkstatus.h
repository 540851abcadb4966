// The two refusals of the archive's inner checks, beside the Win32 codes
// they also return (a read's error, 8 for memory): a signature or digest
// that is not found or does not verify, and a package that does not decode.
// Each header lists which of its calls return them. Callers outside archive/
// see them folded into an OpenStatus (archive/openstatus.h).
#pragma once
#include <stdint.h>

enum : uint32_t {
  kSignatureFailed = 0x2000000bu,
  kPackageFailed = 0x20000011u,
};
