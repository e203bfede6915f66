// The numbers a printed receipt is answered with on a Daisy register, on
// the real route (the scan thread, the post-processing, the device object,
// the register emulator on a pseudo-terminal): they are the receipt's own,
// read at its place while it was open and from its close's answer, never
// counters a report at the till moved before its open or right after its
// close.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;

class DaisyReceiptNumbersTest : public DaisyIntakeTest {};

// A Z report printed at the till between the program's counters read and
// its open, or right after its close (before the close's answer leaves the
// register), or an X report there: printed once, answered with the
// receipt's own number, document and Z period. The register as set up:
// last receipt 41, 100 documents, Z 6; a report takes a document number.
TEST_F(DaisyReceiptNumbersTest, AReportAtTheTillMovesNoNumberOfThePrintedAnswer) {
  Connect();
  struct Case {
    const char* name;
    bool beforeOpen;  // else right after the close
    bool z;           // else an X report
    std::string answer;
  };
  const Case cases[] = {
      {"a Z before the open", true, true, "BONOK=1\r\nNRBON=42\r\nNRDOC=102\r\nNRZ=8"},
      {"a Z right after the close", false, true, "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7"},
      {"an X before the open", true, false, "BONOK=1\r\nNRBON=42\r\nNRDOC=102\r\nNRZ=7"},
      {"an X right after the close", false, false, "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    const auto report = [z = c.z](DaisyDeviceState& s) {
      ASSERT_TRUE(z ? s.zReportByHand() : s.xReportByHand());
    };
    if (c.beforeOpen)
      BeforeCommand(48, 1, report);
    else
      OnceAfter(56, report);
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(3);
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(Compatible("bon.txt"), c.answer);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
