/*
 * Provides the helpers the fuzz targets share: a scratch file path for each process, the fuzz key
 * and a key table built from it, and exact-size copies of the input. Each static is set up on the
 * first call and reused for every later input.
 */
#include "tests/fuzz/fuzzsupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "archive/keytable.h"
#include "common/utf8.h"

namespace {

std::string ScratchPath() {
  static std::string path;
  if (path.empty()) {
    const char *dir = getenv("TMPDIR");
    // Uses TMPDIR when it is set and not empty, otherwise /tmp. The process id keeps parallel
    // fuzzing processes from sharing one file.
    path = std::string(dir && *dir ? dir : "/tmp") + "/sfx-fuzz-" + std::to_string(getpid()) + ".bin";
    // The lambda captures nothing; it can name path because path is static.
    atexit([] { unlink(path.c_str()); });
  }
  return path;
}

std::string ReadText(const char *path) {
  std::string text;
  FILE *f = fopen(path, "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

}  // namespace

WString ScratchFile(const uint8_t *data, size_t size) {
  std::string path = ScratchPath();
  FILE *f = fopen(path.c_str(), "wb");
  // A zero size skips fwrite, so an empty input gives an empty file. Any failure aborts, because
  // the target cannot be run without its input.
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
    abort();
  }
  return Utf8ToWide(path.c_str());
}

const SigningKey &FuzzKey() {
  static SigningKey key;
  static bool loaded = false;
  if (!loaded) {
    std::string error;
    // An unreadable key file reads as empty text, so the failure shows up as ParseKey's error.
    if (ParseKey(ReadText(SFX_FUZZ_KEY), nullptr, &key, &error) != 0) {
      fprintf(stderr, "cannot read the fuzz key %s: %s\n", SFX_FUZZ_KEY, error.c_str());
      abort();
    }
    loaded = true;
  }
  return key;
}

const KeyRecord *FuzzKeyTable() {
  static KeyRecord table[kKeySlots];
  static bool made = false;
  if (!made) {
    // Zeroing leaves every slot except slot 0 empty.
    memset(table, 0, sizeof table);
    MakeKeyRecord(FuzzKey(), table[0]);
    made = true;
  }
  return table;
}

std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size) memcpy(copy.get(), data, size);
  return copy;
}
