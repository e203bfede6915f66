// The flushes to disk a receipt's frames wait for. Only two marks of the
// journal must be on the disk before a frame goes: the receipt sent, before
// its first frame, and its close sent, before the close (56). The other
// marks of the attempt (its place, its first sale answered) are kept at once
// for a stop of the program, with no flush: no other frame waits for one.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include "platform/fresh_file.h"

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using TScanStep = TFolderScanThread::TScanStep;

// One frame the register took: its command, the flushes the scan had made
// by then, and the entry of the receipt as a program started at that
// moment would read it.
struct TFrameSeen {
  int Command = 0;
  int Flushes = 0;
  TSentReceipt Entry;
  bool HasEntry = false;
};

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
                       TFrameSeen seen{command, flushes.load()};
                       TSentReceiptsJournal journal(Q(prog / "bonuri_trimise.txt"));
                       journal.Load();
                       seen.HasEntry = journal.TryFind(AKey, seen.Entry);
                       frames.push_back(seen);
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
  std::size_t close = seen.size();
  for (std::size_t i = sentAt; i < seen.size(); ++i)
    if (seen[i].Command == 56) {
      close = i;
      break;
    }
  ASSERT_GT(sentAt, countersFrom) << "the counters are read before the receipt is sent";
  ASSERT_LT(sentAt, close);
  // The flushes each frame from the counters' read to the close waited for,
  // and those expected: the sent mark's (its file and its folder) before
  // the first frame after it, the close sent's before the 56, none else.
  std::vector<int> waited;
  std::vector<int> expected;
  std::ostringstream commands;
  for (std::size_t i = countersFrom; i <= close; ++i) {
    waited.push_back(seen[i].Flushes - (i == 0 ? 0 : seen[i - 1].Flushes));
    expected.push_back(i == sentAt || i == close ? 2 : 0);
    commands << seen[i].Command << ' ';
  }
  EXPECT_EQ(waited, expected) << "commands: " << commands.str();

  // The marks as a program started at each frame would find them: sent
  // from the first frame on; the place from the first sale on, the sale
  // answered from the payment on, with no flush of their own; the close
  // sent on the disk at the 56.
  int payment = 0;
  for (std::size_t i = sentAt; i <= close; ++i) {
    const TFrameSeen& f = seen[i];
    SCOPED_TRACE(testing::Message() << "frame " << i << ", command " << f.Command);
    ASSERT_TRUE(f.HasEntry);
    EXPECT_EQ(f.Entry.State, TSentReceiptState::srsSent);
    if (f.Command == 58) EXPECT_TRUE(f.Entry.Data.Opened.has_value());
    if (f.Command == 53) {
      ++payment;
      EXPECT_TRUE(f.Entry.Data.SaleAnswered);
      ASSERT_TRUE(f.Entry.Data.Opened.has_value());
      EXPECT_EQ(f.Entry.Data.Opened->LastReceiptNumber, 42);
    }
    EXPECT_EQ(f.Entry.Data.Reach == TReceiptAttemptStage::rasCloseSent, i == close);
  }
  EXPECT_EQ(payment, 1);
  EXPECT_FALSE(fs::exists(prog / "bonuri_trimise.txt.pasi")) << "the journal holds every mark once answered";
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
