// Signing with a key in a PKCS#11 token (a smart card, an HSM, SoftHSM2),
// through the module's own C interface: one session and one login for a
// whole pack, however many signatures it makes, closed when done. The key
// is named by an RFC 7512 URI ("pkcs11:token=release;id=%01"); its public
// half is read from the token, and every signature is checked with it.
#pragma once
#include <stdint.h>
#include <map>
#include <memory>
#include <string>

#include "writer/p256key.h"
#include "writer/signingkey.h"

// The attributes of a "pkcs11:" URI, percent-decoded: the path's (token,
// object, id, ...) and the query's (module-path, pin-source, ...), keyed by
// name. False with *error naming what is wrong.
bool ParsePkcs11Uri(const std::string &uri, std::map<std::string, std::string> *path,
                    std::map<std::string, std::string> *query, std::string *error);

// The signature's key is DSA; the countersignature's is ECDSA on P-256. Both
// may live in one token: the second opens its own session, and finds the
// token already logged in (the login belongs to the process), so the PIN is
// given once.
class Pkcs11Signer : public ExternalSigner, public ExternalCountersigner {
 public:
  ~Pkcs11Signer() override;
  // Loads the module, finds the one token and the one private key of the
  // kind asked that the URI names, logs in with pin (the user's PIN) unless
  // this process is logged in to the token already, and reads the public
  // key into *dsaKey or *p256Key (the other is null). Null with *error set.
  static std::unique_ptr<Pkcs11Signer> Open(const std::string &module, const std::string &uri, const std::string &pin,
                                            SigningKey *dsaKey, P256Key *p256Key, std::string *error);
  int Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const override;
  int Sign(const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) const override;
  const std::string &Error() const { return error_; }

 private:
  struct Session;
  Pkcs11Signer() = default;
  int SignWith(unsigned long mechanism, const uint8_t *digest, uint32_t digestLength, uint8_t *signature,
               uint32_t signatureLength) const;
  std::unique_ptr<Session> session_;
  SigningKey publicKey_;
  P256Key p256Key_;
  mutable std::string error_;
};
