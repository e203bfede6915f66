// The paper runs out while the program's receipt is open on a Daisy
// register, on the real route (the scan thread, the post-processing, the
// device object, the register emulator on a pseudo-terminal), on registers
// that void a receipt without paper and on those that refuse the void then
// (a void prints its lines). The receipt open at the attempt's place, as
// the program left it, is the program's own whatever the register refused
// meanwhile: it is never answered "interrupted"; once the paper is back the
// program voids it and sends the file again, printed once.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <cstdint>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDeviceState;

class DaisyPaperOutTest;

// Where the paper runs out: before that execution (from the pass's start)
// of that command.
struct TPaperOutAt {
  const char* Name;
  std::uint8_t Command;
  int Execution;
};

class DaisyPaperOutTest : public DaisyIntakeTest {
 public:
  void RunPaperOut(const TPaperOutAt& AAt, bool AVoidNeedsPaper, bool ARestart) {
    SCOPED_TRACE(testing::Message() << AAt.Name << (ARestart ? ", a restart while it is out" : ""));
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidNeedsPaper = AVoidNeedsPaper; });
    BeforeCommand(AAt.Command, AAt.Execution, [](DaisyDeviceState& s) { s.status.paperEnd(true); });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(3);
    if (ARestart) Start();
    Passes(3);
    EXPECT_EQ(Printed(), 0);
    EXPECT_EQ(AnswerOf("bon.txt"), "");
    EXPECT_TRUE(fs::exists(scan / "bon.txt"));
    // Its own receipt left open only where the register refuses the void.
    EXPECT_EQ(Open(), AVoidNeedsPaper && AAt.Command != 48);
    // The attempts that ended with nothing issued, as its entry keeps them
    // when it goes to the register again.
    int emptyAtSend = -1;
    thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString& APath) {
      if (AStep == TFolderScanThread::TScanStep::ssBeforeDevice && APath.endsWith(QStringLiteral("/bon.txt")))
        emptyAtSend = EmptyAttemptsOnDisk(key);
    });
    State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(4);
    EXPECT_EQ(Printed(), 1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(AnswerOf("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << AnswerOf("bon.txt");
    EXPECT_EQ(AnswerOf("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << AnswerOf("bon2.txt");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    // The void for the register's state is not among its attempts (a
    // restart forgets why the receipt was left open, and counts it).
    if (!ARestart) EXPECT_EQ(emptyAtSend, 0);
  }

 protected:
  // The file's attempts that ended with nothing issued, as its entry keeps
  // them.
  int EmptyAttemptsOnDisk(const QString& AKey) {
    TSentReceiptsJournal journal(intaketest::PathText(prog / "bonuri_trimise.txt"));
    journal.Load();
    TSentReceipt entry;
    return journal.TryFind(AKey, entry) ? entry.Data.EmptyAttempts : -1;
  }
  // The answer under that name; empty while there is none.
  std::string AnswerOf(const std::string& AName) {
    const fs::path file = shop / "Raspuns" / AName;
    return fs::exists(file) ? ReadFileBytes(file) : std::string();
  }
};

// The frames of the receipt from its open to the read before its close:
// the open (48), its place (110, 113: the scan thread's own reads and the
// readiness come first), the sale (58), the payment (53), the read before
// the close (76).
const TPaperOutAt kPaperOutFrames[] = {
    {"at the open", 48, 1},          {"at the place's day counters", 110, 2},
    {"at the place's last receipt", 113, 3}, {"at the sale", 58, 1},
    {"at the payment", 53, 1},       {"at the read before the close", 76, 1},
};

// Paper out for many looks at every frame from the open to the read before
// the close: never answered, nothing printed while the paper is out, and
// on a register that refuses the void without paper the program's receipt
// stays open as it left it (running, or across a restart); once the paper
// is back, printed once with its own number, the next file after it.
void PaperOutForLong(DaisyPaperOutTest& ATest, bool AVoidNeedsPaper) {
  for (const TPaperOutAt& at : kPaperOutFrames) {
    for (const bool restart : {false, true}) {
      // A restart while the paper is out, at the sale.
      if (restart && (at.Command != 58 || !AVoidNeedsPaper)) continue;
      ATest.RunPaperOut(at, AVoidNeedsPaper, restart);
    }
  }
}

TEST_F(DaisyPaperOutTest, OnARegisterThatVoidsWithoutPaperPrintedOnceWhenItIsBack) {
  Connect();
  PaperOutForLong(*this, false);
}

TEST_F(DaisyPaperOutTest, OnARegisterThatRefusesTheVoidWithoutPaperPrintedOnceWhenItIsBack) {
  Connect();
  PaperOutForLong(*this, true);
}

// A file whose first attempt the program voided with nothing issued (the
// payment's answer never came), sent again; the paper runs out right before
// its payment. On either register, once the paper is back it prints once:
// the void for the paper, refused while it was out or not, is no second
// attempt.
TEST_F(DaisyPaperOutTest, AfterAnAttemptThatIssuedNothingAVoidForThePaperIsNoSecondAttempt) {
  Connect();
  for (const bool voidNeedsPaper : {false, true}) {
    SCOPED_TRACE(voidNeedsPaper ? "a register that refuses the void without paper" : "one that voids without it");
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidNeedsPaper = voidNeedsPaper; });
    FEmulator.addCommandFault(53, testsupport::DaisyFault::Silence(), 4);
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    EXPECT_EQ(EmptyAttemptsOnDisk(key), 1);
    EXPECT_FALSE(Open());
    FEmulator.clearFaults();
    FreshCommands();
    BeforeCommand(53, 1, [](DaisyDeviceState& s) { s.status.paperEnd(true); });
    Passes(3);
    EXPECT_EQ(AnswerOf("bon.txt"), "");
    EXPECT_EQ(Open(), voidNeedsPaper);
    State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
    Passes(4);
    EXPECT_EQ(Printed(), 1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(AnswerOf("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << AnswerOf("bon.txt");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
