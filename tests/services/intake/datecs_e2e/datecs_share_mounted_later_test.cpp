// A start at logon over an empty mount point, the shop's share mounted there
// seconds later by a logon script, as a file system on libfuse 2 mounts it
// (bindfs, exfat-fuse): such a mount is refused over a folder that holds
// anything ("mountpoint is not empty"). The scan thread runs on its own as
// the program runs it (its look at the folder, its own waits and folder
// watch), over the Datecs device object and its emulator on a
// pseudo-terminal. The share mounts over the folder the thread has been
// looking at, and a receipt dropped on it prints once and is answered on
// the share.
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/intake/scan_folder_watch.h"
#include "tests/services/intake/datecs_e2e/datecs_clocked_pty_device.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/fuse2_share.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsDevice;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using Steady = std::chrono::steady_clock;

const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

// The program's own folder watch, counting the passes that looked at the
// scan folder (each watches it before listing it).
class TCountingWatch final : public IScanFolderWatch {
 public:
  bool Watch(const QString& AFolder, const QStringList& AMasks) override {
    ++Passes;
    return FWatch->Watch(AFolder, AMasks);
  }
  void BeginListing() override { FWatch->BeginListing(); }
  TNameEvents Events(const QString& AName) override { return FWatch->Events(AName); }
  void Doubt(const QString& AName) override { FWatch->Doubt(AName); }
  bool Wait(std::uint32_t AMs) override { return FWatch->Wait(AMs); }
  void Wake() override { FWatch->Wake(); }

  std::atomic<int> Passes{0};

 private:
  IScanFolderWatchPtr FWatch = MakeInotifyScanFolderWatch();
};

// Every entry of AFolder, by name, sorted.
std::vector<std::string> Entries(const fs::path& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(AFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Listed(const std::vector<std::string>& ANames) {
  std::string text;
  for (const std::string& name : ANames) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

class DatecsShareMountedLaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    device = datecsintake::ClockedDeviceOnPty(emu, store);
    ASSERT_FALSE(HasFailure());
  }
  void TearDown() override {
    // The thread first, then the share it may still look at.
    if (thread) {
      thread->Terminate();
      thread.reset();
    }
    look.reset();
    if (share) share->Unmount();
    ResetEventStoreForTesting();
  }

  // The scan thread over APoint as the program makes and starts it: with
  // the look at the folder, the clock's own waits and the folder watch.
  void StartAsTheProgram(const fs::path& APoint) {
    TScanFolderLook::TOptions options;
    options.FolderSetting = [APoint] { return Q(APoint); };
    options.Examine = [this](const QString& AFolder, const std::function<void(const QString&)>& ALookingAt) {
      TScanFolderAnswer answer = ExamineScanFolder(AFolder, ALookingAt);
      ++looks;
      return answer;
    };
    options.IntervalMs = 100;
    look = std::make_shared<TScanFolderLook>(options);
    history = std::make_shared<intaketest::THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    auto post = std::make_shared<TReceiptPostProcessor>(Q(APoint), Q(prog.path()), device, history, toasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    TFolderScanServices services{post, toasts, nullptr, nullptr};
    services.Watch = watch;
    services.Look = look;
    thread = std::make_unique<TFolderScanThread>(&lock, device, 250, Q(APoint), history, services);
    thread->Start();
  }
  // Waits (bounded, for a loaded machine) until AReady holds.
  static bool WaitUntil(const std::function<bool()>& AReady) {
    const auto end = Steady::now() + std::chrono::seconds(60);
    while (!AReady()) {
      if (Steady::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int Closed() {
    return emu.withDevice([](DatecsDevice& d) { return static_cast<int>(d.state().closedReceiptAmounts.size()); });
  }

  testsupport::ScopedProgramFolder prog;
  testsupport::TempDir settingsDir;
  TSettingsStore store{Q(settingsDir.path())};
  testsupport::DatecsEmulator emu;
  TCashRegisterLock lock;
  std::shared_ptr<TDatecsFiscalDevice> device;
  std::shared_ptr<intaketest::THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<TCountingWatch> watch = std::make_shared<TCountingWatch>();
  std::atomic<int> looks{0};
  std::shared_ptr<TScanFolderLook> look;
  testsupport::TempDir root;
  std::unique_ptr<testsupport::TFuse2Share> share;
  std::unique_ptr<TFolderScanThread> thread;
};

TEST_F(DatecsShareMountedLaterTest, AShareOnLibfuse2MountsOverTheScanFolderAfterTheStartAndItsReceiptPrintsOnce) {
  share = std::make_unique<testsupport::TFuse2Share>();
  if (!share->Available()) GTEST_SKIP() << share->Why();
  const fs::path mnt = root.path() / "mnt";
  const fs::path point = mnt / "casa";
  fs::create_directories(point);

  // The logon start: the thread has looked at the empty folder, and gone on
  // passing over it.
  StartAsTheProgram(point);
  ASSERT_TRUE(WaitUntil([&] { return looks >= 2 && watch->Passes >= 2; }));

  // The logon script mounts the share: libfuse 2 mounts it only over an
  // empty folder.
  EXPECT_EQ(Entries(mnt), std::vector<std::string>{"casa"});
  const std::vector<std::string> before = Entries(point);
  ASSERT_TRUE(share->MountOver(point)) << share->Said() << "; in the mount point: " << Listed(before);
  ASSERT_EQ(Entries(point), std::vector<std::string>{});

  // The sales program's receipt on the share: printed once, answered there.
  WriteFileBytes(point / "bon.txt", kReceipt);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(point / "BonOK" / "bon.txt") && !fs::exists(point / "bon.txt"); }))
      << "closed on the register: " << Closed();
  // A few more passes over the share take nothing again.
  const int passes = watch->Passes;
  ASSERT_TRUE(WaitUntil([&] { return watch->Passes >= passes + 3; }));
  thread->Terminate();
  thread.reset();
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(emu.withDevice([](DatecsDevice& d) { return d.state().lastReceiptNumber; }), 58);
  EXPECT_EQ(ReadFileBytes(point / "BonOK" / "bon.txt"), kReceipt);
  EXPECT_NE(ReadFileBytes(point / "BonANSWER" / "bon.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(mnt / "Raspuns" / "bon.txt").rfind("BONOK=1\r\nNRBON=58\r\n", 0), 0u);
  // On the share itself, behind the mount.
  for (const char* folder : {"BonOK", "BonERR", "BonANSWER"})
    EXPECT_TRUE(fs::is_directory(share->Backing() / folder)) << folder;
  EXPECT_EQ(ReadFileBytes(share->Backing() / "BonOK" / "bon.txt"), kReceipt);
  for (const auto& line : history->Lines) EXPECT_NE(line.Level, TLogLevel::llError) << line.Text.toStdString();

  // Nothing was ever written under the share.
  look.reset();
  share->Unmount();
  EXPECT_EQ(Entries(point), std::vector<std::string>{});
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
