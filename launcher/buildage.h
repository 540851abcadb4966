// The build-age rule: an old installer asks the engine to fetch the current
// edition ("/inet").
#pragma once
#include <time.h>

// The build date, "Mmm dd yyyy" (the compiler's __DATE__).
extern const char kBuildDateText[];

// True when now is more than 180 days past buildDate (local midnight). An
// unreadable date is never stale.
bool IsBuildStale(const char *buildDate, __time64_t now);
