// The two C runtime file calls extraction needs beyond the file layer.
#pragma once
#include <stdint.h>
#include "common/wide.h"

// Sets access and modification time (seconds since 1970 UTC). True on success.
bool SetFileTimes(const WChar *path, int64_t time);
void RemoveFile(const WChar *path);
