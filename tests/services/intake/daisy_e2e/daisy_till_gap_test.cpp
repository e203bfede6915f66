// The cashier at the till while the program prints a receipt file on the
// Daisy register, on the real route (the scan thread, the post-processing,
// the device object, the register emulator on a pseudo-terminal): between
// the counters the program reads and its receipt's open, during a dropout
// at the close, and at the wrong moment inside the program's receipt. The
// file's goods are on one fiscal receipt at most, the file is answered
// "printed" only with its own receipt's number, and the queue goes on by
// itself with nobody at the till.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <functional>
#include <memory>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::DaisyReply;
using testsupport::DaisyStatusBytes;
using testsupport::kDaisyUntilCleared;


class DaisyTillGapTest : public DaisyIntakeTest {
 protected:
  // The file's close carried out, its answer garbled and the counters read
  // after it refused by the link: the outcome is left to the check of the
  // held receipt.
  void LoseTheCloseAnswerAndTheCounters() {
    FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), kDaisyUntilCleared);
    AfterCommand(56, [](DaisyDevice& d, DaisyDeviceState&) {
      d.addCommandFault(113, DaisyFault::Nak(), kDaisyUntilCleared);
    });
  }
  // The file answered printed with that number, its receipt printed once.
  void ExpectPrintedOnceAs(const char* AName, int ANumber, std::int64_t AHundredths = kReceiptHundredths) {
    EXPECT_EQ(Printed(AHundredths), 1) << AName;
    const std::string answer = Compatible(AName);
    EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(ANumber) + "\r\n", 0), 0u) << AName << ": " << answer;
    EXPECT_TRUE(fs::exists(scan / "BonOK" / AName)) << AName;
  }
};

// The cashier voids a receipt at the till in the gap between the counters
// the program reads before the send and its receipt's open: the receipt she
// had open, or one she opens, sells on and voids (on a register whose voids
// take a document number). The file's close is carried out, its answer and
// the counters after it lost. Her void is never taken for the file's: the
// file is printed once and answered with its own receipt's numbers.
TEST_F(DaisyTillGapTest, TheCashiersVoidBeforeTheOpenIsNeverTakenForTheFiles) {
  Connect();
  for (const bool atTheStatus : {false, true}) {
    for (const bool herOpenReceipt : {true, false}) {
      SCOPED_TRACE(testing::Message() << (atTheStatus ? "at the readiness status" : "right after the counters")
                                      << (herOpenReceipt ? ", her open receipt voided" : ", opened, sold, voided"));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) {
        s.voidsAreDocuments = true;
        if (herOpenReceipt) {
          ASSERT_TRUE(s.openReceiptByHand());
          ASSERT_TRUE(s.sellByHand("PAINE", 350));
        }
      });
      const auto voidHers = [herOpenReceipt](DaisyDeviceState& s) {
        if (!herOpenReceipt) {
          s.openReceiptByHand();
          s.sellByHand("APA PLATA", kReceiptHundredths);
        }
        s.voidOpenReceiptByHand();  // document 101
      };
      if (atTheStatus)
        BeforeCommand(kReadiness, kReadinessExecution, voidHers);
      else
        OnceAfter(113, voidHers);
      LoseTheCloseAnswerAndTheCounters();
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(1);
      ASSERT_EQ(Printed(), 1);
      ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
      RegisterBack();
      Passes(3);
      ExpectPrintedOnceAs("bon.txt", 42);
      EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=42\r\nNRDOC=102\r\nNRZ=7");
      EXPECT_EQ(Cancels(), 0);
      EXPECT_FALSE(fs::exists(scan / "bon.txt"));
    }
  }
}

