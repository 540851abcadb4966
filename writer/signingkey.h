// DSA keys of the installer makers: PEM reading and writing, generation, and
// the 404-byte records the stub's key table holds. Works on key text, not
// files, so that the same code serves the tool and the tests of both trees.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/format.h"

// A private key that lives outside this process (a hardware module, an
// offline signer): it makes r || s over a digest.
class ExternalSigner {
 public:
  virtual ~ExternalSigner() {}
  // Returns 0, or a status when no sound signature came back.
  virtual int Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const = 0;
};

// Unsigned big-endian values; x is empty for a public key. A key with an
// external signer signs through it instead of with x.
struct SigningKey {
  std::vector<uint8_t> p, q, g, y, x;
  const ExternalSigner *external = nullptr;

  bool CanSign() const { return !x.empty() || external; }
};

// Reads a DSA key, PEM or DER: a private key (PKCS#8, encrypted PKCS#8, or
// OpenSSL's own form, also behind the parameters block that `openssl
// dsaparam -genkey` writes first) or a public key (X.509
// SubjectPublicKeyInfo). passphrase: for an encrypted key; nullptr when none
// was given. Refuses keys the stub cannot use: p above 1024 bits, q other
// than 20 bytes. Returns 0 or 1006 with *error naming the cause and the cure.
int ParseKey(const std::string &text, const std::string *passphrase, SigningKey *key, std::string *error);

// Whether text is an encrypted private key, so that a caller asks for the
// passphrase only when it is needed.
bool KeyIsEncrypted(const std::string &text);

// A new key pair, p of 1024 bits and q of 160, as PKCS#8 and X.509 PEM.
// With passphrase, the private key is encrypted PKCS#8 (EncryptPkcs8).
int GenerateKeyPem(std::string *privatePem, std::string *publicPem, std::string *error,
                   const std::string *passphrase = nullptr);

// The stub's record of the public part: p, q, g, y at their fixed widths.
void MakeKeyRecord(const SigningKey &key, KeyRecord record);
