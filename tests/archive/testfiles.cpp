/*
 * Helpers for the archive tests: they build platform paths under the test folder, widen ASCII, and
 * read, write and join byte buffers.
 */
#include "tests/archive/testfiles.h"

#include <stdio.h>

std::string TestPath(const std::string &name) {
  std::string path = std::string(SFX_ARCHIVE_TEST_DIR) + "/" + name;
#ifdef _WIN32
  for (char &c : path) {
    if (c == '/') c = '\\';
  }
  // For example, a test folder "/t" and name "fixtures/k" give "Z:\t\fixtures\k".
  path = "Z:" + path;
#endif
  return path;
}

// Widens one byte to one code unit, which is right only for ASCII input.
WString Wide(const std::string &ascii) { return WString(ascii.begin(), ascii.end()); }

Bytes ReadAll(const std::string &path) {
  Bytes bytes;
  FILE *f = fopen(path.c_str(), "rb");
  // A missing file gives an empty buffer, the same as an empty file; the signature tests treat an
  // empty fixture as absent.
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

void WriteAll(const std::string &path, const Bytes &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  // If the open fails, nothing is written and nothing is reported, so a later read finds the file
  // missing.
  if (!f) return;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

Bytes ToBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