// A receipt closed at the till in the gap between the counters the program
// reads and its readiness status, or between that status and the
// receipt's open: another one, or one of the very goods of the file (her
// receipt 42). The file's close is then carried out, with its answer lost
// or not, or lost before the register carried it out (once, or with the
// line down until the register is back). The file is never answered with
// her number: printed once, answered with its own (43), and the next file
// prints after it, nobody touching the till.
TEST_F(DaisyTillGapTest, AReceiptClosedAtTheTillBeforeTheOpenIsNeverTheFilesNumber) {
  Connect();
  enum class TClose { Answered, AnswerLost, NotCarriedOut, LineDown };
  struct Case {
    const char* name;
    const char* handName;
    std::int64_t handHundredths;
    TClose close;
  };
  const Case cases[] = {
      {"another receipt, the close's answer lost", "PAINE", 350, TClose::AnswerLost},
      {"a receipt like the file's, the close answered", "APA PLATA", kReceiptHundredths, TClose::Answered},
      {"a receipt like the file's, the close's answer lost", "APA PLATA", kReceiptHundredths, TClose::AnswerLost},
      {"a receipt like the file's, the close not carried out", "APA PLATA", kReceiptHundredths,
       TClose::NotCarriedOut},
      {"a receipt like the file's, the line down from the close", "APA PLATA", kReceiptHundredths,
       TClose::LineDown},
  };
  for (const bool rightBeforeTheOpen : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (rightBeforeTheOpen ? ", rung between the readiness and the open"
                                                                      : ", rung before the readiness"));
    FreshRegister();
    StartAfresh();
    const auto ring = [&c](DaisyDeviceState& s) { s.ringSaleByHand(c.handName, c.handHundredths); };  // 42
    if (rightBeforeTheOpen)
      BeforeCommand(48, 1, ring);
    else
      BeforeCommand(kReadiness, kReadinessExecution, ring);
    switch (c.close) {
      case TClose::Answered:
        break;
      case TClose::AnswerLost:
        FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), kDaisyUntilCleared);
        break;
      case TClose::NotCarriedOut:
        FEmulator.addCommandFault(56, DaisyFault::Nak(), 3);
        break;
      case TClose::LineDown:
        NotHeardAfter(53);
        break;
    }
    WriteFileBytes(scan / "bon.txt", kReceipt);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon2.txt"));
    RegisterBack();
    Passes(4);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
    ExpectPrintedOnceAs("bon.txt", 43);
    ExpectPrintedOnceAs("bon2.txt", 44, kOtherHundredths);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    EXPECT_FALSE(Open());
  }
}

// The line drops at the file's close, before the register carried it out;
// meanwhile the cashier voids the program's stuck receipt and rings her own
// (receipt 42), before the program's clean-up reads the status again, or
// while the line is still down. The file, never printed, is never answered
// with her number: her void is her decision (on a register whose voids
// take a document number its journal shows the file's receipt voided, not
// by the program), and the file is answered "interrupted", never sent
// again. The next file prints after it.
TEST_F(DaisyTillGapTest, TheCashiersReceiptRungInADropoutAtTheCloseIsNeverTheFiles) {
  Connect();
  for (const bool voidsNumbered : {false, true}) {
    for (const bool lineBackForTheCleanUp : {true, false}) {
      SCOPED_TRACE(testing::Message() << (voidsNumbered ? "voids numbered" : "voids not numbered")
                                      << (lineBackForTheCleanUp ? ", back for the clean-up" : ", down until after"));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) { s.voidsAreDocuments = voidsNumbered; });
      const auto voidAndRing = [](DaisyDeviceState& s) {
        s.voidOpenReceiptByHand();
        s.ringSaleByHand("PAINE", 350);
      };
      if (lineBackForTheCleanUp) {
        FEmulator.addCommandFault(56, DaisyFault::Nak(), 3);
        BeforeCommand(74, 1, voidAndRing);  // the clean-up's status read
      } else {
        NotHeardAfter(53);
      }
      WriteFileBytes(scan / "bon.txt", kReceipt);
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(1);
      EXPECT_EQ(FEmulator.executions(56), 0);
      if (!lineBackForTheCleanUp) State(voidAndRing);
      RegisterBack();
      Passes(4);
      const std::string answer = Compatible("bon.txt");
      EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
      // Her void shows where voids are numbered; else her receipt is not the file's.
      EXPECT_EQ(answer, intaketest::InterruptedAnswer(voidsNumbered ? intaketest::kWhyVoidAtTill
                                                                    : intaketest::kWhyNotTheFiles));
      EXPECT_EQ(Printed(), 0);
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
      ExpectPrintedOnceAs("bon2.txt", 43, kOtherHundredths);
      EXPECT_EQ(Cancels(), 0);
    }
  }
}

