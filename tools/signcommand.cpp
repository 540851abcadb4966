#include "tools/signcommand.h"

#include <string.h>

#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>

#include "archive/keytable.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tools/childprocess.h"

namespace {

bool ReadDer(const std::string &output, uint8_t signature[40]) {
  try {
    CryptoPP::StringSource source(output, true);
    CryptoPP::Integer r, s;
    {
      CryptoPP::BERSequenceDecoder seq(source);
      r.BERDecode(seq);
      s.BERDecode(seq);
      seq.MessageEnd();
    }
    if (source.MaxRetrievable() != 0) return false;  // bytes after the signature
    if (r.IsNegative() || s.IsNegative() || r.MinEncodedSize() > 20 || s.MinEncodedSize() > 20) return false;
    r.Encode(signature, 20);
    s.Encode(signature + 20, 20);
    return true;
  } catch (const CryptoPP::Exception &) {
    return false;
  }
}

// The stub's own check, so that a signature taken here is one it accepts.
bool Verifies(const SigningKey &key, const uint8_t *digest, uint32_t length, const uint8_t signature[40]) {
  KeyRecord record = {};
  MakeKeyRecord(key, record);
  return DsaVerifyDigest(digest, length, signature, record) == 0;
}

}  // namespace

bool ReadSignatureOutput(const std::string &output, uint8_t candidates[2][40], int *count) {
  *count = 0;
  if (ReadDer(output, candidates[*count])) ++*count;
  if (output.size() == 40) memcpy(candidates[(*count)++], output.data(), 40);
  return *count > 0;
}

int CommandSigner::Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const {
  std::string output;
  if (!RunFilterCommand(command_, std::string(reinterpret_cast<const char *>(digest), digestLength), &output,
                        &error_)) {
    error_ = "--sign-command: " + error_;
    return kErrFileInvalid;
  }
  uint8_t candidates[2][40];
  int count = 0;
  if (!ReadSignatureOutput(output, candidates, &count)) {
    error_ = "--sign-command: the output (" + std::to_string(output.size()) +
             " bytes) is neither a DER DSA signature nor 40 raw bytes r then s";
    return kErrFileInvalid;
  }
  for (int i = 0; i < count; ++i)
    for (const SigningKey &key : checkKeys_)
      if (Verifies(key, digest, digestLength, candidates[i])) {
        memcpy(signature, candidates[i], 40);
        return kOk;
      }
  error_ = "--sign-command: the signature does not verify with " + checkedAgainst_ + " (wrong key in the signer?)";
  return kErrFileInvalid;
}
