#pragma once
// Hands a call to the main thread (the thread of the application object)
// for the online services: request completions, download progress.
//
// Same behaviour as the program's one main-thread queue function, which is
// meant to replace it:
// - from the main thread itself, ACall runs at once, inside this call;
// - from any other thread it is queued to the application object and runs
//   when the main thread's event loop comes to it, in queuing order;
// - without an application object it runs at once on the calling thread.
// An exception raised by ACall is caught and dropped.
#include <functional>

void ServicesQueueToMainThread(std::function<void()> ACall);
