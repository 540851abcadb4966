// Host side of the progress calls: there is no window, so the total is only
// recorded, as it is on Windows when no progress window runs.
#include "ui/progress.h"

static uint32_t s_total = 0xFFFFFFFFu;

void SetProgressTotal(uint32_t total) { s_total = total; }
void AdvanceProgress(uint32_t) {}
bool ProgressBarExists() { return false; }
