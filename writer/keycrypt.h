// Encrypted PKCS#8 private keys (EncryptedPrivateKeyInfo). Read: PBES2 with
// PBKDF2 over HMAC-SHA-1/224/256/384/512 and AES-128/192/256-CBC or
// DES-EDE3-CBC, the forms `openssl pkcs8 -topk8` and `openssl genpkey
// -aes256` write. Written: PBES2, PBKDF2-HMAC-SHA-256, AES-256-CBC.
#pragma once
#include <string>

// der: the EncryptedPrivateKeyInfo. On success *plain is the PrivateKeyInfo.
// Returns 0, or 1006 with *error naming the cause (wrong passphrase, an
// encryption scheme not in the list above, a damaged structure).
int DecryptPkcs8(const std::string &der, const std::string &passphrase, std::string *plain, std::string *error);

// plain: a PrivateKeyInfo. *der: the EncryptedPrivateKeyInfo, with a fresh
// salt and IV. Returns 0, or 1006 with *error naming the cause.
int EncryptPkcs8(const std::string &plain, const std::string &passphrase, std::string *der, std::string *error);
