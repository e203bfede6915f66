#pragma once
// A fork of the test process and the work of its emulator threads never
// overlap. Under the address sanitizer a child forked while another thread
// was inside the sanitizer's allocator finds that allocator's lock held
// for good: its first allocation that meets the lock waits forever. The
// emulators' threads hold the gate shared while they work and let go of it
// while they wait on their lines; a fork holds it whole.
#include <poll.h>

#include <chrono>
#include <shared_mutex>

namespace testsupport {

std::shared_timed_mutex& ForkGate();

// An emulator thread's hold of the gate, for its life: let go of while it
// waits in PollOutsideGate.
class TAwakeInGate {
 public:
  TAwakeInGate();
  ~TAwakeInGate();
  TAwakeInGate(const TAwakeInGate&) = delete;
  TAwakeInGate& operator=(const TAwakeInGate&) = delete;

 private:
  friend int PollOutsideGate(pollfd*, nfds_t, int);
  std::shared_lock<std::shared_timed_mutex> FLock;
  TAwakeInGate* FOuter;
};

// ::poll, the calling thread's hold of the gate (if it has one) let go of
// while it waits.
int PollOutsideGate(pollfd* AFds, nfds_t ACount, int ATimeoutMs);

// Forks with no emulator thread at work (one still at work after AWaitMost
// is forked from all the same); the parent lets go of the gate, the child
// never touches it again.
int ForkOutsideEmulators(std::chrono::milliseconds AWaitMost = std::chrono::seconds(10));

}  // namespace testsupport
