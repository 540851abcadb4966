/*
 * Signs with a DSA or P-256 private key held on a PKCS#11 token, whose module library is loaded at
 * run time. ParsePkcs11Uri splits a pkcs11: URI into path and query attributes. Open loads the
 * module, picks the one token and the one private key the URI names, logs in, and reads the
 * matching public key. Session owns the library handle, initialization, session and login, and
 * undoes them when the signer is destroyed, including when Open fails part way. Each Sign asks the
 * token to sign, then checks the result against the public key read in Open.
 */
#include "tools/pkcs11signer.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <stdio.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

#include "archive/countersign.h"
#include "common/status.h"
#include "tools/signcommand.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(const std::string &text, std::string *out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // A '%' needs two hex digits after it: "%20" gives a space, while "%2" at the end or "%zz"
    // fails.
    int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1, low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) return false;
    out->push_back(char(high * 16 + low));
    i += 2;
  }
  return true;
}

// Splits "a=b<sep>c=d" into the map; a name given twice is an error.
bool ReadAttributes(const std::string &text, char separator, std::map<std::string, std::string> *into,
                    std::string *error) {
  size_t start = 0;
  while (start < text.size()) {
    // Items are split at separator with no trimming. An empty item, as in "a=b;;c=d", has no '='
    // and fails, while a trailing separator simply ends the loop.
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start), value;
    size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      *error = "'" + item + "' is not NAME=VALUE";
      return false;
    }
    std::string name = item.substr(0, equals);
    if (!PercentDecode(item.substr(equals + 1), &value)) {
      *error = "bad percent-encoding in '" + item + "'";
      return false;
    }
    // Names are kept as written; only values are percent-decoded.
    if (!into->emplace(name, value).second) {
      *error = "'" + name + "' given twice";
      return false;
    }
    start = end + 1;
  }
  return true;
}

#ifndef _WIN32
// A fixed-width, blank-padded field of the token's information.
std::string Field(const unsigned char *bytes, size_t size) {
  std::string text(reinterpret_cast<const char *>(bytes), size);
  // find_last_not_of gives npos for an all-blank field, and npos + 1 wraps to 0, so the whole
  // field is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
#endif

std::string Rv(CK_RV rv) {
  char text[32];
  snprintf(text, sizeof text, "CKR 0x%lx", static_cast<unsigned long>(rv));
  return text;
}

}  // namespace

bool ParsePkcs11Uri(const std::string &uri, std::map<std::string, std::string> *path,
                    std::map<std::string, std::string> *query, std::string *error) {
  if (uri.compare(0, 7, "pkcs11:") != 0) {
    *error = "not a pkcs11: URI";
    return false;
  }
  std::string rest = uri.substr(7);
  size_t question = rest.find('?');
  // With no '?', substr up to npos keeps the whole remainder as the path, and the query is empty.
  std::string pathText = rest.substr(0, question);
  std::string queryText = question == std::string::npos ? "" : rest.substr(question + 1);
  // Example: "pkcs11:token=A;object=sign%20key?module-name=m" gives path token A and object "sign
  // key", and query module-name m.
  if (!ReadAttributes(pathText, ';', path, error) || !ReadAttributes(queryText, '&', query, error)) return false;
  static const char *const kPath[] = {"token", "manufacturer", "serial", "model", "object", "id", "type",
                                      "slot-id", "library-manufacturer", "library-description", "library-version"};
  for (const auto &item : *path) {
    bool known = false;
    for (const char *name : kPath) known = known || item.first == name;
    if (!known) {
      *error = "unknown attribute '" + item.first + "'";
      return false;
    }
  }
  for (const auto &item : *query)
    if (item.first != "module-path" && item.first != "module-name" && item.first != "pin-source" &&
        item.first != "pin-value") {
      *error = "unknown query attribute '" + item.first + "'";
      return false;
    }
  return true;
}

// The fields record what Open has set up, so the destructor undoes exactly those steps.
struct Pkcs11Signer::Session {
  void *library = nullptr;
  CK_FUNCTION_LIST_PTR f = nullptr;
  bool initialized = false;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  bool loggedIn = false;
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;

