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
  CryptoPP::DSA::PublicKey key;
  key.Initialize(Integer(record + kKeyPOffset, kKeyPSize), Integer(record + kKeyQOffset, kKeyQSize),
                 Integer(record + kKeyGOffset, kKeyPSize), Integer(record + kKeyYOffset, kKeyPSize));
  std::string der;
  CryptoPP::StringSink sink(der);
  key.DEREncode(sink);
  return DerFingerprint(der);
}

std::string DerFingerprint(const std::string &der) {
  std::string hex;
  CryptoPP::SHA256 sha;
  CryptoPP::StringSource(der, true,
                         new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
  return hex;
}
