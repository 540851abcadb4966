/*
 * Builds three kinds of trailer: a binary signature, a hex signature and a hex digest. Each is
 * made either from a caller's digest or by hashing data from an offset and appending to the same
 * vector.
 */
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
    // Lowercase, high nibble first: 0xA7 becomes "a7", so the 40-byte signature takes 80
    // characters.
    data.push_back(uint8_t(kDigits[bytes[i] & 15]));
  }
}

void PrintableDigest(const std::vector<uint8_t> &data, size_t from, uint8_t digest[16]) {
  Md5Printable(data.data() + from, uint32_t(data.size() - from), digest);
}

}  // namespace

int BinaryTrailer(const uint8_t digest[16], const SigningKey &key, std::vector<uint8_t> *trailer) {
  uint8_t signature[kSignatureSize];
  int status = SignDigest(key, digest, kDigestSize, signature);
  // On a signing failure the trailer is left as it was and the status passes up.
  if (status != 0) return status;
  trailer->insert(trailer->end(), signature, signature + sizeof signature);
  AppendMagic(*trailer, kMagicBinary);
  return 0;
}

int AppendBinaryTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key) {
  uint8_t digest[kDigestSize];
  // The digest covers data from from to its current end and is taken before the trailer is
  // appended, so the trailer is not hashed over itself.
  Md5Buffer(data.data() + from, uint32_t(data.size() - from), digest);
  return BinaryTrailer(digest, key, &data);
}

int TextSignatureTrailer(const uint8_t digest[16], const SigningKey &key, std::vector<uint8_t> *trailer) {
  uint8_t signature[kSignatureSize];
  int status = SignDigest(key, digest, kDigestSize, signature);
  if (status != 0) return status;
  AppendMagic(*trailer, kMagicTextSignature);
  AppendHex(*trailer, signature, sizeof signature);
  AppendMagic(*trailer, kMagicTextSignature);
  return 0;
}

int AppendTextSignatureTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key) {
  uint8_t digest[kDigestSize];
  // Text trailers hash with Md5Printable, where the binary trailer uses Md5Buffer.
  PrintableDigest(data, from, digest);
  return TextSignatureTrailer(digest, key, &data);
}

void TextDigestTrailer(const uint8_t digest[16], std::vector<uint8_t> *trailer) {
  AppendMagic(*trailer, kMagicTextDigest);
  AppendHex(*trailer, digest, kDigestSize);
  AppendMagic(*trailer, kMagicTextDigest);
}

void AppendTextDigestTrailer(std::vector<uint8_t> &data, size_t from) {
  uint8_t digest[kDigestSize];
  PrintableDigest(data, from, digest);
  TextDigestTrailer(digest, &data);
}
