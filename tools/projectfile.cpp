/*
 * Reads a TOML project file into the same Args that the command line fills, so pack sees one list
 * of arguments. Each top-level key is looked up in kProjectKeys, its value is checked against that
 * key's kind, and paths are rebased on the file's folder. Values go to options or, for files, to
 * positionals. Nothing reaches args unless the whole file is valid. StartingProjectFile writes the
 * same table out as a commented template.
 */
#include "tools/projectfile.h"

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "tools/fileio.h"
#include "tools/glob.h"

// Table order is the starting file's order; an entry with a null example is accepted in the file
// but not written to the template.
const std::vector<ProjectKey> kProjectKeys = {
    {"stub", "--stub", ProjectKey::kPath, "# stub = \"sfxstub.exe\"",
     "the stub's program image (default: the one installed with sfxtool)"},
    {"engine", "--engine", ProjectKey::kPath, "engine = \"engine/setup.exe\"",
     "the setup engine; the stub unpacks it and runs it"},
    {"engine-name", "--engine-name", ProjectKey::kText, "# engine-name = \"setup.exe\"",
     "the engine entry's name (default: the engine's file name)"},
    {"engine-packer", "--engine-packer", ProjectKey::kText, "# engine-packer = \"lzma\"", "zlib or lzma"},
    {"files", nullptr, ProjectKey::kPatterns, "files = [\"product/*\"]",
     "files, folders and patterns (* ? [..]; a leading dot only when written)"},
    {"exclude", "--exclude", ProjectKey::kPatterns, "exclude = [\"Thumbs.db\", \"*.pdb\"]",
     "name patterns left out of folders and patterns"},
    {"follow-symlinks", "--follow-symlinks", ProjectKey::kFlag, "# follow-symlinks = false",
     "take symbolic links that lead out of their folder"},
    {"packer", "--packer", ProjectKey::kText, "# packer = \"zlib\"", "zlib or lzma for the product files"},
    {"zlib", "--zlib", ProjectKey::kPaths, "# zlib = []", "files or name patterns packed with zlib"},
    {"lzma", "--lzma", ProjectKey::kPaths, "# lzma = [\"product/*.cab\"]", "files or name patterns packed with LZMA"},
    {"text", "--text", ProjectKey::kPaths, "# text = [\"servers.def\"]",
     "files stored as they are, closed by a text signature"},
    {"sfx-name", "--sfx-name", ProjectKey::kText, "# sfx-name = \"setup\"",
     "the engine's %SFXNAME% (default: the output's name without extension)"},
    {"template", "--template", ProjectKey::kText,
     "# template = '/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%'",
     "the engine's command-line template"},
    {"time", "--time", ProjectKey::kTime, "# time = 2024-01-01T00:00:00Z",
     "every entry's time: a date-time, or seconds since 1970"},
    {"jobs", "--jobs", ProjectKey::kNumber, "# jobs = 2", "threads that pack (default: one per processor)"},
    {"key", "--key", ProjectKey::kPath, "key = \"keys/vendor-private.pem\"", "the signing key"},
    {"pkcs11-module", "--pkcs11-module", ProjectKey::kPath, nullptr, "the PKCS#11 module for key = \"pkcs11:...\""},
    {"pass", "--pass", ProjectKey::kPassSource, "# pass = \"env:SFX_KEY_PASS\"",
     "where an encrypted key's passphrase comes from: env:NAME or file:PATH, never the passphrase"},
    {"sign-command", "--sign-command", ProjectKey::kText, "# sign-command = \"openssl pkeyutl -sign -inkey k.pem\"",
     "sign through an outside program"},
    {"countersign-key", "--countersign-key", ProjectKey::kPath, "# countersign-key = \"keys/vendor-p256.pem\"",
     "the countersignature's P-256 key"},
    {"countersign-pass", "--countersign-pass", ProjectKey::kPassSource, "# countersign-pass = \"env:SFX_CS_PASS\"",
     "where its passphrase comes from: env:NAME or file:PATH"},
    {"countersign-command", "--countersign-command", ProjectKey::kText, nullptr,
     "countersign through an outside program"},
    {"output", "--output", ProjectKey::kPath, "output = \"out/setup.exe\"", "the installer to write"},
    {"product-name", "--product-name", ProjectKey::kText, "# product-name = \"Example Product\"",
     "the version resource's ProductName"},
    {"product-version", "--product-version", ProjectKey::kText, "# product-version = \"2.1.300\"",
     "ProductVersion and FileVersion: up to four numbers"},
    {"company", "--company", ProjectKey::kText, "# company = \"Example Ltd\"", "CompanyName"},
    {"description", "--description", ProjectKey::kText, "# description = \"Example Product Setup\"",
     "FileDescription"},
    {"copyright", "--copyright", ProjectKey::kText, "# copyright = \"(c) Example Ltd\"", "LegalCopyright"},
    {"mode", "--mode", ProjectKey::kText, nullptr, "test installers only: the directory's mode"},
    {"seal", "--seal", ProjectKey::kText, nullptr, "test installers only: signature, digest or none"},
    {"directory", "--directory", ProjectKey::kPath, nullptr, "test installers only: a directory's bytes"},
    {"allow-untrusted-key", "--allow-untrusted-key", ProjectKey::kFlag, nullptr,
     "test installers only: a key the stub does not trust"},
    {"allow-empty-engine", "--allow-empty-engine", ProjectKey::kFlag, nullptr,
     "test installers only: an empty engine"},
};

