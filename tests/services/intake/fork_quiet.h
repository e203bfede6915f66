#pragma once
// fork() for the intake tests whose child goes on running the program's
// code (a scan thread killed at some step, a program stopped mid-receipt).
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

#include "app/foundation/u_event_store.h"
#include "app/services/intake/receipt_file_taking.h"

namespace intaketest {

// Forks once the event store's writer thread has written what it holds and
// stopped, and no held copy is being flushed: a thread that held a lock at
// the fork (the program folder's, the event queue's, a flusher's) would
// leave it held in the child for good. The output streams are flushed
// first.
inline pid_t ForkQuiet() {
  StopEventWriterForTesting();
  WaitHeldCopyFlushesForTests();
  std::fflush(stdout);
  std::fflush(stderr);
  return ::fork();
}

}  // namespace intaketest
