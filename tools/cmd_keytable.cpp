// sfxtool keytable: the key table of a stub build, made from key files by
// the same reading of keys as every other command. The build runs it, so it
// is not in the command list.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/keysection.h"
#include "archive/keytable.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/countersigning.h"
#include "tools/fileio.h"
#include "tools/keyring.h"
#include "writer/versioninfo.h"

static const char kUsage[] =
    "usage: sfxtool keytable [--digest-trailers] [--countersign P256KEY]...\n"
    "                        [--countersign-optional] [--build-made-keys]\n"
    "                        [--records] -o OUT KEY...\n"
    "       sfxtool keytable --record-in PROGRAM\n"
    "\n"
    "Writes the key table of a stub build: one to four DSA keys (public or\n"
    "private, any form --key reads) for slots 0 to 3, as the C++ source that\n"
    "defines the stub's key section, or with --records the four 404-byte\n"
    "records alone. The build runs it for SFX_TRUSTED_KEYS. OUT is not\n"
    "touched when it already holds the result, so nothing that depends on it\n"
    "is rebuilt.\n"
    "\n"
    "  -o, --output FILE   the file to write\n"
    "  --digest-trailers   record that the stub also runs archives closed by an\n"
    "                      unsigned digest (development builds only)\n"
    "  --countersign FILE  a P-256 public key the stub trusts for the\n"
    "                      countersignature (up to four; the build's\n"
    "                      SFX_COUNTERSIGN_KEYS); refused unless a point of P-256\n"
    "  --countersign-optional  record that the stub does not require the\n"
    "                      countersignature (a build with SFX_COUNTERSIGN=OFF)\n"
    "  --build-made-keys   record that a key of the table was made by the build\n"
    "                      (a development build, not to be shipped)\n"
    "  --records           write only the records, binary\n"
    "  --record-in PROGRAM record in the headers of PROGRAM, a stub just linked,\n"
    "                      the address of its key table (its one copy of the\n"
    "                      table's magic), by which the stub and the tools find\n"
    "                      the table\n";

namespace {

// Renders exactly eight chars as quoted character literals separated by ", ", such as 'x', 'y',
// for the initializer of the magic field.
std::string CharList(const char (&chars)[8]) {
  std::string list;
  for (int i = 0; i < 8; ++i) list += std::string(i ? ", " : "") + "'" + chars[i] + "'";
  return list;
}

// Builds the C++ text that defines g_KeySection with every field written as numbers. The order is
// magic, options, size, one brace list per DSA record, then one per countersign key. Slots never
// filled print as zeros, because RunKeytable zero-initialises the section.
std::string Source(const KeySection &section) {
  std::string out;
  out += "#include \"archive/keytable.h\"\n\n";
  out += "// In a section of its own, where tools find it in the stub's file.\n";
  out += "#ifdef _WIN32\n";
  // The attribute that gives the table its own section is emitted only under _WIN32. The name is
  // copied using the array's full size, not up to a terminator.
  out += "__attribute__((section(\"" + std::string(kKeySectionName, sizeof kKeySectionName) + "\"), used))\n";
  out += "#endif\n";
  out += "extern const KeySection g_KeySection = {\n";
  out += "  {" + CharList(section.magic) + "}, " + std::to_string(section.options) + ", " +
         std::to_string(section.size) + ", {\n";
  for (const KeyRecord &record : section.keys) {
    out += "  {";
    for (int i = 0; i < kKeyRecordSize; ++i) out += (i ? "," : "") + std::to_string(record[i]);
    out += "},\n";
  }
  out += "}, {\n";
  for (const CountersignKey &key : section.countersignKeys) {
    out += "  {";
    for (int i = 0; i < kCountersignKeySize; ++i) out += (i ? "," : "") + std::to_string(key[i]);
    out += "},\n";
  }
  out += "}};\n";
  return out;
}

// Leaves OUT alone when it already holds bytes, so that nothing that depends
// on it is rebuilt.
bool WriteUnlessSame(const std::string &output, const std::vector<uint8_t> &bytes, std::string *error) {
  std::vector<uint8_t> existing;
  std::string ignored;
  FileFacts facts;
  // The size comparison comes first, so a file of a different length is never read. Any failure to
  // stat or read the existing file just falls through to a write, and its error text is dropped.
  if (StatPath(output, true, &facts, &ignored) && facts.kind == kFileRegular && facts.size == bytes.size() &&
      ReadWholeFile(output, &existing, &ignored) && existing == bytes)
    return true;
  return WriteFileAtomically(output, bytes, DefaultFileMode(), error);
}

// The linker cannot write the table's address into the headers: this does,
// once, on the program it just made. The stub finds its keys by it each run.
int RecordTable(const std::string &path) {
  const char *kCommand = "keytable";
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) return Fail(kCommand, error);
  // The program is read whole and patched in memory, then written back in one atomic write.
  SpanSource file(bytes.data(), uint32_t(bytes.size()));
  uint32_t recordAt = 0, rva = 0;
  // Yields the file offset where the address belongs and the table's RVA. Any status other than
  // kKeySectionRead, such as no table or more than one copy of the magic, refuses.
  int status = LocateKeyTableForRecord(file, &recordAt, &rva);
  if (status != kKeySectionRead)
    return Fail(kCommand, path + ": no single key table to record (status " + std::to_string(status) + ")");
  // The RVA is stored little-endian in four bytes, then the next four bytes are zeroed. For
  // example, RVA 0x00012340 becomes 40 23 01 00 00 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[recordAt + i] = uint8_t(rva >> (8 * i));
  for (int i = 4; i < 8; ++i) bytes[recordAt + i] = 0;
  // Execute bits are added to the default mode because the file is a program just linked.
  if (!WriteFileAtomically(path, bytes, DefaultFileMode() | 0111, &error)) return Fail(kCommand, error);
  return kExitOk;
}

}  // namespace

