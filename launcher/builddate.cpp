#include "launcher/handoff.h"

// The compiler's date, so a fresh build is never stale. With SOURCE_DATE_EPOCH
// in the compiler's environment GCC takes the date from it (in UTC), which
// keeps reproducible builds byte-identical.
extern const char kBuildDateText[] = __DATE__;
