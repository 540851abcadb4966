/*
 * Implements the msi command, which wraps a signed installer into a Windows Installer package by
 * writing table files and handing them to an external msibuild. On Windows builds, RunMsi only
 * answers --help and otherwise fails. Elsewhere, RunMsi takes these steps in order. It checks the
 * options, loads the pinned keys and copies the installer into a private WorkFolder. It opens that
 * copy the way its stub would, then derives the product and package codes by hashing the inputs
 * together with the copied bytes. It writes each table from MsiTables into the folder, runs
 * msibuild there, reads the package back and writes it to the output. The WorkFolder destructor
 * empties and removes the folder on every return after Create succeeds.
 */
#include <stdio.h>

#include <string>

#include "tools/cli.h"
#include "tools/commands.h"

static const char kUsage[] =
    "usage: sfxtool msi -o PRODUCT.msi --name NAME --version X.Y.Z --manufacturer TEXT\n"
    "                   --upgrade-code GUID [--args TEXT] [--key KEY.pem]... INSTALLER\n"
    "\n"
    "Wraps INSTALLER in a per-machine Windows Installer package for deployment\n"
    "tools that take only .msi files. The package carries INSTALLER in its Binary\n"
    "table and runs it as a deferred custom action without impersonation (with the\n"
    "installer service's rights: no elevation prompt, nobody to see a window) with\n"
    "\"/msi /silent\", then --args, then the value of the INSTALLER_ARGS property:\n"
    "\n"
    "    msiexec /i PRODUCT.msi /qn INSTALLER_ARGS=\"/lang de\"\n"
    "\n"
    "An exit code other than 0 fails the installation, which Windows Installer\n"
    "then rolls back. A package with a higher version and the same upgrade code\n"
    "replaces this one after its own installer has succeeded; a lower version is\n"
    "refused while a higher one is installed. The package's entry is hidden from\n"
    "Programs and Features (the installer makes the product's own), and\n"
    "uninstalling it ('msiexec /x') removes only that registration, not what the\n"
    "installer put on the machine.\n"
    "\n"
    "INSTALLER must open as its own stub would open it: a signature by a trusted\n"
    "key, a sound directory. The same inputs give the same package, byte for\n"
    "byte: the product and package codes are made from them.\n"
    "\n"
    "  -o, --output FILE    the package to write\n"
    "  --name NAME          the product's name (ProductName)\n"
    "  --version X.Y.Z      X and Y from 0 to 255, Z from 0 to 65535\n"
    "  --manufacturer TEXT  the publisher (Manufacturer)\n"
    "  --upgrade-code GUID  the same for every version of the product\n"
    "  --args TEXT          more words for INSTALLER's command line\n"
    "  -k, --key FILE       a public (or private) key to pin; up to four. INSTALLER\n"
    "                       must be signed by one of them, and the stub inside it\n"
    "                       must trust that key too (default: the keys of the stub\n"
    "                       inside INSTALLER)\n"
    "\n"
    "For test packages only:\n"
    "  --allow-untrusted-key  with --key: accept an installer signed by a pinned\n"
    "                       key that its stub does not trust (the stub will refuse\n"
    "                       to run it)\n"
    "\n"
    "Needs msibuild from msitools (Debian package msitools), so it runs on Linux.\n";

#ifdef _WIN32

// Every argument is scanned for --help or -h before refusing, so help still works when other
// options are present; any other call ends in Fail.
int RunMsi(int argc, char **argv) {
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  return Fail("msi", "this build cannot make packages: it needs msibuild from msitools, which runs on Linux; "
                     "run 'sfxtool msi' on a Linux machine");
}

#else

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cryptopp/sha.h>
#include <vector>

#include "archive/filesource.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/fileio.h"
#include "tools/keyring.h"
#include "tools/msitables.h"
#include "tools/openinstaller.h"

