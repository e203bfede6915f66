// Figures the program cannot reckon exactly (a price, a line's price times
// quantity, or the receipt's sum past its money type), on the real route
// (the scan thread, the Daisy device object, the register emulator on a
// pseudo-terminal) and as the local API checks a job's lines: refused with
// the file's content checks, answered failed naming the line, nothing of
// it sent to the register; the queue goes on.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;

TEST_F(DaisyIntakeTest, FiguresPastTheMoneyTypeAreAnsweredFailedNamingTheLineOnTheFileAndTheApiRoutes) {
  struct TRow {
    const char* What;
    std::string Line;  // the offending line
    std::string Before;  // lines before it
  };
  const std::string pay = "T,1,______,_,__;0;;;;;\r\n";
  const TRow rows[] = {
      {"a price", "S,1,______,_,__;Apa;1000000000000000.00;1;1;1;A;0;0;buc", ""},
      {"price times quantity", "S,1,______,_,__;Apa;10000000000000.00;1000;1;1;A;0;0;buc", ""},
      {"the receipt's sum", "S,1,______,_,__;Ceai;500000000000000.00;1;1;1;A;0;0;buc",
       "S,1,______,_,__;Apa;500000000000000.00;1;1;1;A;0;0;buc\r\n"},
  };
  Connect();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    FreshRegister();
    StartAfresh();
    const std::string content = row.Before + row.Line + "\r\n" + pay;
    // The API's check of a job's lines.
    const TFiscalOperationResult checked =
        FDevice.ValidateReceiptLines(Q(content).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    EXPECT_FALSE(checked.Success);
    EXPECT_EQ(checked.ErrorCode, QStringLiteral("INVALID_RECEIPT"));
    EXPECT_TRUE(checked.ErrorMessage.contains(Q(row.Line))) << checked.ErrorMessage.toStdString();
    // The file route.
    WriteFileBytes(scan / "mare.txt", content);
    WriteFileBytes(scan / "urm.txt", kReceipt);
    Passes(3);
    const std::string answer = Compatible("mare.txt");
    EXPECT_EQ(answer.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=", 0), 0u) << answer;
    EXPECT_NE(answer.find(row.Line), std::string::npos) << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "mare.txt"));
    EXPECT_EQ(FEmulator.executions(48), 1) << "only the next file's receipt opened";
    EXPECT_EQ(Compatible("urm.txt"), kPrinted42);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
