// Path text and messages that do not touch the file system.
#include "tools/fileio.h"

std::string PathBaseName(const std::string &path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
#ifdef _WIN32
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;  // "C:name" is name on drive C
#endif
  return path.substr(start);
}

bool RefuseTooLarge(const std::string &path, uint64_t size, uint64_t maxSize, std::string *error) {
  if (size <= maxSize) return false;
  *error = path + ": " + std::to_string(size) + " bytes is too large: the installer format holds at most 2 GiB (" +
           std::to_string(maxSize) + " bytes here)";
  return true;
}
