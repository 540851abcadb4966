// OpenArchive over arbitrary files. Each input is signed here with the test
// key (the outer trailer appended), so the search explores everything behind
// the signature check.
#include <stdlib.h>

#include "archive/entryname.h"
#include "archive/sfxarchive.h"
#include "common/status.h"
#include "tests/fuzz/fuzzsupport.h"
#include "writer/trailerwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const SigningKey &key = FuzzKey();
  std::vector<uint8_t> file(data, data + size);
  if (AppendBinaryTrailer(file, 0, key) != 0) abort();
  WString path = ScratchFile(file.data(), file.size());

  CSfxArchive archive;
  InitArchive(archive);
  int status = OpenArchive(path.c_str(), archive, FuzzKeyTable());
  // The file opens and reads, and its binary trailer is found and runs: only
  // the checks themselves refuse it (for an empty input, signed data of
  // length 0, even the signature check may).
  FUZZ_REQUIRE(status != kOpenCannotOpen && status != kOpenReadFailed && status != kOpenKeyTableUnreadable &&
               status != kOpenNoTrailer && status != kOpenClosingRefused && status != kOpenBadCountersignature);
  if (status == kOpened) {
    // Whatever the directory says, an opened archive names only paths that
    // stay inside the destination folder.
    for (const SfxEntry &entry : archive.entries) FUZZ_REQUIRE(IsSafeEntryName(entry.name));
  }
  DestroyArchive(archive);
  return 0;
}