  ~Session() {
    // Teardown runs in the reverse of Open's order; loggedIn and initialized are set only for a
    // login and an initialization this session made itself.
    if (loggedIn) f->C_Logout(session);
    if (session != CK_INVALID_HANDLE) f->C_CloseSession(session);
    if (initialized) f->C_Finalize(nullptr);
#ifndef _WIN32
    if (library) dlclose(library);
#endif
  }

  // The objects of class cls that match the URI's id and object (label).
  std::vector<CK_OBJECT_HANDLE> Find(CK_OBJECT_CLASS cls, CK_KEY_TYPE type,
                                     const std::map<std::string, std::string> &path) {
    // The class and key type always constrain the search; id and object narrow it only when the
    // URI gives them, compared byte for byte after percent decoding.
    std::vector<CK_ATTRIBUTE> match = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &type, sizeof type}};
    auto id = path.find("id"), label = path.find("object");
    if (id != path.end()) match.push_back({CKA_ID, const_cast<char *>(id->second.data()), id->second.size()});
    if (label != path.end())
      match.push_back({CKA_LABEL, const_cast<char *>(label->second.data()), label->second.size()});
    std::vector<CK_OBJECT_HANDLE> found;
    if (f->C_FindObjectsInit(session, match.data(), match.size()) != CKR_OK) return found;
    CK_OBJECT_HANDLE handles[8];
    CK_ULONG count = 0;
    // Handles arrive in batches of up to 8 until a call returns none or fails; a failed init
    // yields an empty list, which Open reports as no key.
    while (f->C_FindObjects(session, handles, 8, &count) == CKR_OK && count > 0)
      found.insert(found.end(), handles, handles + count);
    f->C_FindObjectsFinal(session);
    return found;
  }

  // number: a big-endian integer, whose leading zero bytes are dropped.
  bool Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::vector<uint8_t> *value, bool number = true) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    // The first call, with no buffer, asks only for the length; the second fills the buffer.
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
      return false;
    value->resize(attribute.ulValueLen);
    attribute.pValue = value->data();
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return false;
    value->resize(attribute.ulValueLen);
    while (number && !value->empty() && value->front() == 0) value->erase(value->begin());
    return true;
  }
};

Pkcs11Signer::~Pkcs11Signer() = default;

