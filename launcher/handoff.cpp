#include "launcher/handoff.h"

#include <wchar.h>

#include "common/status.h"
#include "common/textconv.h"
#include "res/stubids.h"
#include "workspace/workspace.h"

namespace {

const wchar_t kLegacyKey[] = L"Software\\Brenk Software\\Quarn\\4.0";
const wchar_t kCurrentKey[] = L"Software\\QUARN Software\\Quarn";
const wchar_t kCurrentKeyAlt[] = L"Software\\Brenk Software\\Quarn\\5.0";

const wchar_t *const kProductFiles[] = {L"prod-tql.vpx", L"prod-mvr.vpx", nullptr};
const wchar_t *const kLegacyCodes[] = {L"qu_std", L"qu_grp", L"qu_hub", nullptr};
const wchar_t *const kCurrentCodes[] = {L"tql", L"mvr", nullptr};

const wchar_t kUpdatingText[] =
    L"Setup cannot be started at this time.\n"
    L"quarn! is currently updating.\n"
    L"Please wait until it finishes and run setup again.";

// "Product" has 100 bytes including its terminator.
enum { kProductRoom = 100 / sizeof(wchar_t) };

typedef int(WINAPI *CopySfxProc)(const void *enginePath, DWORD *status);

// Only A to Z fold: the outcome must not depend on the user's locale.
wchar_t FoldAsciiCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; }

bool EqualsIgnoringAsciiCase(const wchar_t *a, const wchar_t *b) {
  for (; FoldAsciiCase(*a) == FoldAsciiCase(*b); ++a, ++b) {
    if (!*a) return true;
  }
  return false;
}

bool IsOneOf(const wchar_t *text, const wchar_t *const *list) {
  for (; *list; ++list) {
    if (EqualsIgnoringAsciiCase(text, *list)) return true;
  }
  return false;
}

// Reads a value into out, room characters including the terminator. The
// registry checks no type and promises no terminator, so a value that does
// not end within the room counts as unreadable. A failed read leaves out as
// it was.
bool ReadValue(HKEY key, const wchar_t *name, wchar_t *out, DWORD room) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = room * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size) !=
          ERROR_SUCCESS ||
      !wmemchr(value, L'\0', room)) {
    return false;
  }
  wmemcpy(out, value, room);
  return true;
}

HKEY OpenLocalMachineKey(const wchar_t *path) {
  HKEY key = nullptr;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// The key of the installed product whose edition allows the handoff, or
// nullptr. Both "Product" reads share one buffer, so when the current key has
// no readable "Product" the 4.0 key's value still decides.
HKEY OpenInstalledProductKey(bool *legacy) {
  wchar_t product[kProductRoom] = {};
  *legacy = false;
  if (HKEY key = OpenLocalMachineKey(kLegacyKey)) {
    if (ReadValue(key, L"Product", product, kProductRoom) && IsOneOf(product, kLegacyCodes)) {
      *legacy = true;
      return key;
    }
    RegCloseKey(key);
  }
  HKEY key = OpenLocalMachineKey(kCurrentKey);
  if (!key) key = OpenLocalMachineKey(kCurrentKeyAlt);
  if (!key) return nullptr;
  ReadValue(key, L"Product", product, kProductRoom);
  if (IsOneOf(product, kCurrentCodes)) return key;
  RegCloseKey(key);
  return nullptr;
}

// An empty folder would turn the library's path into a relative one, which
// the loader would look for in the current folder.
bool ReadProgramFolder(HKEY key, wchar_t *folder) {
  if (ReadValue(key, L"ProgramFolder", folder, MAX_PATH) && folder[0]) return true;
  return ReadValue(key, L"Quarn4ProgramFolder", folder, MAX_PATH) && folder[0];
}

char *ShortNarrowPath(const WString &path) {
  wchar_t shortPath[MAX_PATH];
  DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return length > 0 && length < MAX_PATH ? ToNarrow(shortPath) : nullptr;
}

HandoffOutcome CallCopySfx(const RunContext &run, HMODULE library, bool legacy, const WString &programFolder,
                           WString &enginePath, WString &engineArguments, DWORD *status) {
  // Cast through the generic function type GetProcAddress's result stands for.
  CopySfxProc copySfx = reinterpret_cast<CopySfxProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "instctlCopySfx")));
  if (!copySfx) return NoHandoff;
  *status = 0;
  int result;
  if (legacy) {
    // The legacy call takes an ANSI path. A path that code page cannot hold
    // (a Cyrillic user name under a Western code page) is tried in its
    // short form; if that cannot be held either, or memory is short, there
    // is no path to pass, and the workspace engine runs instead.
    char *narrowPath = ToNarrow(enginePath.c_str());
    if (!narrowPath) narrowPath = ShortNarrowPath(enginePath);
    if (!narrowPath) return NoHandoff;
    result = copySfx(narrowPath, status);
    delete[] narrowPath;
  } else {
    result = copySfx(enginePath.c_str(), status);
  }
  // The updating status wins over any return value.
  if (*status == kSetupUpdating) {
    run.TellUser(kUpdatingText);
    return Refused;
  }
  if (result != 0) return NoHandoff;
  enginePath = JoinPath(programFolder, L"Setup\\Sfx\\" SFX_WIDE(SFX_ENGINE_NAME));
  engineArguments += L" ";
  engineArguments += L"/spawnfordeleter";
  return HandedOver;
}

}  // namespace

HandoffOutcome InstalledProductHandoff(const RunContext &run, const WString &workspace, WString &enginePath,
                                       WString &engineArguments, DWORD *status) {
  wchar_t name[MAX_PATH];
  if (!FindFirstMatch(workspace.c_str(), L"part-prg*.vpx", name)) return NoHandoff;
  if (!FindFirstMatch(workspace.c_str(), L"prod-*.vpx", name) || !IsOneOf(name, kProductFiles)) {
    return NoHandoff;
  }

  bool legacy;
  HKEY key = OpenInstalledProductKey(&legacy);
  if (!key) return NoHandoff;
  wchar_t folder[MAX_PATH];
  bool haveFolder = ReadProgramFolder(key, folder);
  RegCloseKey(key);
  if (!haveFolder) return NoHandoff;
  WString programFolder = folder;

  HMODULE library = LoadLibraryExW(JoinPath(programFolder, L"Setup\\instctl.dll").c_str(), nullptr,
                                   LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return NoHandoff;
  HandoffOutcome outcome =
      CallCopySfx(run, library, legacy, programFolder, enginePath, engineArguments, status);
  FreeLibrary(library);
  return outcome;
}
