/*
 * Turns DSA key text into a SigningKey and lays its public part into the stub's record. ParseKey
 * drives the path: LocateKey finds the DER and its form, encrypted PKCS#8 is decrypted to plain
 * PKCS#8, a loader fills KeyValues, and CheckValues enforces the sizes and group rules the stub
 * needs. The values then leave as minimal big-endian bytes. GenerateKeyPem makes a fresh pair for
 * KeyPairPem to write, and MakeKeyRecord writes p, q, g and y at fixed widths.
 */
#include "writer/signingkey.h"

#include <string.h>

#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>

#include "common/status.h"
#include "writer/keycrypt.h"
#include "writer/pem.h"

using CryptoPP::Integer;

namespace {

std::vector<uint8_t> Bytes(const Integer &n) {
  // Minimal big-endian encoding of n, the form SigningKey holds; leading zero bytes are dropped,
  // so the length follows the value.
  std::vector<uint8_t> out(n.MinEncodedSize());
  n.Encode(out.data(), out.size());
  return out;
}

Integer FromBytes(const std::vector<uint8_t> &bytes) { return Integer(bytes.data(), bytes.size()); }

enum DerForm { kFormUnknown, kFormPkcs8, kFormTraditional, kFormPublic, kFormEncrypted };

DerForm FormFromLabel(const std::string &label) {
  if (label == "PRIVATE KEY") return kFormPkcs8;
  if (label == "DSA PRIVATE KEY") return kFormTraditional;
  if (label == "PUBLIC KEY") return kFormPublic;
  if (label == "ENCRYPTED PRIVATE KEY") return kFormEncrypted;
  return kFormUnknown;
}

// A DER key without a label, told by its first fields: PrivateKeyInfo and
// OpenSSL's DSA key start with a version, then an algorithm or p;
// SubjectPublicKeyInfo and EncryptedPrivateKeyInfo start with an algorithm,
// DSA's or an encryption scheme's.
DerForm FormFromDer(const std::string &der) {
  try {
    CryptoPP::StringSource source(der, true);
    CryptoPP::BERSequenceDecoder outer(source);
    // After the outer SEQUENCE, a leading INTEGER is a version. If another INTEGER follows, it is
    // p of OpenSSL's form; otherwise the algorithm sequence of PrivateKeyInfo follows.
    if (outer.PeekByte() == CryptoPP::INTEGER) {
      Integer version;
      version.BERDecode(outer);
      return outer.PeekByte() == CryptoPP::INTEGER ? kFormTraditional : kFormPkcs8;
    }
    CryptoPP::BERSequenceDecoder algorithm(outer);
    CryptoPP::OID oid(algorithm);
    // With no version, the first field is an algorithm sequence: DSA's identifier means a public
    // key, and anything else is taken as an encryption scheme. This only classifies the data; the
    // loaders still parse the whole structure and can fail later.
    return oid == CryptoPP::OID(1) + 2 + 840 + 10040 + 4 + 1 ? kFormPublic : kFormEncrypted;
  } catch (const CryptoPP::Exception &) {
    return kFormUnknown;
  }
}

// Finds the key in text (PEM, or DER when there is no PEM block).
bool LocateKey(const std::string &text, DerForm *form, std::string *der, std::string *error) {
  std::vector<PemBlock> blocks = PemBlocks(text);
  if (blocks.empty()) {
    *form = FormFromDer(text);
    // When PemBlocks returned nothing yet a BEGIN line is present, the first block must have
    // lacked its END line, since such a block ends the list.
    if (*form == kFormUnknown) {
      *error = text.find("-----BEGIN ") != std::string::npos ? "a PEM block has no matching END line"
                                                              : "neither a PEM nor a DER key";
      return false;
    }
    *der = text;
    return true;
  }
  // Only the first block that is not DSA PARAMETERS decides; any later blocks are never looked at.
  for (const PemBlock &block : blocks) {
    // `openssl dsaparam -genkey` writes the group before the key.
    if (block.label == "DSA PARAMETERS") continue;
    if (block.encrypted) {
      *error = "the key is encrypted in OpenSSL's traditional form, which this tool does not read; "
               "convert it to encrypted PKCS#8 (openssl pkcs8 -topk8 -v2 aes-256-cbc -in KEY -out NEW) "
               "and give NEW with --pass";
      return false;
    }
    *form = FormFromLabel(block.label);
    if (*form == kFormUnknown) {
      *error = "unsupported PEM block \"" + block.label + "\" (expected a DSA key)";
      return false;
    }
    *der = block.der;
    return true;
  }
  *error = "the file holds DSA parameters but no key";
  return false;
}

struct KeyValues {
  Integer p, q, g, y, x;
  bool hasPrivate = false;
};

void TakeGroup(const CryptoPP::DL_GroupParameters_DSA &group, KeyValues *v) {
  v->p = group.GetModulus();
  v->q = group.GetSubgroupOrder();
  v->g = group.GetSubgroupGenerator();
}

void LoadPkcs8(const std::string &der, KeyValues *v) {
  CryptoPP::DSA::PrivateKey key;
  CryptoPP::StringSource source(der, true);
  key.Load(source);
  TakeGroup(key.GetGroupParameters(), v);
  v->x = key.GetPrivateExponent();
  v->hasPrivate = true;
}

// OpenSSL's own form: SEQUENCE { version, p, q, g, y, x }.
void LoadTraditional(const std::string &der, KeyValues *v) {
  CryptoPP::StringSource source(der, true);
  CryptoPP::BERSequenceDecoder seq(source);
  Integer version;
  version.BERDecode(seq);
  v->p.BERDecode(seq);
  v->q.BERDecode(seq);
  v->g.BERDecode(seq);
  v->y.BERDecode(seq);
  v->x.BERDecode(seq);
  seq.MessageEnd();
  v->hasPrivate = true;
}

void LoadX509(const std::string &der, KeyValues *v) {
  CryptoPP::DSA::PublicKey key;
  CryptoPP::StringSource source(der, true);
  key.Load(source);
  TakeGroup(key.GetGroupParameters(), v);
  v->y = key.GetPublicElement();
}

// The checks that matter for the stub: sizes it can hold, and a group in
// which signatures can verify at all.
const char *CheckValues(KeyValues *v) {
  // p must lie between 512 bits and kKeyPSize bytes, and q must be exactly kKeyQSize bytes, the
  // widths MakeKeyRecord writes.
  if (v->p.BitCount() > kKeyPSize * 8 || v->p.BitCount() < 512)
    return "the key's p must have at most 1024 bits (make keys with p 1024 bits, q 160 bits)";
  if (v->q.ByteCount() != kKeyQSize) return "the key's q must be 160 bits long (20 bytes)";
  if (!((v->p - 1) % v->q).IsZero()) return "the key's q does not divide p - 1";
  // With 1 < g < p and g^q mod p = 1, the order of g is a divisor of q other than 1.
  if (v->g <= 1 || v->g >= v->p || a_exp_b_mod_c(v->g, v->q, v->p) != 1)
    return "the key's g is not of order q";
  if (v->hasPrivate) {
    if (v->x <= 0 || v->x >= v->q) return "the private value is out of range";
    // y is recomputed from x. PKCS#8 carries no y, so y is still zero and the computed value is
    // taken. OpenSSL's form carries y, which must equal g^x mod p. Example: p = 23, g = 4, x = 3
    // gives y = 64 mod 23 = 18.
    Integer y = a_exp_b_mod_c(v->g, v->x, v->p);
    if (!v->y.IsZero() && v->y != y) return "the public value does not match the private one";
    v->y = y;
  }
  if (v->y <= 1 || v->y >= v->p) return "the public value is out of range";
  return nullptr;
}

void PutRightAligned(const std::vector<uint8_t> &value, uint8_t *field, size_t width) {
  // Zero-fills the field and copies the value to its right end; a value longer than width keeps
  // only its last width bytes. Example: 01 02 03 into width 5 gives 00 00 01 02 03.
  memset(field, 0, width);
  size_t n = value.size() < width ? value.size() : width;
  memcpy(field + width - n, value.data() + value.size() - n, n);
}

}  // namespace

