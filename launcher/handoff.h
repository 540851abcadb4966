// Handing the run over to an installed copy of the product, and the
// build-age rule.
#pragma once
#include <windows.h>
#include <time.h>
#include "common/wide.h"

enum HandoffOutcome { NoHandoff, HandedOver, Refused };

// NoHandoff leaves everything as it was. HandedOver points enginePath at the
// installed product's engine and appends " /spawnfordeleter" to the
// arguments. Refused: *status holds 0x2000000a and the run must stop.
HandoffOutcome InstalledProductHandoff(const WString &workspace, WString &enginePath,
                                       WString &engineArguments, DWORD *status);
// True when the current time is more than 180 days past the build date.
bool IsBuildStale();

// The build date, "Mmm dd yyyy" (the compiler's __DATE__).
extern const char kBuildDateText[];

// Seams for tests: the clock that IsBuildStale reads and the build date it
// parses. nullptr restores the real clock and the real build date.
void SetBuildStaleClock(__time64_t (*now)());
void SetBuildDateText(const char *text);
