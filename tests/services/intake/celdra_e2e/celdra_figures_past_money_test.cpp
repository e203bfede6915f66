// Figures past what the program can reckon exactly (a price or a line's
// value past its money type): the file is answered failed naming its line,
// nothing of it reaches the register, and the next file prints.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

class CeldraFiguresPastMoneyTest : public CeldraIntakeTest {};

TEST_P(CeldraFiguresPastMoneyTest, AreAnsweredFailedNamingTheLineAndNothingIsSent) {
  const std::string huge = "S,1,______,_,__;Apa;1000000000000000.00;1;1;1;A;0;0;buc";
  const std::string hugeLine = "S,1,______,_,__;Apa;10000000000000.00;1000;1;1;A;0;0;buc";
  const std::string half = "S,1,______,_,__;Apa;500000000000000.00;1;1;1;A;0;0;buc";
  const struct {
    const char* Name;
    std::string Content;
    std::string Named;  // the line the answer names
  } rows[] = {
      {"a price past the money type", huge + "\r\nT,1,______,_,__;0;;;;;\r\n", huge},
      {"a price times quantity past it", hugeLine + "\r\nT,1,______,_,__;0;;;;;\r\n", hugeLine},
      {"two lines whose sum is past it", half + "\r\n" + half + "\r\nT,1,______,_,__;0;;;;;\r\n", half},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Fresh();
    Start();
    WriteFileBytes(scan / "mare.txt", row.Content);
    Passes(3);
    ASSERT_TRUE(fs::exists(shop / "Raspuns" / "mare.txt"));
    const std::string answer = ReadFileBytes(shop / "Raspuns" / "mare.txt");
    EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(row.Named), std::string::npos) << answer;
    EXPECT_EQ(ReceiptCommandLetters(), "");
    EXPECT_EQ(Printed("Apa"), 0);

    // The queue goes on.
    WriteFileBytes(scan / "urmator.txt", "S,1,______,_,__;Paine;2.50;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;;;;;\r\n");
    Passes(3);
    ASSERT_TRUE(fs::exists(shop / "Raspuns" / "urmator.txt"));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "urmator.txt").rfind("BONOK=1\r\n", 0), 0u);
    EXPECT_EQ(Printed("Paine"), 1);
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraFiguresPastMoneyTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
