#include "launcher/driver.h"

#include <stdio.h>
#include <wchar.h>

#include "archive/sfxarchive.h"
#include "common/status.h"
#include "extract/extract.h"
#include "launcher/buildage.h"
#include "launcher/engine.h"
#include "launcher/handoff.h"
#include "launcher/openexit.h"
#include "launcher/runcontext.h"
#include "res/stubids.h"
#include "workspace/workspace.h"

namespace {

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

// Extraction's progress, shown by the run's window.
class WindowProgress : public ExtractProgress {
 public:
  explicit WindowProgress(ProgressWindow *window) : window_(window) {}
  void SetTotal(uint32_t bytes) override { window_->SetTotal(bytes); }
  void Advance(uint32_t bytes) override { window_->Advance(bytes); }

 private:
  ProgressWindow *window_;
};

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
bool RunAutorunCopy(const RunContext &run, CSfxArchive &archive, const WString &workspace,
                    const WString &ownName, int *result, DWORD *status) {
  WString copyPath = JoinPath(workspace, ownName.c_str());
  if (CopyRegion(archive, 0, archive.file.Size(), copyPath.c_str()) != 0) {
    DeleteFileW(copyPath.c_str());
    return false;
  }
  // Held until the copy's process exists, as the engine is.
  HeldFile copyHold(copyPath);
  if (!copyHold.held()) {
    *result = static_cast<int>(copyHold.error);
    return true;
  }
  *result = static_cast<int>(
      RunEngine(run.options.autorunArguments, copyPath, status, copyHold.Release(), run.window));
  SetFileAttributesW(copyPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  return true;
}

// Writes the UI library resource into the workspace. Failures change nothing.
void WriteUiLibrary(HINSTANCE instance, const WString &workspace) {
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(SFX_UI_LIBRARY_ID), SFX_WIDE(SFX_UI_LIBRARY_TYPE));
  if (!info) return;
  HGLOBAL resource = LoadResource(instance, info);
  if (!resource) return;
  const void *bytes = LockResource(resource);
  DWORD size = SizeofResource(instance, info);
  if (bytes) {
    WString path = JoinPath(workspace, SFX_WIDE(SFX_UI_LIBRARY_NAME));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      if (WriteFile(file, bytes, size, &written, nullptr)) SetEndOfFile(file);
      CloseHandle(file);
    }
  }
  FreeResource(resource);
}

void ShowErrorBox(const RunContext &run, int code, int state) {
  static wchar_t message[kMessageChars];
  _snwprintf(message, kMessageChars - 1, L"An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n",
             code, static_cast<unsigned>(code), StateText(state));
  message[kMessageChars - 1] = 0;
  run.TellUser(message);
}

// How a run ends: the code to report (0: none), the last operation begun,
// the status word (the engine's exit code or the handoff's status), and
// whether that status is the exit code of an /Autorun copy.
struct RunEnd {
  int result = 0;
  int state = kStateWorkspace;
  DWORD status = 0;
  bool fromCopy = false;
};

// States 1 to 3 and the engine runs, on an archive open and verified. Returns
// 0 or the code to report (the failing step's error, or the handoff's
// refusal status); end gets the last operation begun and the status word.
int RunFromWorkspace(RunContext &run, CSfxArchive &archive, const wchar_t *sourceFolder, const WString &workspace,
                     const wchar_t *commandLine, RunEnd &end) {
  WString mainExePath = JoinPath(workspace, SFX_WIDE(SFX_MAIN_EXE_NAME));
  WString enginePath = JoinPath(workspace, SFX_WIDE(SFX_ENGINE_NAME));
  end.state = kStateMainExe;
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

  end.state = kStateFiles;
  WindowProgress shown(run.window);
  result = ExtractFiles(archive, workspace.c_str(), run.window ? &shown : nullptr);
  if (result != 0) return result;

  WString arguments = BuildEngineCommand(archive.commandTemplate, archive.sfxName, sourceFolder,
                                         workspace, commandLine);
  end.state = kStateSpawn;
  WriteUiLibrary(run.instance, workspace);

  end.status = 0;
  // A refusal has told the user itself; it is reported with its status,
  // 0x2000000a.
  if (InstalledProductHandoff(run, workspace, enginePath, arguments, &end.status) == Refused) {
    run.userTold = true;
    return static_cast<int>(end.status);
  }

  if (IsBuildStale(run.buildDate, _time64(nullptr)) && arguments.find(L"/GetEdition:") != WString::npos) {
    run.StopWindow();
    arguments += L" ";
    arguments += L"/inet";
  }

  // A start that fails reports its own Windows error (2 for a missing file,
  // 193 for one that is no program): the status word is 0 then, and a
  // caller must not read a failed installation as a success.
  for (int attempt = 1;; ++attempt) {
    result = static_cast<int>(RunEngine(arguments, enginePath, &end.status, engineHold.Release(), run.window));
    DeleteFileRetrying(enginePath.c_str());
    if (result != 0 || end.status != kSetupRestart || attempt >= kEngineAttempts) break;
  }
  return result;
}

