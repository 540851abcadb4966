#include "tools/version.h"

#include <7zVersion.h>
#include <zlib.h>

#include <cryptopp/config_ver.h>
#include <cryptopp/cryptlib.h>

#include <string.h>

#include <string>

#include "archive/keytable.h"
#include "common/utf8.h"
#include "tools/defaultstub.h"
#include "tools/keyring.h"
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
  // The stub that pack uses by default, as it is now: after docs/keys.md's
  // own-key flow it trusts the maker's keys, not the ones built in here.
  std::string stub = DefaultStubPath(), error;
  KeyTable table;
  FileSource file;
  if (!stub.empty() && file.Open(HostPathToWide(stub.c_str()).c_str()) == 0 &&
      StubKeyTable(file, stub, &table, &error) == kKeySectionRead) {
    fprintf(out, "keys of the stub it installs (%s):\n", stub.c_str());
  } else {
    fputs("keys of this build's stub:\n", out);
    memcpy(table.slots, g_TrustedKeys, sizeof table.slots);
  }
  for (int slot = 0; slot < kKeySlots; ++slot) {
    std::string fingerprint = KeyFingerprint(table.slots[slot]);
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
