// What extraction reports as it writes, to whoever shows it: the caller
// owns the object and decides what it drives.
#pragma once
#include <stdint.h>

class ExtractProgress {
 public:
  // Before the first entry: the bytes all entries hold (modulo 2^32).
  virtual void SetTotal(uint32_t bytes) = 0;
  // After each entry is written: its bytes.
  virtual void Advance(uint32_t bytes) = 0;

 protected:
  ~ExtractProgress() {}
};
