// The flushes to disk a receipt's frames wait for. Only two marks of the
// journal must be on the disk before a frame goes: the receipt sent, before
// its first frame, and its close sent, before the receipt is read for its
// close (76), so that the close (56) follows that read at once. The other
// marks of the attempt (its place, its first sale answered) are kept at once
// for a stop of the program, with no flush: no other frame waits for one.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"
#include "tests/services/intake/frame_flushes.h"

#include "platform/fresh_file.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using TScanStep = TFolderScanThread::TScanStep;
using intaketest::TFrameSeen;

class DaisyFlushTest : public DaisyIntakeTest {
 protected:
  ~DaisyFlushTest() override { platform::SetSyncHookForBenchmarks(nullptr); }

  // Every command the register serves records its frame before it is
  // carried out.
  void RecordFrames(const QString& AKey) {
    FEmulator.withDevice([&](testsupport::DaisyDevice& d) {
      for (int command = 0; command < 256; ++command) {
        testsupport::DaisyHandler inner = d.handler(static_cast<std::uint8_t>(command));
        if (!inner) continue;
        d.setHandler(static_cast<std::uint8_t>(command),
                     [this, inner, command, AKey](const testsupport::DaisyFrame& f, testsupport::DaisyDeviceState& s) {
                       frames.push_back(
                           intaketest::SeeFrame(command, flushes.load(), prog / "bonuri_trimise.txt", AKey));
                       return inner(f, s);
                     });
      }
    });
  }
  std::vector<TFrameSeen> Frames() {
    return FEmulator.withDevice([&](testsupport::DaisyDevice&) { return frames; });
  }

  std::atomic<int> flushes{0};
  std::vector<TFrameSeen> frames;  // under the emulator's lock
};

TEST_F(DaisyFlushTest, OnlyTheFirstFrameAndTheCloseWaitForAFlush) {
  Connect();
  Start();
  WriteFileBytes(scan / "bon1.txt", kTwoSales);
  const QString key = intaketest::FileKey(scan / "bon1.txt");
  RecordFrames(key);
  // The flushes the scan thread (here the test's own) waits for; those of
  // other threads hold no frame back.
  const std::thread::id scanning = std::this_thread::get_id();
  platform::SetSyncHookForBenchmarks([this, scanning] {
    if (std::this_thread::get_id() == scanning) ++flushes;
  });
  std::size_t countersFrom = 0;
  std::size_t sentAt = 0;
  thread->SetStepHookForTests([&](TScanStep AStep, const QString&) {
    if (AStep == TScanStep::ssBeforeCounters) countersFrom = Frames().size();
    if (AStep == TScanStep::ssJournalWritten) sentAt = Frames().size();
  });
  Passes(2);
  platform::SetSyncHookForBenchmarks(nullptr);
  ASSERT_EQ(Compatible("bon1.txt"), kPrinted42);
  EXPECT_EQ(Printed(kTwoSalesHundredths), 1);

  const std::vector<TFrameSeen> seen = Frames();
  intaketest::TFlushesWaited flushed;
  ASSERT_NO_FATAL_FAILURE(intaketest::ExpectFlushesBeforeTheClose(seen, countersFrom, sentAt, flushed));
  const std::size_t close = flushed.Close;

  // The marks as a program started at each frame would find them: sent
  // from the first frame on; the place from the first sale on, the sale
  // answered from the payment on, with no flush of their own; the close
  // sent on the disk from the read before the close on.
  int payment = 0;
  for (std::size_t i = sentAt; i <= close; ++i) {
    const TFrameSeen& f = seen[i];
    SCOPED_TRACE(testing::Message() << "frame " << i << ", command " << f.Command);
    ASSERT_TRUE(f.HasEntry);
    EXPECT_EQ(f.Entry.State, TSentReceiptState::srsSent);
    if (f.Command == 58) {
      EXPECT_TRUE(f.Entry.Data.Opened.has_value());
    }
    if (f.Command == 53) {
      ++payment;
      EXPECT_TRUE(f.Entry.Data.SaleAnswered);
      ASSERT_TRUE(f.Entry.Data.Opened.has_value());
      EXPECT_EQ(f.Entry.Data.Opened->LastReceiptNumber, 42);
    }
    EXPECT_EQ(f.Entry.Data.Reach == TReceiptAttemptStage::rasCloseSent, i >= flushed.CloseRead);
  }
  EXPECT_EQ(payment, 1);
  EXPECT_FALSE(fs::exists(prog / "bonuri_trimise.txt.pasi")) << "the journal holds every mark once answered";
}

// The cashier sells on the program's receipt right before its read before
// the close: the read shows sales the file does not have, and the close
// never goes out. The close sent, on the disk before that read, is taken
// back at once: from the next frame on a start never finds it, and the
// receipt, hers now, is left open.
TEST_F(DaisyFlushTest, TheCloseSentIsTakenBackWhenTheReadBeforeItStopsTheClose) {
  Connect();
  Start();
  WriteFileBytes(scan / "bon1.txt", kTwoSales);
  const QString key = intaketest::FileKey(scan / "bon1.txt");
  RecordFrames(key);
  BeforeCommand(76, 1, [](testsupport::DaisyDeviceState& s) { ASSERT_TRUE(s.sellByHand("MERE", 700)); });
  Passes(1);
  EXPECT_EQ(FEmulator.executions(56), 0) << "closed by the program";
  EXPECT_TRUE(Open()) << "her receipt voided or closed";
  const std::vector<TFrameSeen> seen = Frames();
  std::size_t read = seen.size();
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (seen[i].Command == 76) read = i;
  ASSERT_LT(read + 1, seen.size()) << "no frame after the read before the close";
  ASSERT_TRUE(seen[read].HasEntry);
  EXPECT_EQ(seen[read].Entry.Data.Reach, TReceiptAttemptStage::rasCloseSent) << "marked before the read";
  for (std::size_t i = read + 1; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i << ", command " << seen[i].Command);
    if (seen[i].HasEntry) EXPECT_NE(seen[i].Entry.Data.Reach, TReceiptAttemptStage::rasCloseSent);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
