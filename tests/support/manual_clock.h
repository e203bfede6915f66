#pragma once
// A monotonic millisecond clock that only moves when told to. Code under
// test reads it through its clock seam; an emulator or the test advances it,
// so waits of minutes pass in no real time. It counts its reads, so an
// emulator can wait until the code under test has looked at the time before
// moving it on. Safe from any thread.
#include <atomic>
#include <cstdint>

namespace testsupport {

class ManualClock {
 public:
  explicit ManualClock(std::uint64_t startMs = 0) : ms_(startMs) {}

  std::uint64_t nowMs() const {
    reads_.fetch_add(1);
    return ms_.load();
  }
  // The time without counting a read.
  std::uint64_t peekMs() const { return ms_.load(); }
  std::uint64_t reads() const { return reads_.load(); }
  void advance(std::uint64_t ms) { ms_.fetch_add(ms); }
  void set(std::uint64_t ms) { ms_.store(ms); }

 private:
  std::atomic<std::uint64_t> ms_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

}  // namespace testsupport
