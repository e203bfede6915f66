// A hiccup of the Daisy register inside the receipt is the register's state,
// not a failure of the file, on the real route (the scan thread, the
// post-processing, the device object, the register emulator on a
// pseudo-terminal): an answer lost or garbled, or a few frames not heard, at
// the open, a sale or the payment, then the program's own cancel: the
// receipt is sent again and printed once, never answered "the register does
// not answer". A register silent with the program's receipt open leaves the
// outcome to its word: the cashier closing that receipt meanwhile never
// makes the file print twice. An open the register never carried out owns
// no receipt: one the cashier opens at the till afterwards is never voided.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::kDaisyUntilCleared;

// Two sales: 2 x 5.00 "Apa plata" and 3.50 "Paine" (13.50).
const std::string kTwoSales =
    "S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc\r\nS,1,______,_,__;Paine;3.50;1;1;1;A;0;0;buc\r\n"
    "T,1,______,_,__;0;;;;;\r\n";
constexpr std::int64_t kTwoSalesHundredths = 1350;

enum class THiccup { AnswerLost, AnswerGarbled, NotHeard };

const char* HiccupName(THiccup AHiccup) {
  switch (AHiccup) {
    case THiccup::AnswerLost: return "its answer lost";
    case THiccup::AnswerGarbled: return "its answer garbled";
    case THiccup::NotHeard: return "not heard";
  }
  return "?";
}

class DaisyHiccupTest : public DaisyIntakeTest {
 protected:
  // The hiccup at the command: carried out with every answer to it lost
  // (each send of it, a time-out), carried out with its answer garbled, or
  // every send of it refused by the link (never carried out); the register
  // answers what follows.
  void Hiccup(std::uint8_t ACommand, THiccup AHiccup) {
    switch (AHiccup) {
      case THiccup::AnswerLost: FEmulator.addCommandFault(ACommand, DaisyFault::AnswerLost(), 3); break;
      case THiccup::AnswerGarbled: FEmulator.addCommandFault(ACommand, DaisyFault::AnswerLost(true), 1); break;
      case THiccup::NotHeard: FEmulator.addCommandFault(ACommand, DaisyFault::Nak(), 3); break;
    }
  }
  int Executions(std::uint8_t ACommand) { return FEmulator.executions(ACommand); }
};

// The filed case: a hiccup at the open, a sale or the payment, the
// program's cancel confirmed by the register. Sent again once the register
// answers, printed once with its own number, the file behind it next;
// never answered failed.
TEST_F(DaisyHiccupTest, AHiccupInsideTheReceiptIsSentAgainAndPrintedOnce) {
  Connect();
  for (const std::uint8_t command : {48, 58, 53}) {
    for (const THiccup hiccup : {THiccup::AnswerLost, THiccup::AnswerGarbled, THiccup::NotHeard}) {
      SCOPED_TRACE(testing::Message() << "at " << int(command) << ", " << HiccupName(hiccup));
      FreshRegister();
      StartAfresh();
      Hiccup(command, hiccup);
      WriteFileBytes(scan / "bon1.txt", kReceipt);
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(1);
      EXPECT_EQ(Printed(), 0);
      EXPECT_FALSE(Open());
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon1.txt"));
      EXPECT_EQ(thread->PendingFile(), Q(scan / "bon1.txt"));
      Passes(3);
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(Compatible("bon1.txt"), kPrinted42);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon1.txt"));
      EXPECT_FALSE(fs::exists(scan / "BonERR" / "bon1.txt"));
      EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon2.txt");
      EXPECT_EQ(Printed(kOtherHundredths), 1);
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    }
  }
}

