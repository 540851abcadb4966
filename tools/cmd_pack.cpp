/*
 * Implements the pack command, which builds a signed installer from a bare stub, a setup engine
 * and product files. RunPack parses options, merged with a project file when one is given. It
 * checks that the output is none of the inputs, sets up signing and countersigning, and creates
 * the output file before reading anything large. Then it reads the stub, checks that it is bare
 * and that its key table trusts the signing and countersigning keys, and stamps an optional
 * version resource. The engine and each input become an InstallerItem whose file is opened later.
 * A dry run prints these items; otherwise WriteInstaller streams them into the OutputFile, which
 * is committed only on success.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "archive/closings.h"
#include "archive/pefields.h"
#include "archive/unpack.h"
#include "common/utf8.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/defaultstub.h"
#include "tools/fileio.h"
#include "tools/keyring.h"
#include "tools/packinputs.h"
#include "tools/progress.h"
#include "tools/countersigning.h"
#include "tools/projectfile.h"
#include "tools/signingoptions.h"
#include "tools/textescape.h"
#include "tools/timetext.h"
#include "writer/installerwriter.h"
#include "writer/keyfingerprint.h"
#include "writer/versioninfo.h"

// For --help, kUsage is printed first, then the signing and countersigning help, then
// kUsageAfterSigning.
static const char kUsage[] =
    "usage: sfxtool pack [--stub STUB] --engine ENGINE --key KEY [--pass SOURCE]\n"
    "                    [--sign-command CMD] [--countersign-key KEY]\n"
    "                    [--countersign-pass SOURCE] [--countersign-command CMD] -o OUT\n"
    "                    [options] [FILE | FOLDER | PATTERN]...\n"
    "       sfxtool pack --config PROJECT.toml [options] [FILE | FOLDER | PATTERN]...\n"
    "\n"
    "Makes a signed installer: the stub, the setup engine and the product files.\n"
    "A FOLDER adds the files directly in it but hidden ones (a leading dot); it\n"
    "must hold no sub-folders. A PATTERN (* ? [..], quoted for the shell) adds\n"
    "the matching files of one folder; * matches no leading dot. Each file\n"
    "becomes an entry named by its bare file name; names must differ.\n"
    "\n"
    "  --stub FILE          the stub's program image (default: the stub installed\n"
    "                       with sfxtool, when there is one)\n"
    "  --engine FILE        the setup engine; the stub unpacks it and runs it\n"
    "  --engine-name NAME   the engine entry's name (default: ENGINE's file name)\n"
    "  --engine-packer P    zlib or lzma (default lzma)\n"
    "  -o, --output OUT     the installer to write; never one of the inputs nor in\n"
    "                       an input folder\n"
    ;
static const char kUsageAfterSigning[] =
    "  --packer P           zlib or lzma for the product files (default zlib)\n"
    "  --zlib FILE, --lzma FILE\n"
    "                       add FILE (or change a file already given) to that packer\n"
    "  --text FILE          add FILE stored as it is, closed by a text signature\n"
    "  --sfx-name NAME      the engine's %SFXNAME% (default: OUT's name without\n"
    "                       extension)\n"
    "  --template TEXT      the engine's command-line template (default:\n"
    "                       /sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%)\n"
    "  --time T             every entry's time, in UTC: seconds since 1970,\n"
    "                       YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (default:\n"
    "                       $SOURCE_DATE_EPOCH, else each file's modification time)\n"
    "  -j, --jobs N         pack on N threads (default: one per processor); the\n"
    "                       installer's bytes do not depend on N\n"
    "  --exclude PATTERN    leave out files of folders and patterns whose names\n"
    "                       match PATTERN\n"
    "  --follow-symlinks    take symbolic links that lead out of their folder\n"
    "  --config FILE        read options from a project file (sfxtool init makes\n"
    "                       one); the command line's win\n"
    "  -n, --dry-run        show what would go in, write nothing\n"
    "  --json               with --dry-run: JSON instead of a table\n"
    "\n"
    "The installer's version resource (Explorer's Details tab):\n"
    "  --product-name TEXT  ProductName\n"
    "  --product-version V  ProductVersion and FileVersion, and the fixed version:\n"
    "                       up to four numbers 0 to 65535 (2.1.300)\n"
    "  --company TEXT       CompanyName\n"
    "  --description TEXT   FileDescription\n"
    "  --copyright TEXT     LegalCopyright\n"
    "\n"
    "For test installers only:\n"
    "  --mode TEXT          the directory's mode (the stub runs only \"extract\")\n"
    "  --seal S             what closes the installer: signature (default), digest\n"
    "                       (unsigned; release stubs refuse it) or none\n"
    "  --directory FILE     store FILE's bytes as the unpacked directory\n"
    "  --allow-untrusted-key  sign or countersign with a key that the stub does\n"
    "                       not trust, or leave out the countersignature it\n"
    "                       requires (the stub will refuse the installer)\n"
    "  --allow-empty-engine   store an empty engine (the stub cannot start it)\n";

namespace {

const char *kCommand = "pack";

// Conversion goes through wide characters, and any character above 0xFF fails. For example, "é"
// (U+00E9) becomes the single byte 0xE9, while "€" (U+20AC) fails and leaves out partly filled.
bool Latin1FromUtf8(const std::string &text, std::string *out) {
  WString wide = Utf8ToWide(text.c_str());
  out->clear();
  for (WChar c : wide) {
    if (c > 0xFF) return false;
    *out += char(c);
  }
  return true;
}

// Unknown text returns false and leaves *packer as it was.
bool ParsePacker(const std::string &text, int *packer) {
  if (text == "zlib") *packer = kPackerZlib;
  else if (text == "lzma") *packer = kPackerLzma;
  else return false;
  return true;
}

// --time wins over everything. Next comes SOURCE_DATE_EPOCH, where an empty value counts as unset.
// Otherwise *fixed becomes false, and each file's own modification time is used.
bool FixedTime(const Args &args, bool *fixed, uint32_t *time, std::string *error) {
  *fixed = true;
  if (args.Has("--time")) {
    if (ParseEntryTime(args.Value("--time"), time)) return true;
    *error = "--time: not a time (seconds since 1970, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, in UTC)";
    return false;
  }
  const char *epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    std::string text = epoch;
    // Only digits are allowed here, so the date forms that --time accepts are refused for
    // SOURCE_DATE_EPOCH, as are signs.
    if (text.find_first_not_of("0123456789") == std::string::npos && ParseEntryTime(text, time)) return true;
    *error = "SOURCE_DATE_EPOCH is not a number of seconds in range";
    return false;
  }
  *fixed = false;
  return true;
}

// The item of the file at path, read in pieces when the installer is
// written; its kind and size are checked now, before any work.
bool FileItem(const std::string &path, const std::string &name, int store, bool fixed, uint32_t time,
              InstallerItem *item, std::string *error) {
  // The size is recorded now, at check time; the file is opened again only when the installer is
  // written.
  if (!CheckInputFile(path, kMaxFileSize, &item->size, error)) return false;
  // The lambda captures path by value, so it stays usable after this call. The size it reads is
  // discarded because item->size already holds one.
  item->open = [path](std::string *error) {
    uint64_t size = 0;
    return OpenInputStream(path, kMaxFileSize, &size, error);
  };
  if (!Latin1FromUtf8(name, &item->name)) {
    *error = path + ": the stub can only hold names of Latin-1 characters";
    return false;
  }
  item->store = store;
  item->time = time;
  // The stored time is 32-bit, so modification times outside 0 to 0xFFFFFFFF are refused. For
  // example, a file dated before 1970 has a negative time and fails.
  if (!fixed) {
    FileFacts facts;
    std::string problem;
    if (!StatPath(path, true, &facts, &problem) || facts.modified < 0 || facts.modified > 0xFFFFFFFFll) {
      *error = path + ": modification time out of range (use --time)";
      return false;
    }
    item->time = uint32_t(facts.modified);
  }
  return true;
}

// The stub must be a program with a key table, and trust the signing key:
// an installer it would refuse with 1006 on the user's machine is no
// installer. Test installers may be signed by another key.
bool ReadStubTable(const std::string &path, std::vector<uint8_t> &stub, KeyTable *table, std::string *error) {
  SpanSource file(stub.data(), uint32_t(stub.size()));
  // Success requires StubKeyTable to report kKeySectionRead; any other result fails with the error
  // it set.
  return StubKeyTable(file, path, table, error) == kKeySectionRead;
}

bool StubTrustsKey(const std::string &path, const KeyTable &table, const SigningKey &key, bool allowUntrusted,
                   std::string *error) {
  KeyRecord record;
  // The signing key is turned into a record and looked up in the stub's table for binary trailers;
  // allowUntrusted skips the lookup.
  MakeKeyRecord(key, record);
  if (allowUntrusted || TableTries(table, record, kTrailerBinary)) return true;
  *error = path + ": the stub does not trust the signing key (fingerprint " + KeyFingerprint(record) +
           "); it would refuse the installer with 1006. The stub's keys:" + SlotList(table) +
           "\n(--allow-untrusted-key makes such an installer for tests)";
  return false;
}

// The same for the countersignature: the stub must trust its key, and gets
// one when it requires it.
bool StubTakesCountersign(const std::string &path, const KeyTable &table, const Countersigning &countersigning,
                          bool allowUntrusted, std::string *error) {
  if (allowUntrusted) return true;
  // Without a countersignature, the only failure is a stub whose options require one. With a
  // countersignature, its key point must byte-equal one of the table's countersignKeys.
  if (!countersigning.active) {
    if (!(table.options & kKeyOptionCountersignRequired)) return true;
    *error = path + ": the stub requires a countersignature and would refuse the installer with 1006: give "
             "--countersign-key with one of its keys:" + CountersignKeyList(table) +
             "\n(--allow-untrusted-key makes such an installer for tests)";
    return false;
  }
  for (const CountersignKey &trusted : table.countersignKeys)
    if (memcmp(trusted, countersigning.key.point, kCountersignKeySize) == 0) return true;
  *error = path + ": the stub does not trust the countersignature key (fingerprint " +
           P256KeyFingerprint(countersigning.key.point) + "); it would refuse the installer with 1006. The stub's "
           "countersignature keys:" + CountersignKeyList(table) +
           "\n(--allow-untrusted-key makes such an installer for tests)";
  return false;
}

// A stub that is already an installer, or code-signed, would carry its old
// archive (or a signature that no longer covers the file) as dead weight.
bool IsBareStub(const std::string &path, std::vector<uint8_t> &stub, std::string *error) {
  // A certificate size other than zero marks a code-signed image. If the PE fields cannot be read,
  // the stub is not treated as signed.
  SpanSource file(stub.data(), uint32_t(stub.size()));
  PeSigningFields fields;
  bool signedImage = ReadPeSigningFields(file, &fields) && fields.certSize != 0;
  if (signedImage) {
    *error = path + ": is code-signed (a signed installer or stub), not the bare stub: give the stub as it was "
                    "built (sfxstub.exe), and code-sign the installer after packing";
    return false;
  }
  // endsWith compares the stub's last bytes with a magic. A stub ending with any of the three
  // magics already carries an archive.
  auto endsWith = [&](const char *magic, size_t length) {
    return stub.size() >= length && std::equal(magic, magic + length, stub.end() - length);
  };
  if (endsWith(kMagicBinary, sizeof kMagicBinary) || endsWith(kMagicTextDigest, sizeof kMagicTextDigest) ||
      endsWith(kMagicSelfExtract, sizeof kMagicSelfExtract)) {
    *error = path + ": is an installer (it already carries an archive), not the bare stub: give the stub as it "
                    "was built (sfxstub.exe), not an installer made from it";
    return false;
  }
  return true;
}

// item points into the plan's engine or files, so the plan must outlive the entry. source is the
// path as the user gave it, and engine marks the engine's row.
struct DryRunEntry {
  const InstallerItem *item;
  std::string source;
  bool engine;
};

// This reverses Latin1FromUtf8 for display. Bytes below 0x80 are kept, and others become two
// bytes; for example, 0xE9 becomes 0xC3 0xA9.
std::string Utf8FromLatin1(const std::string &latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) out += char(c);
    else out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// What pack would store, in the installer's order: a table, or JSON.
void PrintDryRun(std::vector<DryRunEntry> entries, bool json) {
  // Entries are taken by value, so sorting by the stored Latin-1 name bytes leaves the caller's
  // vector unchanged.
  std::sort(entries.begin(), entries.end(),
            [](const DryRunEntry &a, const DryRunEntry &b) { return a.item->name < b.item->name; });
  // Any store value other than the two packers prints as "stored".
  auto packer = [](int store) { return store == kPackerZlib ? "zlib" : store == kPackerLzma ? "lzma" : "stored"; };
  if (json) {
    printf("{\"entries\": [");
    for (size_t i = 0; i < entries.size(); ++i) {
      const InstallerItem &item = *entries[i].item;
      // A comma goes before every entry but the first. Names and sources pass through JsonString
      // so that quotes and control characters stay valid JSON.
      printf("%s\n  {\"name\": %s, \"size\": %llu, \"packer\": \"%s\", \"time\": \"%s\", \"timeSeconds\": %u, "
             "\"engine\": %s, \"source\": %s}",
             i ? "," : "", JsonString(Utf8FromLatin1(item.name)).c_str(), (unsigned long long)item.size,
             packer(item.store), FormatEntryTime(item.time).c_str(), item.time, entries[i].engine ? "true" : "false",
             JsonString(entries[i].source).c_str());
    }
    printf("\n]}\n");
    return;
  }
  printf("%-24s %12s  %-6s  %-20s  %s\n", "NAME", "SIZE", "PACKER", "TIME", "SOURCE");
  for (const DryRunEntry &entry : entries)
    printf("%-24s %12llu  %-6s  %-20s  %s\n", TableText(Utf8FromLatin1(entry.item->name)).c_str(),
           (unsigned long long)entry.item->size, packer(entry.item->store), FormatEntryTime(entry.item->time).c_str(),
           TableText(entry.source).c_str());
}

// Only the last extension is cut, and only when the dot is not the first character. So
// "out/Setup.v2.exe" gives "Setup.v2", ".exe" stays ".exe", and an empty base name gives "setup".
std::string DefaultSfxName(const std::string &output) {
  std::string name = PathBaseName(output);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "setup" : name;
}

}  // namespace

int RunPack(int argc, char **argv) {
  auto started = std::chrono::steady_clock::now();
  Args args;
  std::string error;
  std::vector<OptionSpec> specs = {
      {"--stub", nullptr, true},        {"--engine", nullptr, true},   {"--engine-name", nullptr, true},
      {"--engine-packer", nullptr, true}, {"--output", "-o", true},
      {"--packer", nullptr, true},      {"--zlib", nullptr, true},     {"--lzma", nullptr, true},
      {"--text", nullptr, true},        {"--sfx-name", nullptr, true}, {"--template", nullptr, true},
      {"--time", nullptr, true},        {"--mode", nullptr, true},     {"--seal", nullptr, true},
      {"--directory", nullptr, true},   {"--allow-untrusted-key", nullptr, false},
      {"--allow-empty-engine", nullptr, false}, {"--product-name", nullptr, true},
      {"--product-version", nullptr, true}, {"--company", nullptr, true},  {"--description", nullptr, true},
      {"--copyright", nullptr, true}, {"--jobs", "-j", true},
      {"--exclude", nullptr, true},     {"--follow-symlinks", nullptr, false},
      {"--dry-run", "-n", false},       {"--json", nullptr, false},    {"--config", nullptr, true}};
  // The shared signing and countersigning specs are appended, so ParseArgs accepts their options
  // as well.
  specs.insert(specs.end(), kSigningOptionSpecs.begin(), kSigningOptionSpecs.end());
  specs.insert(specs.end(), kCountersignOptionSpecs.begin(), kCountersignOptionSpecs.end());
  if (!ParseArgs(argc, argv, specs, &args, &error)) return UsageError(kCommand, error);
  if (args.Has("--config") && !ApplyProjectFile(args.Value("--config"), &args, &error)) return Fail(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    fputs(kSigningOptionsHelp, stdout);
    fputs(kCountersignOptionsHelp, stdout);
    fputs(kUsageAfterSigning, stdout);
    return kExitOk;
  }
  // Both checks run after the project file is applied, so either option may come from it.
  for (const char *required : {"--engine", "--output"})
    if (!args.Has(required)) return UsageError(kCommand, std::string(required) + " is required");
  std::string stubPath = args.Value("--stub", DefaultStubPath());
  if (stubPath.empty()) return UsageError(kCommand, "--stub is required (no stub is installed with this sfxtool)");
  int filePacker = kPackerZlib, enginePacker = kPackerLzma;
  if (!ParsePacker(args.Value("--packer", "zlib"), &filePacker))
    return UsageError(kCommand, "--packer must be zlib or lzma");
  if (!ParsePacker(args.Value("--engine-packer", "lzma"), &enginePacker))
    return UsageError(kCommand, "--engine-packer must be zlib or lzma");
  InstallerPlan plan;
  std::string seal = args.Value("--seal", "signature");
  if (seal == "signature") plan.seal = kSealSignature;
  else if (seal == "digest") plan.seal = kSealDigest;
  else if (seal == "none") plan.seal = kSealNone;
  else return UsageError(kCommand, "--seal must be signature, digest or none");
  bool fixed = false;
  uint32_t time = 0;
  if (!FixedTime(args, &fixed, &time, &error)) return UsageError(kCommand, error);
  // hardware_concurrency may report 0, so at least one worker is kept.
  plan.workers = int(std::max(1u, std::thread::hardware_concurrency()));
  if (args.Has("--jobs")) {
    std::string jobs = args.Value("--jobs");
    // At most three digits are allowed, so std::stoi cannot overflow. "0" and "000" fail the check
    // for at least 1.
    if (jobs.empty() || jobs.size() > 3 || jobs.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(jobs) < 1)
      return UsageError(kCommand, "--jobs must be a number of threads from 1 to 999");
    plan.workers = std::stoi(jobs);
  }
  VersionFields version = {args.Value("--product-name"), args.Value("--product-version"), args.Value("--company"),
                           args.Value("--description"), args.Value("--copyright")};
  bool branded = false;
  // Giving any version option, even with empty text, builds the resource. Its errors are reported
  // here, before any file is read.
  for (const char *name : {"--product-name", "--product-version", "--company", "--description", "--copyright"})
    branded = branded || args.Has(name);
  std::vector<uint8_t> versionData;
  if (branded && !BuildVersionInfo(version, &versionData, &error)) return UsageError(kCommand, error);

  // Nothing is read before the output is known not to be an input.
  std::string output = args.Value("--output");
  std::vector<std::string> given = args.positionals;
  // given collects every path the command will read, including passphrase files.
  for (const char *name : {"--stub", "--engine", "--key", "--countersign-key", "--directory", "--zlib", "--lzma",
                           "--text"})
    for (const std::string &value : args.Values(name)) given.push_back(value);
  AddPassphraseFile(args, &given);
  const std::string countersignPass = args.Value("--countersign-pass");
  // A countersign passphrase of the form "file:PATH" adds PATH to the inputs.
  if (countersignPass.compare(0, 5, "file:") == 0) given.push_back(countersignPass.substr(5));
  // The default stub is checked as well when --stub was not given; otherwise it is already among
  // the --stub values.
  if (!args.Has("--stub")) given.push_back(stubPath);
  if (!OutputIsNoInput(output, given, &error)) return Fail(kCommand, error);

  Signing signing;
  if (!SetUpSigning(args, {}, &signing, &error)) return Fail(kCommand, error);
  Countersigning countersigning;
  if (!SetUpCountersigning(args, &countersigning, &error)) return Fail(kCommand, error);
  // plan.countersign points into countersigning, which lives until RunPack returns, past
  // WriteInstaller.
  if (countersigning.active) plan.countersign = &countersigning.key;
  // The output's folder takes a file before any work is done; the file is
  // gone again unless the installer is complete.
  // A dry run writes nothing: it checks that the folder exists.
  mode_t mode = DefaultFileMode();
  // Each read bit adds the matching execute bit. For example, 0644 gives 0755 and 0600 gives 0700.
  mode |= (mode & 0444) >> 2;  // a program: executable where readable
  bool dryRun = args.Has("--dry-run");
  std::unique_ptr<OutputFile> outputFile;
  if (dryRun ? !OutputFolderExists(output, &error) : !(outputFile = CreateOutputFile(output, mode, &error)))
    return Fail(kCommand, error);

  std::vector<Input> inputs;
  // CollectInputs expands folders and patterns into single files, each with its packer.
  if (!CollectInputs(args, filePacker, &inputs, &error)) return Fail(kCommand, error);
  if (!ReadWholeFile(stubPath, &plan.stub, &error)) return Fail(kCommand, error);
  if (!IsBareStub(stubPath, plan.stub, &error)) return Fail(kCommand, error);
  KeyTable stubTable;
  if (!ReadStubTable(stubPath, plan.stub, &stubTable, &error)) return Fail(kCommand, error);
  // An outside signer without --key shows its key only when it signs.
  if (!signing.key.p.empty() &&
      !StubTrustsKey(stubPath, stubTable, signing.key, args.Has("--allow-untrusted-key"), &error))
    return Fail(kCommand, error);
  if (!StubTakesCountersign(stubPath, stubTable, countersigning, args.Has("--allow-untrusted-key"), &error))
    return Fail(kCommand, error);
  // FillVersionResource changes only the in-memory stub bytes, after the stub's keys have been
  // checked.
  if (branded && !FillVersionResource(&plan.stub, version, &error)) return Fail(kCommand, stubPath + ": " + error);
  std::string enginePath = args.Value("--engine");
  if (!FileItem(enginePath, args.Value("--engine-name", PathBaseName(enginePath)), enginePacker, fixed, time,
                &plan.engine, &error))
    return Fail(kCommand, error);
  if (plan.engine.size == 0 && !args.Has("--allow-empty-engine"))
    return Fail(kCommand, enginePath + ": is empty; the stub would have nothing to run");
  // plan.files grows in step with inputs, so index i refers to the same file in both; the dry run
  // relies on this.
  for (const Input &input : inputs) {
    plan.files.emplace_back();
    if (!FileItem(input.path, PathBaseName(input.path), input.store, fixed, time, &plan.files.back(), &error))
      return Fail(kCommand, error);
  }
  // The first failing conversion stops the checks; all three fall back to defaults when the
  // options are absent.
  if (!Latin1FromUtf8(args.Value("--sfx-name", DefaultSfxName(output)), &plan.sfxName) ||
      !Latin1FromUtf8(args.Value("--template", kDefaultCommandTemplate), &plan.commandTemplate) ||
      !Latin1FromUtf8(args.Value("--mode", "extract"), &plan.mode))
    return Fail(kCommand, "the sfx name, template and mode must be Latin-1 text");
  std::vector<uint8_t> directory;
  if (args.Has("--directory")) {
    if (!ReadWholeFile(args.Value("--directory"), &directory, &error)) return Fail(kCommand, error);
    // plan.directory points at the local directory vector, which lives until RunPack returns.
    plan.directory = &directory;
  }

  if (dryRun) {
    // The engine is listed first, though PrintDryRun sorts all rows by name anyway.
    std::vector<DryRunEntry> entries = {{&plan.engine, enginePath, true}};
    for (size_t i = 0; i < inputs.size(); ++i) entries.push_back({&plan.files[i], inputs[i].path, false});
    PrintDryRun(entries, args.Has("--json"));
    return kExitOk;
  }
  // The scratch lambda captures output by value, so scratch files are created beside the
  // installer.
  plan.scratch = [output](std::string *error) { return MakeScratchBeside(output, error); };
  int status;
  {
    ProgressLine progress(args, "packing");  // gone before any message
    // plan.progressContext points at progress, which exists only inside this block.
    plan.progress = ProgressLine::Callback;
    plan.progressContext = &progress;
    status = WriteInstaller(plan, signing.key, *outputFile, &error);
  }
  // The error is passed through SigningFailure first, then CountersigningFailure.
  if (status != 0) return Fail(kCommand, CountersigningFailure(countersigning, SigningFailure(signing, error)));
  if (!outputFile->Commit(&error)) return Fail(kCommand, error);
  if (!args.quiet) {
    // Bytes in are the sizes recorded at check time; bytes out are what the output file counted.
    // The entry count includes the engine.
    uint64_t in = plan.engine.size;
    for (const InstallerItem &item : plan.files) in += item.size;
    KeyRecord record;
    MakeKeyRecord(signing.key, record);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printf("%s: %zu entries, %llu bytes in, %llu bytes out, %.1f s, signed by key %s\n", output.c_str(),
           plan.files.size() + 1, (unsigned long long)in, (unsigned long long)outputFile->Written(), seconds,
           KeyFingerprint(record).c_str());
  }
  return kExitOk;
}
