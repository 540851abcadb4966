#include "launcher/driver.h"

#include <stdio.h>
#include <wchar.h>

#include "archive/sfxarchive.h"
#include "common/status.h"
#include "extract/extract.h"
#include "launcher/engine.h"
#include "launcher/handoff.h"
#include "launcher/runflags.h"
#include "ui/progresswindow.h"
#include "workspace/workspace.h"

namespace {

const wchar_t kCaption[] = L"Setup Selfextract";
const int kEngineAttempts = 3;
const size_t kMessageChars = 32768;

// Last-operation states and the text the error box shows for each.
enum State { kStateWorkspace = -1, kStateOpen = 0, kStateMainExe = 1, kStateFiles = 2, kStateSpawn = 3 };

const wchar_t *StateText(int state) {
  switch (state) {
    case kStateWorkspace:
      return L"creating the temporary folder";
    case kStateOpen:
      return L"opening the self-extract archive\n\nTry to download setup file again.\n"
             L"If you use Internet Explorer, clear it's cache before downloading:\n"
             L"Start->Control Panel->Internet Options and Delete Temporary Internet Files.";
    case kStateMainExe:
      return L"extracting main exe";
    case kStateFiles:
      return L"extracting files";
    default:
      return L"spawning";
  }
}

bool Contains(const wchar_t *text, const wchar_t *what) { return wcsstr(text, what) != nullptr; }

// A silent run shows nothing, so it loads neither the common controls nor
// user32 (which loads at its first call). With the window, the window's
// thread loads them and registers the classes while this thread goes on.
void ReadSwitches(HINSTANCE instance, const wchar_t *commandLine) {
  if (Contains(commandLine, L"/silent") || Contains(commandLine, L"/verysilent")) {
    g_silent = true;
  } else if (!Contains(commandLine, L"/oem") && !Contains(commandLine, L"/msi")) {
    StartProgressWindowWithClasses(instance);
  } else {
    InitCommonControlsFromSystem();
  }
  if (Contains(commandLine, L"/msi")) g_msi = true;
  if (Contains(commandLine, L"/Autorun")) g_autorun = true;
}

// The copy's arguments start eight characters into the command line (the
// length of "/Autorun") and then at the first blank, which they keep.
WString AutorunArguments(const wchar_t *commandLine) {
  const wchar_t *p = commandLine;
  for (int i = 0; i < 8 && *p; ++i) ++p;
  while (*p && *p != L' ') ++p;
  return WString(p);
}

// A file opened for reading that others may read but not write, replace,
// rename or delete while it is held.
struct HeldFile {
  explicit HeldFile(const WString &path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)),
        error(handle == INVALID_HANDLE_VALUE ? GetLastError() : 0) {}
  ~HeldFile() {
    if (held()) CloseHandle(handle);
  }
  bool held() const { return handle != INVALID_HANDLE_VALUE; }
  // Hands the handle over (or INVALID_HANDLE_VALUE once handed over).
  HANDLE Release() {
    HANDLE out = handle;
    handle = INVALID_HANDLE_VALUE;
    return out;
  }
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;

  HANDLE handle;
  DWORD error;
};

// Runs a copy of the stub from the workspace, written from the handle that
// the archive was verified through (never from the path, which may name
// another file by now). False when the copy could not be made; the normal
// run then goes on. Else *result is the start's Win32 error, or 0 with
// *status the copy's exit code.
bool RunAutorunCopy(CSfxArchive &archive, const WString &workspace, const WString &ownName,
                    const wchar_t *commandLine, int *result, DWORD *status) {
  WString copyPath = JoinPath(workspace, ownName.c_str());
  if (CopyRegion(archive, 0, archive.file.GetSize(), copyPath.c_str()) != 0) {
    DeleteFileW(copyPath.c_str());
    return false;
  }
  // Held until the copy's process exists, as the engine is.
  HeldFile copyHold(copyPath);
  if (!copyHold.held()) {
    *result = static_cast<int>(copyHold.error);
    return true;
  }
  *result = static_cast<int>(RunEngine(AutorunArguments(commandLine), copyPath, status, copyHold.Release()));
  SetFileAttributesW(copyPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

// Writes the "FILE" 1002 resource as setupUI.dll. Failures change nothing.
void WriteUiLibrary(HINSTANCE instance, const WString &workspace) {
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(1002), L"FILE");
  if (!info) return;
  HGLOBAL resource = LoadResource(instance, info);
  if (!resource) return;
  const void *bytes = LockResource(resource);
  DWORD size = SizeofResource(instance, info);
  if (bytes) {
    WString path = JoinPath(workspace, L"setupUI.dll");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      if (WriteFile(file, bytes, size, &written, nullptr)) SetEndOfFile(file);
      CloseHandle(file);
    }
  }
  FreeResource(resource);
}

void ShowErrorBox(int code, int state) {
  static wchar_t message[kMessageChars];
  _snwprintf(message, kMessageChars - 1, L"An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n",
             code, static_cast<unsigned>(code), StateText(state));
  message[kMessageChars - 1] = 0;
  if (!g_silent) MessageBoxW(nullptr, message, kCaption, MB_ICONERROR);
}

