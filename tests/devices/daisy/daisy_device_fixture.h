#pragma once
// A Daisy device against the register emulator on a pseudo-terminal, with
// the register's stateful commands installed. The transport keeps its real
// read window (a shorter one would take a slow answer on a loaded machine
// for silence and resend); the pause before a reopen is not slept.
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/silent_register_clock.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QLocale>

namespace daisydevicetest {

using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyEmulator;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::DaisyReply;
using testsupport::DaisyStatusBytes;

// The command that readies the register for a receipt: the status, read
// with the last fiscal receipt's number (every answer carries the status).
// The device object's first command of a receipt file with the fiscal QR
// off.
inline constexpr std::uint8_t kReadiness = 113;

class DaisyDeviceTest : public ::testing::Test {
 protected:
  // AByteReadWindowMs: the transport's read window (a soak of many faults
  // takes a shorter one; an answer slower than it is only resent).
  explicit DaisyDeviceTest(int AByteReadWindowMs = 500)
      : FDevice(Seams(AByteReadWindowMs), [this](const TDatecsSerialSeams& ASeams) {
          return FSilentTimeMoves ? FSilentClock.Serial(ASeams) : std::make_unique<TDatecsSerialTransport>(ASeams);
        }) {
    FEmulator.withDevice([](DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  }

  TDatecsSerialSeams Seams(int AByteReadWindowMs) {
    TDatecsSerialSeams seams;
    seams.ByteReadWindowMs = AByteReadWindowMs;
    seams.SleepMs = [](std::uint32_t) {};
    seams.OnOpen = [this](const std::string& APath) {
      std::lock_guard<std::mutex> lock(FOpensLock);
      FOpens.push_back(APath);
    };
    return seams;
  }

  QString Port() const { return QString::fromStdString(FEmulator.portPath()); }

  TFiscalConnectionSettings Settings() const {
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = Port();
    settings.BaudRate = 0;
    return settings;
  }

  // Connects and forgets the frames of the connection.
  void Connect() {
    const TFiscalOperationResult result = FDevice.Connect(Settings());
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    FEmulator.clearLog();
  }

  template <class Fn>
  void State(Fn&& AChange) {
    FEmulator.withDevice([&](DaisyDevice& d) { AChange(d.state()); });
  }

  // After the register carried out cmd (its answer not yet written),
  // AThen runs on the register, under the emulator's lock.
  void AfterCommand(std::uint8_t cmd, std::function<void(DaisyDevice&, DaisyDeviceState&)> AThen) {
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(cmd);
      DaisyDevice* self = &d;
      d.setHandler(cmd, [inner, self, AThen](const DaisyFrame& f, DaisyDeviceState& s) {
        DaisyReply reply = inner(f, s);
        AThen(*self, s);
        return reply;
      });
    });
  }

  // At the n-th execution of cmd from now (1: the next), before the
  // register carries it out, AFirst runs on the register (a cashier at the
  // till), under the emulator's lock.
  void BeforeCommand(std::uint8_t cmd, int AExecution, std::function<void(DaisyDeviceState&)> AFirst) {
    auto seen = std::make_shared<int>(0);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(cmd);
      d.setHandler(cmd, [inner, seen, AExecution, AFirst](const DaisyFrame& f, DaisyDeviceState& s) {
        if (++*seen == AExecution) AFirst(s);
        return inner(f, s);
      });
    });
  }

  // Once, right after the register next carries out cmd (its answer not
  // yet written), AThen on the register (a cashier at the till).
  void OnceAfter(std::uint8_t cmd, std::function<void(DaisyDeviceState&)> AThen) {
    AfterCommand(cmd, [AThen, done = std::make_shared<bool>(false)](DaisyDevice&, DaisyDeviceState& s) {
      if (*done) return;
      *done = true;
      AThen(s);
    });
  }

  // From the n-th execution of cmd on (its own answer still sent), every
  // frame is refused by the link until the faults are cleared: the
  // register is not heard, the program's cancel neither.
  void NotHeardAfter(std::uint8_t cmd, int AExecution = 1) {
    auto seen = std::make_shared<int>(0);
    AfterCommand(cmd, [seen, AExecution](DaisyDevice& d, DaisyDeviceState&) {
      if (++*seen == AExecution) d.addFault(DaisyFault::Nak(), testsupport::kDaisyUntilCleared);
    });
  }

  // Every read of the last fiscal receipt's number (113) that does not
  // follow the day's counters (110), the readiness status among them,
  // answered AReply until the register's commands are installed again.
  void AnswerStatusReads(DaisyReply AReply) {
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(113);
      DaisyDevice* self = &d;
      d.setHandler(113, [inner, self, AReply](const DaisyFrame& f, DaisyDeviceState& s) {
        const std::vector<DaisyFrame>& log = self->log();
        if (!log.empty() && log.back().cmd == 110) return inner(f, s);
        return AReply;
      });
    });
  }

  std::vector<std::string> Opens() {
    std::lock_guard<std::mutex> lock(FOpensLock);
    return FOpens;
  }

  // "<cmd> <data>" of each frame the register received.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const DaisyFrame& frame : FEmulator.frames())
      out.push_back(std::to_string(frame.cmd) + " " + frame.data);
    return out;
  }

  DaisyEmulator FEmulator;
  std::mutex FOpensLock;
  std::vector<std::string> FOpens;
  // Set before the device connects: a silent register's time passes with
  // the driver's waits (see SilentRegisterClock); by default the waits are
  // real.
  bool FSilentTimeMoves = false;
  silentclock::SilentRegisterClock FSilentClock{
      [this] { return FEmulator.withDevice([](DaisyDevice& d) { return d.bytesTaken(); }); },
      [this](std::uint64_t AAwaited) {
        return FEmulator.withDevice([&](DaisyDevice& d) { return d.bytesTaken() >= AAwaited && d.keepsSilent(); });
      }};
  TDaisyFiscalDevice FDevice;
};

