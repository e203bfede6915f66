// The flushes to disk a Datecs receipt's frames wait for: the record that
// the receipt was sent, before its first frame, and that its close was
// sent, before the receipt is read for its close (76), so that the 56
// follows the last read at once (with the fiscal QR too); no other frame
// waits for one. The attempt's other marks (its place, its first sale
// answered) are kept at once for a stop of the program.
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/frame_flushes.h"

#include "app/foundation/fiscal_fiscalqr.h"
#include "platform/fresh_file.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::WriteFileBytes;
using TScanStep = TFolderScanThread::TScanStep;
using intaketest::TFrameSeen;

class DatecsFlushTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void TearDown() override {
    platform::SetSyncHookForBenchmarks(nullptr);
    SetPrintQrEnabled(store, false);
    emu_.withDevice([](testsupport::DatecsDevice& d) { d.setOnReceived(nullptr); });
    DatecsIntakeFixture::TearDown();
  }

  // Each frame the register takes from now on is seen with the flushes the
  // scan thread (here the test's own: those of other threads hold no frame
  // back) made before it and the entry of AKey as a start would read it.
  void WatchFrames(const QString& AKey) {
    emu_.withDevice([&](testsupport::DatecsDevice& d) {
      frames.clear();
      d.setOnReceived([this, AKey](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice&) {
        frames.push_back(intaketest::SeeFrame(AFrame.cmd, flushes.load(), prog / "bonuri_trimise.txt", AKey));
      });
    });
    flushes = 0;
    const std::thread::id scanning = std::this_thread::get_id();
    platform::SetSyncHookForBenchmarks([this, scanning] {
      if (std::this_thread::get_id() == scanning) ++flushes;
    });
  }

  std::vector<TFrameSeen> Frames() {
    return emu_.withDevice([&](testsupport::DatecsDevice&) { return frames; });
  }

  std::atomic<int> flushes{0};
  std::vector<TFrameSeen> frames;  // under the emulator's lock
};

TEST_F(DatecsFlushTest, OnlyTheFirstFrameAndTheCloseWaitForAFlush) {
  for (const bool qr : {false, true}) {
    SCOPED_TRACE(qr ? "with the fiscal QR" : "without the fiscal QR");
    SetPrintQrEnabled(store, qr);
    Afresh();
    // The register's clock moves with each exchange: the QR's wait for the
    // second to turn ends.
    emu_.withDevice([](testsupport::DatecsDevice& d) { d.state().exchangeStepMs = 50; });
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    WatchFrames(intaketest::FileKey(scan / "bon1.txt"));
    std::size_t countersFrom = 0;
    std::size_t sentAt = 0;
    thread->SetStepHookForTests([&](TScanStep AStep, const QString&) {
      if (AStep == TScanStep::ssBeforeCounters) countersFrom = Frames().size();
      if (AStep == TScanStep::ssJournalWritten) sentAt = Frames().size();
    });
    Passes(3);
    platform::SetSyncHookForBenchmarks(nullptr);
    ASSERT_EQ(Compatible("bon1.txt"), kPrinted);
    EXPECT_EQ(Executed(56), 1);

    const std::vector<TFrameSeen> seen = Frames();
    intaketest::TFlushesWaited flushed;
    ASSERT_NO_FATAL_FAILURE(intaketest::ExpectFlushesBeforeTheClose(seen, countersFrom, sentAt, flushed));
    const std::size_t close = flushed.Close;

    // The marks as a program started at each frame finds them: the place
    // from the first sale on, the sale answered from the payment on; the
    // close sent on the disk from the read before the close on.
    int sales = 0;
    int payments = 0;
    for (std::size_t i = sentAt; i <= close; ++i) {
      const TFrameSeen& f = seen[i];
      SCOPED_TRACE(testing::Message() << "frame " << i << ", command " << f.Command);
      ASSERT_TRUE(f.HasEntry);
      EXPECT_EQ(f.Entry.State, TSentReceiptState::srsSent);
      if (f.Command == 49) {
        ++sales;
        ASSERT_TRUE(f.Entry.Data.Opened.has_value());
        EXPECT_EQ(f.Entry.Data.Opened->LastReceiptNumber, 58);
        EXPECT_EQ(f.Entry.Data.SaleAnswered, sales > 1);
      }
      if (f.Command == 53) {
        ++payments;
        EXPECT_TRUE(f.Entry.Data.SaleAnswered);
      }
      EXPECT_EQ(f.Entry.Data.Reach == TReceiptAttemptStage::rasCloseSent, i >= flushed.CloseRead);
    }
    EXPECT_EQ(sales, 2);
    EXPECT_EQ(payments, 1);
    EXPECT_FALSE(fs::exists(prog / "bonuri_trimise.txt.pasi")) << "the journal holds every mark once answered";
    thread.reset();
  }
}

