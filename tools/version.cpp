#include "tools/version.h"

#include <7zVersion.h>
#include <zlib.h>

#include <cryptopp/config_ver.h>
#include <cryptopp/cryptlib.h>

#include <string>

#include "archive/keytable.h"
#include "writer/keyfingerprint.h"

#ifndef SFX_VERSION
#define SFX_VERSION "unversioned"
#endif

namespace {

// Crypto++ numbers its versions as 870 for 8.7.0.
void PrintCryptoppVersion(FILE *out, const char *what, int number) {
  fprintf(out, "%s %d.%d.%d", what, number / 100, number / 10 % 10, number % 10);
}

}  // namespace

void PrintVersion(FILE *out) {
  fprintf(out, "sfxtool %s\n", SFX_VERSION);
  fputs("keys of this build's stub:\n", out);
  for (int slot = 0; slot < kKeySlots; ++slot) {
    std::string fingerprint = KeyFingerprint(g_TrustedKeys[slot]);
    fprintf(out, "  slot %d: %s\n", slot, fingerprint.empty() ? "(unused)" : ("fingerprint " + fingerprint).c_str());
  }
  fputs("libraries:\n", out);
  PrintCryptoppVersion(out, "  Crypto++", CryptoPP::LibraryVersion());
  if (CryptoPP::LibraryVersion() != CRYPTOPP_VERSION) {
    PrintCryptoppVersion(out, " (built with the headers of", CRYPTOPP_VERSION);
    fputs(")", out);
  }
  fprintf(out, "\n  zlib %s\n  LZMA SDK %s\n", zlibVersion(), MY_VERSION);
}
