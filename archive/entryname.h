// Entry names, at two levels. The stub's: a name decides a path inside the
// destination folder, so refuse any name that could leave it. The maker's
// (sfxtool pack): a bare Windows file name that the stub can create in its
// workspace and that no other entry shares. Windows' own rules for names
// (case folding, trailing dots and spaces) are here too, so that the tool's
// extract writes what the stub would.
#pragma once

#include "common/wide.h"

// The stub's level. False for an empty or absolute name, one with ':'
// (drive or stream), one starting with '\' or '/', one with a "." or ".."
// component (split at both separators), and one with a component that
// Windows opens as a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$,
// CONOUT$, also with an extension or trailing blanks). Sub-folder names like
// "a\b" are allowed.
bool IsSafeEntryName(const WString &name);

// The maker's level: why name cannot be an entry name, or nullptr. Besides
// the stub's level: no control or reserved character, no sub-folder, at most
// 255 characters, no trailing dot or space, and none of the names the stub
// writes itself (setup.ovr, quarn.setup, setupUI.dll) in any case, nor their
// 8.3 aliases (QUARN~1.SET).
const char *EntryNameProblem(const WString &name);

// Windows' upper-case mapping for the characters entry names hold (Latin-1):
// a-z, and U+00E0 to U+00FE but U+00F7; U+00FF becomes U+0178.
WChar FoldCase(WChar c);
// The name of the file that Windows creates for name: without its trailing
// dots and spaces.
WString WindowsFileName(const WString &name);
// What Windows compares when it looks a name up: WindowsFileName, folded.
WString WindowsNameKey(const WString &name);
// Whether Windows takes a and b for one file.
bool SameWindowsName(const WString &a, const WString &b);

// Latin-1 bytes (the names as stored) as UTF-16, one character each.
WString Latin1ToWide(const char *latin1, size_t length);
WString Latin1ToWide(const char *latin1);
// From a string object (std::string in the writer and the tool); the stub
// itself uses no C++ library strings.
template <typename S, typename = decltype(static_cast<const S *>(nullptr)->size())>
WString Latin1ToWide(const S &latin1) {
  return Latin1ToWide(latin1.data(), latin1.size());
}
