#include "tools/interrupt.h"

#include <signal.h>
#include <stdlib.h>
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
// While a file is made and not yet watched, a signal is left pending for
// the maker to act on; both sides store first and then look at the other's
// store (sequentially consistent), so one of them acts, or both, never none.
std::atomic<int> g_making{0};
std::atomic<int> g_pending{0};

// Async-signal-safe: unlink, signal and raise only.
void RemoveAndRaise(int number) {
  for (int i = 0; i < kSlots; ++i)
    if (g_watched[i].load()) unlink(g_paths[i]);
  signal(number, SIG_DFL);
  raise(number);
}

void OnSignal(int number) {
  g_pending.store(number);
  if (g_making.load() == 0) RemoveAndRaise(number);
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action = {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      sigaction(number, &action, nullptr);
    }
  });
}

int Watch(const char *path) {
  if (strlen(path) >= kLongestPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_watched[i].load()) continue;
    strcpy(g_paths[i], path);
    g_watched[i].store(true);
    return i;
  }
  return -1;
}

}  // namespace

int MakeWatchedTemporary(std::string *name, int *slot) {
  InstallOnce();
  std::lock_guard<std::mutex> hold(g_slots);
  g_making.fetch_add(1);
  int fd = mkstemp(&(*name)[0]);
  int saved = errno;
  *slot = fd >= 0 ? Watch(name->c_str()) : -1;
  g_making.fetch_sub(1);
  if (int number = g_pending.load()) RemoveAndRaise(number);
  errno = saved;
  return fd;
}

void ForgetTemporaryFile(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> hold(g_slots);
  g_watched[slot].store(false);
}