// The register as the receipt cases find it: one unit (BUC), department 1
// "ALIMENTE" in group A, the last receipt 41 on Z 6, 100 documents.
inline void SetUpShopRegister(DaisyDeviceState& AState) {
  AState.units = {{1, "BUC"}};
  AState.departments[1].name = "ALIMENTE";
  AState.departments[1].group = "A";
  AState.departments[1].unit = "1";
  AState.lastReceipt = 41;
  AState.lastZ = 6;
  AState.documents = 100;
}

// A Daisy device ready for receipts on that register, its settings in a
// store of its own with the fiscal QR off; a silent register's time passes
// with the driver's waits.
class DaisyReceiptDeviceTest : public DaisyDeviceTest {
 protected:
  DaisyReceiptDeviceTest() : FStore(QString::fromStdString(FProgram.path().string())) {
    FSilentTimeMoves = true;
    FStore.SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
    FDevice.SetSettingsStore(&FStore);
    State(SetUpShopRegister);
  }

 public:  // for the cases of tables
  // A receipt file of those lines in the program's folder; its path.
  QString WriteFile(const char* AName, const QStringList& ALines) {
    const auto file = FProgram.path() / AName;
    testsupport::WriteFileBytes(file, ALines.join(QStringLiteral("\r\n")).toStdString());
    return QString::fromStdString(file.string());
  }
  // What the register's state says.
  template <class Fn>
  auto Get(Fn&& AFn) {
    return FEmulator.withDevice([&](DaisyDevice& d) { return AFn(d.state()); });
  }
  // The frames the register received whose "<cmd> <data>" begins so.
  int Count(const std::string& APrefix) const {
    int n = 0;
    for (const std::string& s : Sent()) n += s.rfind(APrefix, 0) == 0;
    return n;
  }

 protected:
  testsupport::ScopedProgramFolder FProgram;
  TSettingsStore FStore;
};

// Runs the code under a Romanian locale (decimal comma) in the C library,
// the C++ library and Qt, and puts the old ones back.
class RomanianLocale {
 public:
  RomanianLocale() : FOldNumeric(std::setlocale(LC_NUMERIC, nullptr)) {
    FActive = std::setlocale(LC_NUMERIC, "ro_RO.UTF-8") != nullptr;
    if (!FActive) return;
    std::locale::global(std::locale("ro_RO.UTF-8"));
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
  }
  ~RomanianLocale() {
    QLocale::setDefault(QLocale::c());
    std::locale::global(FOldGlobal);
    std::setlocale(LC_NUMERIC, FOldNumeric.c_str());
  }
  RomanianLocale(const RomanianLocale&) = delete;
  RomanianLocale& operator=(const RomanianLocale&) = delete;
  // False when the locale is not installed.
  bool Active() const { return FActive; }

 private:
  std::string FOldNumeric;
  std::locale FOldGlobal;
  bool FActive = false;
};

}  // namespace daisydevicetest