// The marks that come only with a receipt left at the till or a file ending
// in its own cancel wait for the disk too, each one flush of the steps file
// before the frame it guards (none else after the sent mark): her receipt
// about to be voided to ready the register, before that 60; the counters
// read again after it, before the file's open (48); the file's own cancel
// sent, before that 60. A stop then never leaves the void unsaid, nor the
// void taken for the file's receipt, nor the file's own cancel for a void at
// the till.
TEST_F(DatecsFlushTest, TheReadiedCountersAndTheFilesOwnCancelAreOnTheDiskBeforeTheirFrame) {
  struct Case {
    const char* name;
    bool herReceiptOpen;
    std::string file;
    int guarded;  // the command whose frame waits for the mark
    int readying;  // the readiness void guarded before it (0: none)
  };
  const std::vector<Case> cases = {
      {"her receipt voided to ready the register", true, kReceipt, 48, 60},
      {"the file's own cancel last", false,
       "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n60\r\n", 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    if (c.herReceiptOpen)
      emu_.withDevice([](testsupport::DatecsDevice& d) {
        d.state().openReceiptByHand();
        d.state().sellByHand(QStringLiteral("Cafea"), 350);
      });
    WriteFileBytes(scan / "bon1.txt", c.file);
    WatchFrames(intaketest::FileKey(scan / "bon1.txt"));
    std::size_t sentAt = 0;
    thread->SetStepHookForTests([&](TScanStep AStep, const QString&) {
      if (AStep == TScanStep::ssJournalWritten) sentAt = Frames().size();
    });
    Passes(3);
    platform::SetSyncHookForBenchmarks(nullptr);
    thread->SetStepHookForTests(nullptr);
    EXPECT_NE(Compatible("bon1.txt"), "") << "answered";

    const std::vector<TFrameSeen> seen = Frames();
    std::string commands;
    std::size_t guarded = seen.size();
    std::size_t readying = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i) {
      commands += std::to_string(seen[i].Command) + ' ';
      if (i > sentAt && readying == seen.size() && seen[i].Command == c.readying) readying = i;
      if (i > sentAt && guarded == seen.size() && seen[i].Command == c.guarded &&
          (c.readying == 0 || i > readying))
        guarded = i;
    }
    ASSERT_LT(guarded, seen.size()) << "commands: " << commands;
    ASSERT_GT(guarded, sentAt) << "commands: " << commands;
    // One flush more than the frame before had waited for, per mark: the
    // mark's, and nothing else.
    std::size_t from = sentAt;
    if (c.readying != 0) {
      ASSERT_LT(readying, guarded) << "commands: " << commands;
      EXPECT_EQ(seen[readying].Flushes - seen[sentAt].Flushes, 1) << "commands: " << commands;
      ASSERT_TRUE(seen[readying].HasEntry);
      ASSERT_TRUE(seen[readying].Entry.Data.ReadyingVoid.has_value());
      EXPECT_EQ(seen[readying].Entry.Data.ReadyingVoid->Sales, 1);
      EXPECT_FALSE(seen[readying].Entry.Data.ReadyingVoidTold);
      from = readying;
    }
    EXPECT_EQ(seen[guarded].Flushes - seen[from].Flushes, 1) << "commands: " << commands;
    ASSERT_TRUE(seen[guarded].HasEntry);
    EXPECT_EQ(seen[guarded].Entry.State, TSentReceiptState::srsSent);
    if (c.guarded == 60) {
      EXPECT_TRUE(seen[guarded].Entry.Data.FileCancelSent);
    }
    thread.reset();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
