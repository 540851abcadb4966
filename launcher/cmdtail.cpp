/*
 * Skips the program name, honouring double quotes, then the blanks after it.
 */
#include "launcher/cmdtail.h"

const wchar_t *CommandLineTail(const wchar_t *p) {
  bool quoted = false;
  for (; *p > L' ' || (*p && quoted); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  while (*p && *p <= L' ') ++p;
  return p;
}
