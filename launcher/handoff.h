// Handing the run over to an installed copy of the product, and the
// build-age rule.
#pragma once
#include <windows.h>
#include <time.h>
#include "common/wide.h"

enum HandoffOutcome { NoHandoff, HandedOver, Refused };

HandoffOutcome InstalledProductHandoff(const WString &workspace, WString &enginePath,
                                       WString &engineArguments, DWORD *status);
bool IsBuildStale();
// Seam for tests: the clock that IsBuildStale reads and the build date it parses.
void SetBuildStaleClock(__time64_t (*now)());
void SetBuildDateText(const char *text);
