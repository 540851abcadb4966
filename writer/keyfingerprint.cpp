/*
 * Turns public keys into the lower-case SHA-256 hex names the tool shows. A DSA record is rebuilt
 * from its P, Q, G and Y fields into a DER SubjectPublicKeyInfo and hashed through DerFingerprint.
 * A P-256 countersign key is hashed by P256Fingerprint and hex-encoded here. Both kinds of record
 * give "" when every byte is zero.
 */
#include "writer/keyfingerprint.h"

#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "archive/countersign.h"

std::string KeyFingerprint(const KeyRecord record) {
  bool used = false;
  // Any nonzero byte marks the record as used; the loop reads the whole record rather than
  // stopping at the first one.
  for (int i = 0; i < kKeyRecordSize; ++i) used = used || record[i] != 0;
  if (!used) return "";
  using CryptoPP::Integer;
  std::string der;
  // A record read from a file may hold no DSA key at all; it is named by
  // its own bytes then, and never verifies anything.
  try {
    CryptoPP::DSA::PublicKey key;
    // G and Y are read at kKeyPSize, the width of P, while Q has its own width. A failure in
    // building or encoding the key falls to the catch below.
    key.Initialize(Integer(record + kKeyPOffset, kKeyPSize), Integer(record + kKeyQOffset, kKeyQSize),
                   Integer(record + kKeyGOffset, kKeyPSize), Integer(record + kKeyYOffset, kKeyPSize));
    CryptoPP::StringSink sink(der);
    key.DEREncode(sink);
  } catch (const CryptoPP::Exception &) {
    return "(not a DSA key; SHA-256 of its record " +
           DerFingerprint(std::string(record, record + kKeyRecordSize)) + ")";
  }
  return DerFingerprint(der);
}

std::string DerFingerprint(const std::string &der) {
  std::string hex;
  CryptoPP::SHA256 sha;
  // HexEncoder with uppercase false gives lower-case digits, 64 characters for the 32-byte digest.
  CryptoPP::StringSource(der, true,
                         new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}

std::string P256KeyFingerprint(const CountersignKey key) {
  bool used = false;
  for (int i = 0; i < kCountersignKeySize; ++i) used = used || key[i] != 0;
  if (!used) return "";
  uint8_t digest[kSha256Size];
  P256Fingerprint(key, digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, high nibble first: 0x3c becomes "3c".
  for (uint8_t b : digest) hex += std::string{kDigits[b >> 4], kDigits[b & 15]};
  return hex;
}
