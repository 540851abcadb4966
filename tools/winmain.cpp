// The Windows tool's entry: UTF-16 arguments in, UTF-8 inside (as on
// Linux), and a console that shows UTF-8 while the tool runs. Output that
// goes to a file or a pipe stays UTF-8, as --json's readers expect.
#include <windows.h>

#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/wintext.h"

namespace {

UINT g_savedOutputCP = 0;

bool IsConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void RestoreConsole() {
  if (g_savedOutputCP) SetConsoleOutputCP(g_savedOutputCP);
}

BOOL WINAPI OnBreak(DWORD) {
  RestoreConsole();
  return FALSE;  // and let the default handler end the process
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
    g_savedOutputCP = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(OnBreak, TRUE);
  }
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(Utf8Text(argv[i]));
  std::vector<char *> pointers;
  for (std::string &word : words) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  int code;
  try {
    code = ToolMain(argc, pointers.data());
  } catch (const std::bad_alloc &) {
    // Outputs are renamed into place only when complete: nothing is half-written.
    fputs("sfxtool: out of memory: this 32-bit program holds a whole installer in memory; "
          "use the Linux sfxtool for larger installers\n", stderr);
    code = 1;
  }
  fflush(stdout);
  fflush(stderr);
  RestoreConsole();
  return code;
}
