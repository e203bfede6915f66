#pragma once
// The folder-scan thread with the real post-processing over the Daisy device
// object and the register emulator (a pseudo-terminal): the fixture of the
// Daisy intake cases.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/daisy_register.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace daisyintake {

namespace fs = std::filesystem;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// One sale of 2 x 5.00 and a cash payment: 10.00.
inline const std::string kReceipt =
    "S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc\r\nT,1,______,_,__;0;10.00;;;;\r\n";
inline constexpr std::int64_t kReceiptHundredths = 1000;
// Another receipt: one sale of 3.50.
inline const std::string kOtherReceipt =
    "S,1,______,_,__;Paine;3.50;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;3.50;;;;\r\n";
inline constexpr std::int64_t kOtherHundredths = 350;
// Two sales: 5.00 "Paine", 2.50 "Lapte" (7.50), paid in cash.
inline const std::string kTwoSales =
    "S,1,______,_,__;Paine;5.00;1;1;1;A;0;0;buc\r\nS,1,______,_,__;Lapte;2.50;1;1;1;A;0;0;buc\r\n"
    "T,1,______,_,__;0;;;;;\r\n";
inline constexpr std::int64_t kTwoSalesHundredths = 750;
// The answer of a receipt processing interrupted, never sent again.
inline const std::string kInterruptedAnswer = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + intaketest::kInterrupted;
// The answer of the first receipt printed on the register as the fixture
// sets it up (last receipt 41, 100 documents, Z 6).
inline const std::string kPrinted42 = "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7";

using daisydevicetest::kReadiness;
// The execution of kReadiness that readies the register for the pass's
// receipt: the scan thread reads the counters (110, 113) first.
inline constexpr int kReadinessExecution = 2;

class DaisyIntakeTest : public daisydevicetest::DaisyDeviceTest {
 protected:
  explicit DaisyIntakeTest(int AByteReadWindowMs = 500)
      : DaisyDeviceTest(AByteReadWindowMs), store(Q(settingsDir.path())) {
    FSilentTimeMoves = true;
    store.SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
    FDevice.SetSettingsStore(&store);
    FreshRegister();
    prog = progDir.path();
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    // The device object lives in the fixture; the thread holds it unowned.
    device = std::shared_ptr<IFiscalDevice>(&FDevice, [](IFiscalDevice*) {});
  }
  ~DaisyIntakeTest() override { thread.reset(); }

  // The register as the cases start from: nothing open, nothing faulty, the
  // commands as the register serves them, the articles programmed so far.
  void FreshRegister() {
    FEmulator.clearFaults();
    FEmulator.clearLog();
    FEmulator.withDevice([](testsupport::DaisyDevice& d) {
      // The articles stay: the device object keeps the register's table.
      auto articles = std::move(d.state().articles);
      d.state() = testsupport::DaisyDeviceState();
      d.state().articles = std::move(articles);
      testsupport::InstallDaisyRegisterCommands(d);
      daisydevicetest::SetUpShopRegister(d.state());
    });
  }

  // The register's commands as it serves them, hooks gone; its state kept.
  void FreshCommands() {
    FEmulator.withDevice([](testsupport::DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  }
  // The register heard again: no fault left, its commands as it serves them.
  void RegisterBack() {
    FEmulator.clearFaults();
    FreshCommands();
  }

  void Start() {
    thread.reset();
    history = std::make_shared<intaketest::THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    waits = std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(Q(scan), Q(prog), device, history, toasts);
    post->SetClock([] { return intaketest::kNow; });
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scan), history,
                                                 TFolderScanServices{post, toasts, nullptr, waits});
    thread->Initialize();
  }
  // Empty folders and journal under a new scan thread.
  void StartAfresh() {
    thread.reset();
    post.reset();
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    Start();
  }
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }
  template <class Fn>
  auto Get(Fn&& AFn) {
    return FEmulator.withDevice([&](testsupport::DaisyDevice& d) { return AFn(d.state()); });
  }
  // Receipts of that total with the program's sales on them, closed by the
  // program or at the till (a sale rung by hand is not one of them).
  int Printed(std::int64_t AHundredths = kReceiptHundredths) {
    return Get([&](testsupport::DaisyDeviceState& s) {
      int n = 0;
      for (const auto& doc : s.journal) {
        bool sold = false;
        for (const std::string& command : doc.commands) sold = sold || command.rfind("58 ", 0) == 0;
        n += sold && doc.total == AHundredths;
      }
      return n;
    });
  }
  int Cancels() { return FEmulator.executions(130); }
  bool Open() {
    return Get([](testsupport::DaisyDeviceState& s) { return s.fiscalReceiptOpen; });
  }
  int LastReceipt() {
    return Get([](testsupport::DaisyDeviceState& s) { return s.lastReceipt; });
  }
  std::string Compatible(const std::string& AName) { return ReadFileBytes(shop / "Raspuns" / AName); }
  QString StateOnDisk(const QString& AKey) { return intaketest::JournalStateOnDisk(prog, AKey); }
  // The same content written under another name and renamed onto the name,
  // as a sales program hands a file over.
  void RenameOver(const std::string& AName, const std::string& ABytes) {
    WriteFileBytes(scan / (AName + ".tmp"), ABytes);
    fs::rename(scan / (AName + ".tmp"), scan / AName);
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  testsupport::TempDir settingsDir;
  TSettingsStore store;
  fs::path prog, shop, scan;
  TCashRegisterLock lock;
  IFiscalDevicePtr device;
  std::shared_ptr<intaketest::THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<scantest::TRecordingWaits> waits;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

}  // namespace daisyintake
