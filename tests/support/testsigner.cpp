// testsigner: an outside signer for sfxtool's --sign-command and
// --countersign-command, as a hardware module's command-line tool would be:
// it reads the digest on standard input and writes the signature on standard
// output. Deterministic, as the tool's own signatures are, so that a pack
// through it can be compared byte for byte with a pack with the key file.
//
//   testsigner KEY.pem der   the signature DER-encoded (as openssl pkeyutl)
//   testsigner KEY.pem raw   the raw r then s (as PKCS#11 tools): 40 bytes
//                            for a DSA key, 64 for a P-256 key
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "writer/dsasign.h"
#include "writer/ecdsasign.h"
#include "writer/signingkey.h"

namespace {

// One DER INTEGER of an unsigned big-endian value.
void AppendInteger(const uint8_t *value, size_t length, std::vector<uint8_t> *out) {
  while (length > 1 && value[0] == 0) ++value, --length;
  bool pad = value[0] & 0x80;
  out->push_back(0x02);
  out->push_back(uint8_t(length + pad));
  if (pad) out->push_back(0);
  out->insert(out->end(), value, value + length);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[2], "der") != 0 && strcmp(argv[2], "raw") != 0)) {
    fprintf(stderr, "usage: testsigner KEY.pem der|raw\n");
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string text;
  FILE *file = fopen(argv[1], "rb");
  if (!file) {
    fprintf(stderr, "testsigner: cannot open %s\n", argv[1]);
    return 1;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  fclose(file);
  std::string error;
  uint8_t digest[64], signature[64];
  size_t digestLength = fread(digest, 1, sizeof digest, stdin), width;
  if (IsP256KeyText(text)) {
    P256Key key;
    if (ParseP256Key(text, nullptr, &key, &error) != 0 || !key.CanSign() || digestLength != kSha256Size) {
      fprintf(stderr, "testsigner: %s\n", error.empty() ? "a 32-byte digest and a private key" : error.c_str());
      return 1;
    }
    if (SignP256Digest(key, digest, signature) != 0) return 1;
    width = kP256NumberSize;
  } else {
    SigningKey key;
    if (ParseKey(text, nullptr, &key, &error) != 0 || !key.CanSign()) {
      fprintf(stderr, "testsigner: %s\n", error.c_str());
      return 1;
    }
    if (SignDigest(key, digest, uint32_t(digestLength), signature) != 0) return 1;
    width = 20;
  }
  std::vector<uint8_t> out;
  if (strcmp(argv[2], "raw") == 0) {
    out.assign(signature, signature + 2 * width);
  } else {
    std::vector<uint8_t> body;
    AppendInteger(signature, width, &body);
    AppendInteger(signature + width, width, &body);
    out = {0x30, uint8_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
  }
  return fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
