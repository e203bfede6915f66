#include "app/services/intake/scan_waits.h"

#include <QDateTime>

#include <chrono>
#include <thread>

namespace {

class TRealScanWaits final : public IScanWaits {
 public:
  void Sleep(std::uint32_t AMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
  }
  void WaitInterruptible(std::uint32_t AMs, const std::atomic<bool>& ATerminated) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!ATerminated && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
};

}  // namespace

IScanWaitsPtr MakeRealScanWaits() { return std::make_shared<TRealScanWaits>(); }

std::int64_t IScanWaits::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t IScanWaits::WallMs() { return QDateTime::currentMSecsSinceEpoch(); }
