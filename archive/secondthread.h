// The little the hash pass needs of the platform to use a second core: one
// thread, and one lock with one wake-up signal. Each call reports failure
// (no thread, no memory) instead of stopping; the caller then does the work
// on its own thread.
#pragma once

struct SecondThread;
struct Gate;

// Runs run(arg) on a new thread; nullptr when none can be started.
SecondThread *StartSecondThread(void (*run)(void *), void *arg);
// Waits for the thread to end and releases it.
void JoinSecondThread(SecondThread *thread);

// nullptr when no memory.
Gate *NewGate();
void FreeGate(Gate *gate);
void LockGate(Gate *gate);
void UnlockGate(Gate *gate);
// Called with the gate locked: releases it, sleeps until woken, takes it back.
// It may also return without a wake-up, so callers wait in a loop.
void WaitAtGate(Gate *gate);
void WakeAllAtGate(Gate *gate);
