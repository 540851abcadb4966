// UnpackPackage over arbitrary bytes in memory, both packers.
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/unpack.h"
#include "common/status.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> copy = ExactCopy(data, size);
  uint8_t *out = nullptr;
  uint32_t length = 0;
  uint32_t status = UnpackPackage(copy.get(), uint32_t(size), &out, &length);
  if (status != 0) {
    FUZZ_REQUIRE(status == kPackageFailed || status == kErrNotEnoughMemory);
    FUZZ_REQUIRE(out == nullptr);
    return 0;
  }
  // Success needs a whole header; the output never exceeds what it declares.
  FUZZ_REQUIRE(size >= kPackageHeaderSize);
  uint32_t declared;
  memcpy(&declared, data + 16, 4);  // little-endian host
  FUZZ_REQUIRE(length <= declared);
  if (length) {
    // Touch both ends so that a length beyond the buffer shows.
    volatile uint8_t ends = out[0] ^ out[length - 1];
    (void)ends;
  }
  delete[] out;
  return 0;
}
