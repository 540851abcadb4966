// The fingerprint by which the tool names a public key everywhere it shows
// one: SHA-256 of the key's DER SubjectPublicKeyInfo (what
// "openssl pkey -pubin -outform DER | sha256sum" gives), in lower-case hex.
#pragma once
#include <string>

#include "archive/format.h"

// "" for an unused (all-zero) record; for a record that holds no DSA key,
// "(not a DSA key; SHA-256 of its record HEX)".
std::string KeyFingerprint(const KeyRecord record);
// The same for any public key given as its DER SubjectPublicKeyInfo.
std::string DerFingerprint(const std::string &der);
// The same for a P-256 key of the countersignature; "" for an unused
// (all-zero) one.
std::string P256KeyFingerprint(const CountersignKey key);
