// The signature-trailer search and the check over arbitrary files.
#include "archive/checkstatus.h"
#include "archive/filesource.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

uint32_t BlockSize(int kind) {
  switch (kind) {
    case kTrailerBinary: return kBinaryTrailerSize;
    case kTrailerTextSignature: return kTextSignatureTrailerSize;
    default: return kTextDigestTrailerSize;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const KeyRecord *keys = FuzzKeyTable();
  WString path = ScratchFile(data, size);

  int kind = -1;
  uint32_t dataEnd = 0;
  uint8_t payload[kSignatureSize];
  uint32_t status = FindSignatureTrailer(path.c_str(), &kind, &dataEnd, payload);
  FUZZ_REQUIRE(status == 0 || status == kSignatureFailed);
  if (status == 0) {
    // The block found lies inside the file, after the data it closes.
    FUZZ_REQUIRE(kind == kTrailerBinary || kind == kTrailerTextSignature || kind == kTrailerTextDigest);
    FUZZ_REQUIRE(uint64_t(dataEnd) + BlockSize(kind) <= size);
  }

  // A found trailer always lies inside the file, so neither mode can fail
  // with anything but a refusal, and no file passes both.
  FileSource file;
  FUZZ_REQUIRE(file.Open(path.c_str()) == 0);
  int signedSlot = -2, digestSlot = -2;
  uint32_t signedStatus = VerifySignedFile(kVerifySigned, file, keys, &signedSlot);
  uint32_t digestStatus = VerifySignedFile(kVerifyDigest, file, keys, &digestSlot);
  FUZZ_REQUIRE(signedStatus == 0 || signedStatus == kSignatureFailed);
  FUZZ_REQUIRE(digestStatus == 0 || digestStatus == kSignatureFailed);
  FUZZ_REQUIRE(signedStatus != 0 || digestStatus != 0);
  // Only the one key in slot 0 can verify; a digest names no key.
  FUZZ_REQUIRE(signedSlot == (signedStatus == 0 ? 0 : -1));
  FUZZ_REQUIRE(digestSlot == -1);
  return 0;
}
