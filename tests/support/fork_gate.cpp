#include "tests/support/fork_gate.h"

#include <cerrno>

#include <unistd.h>

namespace testsupport {

namespace {
thread_local TAwakeInGate* tAwake = nullptr;
}

std::shared_timed_mutex& ForkGate() {
  static std::shared_timed_mutex gate;
  return gate;
}

TAwakeInGate::TAwakeInGate() : FLock(ForkGate()), FOuter(tAwake) { tAwake = this; }

TAwakeInGate::~TAwakeInGate() { tAwake = FOuter; }

int PollOutsideGate(pollfd* AFds, nfds_t ACount, int ATimeoutMs) {
  TAwakeInGate* awake = tAwake;
  if (!awake) return ::poll(AFds, ACount, ATimeoutMs);
  awake->FLock.unlock();
  const int r = ::poll(AFds, ACount, ATimeoutMs);
  const int saved = errno;
  awake->FLock.lock();
  errno = saved;
  return r;
}

int ForkOutsideEmulators(std::chrono::milliseconds AWaitMost) {
  std::shared_timed_mutex& gate = ForkGate();
  const bool held = gate.try_lock_for(AWaitMost);
  const pid_t pid = ::fork();
  // The child's copy of the gate stays held: no emulator thread lives there.
  if (pid != 0 && held) gate.unlock();
  return pid;
}

}  // namespace testsupport
