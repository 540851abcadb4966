// --sign-command: signatures made by an outside program. The tool runs the
// command through the shell once a signature, writes the 16-byte MD5 digest
// to its standard input and reads the DSA signature from its standard
// output, DER-encoded (SEQUENCE of INTEGER r, INTEGER s, as `openssl pkeyutl
// -sign` writes) or raw (r then s, 20 bytes each, as PKCS#11 tools write).
// A signature is taken only when one of the given public keys verifies it.
// --countersign-command works the same way with the 32-byte SHA-256 digest
// and the ECDSA P-256 signature (DER, or r then s, 32 bytes each).
// The command is bounded (tools/childprocess.h): at most kMaxSignerOutput
// bytes of output (a DER signature is at most 72), and a time limit per
// signature, long enough for a token that asks for its PIN.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "tools/childprocess.h"
#include "writer/p256key.h"
#include "writer/signingkey.h"

enum { kMaxSignerOutput = 4096, kDefaultSignTimeoutSeconds = 300 };

// r || s (width bytes each) from the command's output; false when it is
// neither form. An output of 2 x width bytes that is also well-formed DER
// yields both readings (*count 2), to be told apart by verification.
bool ReadSignatureOutput(const std::string &output, unsigned width, uint8_t candidates[2][64], int *count);

// The stub's own check, so that a signature taken from outside is one it accepts.
bool SignatureVerifies(const SigningKey &key, const uint8_t *digest, uint32_t length, const uint8_t signature[40]);

class CommandSigner : public ExternalSigner {
 public:
  // checkKeys: the public keys a signature must verify under (any one);
  // checkedAgainst names them in messages.
  CommandSigner(const std::string &command, const std::vector<SigningKey> &checkKeys, const std::string &checkedAgainst,
                const ChildLimits &limits)
      : command_(command), checkKeys_(checkKeys), checkedAgainst_(checkedAgainst), limits_(limits) {}
  int Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const override;
  // Why the last Sign failed.
  const std::string &Error() const { return error_; }

 private:
  std::string command_;
  std::vector<SigningKey> checkKeys_;
  std::string checkedAgainst_;
  ChildLimits limits_;
  mutable std::string error_;
};

class CountersignCommand : public ExternalCountersigner {
 public:
  // key: the public key a signature must verify under, named in messages by
  // checkedAgainst.
  CountersignCommand(const std::string &command, const P256Key &key, const std::string &checkedAgainst,
                     const ChildLimits &limits)
      : command_(command), key_(key), checkedAgainst_(checkedAgainst), limits_(limits) {}
  int Sign(const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) const override;
  const std::string &Error() const { return error_; }

 private:
  std::string command_;
  P256Key key_;
  std::string checkedAgainst_;
  ChildLimits limits_;
  mutable std::string error_;
};
