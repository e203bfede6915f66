// A receipt held back on the Daisy register is judged by the attempt's own
// receipt, on the real route (the scan thread, the post-processing, the
// device object, the register emulator on a pseudo-terminal): the first
// fiscal receipt closed after the send, read from its journal copy, against
// the sales the attempt sent. The cashier at the till during a fault never
// makes the file print twice, nor answered printed with a receipt that is
// not its own.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <memory>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::kDaisyUntilCleared;

// Three sales: 5.00 "Paine", 2.50 "Lapte", 3.00 "Cafea" (10.50).
const std::string kThreeSales =
    "S,1,______,_,__;Paine;5.00;1;1;1;A;0;0;buc\r\nS,1,______,_,__;Lapte;2.50;1;1;1;A;0;0;buc\r\n"
    "S,1,______,_,__;Cafea;3.00;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;;;;;\r\n";
constexpr std::int64_t kThreeSalesHundredths = 1050;

class DaisyFirstReceiptTest : public DaisyIntakeTest {
 protected:
  // The n-th sale (58) from now refused by the register with a syntax
  // error, the receipt left as it is; the others sold.
  void RefuseSale(int AExecution) {
    auto seen = std::make_shared<int>(0);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(58);
      d.setHandler(58, [inner, seen, AExecution](const testsupport::DaisyFrame& f, DaisyDeviceState& st) {
        if (++*seen == AExecution) return testsupport::DaisyReply::WithStatus("", st.statusNow().syntaxError());
        return inner(f, st);
      });
    });
  }
  // The frames of the cancel (130) the register received.
  int Sent130() const {
    int n = 0;
    for (const testsupport::DaisyFrame& f : FEmulator.frames()) n += f.cmd == 130 ? 1 : 0;
    return n;
  }
  // The cashier closes the receipt open at the till just before the n-th
  // status read (74) from now is answered.
  void CloseByHandAtStatus(int AExecution) {
    auto seen = std::make_shared<int>(0);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(74);
      d.setHandler(74, [inner, seen, AExecution](const testsupport::DaisyFrame& f, DaisyDeviceState& st) {
        if (++*seen == AExecution) st.closeOpenReceiptByHand();
        return inner(f, st);
      });
    });
  }

  // The file sent with the register not heard from the given point; held
  // back, nothing answered.
  void SendUnheard(const std::string& AFile, const std::function<void()>& AFault) {
    AFault();
    WriteFileBytes(scan / "bon.txt", AFile);
    Passes(1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    ASSERT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  }
};

// The register stops answering after two of the file's three sales; the
// cashier closes the program's receipt at the till with those two. Running
// or after a restart: "interrupted", never sent again; the two sales are on
// one receipt only.
TEST_F(DaisyFirstReceiptTest, TheProgramsReceiptClosedByHandWithTwoOfThreeSalesIsInterrupted) {
  Connect();
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "running");
    FreshRegister();
    StartAfresh();
    SendUnheard(kThreeSales, [this] { NotHeardAfter(58, 2); });
    EXPECT_TRUE(Open());
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
    RegisterBack();
    if (restart) Start();
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(FEmulator.executions(48), 1);
    EXPECT_EQ(LastReceipt(), 42);
    EXPECT_EQ(Printed(750), 1);
    EXPECT_EQ(Printed(kThreeSalesHundredths), 0);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The register stops answering after the file's sales, its payment never
// carried out; the cashier sells one more on the program's receipt and
// closes it at the till. The file's sales are on that receipt: never sent
// again (they would be on two receipts), answered "interrupted".
TEST_F(DaisyFirstReceiptTest, TheProgramsReceiptSoldOnAndClosedAtTheTillIsNeverSentAgain) {
  Connect();
  StartAfresh();
  SendUnheard(kThreeSales, [this] { NotHeardAfter(58, 3); });
  State([](DaisyDeviceState& s) {
    ASSERT_TRUE(s.sellByHand("BERE", 450));
    ASSERT_TRUE(s.closeOpenReceiptByHand());  // receipt 42
  });
  RegisterBack();
  Passes(3);
  EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
  EXPECT_EQ(FEmulator.executions(48), 1);
  EXPECT_EQ(LastReceipt(), 42);
  EXPECT_EQ(Printed(kThreeSalesHundredths + 450), 1);
  EXPECT_EQ(Printed(kThreeSalesHundredths), 0);
}

