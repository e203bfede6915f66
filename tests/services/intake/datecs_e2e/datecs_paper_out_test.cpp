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

}  // namespace VORNAK_UNITY_ID
}  // namespace
