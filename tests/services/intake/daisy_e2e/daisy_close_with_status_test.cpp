// A close the Daisy register carried out with a state of its own beside it
// (the paper running out on it, or another status bit), on the real route
// (the scan thread, the post-processing, the device object, the register
// emulator on a pseudo-terminal): the receipt is printed, once, answered
// printed with its own numbers, never taken for the cashier's; the next
// file waits for the register's state and prints after it.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <functional>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDeviceState;
using testsupport::DaisyStatusBytes;

class DaisyCloseWithStatusTest : public DaisyIntakeTest {
 protected:
  std::string AnswerOf(const std::string& AName) {
    const fs::path file = shop / "Raspuns" / AName;
    return fs::exists(file) ? ReadFileBytes(file) : std::string();
  }
};

TEST_F(DaisyCloseWithStatusTest, ACloseCarriedOutIsPrintedWhateverStatusComesBesideIt) {
  Connect();
  struct Case {
    const char* name;
    std::function<void(DaisyStatusBytes&, bool)> bit;
    bool holdsTheNext;  // the register refuses receipts while it stands
  };
  const Case cases[] = {
      {"the paper running out", [](DaisyStatusBytes& s, bool on) { s.paperEnd(on); }, true},
      {"the paper near its end", [](DaisyStatusBytes& s, bool on) { s.set(2, 1, on); }, false},
      {"the printing mechanism failing", [](DaisyStatusBytes& s, bool on) { s.set(0, 4, on); }, true},
      {"the journal nearly full", [](DaisyStatusBytes& s, bool on) { s.set(2, 4, on); }, false},
  };
  for (const bool voidNeedsPaper : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (voidNeedsPaper ? ", voids refused without paper" : ""));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) { s.voidNeedsPaper = voidNeedsPaper; });
      // Carried out, and the state stands in the close's own answer.
      OnceAfter(56, [&c](DaisyDeviceState& s) { c.bit(s.status, true); });
      WriteFileBytes(scan / "bon.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "bon.txt");
      Passes(2);
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(AnswerOf("bon.txt"), kPrinted42);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
      EXPECT_EQ(Cancels(), 0);
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(2);
      if (c.holdsTheNext) {
        EXPECT_EQ(AnswerOf("bon2.txt"), "");
        EXPECT_EQ(Printed(kOtherHundredths), 0);
      }
      State([&c](DaisyDeviceState& s) { c.bit(s.status, false); });
      Passes(2);
      EXPECT_EQ(AnswerOf("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << AnswerOf("bon2.txt");
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(Printed(kOtherHundredths), 1);
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
