// Progress of long work on stderr, as one line rewritten in place: only when
// stderr is a terminal and -q was not given, so that logs and pipes get
// nothing but the errors.
#pragma once
#include <stdint.h>

#include "tools/cli.h"

class ProgressLine {
 public:
  ProgressLine(const Args &args, const char *what);
  ~ProgressLine();  // clears the line
  // done may pass total (a check that reads twice): shown as 100%.
  void Update(uint64_t done, uint64_t total);
  // Clears the line before other output; a later Update draws it again.
  void Clear();
  // For writer callbacks: context is a ProgressLine.
  static void Callback(void *context, uint64_t done, uint64_t total);

 private:
  const char *what_;
  bool shown_;
  int lastPercent_ = -1;
};
