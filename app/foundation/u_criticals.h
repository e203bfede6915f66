#pragma once
// Process-wide coordination of the one fiscal device:
// - GlobalCashRegisterLock(): the device lock that serialises every exchange
//   with the device, across the main thread, the folder scanner, the HTTP
//   API, background tasks and the drivers' own command exchanges;
// - the device-access suspension counter: while it is above 0, periodic and
//   background device work stands aside.
#include <chrono>
#include <mutex>

// A re-entrant lock: the thread that holds it may take it again, and each
// take needs its own release. Also meets the standard Lockable and
// TimedLockable requirements, so std::unique_lock and std::scoped_lock work.
class TCashRegisterLock {
 public:
  TCashRegisterLock() = default;
  TCashRegisterLock(const TCashRegisterLock&) = delete;
  TCashRegisterLock& operator=(const TCashRegisterLock&) = delete;

  // Takes the lock, waiting as long as needed.
  void Acquire() { FMutex.lock(); }
  // Takes the lock only if that is possible at once.
  bool TryAcquire() { return FMutex.try_lock(); }
  // Takes the lock, waiting at most ATimeout (the shutdown wait).
  bool TryAcquireFor(std::chrono::milliseconds ATimeout) { return FMutex.try_lock_for(ATimeout); }
  // Gives back one take; only the holding thread may call it.
  void Release() { FMutex.unlock(); }

  void lock() { Acquire(); }
  bool try_lock() { return TryAcquire(); }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& ATimeout) {
    return FMutex.try_lock_for(ATimeout);
  }
  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& ADeadline) {
    return FMutex.try_lock_until(ADeadline);
  }
  void unlock() { Release(); }

 private:
  std::recursive_timed_mutex FMutex;
};

// The global device lock. Created on first use and never destroyed, so
// threads still running at program exit can use it safely.
TCashRegisterLock& GlobalCashRegisterLock();

// Adds 1 to the suspension counter and returns the new value.
int SuspendDeviceAccess();
// Subtracts 1; the counter never goes below 0, whatever the interleaving.
// Returns the new value.
int ResumeDeviceAccess();
// True while the counter is above 0.
bool IsDeviceAccessSuspended();
// The counter's current value.
int DeviceAccessSuspendCount();
