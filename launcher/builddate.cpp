#include "launcher/buildage.h"

// builddate.inc: the date of SOURCE_DATE_EPOCH or of the commit, in the
// compiler's __DATE__ form, so that two builds of one commit carry the same.
#include "builddate.inc"

extern const char kBuildDateText[] = SFX_BUILD_DATE;