// The filed case: the register falls silent with the program's receipt
// open, its cancel not heard; the cashier closes that receipt at the till
// and the sales program, seeing no answer, drops the file again. Held
// until the register answers, then judged by that receipt: every sale of
// the file on it, printed with its number; the first sale only, the
// program's receipt closed partly, "interrupted". Never printed twice,
// never answered failed.
TEST_F(DaisyHiccupTest, SilentWithItsReceiptOpenClosedAtTheTillAndDroppedAgainPrintsOnce) {
  Connect();
  struct Case {
    const char* name;
    std::uint8_t silentAfter;  // the register not heard after this command
    int execution;
    bool whole;
  };
  const Case cases[] = {{"silent from the payment on", 58, 2, true},
                        {"silent from the second sale on", 58, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    NotHeardAfter(c.silentAfter, c.execution);
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    EXPECT_TRUE(Open());
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    Passes(2);  // still not heard: held, nothing answered
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
    RenameOver("bon.txt", kTwoSales);
    RegisterBack();
    Passes(3);
    EXPECT_EQ(Executions(48), 1);
    EXPECT_EQ(LastReceipt(), 42);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Printed(kTwoSalesHundredths), c.whole ? 1 : 0);
    EXPECT_EQ(Printed(1000), c.whole ? 0 : 1);
    const std::string answer = Compatible("bon.txt");
    if (c.whole) {
      EXPECT_EQ(answer, kPrinted42);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    } else {
      EXPECT_EQ(answer, intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    }
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The filed case: the file's open not carried out (not heard) or carried
// out with its answer lost and voided by the program, or its close not
// carried out (not heard) and the receipt voided by the program; then the
// cashier opens a receipt at the till and the next file comes. The register
// showed nothing of the file left open or issued: the cashier's receipt is
// never voided, the files wait for it, and once the cashier closes it they
// print once each, with their own numbers.
TEST_F(DaisyHiccupTest, AReceiptOpenedAtTheTillAfterAnAttemptThatLeftNothingIsNeverVoided) {
  Connect();
  const std::pair<std::uint8_t, THiccup> hiccups[] = {
      {48, THiccup::NotHeard}, {48, THiccup::AnswerGarbled}, {56, THiccup::NotHeard}};
  for (const auto& [command, hiccup] : hiccups) {
    SCOPED_TRACE(testing::Message() << "at " << int(command) << ", " << HiccupName(hiccup));
    FreshRegister();
    StartAfresh();
    Hiccup(command, hiccup);
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    Passes(1);
    const int cancels = Cancels();
    EXPECT_FALSE(Open());
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.openReceiptByHand());
      s.sellByHand("MERE", 700);
    });
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(4);
    EXPECT_EQ(Cancels(), cancels);
    EXPECT_TRUE(Open());
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptItems.size(); }), 1u);
    EXPECT_EQ(LastReceipt(), 41);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon1.txt"));
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon2.txt"));
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
    Passes(4);
    EXPECT_EQ(Cancels(), cancels);
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(Compatible("bon1.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon1.txt");
    EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=44\r\n", 0), 0u) << Compatible("bon2.txt");
    // The cashier's receipt was printed as rung.
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.journal.at(0).total; }), 700);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// Cash put into the drawer, its answer lost, while running or with a stop
// after it: no receipt counter tells whether it was carried out, so it is
// never sent again (the drawer would count it twice). Answered
// "interrupted"; the next file goes on.
TEST_F(DaisyHiccupTest, CashInOfUnknownOutcomeIsNeverSentAgain) {
  Connect();
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a stop" : "while running");
    FreshRegister();
    StartAfresh();
    Hiccup(70, THiccup::AnswerLost);
    WriteFileBytes(scan / "bon1.txt", "I^1000\r\n");
    Passes(1);
    if (restart) Start();
    WriteFileBytes(scan / "bon2.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Executions(70), 1);
    EXPECT_EQ(Get([](testsupport::DaisyDeviceState& s) { return s.cashIn; }), 1000);
    EXPECT_EQ(Compatible("bon1.txt").rfind("BONOK=0", 0), 0u) << Compatible("bon1.txt");
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon1.txt"));
    // The cash slip took a document number of its own.
    EXPECT_EQ(Compatible("bon2.txt"), "BONOK=1\r\nNRBON=42\r\nNRDOC=102\r\nNRZ=7");
  }
}

// Cash put into the drawer by a file ahead of its receipt, then a hiccup at
// the receipt's sale: the cash went in, and no receipt counter tells it.
// The file is never sent again (the drawer would count it twice): answered
// "interrupted", the next file goes on.
TEST_F(DaisyHiccupTest, CashInAheadOfAReceiptCutInsideItIsNeverSentAgain) {
  Connect();
  StartAfresh();
  Hiccup(58, THiccup::AnswerLost);
  WriteFileBytes(scan / "bon1.txt", "I^1000\r\nS^Apa plata^500^2000^buc^A^1\r\nP^1^1000\r\n");
  Passes(1);
  WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
  Passes(4);
  EXPECT_EQ(Executions(70), 1);
  EXPECT_EQ(Get([](testsupport::DaisyDeviceState& s) { return s.cashIn; }), 1000);
  EXPECT_EQ(Compatible("bon1.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNoReceiptCounter));
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon1.txt"));
  EXPECT_EQ(Printed(), 0);
  EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon2.txt");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
