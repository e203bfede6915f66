// Two tills on one share: the scan folders "casa1" and "casa2" side by side,
// both answered in the one "Raspuns" of their parent, each program with its
// own register (a Datecs emulator on its pseudo-terminal), its own program
// folder and journal. Both sales programs use the same name. Whichever way
// the two meet, an answer of one till never appears under the name in the
// shared "Raspuns" while the other till's file of that name waits there for
// its own: it stays in the till's own BonANSWER and journal, and the history
// says why.
#include <QDir>

#include <filesystem>
#include <memory>
#include <string>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "platform/program_folder.h"
#include "tests/services/intake/datecs_e2e/datecs_clocked_pty_device.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/datecs_emulator.h"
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

const std::string kReceipt = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

// One till: its register on a pseudo-terminal, its program folder, its scan
// thread over "casa<N>".
struct TTill {
  TTill(const fs::path& AShop, const char* AFolder) : scan(AShop / AFolder) {
    fs::create_directories(scan);
    platform::SetProgramFolder(prog.path());
    device = datecsintake::ClockedDeviceOnPty(emu, store);
    history = std::make_shared<intaketest::THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    waits = std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(Q(scan), Q(prog.path()), device, history, toasts);
    post->SetClock([] { return intaketest::kNow; });
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scan), history,
                                                 TFolderScanServices{post, toasts, nullptr, waits});
    thread->Initialize();
  }
  ~TTill() {
    platform::SetProgramFolder(prog.path());
    thread.reset();
    platform::SetProgramFolder({});
  }
  // Passes of this program (its program folder the current one).
  void Passes(int ACount) {
    platform::SetProgramFolder(prog.path());
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }
  void PaperOut(bool AOut) {
    emu.withDevice([&](DatecsDevice& d) { d.state().endOfPaper = AOut; });
  }
  int Closed() {
    return emu.withDevice([](DatecsDevice& d) { return static_cast<int>(d.state().closedReceiptAmounts.size()); });
  }
  int LinesWith(const QString& AText) const {
    int lines = 0;
    for (const auto& line : history->Lines) lines += line.Text.contains(AText) ? 1 : 0;
    return lines;
  }

  fs::path scan;
  testsupport::TempDir prog;
  testsupport::TempDir settingsDir;
  TSettingsStore store{Q(settingsDir.path())};
  testsupport::DatecsEmulator emu;
  TCashRegisterLock lock;
  std::shared_ptr<TDatecsFiscalDevice> device;
  std::shared_ptr<intaketest::THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<scantest::TRecordingWaits> waits;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

class DatecsTwoTillsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    shop = root.path() / "share";
    fs::create_directories(shop / "Raspuns");
    till1 = std::make_unique<TTill>(shop, "casa1");
    till2 = std::make_unique<TTill>(shop, "casa2");
  }
  void TearDown() override {
    till1.reset();
    till2.reset();
    ResetEventStoreForTesting();
  }
  // Passes of both programs, one after the other, each time checking that
  // no answer stands under AName in the shared folder while a till's own
  // file of that name waits for it (a till's file waits from its drop until
  // it leaves the scan folder).
  void BothPass(int ACount, const char* AName) {
    for (int i = 0; i < ACount; ++i) {
      till1->Passes(1);
      ExpectNoAnswerWhileAFileWaits(AName);
      till2->Passes(1);
      ExpectNoAnswerWhileAFileWaits(AName);
    }
  }
  void ExpectNoAnswerWhileAFileWaits(const char* AName) {
    if (!fs::exists(shop / "Raspuns" / AName)) return;
    // The answer there is the one of the till whose file has left its
    // folder; the other till's file of that name must not be waiting.
    const bool waits1 = fs::exists(till1->scan / AName);
    const bool waits2 = fs::exists(till2->scan / AName);
    EXPECT_FALSE(waits1 || waits2) << "an answer under " << AName << " while the file of casa"
                                   << (waits1 ? 1 : 2) << " waits: " << ReadFileBytes(shop / "Raspuns" / AName);
  }

  testsupport::TempDir root;
  fs::path shop;
  std::unique_ptr<TTill> till1, till2;
};

// Till 2 has g.txt in hand (taken, held: no paper); till 1's g.txt waits
// behind it. Till 2's paper comes back: it prints, and its answer is not put
// where till 1's sales program waits for "g.txt"; nor is till 1's, as long
// as till 2's sales program may still wait for the name.
TEST_F(DatecsTwoTillsTest, BothWithOneNameAtOnceNeitherAnswerIsReadByTheOtherTill) {
  till2->PaperOut(true);
  WriteFileBytes(till2->scan / "g.txt", kReceipt);
  BothPass(3, "g.txt");
  ASSERT_EQ(till2->Closed(), 0);
  ASSERT_TRUE(fs::exists(till2->scan / "g.txt"));

  WriteFileBytes(till1->scan / "g.txt", kReceipt);
  BothPass(3, "g.txt");
  ASSERT_EQ(till1->Closed(), 0);
  EXPECT_EQ(till1->LinesWith(QStringLiteral("g.txt asteapta")), 1);

  till2->PaperOut(false);
  BothPass(4, "g.txt");
  // Printed once, answered in its own folder, moved; not in the shared one.
  EXPECT_EQ(till2->Closed(), 1);
  EXPECT_TRUE(fs::exists(till2->scan / "BonOK" / "g.txt"));
  EXPECT_EQ(ReadFileBytes(till2->scan / "BonANSWER" / "g.txt").rfind("[Answer]", 0), 0u);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "g.txt"));
  EXPECT_EQ(till2->LinesWith(QStringLiteral("Raspunsul bonului g.txt nu a fost pus in")), 1);
  // Till 1's file still waits: till 2's sales program may still wait for
  // the name.
  EXPECT_EQ(till1->Closed(), 0);
  EXPECT_TRUE(fs::exists(till1->scan / "g.txt"));
  BothPass(3, "g.txt");
  EXPECT_EQ(till1->Closed(), 0);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "g.txt"));
}

// Till 2 already knows its paper is out: a receipt held, the files after it
// not taken. Till 1 takes a file of the name that waits in casa2, prints it,
// and leaves its answer out of the shared folder.
TEST_F(DatecsTwoTillsTest, AFileWaitingBehindAHeldReceiptKeepsTheOtherTillsAnswerOutOfItsName) {
  till2->PaperOut(true);
  WriteFileBytes(till2->scan / "a.txt", kReceipt);
  BothPass(2, "g.txt");
  ASSERT_TRUE(fs::exists(till2->scan / "a.txt"));
  WriteFileBytes(till2->scan / "g.txt", kReceipt);
  BothPass(2, "g.txt");

  WriteFileBytes(till1->scan / "g.txt", kReceipt);
  BothPass(4, "g.txt");
  EXPECT_EQ(till1->Closed(), 1);
  EXPECT_TRUE(fs::exists(till1->scan / "BonOK" / "g.txt"));
  EXPECT_EQ(ReadFileBytes(till1->scan / "BonANSWER" / "g.txt").rfind("[Answer]", 0), 0u);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "g.txt"));
  EXPECT_EQ(till1->LinesWith(QStringLiteral("Raspunsul bonului g.txt nu a fost pus in")), 1);
  EXPECT_EQ(till2->Closed(), 0);
  EXPECT_TRUE(fs::exists(till2->scan / "g.txt"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
