/*
 * Turns an outside signer's output into a signature the stub accepts. The digest goes to the
 * command's standard input, and the output is read as DER and, when its length fits, as raw r then
 * s. The first reading that verifies under an expected public key is copied out. On any failure,
 * Sign leaves the reason in error_ and returns kErrFileInvalid.
 */
#include "tools/signcommand.h"

#include <string.h>

#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>

#include "archive/countersign.h"
#include "archive/keytable.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tools/childprocess.h"

namespace {

// r || s, each width bytes, from a DER SEQUENCE of two INTEGERs.
bool ReadDer(const std::string &output, unsigned width, uint8_t *signature) {
  // Crypto++ signals malformed DER by throwing, so any decode error becomes false.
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
    // A value wider than width bytes cannot fit its half; Encode pads shorter values with leading
    // zeros, so a 19-byte r fills 20 bytes.
    if (r.IsNegative() || s.IsNegative() || r.MinEncodedSize() > width || s.MinEncodedSize() > width) return false;
    r.Encode(signature, width);
    s.Encode(signature + width, width);
    return true;
  } catch (const CryptoPP::Exception &) {
    return false;
  }
}

}  // namespace

bool SignatureVerifies(const SigningKey &key, const uint8_t *digest, uint32_t length, const uint8_t signature[40]) {
  KeyRecord record = {};
  MakeKeyRecord(key, record);
  return DsaVerifyDigest(digest, length, signature, record) == 0;
}

bool ReadSignatureOutput(const std::string &output, unsigned width, uint8_t candidates[2][64], int *count) {
  *count = 0;
  // DER is tried first, then the same bytes as raw halves when the length is exactly 2 x width,
  // for example 40 bytes for DSA; each candidate row holds 64 bytes, enough for width up to 32.
  if (ReadDer(output, width, candidates[*count])) ++*count;
  if (output.size() == 2 * width) memcpy(candidates[(*count)++], output.data(), 2 * width);
  return *count > 0;
}

int CommandSigner::Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const {
  std::string output;
  if (!RunFilterCommand(command_, std::string(reinterpret_cast<const char *>(digest), digestLength), limits_, &output,
                        &error_)) {
    error_ = "--sign-command: " + error_;
    return kErrFileInvalid;
  }
  uint8_t candidates[2][64];
  int count = 0;
  // A width of 20 gives two 20-byte halves, the 40 bytes a DSA signature fills.
  if (!ReadSignatureOutput(output, 20, candidates, &count)) {
    error_ = "--sign-command: the output (" + std::to_string(output.size()) +
             " bytes) is neither a DER DSA signature nor 40 raw bytes r then s";
    return kErrFileInvalid;
  }
  // Every reading is tried against every key, and the first pair that verifies is taken, so an
  // output readable both ways is settled by verification.
  for (int i = 0; i < count; ++i)
    for (const SigningKey &key : checkKeys_)
      if (SignatureVerifies(key, digest, digestLength, candidates[i])) {
        memcpy(signature, candidates[i], 40);
        return kOk;
      }
  error_ = "--sign-command: the signature does not verify with " + checkedAgainst_ + " (wrong key in the signer?)";
  return kErrFileInvalid;
}

int CountersignCommand::Sign(const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) const {
  std::string output;
  if (!RunFilterCommand(command_, std::string(reinterpret_cast<const char *>(digest), kSha256Size), limits_, &output,
                        &error_)) {
    error_ = "--countersign-command: " + error_;
    return kErrFileInvalid;
  }
  uint8_t candidates[2][64];
  int count = 0;
  if (!ReadSignatureOutput(output, kP256NumberSize, candidates, &count)) {
    error_ = "--countersign-command: the output (" + std::to_string(output.size()) +
             " bytes) is neither a DER ECDSA signature nor 64 raw bytes r then s";
    return kErrFileInvalid;
  }
  // The stub's own check, so that a signature taken here is one it accepts.
  for (int i = 0; i < count; ++i)
    if (P256VerifyDigest(digest, candidates[i], candidates[i] + kP256NumberSize, key_.point) == 0) {
      memcpy(signature, candidates[i], 2 * kP256NumberSize);
      return kOk;
    }
  error_ = "--countersign-command: the signature does not verify with " + checkedAgainst_ + " (wrong key in the signer?)";
  return kErrFileInvalid;
}
