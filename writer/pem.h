// PEM text (RFC 7468) around DER keys, for both kinds of key the tool reads.
#pragma once
#include <string>
#include <vector>

#include <cryptopp/cryptlib.h>

struct PemBlock {
  std::string label;
  bool encrypted = false;  // OpenSSL's traditional "Proc-Type: 4,ENCRYPTED"
  std::string der;
};

// The PEM blocks of text in order. A block without its END line ends the list.
std::vector<PemBlock> PemBlocks(const std::string &text);
// der in a PEM block labelled label, 64 characters a line.
std::string Pem(const std::string &label, const std::string &der);
// A new key pair's files: the private key as PKCS#8 (encrypted with
// passphrase when given, writer/keycrypt.h) and the public one as X.509.
// Returns 0, or 1006 with *error naming the cause.
int KeyPairPem(const CryptoPP::CryptoMaterial &privateKey, const CryptoPP::CryptoMaterial &publicKey,
               const std::string *passphrase, std::string *privatePem, std::string *publicPem, std::string *error);