std::unique_ptr<Pkcs11Signer> Pkcs11Signer::Open(const std::string &module, const std::string &uri,
                                                 const std::string &pin, SigningKey *dsaKey, P256Key *p256Key,
                                                 std::string *error) {
  std::map<std::string, std::string> path, query;
  if (!ParsePkcs11Uri(uri, &path, &query, error)) {
    *error = uri + ": " + *error;
    return nullptr;
  }
  auto type = path.find("type");
  if (type != path.end() && type->second != "private") {
    *error = uri + ": names a " + type->second + " object; the signing key is type=private";
    return nullptr;
  }
  if (query.count("pin-value") || query.count("pin-source")) {
    *error = uri + ": give the PIN with --pass (env:NAME or file:PATH), not in the URI";
    return nullptr;
  }
#ifdef _WIN32
  (void)module, (void)pin, (void)dsaKey, (void)p256Key;
  *error = "pkcs11: keys: the Linux tool signs with a token; here use --sign-command with the module's own tool";
  return nullptr;
#else
  std::unique_ptr<Pkcs11Signer> signer(new Pkcs11Signer);
  signer->session_.reset(new Session);
  Session &s = *signer->session_;
  // RTLD_LOCAL keeps the module's symbols out of the global namespace; Session's destructor closes
  // the handle.
  s.library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    *error = "--pkcs11-module: cannot load " + module + ": " + dlerror();
    return nullptr;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(s.library, "C_GetFunctionList"));
  if (!getList || getList(&s.f) != CKR_OK || !s.f) {
    *error = "--pkcs11-module: " + module + " is not a PKCS#11 module (no C_GetFunctionList)";
    return nullptr;
  }
  CK_RV rv = s.f->C_Initialize(nullptr);
  // A library already initialized in this process is accepted, but initialized stays false, so
  // this signer does not finalize it.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    *error = module + ": C_Initialize failed (" + Rv(rv) + ")";
    return nullptr;
  }
  s.initialized = rv == CKR_OK;

  // The one token that every token attribute of the URI matches.
  CK_ULONG count = 0;
  // CK_TRUE lists only slots with a token present; a failed second call leaves no slots, so the
  // error below reports no token.
  s.f->C_GetSlotList(CK_TRUE, nullptr, &count);
  std::vector<CK_SLOT_ID> slots(count);
  if (count && s.f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) count = 0;
  slots.resize(count);
  std::vector<CK_SLOT_ID> matching;
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info;
    if (s.f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    const std::pair<const char *, std::string> fields[] = {
        {"token", Field(info.label, sizeof info.label)},
        {"manufacturer", Field(info.manufacturerID, sizeof info.manufacturerID)},
        {"model", Field(info.model, sizeof info.model)},
        {"serial", Field(info.serialNumber, sizeof info.serialNumber)},
        {"slot-id", std::to_string(slot)}};
    bool ok = true;
    // Each token attribute the URI gives must equal the field with its trailing blanks removed,
    // and absent ones match any token. Two tokens that both carry the label given as token= make
    // the count 2, and the error asks for token= or serial=.
    for (const auto &field : fields) {
      auto wanted = path.find(field.first);
      ok = ok && (wanted == path.end() || wanted->second == field.second);
    }
    if (ok) matching.push_back(slot);
  }
  if (matching.size() != 1) {
    *error = uri + ": " + (matching.empty() ? "no token" : std::to_string(matching.size()) + " tokens") +
             " in " + module + " match" + (matching.size() > 1 ? " (name one with token= or serial=)" : "");
    return nullptr;
  }
  rv = s.f->C_OpenSession(matching[0], CKF_SERIAL_SESSION, nullptr, nullptr, &s.session);
  if (rv != CKR_OK) {
    *error = uri + ": cannot open a session (" + Rv(rv) + ")";
    return nullptr;
  }
  // Logged in already (the other key of this pack is in the same token):
  // the login is the process's, not the session's.
  CK_SESSION_INFO info;
  rv = s.f->C_GetSessionInfo(s.session, &info);
  // A user-functions state means the login already stands for this process, so no PIN is sent and
  // loggedIn stays false; the destructor then does not log out a login this session did not make.
  if (rv == CKR_OK && (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS))
    rv = CKR_USER_ALREADY_LOGGED_IN;
  else
    rv = s.f->C_Login(s.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin.data())),
                      pin.size());
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    *error = uri + (rv == CKR_PIN_INCORRECT ? ": wrong PIN (--pass)" : ": login failed (" + Rv(rv) + ")");
    return nullptr;
  }
  s.loggedIn = rv == CKR_OK;

  // The caller chooses the algorithm: a P-256 output means an ECDSA key, otherwise DSA.
  const bool ec = p256Key != nullptr;
  const char *kind = ec ? "ECDSA P-256" : "DSA";
  const CK_KEY_TYPE keyType = ec ? CKK_EC : CKK_DSA;
  std::vector<CK_OBJECT_HANDLE> keys = s.Find(CKO_PRIVATE_KEY, keyType, path);
  if (keys.size() != 1) {
    *error = uri + ": " + (keys.empty() ? std::string("no ") : std::to_string(keys.size()) + " ") + kind +
             " private key" + (keys.size() > 1 ? "s" : "") + " in the token match" +
             (keys.size() > 1 ? " (name one with id= or object=)" : "");
    return nullptr;
  }
  s.key = keys[0];
  // The public half, from the public key object of the same pair.
  std::vector<CK_OBJECT_HANDLE> publics = s.Find(CKO_PUBLIC_KEY, keyType, path);
  const std::string noPublic =
      uri + ": the token holds no public key beside the private one (import the key pair, not the private key alone)";
  // The public object is found by the same id and object attributes, so the URI must match both
  // halves of the pair alike.
  if (publics.size() != 1) {
    *error = noPublic;
    return nullptr;
  }
  if (ec) {
    // The curve's OID (1.2.840.10045.3.1.7), and the point 04 X Y, inside a
    // DER OCTET STRING as PKCS#11 asks, or bare as some modules give it.
    static const uint8_t kP256Oid[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    std::vector<uint8_t> params, point;
    if (!s.Attribute(publics[0], CKA_EC_PARAMS, &params, false) || !s.Attribute(publics[0], CKA_EC_POINT, &point, false)) {
      *error = noPublic;
      return nullptr;
    }
    const uint8_t *xy = nullptr;
    // The 67-byte form is the DER wrapping: OCTET STRING tag 0x04, length 0x41 (65), then the
    // uncompressed point 04 X Y. The 65-byte form is the point alone. Either way xy points at X.
    if (point.size() == 67 && point[0] == 0x04 && point[1] == 0x41 && point[2] == 0x04) xy = point.data() + 3;
    if (point.size() == 65 && point[0] == 0x04) xy = point.data() + 1;
    if (params != std::vector<uint8_t>(kP256Oid, kP256Oid + sizeof kP256Oid) || !xy) {
      *error = uri + ": the key is not on the curve P-256, the only one the stub checks";
      return nullptr;
    }
    P256Key key;
    memcpy(key.point, xy, sizeof key.point);
    // The point is checked to lie on the curve before any signature is made with it.
    if (!P256KeyValid(key.point)) {
      *error = uri + ": the token's public key is not a point of P-256";
      return nullptr;
    }
    // The public key is kept for checking each signature and also handed to the caller.
    signer->p256Key_ = key;
    *p256Key = key;
    return signer;
  }
  SigningKey key;
  if (!s.Attribute(publics[0], CKA_PRIME, &key.p) || !s.Attribute(publics[0], CKA_SUBPRIME, &key.q) ||
      !s.Attribute(publics[0], CKA_BASE, &key.g) || !s.Attribute(publics[0], CKA_VALUE, &key.y)) {
    *error = noPublic;
    return nullptr;
  }
  // After leading zeros are dropped, q must be exactly 20 bytes and p at most 128, so a 1024-bit p
  // stored with one extra zero byte still passes.
  if (key.q.size() != 20 || key.p.size() > 128) {
    *error = uri + ": the key's q is not 160 bits or its p exceeds 1024 bits, which the stub cannot use";
    return nullptr;
  }
  signer->publicKey_ = key;
  *dsaKey = key;
  return signer;
#endif
}

