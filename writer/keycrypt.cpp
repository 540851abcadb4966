/*
 * Reads and writes PKCS#8 EncryptedPrivateKeyInfo under PBES2: PBKDF2 with HMAC over SHA-1 to
 * SHA-512, and AES-CBC or triple-DES-CBC. DecryptPkcs8 first decodes the whole structure into
 * Pbes2Params and the ciphertext, then derives the key and decrypts. Any scheme outside this set
 * throws Unsupported, which becomes a single message naming the openssl command that re-encrypts
 * the key. EncryptPkcs8 always writes AES-CBC with a 32-byte key, PBKDF2-HMAC-SHA-256, a random
 * 16-byte salt, a random IV and kWriteIterations.
 */
#include "writer/keycrypt.h"

#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include "common/status.h"

using CryptoPP::OID;
using CryptoPP::SecByteBlock;

namespace {

const OID kRsadsi = OID(1) + 2 + 840 + 113549;
const OID kPbes2 = kRsadsi + 1 + 5 + 13;
const OID kPbkdf2 = kRsadsi + 1 + 5 + 12;
const OID kDesEde3Cbc = kRsadsi + 3 + 7;
const OID kAesCbc = OID(2) + 16 + 840 + 1 + 101 + 3 + 4 + 1;  // + 2, 22, 42

enum Prf { kSha1, kSha224, kSha256, kSha384, kSha512 };
const OID kHmacWithSha256 = kRsadsi + 2 + 9;
// What keys this tool writes cost a guesser: PBKDF2-HMAC-SHA-256 at the
// count current advice gives for it (OpenSSL's default is 2048).
const unsigned kWriteIterations = 600000;

struct Pbes2Params {
  SecByteBlock salt, iv;
  // keyLength stays 0 when the optional field is absent.
  unsigned iterations = 0, keyLength = 0;  // keyLength 0: the cipher's
  // The default applies when the KDF parameters name no PRF.
  Prf prf = kSha1;
  OID cipher;
};

const char kUnsupported[] =
    "the key is encrypted with a scheme this tool does not read; re-encrypt it with "
    "openssl pkcs8 -topk8 -v2 aes-256-cbc";

// Helpers deep inside the decoding throw this, so one catch turns every unknown scheme into the
// same message.
struct Unsupported {};

// AlgorithmIdentifier { OID, parameters } with the parameters left to decode.
OID AlgorithmOid(CryptoPP::BERSequenceDecoder &algorithm) {
  OID oid;
  // Only the OID is read; the caller decodes or skips the parameters that follow it.
  oid.BERDecode(algorithm);
  return oid;
}

Prf PrfFromOid(const OID &oid) {
  const OID hmac = kRsadsi + 2;
  if (oid == hmac + 7) return kSha1;
  if (oid == hmac + 8) return kSha224;
  if (oid == kHmacWithSha256) return kSha256;
  if (oid == hmac + 10) return kSha384;
  if (oid == hmac + 11) return kSha512;
  throw Unsupported();
}

void DecodePbkdf2(CryptoPP::BERSequenceDecoder &kdf, Pbes2Params *params) {
  if (AlgorithmOid(kdf) != kPbkdf2) throw Unsupported();
  CryptoPP::BERSequenceDecoder fields(kdf);
  CryptoPP::BERDecodeOctetString(fields, params->salt);
  CryptoPP::word32 value = 0;
  // An iteration count of zero, or one outside 32 bits, fails decoding and is reported as a
  // damaged key.
  CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(fields, value, CryptoPP::INTEGER, 1, 0xFFFFFFFF);
  params->iterations = value;
  // The optional key length is recognised by its INTEGER tag and must lie between 1 and 64.
  if (!fields.EndReached() && fields.PeekByte() == CryptoPP::INTEGER) {
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(fields, value, CryptoPP::INTEGER, 1, 64);
    params->keyLength = value;
  }
  // Whatever remains is the PRF's AlgorithmIdentifier. Its parameters are skipped unread.
  if (!fields.EndReached()) {
    CryptoPP::BERSequenceDecoder prf(fields);
    params->prf = PrfFromOid(AlgorithmOid(prf));
    prf.SkipAll();
    prf.MessageEnd();
  }
  fields.MessageEnd();
}

void DecodeCipher(CryptoPP::BERSequenceDecoder &scheme, Pbes2Params *params) {
  params->cipher = AlgorithmOid(scheme);
  // The OID is kept even when it is unknown; CipherKeyLength refuses it later, after decoding has
  // finished.
  CryptoPP::BERDecodeOctetString(scheme, params->iv);
}

unsigned CipherKeyLength(const OID &cipher) {
  if (cipher == kAesCbc + 2) return 16;
  if (cipher == kAesCbc + 22) return 24;
  if (cipher == kAesCbc + 42) return 32;
  if (cipher == kDesEde3Cbc) return 24;
  throw Unsupported();
}

template <class Hash>
void Derive(const std::string &passphrase, const Pbes2Params &params, SecByteBlock &key) {
  CryptoPP::PKCS5_PBKDF2_HMAC<Hash> kdf;
  // The whole of key is filled; the caller has already sized it to the cipher's key length.
  kdf.DeriveKey(key, key.size(), 0, reinterpret_cast<const CryptoPP::byte *>(passphrase.data()),
                passphrase.size(), params.salt, params.salt.size(), params.iterations);
}

void DeriveKey(const std::string &passphrase, const Pbes2Params &params, SecByteBlock &key) {
  switch (params.prf) {
    case kSha1: Derive<CryptoPP::SHA1>(passphrase, params, key); break;
    case kSha224: Derive<CryptoPP::SHA224>(passphrase, params, key); break;
    case kSha256: Derive<CryptoPP::SHA256>(passphrase, params, key); break;
    case kSha384: Derive<CryptoPP::SHA384>(passphrase, params, key); break;
    case kSha512: Derive<CryptoPP::SHA512>(passphrase, params, key); break;
  }
}

template <class Cipher>
bool Decrypt(const SecByteBlock &key, const SecByteBlock &iv, const std::string &in, std::string *out) {
  // The IV must be one block: 16 bytes for AES, 8 for DES_EDE3.
  if (iv.size() != Cipher::BLOCKSIZE) return false;
  typename CryptoPP::CBC_Mode<Cipher>::Decryption mode(key, key.size(), iv);
  try {
    // The filter removes the padding, and it throws InvalidCiphertext when the last block's
    // padding is malformed.
    CryptoPP::StringSource(in, true, new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(*out)));
  } catch (const CryptoPP::InvalidCiphertext &) {
    return false;  // the padding is wrong: almost always the passphrase
  }
  return true;
}

}  // namespace

