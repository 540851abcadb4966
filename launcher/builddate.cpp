#include "archive/format.h"
#include "launcher/buildage.h"

// builddate.inc: the date of SOURCE_DATE_EPOCH or of the commit, in the
// compiler's __DATE__ form, so that two builds of one commit carry the same.
#include "builddate.inc"

// Right behind its magic (archive/format.h), which C++ cannot place, so
// that a tool finds the very bytes the build-age rule reads.
__asm__(".section .rdata,\"dr\"\n"
        "\t.globl _kBuildDateText\n"
        "\t.ascii \"" SFX_BUILD_DATE_MAGIC "\"\n"
        "_kBuildDateText:\n"
        "\t.asciz \"" SFX_BUILD_DATE "\"\n"
        "\t.text\n");
static_assert(sizeof(SFX_BUILD_DATE) == kBuildDateTextSize, "the build date's form");
