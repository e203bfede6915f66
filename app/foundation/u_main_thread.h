#pragma once
// The one way background work hands a call to the main thread (the thread
// of the application object): history lines, log procedures, results.
#include <functional>

// Runs ACall on the main thread without waiting for it:
// - from the main thread itself, ACall runs at once, inside this call;
// - from any other thread it is queued to the application object and runs
//   when the main thread's event loop comes to it, after the calls queued
//   before it;
// - without an application object (tools, some tests) it runs at once on
//   the calling thread.
// An exception raised by ACall is caught and dropped, so none reaches the
// event loop or the caller.
void QueueToMainThread(std::function<void()> ACall);

// True on the thread of the application object; false without one.
bool IsMainThread();