// Decoding and decryption are kept apart, so a malformed structure and a failed decryption get
// different messages.
int DecryptPkcs8(const std::string &der, const std::string &passphrase, std::string *plain, std::string *error) {
  Pbes2Params params;
  std::string encrypted;
  try {
    CryptoPP::StringSource source(der, true);
    CryptoPP::BERSequenceDecoder info(source);
    CryptoPP::BERSequenceDecoder algorithm(info);
    // Only PBES2 is read.
    if (AlgorithmOid(algorithm) != kPbes2) throw Unsupported();
    CryptoPP::BERSequenceDecoder pbes2(algorithm);
    CryptoPP::BERSequenceDecoder kdf(pbes2);
    DecodePbkdf2(kdf, &params);
    // Each MessageEnd checks that its sequence was read to the end. Extra fields raise a library
    // exception, which is reported as damage.
    kdf.MessageEnd();
    CryptoPP::BERSequenceDecoder scheme(pbes2);
    DecodeCipher(scheme, &params);
    scheme.MessageEnd();
    pbes2.MessageEnd();
    algorithm.MessageEnd();
    SecByteBlock data;
    CryptoPP::BERDecodeOctetString(info, data);
    info.MessageEnd();
    // The ciphertext is copied out before the decoders go out of scope.
    encrypted.assign(reinterpret_cast<const char *>(data.data()), data.size());
  } catch (const Unsupported &) {
    *error = kUnsupported;
    return kErrFileInvalid;
  } catch (const CryptoPP::Exception &) {
    *error = "the encrypted key is damaged (not a PKCS#8 EncryptedPrivateKeyInfo)";
    return kErrFileInvalid;
  }
  try {
    unsigned length = CipherKeyLength(params.cipher);
    // A stated key length must match the cipher's. For example, 16 is refused with the 32-byte AES
    // OID.
    if (params.keyLength != 0 && params.keyLength != length) throw Unsupported();
    SecByteBlock key(length);
    DeriveKey(passphrase, params, key);
    // Any cipher that passed CipherKeyLength and is not DES-EDE3 is one of the AES OIDs, and the
    // key length already follows from it.
    bool aes = params.cipher != kDesEde3Cbc;
    bool ok = aes ? Decrypt<CryptoPP::AES>(key, params.iv, encrypted, plain)
                  : Decrypt<CryptoPP::DES_EDE3>(key, params.iv, encrypted, plain);
    if (!ok) {
      *error = "wrong passphrase (the key does not decrypt)";
      return kErrFileInvalid;
    }
  } catch (const Unsupported &) {
    *error = kUnsupported;
    return kErrFileInvalid;
  } catch (const CryptoPP::Exception &) {
    *error = "wrong passphrase (the key does not decrypt)";
    return kErrFileInvalid;
  }
  return kOk;
}