// The payment lost in a dropout, never carried out; meanwhile the cashier
// finishes the program's stuck receipt at the till (closes it, or voids it)
// and opens one of her own, which she sells on. The line is back for the
// program's clean-up: the receipt open is hers, never voided, because the
// counters moved since the program's open (her close; her void, where voids
// take a document number), or her sale is none the program sent. The file
// is judged as a held receipt: closed at the till whole, it is answered
// printed with its own receipt's number; voided, it is her decision:
// "interrupted", never sent again, though her receipt holds the file's
// goods. The next file waits while her receipt is open and prints once
// after it.
TEST_F(DaisyTillGapTest, TheCleanUpAfterAFailedAttemptNeverVoidsTheCashiersReceipt) {
  Connect();
  struct Case {
    const char* name;
    bool voidsNumbered;
    bool closesTheProgramsReceipt;  // else voids it
    std::string herSale;
    std::int64_t herHundredths;
    // Once her receipt is closed.
    std::string answer;
    int printed;  // receipts with the file's sale sent by the program
    std::string next;
  };
  const Case cases[] = {
      {"the program's receipt closed at the till, her receipt opened after", false, true, "PAINE", 350,
       "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7", 1, "BONOK=1\r\nNRBON=44\r\nNRDOC=103\r\nNRZ=7"},
      {"the program's receipt voided with a document number, hers with the file's sale", true, false,
       "APA PLATA", kReceiptHundredths, intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill), 0,
       "BONOK=1\r\nNRBON=43\r\nNRDOC=103\r\nNRZ=7"},
      {"the program's receipt voided without one, hers with another sale", false, false, "PAINE", 350,
       intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill), 0, "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = c.voidsNumbered; });
    FEmulator.addCommandFault(53, DaisyFault::Nak(), 3);
    BeforeCommand(74, 1, [&](DaisyDeviceState& s) {  // the clean-up's status read
      if (c.closesTheProgramsReceipt) {
        ASSERT_TRUE(s.closeOpenReceiptByHand());  // receipt 42
      } else {
        ASSERT_TRUE(s.voidOpenReceiptByHand());
      }
      ASSERT_TRUE(s.openReceiptByHand());
      ASSERT_TRUE(s.sellByHand(c.herSale, c.herHundredths));
    });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(1);
    EXPECT_EQ(FEmulator.executions(53), 0);
    RegisterBack();
    Passes(3);
    const std::vector<std::string> hers{"HAND OPEN", "HAND " + c.herSale + " " + testsupport::DaisyAmountText(c.herHundredths)};
    EXPECT_EQ(Cancels(), 0);
    EXPECT_TRUE(Open()) << "her receipt voided";
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines; }), hers);
    EXPECT_TRUE(fs::exists(scan / "bon2.txt")) << "sent while her receipt is open";

    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });
    Passes(4);
    EXPECT_EQ(Cancels(), 0);
    EXPECT_EQ(Compatible("bon.txt"), c.answer);
    EXPECT_EQ(Printed(), c.printed);
    EXPECT_EQ(Compatible("bon2.txt"), c.next);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// A register that refuses the journal read of the first receipt after the
// send every time (195, "not permitted"), while its status and counters
// are read: the file's close lost before the register carried it out, the
// cashier voids the stuck receipt and rings her own (receipt 42, the one
// receipt more since the file's open, and on a register whose voids take
// no document number the one document more). The counters alone never
// name the file's receipt: "interrupted", never her number, and the next
// file prints.
TEST_F(DaisyTillGapTest, AJournalRefusedEveryTimeIsAnsweredInterrupted) {
  Connect();
  for (const bool voidsNumbered : {false, true}) {
    SCOPED_TRACE(voidsNumbered ? "voids numbered" : "voids not numbered");
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = voidsNumbered; });
    NotHeardAfter(53);
    WriteFileBytes(scan / "bon.txt", kReceipt);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(1);
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.voidOpenReceiptByHand());
      s.ringSaleByHand("PAINE", 350);
    });
    RegisterBack();
    FEmulator.setAnswer(195, DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()));
    Passes(4);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer, intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
    EXPECT_EQ(Printed(), 0);
    ExpectPrintedOnceAs("bon2.txt", 43, kOtherHundredths);
    FEmulator.withDevice([](DaisyDevice& d) { d.clearAnswer(195); });
  }
}

