#pragma once
// A Datecs device object against the emulator, on its pseudo-terminal or on
// loopback TCP, with the emulator's injected clock as the device's clock and
// the pauses recorded instead of slept.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/datecs/datecs_protocol.h"
#include "app/foundation/u_event_store.h"
#include "tests/devices/datecs/datecs_test_bytes.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/temp_dir.h"

namespace datecstest {

// A transport whose exchanges the test scripts, for what the emulator
// cannot stage (a cancel between the answer and its parse, a thrown error).
struct FakeLink {
  bool open = false;
  QString lastErrorCode;
  int opens = 0;
  std::vector<QByteArray> sent;
  // Answers one exchange; the default answers nothing and fails.
  std::function<bool(const QByteArray& request, QByteArray& response, QString& error)> exchange;
};

class FakeTransport : public IDatecsTransport {
 public:
  explicit FakeTransport(FakeLink& link) : link_(link) {}
  bool Open(const TFiscalConnectionSettings&, QString& error) override {
    ++link_.opens;
    link_.open = link_.lastErrorCode.isEmpty();
    if (!link_.open) error = QStringLiteral("fake open failed");
    return link_.open;
  }
  void Close() override { link_.open = false; }
  bool IsOpen() const override { return link_.open; }
  bool SendAndReceive(const QByteArray& request, QByteArray& response, QString& error,
                      const TDatecsCancelRequestedFunc&) override {
    response.clear();
    error.clear();
    link_.sent.push_back(request);
    if (!link_.exchange) {
      error = QStringLiteral("fake silence");
      return false;
    }
    return link_.exchange(request, response, error);
  }
  QString TransportName() const override { return QStringLiteral("fake"); }
  QString LastErrorCode() const override { return link_.lastErrorCode; }

