// The stub's exit code for an archive that did not open.
#pragma once
#include "archive/openstatus.h"

// The code the run ends with (and its error box shows) when opening its own
// archive stopped at status: 1006 (ERROR_FILE_INVALID) for every refusal
// that a changed or damaged file causes, and the codes a mode that is not
// "extract" (87), a malformed engine pointer (-1) and a shortage of memory
// while reading the directory (8) have always given. 0 for kOpened.
int OpenExitCode(OpenStatus status);
