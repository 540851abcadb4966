// DSA keys of the installer makers: PEM reading and writing, generation, and
// the 404-byte records the stub's key table holds. Works on key text, not
// files, so that the same code serves the tool and the tests of both trees.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/format.h"

// Unsigned big-endian values; x is empty for a public key.
struct SigningKey {
  std::vector<uint8_t> p, q, g, y, x;
};

// Reads a PEM private key (PKCS#8 "PRIVATE KEY" or OpenSSL's "DSA PRIVATE
// KEY") or public key ("PUBLIC KEY"). Refuses keys the stub cannot use: p
// above 1024 bits, q other than 20 bytes. Returns 0 or 1006 with *error set.
int ParseKeyPem(const std::string &pem, SigningKey *key, std::string *error);

// A new key pair, p of 1024 bits and q of 160, as PKCS#8 and X.509 PEM.
int GenerateKeyPem(std::string *privatePem, std::string *publicPem, std::string *error);

// The stub's record of the public part: p, q, g, y at their fixed widths.
void MakeKeyRecord(const SigningKey &key, KeyRecord record);
