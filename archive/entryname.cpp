#include "archive/entryname.h"

#include <string.h>

#include "archive/format.h"

namespace {

bool StartsWithAscii(const WString &text, const char *prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || text[i] != WChar(uint8_t(prefix[i]))) return false;
  return true;
}

bool EqualsAscii(const WString &text, const char *ascii) {
  return text.size() == strlen(ascii) && StartsWithAscii(text, ascii);
}

WString Folded(WString text) {
  for (WChar &c : text) c = FoldCase(c);
  return text;
}

bool IsDigitOne(WChar c) {
  // Windows takes the superscript digits 1 to 3 as well.
  return (c >= W16('1') && c <= W16('9')) || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// Windows opens these names as devices in any folder, whatever follows the
// first dot and with blanks before it: "nul.txt" and "COM1 " write to the
// device, not into the folder.
bool IsDeviceName(const WString &part) {
  WString stem = part.substr(0, part.find(W16('.')));
  while (!stem.empty() && stem.back() == W16(' ')) stem.pop_back();
  stem = Folded(stem);
  for (const char *device : kDeviceNames)
    if (EqualsAscii(stem, device)) return true;
  for (const char *prefix : kNumberedDeviceNames)
    if (stem.size() == 4 && StartsWithAscii(stem, prefix) && IsDigitOne(stem[3])) return true;
  return false;
}

bool IsHexDigit(WChar c) {
  return (c >= W16('0') && c <= W16('9')) || (c >= W16('A') && c <= W16('F'));
}

// Whether name has the form of a short (8.3) name that Windows may give the
// long name reserved: up to six leading characters of its stem, or two of
// them and four hex digits, then '~' and a number, then the first three
// characters of its extension. On a volume with short names, opening such a
// name may open the reserved file.
bool IsShortAliasOf(const WString &name, const char *reserved) {
  WString upper = Folded(name);
  WString longName = Folded(Latin1ToWide(reserved));
  size_t dot = upper.rfind(W16('.')), longDot = longName.rfind(W16('.'));
  WString stem = upper.substr(0, dot), ext = dot == WString::npos ? WString() : upper.substr(dot + 1);
  WString longStem = longName.substr(0, longDot);
  WString longExt = longDot == WString::npos ? WString() : longName.substr(longDot + 1, 3);
  if (ext != longExt || stem.size() > 8) return false;
  size_t tilde = stem.find(W16('~'));
  if (tilde == WString::npos || tilde == 0 || tilde > 6 || tilde + 1 == stem.size()) return false;
  for (size_t i = tilde + 1; i < stem.size(); ++i)
    if (stem[i] < W16('0') || stem[i] > W16('9')) return false;
  WString head = stem.substr(0, tilde);
  if (longStem.compare(0, head.size(), head) == 0) return true;
  if (head.size() != 6 || longStem.compare(0, 2, head, 0, 2) != 0) return false;
  for (size_t i = 2; i < 6; ++i)
    if (!IsHexDigit(head[i])) return false;
  return true;
}

}  // namespace

WChar FoldCase(WChar c) {
  if (c >= W16('a') && c <= W16('z')) return WChar(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WChar(c - 0x20);
  if (c == 0xFF) return WChar(0x178);
  return c;
}

WString WindowsFileName(const WString &name) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == W16('.') || name[end - 1] == W16(' '))) --end;
  return name.substr(0, end);
}

WString WindowsNameKey(const WString &name) { return Folded(WindowsFileName(name)); }

bool SameWindowsName(const WString &a, const WString &b) { return WindowsNameKey(a) == WindowsNameKey(b); }

WString Latin1ToWide(const char *latin1, size_t length) {
  WString wide;
  for (size_t i = 0; i < length; ++i) wide += WChar(static_cast<unsigned char>(latin1[i]));
  return wide;
}

WString Latin1ToWide(const char *latin1) { return Latin1ToWide(latin1, strlen(latin1)); }

bool IsSafeEntryName(const WString &name) {
  if (name.empty()) return false;
  if (name[0] == W16('\\') || name[0] == W16('/')) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    WChar c = i < name.size() ? name[i] : W16('\\');
    if (c == W16(':')) return false;
    if (c == W16('\\') || c == W16('/')) {
      WString part = name.substr(start, i - start);
      if (part == W16(".") || part == W16("..") || IsDeviceName(part)) return false;
      start = i + 1;
    }
  }
  return true;
}

const char *EntryNameProblem(const WString &name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > 255) return "the name is longer than 255 characters";
  for (WChar c : name) {
    if (c < 0x20 || c == 0x7F) return "the name contains a control character";
    if (c < 0x80 && strchr("\\/:*?\"<>|", char(c)))
      return "the name contains a character Windows does not allow in a file name";
  }
  if (name.back() == W16('.') || name.back() == W16(' ')) return "the name ends with a dot or a space";
  if (IsDeviceName(name)) return "the name is a Windows device name";
  // An entry of one of these names would overwrite the engine or be overwritten.
  for (const char *reserved : kWorkspaceFileNames) {
    if (SameWindowsName(name, Latin1ToWide(reserved))) return "the stub writes a file of this name itself";
    if (IsShortAliasOf(name, reserved))
      return "the name has the form of the short (8.3) name of a file the stub writes itself";
  }
  if (!IsSafeEntryName(name)) return "the name could leave the destination folder";
  return nullptr;
}
