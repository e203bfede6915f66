// The read of the receipt before its close on the Daisy register, through
// the device and the register emulator: the close (56) goes out as the very
// next frame after the fiscal transaction (76) that showed the receipt open
// holding the whole file, nothing between them but that one exchange,
// whatever the file holds (its own payments or the one the program adds, a
// buyer's code, texts), with the fiscal QR on or off, and after a sale that
// went out twice. A close carried out is printed, whatever state of the
// register its answer carries.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include <string>
#include <vector>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

// The data of an answer frame as the register wrote it: between its SEQ
// and CMD and the status separator.
std::string AnswerData(const testsupport::daisy::Bytes& AAnswer) {
  if (AAnswer.size() < 5 || AAnswer[0] != testsupport::daisy::kSoh) return std::string();
  std::size_t end = 4;
  while (end < AAnswer.size() && AAnswer[end] != testsupport::daisy::kStatusSeparator) ++end;
  return testsupport::daisy::FromCp1250(AAnswer.data() + 4, end - 4);
}

class DaisyCloseReadTest : public DaisyReceiptDeviceTest {};

TEST_F(DaisyCloseReadTest, TheCloseFollowsTheReadOfTheWholeReceiptWithNothingBetween) {
  Connect();
  const QString sale = QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc");
  const QString other = QStringLiteral("S,1,______,_,__;Paine;2.50;1;1;1;A;0;0;buc");
  struct Case {
    const char* name;
    QStringList lines;
    bool qr;
    bool sentTwice;  // the first sale's answer lost once: it goes out again
    std::string read;  // the fiscal transaction read right before the close
  };
  const Case cases[] = {
      {"its own payment", {sale, QStringLiteral("T,1,______,_,__;0;10.00;;;;")}, false, false, "1,1,10.00"},
      {"the payment the program adds", {sale, other}, false, false, "1,2,12.50"},
      {"a buyer's code and a text",
       {QStringLiteral("K,1,______,_,__;RO123"), sale, QStringLiteral("P,1,______,_,__;Multumim;;"),
        QStringLiteral("T,1,______,_,__;1;10.00;;;;")},
       false, false, "1,1,10.00"},
      {"the fiscal QR on", {sale, other, QStringLiteral("T,1,______,_,__;0;;;;;")}, true, false, "1,2,12.50"},
      {"a sale sent twice", {sale, other}, false, true, "1,2,12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FStore.SetSetting(QStringLiteral("PrintQr"), c.qr ? QStringLiteral("1") : QStringLiteral("0"));
    State([](DaisyDeviceState& s) {
      s.logoHeight = 120;  // room for the QR
      s.fiscalReceiptOpen = false;
      s.receiptLines.clear();
      s.receiptItems.clear();
    });
    if (c.sentTwice) FEmulator.addCommandFault(58, DaisyFault::AnswerLost(), 1);
    FEmulator.clearLog();
    const int closedBefore = Get([](DaisyDeviceState& s) { return static_cast<int>(s.closedReceipts.size()); });
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = FDevice.ProcessReceiptFile(WriteFile("bon.txt", c.lines), info);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_TRUE(info.FiscalPrinted);
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return static_cast<int>(s.closedReceipts.size()); }), closedBefore + 1);
    const std::vector<DaisyFrame> frames = FEmulator.frames();
    std::size_t close = 0;
    while (close < frames.size() && frames[close].cmd != 56) ++close;
    ASSERT_LT(close, frames.size());
    ASSERT_GT(close, 0u);
    // One close; the frame right before it is the read of the whole receipt.
    for (std::size_t i = close + 1; i < frames.size(); ++i) EXPECT_NE(frames[i].cmd, 56);
    EXPECT_EQ(frames[close - 1].cmd, 76);
    EXPECT_EQ(frames[close - 1].outcome, DaisyFrame::Outcome::Executed);
    EXPECT_EQ(AnswerData(frames[close - 1].answer), c.read);
  }
}

// The close carried out with a state of the register in its own answer
// (the paper running out on it, or another status bit): printed, with its
// own numbers, at once; nothing cancelled, nothing left to judge later.
TEST_F(DaisyCloseReadTest, ACloseCarriedOutWithAStateBesideItIsPrinted) {
  Connect();
  const QStringList file{QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc"),
                         QStringLiteral("T,1,______,_,__;0;10.00;;;;")};
  struct Case {
    const char* name;
    int byte;
    int bit;
  };
  const Case cases[] = {
      {"the paper running out", 2, 0},
      {"the paper near its end", 2, 1},
      {"the printing mechanism failing", 0, 4},
      {"the journal nearly full", 2, 4},
  };
  int receipt = 41;
  int document = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([&](DaisyDeviceState& s) { s.status.set(c.byte, c.bit, false); });
    OnceAfter(56, [&c](DaisyDeviceState& s) { s.status.set(c.byte, c.bit, true); });
    FEmulator.clearLog();
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = FDevice.ProcessReceiptFile(WriteFile("bon.txt", file), info);
    EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_TRUE(info.Ok);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_TRUE(info.FiscalPrinted);
    EXPECT_EQ(info.AfterLastBillNumber, ++receipt);
    EXPECT_EQ(info.AfterBillCount, ++document);
    EXPECT_EQ(info.ZNumber, 7);
    EXPECT_EQ(Count("130 "), 0);
    State([&](DaisyDeviceState& s) { s.status.set(c.byte, c.bit, false); });
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