// The file's open never carried out (the register not heard from it on), or
// its open carried out and its sale never (the cashier voids the empty
// receipt); the cashier rings a receipt of the file's total: with the same
// name and count, or of another name. The hand receipt is never taken for
// the file, never answered with the hand receipt's number (42). With
// nothing of the file sent beyond its open and no void of it, the file is
// sent again and printed once with its own number (43). The register's
// journal showing the first document after the send a receipt voided (a
// register whose voids are documents), a void the program did not send, is
// the cashier's decision: "interrupted", never sent again; so is a sale
// sent and no void in the journal (whose the receipt closed after it is,
// is a judgement).
TEST_F(DaisyFirstReceiptTest, AHandReceiptOfTheSameTotalIsNeverTakenForTheFile) {
  Connect();
  struct Case {
    const char* name;
    std::uint8_t unheardAfter;  // the register not heard after this command
    int execution;              // after its n-th execution in the pass
    const char* handName;
    bool voidsAreDocuments;
    bool sentAgain;
  };
  // The readiness status (the second 113 of the pass, the scan thread's
  // counters first) is the last command before the open; the receipt's
  // place read right after the open (the third) the last before the sale.
  const Case cases[] = {
      {"the open never carried out, a hand receipt like the file's", 113, 2, "APA PLATA", false, true},
      {"the open never carried out, voids numbered", 113, 2, "APA PLATA", true, true},
      {"the sale never carried out, a hand receipt of another name", 113, 3, "PAINE", false, false},
      {"the sale never carried out, the void in the journal", 113, 3, "PAINE", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = c.voidsAreDocuments; });
    SendUnheard(kReceipt, [&] { NotHeardAfter(c.unheardAfter, c.execution); });
    State([&](DaisyDeviceState& s) {
      s.voidOpenReceiptByHand();
      s.ringSaleByHand(c.handName, kReceiptHundredths);  // receipt 42
    });
    RegisterBack();
    Passes(3);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
    EXPECT_EQ(Cancels(), 0);
    if (c.sentAgain) {
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(LastReceipt(), 43);
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << answer;
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    } else {
      EXPECT_EQ(Printed(), 0);
      EXPECT_EQ(LastReceipt(), 42);
      // Her void shows where voids are numbered; else her receipt is not the file's.
      EXPECT_EQ(answer, intaketest::InterruptedAnswer(c.voidsAreDocuments ? intaketest::kWhyVoidAtTill
                                                                           : intaketest::kWhyNotTheFiles));
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    }
  }
}

// The file's close carried out, its answer lost and the register not heard
// after it; the cashier rings a receipt like the file's. The file is
// answered printed with its own receipt's numbers (42, document 101), not
// the last receipt's.
TEST_F(DaisyFirstReceiptTest, TheFilePrintedThenAHandReceiptLikeItIsAnsweredWithItsOwnNumber) {
  Connect();
  StartAfresh();
  SendUnheard(kReceipt, [this] {
    FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), kDaisyUntilCleared);
    NotHeardAfter(56);
  });
  State([](DaisyDeviceState& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths); });  // receipt 43
  RegisterBack();
  Passes(3);
  EXPECT_EQ(Printed(), 1);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(LastReceipt(), 43);
}