// Two modes. --record-in patches a linked program and ignores every other option. Otherwise the
// key table is built from key files and written as C++ source, or with --records as raw records.
int RunKeytable(int argc, char **argv) {
  const char *kCommand = "keytable";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv,
                 {{"--output", "-o", true},
                  {"--digest-trailers", nullptr, false},
                  {"--records", nullptr, false},
                  {"--countersign", nullptr, true},
                  {"--countersign-optional", nullptr, false},
                  {"--build-made-keys", nullptr, false},
                  {"--record-in", nullptr, true}},
                 &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.Has("--record-in")) return RecordTable(args.Value("--record-in"));
  const std::string output = args.Value("--output");
  if (output.empty()) return UsageError(kCommand, "-o OUT is required");
  // A table that trusts nothing makes a stub that runs nothing.
  if (args.positionals.empty() || args.positionals.size() > size_t(kKeySlots))
    return UsageError(kCommand, "give one to four KEY files");
  // Countersign keys are optional, so zero is allowed here, unlike the DSA keys.
  const std::vector<std::string> countersignPaths = args.Values("--countersign");
  if (countersignPaths.size() > size_t(kCountersignKeySlots))
    return UsageError(kCommand, "give at most four --countersign keys");
  std::vector<std::string> inputs = args.positionals;
  // Countersign keys count as inputs too, so OUT may not name any DSA or P-256 key file.
  inputs.insert(inputs.end(), countersignPaths.begin(), countersignPaths.end());
  if (!OutputIsNoInput(output, inputs, &error)) return Fail(kCommand, error);

  KeySection section = {};
  memcpy(section.magic, kMagicKeySection, sizeof section.magic);
  // Digest trailers and build-made keys are opt-in bits. Countersign-required is on unless
  // --countersign-optional is given, so no flags at all yields kKeyOptionCountersignRequired
  // alone.
  section.options = (args.Has("--digest-trailers") ? kKeyOptionDigestTrailer : 0) |
                    (args.Has("--countersign-optional") ? 0 : kKeyOptionCountersignRequired) |
                    (args.Has("--build-made-keys") ? kKeyOptionBuildMadeKeys : 0);
  section.size = kKeySectionSize;
  // Key files fill slots in command-line order from 0 upward. Slots beyond the last file stay
  // zero.
  for (size_t slot = 0; slot < args.positionals.size(); ++slot) {
    SigningKey key;
    if (!LoadKeyFile(args.positionals[slot], std::string(), &key, &error)) return Fail(kCommand, error);
    MakeKeyRecord(key, section.keys[slot]);
  }
  // The keys are checked here, when the table is made (ParseP256Key takes
  // only points of the curve), and again at every check by the stub.
  for (size_t slot = 0; slot < countersignPaths.size(); ++slot) {
    P256Key key;
    if (!LoadP256KeyFile(countersignPaths[slot], std::string(), &key, &error)) return Fail(kCommand, error);
    // Only the point bytes are stored, kCountersignKeySize of them per slot.
    memcpy(section.countersignKeys[slot], key.point, kCountersignKeySize);
  }
  std::vector<uint8_t> bytes;
  if (args.Has("--records")) {
    // --records writes the whole keys array and nothing else: no magic, options, size or
    // countersign keys. It starts at the first record and spans sizeof section.keys.
    const uint8_t *records = section.keys[0];
    bytes.assign(records, records + sizeof section.keys);
  } else {
    std::string text = Source(section);
    bytes.assign(text.begin(), text.end());
  }

  if (!WriteUnlessSame(output, bytes, &error)) return Fail(kCommand, error);
  return kExitOk;
}

// Writes the default version resource built from an empty VersionFields. It takes -o and no
// positionals, and goes through WriteUnlessSame like the key table, so an unchanged output leaves
// the file alone.
int RunVersioninfo(int argc, char **argv) {
  const char *kCommand = "versioninfo";
  static const char kVersionUsage[] =
      "usage: sfxtool versioninfo -o OUT\n"
      "\n"
      "Writes the stub build's version resource: blank texts, version 0.0.0.0,\n"
      "padded to the fixed size that pack fills with --product-name and the\n"
      "other branding options. The build runs it. OUT is not touched when it\n"
      "already holds the result.\n"
      "\n"
      "  -o, --output FILE   the file to write\n";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--output", "-o", true}}, &args, &error)) return UsageError(kCommand, error);
  if (args.help) {
    fputs(kVersionUsage, stdout);
    return kExitOk;
  }
  const std::string output = args.Value("--output");
  if (output.empty() || !args.positionals.empty()) return UsageError(kCommand, "give -o OUT alone");
  std::vector<uint8_t> bytes;
  if (!BuildVersionInfo(VersionFields(), &bytes, &error) || !WriteUnlessSame(output, bytes, &error))
    return Fail(kCommand, error);
  return kExitOk;
}
