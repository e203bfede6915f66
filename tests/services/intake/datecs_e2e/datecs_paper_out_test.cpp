// The paper runs out while the program's receipt is open on a Datecs
// register, on the real route (the scan thread, the Datecs device object
// over loopback TCP, the emulator), on registers that void a receipt
// without paper and on those that refuse the void then (a void prints its
// lines). The receipt open at the attempt's place as the program left it is
// its own whatever the register refused meanwhile: never answered
// "interrupted"; once the paper is back the program voids it and sends the
// file again, printed once with its own numbers.
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::WriteFileBytes;

class DatecsPaperOutTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // The paper runs out with the answer to that execution of that command,
  // and stays out for a few looks.
  void PaperOutForLong(bool AVoidNeedsPaper) {
    struct Case {
      const char* name;
      int command;
      int nth;
    };
    const Case cases[] = {
        {"with the open's answer", 48, 1},
        {"with the first sale's answer", 49, 1},
        {"with the payment's answer", 53, 1},
        {"with the read before the close", 76, 2},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Afresh();
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().voidNeedsPaper = AVoidNeedsPaper;
        d.state().faultAfterCommand = c.command;
        d.state().faultAfterCount = c.nth;
      });
      WriteFileBytes(scan / "a.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "a.txt");
      Passes(5);
      EXPECT_EQ(Answer("a.txt"), "(no answer)");
      EXPECT_EQ(StateOnDisk(key), "REPARABIL");
      EXPECT_TRUE(Closed().empty());
      // Its own receipt left open only where the register refuses the void.
      EXPECT_EQ(State([](auto& s) { return s.fiscalReceiptOpen; }), AVoidNeedsPaper);
      State([](auto& s) { return s.endOfPaper = false; });
      WriteFileBytes(scan / "b.txt", kReceipt);
      Passes(4);
      EXPECT_EQ(Answer("a.txt"), kPrinted);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u) << Answer("b.txt");
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
      EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    }
  }
};

TEST_F(DatecsPaperOutTest, OnARegisterThatVoidsWithoutPaperPrintedOnceWhenItIsBack) { PaperOutForLong(false); }

TEST_F(DatecsPaperOutTest, OnARegisterThatRefusesTheVoidWithoutPaperPrintedOnceWhenItIsBack) {
  PaperOutForLong(true);
}

// A file whose first attempt the program voided with nothing issued (the
// register silent from the payment on, its receipt voided at the next look),
// sent again; the paper runs out with its sale's answer. On either register, once the paper is back it prints once:
// the void for the paper, refused while it was out or not, is no second
// attempt.
TEST_F(DatecsPaperOutTest, AfterAnAttemptThatIssuedNothingAVoidForThePaperIsNoSecondAttempt) {
  for (const bool voidNeedsPaper : {false, true}) {
    SCOPED_TRACE(voidNeedsPaper ? "a register that refuses the void without paper" : "one that voids without it");
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().voidNeedsPaper = voidNeedsPaper;
      d.setFaultAt(53, testsupport::DatecsFault::Silence, -1);
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    emu_.clearFaults();
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().faultAfterCommand = 49;
      d.state().faultAfterCount = 1;
    });
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_TRUE(Closed().empty());
    EXPECT_EQ(State([](auto& s) { return s.fiscalReceiptOpen; }), voidNeedsPaper);
    State([](auto& s) { return s.endOfPaper = false; });
    Passes(4);
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("a.txt");
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    // The event log's account of each check of the held file gives only
    // what was read of the register.
    const std::string log = testsupport::ReadFileBytes(prog / "GeneralLog.txt");
    EXPECT_NE(log.find("Scanare bonuri: verificare pe casa a bonului retinut"), std::string::npos) << log;
    EXPECT_EQ(log.find("acum: 0 (Z 0)"), std::string::npos) << log;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