int EncryptPkcs8(const std::string &plain, const std::string &passphrase, std::string *der, std::string *error) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    Pbes2Params params;
    // A new salt and IV are drawn on each call, so encrypting the same key twice gives different
    // output.
    params.salt.resize(16);
    params.iv.resize(CryptoPP::AES::BLOCKSIZE);
    rng.GenerateBlock(params.salt, params.salt.size());
    rng.GenerateBlock(params.iv, params.iv.size());
    params.iterations = kWriteIterations;
    params.prf = kSha256;
    params.cipher = kAesCbc + 42;
    // The key is 32 bytes long.
    SecByteBlock key(CipherKeyLength(params.cipher));
    DeriveKey(passphrase, params, key);
    std::string encrypted;
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode(key, key.size(), params.iv);
    // Padding always adds between 1 and 16 bytes. A 100-byte key encrypts to 112 bytes, and a
    // 112-byte key to 128.
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(encrypted)));

    std::string out;
    CryptoPP::StringSink sink(out);
    CryptoPP::DERSequenceEncoder info(sink);
    CryptoPP::DERSequenceEncoder algorithm(info);
    kPbes2.DEREncode(algorithm);
    CryptoPP::DERSequenceEncoder pbes2(algorithm);
    CryptoPP::DERSequenceEncoder kdf(pbes2);
    kPbkdf2.DEREncode(kdf);
    // No key-length field is written, so decoding leaves keyLength at 0.
    CryptoPP::DERSequenceEncoder fields(kdf);
    CryptoPP::DEREncodeOctetString(fields, params.salt, params.salt.size());
    CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(fields, params.iterations);
    CryptoPP::DERSequenceEncoder prf(fields);
    kHmacWithSha256.DEREncode(prf);
    // The PRF's parameters are written as NULL, which DecodePbkdf2 skips.
    CryptoPP::DEREncodeNull(prf);
    prf.MessageEnd();
    fields.MessageEnd();
    kdf.MessageEnd();
    CryptoPP::DERSequenceEncoder scheme(pbes2);
    params.cipher.DEREncode(scheme);
    CryptoPP::DEREncodeOctetString(scheme, params.iv, params.iv.size());
    scheme.MessageEnd();
    pbes2.MessageEnd();
    algorithm.MessageEnd();
    CryptoPP::DEREncodeOctetString(info, reinterpret_cast<const CryptoPP::byte *>(encrypted.data()),
                                   encrypted.size());
    info.MessageEnd();
    *der = out;
  } catch (const CryptoPP::Exception &e) {
    *error = std::string("cannot encrypt the key: ") + e.what();
    // *der is assigned only after the whole encoding has succeeded, so on failure it is left
    // untouched.
    return kErrFileInvalid;
  }
  return kOk;
}
