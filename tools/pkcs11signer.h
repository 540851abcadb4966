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

#include "writer/signingkey.h"

// The attributes of a "pkcs11:" URI, percent-decoded: the path's (token,
// object, id, ...) and the query's (module-path, pin-source, ...), keyed by
// name. False with *error naming what is wrong.
bool ParsePkcs11Uri(const std::string &uri, std::map<std::string, std::string> *path,
                    std::map<std::string, std::string> *query, std::string *error);

class Pkcs11Signer : public ExternalSigner {
 public:
  ~Pkcs11Signer() override;
  // Loads the module, finds the one token and the one DSA private key that
  // the URI names, logs in with pin (the user's PIN) and reads the public
  // key into *publicKey. Null with *error set.
  static std::unique_ptr<Pkcs11Signer> Open(const std::string &module, const std::string &uri, const std::string &pin,
                                            SigningKey *publicKey, std::string *error);
  int Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const override;
  const std::string &Error() const { return error_; }
  // Signatures made through the session, and logins (always 1).
  unsigned Signatures() const { return signatures_; }

 private:
  struct Session;
  Pkcs11Signer() = default;
  std::unique_ptr<Session> session_;
  SigningKey publicKey_;
  mutable std::string error_;
  mutable unsigned signatures_ = 0;
};
