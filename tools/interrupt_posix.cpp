#include "tools/interrupt.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// A command writes one output at a time; a few slots spare.
const int kSlots = 8;
const size_t kLongestPath = 4096;

char g_paths[kSlots][kLongestPath];
std::atomic<bool> g_watched[kSlots];
std::mutex g_slots;  // taking and giving back slots; never in the handler

// Async-signal-safe: unlink, signal and raise only.
void RemoveAndRaise(int number) {
  for (int i = 0; i < kSlots; ++i)
    if (g_watched[i].load()) unlink(g_paths[i]);
  signal(number, SIG_DFL);
  raise(number);
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action = {};
      action.sa_handler = RemoveAndRaise;
      sigemptyset(&action.sa_mask);
      sigaction(number, &action, nullptr);
    }
  });
}

}  // namespace

int WatchTemporaryFile(const char *path) {
  if (strlen(path) >= kLongestPath) return -1;
  InstallOnce();
  std::lock_guard<std::mutex> hold(g_slots);
  for (int i = 0; i < kSlots; ++i) {
    if (g_watched[i].load()) continue;
    strcpy(g_paths[i], path);
    g_watched[i].store(true);
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> hold(g_slots);
  g_watched[slot].store(false);
}
