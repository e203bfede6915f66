// A close the Datecs register carried out with a state of its own beside
// it (the paper running out on it, or the cover opened), on the real route
// (the scan thread, the Datecs device object over loopback TCP, the
// emulator): the receipt is printed, once, answered printed with its own
// numbers, never taken for the cashier's; the next file waits for the
// register's state and prints after it.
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

class DatecsCloseWithStatusTest : public datecsintake::DatecsIntakeFixture {};

TEST_F(DatecsCloseWithStatusTest, ACloseCarriedOutIsPrintedWhateverStatusComesBesideIt) {
  for (const bool voidNeedsPaper : {false, true}) {
    for (const bool cover : {false, true}) {
      SCOPED_TRACE(testing::Message() << (cover ? "the cover opened" : "the paper running out") << " on the close"
                                      << (voidNeedsPaper ? ", voids refused without paper" : ""));
      Afresh();
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().voidNeedsPaper = voidNeedsPaper;
        d.state().faultAfterCommand = 56;
        d.state().faultAfterCount = 1;
        d.state().coverOpenInstead = cover;
      });
      WriteFileBytes(scan / "a.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "a.txt");
      Passes(2);
      EXPECT_EQ(Answer("a.txt"), kPrinted);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 0);
      // The next file waits while the register stands so, then prints.
      WriteFileBytes(scan / "b.txt", kReceipt);
      Passes(2);
      EXPECT_EQ(Answer("b.txt"), "(no answer)");
      State([](auto& s) {
        s.endOfPaper = false;
        return s.coverOpen = false;
      });
      Passes(2);
      EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u) << Answer("b.txt");
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