namespace {

// Absolute here means kept as written: a leading separator, a pkcs11: URI naming a token's key
// rather than a file, or a drive letter.
bool IsAbsolute(const std::string &path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
  if (path.compare(0, 7, "pkcs11:") == 0) return true;  // a token's key, no file
  // The "X:" form counts only where backslash is a path separator, so elsewhere "C:stuff" is
  // rebased like any relative name.
  return path.size() >= 2 && path[1] == ':' && IsPathSeparator('\\');  // C:\ on Windows only
}

std::string Relative(const std::string &folder, const std::string &path) {
  // folder ends in its separator, so "conf/" and "engine/setup.exe" join to
  // "conf/engine/setup.exe"; an empty folder leaves the path as it is.
  return IsAbsolute(path) || folder.empty() ? path : folder + path;
}

std::string Where(const std::string &file, const toml::source_region &region) {
  // Builds the "file:line: " prefix of every error, from the line where the offending token
  // starts.
  return file + ":" + std::to_string(region.begin.line) + ": ";
}

}  // namespace

bool ApplyProjectFile(const std::string &path, Args *args, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error, 1 << 20)) return false;
  toml::parse_result parsed = toml::parse(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  // With TOML_EXCEPTIONS 0, a parse failure comes back in the result instead of being thrown, and
  // is reported at the line where it was found.
  if (!parsed) {
    *error = Where(path, parsed.error().source()) + std::string(parsed.error().description());
    return false;
  }
  // Cuts after the last separator: "conf/p.toml" gives folder "conf/", and a bare "p.toml" gives
  // an empty folder, the current one.
  size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  std::string folder = path.substr(0, cut);

  // Values gather here and not in args, so a file that fails halfway changes nothing.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> files;
  for (auto &&[name, node] : parsed.table()) {
    std::string key(name.str());
    const ProjectKey *known = nullptr;
    for (const ProjectKey &candidate : kProjectKeys)
      if (key == candidate.key) known = &candidate;
    std::string where = Where(path, name.source());
    if (!known) {
      *error = where + "unknown key \"" + key + "\"";
      // An unknown key containing "pass", such as "passphrase", gets a hint naming the two
      // accepted sources.
      if (key.find("pass") != std::string::npos)
        *error += " (a passphrase never goes in the file: pass = \"env:NAME\" or \"file:PATH\")";
      return false;
    }
    // Keys with an option become (option, value) pairs; the files key, whose option is nullptr,
    // feeds the FILE arguments.
    auto add = [&](const std::string &value) {
      if (known->option) options.push_back({known->option, value});
      else files.push_back(value);
    };
    switch (known->kind) {
      case ProjectKey::kText:
      case ProjectKey::kPath:
      case ProjectKey::kPassSource: {
        const toml::value<std::string> *text = node.as_string();
        if (!text) {
          *error = where + key + ": expected a string";
          return false;
        }
        std::string value = text->get();
        if (known->kind == ProjectKey::kPath) value = Relative(folder, value);
        if (known->kind == ProjectKey::kPassSource) {
          // "file:secret.txt" in a file under "conf/" becomes "file:conf/secret.txt"; "env:NAME"
          // passes unchanged; any other text is refused, so a passphrase itself never reaches the
          // options.
          if (value.compare(0, 5, "file:") == 0) value = "file:" + Relative(folder, value.substr(5));
          else if (value.compare(0, 4, "env:") != 0) {
            *error = where + key + ": give where the passphrase comes from (env:NAME or file:PATH), never the "
                             "passphrase itself";
            return false;
          }
        }
        add(value);
        break;
      }
      case ProjectKey::kPaths:
      case ProjectKey::kPatterns: {
        const toml::array *list = node.as_array();
        if (!list) {
          *error = where + key + ": expected a list of strings";
          return false;
        }
        for (const toml::node &item : *list) {
          const toml::value<std::string> *text = item.as_string();
          // Each item is checked separately, so a non-string anywhere in the list fails at that
          // item's own line.
          if (!text) {
            *error = Where(path, item.source()) + key + ": expected a list of strings";
            return false;
          }
          // Name patterns (exclude, and patterns for a packer) stay as they are;
          // files, folders and a folder's patterns are the file's folder's.
          bool name = known->kind == ProjectKey::kPaths ? IsPattern(text->get()) : known->option != nullptr;
          add(name ? text->get() : Relative(folder, text->get()));
        }
        break;
      }
      case ProjectKey::kFlag: {
        const toml::value<bool> *flag = node.as_boolean();
        if (!flag) {
          *error = where + key + ": expected true or false";
          return false;
        }
        // Only true adds the flag, with an empty value; false adds nothing, the same as leaving
        // the key out.
        if (flag->get()) options.push_back({known->option, ""});
        break;
      }
      case ProjectKey::kNumber: {
        const toml::value<int64_t> *number = node.as_integer();
        if (!number) {
          *error = where + key + ": expected a number";
          return false;
        }
        add(std::to_string(number->get()));
        break;
      }
      case ProjectKey::kTime: {
        // Accepted forms are an integer of seconds, an offset date-time and a local date; a local
        // date-time or a time alone falls to the error.
        if (const toml::value<int64_t> *seconds = node.as_integer()) {
          add(std::to_string(seconds->get()));
        } else if (const toml::value<toml::date_time> *stamp = node.as_date_time()) {
          const toml::date_time &t = stamp->get();
          // A local date-time has no offset, and "+02:00" has 120 minutes; both are refused
          // because the text written below always ends in Z.
          if (!t.offset || t.offset->minutes != 0) {
            *error = where + "time: give the time in UTC (ending in Z)";
            return false;
          }
          char text[32];
          // Fractional seconds are dropped; a four-digit year gives 20 characters, well inside the
          // 32-byte buffer.
          snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.date.year, t.date.month, t.date.day,
                   t.time.hour, t.time.minute, t.time.second);
          add(text);
        } else if (const toml::value<toml::date> *day = node.as_date()) {
          const toml::date &t = day->get();
          char text[16];
          snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
          add(text);
        } else {
          *error = where + "time: expected a date-time in UTC, a day or seconds since 1970";
          return false;
        }
        break;
      }
    }
  }
  // Inserted at the front as one block, keeping the file's own order among them.
  args->options.insert(args->options.begin(), options.begin(), options.end());
  args->positionals.insert(args->positionals.begin(), files.begin(), files.end());
  return true;
}

// A fixed header, then for each key with an example its help as a comment line followed by the
// example, itself commented out when it starts with '#'.
std::string StartingProjectFile() {
  std::string text =
      "# sfxtool project file: sfxtool pack --config THIS_FILE\n"
      "# Every key is a pack option. Relative paths are taken from this file's\n"
      "# folder. Options on the command line win over the file's; files,\n"
      "# exclude, zlib, lzma and text on the command line add to the file's.\n"
      "# Lines starting with # are comments; remove the # to use a key.\n";
  for (const ProjectKey &key : kProjectKeys) {
    // Keys without an example (pkcs11-module, countersign-command and the test-installer options)
    // are left out of the template but still accepted when written.
    if (!key.example) continue;
    text += "\n# " + std::string(key.help) + "\n" + key.example + "\n";
  }
  return text;
}
