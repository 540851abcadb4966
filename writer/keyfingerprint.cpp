#include "writer/keyfingerprint.h"

#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

std::string KeyFingerprint(const KeyRecord record) {
  bool used = false;
  for (int i = 0; i < kKeyRecordSize; ++i) used = used || record[i] != 0;
  if (!used) return "";
  using CryptoPP::Integer;
  std::string der;
  // A record read from a file may hold no DSA key at all; it is named by
  // its own bytes then, and never verifies anything.
  try {
    CryptoPP::DSA::PublicKey key;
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
  CryptoPP::StringSource(der, true,
                         new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}
