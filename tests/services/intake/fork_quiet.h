#pragma once
// fork() for the intake tests whose child goes on running the program's
// code (a scan thread killed at some step, a program stopped mid-receipt).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/foundation/u_event_store.h"
#include "app/services/intake/receipt_file_taking.h"
#include "tests/support/fork_gate.h"

namespace intaketest {

// Forks once the event store's writer thread has written what it holds and
// stopped, no held copy is being flushed and no emulator thread is at work:
// a thread that held a lock at the fork (the program folder's, the event
// queue's, a flusher's, the sanitizer allocator's) would leave it held in
// the child for good. The output streams are flushed first.
inline pid_t ForkQuiet() {
  StopEventWriterForTesting();
  WaitHeldCopyFlushesForTests();
  std::fflush(stdout);
  std::fflush(stderr);
  return testsupport::ForkOutsideEmulators();
}

// Waits for the child AChild; AStatus gets its wait status. A child that
// has not ended within AHangLimit is killed (SIGKILL) and waited for: under
// the address sanitizer a child forked while another thread of this process
// (one outside the emulators' gate) was inside the sanitizer's allocator
// waits on that allocator's lock for good. Killed, it is one more stop of the program at
// some point, which every caller already takes. False when it cannot be
// waited for.
inline bool WaitChild(pid_t AChild, int& AStatus,
                      std::chrono::seconds AHangLimit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + AHangLimit;
  for (;;) {
    const pid_t waited = ::waitpid(AChild, &AStatus, WNOHANG);
    if (waited == AChild) return true;
    if (waited < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "  child %d still running after %lld s: killed\n", static_cast<int>(AChild),
                   static_cast<long long>(AHangLimit.count()));
      ::kill(AChild, SIGKILL);
      return ::waitpid(AChild, &AStatus, 0) == AChild;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace intaketest
