// Installers for the layout tests, made in-process with the tool's writer so
// that both trees make and open the same layouts.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/keytable.h"
#include "common/wide.h"
#include "writer/installerwriter.h"

typedef std::vector<uint8_t> Bytes;

// Two keys made once per run; the first is the only one trusted (slot 0).
const SigningKey &TrustedKey();
const SigningKey &UntrustedKey();
// The trusted countersignature key (the P-256 key of RFC 6979's vectors:
// made without randomness, in both trees alike).
const P256Key &TrustedCountersigner();
// plan written with that countersignature (or key's).
Bytes Countersigned(InstallerPlan plan, const P256Key &key = TrustedCountersigner());
// A key table (four records) with key in slot 0 and the others empty.
typedef std::vector<uint8_t> KeyTableBytes;
KeyTableBytes KeysOf(const SigningKey &key);
// The table that trusts TrustedKey() only; lives for the whole run.
const KeyRecord *TrustedKeyTable();

// A small PE image; its certificate-table entry points at certOffset, its
// checksum field holds checksum.
Bytes PeStub(uint32_t certOffset, uint32_t checksum = 0);
// Where PeStub puts the checksum and the certificate-table entry.
enum { kPeStubChecksum = 0x80 + 24 + 64, kPeStubCertificateEntry = 0x80 + 24 + 96 + 4 * 8 };
void PutU32(Bytes &b, size_t at, uint32_t v);
// PeStub(0) with a key section trusting key in slot 0 (and countersign
// among the countersignature keys), and options.
Bytes PeStubTrusting(const SigningKey &key, uint32_t options = 0, const P256Key *countersign = nullptr);
// Stub, engine and three files (zlib, LZMA, text), fixed times.
InstallerPlan SamplePlan();
Bytes Written(const InstallerPlan &plan, const SigningKey &key = TrustedKey());

// One signature of an installer: the digest it signs and its r || s.
struct SignedRegion {
  size_t dataStart, dataEnd;  // the bytes hashed
  bool text;                  // only the printable bytes are hashed
  uint8_t digest[16], signature[40];
};

// Every signature of a sound installer: the image trailer, each entry's
// trailer, the directory's and the outer one. Opens the installer with key
// as the only trusted key.
std::vector<SignedRegion> SignedRegions(const Bytes &bytes, size_t stubSize, const SigningKey &key);

// Writes bytes to a file named name in this tree's test folder; returns the
// path as the platform under test sees it.
WString WriteTestInstaller(const std::string &name, const Bytes &bytes);
