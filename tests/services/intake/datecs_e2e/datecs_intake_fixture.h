#pragma once
// The scan thread over the Datecs device object and the Datecs emulator
// (loopback TCP): the folders, journal and post-processing of a case, and
// the looks at the device and the answers the cases share.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/devices/silent_register_clock.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

namespace datecsintake {

namespace fs = std::filesystem;
using testsupport::DatecsDevice;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::ReadFileBytes;

// Two sales and their cash payment.
inline const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";
// The answer of that receipt printed.
inline constexpr char kPrinted[] = "BONOK=1\r\nNRBON=58\r\nNRDOC=4659\r\nNRZ=813";

class DatecsIntakeFixture : public datecstest::DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    // A silent register's time passes with the driver's waits (see
    // SilentRegisterClock).
    makeTransport_ = [this](TFiscalConnectionKind AKind) -> std::unique_ptr<IDatecsTransport> {
      const TDatecsDeviceSeams seams = Seams();
      if (AKind == TFiscalConnectionKind::fckSerial) {
        TDatecsSerialSeams serial;
        serial.NowMs = seams.NowMs;
        serial.SleepMs = seams.SleepMs;
        serial.ByteReadWindowMs = seams.SerialByteReadWindowMs;
        return silentClock_.Serial(std::move(serial));
      }
      TDatecsTcpSeams tcp;
      tcp.NowMs = seams.NowMs;
      return silentClock_.Tcp(std::move(tcp));
    };
    prog = folder_.path();
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    device = Connected(DatecsTransport::Tcp);
    device->SetSettingsStore(&store);
  }
  void TearDown() override {
    thread.reset();
    DatecsDeviceTest::TearDown();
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
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }
  // Passes while the device may be silent: its clock runs on by itself, so
  // that the driver's time-outs (read from it) come.
  void SilentPasses(int ACount) {
    std::atomic<bool> stop{false};
    // The clock moves only after the driver looked at it: however slowly a
    // loaded machine runs the driver, a wait of the register's time costs
    // the same looks, and its work between looks no time at all.
    // While the register keeps silent after the last frame it took (it
    // answered none of it, nothing more has come for 50 ms), the driver
    // waits out a time-out that no answer can end: the clock moves faster
    // then, so that the wait costs fewer of the driver's looks, each of
    // which takes real time.
    std::thread ticker([&] {
      using Steady = std::chrono::steady_clock;
      std::uint64_t looked = emu_.clock().reads();
      std::size_t heard = 0;
      Steady::time_point heardAt = Steady::now();
      while (!stop) {
        const std::uint64_t now = emu_.clock().reads();
        if (now != looked) {
          looked = now;
          const auto [received, unanswered] = emu_.withDevice([](DatecsDevice& d) {
            const bool swallowed = !d.frames().empty() && d.frames().back().answer.isEmpty() &&
                                   !d.hasPartialFrame(DatecsTransport::Tcp) &&
                                   !d.hasPartialFrame(DatecsTransport::Serial);
            return std::make_pair(static_cast<std::size_t>(d.receivedBytes().size()), swallowed);
          });
          if (received != heard) {
            heard = received;
            heardAt = Steady::now();
          }
          const bool silent = unanswered && Steady::now() - heardAt >= std::chrono::milliseconds(50);
          emu_.clock().advance(silent ? 500 : 200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Passes(ACount);
    stop = true;
    ticker.join();
  }
  int Executed(int cmd) const { return emu_.executions(cmd); }
  // The sales the device executed, by product name.
  QStringList Sales() const {
    QStringList out;
    for (const auto& f : emu_.frames())
      if (f.cmd == 49 && f.executed) out.append(f.params.value(0));
    return out;
  }
  QString StateOnDisk(const QString& AKey) { return intaketest::JournalStateOnDisk(prog, AKey); }
  std::string Compatible(const char* AName) { return ReadFileBytes(shop / "Raspuns" / AName); }
  // The compatible answer, or "(no answer)".
  std::string Answer(const std::string& AName) {
    const fs::path path = shop / "Raspuns" / AName;
    return fs::exists(path) ? ReadFileBytes(path) : std::string("(no answer)");
  }
  // Empty folders and journal under a new scan thread: a case of a table
  // starts from nothing.
  void StartAfresh() {
    fs::remove_all(prog / "bonuri_trimise.txt");
    fs::remove_all(shop);
    fs::create_directories(scan);
    Start();
  }
  // StartAfresh, the register's last receipt 57 and document 4659, every
  // close's answer lost after the register carried it out.
  void StartAfreshWithTheCloseAnswerLost() {
    emu_.clearFaults();
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.setFaultAt(56, testsupport::DatecsFault::CloseBeforeAnswer, -1);
    });
    StartAfresh();
  }
  // The device as a shop starts the day (receipt 57, document 4658), the
  // folders and the journal empty, a new scan thread.
  void Afresh() {
    emu_.clearFaults();
    emu_.withDevice([this](DatecsDevice& d) {
      d.clearRecords();
      d.clearReplies();
      d.setOnExecuted(nullptr);
      d.setOnReceived(nullptr);
      d.state() = testsupport::DatecsDeviceState();
      d.state().clock = &emu_.clock();
    });
    StartAfresh();
  }
  // Afresh, the device object on a fresh connection of ATransport (the port
  // was the last case's).
  void AfreshOn(DatecsTransport ATransport) {
    thread.reset();
    device->Disconnect();
    device = Connected(ATransport);
    device->SetSettingsStore(&store);
    Afresh();
  }
  // The ANth execution of command ACommand carried out, its answer lost, and
  // the device silent from then on (nothing more carried out).
  void SilentAfter(int ACommand, int ANth = 1) {
    auto seen = std::make_shared<int>(0);
    emu_.withDevice([=](DatecsDevice& d) {
      d.setOnExecuted([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd == ACommand && ++*seen == ANth) ADevice.setFault(DatecsFault::Silence, -1);
      });
    });
  }
  // From now on the register's 76 gives a sales count that the program
  // does not read as one (the fiscal receipt's items otherwise counted),
  // its other fields as the register has them.
  void SeventySixCountingOtherwise() {
    emu_.withDevice([](DatecsDevice& d) {
      d.setHandler(76, [](const DatecsFrame&, testsupport::DatecsDeviceState& s) {
        const bool open = s.fiscalReceiptOpen;
        const auto money = [](qint64 ABani) { return QString::number(ABani / 100.0, 'f', 2); };
        return testsupport::DatecsReply::Ok(
            {open ? QStringLiteral("1") : QStringLiteral("0"),
             QString::number(open ? s.parameters[QStringLiteral("nBon")].toInt() : s.lastReceiptDocument),
             QString::number(s.lastZNumber + 1), QString::number(open ? s.lastReceiptNumber + 1 : s.lastReceiptNumber),
             QString::number((open ? s.receiptItems : s.lastReceiptItems) + 5),
             money(open ? s.receiptAmount : s.lastReceiptAmount), money(open ? s.receiptPaid : s.lastReceiptPaid)});
      });
    });
  }
  std::vector<qint64> Closed() {
    return State([](auto& s) { return s.closedReceiptAmounts; });
  }
  // The receipt closed once on the device, answered printed, moved to BonOK
  // and marked done in the journal.
  void ExpectPrintedOnce(const char* AName, const QString& AKey) {
    EXPECT_EQ(Executed(56), 1);
    EXPECT_EQ(Compatible(AName), kPrinted);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / AName));
    EXPECT_EQ(StateOnDisk(AKey), "MUTAT");
  }

  silentclock::SilentRegisterClock silentClock_{
      [this] { return emu_.withDevice([](DatecsDevice& d) { return d.bytesTaken(); }); },
      [this](std::uint64_t AAwaited) {
        return emu_.withDevice([&](DatecsDevice& d) { return d.bytesTaken() >= AAwaited && d.keepsSilent(); });
      },
      [this](std::uint64_t AMs) { emu_.clock().advance(AMs); }};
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

}  // namespace datecsintake