// States 1 to 3 and the engine runs, on an archive open and verified. Returns 0 or the code to report (the
// failing step's error, or the handoff's refusal status); *state is the last
// operation begun and *status the engine's (or handoff's) status.
int RunFromWorkspace(HINSTANCE instance, CSfxArchive &archive, const wchar_t *sourceFolder, const WString &workspace,
                     const wchar_t *commandLine, int *state, DWORD *status) {
  WString mainExePath = JoinPath(workspace, L"setup.ovr");
  WString enginePath = JoinPath(workspace, L"quarn.setup");
  *state = kStateMainExe;
  int result = ExtractMainExe(archive, mainExePath.c_str());
  if (result != 0) return result;
  // The stub's own files are held from here, the engine until it has
  // started: an entry that would land on one of them, by its name in any
  // case or by an 8.3 alias that no name rule can foresee, fails to be
  // written and ends the run before anything is started.
  HeldFile mainExeHold(mainExePath);
  if (!mainExeHold.held()) return static_cast<int>(mainExeHold.error);
  CopyFileRetrying(mainExePath.c_str(), enginePath.c_str());
  HeldFile engineHold(enginePath);
  if (!engineHold.held()) return static_cast<int>(engineHold.error);

  *state = kStateFiles;
  result = ExtractFiles(archive, workspace.c_str());
  if (result != 0) return result;

  WString arguments = BuildEngineCommand(archive.commandTemplate, archive.sfxName, sourceFolder,
                                         workspace, commandLine);
  *state = kStateSpawn;
  WriteUiLibrary(instance, workspace);

  *status = 0;
  // The refusal is reported with its status, 0x2000000a.
  if (InstalledProductHandoff(workspace, enginePath, arguments, status) == Refused) return static_cast<int>(*status);

  if (IsBuildStale() && arguments.find(L"/GetEdition:") != WString::npos) {
    StopProgressWindow();
    arguments += L" ";
    arguments += L"/inet";
  }

  // A start that fails reports its own Windows error (2 for a missing file,
  // 193 for one that is no program): the status word is 0 then, and a
  // caller must not read a failed installation as a success.
  for (int attempt = 1;; ++attempt) {
    result = static_cast<int>(RunEngine(arguments, enginePath, status, engineHold.Release()));
    DeleteFileRetrying(enginePath.c_str());
    if (result != 0 || *status != kSetupRestart || attempt >= kEngineAttempts) break;
  }
  return result;
}

// The one end of every run: the box for a failure, the exit code, the
// workspace removed, the archive released. copied: status is the exit code
// of an /Autorun copy, which had the same switches and so mapped it for
// /msi itself (mapped twice, 1602 would become 1603).
DWORD EndRun(CSfxArchive &archive, int result, int state, DWORD status, const wchar_t *workspace,
             bool copied = false) {
  StopProgressWindow();
  DWORD exitCode = status;
  if (result != 0) {
    ShowErrorBox(result, state);
    exitCode = static_cast<DWORD>(result);
  }
  if (g_msi && !(copied && result == 0)) exitCode = MapExitCodeForMsi(exitCode);
  if (workspace[0]) RemoveFolderTree(workspace, L"*.*", false);
  DestroyArchive(archive);
  return exitCode;
}

}  // namespace

DWORD MapExitCodeForMsi(DWORD code) {
  if (code == 0 || code == kSetupSuccess) return 0;
  if (code == static_cast<DWORD>(kErrCancelled)) return kErrInstallUserExit;
  return kErrInstallFailure;
}

DWORD RunStub(HINSTANCE instance, const wchar_t *commandLine, unsigned closings) {
  ReadSwitches(instance, commandLine);

  CSfxArchive archive;
  InitArchive(archive);
  int state = kStateWorkspace;
  int result = 0;
  DWORD status = 0;
  wchar_t workspace[MAX_PATH] = {0};

  // A path cut at MAX_PATH names another file, which must not be opened as
  // our own: without the whole path the archive cannot be opened.
  wchar_t modulePath[MAX_PATH] = {0};
  DWORD moduleLength = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  if (moduleLength == 0 || moduleLength >= MAX_PATH) {
    DWORD error = GetLastError();
    state = kStateOpen;
    result = static_cast<int>(error != 0 ? error : ERROR_INSUFFICIENT_BUFFER);
    return EndRun(archive, result, state, status, workspace);
  }
  wchar_t sourceFolder[MAX_PATH] = {0};
  wcsncpy(sourceFolder, modulePath, MAX_PATH - 1);
  wchar_t *lastSlash = wcsrchr(sourceFolder, L'\\');
  const wchar_t *ownName = lastSlash ? wcsrchr(modulePath, L'\\') + 1 : modulePath;
  if (lastSlash) *lastSlash = 0;
  wchar_t shortFolder[MAX_PATH] = {0};
  DWORD n = GetShortPathNameW(sourceFolder, shortFolder, MAX_PATH);
  if (n > 0 && n < MAX_PATH) wcscpy(sourceFolder, shortFolder);

  DWORD workspaceError = CreateWorkspaceFolder(workspace);
  if (workspaceError != 0) {
    // Nothing can be written without a private folder: stop before anything is.
    result = static_cast<int>(workspaceError);
  } else {
    // The file is opened once and held without write or delete sharing;
    // everything after reads through that handle.
    state = kStateOpen;
    result = OpenOwnArchive(modulePath, archive, closings);
    // Under /Autorun the copy's exit code is the run's.
    if (result == 0 && g_autorun && RunAutorunCopy(archive, workspace, ownName, commandLine, &result, &status)) {
      state = kStateSpawn;
      return EndRun(archive, result, state, status, workspace, true);
    }
    if (result == 0)
      result = RunFromWorkspace(instance, archive, sourceFolder, workspace, commandLine, &state, &status);
  }
  return EndRun(archive, result, state, status, workspace);
}