// Inside the attempt: the file's close carried out with its answer garbled,
// and a receipt closed at the till before the program read the counters.
// Answered with the first receipt after the send (42), not the counters
// read afterwards (43).
TEST_F(DaisyFirstReceiptTest, ALostCloseWithAReceiptClosedAtTheTillRightAfterIsTheFirstReceipt) {
  Connect();
  StartAfresh();
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), 1);
  AfterCommand(56, [](DaisyDevice&, DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 350); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Printed(), 1);
  const std::string answer = Compatible("bon.txt");
  EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << answer;
  EXPECT_EQ(LastReceipt(), 43);
}

// The register refuses the file's second sale (a syntax error); the
// program's cancel of its receipt is refused, or goes unanswered, and the
// cashier closes the receipt at the till with the first sale. That sale is
// on a fiscal receipt: the file is never answered failed for its content
// (as if nothing of it had printed), never sent again, and answered
// "interrupted"; the first sale is on one receipt only.
TEST_F(DaisyFirstReceiptTest, ARefusedSaleWhoseReceiptTheCashierClosedIsNeverAnsweredFailed) {
  Connect();
  const testsupport::DaisyReply notPermitted =
      testsupport::DaisyReply::WithStatus("", testsupport::DaisyStatusBytes().commandNotPermitted());
  for (const bool cancelRefused : {true, false}) {
    SCOPED_TRACE(cancelRefused ? "the cancel refused, the receipt left open"
                               : "the cancel unanswered, the receipt closed at the till meanwhile");
    FreshRegister();
    StartAfresh();
    RefuseSale(2);
    if (cancelRefused) {
      FEmulator.scriptAnswers(130, {notPermitted, notPermitted});
    } else {
      FEmulator.addCommandFault(130, DaisyFault::Nak(), kDaisyUntilCleared);
      CloseByHandAtStatus(2);  // the clean-up's first, then this one
    }
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    Passes(1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
    // The program asked for its cancel; the register carried out none.
    EXPECT_GT(Sent130(), 0);
    EXPECT_EQ(FEmulator.executions(130), cancelRefused ? 2 : 0);
    if (cancelRefused) {
      EXPECT_TRUE(Open());
      State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
    }
    RegisterBack();
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(FEmulator.executions(48), 1);
    EXPECT_EQ(LastReceipt(), 42);
    EXPECT_EQ(Printed(500), 1);
    EXPECT_EQ(Printed(kTwoSalesHundredths), 0);
    EXPECT_FALSE(Open());
  }
}

// The register carries out the file's sale and its answer is garbled; the
// cashier closes the program's receipt at the till with that sale before
// the program reads the status again. The register shows nothing open, but
// its last receipt number moved: the attempt may have issued its receipt,
// so it is never sent again unseen. The receipt closed is the whole file:
// answered printed with its own number, printed once.
TEST_F(DaisyFirstReceiptTest, TheSaleClosedAtTheTillWhileItsAnswerWasLostIsNeverSentAgain) {
  Connect();
  StartAfresh();
  FEmulator.addCommandFault(58, DaisyFault::AnswerLost(true), 1);
  AfterCommand(58, [](DaisyDevice&, DaisyDeviceState& s) { s.closeOpenReceiptByHand(); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(1);
  FreshCommands();
  Passes(3);
  EXPECT_EQ(Printed(), 1);
  EXPECT_EQ(FEmulator.executions(48), 1);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(LastReceipt(), 42);
}

// The file's close sent and never carried out (the register not heard from
// it on); the cashier voids the program's receipt and rings another article
// of the file's total at the till; the register's number for voids is not
// in its journal. The journal's read of the first receipt after the send
// gets no answer, or is refused, at the first look: held, read again at the
// next look, and the hand receipt is never taken for the file on the
// counters alone ("printed" with its number): "interrupted", the file on no
// receipt.
TEST_F(DaisyFirstReceiptTest, AJournalReadThatFailsOnceIsReadAgainNeverLeftToTheCounters) {
  Connect();
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused once" : "not answered once");
    FreshRegister();
    StartAfresh();
    SendUnheard(kReceipt, [this] { NotHeardAfter(53); });
    EXPECT_EQ(FEmulator.executions(56), 0);
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.voidOpenReceiptByHand());
      s.ringSaleByHand("PAINE", kReceiptHundredths);  // receipt 42
    });
    RegisterBack();
    if (refused)
      FEmulator.scriptAnswers(
          195, {testsupport::DaisyReply::WithStatus("", testsupport::DaisyStatusBytes().commandNotPermitted())});
    else
      FEmulator.addCommandFault(195, DaisyFault::Nak(), kDaisyUntilCleared);
    Passes(1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
    EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    RegisterBack();
    Passes(2);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
    EXPECT_EQ(answer, intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Printed(), 0);
    EXPECT_EQ(FEmulator.executions(48), 1);
    EXPECT_EQ(LastReceipt(), 42);
  }
}