namespace {

const char *kCommand = "msi";

// A private folder for the tables and the package while msibuild works.
class WorkFolder {
 public:
  // The template goes under $TMPDIR, or /tmp when that is unset or empty. mkdtemp overwrites the
  // trailing XXXXXX inside path_'s own buffer, which is why it gets &path_[0]. On failure path_ is
  // cleared so the destructor deletes nothing.
  bool Create(std::string *error) {
    const char *base = getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/sfxtool-msi.XXXXXX";
    if (!mkdtemp(&path_[0])) {
      *error = "cannot create a temporary folder: " + std::string(strerror(errno));
      path_.clear();
      return false;
    }
    return true;
  }
  // The walk is depth-first (FTW_DEPTH), so files go before the folders that hold them, and it
  // does not follow symbolic links (FTW_PHYS). A nonzero result from remove stops the walk.
  ~WorkFolder() {
    if (!path_.empty())
      nftw(path_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 8,
           FTW_DEPTH | FTW_PHYS);
  }
  // Path("") gives the folder with a trailing slash; RunMsibuild uses it as the child's working
  // directory.
  std::string Path(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Table files are written with mode 0600, readable only by their owner.
bool WriteText(const std::string &path, const std::string &text, std::string *error) {
  return WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), 0600, error);
}

// Two codes that change whenever anything in the package would: the inputs
// and the installer's bytes, each length-prefixed, under a label.
std::string CodeFor(const char *label, const MsiProduct &p, const std::vector<uint8_t> &installer) {
  CryptoPP::SHA256 hash;
  uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
  // Each field is preceded by its length as a raw 64-bit value. So name "ab" with manufacturer "c"
  // hashes differently from "a" with "bc". The label field makes the product and package codes
  // differ even for identical inputs.
  for (const std::string &field : {std::string(label), p.name, p.manufacturer, p.version, p.upgradeCode, p.args}) {
    uint64_t size = field.size();
    hash.Update(reinterpret_cast<const uint8_t *>(&size), sizeof size);
    hash.Update(reinterpret_cast<const uint8_t *>(field.data()), field.size());
  }
  // The installer's bytes come last and need no length prefix, since nothing follows them.
  hash.Update(installer.data(), installer.size());
  hash.Final(digest);
  // Equal inputs and installer bytes always give the same GUID text, which is what makes the
  // package reproducible.
  return GuidFromDigest(digest);
}

// Runs msibuild in folder with argv; its output lands in msibuild.log there.
bool RunMsibuild(const WorkFolder &folder, const std::vector<std::string> &words, std::string *error) {
  std::vector<char *> argv;
  // argv points into the strings held by words, so words must outlive execvp. The trailing nullptr
  // ends the list as execvp requires.
  for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  std::string log = folder.Path("msibuild.log");
  std::string dir = folder.Path("");
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start msibuild: ") + strerror(errno);
    return false;
  }
  // The child opens the log and changes into the folder, so that relative names such as
  // package.msi and the table files resolve there. It then sends stdout and stderr to the log. A
  // failed setup exits 126; a failed execvp exits 127.
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || chdir(dir.c_str()) != 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    *error = "msibuild was not found: install msitools (apt-get install msitools)";
    return false;
  }
  // A log that cannot be read leaves output empty, and the message is just "msibuild failed (exit
  // 1)", or "(killed)" when no normal exit happened.
  std::vector<uint8_t> output;
  std::string ignored;
  ReadWholeFile(log, &output, &ignored);
  *error = "msibuild failed (" +
           (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : std::string("killed")) + ")";
  if (!output.empty()) *error += ": " + std::string(output.begin(), output.end());
  while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
  return false;
}

// The checks run in order: missing required text, then TableTextProblem, then a leading '-'. Only
// the first problem found is reported. Name and manufacturer later become msibuild command-line
// words after -s.
bool CheckText(const char *option, const std::string &text, bool required, std::string *error) {
  if (required && text.empty()) *error = std::string(option) + " is required and may not be empty";
  else if (!TableTextProblem(text).empty()) *error = std::string(option) + ": " + TableTextProblem(text);
  else if (!text.empty() && text[0] == '-') *error = std::string(option) + " may not start with '-'";
  else return true;
  return false;
}

}  // namespace

