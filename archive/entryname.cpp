#include "archive/entryname.h"

#include <string.h>

#include "archive/format.h"

namespace {

WChar Fold(WChar c) { return c >= W16('a') && c <= W16('z') ? WChar(c - W16('a') + W16('A')) : c; }

bool StartsWithAscii(const WString &text, const char *prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || text[i] != WChar(uint8_t(prefix[i]))) return false;
  return true;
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
  for (WChar &c : stem) c = Fold(c);
  for (const char *device : kDeviceNames)
    if (StartsWithAscii(stem, device) && stem.size() == strlen(device)) return true;
  for (const char *prefix : kNumberedDeviceNames)
    if (stem.size() == 4 && StartsWithAscii(stem, prefix) && IsDigitOne(stem[3])) return true;
  return false;
}

}  // namespace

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