// The same, the journal never answering the read while the status is
// answered: asked again once, and at the second read left unanswered the
// file is answered "interrupted" (never "printed" on the counters alone,
// never sent again) and the queue goes on.
TEST_F(DaisyFirstReceiptTest, AJournalReadNeverAnsweredIsGivenUpAtTheSecondRead) {
  Connect();
  StartAfresh();
  SendUnheard(kReceipt, [this] { NotHeardAfter(53); });
  State([](DaisyDeviceState& s) {
    ASSERT_TRUE(s.voidOpenReceiptByHand());
    s.ringSaleByHand("PAINE", kReceiptHundredths);  // receipt 42
  });
  RegisterBack();
  FEmulator.addCommandFault(195, DaisyFault::Nak(), kDaisyUntilCleared);
  WriteFileBytes(scan / "urm.txt", kOtherReceipt);
  Passes(1);
  EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
  Passes(1);
  EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
  Passes(2);
  EXPECT_EQ(Printed(), 0);
  EXPECT_EQ(FEmulator.executions(48), 2);  // the file once, the next one once
  EXPECT_EQ(Printed(kOtherHundredths), 1);
  EXPECT_EQ(Compatible("urm.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
}

// A file with a text line that reads like a sale line ("Promo 5.00 A"); its
// close carried out, the answer lost and the register not heard after it.
// Read back from the register's journal, the line is the file's own text,
// not a sale: the receipt is the whole file, answered printed with its own
// number and printed once.
TEST_F(DaisyFirstReceiptTest, AFileTextLineShapedLikeASaleIsNotASaleOfTheCopy) {
  Connect();
  StartAfresh();
  const std::string withText =
      "S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc\r\nP,1,______,_,__;Promo 5.00 A\r\n"
      "T,1,______,_,__;0;10.00;;;;\r\n";
  SendUnheard(withText, [this] {
    FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), kDaisyUntilCleared);
    NotHeardAfter(56);
  });
  RegisterBack();
  Passes(3);
  EXPECT_EQ(Printed(), 1);
  EXPECT_EQ(FEmulator.executions(48), 1);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
}

// The file's second sale lost on the line, never carried out (the register
// not heard from it on, the frame counted as sent); the cashier sells on
// and closes the program's receipt at the till. The first sale is on that
// receipt: the file is never sent again (running or after a restart), and
// is answered "interrupted".
TEST_F(DaisyFirstReceiptTest, ASaleLostOnTheLineThenTheReceiptSoldOnAtTheTillIsNeverSentAgain) {
  Connect();
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "running");
    FreshRegister();
    StartAfresh();
    SendUnheard(kThreeSales, [this] { NotHeardAfter(58, 1); });
    EXPECT_EQ(FEmulator.executions(58), 1);
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.sellByHand("BERE", 450));
      ASSERT_TRUE(s.closeOpenReceiptByHand());  // receipt 42: PAINE, BERE
    });
    RegisterBack();
    if (restart) Start();
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(FEmulator.executions(48), 1);
    EXPECT_EQ(LastReceipt(), 42);
    EXPECT_EQ(Printed(500 + 450), 1);
    EXPECT_EQ(Printed(kThreeSalesHundredths), 0);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
