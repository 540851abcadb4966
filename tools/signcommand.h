// --sign-command: signatures made by an outside program. The tool runs the
// command through the shell once a signature, writes the 16-byte MD5 digest
// to its standard input and reads the DSA signature from its standard
// output, DER-encoded (SEQUENCE of INTEGER r, INTEGER s, as `openssl pkeyutl
// -sign` writes) or raw (r then s, 20 bytes each, as PKCS#11 tools write).
// A signature is taken only when one of the given public keys verifies it.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "writer/signingkey.h"

// r || s from the command's output; false when it is neither form.
// A 40-byte output that is also well-formed DER yields both readings
// (*count 2), to be told apart by verification.
bool ReadSignatureOutput(const std::string &output, uint8_t candidates[2][40], int *count);

class CommandSigner : public ExternalSigner {
 public:
  // checkKeys: the public keys a signature must verify under (any one);
  // checkedAgainst names them in messages.
  CommandSigner(const std::string &command, const std::vector<SigningKey> &checkKeys, const std::string &checkedAgainst)
      : command_(command), checkKeys_(checkKeys), checkedAgainst_(checkedAgainst) {}
  int Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const override;
  // Why the last Sign failed.
  const std::string &Error() const { return error_; }

 private:
  std::string command_;
  std::vector<SigningKey> checkKeys_;
  std::string checkedAgainst_;
  mutable std::string error_;
};
