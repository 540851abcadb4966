// The second thread on Win32: a thread, a critical section and a condition
// variable (Vista and later).
#include <windows.h>
#include <stdlib.h>

#include "archive/secondthread.h"

struct SecondThread {
  HANDLE handle;
  void (*run)(void *);
  void *arg;
};

struct Gate {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE wake;
};

namespace {

// 32-bit Windows starts a thread on a stack aligned to 4 bytes only, while
// the compiler keeps SSE values (the SHA-256 extensions' path) on a stack it
// assumes 16-byte aligned: realign it on entry.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
DWORD WINAPI ThreadStart(void *param) {
  SecondThread *thread = static_cast<SecondThread *>(param);
  thread->run(thread->arg);
  return 0;
}

}  // namespace

SecondThread *StartSecondThread(void (*run)(void *), void *arg) {
  SecondThread *thread = static_cast<SecondThread *>(malloc(sizeof(SecondThread)));
  if (!thread) return nullptr;
  thread->run = run;
  thread->arg = arg;
  // A small stack: the pass's buffers are on the heap.
  thread->handle = CreateThread(nullptr, 64 * 1024, ThreadStart, thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread->handle) {
    free(thread);
    return nullptr;
  }
  return thread;
}

void JoinSecondThread(SecondThread *thread) {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  free(thread);
}

Gate *NewGate() {
  Gate *gate = static_cast<Gate *>(malloc(sizeof(Gate)));
  if (!gate) return nullptr;
  InitializeCriticalSection(&gate->lock);
  InitializeConditionVariable(&gate->wake);
  return gate;
}

void FreeGate(Gate *gate) {
  DeleteCriticalSection(&gate->lock);
  free(gate);
}

void LockGate(Gate *gate) { EnterCriticalSection(&gate->lock); }
void UnlockGate(Gate *gate) { LeaveCriticalSection(&gate->lock); }
void WaitAtGate(Gate *gate) { SleepConditionVariableCS(&gate->wake, &gate->lock, INFINITE); }
void WakeAllAtGate(Gate *gate) { WakeAllConditionVariable(&gate->wake); }
