// The tables of a Windows Installer package that runs one installer from its
// Binary table, written as the text archive files (.idt) that msibuild
// imports. Portable: no process is run here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct MsiProduct {
  std::string name;          // ProductName, the summary's subject
  std::string manufacturer;  // Manufacturer, the summary's author
  std::string version;       // "X.Y.Z" as ParseMsiVersion gives it
  std::string upgradeCode;   // "{...}" as ParseGuid gives it
  std::string args;          // words for the installer after "/msi /silent"
  std::string productCode;
  std::string packageCode;
};

// The Binary table's row and the stream file that msibuild reads for it.
extern const char kMsiBinaryName[];        // "Installer"
extern const char kMsiBinaryStreamPath[];  // "Binary/Installer.ibd", beside the .idt files
// The public property whose value goes to the end of the installer's command line.
extern const char kMsiArgsProperty[];      // "INSTALLER_ARGS"

// "X.Y.Z" with X and Y at most 255 and Z at most 65535, decimal digits only:
// the part of a version that Windows Installer compares. The result has no
// leading zeros. false with a reason otherwise.
bool ParseMsiVersion(const std::string &text, std::string *version, std::string *error);
// A GUID with or without braces, any case; gives "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool ParseGuid(const std::string &text, std::string *guid);
// A GUID made from a digest of at least 16 bytes (RFC 9562 version 8 layout).
std::string GuidFromDigest(const uint8_t *digest);
// text as a formatted string that shows text itself: Windows Installer reads
// [...] and {...} in a custom action's target as references.
std::string EscapeFormatted(const std::string &text);
// Why text (UTF-8) cannot go into a table, or empty: the text form carries
// no control characters, and msibuild stores text in code page 1252.
std::string TableTextProblem(const std::string &text);

struct IdtFile {
  std::string fileName;  // "Property.idt"
  std::string text;
};
// Every table of the package. The custom action's target must fit its
// 255-character column: MsiCustomActionTarget gives it for a check first.
std::vector<IdtFile> MsiTables(const MsiProduct &product);
std::string MsiCustomActionTarget(const MsiProduct &product);