// The same with a register that refuses its journal only while a receipt is
// open, and a cashier who keeps one open at the till a while after ringing
// hers: the file is judged while she keeps it open, within two reads:
// "interrupted", never her number (nor the next one's); nothing of hers
// voided or closed.
TEST_F(DaisyTillGapTest, AJournalRefusedWhileTheCashierKeepsAReceiptOpenIsAnsweredInterrupted) {
  Connect();
  StartAfresh();
  NotHeardAfter(53);
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(1);
  State([](DaisyDeviceState& s) {
    ASSERT_TRUE(s.voidOpenReceiptByHand());
    s.ringSaleByHand("PAINE", 350);  // receipt 42
    ASSERT_TRUE(s.openReceiptByHand());
    ASSERT_TRUE(s.sellByHand("MERE", 500));
  });
  RegisterBack();
  FEmulator.withDevice([](DaisyDevice& d) {
    testsupport::DaisyHandler journal = d.handler(195);
    d.setHandler(195, [journal](const DaisyFrame& f, DaisyDeviceState& s) {
      if (s.fiscalReceiptOpen) return DaisyReply::WithStatus("", s.statusNow().commandNotPermitted());
      return journal(f, s);
    });
  });
  Passes(3);
  EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
  EXPECT_TRUE(Open()) << "her receipt voided or closed";
  State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 43
  Passes(3);
  const std::string answer = Compatible("bon.txt");
  EXPECT_EQ(answer, intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
  EXPECT_EQ(Printed(), 0);
  EXPECT_EQ(Cancels(), 0);
  EXPECT_EQ(LastReceipt(), 43);
}

// The cashier voids the program's receipt right before its close, after
// the read that showed it holding the whole file: the close is refused,
// the register shows no receipt open and none closed since the receipt's
// place. Her decision: the file is answered "interrupted", never sent
// again, on registers whose voids take a document number or not; nothing
// of hers voided; the next file prints once.
TEST_F(DaisyTillGapTest, HerVoidRightBeforeTheCloseIsHerDecision) {
  Connect();
  for (const bool voidsNumbered : {false, true}) {
    SCOPED_TRACE(voidsNumbered ? "voids numbered" : "voids not numbered");
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = voidsNumbered; });
    BeforeCommand(56, 1, [](DaisyDeviceState& s) { ASSERT_TRUE(s.voidOpenReceiptByHand()); });
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(4);
    EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Printed(kTwoSalesHundredths), 0);
    EXPECT_EQ(FEmulator.executions(48), 2) << "sent again";  // the file's and the next one's
    EXPECT_EQ(Cancels(), 0);
    ExpectPrintedOnceAs("bon2.txt", 42, kOtherHundredths);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The read before the close lost in an outage of a few seconds; meanwhile
