/*
 * Turns the status at which opening the stub's own archive stopped into the exit code the run ends
 * with.
 */
#include "launcher/openexit.h"

#include "common/status.h"

int OpenExitCode(OpenStatus status) {
  switch (status) {
    case kOpened: return kOk;
    case kOpenModeNotExtract: return kErrInvalidParameter;
    case kOpenEnginePointerBad: return -1;
    case kOpenOutOfMemory: return kErrNotEnoughMemory;
    default: return kErrFileInvalid;
  }
}
