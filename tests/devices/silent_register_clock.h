#pragma once
// A register emulator's silence in the driver's time. While the emulated
// register keeps silent after taking the whole of the driver's request, no
// answer can come: the driver's watch for one then moves the register's
// clock (and its own window's) by its own steps instead of waiting them
// out, so the register's time and the driver's pass together. Whenever an
// answer may still come, each step is a real wait, as on a line.
//
// For the transports the Datecs and Daisy drivers share: the serial one
// (Datecs and Daisy) and the TCP one (Datecs).
#include "app/devices/datecs/datecs_serial_transport.h"
#include "app/devices/datecs/datecs_tcp_transport.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace silentclock {

// What the register must have taken to hold the whole of the request the
// driver is exchanging, each time the driver wrote it; none outside an
// exchange.
struct TRequestWatch {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::atomic<std::uint64_t> before{kNone};  // bytes the register had taken before it
  std::atomic<std::uint64_t> size{0};
  std::function<int()> writes = [] { return 1; };  // how often it went out
  std::uint64_t Awaited() const {
    const std::uint64_t from = before.load();
    return from == kNone ? kNone : from + size.load() * static_cast<std::uint64_t>(std::max(writes(), 1));
  }
};

// A transport of the device that tells the watch of each exchange.
template <typename TTransport, typename TSeams>
class WatchedTransport : public TTransport {
 public:
  WatchedTransport(TSeams ASeams, std::shared_ptr<TRequestWatch> AWatch,
                   std::function<std::uint64_t()> ABytesTaken)
      : TTransport(std::move(ASeams)), watch_(std::move(AWatch)), bytesTaken_(std::move(ABytesTaken)) {}
  bool SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse, QString& AErrorMessage,
                      const TDatecsCancelRequestedFunc& ACancelRequested) override {
    watch_->size = static_cast<std::uint64_t>(ARequest.size());
    watch_->before = bytesTaken_();
    const bool done = TTransport::SendAndReceive(ARequest, AResponse, AErrorMessage, ACancelRequested);
    watch_->before = TRequestWatch::kNone;
    return done;
  }

 private:
  std::shared_ptr<TRequestWatch> watch_;
  std::function<std::uint64_t()> bytesTaken_;
};

// The transports of one emulated register, watched so.
class SilentRegisterClock {
 public:
  // ABytesTaken: the bytes the register has taken from the line so far.
  // ASilentAfter(n): whether it has taken n bytes and keeps silent since
  // (asked of it at once, under its lock). AAdvance: moves the register's
  // own clock on by that many milliseconds (none: it keeps no clock).
  SilentRegisterClock(std::function<std::uint64_t()> ABytesTaken,
                      std::function<bool(std::uint64_t AAwaited)> ASilentAfter,
                      std::function<void(std::uint64_t AMs)> AAdvance = {})
      : bytesTaken_(std::move(ABytesTaken)), silentAfter_(std::move(ASilentAfter)), advance_(std::move(AAdvance)) {}
  SilentRegisterClock(const SilentRegisterClock&) = delete;
  SilentRegisterClock& operator=(const SilentRegisterClock&) = delete;

  // A serial transport of those seams, its byte-read window measured on the
  // steady clock plus the time skipped.
  std::unique_ptr<TDatecsSerialTransport> Serial(TDatecsSerialSeams ASeams) {
    auto watch = std::make_shared<TRequestWatch>();
    ASeams.WindowNowMs = [this] { return DatecsSteadyMs() + skippedMs_.load(); };
    ASeams.InputWaitMs = StepWait(watch);
    auto transport = std::make_unique<WatchedTransport<TDatecsSerialTransport, TDatecsSerialSeams>>(
        std::move(ASeams), watch, bytesTaken_);
    watch->writes = [raw = transport.get()] { return raw->LastExchangeWrites(); };
    return transport;
  }
  // A TCP transport of those seams; their NowMs reads the register's clock.
  std::unique_ptr<TDatecsTcpTransport> Tcp(TDatecsTcpSeams ASeams) {
    auto watch = std::make_shared<TRequestWatch>();
    ASeams.InputWaitMs = StepWait(watch);
    return std::make_unique<WatchedTransport<TDatecsTcpTransport, TDatecsTcpSeams>>(std::move(ASeams), watch,
                                                                                     bytesTaken_);
  }

  // The real time the driver's waits skipped while the register kept
  // silent.
  std::uint64_t SkippedMs() const { return skippedMs_.load(); }

 private:
  std::function<int(int)> StepWait(std::shared_ptr<TRequestWatch> AWatch) {
    return [this, AWatch](int AStepMs) {
      if (!silentAfter_(AWatch->Awaited())) return AStepMs;
      skippedMs_ += static_cast<std::uint64_t>(AStepMs);
      if (advance_) advance_(static_cast<std::uint64_t>(AStepMs));
      return 0;
    };
  }

  std::function<std::uint64_t()> bytesTaken_;
  std::function<bool(std::uint64_t)> silentAfter_;
  std::function<void(std::uint64_t)> advance_;
  std::atomic<std::uint64_t> skippedMs_{0};
};

}  // namespace silentclock
