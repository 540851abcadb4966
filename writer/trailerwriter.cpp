#include "writer/trailerwriter.h"

#include "archive/md5.h"
#include "archive/signature.h"
#include "writer/dsasign.h"

namespace {

void AppendMagic(std::vector<uint8_t> &data, const char magic[8]) { data.insert(data.end(), magic, magic + 8); }

void AppendHex(std::vector<uint8_t> &data, const uint8_t *bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    data.push_back(uint8_t(kDigits[bytes[i] >> 4]));
    data.push_back(uint8_t(kDigits[bytes[i] & 15]));
  }
}

void PrintableDigest(const std::vector<uint8_t> &data, size_t from, uint8_t digest[16]) {
  Md5Printable(data.data() + from, uint32_t(data.size() - from), digest);
}

}  // namespace

int AppendBinaryTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key) {
  Md5Context md5;
  uint8_t digest[kDigestSize], signature[kSignatureSize];
  Md5Init(&md5);
  Md5Update(&md5, data.data() + from, data.size() - from);
  Md5Final(&md5, digest);
  int status = SignDigest(key, digest, sizeof digest, signature);
  if (status != 0) return status;
  data.insert(data.end(), signature, signature + sizeof signature);
  AppendMagic(data, kMagicBinary);
  return 0;
}

int AppendTextSignatureTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key) {
  uint8_t digest[kDigestSize], signature[kSignatureSize];
  PrintableDigest(data, from, digest);
  int status = SignDigest(key, digest, sizeof digest, signature);
  if (status != 0) return status;
  AppendMagic(data, kMagicTextSignature);
  AppendHex(data, signature, sizeof signature);
  AppendMagic(data, kMagicTextSignature);
  return 0;
}

void AppendTextDigestTrailer(std::vector<uint8_t> &data, size_t from) {
  uint8_t digest[kDigestSize];
  PrintableDigest(data, from, digest);
  AppendMagic(data, kMagicTextDigest);
  AppendHex(data, digest, sizeof digest);
  AppendMagic(data, kMagicTextDigest);
}
