// Outside attack on the Datecs intake (the scan thread, the post-processing,
// the device object over loopback TCP, the emulator): silences and refusals
// at each command, the cashier at the till between attempts, odd entries.
#include <filesystem>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

class DatecsAttackTest : public datecstest::DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    prog = folder_.path();
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    device = Connected(DatecsTransport::Tcp);
    device->SetSettingsStore(&store);
    Start();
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
  void TearDown() override {
    thread.reset();
    DatecsDeviceTest::TearDown();
  }
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }
  // Passes while the device is silent: its clock runs on by itself, so
  // that the driver's time-outs (read from it) come.
  void SilentPasses(int ACount) {
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop) {
        emu_.clock().advance(200);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Passes(ACount);
    stop = true;
    ticker.join();
  }
  template <typename Fn>
  auto Dev(Fn&& fn) {
    return emu_.withDevice([&](auto& d) { return fn(d); });
  }
  std::vector<qint64> Printed() {
    return Dev([](auto& d) { return d.state().closedReceiptAmounts; });
  }
  bool Open() {
    return Dev([](auto& d) { return d.state().fiscalReceiptOpen; });
  }
  std::string Compatible(const std::string& AName) {
    const fs::path answer = shop / "Raspuns" / AName;
    return fs::exists(answer) ? ReadFileBytes(answer) : std::string("(no answer)");
  }
  void DumpHistory() {
    for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
    for (const auto& t : toasts->Toasts)
      std::fprintf(stderr, "  T: %s | %s\n", t.Title.toStdString().c_str(), t.Text.toStdString().c_str());
  }

  testsupport::TempDir root;
  testsupport::TempDir settingsDir;
  TSettingsStore store{Q(settingsDir.path())};
  fs::path prog, shop, scan;
  TCashRegisterLock lock;
  std::shared_ptr<TDatecsFiscalDevice> device;
  std::shared_ptr<intaketest::THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<scantest::TRecordingWaits> waits;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

// The device goes silent in the middle of the program's receipt (the
// command not carried out, the program's clean-up cancel unheard) and comes
// back: the program's own receipt is voided by the program, the file is on
// the device at most once and answered as it went, and the next file prints
// with nobody at the till. Cases: silent from the payment; a sale refused
// for its content, then silent from the cancel.
TEST_F(DatecsAttackTest, SilenceInTheProgramsReceiptThenBackTheQueueGoesOn) {
  for (int at : {53, 60}) {
    SCOPED_TRACE(at);
    const std::string a = "s" + std::to_string(at) + "a.txt";
    const std::string b = "s" + std::to_string(at) + "b.txt";
    const std::size_t printedBefore = Printed().size();
    Dev([&](auto& d) {
      if (at == 60) d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-111009")));
      d.setFaultAt(at, DatecsFault::Silence, -1);
    });
    WriteFileBytes(scan / a, kReceipt);
    SilentPasses(1);
    emu_.clearFaults();
    WriteFileBytes(scan / b, kReceipt);
    Passes(8);
    const bool aPrinted = Compatible(a).rfind("BONOK=1", 0) == 0;
    EXPECT_EQ(Printed().size(), printedBefore + (aPrinted ? 1 : 0) + 1);
    EXPECT_FALSE(Open()) << "the program's receipt left open";
    EXPECT_FALSE(fs::exists(scan / b)) << "the next file waits with nobody at the till";
    EXPECT_EQ(Compatible(b).rfind("BONOK=1", 0), 0u) << Compatible(b);
    if (HasFailure()) DumpHistory();
    Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });  // the next case starts clean
    Passes(3);
    history->Lines.clear();
    toasts->Toasts.clear();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The link drops at the program's close (a cable pulled: the close never
// reaches the device, the till still works by hand). Meanwhile the cashier
// voids the stuck receipt, rings a sale of another amount by hand and starts
// the next customer's receipt. The link comes back: the file never printed,
// so it must never be answered printed (least of all with the hand sale's
// number), and the cashier's receipt is left alone.
TEST_F(DatecsAttackTest, HandSaleThenAnOpenReceiptNeverAnswersTheFilePrinted) {
  Dev([](auto& d) { d.setFaultAt(56, DatecsFault::Silence, -1); });
  WriteFileBytes(scan / "a.txt", kReceipt);
  SilentPasses(2);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Printed().empty());
  Dev([](auto& d) {
    d.state().voidOpenReceiptByHand();
    d.state().ringSaleByHand(999);
    // The next customer's receipt, opened at the till: one sale of 3.00.
    d.state().fiscalReceiptOpen = true;
    d.state().receiptItems = 1;
    d.state().receiptAmount = 300;
  });
  emu_.clearFaults();
  Passes(4);
  EXPECT_EQ(Printed(), (std::vector<qint64>{999}));
  const std::string answer = Compatible("a.txt");
  EXPECT_EQ(answer.find("BONOK=1"), std::string::npos) << "answered printed, never printed: " << answer;
  EXPECT_TRUE(Open()) << "the cashier's receipt was voided";
  if (HasFailure()) DumpHistory();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
