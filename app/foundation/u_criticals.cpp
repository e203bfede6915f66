#include "app/foundation/u_criticals.h"

#include <atomic>
#include <limits>

namespace {

std::atomic<int> gDeviceAccessSuspended{0};

}  // namespace

TCashRegisterLock& GlobalCashRegisterLock() {
  static TCashRegisterLock* const lock = new TCashRegisterLock;
  return *lock;
}

int SuspendDeviceAccess() {
  int old = gDeviceAccessSuspended.load();
  int next;
  do {
    next = old == std::numeric_limits<int>::max() ? old : old + 1;
  } while (!gDeviceAccessSuspended.compare_exchange_weak(old, next));
  return next;
}

int ResumeDeviceAccess() {
  int old = gDeviceAccessSuspended.load();
  int next;
  do {
    next = old > 0 ? old - 1 : 0;
  } while (!gDeviceAccessSuspended.compare_exchange_weak(old, next));
  return next;
}

bool IsDeviceAccessSuspended() { return gDeviceAccessSuspended.load() > 0; }

int DeviceAccessSuspendCount() { return gDeviceAccessSuspended.load(); }
