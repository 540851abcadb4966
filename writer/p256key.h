// The countersignature's keys (ECDSA on NIST P-256): PEM or DER reading
// (PKCS#8, plain or encrypted, and X.509 SubjectPublicKeyInfo), generation,
// and the stub's 64-byte public records. Works on key text, not files.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/sha256.h"

// A P-256 private key that lives outside this process: it makes r || s
// (32 bytes each, big-endian) over a SHA-256 digest.
class ExternalCountersigner {
 public:
  virtual ~ExternalCountersigner() {}
  // Returns 0, or a status when no sound signature came back.
  virtual int Sign(const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) const = 0;
};

// d is empty for a public key; a key with an external signer signs through it.
struct P256Key {
  CountersignKey point = {};  // X then Y, as the stub's table holds it
  std::vector<uint8_t> d;     // the private scalar, big-endian
  const ExternalCountersigner *external = nullptr;

  bool CanSign() const { return !d.empty() || external; }
};

// Whether text holds a key on P-256 (and so is not a DSA key), by its
// algorithm; an encrypted key is not told apart and gives false.
bool IsP256KeyText(const std::string &text);

// Reads a P-256 key. passphrase: for an encrypted key; nullptr when none was
// given. Refuses keys on other curves and public points the stub would not
// trust (archive/countersign.h). Returns 0 or 1006 with *error naming the
// cause.
int ParseP256Key(const std::string &text, const std::string *passphrase, P256Key *key, std::string *error);

// A new key pair as PKCS#8 (encrypted with passphrase) and X.509 PEM.
int GenerateP256KeyPem(std::string *privatePem, std::string *publicPem, std::string *error,
                       const std::string *passphrase = nullptr);
