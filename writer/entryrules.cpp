/*
 * Checks a stored entry name against Windows file-name rules, device names and the stub's own
 * workspace names, and returns a message for the first problem found. Case folding covers only
 * ASCII a to z, so the device check, the reserved-name check and SameEntryName treat every other
 * byte as distinct.
 */
#include "writer/entryrules.h"

#include <string.h>

#include "archive/entryname.h"
#include "archive/format.h"

namespace {

// Bytes outside a to z, including those above 0x7F, come back unchanged.
char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Names Windows reserves for devices, with or without an extension.
bool IsDeviceName(const std::string &name) {
  // Only the part before the first dot is compared. "nul.txt" gives "NUL"; a name without a dot is
  // kept whole, because find returns npos.
  std::string stem = name.substr(0, name.find('.'));
  for (char &c : stem) c = Fold(c);
  for (const char *device : kDeviceNames)
    if (stem == device) return true;
  for (const char *prefix : kNumberedDeviceNames)
    if (stem.size() == 4 && stem.compare(0, 3, prefix) == 0 && stem[3] >= '1' && stem[3] <= '9') return true;
  return false;
}

}  // namespace

bool SameEntryName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

const char *EntryNameProblem(const std::string &name) {
  if (name.empty()) return "the name is empty";
  // The limit counts stored bytes.
  if (name.size() > 255) return "the name is longer than 255 characters";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "the name contains a control character";
    // Control characters were refused just above, so c is never zero here; strchr would otherwise
    // match the string's terminator.
    if (strchr("\\/:*?\"<>|", c)) return "the name contains a character Windows does not allow in a file name";
  }
  if (name.back() == '.' || name.back() == ' ') return "the name ends with a dot or a space";
  if (IsDeviceName(name)) return "the name is a Windows device name";
  // An entry of one of these names would overwrite the engine or be overwritten.
  for (const char *reserved : kWorkspaceFileNames)
    if (SameEntryName(name, reserved)) return "the stub writes a file of this name itself";
  // Each byte becomes one wide character of the same value before the path-safety check.
  WString wide;
  for (unsigned char c : name) wide += WChar(c);
  if (!IsSafeEntryName(wide)) return "the name could leave the destination folder";
  return nullptr;
}
