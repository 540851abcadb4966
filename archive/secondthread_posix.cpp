// The second thread on POSIX systems: a pthread, a mutex and a condition.
#include <pthread.h>
#include <stdlib.h>

#include "archive/secondthread.h"

// Each started thread gets its own malloc'd record holding run and arg, which ThreadStart reads on
// the new thread. It stays alive until JoinSecondThread has waited for that thread and only then
// frees it.
struct SecondThread {
  pthread_t handle;
  void (*run)(void *);
  void *arg;
};

struct Gate {
  pthread_mutex_t lock;
  pthread_cond_t wake;
};

namespace {

// Adapts run, which returns nothing, to the void *(void *) shape that pthread_create requires.
void *ThreadStart(void *param) {
  SecondThread *thread = static_cast<SecondThread *>(param);
  thread->run(thread->arg);
  return nullptr;
}

}  // namespace

SecondThread *StartSecondThread(void (*run)(void *), void *arg) {
  SecondThread *thread = static_cast<SecondThread *>(malloc(sizeof(SecondThread)));
  if (!thread) return nullptr;
  thread->run = run;
  thread->arg = arg;
  // run and arg are stored before pthread_create, because the new thread may read them at once.
  if (pthread_create(&thread->handle, nullptr, ThreadStart, thread) != 0) {
    free(thread);
    return nullptr;
  }
  return thread;
}

void JoinSecondThread(SecondThread *thread) {
  pthread_join(thread->handle, nullptr);
  free(thread);
}

Gate *NewGate() {
  Gate *gate = static_cast<Gate *>(malloc(sizeof(Gate)));
  if (!gate) return nullptr;
  if (pthread_mutex_init(&gate->lock, nullptr) != 0) {
    free(gate);
    return nullptr;
  }
  // If the condition cannot be created, the mutex that already exists is destroyed, so a failed
  // NewGate leaves nothing allocated.
  if (pthread_cond_init(&gate->wake, nullptr) != 0) {
    pthread_mutex_destroy(&gate->lock);
    free(gate);
    return nullptr;
  }
  return gate;
}

void FreeGate(Gate *gate) {
  pthread_cond_destroy(&gate->wake);
  pthread_mutex_destroy(&gate->lock);
  free(gate);
}

void LockGate(Gate *gate) { pthread_mutex_lock(&gate->lock); }
void UnlockGate(Gate *gate) { pthread_mutex_unlock(&gate->lock); }
void WaitAtGate(Gate *gate) { pthread_cond_wait(&gate->wake, &gate->lock); }
void WakeAllAtGate(Gate *gate) { pthread_cond_broadcast(&gate->wake); }