 private:
  FakeLink& link_;
};

// A well-formed answer to the request (its SEQ and command), with error
// code "0", the fields and a clear status, without its 0x03: what a
// transport hands over.
inline QByteArray AnswerFor(const QByteArray& request, const QStringList& fields = {}) {
  const auto cmd = testsupport::datecs::ReadHex4(QByteArrayView(request).sliced(6, 4));
  const QByteArray status(8, '\0');
  return testsupport::datecs::EncodeAnswer(static_cast<std::uint8_t>(request.at(5)), static_cast<int>(cmd.value_or(0)),
                                           QStringLiteral("0"), fields, status)
      .chopped(1);
}

// An identity as command 123 "1" gives it.
inline const QStringList kIdentity = {"DT000001", "4000000001", "MAGAZIN", "", "CIF: RO1"};

// The command and parameters of a request frame, as the device reads them.
inline int CommandOf(const QByteArray& request) {
  return static_cast<int>(testsupport::datecs::ReadHex4(QByteArrayView(request).sliced(6, 4)).value_or(0));
}
inline QStringList ParamsOf(const QByteArray& request) {
  const auto len = testsupport::datecs::ReadHex4(QByteArrayView(request).sliced(1, 4)).value_or(42);
  QStringList params = testsupport::datecs::FromCp1250(QByteArrayView(request).sliced(10, len - 42)).split(QChar(9));
  params.removeLast();  // after the last TAB
  return params;
}

// Commands the device received, as (number, parameters).
using Cmds = std::vector<std::pair<int, QStringList>>;
// Those of the frames; only those of command `only` when it is not 0.
inline Cmds Commands(const std::vector<testsupport::DatecsFrame>& frames, int only = 0) {
  Cmds out;
  for (const auto& f : frames)
    if (only == 0 || f.cmd == only) out.emplace_back(f.cmd, f.params);
  return out;
}

// A sale line of a receipt file and the parameters of the command 49 it
// becomes.
inline const QString kSale = QStringLiteral("S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc");
inline const QStringList kSaleParams = {"Apa", "1", "5.00", "2.000", "0", "", "1", "buc"};

class DatecsDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    emu_.paceSynByClockReads(true);
  }
  void TearDown() override {
    emu_.clearFaults();
    ResetEventStoreForTesting();
  }

  TDatecsDeviceSeams Seams() {
    TDatecsDeviceSeams seams;
    seams.NowMs = [this] { return emu_.clock().nowMs(); };
    seams.SleepMs = [this](std::uint32_t ms) {
      {
        std::lock_guard guard(sleepLock_);
        sleeps_.push_back(ms);
      }
      emu_.clock().advance(ms);
    };
    seams.Now = [this] { return now_; };
    // The emulator answers at once; a loaded machine may take far longer
    // than half a second to run its thread, and a late byte must not read
    // as silence.
    seams.SerialByteReadWindowMs = 5000;
    if (makeTransport_) seams.MakeTransport = makeTransport_;
    return seams;
  }

  TFiscalConnectionSettings SerialSettings() const {
    TFiscalConnectionSettings s;
    s.ConnectionKind = TFiscalConnectionKind::fckSerial;
    s.PortName = Port();
    s.OperatorCode = QStringLiteral("1");
    s.OperatorPassword = QStringLiteral("0000");
    return s;
  }
  TFiscalConnectionSettings TcpSettings() const {
    TFiscalConnectionSettings s;
    s.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    s.Host = QStringLiteral("127.0.0.1");
    s.TcpPort = emu_.tcpPort();
    return s;
  }
  TFiscalConnectionSettings Settings(testsupport::DatecsTransport transport) const {
    return transport == testsupport::DatecsTransport::Serial ? SerialSettings() : TcpSettings();
  }

  // A device connected over the given transport; the emulator's records
  // start empty after it.
  std::shared_ptr<TDatecsFiscalDevice> Connected(testsupport::DatecsTransport transport) {
    auto device = std::make_shared<TDatecsFiscalDevice>(Seams());
    const TFiscalOperationResult r = device->Connect(Settings(transport));
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    return device;
  }

  // A device whose transports are FakeTransports over link_.
  std::shared_ptr<TDatecsFiscalDevice> WithFakeLink() {
    TDatecsDeviceSeams seams = Seams();
    seams.MakeTransport = [this](TFiscalConnectionKind) { return std::make_unique<FakeTransport>(link_); };
    return std::make_shared<TDatecsFiscalDevice>(seams);
  }

  QString Port() const { return QString::fromStdString(emu_.portPath()); }
  QString Where() const { return QStringLiteral("127.0.0.1:%1").arg(emu_.tcpPort()); }
  std::vector<testsupport::DatecsFrame> Frames() const { return emu_.frames(); }
  void ClearRecords() {
    emu_.withDevice([](auto& d) { d.clearRecords(); });
  }
  // Runs fn on the device's state under the emulator's lock; gives what fn
  // gives.
  template <typename Fn>
  auto State(Fn&& fn) {
    return emu_.withDevice([&](auto& d) { return fn(d.state()); });
  }
  std::vector<std::uint32_t> Sleeps() {
    std::lock_guard guard(sleepLock_);
    return sleeps_;
  }

  // The date and time the device takes as now.
  QDateTime now_{QDate(2024, 3, 5), QTime(12, 0)};
  testsupport::ScopedProgramFolder folder_;  // the busy log goes here
  testsupport::DatecsEmulator emu_;
  FakeLink link_;
  std::mutex sleepLock_;
  std::vector<std::uint32_t> sleeps_;
  // When set, the maker of the devices' transports (Seams gives it).
  std::function<std::unique_ptr<IDatecsTransport>(TFiscalConnectionKind AKind)> makeTransport_;
};

// Frame bytes as result texts show them.
inline QString FrameText(const QByteArray& frame) { return testsupport::datecs::FromCp1250(frame); }

// The names of suites run over both transports.
inline std::string TransportSuffix(const ::testing::TestParamInfo<testsupport::DatecsTransport>& info) {
  return info.param == testsupport::DatecsTransport::Serial ? std::string("Serial") : std::string("Tcp");
}

}  // namespace datecstest
