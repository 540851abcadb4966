// sfxtool verify --json over an arbitrary file: the tool's whole reading
// path, from the PE reader and the stub's key table through the trailer
// search and the certificate table to the parts check when the outer
// signature fails, and the JSON it prints. Each input is read three ways: as
// it is; closed by a trailer of the fuzz key and pinned to that key (so a
// table that trusts it gets past the signature); the same, signature only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tools/commands.h"
#include "writer/trailerwriter.h"

namespace {

std::string g_signedPath;

// Runs verify with words; its standard output (a scratch file) comes back
// in *printed.
int Verify(std::vector<std::string> words, std::string *printed) {
  fflush(stdout);
  if (ftruncate(fileno(stdout), 0) != 0) abort();
  rewind(stdout);
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(&word[0]);
  int exit = RunVerify(int(argv.size()), argv.data());
  fflush(stdout);
  rewind(stdout);
  printed->clear();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stdout)) > 0) printed->append(buffer, n);
  return exit;
}

bool IsUtf8(const std::string &text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  uint32_t code;
  for (size_t i = 0, length; i < text.size(); i += length)
    if ((length = DecodeUtf8(p + i, text.size() - i, &code)) == 0) return false;
  return true;
}

// One JSON object whose "ok" member says what the exit code says.
void RequireReport(int exit, const std::string &printed) {
  FUZZ_REQUIRE(exit == 0 || exit == 1);
  FUZZ_REQUIRE(IsUtf8(printed));
  FUZZ_REQUIRE(printed.size() > 2 && printed[0] == '{' && printed[printed.size() - 2] == '}');
  FUZZ_REQUIRE(printed.find(exit == 0 ? "\"ok\": true" : "\"ok\": false") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *dir = getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/sfx-fuzz-verify-" + std::to_string(getpid());
  g_signedPath = base + ".signed";
  if (!freopen((base + ".out").c_str(), "w+", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = WideToUtf8(ScratchFile(data, size).c_str()), printed;
  RequireReport(Verify({"--json", path}, &printed), printed);

  std::vector<uint8_t> file(data, data + size);
  if (AppendBinaryTrailer(file, 0, FuzzKey()) != 0) abort();
  FILE *f = fopen(g_signedPath.c_str(), "wb");
  if (!f || (file.size() && fwrite(file.data(), 1, file.size(), f) != file.size()) || fclose(f) != 0) abort();
  int pinned = Verify({"--json", "-k", SFX_FUZZ_KEY, g_signedPath}, &printed);
  RequireReport(pinned, printed);
  // A pin passes only where the stub's own table tried the fuzz key.
  if (pinned == 0) FUZZ_REQUIRE(printed.find("\"from\": \"pinned\"") != std::string::npos);
  RequireReport(Verify({"--json", "--signature-only", "-k", SFX_FUZZ_KEY, g_signedPath}, &printed), printed);
  return 0;
}
