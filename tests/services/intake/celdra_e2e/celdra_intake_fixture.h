#pragma once
// The whole road of a receipt on the real device route: the folder-scan
// thread and the real post-processing over real folders, the Celdra device
// object, the built driver library (copied as libCeldra.so into the
// process's temporary program folder) and the emulated device behind it.
// What the device printed is its own journal (CeldraDeviceState::journal):
// every sale line it accepted, so a receipt printed twice shows its line
// twice.
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "tests/support/qt_text.h"

namespace celdrae2e {

namespace fs = std::filesystem;
using testsupport::CeldraDevice;
using testsupport::CeldraDeviceState;
using testsupport::CeldraFrame;
using testsupport::ReadFileBytes;
using testsupport::Reply;
using testsupport::WriteFileBytes;

using testsupport::Q;

using intaketest::kInterrupted;
using intaketest::kNow;
using intaketest::THookedHistory;

// A receipt of one sale and its cash payment; the product's name marks its
// sale line on the device's journal.
inline std::string Receipt(const std::string& AProduct) {
  return "S^" + AProduct + "^500^1000^buc^A^1\r\nP^1^500\r\n";
}

// An answer that arrives garbled (the link takes it for no answer at
// once): an acknowledgement, or the first part of a read.
inline Reply GarbledAnswer() {
  Reply reply = Reply::Ack();
  reply.badChecksum = true;
  return reply;
}
inline Reply GarbledRead() {
  Reply reply = Reply::MultiPart({"JE de la Z rap"});
  reply.badChecksum = true;
  return reply;
}

// The Celdra device object with a hook run before each receipt reaches it.
class THookedCeldraDevice final : public TCeldraFiscalDevice {
 public:
  std::function<void()> BeforeReceipt;
  TFiscalOperationResult ProcessReceiptFile(const QString& AFilePath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    if (BeforeReceipt) BeforeReceipt();
    return TCeldraFiscalDevice::ProcessReceiptFile(AFilePath, AInfo);
  }
};

// Runs on the emulator's thread when a command reaches the device, before
// the device acts on it; a reply it returns is given instead.
using TCommandHook = std::function<std::optional<Reply>(const CeldraFrame&, CeldraDeviceState&)>;

// The hook in force, for the whole process (the emulators outlive each
// case); read and set only under the emulator's lock.
inline TCommandHook& CommandHook() {
  static TCommandHook hook;
  return hook;
}
inline std::optional<Reply> RunCommandHook(const CeldraFrame& AFrame, CeldraDeviceState& AState) {
  return CommandHook() ? CommandHook()(AFrame, AState) : std::nullopt;
}

// The cases run on the serial and on the TCP device of the harness.
class CeldraIntakeTest : public testsupport::CeldraLibraryTest, protected intaketest::TScanWorld {
 protected:
  void SetUp() override {
    testsupport::CeldraLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    InstallReceiptCommands();
    prog = testsupport::World().folder.path();
    // The program folder lives for the whole process: no earlier case's
    // journal, answers or copies.
    for (const char* name :
         {"bonuri_trimise.txt", "bonuri_trimise.txt.tmp", "Raspuns", "Istoric", "GeneralLog.txt"})
      fs::remove_all(prog / name);
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    device = std::make_shared<THookedCeldraDevice>();
    // As the program does once connected: the identity, so the answers
    // carry the serial number.
    TFiscalBasicInfo info;
    ASSERT_TRUE(device->RefreshBasicInfo(info).Success);
    ClearFrames();
  }
  // Connects the library to this case's device again, as the program does
  // when it starts.
  void Reconnect() {
    testsupport::CeldraLibraryWorld& world = testsupport::World();
    QString error;
    if (GetParam() == testsupport::Transport::Serial)
      ASSERT_TRUE(TCeldraCashRegister::SetConnection(QString::fromStdString(world.serial.portPath()),
                                                     QStringLiteral("115200"), error))
          << error.toStdString();
    else
      ASSERT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("127.0.0.1"), world.tcp.port(),
                                                        QString::fromLatin1(testsupport::kTcpPassword),
                                                        error))
          << error.toStdString();
    TFiscalBasicInfo info;
    const auto r = device->RefreshBasicInfo(info);
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString() << " | " << r.RawRequest.toStdString();
  }
  // The library's read time-out of ordinary answers on either link, ms.
  // The serial link takes its time-outs when the library builds it, which
  // it does when the connection type changes: the library goes over TCP to
  // the same device once and back, so that it builds its serial link anew
  // with this time-out.
  void ReadTimeOut(int AMs) {
    IReceiptConfig::IRC57(AMs);
    IReceiptConfig::IRC103(AMs);
    if (GetParam() != testsupport::Transport::Serial) return;
    testsupport::CeldraLibraryWorld& world = testsupport::World();
    QString error;
    TFiscalBasicInfo info;
    ASSERT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("127.0.0.1"), world.tcp.port(),
                                                      QString::fromLatin1(testsupport::kTcpPassword), error))
        << error.toStdString();
    ASSERT_TRUE(device->RefreshBasicInfo(info).Success);
    ASSERT_TRUE(TCeldraCashRegister::SetConnection(QString::fromStdString(world.serial.portPath()),
                                                   QStringLiteral("115200"), error))
        << error.toStdString();
    IReceiptConfig::IRC57(AMs);  // the set-up gave the program's own
    ASSERT_TRUE(device->RefreshBasicInfo(info).Success);
    serialReadTimeOutSet = AMs != kProgramReadTimeOutMs;
    ClearFrames();
  }
  void TearDown() override {
    thread.reset();
    SetCommandHook(nullptr);
    // The counters' handler belongs to the device for the whole process.
    OnDevice([&](CeldraDevice& d) {
      for (auto it = wrapped.rbegin(); it != wrapped.rend(); ++it) d.setHandler(it->first, it->second);
    });
    wrapped.clear();
    // The serial link as the program's set-up builds it, for the cases
    // after this one in the process.
    if (serialReadTimeOutSet) ReadTimeOut(kProgramReadTimeOutMs);
    SetFileHashedHookForTests({});
    SetMoveHookForTests({});
    // The read time-outs the program's connection set-up gives.
    IReceiptConfig::IRC57(kProgramReadTimeOutMs);
    IReceiptConfig::IRC103(kProgramReadTimeOutMs);
    IReceiptConfig::IRC58(20000);
    IReceiptConfig::IRC104(20000);
  }

  // A new scan thread over the same folders, as after a restart.
  void Start() { StartScan(device); }

  // The fiscal receipt commands, with a hook on the sale ('1'), the
  // payment ('5') and the closes ('8', '6') that can stop the device or
  // answer otherwise, and on the cancel ('9') and the counters read ('q').
  void InstallReceiptCommands() {
    InstallCommands();
    for (std::uint8_t cmd : {'9', 'q'}) WrapWithHook(cmd);
  }
  // Puts the command hook before the device's own handler of ACmd, which
  // TearDown puts back.
  void WrapWithHook(std::uint8_t ACmd) {
    OnDevice([&](CeldraDevice& d) {
      const testsupport::CeldraHandler original = d.handler(ACmd);
      wrapped.emplace_back(ACmd, original);
      d.setHandler(ACmd, [original](const CeldraFrame& f, CeldraDeviceState& s) {
        if (const std::optional<Reply> reply = RunCommandHook(f, s)) return *reply;
        return original ? original(f, s) : Reply::Ack('0', '1');
      });
    });
  }
  void InstallCommands() {
    OnDevice([](CeldraDevice& d) {
      testsupport::AddFiscalReceiptCommands(d);
      const Reply refused = Reply::Ack('0', '2');
      // A sale line: the hook may answer it instead (the paper out, say),
      // before the device prints it.
      d.setHandler('1', [refused](const CeldraFrame& f, CeldraDeviceState& s) {
        if (const std::optional<Reply> reply = RunCommandHook(f, s)) return *reply;
        if (!s.fiscalReceiptOpen) return refused;
        testsupport::AddReceiptSale(s, f.data, false);
        return Reply::Ack();
      });
      d.setHandler('5', [refused](const CeldraFrame& f, CeldraDeviceState& s) {
        if (!s.fiscalReceiptOpen) return refused;
        testsupport::AddReceiptPayment(s, f.data);
        return RunCommandHook(f, s).value_or(Reply::Ack());
      });
      for (std::uint8_t close : {'8', '6'}) {
        d.setHandler(close, [refused, close](const CeldraFrame& f, CeldraDeviceState& s) {
          if (const std::optional<Reply> reply = RunCommandHook(f, s)) return *reply;
          if (!s.fiscalReceiptOpen || (close == '8' && !s.paymentStarted)) return refused;
          testsupport::CloseFiscalReceipt(s, close == '6');
          return Reply::Ack();
        });
      }
    });
  }
  // Sets the hook (under the emulator's lock).
  void SetCommandHook(TCommandHook AHook) {
    OnDevice([&](CeldraDevice&) { CommandHook() = std::move(AHook); });
  }

  // A fresh device, folders and journal inside one case: a register met
  // for the first time, whose journal answers nothing remembers.
  void Fresh() {
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    InstallCommands();
    WrapWithHook('9');
    OnDevice([](CeldraDevice& d) { d.state() = CeldraDeviceState(); });
    SetCommandHook(nullptr);
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric", "GeneralLog.txt"})
      fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    ClearFrames();
  }
  // The open commands ('0') the device received: one per receipt sent.
  int Opens() {
    const std::string letters = ReceiptCommandLetters();
    return static_cast<int>(std::count(letters.begin(), letters.end(), '0'));
  }
  std::string Log() {
    return fs::exists(prog / "GeneralLog.txt") ? ReadFileBytes(prog / "GeneralLog.txt") : "";
  }

  // How many lines of the device's journal name the product.
  int Printed(const std::string& AProduct) {
    const CeldraDeviceState s = DeviceState();
    return static_cast<int>(std::count_if(s.journal.begin(), s.journal.end(), [&](const std::string& l) {
      return l.find(AProduct) != std::string::npos;
    }));
  }
  CeldraDeviceState DeviceState() {
    return OnDevice([](CeldraDevice& d) { return d.state(); });
  }
  // The receipt commands the device received, as their characters.
  std::string ReceiptCommandLetters() {
    std::string out;
    for (char c : CommandLetters())
      if (std::string("0123456789<=>").find(c) != std::string::npos) out.push_back(c);
    return out;
  }

  std::vector<std::pair<std::uint8_t, testsupport::CeldraHandler>> wrapped;
  testsupport::TempDir root;
  std::shared_ptr<THookedCeldraDevice> device;
  // The read time-out of ordinary answers the program's connection set-up
  // gives, ms.
  static constexpr int kProgramReadTimeOutMs = 10000;
  // ReadTimeOut built the serial link with another time-out.
  bool serialReadTimeOutSet = false;
};

}  // namespace celdrae2e
