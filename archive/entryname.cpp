#include "archive/entryname.h"

bool IsSafeEntryName(const WString &name) {
  if (name.empty()) return false;
  if (name[0] == W16('\\') || name[0] == W16('/')) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    WChar c = i < name.size() ? name[i] : W16('\\');
    if (c == W16(':')) return false;
    if (c == W16('\\') || c == W16('/')) {
      WString part = name.substr(start, i - start);
      if (part == W16(".") || part == W16("..")) return false;
      start = i + 1;
    }
  }
  return true;
}
