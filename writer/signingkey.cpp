#include "writer/signingkey.h"

#include <string.h>

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>

#include "common/status.h"

using CryptoPP::Integer;

namespace {

std::vector<uint8_t> Bytes(const Integer &n) {
  std::vector<uint8_t> out(n.MinEncodedSize());
  n.Encode(out.data(), out.size());
  return out;
}

Integer FromBytes(const std::vector<uint8_t> &bytes) { return Integer(bytes.data(), bytes.size()); }

// Splits PEM text into its label and decoded body.
bool PemBody(const std::string &pem, std::string *label, std::string *der) {
  const std::string begin = "-----BEGIN ", dashes = "-----";
  size_t start = pem.find(begin);
  if (start == std::string::npos) return false;
  start += begin.size();
  size_t labelEnd = pem.find(dashes, start);
  if (labelEnd == std::string::npos) return false;
  *label = pem.substr(start, labelEnd - start);
  size_t bodyStart = labelEnd + dashes.size();
  size_t bodyEnd = pem.find("-----END " + *label + dashes, bodyStart);
  if (bodyEnd == std::string::npos) return false;
  der->clear();
  CryptoPP::StringSource(pem.substr(bodyStart, bodyEnd - bodyStart), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(*der)));
  return !der->empty();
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
  if (v->p.BitCount() > kKeyPSize * 8 || v->p.BitCount() < 512)
    return "the key's p must have at most 1024 bits (make keys with p 1024 bits, q 160 bits)";
  if (v->q.ByteCount() != kKeyQSize) return "the key's q must be 160 bits long (20 bytes)";
  if (!((v->p - 1) % v->q).IsZero()) return "the key's q does not divide p - 1";
  if (v->g <= 1 || v->g >= v->p || a_exp_b_mod_c(v->g, v->q, v->p) != 1)
    return "the key's g is not of order q";
  if (v->hasPrivate) {
    if (v->x <= 0 || v->x >= v->q) return "the private value is out of range";
    Integer y = a_exp_b_mod_c(v->g, v->x, v->p);
    if (!v->y.IsZero() && v->y != y) return "the public value does not match the private one";
    v->y = y;
  }
  if (v->y <= 1 || v->y >= v->p) return "the public value is out of range";
  return nullptr;
}

void PutRightAligned(const std::vector<uint8_t> &value, uint8_t *field, size_t width) {
  memset(field, 0, width);
  size_t n = value.size() < width ? value.size() : width;
  memcpy(field + width - n, value.data() + value.size() - n, n);
}

std::string Pem(const std::string &label, const std::string &der) {
  std::string body;
  CryptoPP::StringSource(der, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), true, 64));
  if (!body.empty() && body.back() != '\n') body += '\n';
  return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

}  // namespace

int ParseKeyPem(const std::string &pem, SigningKey *key, std::string *error) {
  KeyValues values;
  try {
    std::string label, der;
    if (!PemBody(pem, &label, &der)) {
      *error = "not a PEM key";
      return kErrFileInvalid;
    }
    if (label == "PRIVATE KEY") {
      LoadPkcs8(der, &values);
    } else if (label == "DSA PRIVATE KEY") {
      LoadTraditional(der, &values);
    } else if (label == "PUBLIC KEY") {
      LoadX509(der, &values);
    } else if (label == "ENCRYPTED PRIVATE KEY") {
      *error = "encrypted private keys are not supported; decrypt it with openssl pkey first";
      return kErrFileInvalid;
    } else {
      *error = "unsupported PEM block \"" + label + "\"";
      return kErrFileInvalid;
    }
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
  key->x = values.hasPrivate ? Bytes(values.x) : std::vector<uint8_t>();
  return kOk;
}

int GenerateKeyPem(std::string *privatePem, std::string *publicPem, std::string *error) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::DSA::PrivateKey privateKey;
    privateKey.GenerateRandomWithKeySize(rng, 1024);
    if (privateKey.GetGroupParameters().GetSubgroupOrder().BitCount() != 160) {
      *error = "generated group has an unexpected subgroup size";
      return kErrFileInvalid;
    }
    CryptoPP::DSA::PublicKey publicKey;
    privateKey.MakePublicKey(publicKey);
    std::string privateDer, publicDer;
    CryptoPP::StringSink privateSink(privateDer), publicSink(publicDer);
    privateKey.Save(privateSink);
    publicKey.Save(publicSink);
    *privatePem = Pem("PRIVATE KEY", privateDer);
    *publicPem = Pem("PUBLIC KEY", publicDer);
  } catch (const CryptoPP::Exception &e) {
    *error = e.what();
    return kErrFileInvalid;
  }
  return kOk;
}

void MakeKeyRecord(const SigningKey &key, KeyRecord record) {
  PutRightAligned(key.p, record + kKeyPOffset, kKeyPSize);
  PutRightAligned(key.q, record + kKeyQOffset, kKeyQSize);
  PutRightAligned(key.g, record + kKeyGOffset, kKeyPSize);
  PutRightAligned(key.y, record + kKeyYOffset, kKeyPSize);
}
