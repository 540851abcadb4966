/*
 * Reads P-256 ECDSA keys from PEM or DER text and makes new key pairs. Locate takes the first PEM
 * block and maps its label to a form. ParseP256Key decrypts an encrypted PKCS#8 body through
 * DecryptPkcs8. Load then tries the DER as a private key and then as a public key, writing the
 * public point into the 64-byte record and the scalar into d. An accepted key must match secp256r1
 * parameter by parameter and pass the stub's P256KeyValid. GenerateP256KeyPem makes a pair and
 * hands both keys to KeyPairPem.
 */
#include "writer/p256key.h"

#include <string.h>

#include <cryptopp/asn.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>

#include "archive/countersign.h"
#include "common/status.h"
#include "writer/keycrypt.h"
#include "writer/pem.h"

using CryptoPP::ECP;
using CryptoPP::Integer;
typedef CryptoPP::DL_PrivateKey_EC<ECP> EcPrivateKey;
typedef CryptoPP::DL_PublicKey_EC<ECP> EcPublicKey;

namespace {

// Curves are compared by their parameters, not by OID. A key that spells the secp256r1 parameters
// out explicitly is therefore accepted as well as one that names the curve.
bool IsP256(const CryptoPP::DL_GroupParameters_EC<ECP> &group) {
  CryptoPP::DL_GroupParameters_EC<ECP> p256(CryptoPP::ASN1::secp256r1());
  return group.GetCurve().GetField().GetModulus() == p256.GetCurve().GetField().GetModulus() &&
         group.GetCurve().GetA() == p256.GetCurve().GetA() && group.GetCurve().GetB() == p256.GetCurve().GetB() &&
         group.GetSubgroupGenerator() == p256.GetSubgroupGenerator() &&
         group.GetSubgroupOrder() == p256.GetSubgroupOrder();
}

void PutPoint(const ECP::Point &point, CountersignKey out) {
  // Each coordinate is written big-endian and padded to kP256NumberSize bytes, X first and Y after
  // it.
  point.x.Encode(out, kP256NumberSize);
  point.y.Encode(out + kP256NumberSize, kP256NumberSize);
}

enum Form { kFormUnknown, kFormPrivate, kFormPublic, kFormEncrypted };

// The key's DER and form: the first PEM block, else the text as DER.
Form Locate(const std::string &text, std::string *der) {
  std::vector<PemBlock> blocks = PemBlocks(text);
  if (blocks.empty()) {
    *der = text;
    return kFormUnknown;  // told apart by trying
  }
  *der = blocks[0].der;
  if (blocks[0].label == "PRIVATE KEY") return kFormPrivate;
  if (blocks[0].label == "PUBLIC KEY") return kFormPublic;
  if (blocks[0].label == "ENCRYPTED PRIVATE KEY") return kFormEncrypted;
  return kFormUnknown;
}

// Loads der as a P-256 public or private key into key; false if it is neither.
bool Load(const std::string &der, Form form, P256Key *key) {
  // Unless the block says PUBLIC KEY, the private form is tried first and the public form second.
  if (form != kFormPublic) {
    try {
      EcPrivateKey privateKey;
      CryptoPP::StringSource source(der, true);
      privateKey.Load(source);
      if (!IsP256(privateKey.GetGroupParameters())) return false;
      const Integer &d = privateKey.GetPrivateExponent();
      // The scalar must lie in 1..n-1. Zero, or a value at or past the order, is refused rather
      // than reduced.
      if (d <= 0 || d >= privateKey.GetGroupParameters().GetSubgroupOrder()) return false;
      // The public point is recomputed as d times the generator, so it always belongs to d.
      PutPoint(privateKey.GetGroupParameters().ExponentiateBase(d), key->point);
      key->d.resize(kP256NumberSize);
      d.Encode(key->d.data(), kP256NumberSize);
      return true;
    } catch (const CryptoPP::Exception &) {
      // A block labelled PRIVATE KEY that fails to load is refused outright; an unlabelled one
      // falls through to the public attempt.
      if (form == kFormPrivate) return false;
    }
  }
  try {
    EcPublicKey publicKey;
    CryptoPP::StringSource source(der, true);
    publicKey.Load(source);
    if (!IsP256(publicKey.GetGroupParameters())) return false;
    PutPoint(publicKey.GetPublicElement(), key->point);
    // Clearing d keeps a P256Key reused after a private load from still holding a scalar.
    key->d.clear();
    return true;
  } catch (const CryptoPP::Exception &) {
    return false;
  }
}

}  // namespace

bool IsP256KeyText(const std::string &text) {
  std::string der;
  Form form = Locate(text, &der);
  P256Key key;
  // An encrypted key gives false without any decryption, since no passphrase is available here.
  return form != kFormEncrypted && Load(der, form, &key);
}

int ParseP256Key(const std::string &text, const std::string *passphrase, P256Key *key, std::string *error) {
  std::string der;
  Form form = Locate(text, &der);
  if (form == kFormEncrypted) {
    if (!passphrase) {
      *error = "the key is encrypted; give its passphrase (--countersign-pass env:NAME or file:PATH, or type it "
               "at the prompt)";
      return kErrFileInvalid;
    }
    std::string plain;
    // DecryptPkcs8 has already set *error. From here the decrypted body is loaded only as a
    // private key.
    if (DecryptPkcs8(der, *passphrase, &plain, error) != kOk) return kErrFileInvalid;
    der.swap(plain);
    form = kFormPrivate;
  }
  if (!Load(der, form, key)) {
    *error = "not an ECDSA key on P-256 (make one with sfxtool keygen --type p256)";
    return kErrFileInvalid;
  }
  // The stub's own check, so that no key is accepted here that it refuses.
  if (!P256KeyValid(key->point)) {
    *error = "the key's public point is not on P-256";
    return kErrFileInvalid;
  }
  return kOk;
}

int GenerateP256KeyPem(std::string *privatePem, std::string *publicPem, std::string *error,
                       const std::string *passphrase) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    EcPrivateKey privateKey;
    privateKey.Initialize(rng, CryptoPP::ASN1::secp256r1());
    // The curve by its name, as OpenSSL writes and reads it.
    privateKey.AccessGroupParameters().SetEncodeAsOID(true);
    EcPublicKey publicKey;
    privateKey.MakePublicKey(publicKey);
    publicKey.AccessGroupParameters().SetEncodeAsOID(true);
    // KeyPairPem encrypts the private key only when passphrase is not null.
    return KeyPairPem(privateKey, publicKey, passphrase, privatePem, publicPem, error);
  } catch (const CryptoPP::Exception &e) {
    *error = e.what();
    return kErrFileInvalid;
  }
}