// the cashier sells on the program's receipt. The line back, the program
// reads that receipt (three sales, not the two it sent) and leaves it to
// her; she then voids it, or closes it, while the program keeps looking,
// running or after a restart. Having seen its receipt holding sales it did
// not send, the program never sends the file again: "interrupted", on
// registers whose voids take a document number or not. The next file
// prints once after her act.
TEST_F(DaisyTillGapTest, ItsReceiptSeenHoldingHerSaleIsNeverSentAgain) {
  Connect();
  for (const bool voidsNumbered : {false, true})
    for (const bool sheCloses : {false, true})
      for (const bool restart : {false, true}) {
        SCOPED_TRACE(testing::Message() << (voidsNumbered ? "voids numbered" : "voids not numbered")
                                        << (sheCloses ? ", she closes it" : ", she voids it")
                                        << (restart ? ", after a restart" : ", running"));
        FreshRegister();
        StartAfresh();
        State([&](DaisyDeviceState& s) { s.voidsAreDocuments = voidsNumbered; });
        NotHeardAfter(53);  // the read before the close, and what follows, unheard
        WriteFileBytes(scan / "bon.txt", kTwoSales);
        Passes(1);
        EXPECT_EQ(FEmulator.executions(56), 0);
        State([](DaisyDeviceState& s) { ASSERT_TRUE(s.sellByHand("MERE", 700)); });
        RegisterBack();
        Passes(2);
        EXPECT_TRUE(Open()) << "her receipt voided or closed";
        EXPECT_EQ(Cancels(), 0);
        EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
        if (restart) Start();
        State([&](DaisyDeviceState& s) {
          if (sheCloses) {
            ASSERT_TRUE(s.closeOpenReceiptByHand());  // 42: the file's two sales and hers
          } else {
            ASSERT_TRUE(s.voidOpenReceiptByHand());
          }
        });
        WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
        Passes(4);
        // What the register showed: her receipt at the program's place
        // voided, or the program's receipt closed with her sale on it.
        EXPECT_EQ(Compatible("bon.txt"),
                  intaketest::InterruptedAnswer(sheCloses ? intaketest::kWhyFirstSalesOnly
                                                          : intaketest::kWhySeenOtherSales));
        EXPECT_EQ(FEmulator.executions(48), 2) << "sent again";  // the file's and the next one's
        EXPECT_EQ(Printed(kTwoSalesHundredths), 0);
        EXPECT_EQ(Cancels(), 0);
        ExpectPrintedOnceAs("bon2.txt", sheCloses ? 43 : 42, kOtherHundredths);
        EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
      }
}

// A till action at the wrong moment gets the program's command refused as
// "not permitted in the current state": the register refuses the program's
// open (nothing of the file on it: held, sent again, printed once with its
// own number), or the cashier voids the program's receipt after its first
// sale (the next sale refused; the status read after it shows the receipt
// gone: her decision, answered "interrupted" and never sent again). Nothing
// in the file is wrong: never answered failed, and the next file prints. A
// sale of an article the register does not know gets the same refusal with
// the program's receipt still open: answered failed, and the queue goes on.
TEST_F(DaisyTillGapTest, ATillActionAtTheWrongMomentIsNeverTheFilesFault) {
  Connect();
  const DaisyReply notPermitted = DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted());
  enum class TOutcome { Printed, Interrupted, Failed };
  struct Case {
    const char* name;
    std::function<void()> atTheTill;
    TOutcome outcome;
  };
  const Case cases[] = {
      {"the cashier voids the program's receipt after its first sale",
       [&] {
         OnceAfter(58, [](DaisyDeviceState& s) { s.voidOpenReceiptByHand(); });
       },
       TOutcome::Interrupted},
      {"the open refused", [&] { FEmulator.scriptAnswers(48, {notPermitted}); }, TOutcome::Printed},
      {"a sale of an article the register does not know",
       [&] {
         State([](DaisyDeviceState& s) { ASSERT_TRUE(s.forgetArticle("LAPTE")); });
       },
       TOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    // The articles known to the program (and to the register so far).
    WriteFileBytes(scan / "cald.txt", kTwoSales);
    Passes(1);
    ASSERT_EQ(Compatible("cald.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("cald.txt");
    c.atTheTill();
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(4);
    switch (c.outcome) {
      case TOutcome::Failed:
        EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon.txt");
        EXPECT_FALSE(intaketest::IsInterruptedAnswer(Compatible("bon.txt"))) << Compatible("bon.txt");
        EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
        EXPECT_EQ(Printed(kTwoSalesHundredths), 1);  // the first file's only
        ExpectPrintedOnceAs("bon2.txt", 43, kOtherHundredths);
        break;
      case TOutcome::Interrupted:
        EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill));
        EXPECT_EQ(Printed(kTwoSalesHundredths), 1);  // the first file's only
        EXPECT_EQ(FEmulator.executions(48), 3);       // once each file: never sent again
        ExpectPrintedOnceAs("bon2.txt", 43, kOtherHundredths);
        break;
      case TOutcome::Printed:
        EXPECT_EQ(Printed(kTwoSalesHundredths), 2);  // the first file's and this one's
        EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon.txt");
        EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
        ExpectPrintedOnceAs("bon2.txt", 44, kOtherHundredths);
        break;
    }
    EXPECT_FALSE(Open());
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
