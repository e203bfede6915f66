#pragma once
// The waits of the receipt intake: the pause between passes, the look a
// file is given before it is taken, and the clocks that long waits read, so
// that tests can pass them without sleeping.
#include <atomic>
#include <cstdint>
#include <memory>

class IScanWaits {
 public:
  virtual ~IScanWaits() = default;
  // Sleeps AMs milliseconds; not cut short.
  virtual void Sleep(std::uint32_t AMs) = 0;
  // Waits AMs milliseconds, ending within 25 ms once ATerminated is set.
  virtual void WaitInterruptible(std::uint32_t AMs, const std::atomic<bool>& ATerminated) = 0;
  // A monotonic clock in milliseconds, the one these waits pass (default:
  // the system's steady clock).
  virtual std::int64_t NowMs();
  // The wall clock in milliseconds since the epoch (default: the system's),
  // for what must count across a start.
  virtual std::int64_t WallMs();
};
using IScanWaitsPtr = std::shared_ptr<IScanWaits>;

// The clock's own waits.
IScanWaitsPtr MakeRealScanWaits();
