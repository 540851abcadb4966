// Handing the run over to an installed copy of the product.
#pragma once
#include <windows.h>
#include "common/wide.h"
#include "launcher/runcontext.h"

// NoHandoff leaves everything as it was. HandedOver points enginePath at the
// installed product's engine and appends " /spawnfordeleter" to the
// arguments. Refused: *status holds 0x2000000a, the run must stop, and the
// user has already been told (the "currently updating" box, unless the run is
// silent), so no other box may follow.
enum HandoffOutcome { NoHandoff, HandedOver, Refused };

HandoffOutcome InstalledProductHandoff(const RunContext &run, const WString &workspace, WString &enginePath,
                                       WString &engineArguments, DWORD *status);
