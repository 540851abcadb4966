/*
 * Draws one status line on stderr, rewritten in place; Update redraws only when the whole
 * percentage changes, and Clear erases it only if something was drawn.
 */
#include "tools/progress.h"

#include <stdio.h>

#include "tools/terminal.h"

ProgressLine::ProgressLine(const Args &args, const char *what)
    : what_(what), shown_(!args.quiet && IsTerminal(stderr)) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Clear() {
  // A lastPercent_ of -1 means nothing is drawn, so nothing is erased.
  if (shown_ && lastPercent_ >= 0) fputs("\r\033[K", stderr);
  lastPercent_ = -1;
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!shown_ || total == 0) return;
  // Redrawn when the whole percentage changes, never more often.
  if (done > total) done = total;
  int percent = int(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  // Sizes show in whole MiB: 5 MiB of 20 MiB prints "25% (5 of 20 MB)".
  fprintf(stderr, "\r%s: %3d%% (%llu of %llu MB)", what_, percent, (unsigned long long)(done >> 20),
          (unsigned long long)(total >> 20));
  fflush(stderr);
}

void ProgressLine::Callback(void *context, uint64_t done, uint64_t total) {
  static_cast<ProgressLine *>(context)->Update(done, total);
}