bool KeyIsEncrypted(const std::string &text) {
  DerForm form;
  std::string der, error;
  // Any failure to find the key counts as not encrypted; ParseKey reports the real error later.
  return LocateKey(text, &form, &der, &error) && form == kFormEncrypted;
}

int ParseKey(const std::string &text, const std::string *passphrase, SigningKey *key, std::string *error) {
  KeyValues values;
  DerForm form;
  std::string der;
  if (!LocateKey(text, &form, &der, error)) return kErrFileInvalid;
  if (form == kFormEncrypted) {
    if (!passphrase) {
      *error = "the key is encrypted; give its passphrase (--pass env:NAME or --pass file:PATH, or type it at the prompt)";
      return kErrFileInvalid;
    }
    std::string plain;
    if (DecryptPkcs8(der, *passphrase, &plain, error) != kOk) return kErrFileInvalid;
    der.swap(plain);
    // The decrypted data is plain PKCS#8 and goes through the same loader and checks as an
    // unencrypted key.
    form = kFormPkcs8;
  }
  try {
    // Only kFormPublic reaches the else branch, because encrypted keys became PKCS#8 above and
    // LocateKey never succeeds with kFormUnknown.
    if (form == kFormPkcs8) LoadPkcs8(der, &values);
    else if (form == kFormTraditional) LoadTraditional(der, &values);
    else LoadX509(der, &values);
  } catch (const CryptoPP::Exception &) {
    *error = "not a DSA key";
    return kErrFileInvalid;
  }
  if (const char *problem = CheckValues(&values)) {
    *error = problem;
    return kErrFileInvalid;
  }
  key->p = Bytes(values.p);
  key->q = Bytes(values.q);
  key->g = Bytes(values.g);
  key->y = Bytes(values.y);
  // x stays empty for a public key, which is what CanSign tests.
  key->x = values.hasPrivate ? Bytes(values.x) : std::vector<uint8_t>();
  return kOk;
}

int GenerateKeyPem(std::string *privatePem, std::string *publicPem, std::string *error,
                   const std::string *passphrase) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::DSA::PrivateKey privateKey;
    privateKey.GenerateRandomWithKeySize(rng, 1024);
    // Only p's size is asked for; the stub needs a q of exactly 160 bits, so any other size is
    // refused rather than written.
    if (privateKey.GetGroupParameters().GetSubgroupOrder().BitCount() != 160) {
      *error = "generated group has an unexpected subgroup size";
      return kErrFileInvalid;
    }
    CryptoPP::DSA::PublicKey publicKey;
    privateKey.MakePublicKey(publicKey);
    return KeyPairPem(privateKey, publicKey, passphrase, privatePem, publicPem, error);
  } catch (const CryptoPP::Exception &e) {
    *error = e.what();
    return kErrFileInvalid;
  }
}

void MakeKeyRecord(const SigningKey &key, KeyRecord record) {
  // p, g and y share the kKeyPSize width, and q uses kKeyQSize. The record's other bytes, x and
  // the external signer are not touched.
  PutRightAligned(key.p, record + kKeyPOffset, kKeyPSize);
  PutRightAligned(key.q, record + kKeyQOffset, kKeyQSize);
  PutRightAligned(key.g, record + kKeyGOffset, kKeyPSize);
  PutRightAligned(key.y, record + kKeyYOffset, kKeyPSize);
}
