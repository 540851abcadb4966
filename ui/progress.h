// The progress calls that extraction makes. On Windows they drive the
// progress window; on the host (the archive tool) they only record.
#pragma once
#include <stdint.h>

void SetProgressTotal(uint32_t total);
void AdvanceProgress(uint32_t step);
bool ProgressBarExists();
