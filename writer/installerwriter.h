// Lays out a signed installer: stub image and its trailer, the entries, the
// packed directory and its trailer, the self-extract trailer, and the seal
// over everything before it. The pieces are public so that tests can build
// deliberately broken installers from them.
#pragma once
#include <stdint.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/bytestream.h"
#include "writer/directorywriter.h"
#include "writer/p256key.h"
#include "writer/signingkey.h"

// How an entry's bytes are stored: a package of a packer (kPackerZlib,
// kPackerLzma), or the text as it is, closed by a text signature.
enum { kStoreText = 3 };
// What closes the installer: the binary signature the stub requires, the
// unsigned digest (refused by release stubs), or nothing.
enum Seal { kSealSignature, kSealDigest, kSealNone };

// The engine's command-line template of the shipped installers.
extern const char kDefaultCommandTemplate[];

struct InstallerItem {
  std::string name;  // 8-bit text as stored (Latin-1)
  std::vector<uint8_t> data;
  int store = 1;     // kPackerZlib
  uint32_t time = 0;
  // When set, the bytes are read from here in pieces instead of from data:
  // a file of size bytes as known before packing.
  std::function<std::unique_ptr<ByteSource>(std::string *error)> open = nullptr;
  uint64_t size = 0;
};

struct InstallerPlan {
  std::vector<uint8_t> stub;
  InstallerItem engine;  // stored as a package; the stub unpacks it
  std::vector<InstallerItem> files;
  std::string mode = "extract";
  std::string sfxName = "setup";
  std::string commandTemplate = kDefaultCommandTemplate;
  int seal = kSealSignature;
  // The countersignature's key; none writes no block.
  const P256Key *countersign = nullptr;
  // Stored instead of the generated directory when set (hand-made archives).
  const std::vector<uint8_t> *directory = nullptr;
  // Called as input is read with the bytes read so far and in all, for a
  // progress display; always from the thread that called WriteInstaller.
  void (*progress)(void *context, uint64_t done, uint64_t total) = nullptr;
  void *progressContext = nullptr;
  // Threads that pack entries; the bytes written do not depend on it.
  int workers = 1;
  // Where packed entries that wait for their turn keep what exceeds their
  // memory allowance; without it they stay in memory.
  ScratchMaker scratch;
};

// The pieces, in file order. Each appends to out.
int AppendImage(std::vector<uint8_t> &out, const std::vector<uint8_t> &stub, const SigningKey &key);
int AppendEntry(std::vector<uint8_t> &out, const InstallerItem &item, const SigningKey &key,
                DirectoryRecord *record);
int AppendDirectory(std::vector<uint8_t> &out, const std::vector<uint8_t> &directory, const SigningKey &key,
                    uint32_t *offset);
void AppendSelfExtractTrailer(std::vector<uint8_t> &out, uint32_t directoryOffset);
// The countersignature block goes between the directory and the
// self-extract trailer (writer/countersignwriter.h).
// The digest seal keeps two bytes (a line break) between the self-extract
// trailer and its block, where the stub expects them.
int AppendSeal(std::vector<uint8_t> &out, int seal, const SigningKey &key);

// The whole installer, written in one pass to out. Entries are stored sorted
// by name, the engine among them; "CMDP" points at the engine's entry.
// Returns 0, or a status with *error set (87 for a refused plan). On a
// failure out holds a part of an installer, for the caller to discard.
int WriteInstaller(const InstallerPlan &plan, const SigningKey &key, ByteSink &out, std::string *error);
int WriteInstaller(const InstallerPlan &plan, const SigningKey &key, std::vector<uint8_t> *out,
                   std::string *error);
