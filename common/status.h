// Status codes shared by the subsystems. Win32 error codes keep their
// numbers so that they pass through to the exit code unchanged.
#pragma once
#include <stdint.h>

enum : int32_t {
  kOk = 0,
  kErrFileNotFound = 2,       // ERROR_FILE_NOT_FOUND
  kErrPathNotFound = 3,       // ERROR_PATH_NOT_FOUND
  kErrAccessDenied = 5,       // ERROR_ACCESS_DENIED
  kErrInvalidHandle = 6,      // ERROR_INVALID_HANDLE
  kErrNotEnoughMemory = 8,    // ERROR_NOT_ENOUGH_MEMORY
  kErrHandleEof = 38,         // ERROR_HANDLE_EOF
  kErrFileExists = 80,        // ERROR_FILE_EXISTS
  kErrCannotMake = 82,        // ERROR_CANNOT_MAKE
  kErrInvalidParameter = 87,  // ERROR_INVALID_PARAMETER
  kErrDiskFull = 112,         // ERROR_DISK_FULL
  kErrCallNotImplemented = 120,
  kErrFilenameTooLong = 206,  // ERROR_FILENAME_EXCED_RANGE
  kErrMoreData = 234,         // ERROR_MORE_DATA
  kErrUnusedInput = 1001,     // LZMA stream not used up
  kErrFileInvalid = 1006,     // ERROR_FILE_INVALID
  kErrCancelled = 1223,       // ERROR_CANCELLED
  kErrInstallUserExit = 1602, // ERROR_INSTALL_USEREXIT
  kErrInstallFailure = 1603,  // ERROR_INSTALL_FAILURE
};

// Statuses of the setup engine, which the stub reads from its exit code.
enum : uint32_t {
  kSetupSuccess = 0x20000000u,
  kSetupUpdating = 0x2000000au,    // installed product is updating itself
  kSetupRestart = 0x20000010u,     // engine asks to be started again
};