int RunMsi(int argc, char **argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv,
                 {{"--output", "-o", true},
                  {"--name", nullptr, true},
                  {"--version", nullptr, true},
                  {"--manufacturer", nullptr, true},
                  {"--upgrade-code", nullptr, true},
                  {"--args", nullptr, true},
                  {"--key", "-k", true},
                  {"--allow-untrusted-key", nullptr, false}},
                 &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  // Exactly one positional is accepted; that one is the installer.
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one INSTALLER");
  const std::string installer = args.positionals[0];
  const std::string output = args.Value("--output");
  if (output.empty()) return UsageError(kCommand, "-o OUTPUT is required");
  MsiProduct product;
  product.name = args.Value("--name");
  product.manufacturer = args.Value("--manufacturer");
  product.args = args.Value("--args");
  if (!CheckText("--name", product.name, true, &error) ||
      !CheckText("--manufacturer", product.manufacturer, true, &error) ||
      !CheckText("--args", product.args, false, &error))
    return UsageError(kCommand, error);
  if (!ParseMsiVersion(args.Value("--version"), &product.version, &error)) return UsageError(kCommand, error);
  if (!ParseGuid(args.Value("--upgrade-code"), &product.upgradeCode))
    return UsageError(kCommand, "--upgrade-code '" + args.Value("--upgrade-code") +
                                    "' is not a GUID like {01234567-89AB-CDEF-0123-456789ABCDEF}");
  // This runs only after name, manufacturer, version, upgrade code and args are all set, because
  // MsiCustomActionTarget builds the stored command line from product.
  if (MsiCustomActionTarget(product).size() > 255)
    return UsageError(kCommand, "--args is too long: the command line the package stores is at most 255 "
                                "characters, with brackets and braces counted four times");
  // The key files and the installer together form the list that the output may not overwrite.
  std::vector<std::string> inputs = args.Values("--key");
  inputs.push_back(installer);
  if (!CheckInputFile(installer, kMaxFileSize, nullptr, &error) || !OutputIsNoInput(output, inputs, &error))
    return Fail(kCommand, error);

  KeyTable table;
  // A pin names the signer among the stub's keys; only a test package may
  // take the pinned keys as the stub's.
  KeyUse use = args.Has("--allow-untrusted-key") ? kPinsAsSlots : kPinSigner;
  // With --allow-untrusted-key, the pinned keys are taken as the stub's slots; otherwise a pin
  // must name a signer the stub already trusts.
  if (!LoadKeyTable(args.Values("--key"), installer, &table, &error, use)) return Fail(kCommand, error);
  WorkFolder folder;
  if (!folder.Create(&error)) return Fail(kCommand, error);

  // The bytes that are verified are the bytes that go into the package.
  std::vector<uint8_t> bytes;
  // The copy sits inside a Binary subfolder, which must be created before the atomic write into
  // it.
  std::string copy = folder.Path(kMsiBinaryStreamPath);
  if (!ReadWholeFile(installer, &bytes, &error)) return Fail(kCommand, error);
  if (mkdir(folder.Path("Binary").c_str(), 0700) != 0 ||
      !WriteFileAtomically(copy, bytes, 0600, &error))
    return Fail(kCommand, "cannot write a temporary copy of the installer: " + error);
  CSfxArchive archive;
  // Opening the copy rather than the user's file means the package carries exactly the bytes that
  // passed verification, even if the original changes afterwards.
  int status = OpenInstaller(copy, table, archive);
  // Explained on the copy, named as the user gave it.
  std::string refusal = status != kOk ? ExplainOpenFailure(copy, table, archive, status, installer) : "";
  // The archive is destroyed before either return, after ExplainOpenFailure has used it.
  DestroyArchive(archive);
  if (status != kOk) return Fail(kCommand, refusal);

  // The codes are computed only after every check, from the final product fields and bytes; they
  // differ only by label.
  product.productCode = CodeFor("product", product, bytes);
  product.packageCode = CodeFor("package", product, bytes);
  // msibuild writes package.msi relative to the work folder, which is its working directory.
  std::vector<std::string> words = {"msibuild", "package.msi"};
  // Each table is written to the folder and then named to msibuild with -i.
  for (const IdtFile &file : MsiTables(product)) {
    if (!WriteText(folder.Path(file.fileName), file.text, &error)) return Fail(kCommand, error);
    words.push_back("-i");
    words.push_back(file.fileName);
  }
  // -s takes up to four words, so it comes last.
  for (const std::string &word : {std::string("-s"), product.name, product.manufacturer, std::string("Intel;1033"),
                                  product.packageCode})
    words.push_back(word);
  if (!RunMsibuild(folder, words, &error)) return Fail(kCommand, error);

  std::vector<uint8_t> package;
  // The built package is read back and written atomically to the output; the work folder goes away
  // when folder is destroyed on return.
  if (!ReadWholeFile(folder.Path("package.msi"), &package, &error) ||
      !WriteFileAtomically(output, package, DefaultFileMode(), &error))
    return Fail(kCommand, error);
  Report(args, "%s: %s %s, product code %s, package code %s\n", output.c_str(), product.name.c_str(),
         product.version.c_str(), product.productCode.c_str(), product.packageCode.c_str());
  return kExitOk;
}

#endif
