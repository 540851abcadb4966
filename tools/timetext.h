// Entry times as text: seconds since 1970 or ISO 8601 in UTC.
#pragma once
#include <stdint.h>
#include <string>

// Accepts "1700000000", "2023-11-14T22:13:20Z" and "2023-11-14". Entry
// times are 32-bit, so the range ends in 2106.
bool ParseEntryTime(const std::string &text, uint32_t *seconds);
std::string FormatEntryTime(uint32_t seconds);  // "2023-11-14T22:13:20Z"