// Everything from the paths to the engine's end. workspace (MAX_PATH) gets
// the workspace folder once it exists, for the end to remove.
RunEnd Run(RunContext &run, CSfxArchive &archive, const wchar_t *commandLine, wchar_t *workspace) {
  RunEnd end;
  // A path cut at MAX_PATH names another file, which must not be opened as
  // our own: without the whole path the archive cannot be opened.
  wchar_t modulePath[MAX_PATH] = {0};
  DWORD moduleLength = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  if (moduleLength == 0 || moduleLength >= MAX_PATH) {
    DWORD error = GetLastError();
    end.state = kStateOpen;
    end.result = static_cast<int>(error != 0 ? error : ERROR_INSUFFICIENT_BUFFER);
    return end;
  }
  wchar_t sourceFolder[MAX_PATH] = {0};
  wcsncpy(sourceFolder, modulePath, MAX_PATH - 1);
  wchar_t *lastSlash = wcsrchr(sourceFolder, L'\\');
  const wchar_t *ownName = lastSlash ? wcsrchr(modulePath, L'\\') + 1 : modulePath;
  if (lastSlash) *lastSlash = 0;
  wchar_t shortFolder[MAX_PATH] = {0};
  DWORD n = GetShortPathNameW(sourceFolder, shortFolder, MAX_PATH);
  if (n > 0 && n < MAX_PATH) wcscpy(sourceFolder, shortFolder);

  // Nothing can be written without a private folder: stop before anything is.
  DWORD workspaceError = CreateWorkspaceFolder(workspace);
  if (workspaceError != 0) {
    end.result = static_cast<int>(workspaceError);
    return end;
  }

  // The file is opened once and held without write or delete sharing;
  // everything after reads through that handle.
  end.state = kStateOpen;
  end.result = OpenExitCode(OpenOwnArchive(modulePath, archive, run.closings));
  if (end.result != 0) return end;

  // Under /Autorun the copy's exit code is the run's. A copy that cannot be
  // made leaves the normal run to go on.
  if (run.options.autorun && RunAutorunCopy(run, archive, workspace, ownName, &end.result, &end.status)) {
    end.state = kStateSpawn;
    end.fromCopy = true;
    return end;
  }
  end.result = RunFromWorkspace(run, archive, sourceFolder, workspace, commandLine, end);
  return end;
}

// The one end of every run: the window stopped, the box for a failure
// unless the user has been told already, the exit code, the workspace
// removed, the archive released.
DWORD EndRun(const RunContext &run, CSfxArchive &archive, const RunEnd &end, const wchar_t *workspace) {
  run.StopWindow();
  DWORD exitCode = end.status;
  if (end.result != 0) {
    ShowErrorBox(run, end.result, end.state);
    exitCode = static_cast<DWORD>(end.result);
  }
  // A copy that ran had the same switches and so mapped its exit code for
  // /msi itself (mapped twice, 1602 would become 1603).
  const bool mappedByCopy = end.fromCopy && end.result == 0;
  if (run.options.msi && !mappedByCopy) exitCode = MapExitCodeForMsi(exitCode);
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
  RunContext run;
  run.instance = instance;
  run.options = ParseSwitches(commandLine);
  run.closings = closings;
  // A silent run shows nothing, so it loads neither the common controls nor
  // user32 (which loads at its first call). With the window, the window's
  // thread loads them and registers the classes while this thread goes on.
  ProgressWindow window(instance);
  if (run.options.ShowsWindow()) {
    window.Start(true);
    run.window = &window;
  } else if (!run.options.silent) {
    InitCommonControlsFromSystem();
  }

  CSfxArchive archive;
  InitArchive(archive);
  wchar_t workspace[MAX_PATH] = {0};
  const RunEnd end = Run(run, archive, commandLine, workspace);
  return EndRun(run, archive, end, workspace);
}
