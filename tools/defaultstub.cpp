/*
 * Finds the installed stub by taking the running program's folder, adding SFX_STUB_FROM_BIN and
 * sfxstub.exe, and returning that path only if it is a regular file, otherwise "".
 */
#include "tools/defaultstub.h"

#include "tools/fileio.h"

std::string DefaultStubPath() {
  std::string program = ProgramPath();
  size_t end = program.size();
  while (end > 0 && !IsPathSeparator(program[end - 1])) --end;
  if (end == 0) return std::string();
  // SFX_STUB_FROM_BIN: the install's data folder relative to its bin folder.
  std::string folder = program.substr(0, end) + SFX_STUB_FROM_BIN;
  std::string stub = folder + (folder.empty() || IsPathSeparator(folder.back()) ? "" : "/") + "sfxstub.exe";
  FileFacts facts;
  std::string error;
  return StatPath(stub, true, &facts, &error) && facts.kind == kFileRegular ? stub : std::string();
}
