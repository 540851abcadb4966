// The stub without its first step, for the planting test's control run: the
// same program and resources, but DLLs are found the system's default way,
// the program's own folder first.
#include <windows.h>

#include "archive/closings.h"
#include "launcher/driver.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  return static_cast<int>(RunStub(instance, commandLine, kBuildClosings));
}
