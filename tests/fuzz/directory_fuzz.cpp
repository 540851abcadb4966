// ParseDirectory over arbitrary bytes: the stub also parses the directory
// before the signature check, to learn which package to decode while the
// check runs, so it sees whatever bytes the file holds.
#include "archive/sfxarchive.h"
#include "common/status.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> copy = ExactCopy(data, size);
  CSfxArchive archive;
  InitArchive(archive);
  int status = ParseDirectory(copy.get(), uint32_t(size), archive);
  FUZZ_REQUIRE(status == kOpened || status == kOpenEnginePointerBad || status == kOpenModeNotExtract ||
               status == kOpenDirectoryDamaged || status == kOpenOutOfMemory);
  // Texts are copies, each from its own payload: they outlive the input
  // and together are never longer than it.
  copy.reset();
  size_t characters = archive.sfxName.size() + archive.commandTemplate.size();
  for (const SfxEntry &entry : archive.entries) characters += entry.name.size();
  FUZZ_REQUIRE(characters <= size);
  DestroyArchive(archive);
  return 0;
}