int Pkcs11Signer::SignWith(unsigned long mechanism, const uint8_t *digest, uint32_t digestLength,
                           uint8_t *signature, uint32_t signatureLength) const {
  Session &s = *session_;
  CK_MECHANISM m = {mechanism, nullptr, 0};
  CK_RV rv = s.f->C_SignInit(s.session, &m, s.key);
  // length goes in as the buffer size and comes back as the signature's size; anything but exactly
  // signatureLength counts as a failure.
  CK_ULONG length = signatureLength;
  if (rv == CKR_OK)
    rv = s.f->C_Sign(s.session, const_cast<CK_BYTE_PTR>(digest), digestLength, signature, &length);
  if (rv != CKR_OK || length != signatureLength) {
    // error_ is written from a const method, so it holds the last failure as a mutable member.
    error_ = "pkcs11: the token did not sign (" + (rv != CKR_OK ? Rv(rv) : std::to_string(length) + " bytes") + ")";
    return kErrFileInvalid;
  }
  return kOk;
}

int Pkcs11Signer::Sign(const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]) const {
  // With q checked to 20 bytes, a DSA signature is r then s, 20 bytes each, 40 in all.
  int status = SignWith(CKM_DSA, digest, digestLength, signature, 40);
  if (status != kOk) return status;
  // Verifying with the public key read in Open catches a private key that does not belong to that
  // public key.
  if (!SignatureVerifies(publicKey_, digest, digestLength, signature)) {
    error_ = "pkcs11: the token's signature does not verify with its public key";
    return kErrFileInvalid;
  }
  return kOk;
}

int Pkcs11Signer::Sign(const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]) const {
  // CKM_ECDSA signs the digest as given; the result is r then s, kP256NumberSize bytes each, which
  // P256VerifyDigest takes as two halves.
  int status = SignWith(CKM_ECDSA, digest, kSha256Size, signature, 2 * kP256NumberSize);
  if (status != kOk) return status;
  if (P256VerifyDigest(digest, signature, signature + kP256NumberSize, p256Key_.point) != 0) {
    error_ = "pkcs11: the token's countersignature does not verify with its public key";
    return kErrFileInvalid;
  }
  return kOk;
}
