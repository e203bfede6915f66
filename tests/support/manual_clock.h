#pragma once
// A monotonic millisecond clock that only moves when told to. Code under
// test reads it through its clock seam; an emulator or the test advances it,
// so waits of minutes pass in no real time. Safe from any thread.
#include <atomic>
#include <cstdint>

namespace testsupport {

class ManualClock {
 public:
  explicit ManualClock(std::uint64_t startMs = 0) : ms_(startMs) {}

  std::uint64_t nowMs() const { return ms_.load(); }
  void advance(std::uint64_t ms) { ms_.fetch_add(ms); }
  void set(std::uint64_t ms) { ms_.store(ms); }

 private:
  std::atomic<std::uint64_t> ms_;
};

}  // namespace testsupport
