// What the Datecs register tells of a receipt cut short, on the real route
// (the scan thread, the Datecs device object over loopback TCP, the
// emulator), with a cashier at the till: the receipt's own numbers read
// right after its open, a refusal that is the file's content only while no
// receipt closed since, the journal's void of the program's receipt, a
// journal read that failed asked again, and a copy whose free text is not
// taken for a sale.
#include <functional>
#include <memory>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsReply;
using testsupport::WriteFileBytes;

// Three sales and their payment: 10.00, 2.50 and 3.00, 15.50.
const std::string kThreeSales =
    "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nS^Lapte^300^1000^buc^A^1\r\nP^1^1550\r\n";
// kReceipt with a line of free text that reads like a sale.
const std::string kWithText = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nTL^Promo 5.00 A\r\nP^1^1250\r\n";

std::string PrintedAs(int AReceipt, int ADocument) {
  return "BONOK=1\r\nNRBON=" + std::to_string(AReceipt) + "\r\nNRDOC=" + std::to_string(ADocument) + "\r\nNRZ=813";
}

class DatecsReceiptFactsTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    Start();
  }
  // When the program's first open (48) reaches the register, the cashier
  // has just rung a receipt of one sale of 7.00 at the till: after the
  // counters were read for the file, before its receipt opened.
  // The register back and the next customer's file dropped: the
  // file of AKey "interrupted" and never sent again, the next printed once.
  void AnsweredInterruptedOnceTheRegisterIsBack(const QString& AKey) {
    BackAfter([](DatecsDeviceState&) {});
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
    EXPECT_EQ(StateOnDisk(AKey), "MUTAT");
    EXPECT_EQ(Closed(), (std::vector<qint64>{1000, 1250}));
    EXPECT_EQ(Answer("b.txt"), PrintedAs(59, 4660));
  }
  void HandReceiptRightBeforeTheOpen() {
    auto rung = std::make_shared<bool>(false);
    emu_.withDevice([=](DatecsDevice& d) {
      d.setOnReceived([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd != 48 || *rung) return;
        *rung = true;
        ADevice.state().ringSaleByHand(700);
      });
    });
  }
  // The ANth 49 of the file lost in the line, never carried out, and the
  // register unreachable from then on.
  void SaleLostUnexecuted(int ANth) {
    auto seen = std::make_shared<int>(0);
    emu_.withDevice([=](DatecsDevice& d) {
      d.setOnReceived([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd == 49 && ++*seen == ANth) ADevice.setFault(DatecsFault::Silence, -1);
      });
    });
  }
  // The device answering again, the program's link opened anew; the
  // cashier's hand first.
  void BackAfter(const std::function<void(DatecsDeviceState&)>& ACashier) {
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted(nullptr);
      d.setOnReceived(nullptr);
      ACashier(d.state());
    });
    emu_.clearFaults();
    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
  }
  bool OpenAtTheTill() {
    return State([](auto& s) { return s.fiscalReceiptOpen; });
  }
};

// A hand receipt closed at the till after the counters were read for the
// file and before its receipt opened is never the file's: the register
// tells the number the file's receipt takes right after its open, and
// nothing below it is the file's.
// - The payment's answer lost, the cashier closes the program's receipt at
//   the till: the whole file, printed with its own numbers.
// - The close's answer lost, the register answering again at once: printed
//   with its own numbers, never the hand receipt's.
// - Two of three sales carried out, the receipt closed at the till:
//   "interrupted", never sent again.
// - A sale's answer lost, nobody at the till: the program's own receipt
//   left open is cancelled and the file sent again, not waited on; also
//   with a register whose 76 counts otherwise: no document since its open
//   (the document counter stays below an open receipt), so it is its own.
TEST_F(DatecsReceiptFactsTest, AHandReceiptClosedBeforeTheOpenIsNeverTheFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void()> fault;
    std::function<void(DatecsDeviceState&)> cashier;
    std::string answer;
    std::vector<qint64> closed;
    int cancelled;
    bool otherCount = false;  // 76 tells the open receipt's sales otherwise
  };
  const auto nobody = [](DatecsDeviceState&) {};
  const Case cases[] = {
      {"the payment's answer lost, the receipt closed at the till", kReceipt, [this] { SilentAfter(53); },
       [](DatecsDeviceState& s) { s.closeReceiptByHand(); }, PrintedAs(59, 4660), {700, 1250}, 0},
      {"the close's answer lost, the register answering at once", kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, 2); }); },
       nobody, PrintedAs(59, 4660), {700, 1250}, 0},
      {"two of three sales carried out, the receipt closed at the till", kThreeSales, [this] { SilentAfter(49, 2); },
       [](DatecsDeviceState& s) { s.closeReceiptByHand(); },
       intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly), {700, 1250}, 0},
      {"a sale's answer lost, nobody at the till", kReceipt, [this] { SilentAfter(49, 1); }, nobody,
       PrintedAs(59, 4660), {700, 1250}, 1},
      {"the payment's answer lost, nobody at the till, 76 counting otherwise", kReceipt, [this] { SilentAfter(53); },
       nobody, PrintedAs(59, 4660), {700, 1250}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    HandReceiptRightBeforeTheOpen();
    c.fault();
    WriteFileBytes(scan / "a.txt", c.file);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    BackAfter(c.cashier);
    if (c.otherCount) SeventySixCountingOtherwise();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), c.answer);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), c.cancelled);
    std::vector<qint64> closed = c.closed;
    closed.push_back(1250);  // b.txt
    EXPECT_EQ(Closed(), closed);
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_FALSE(OpenAtTheTill());
  }
}

// A hand receipt closed at the till after the counters were read for the
// file and before its receipt opened, then the answer of the read right
// after the open (76) garbled or not sent, once or twice: asked again at
// once, it tells the receipt's own numbers, and the file prints with them.
// Never the program's own receipt left open for good, taken for the
// cashier's, with nobody at the till.
TEST_F(DatecsReceiptFactsTest, TheOpensReadLostIsAskedAgainAfterAHandReceiptBeforeTheOpen) {
  const std::pair<DatecsFault, int> faults[] = {
      {DatecsFault::WrongBcc, 1}, {DatecsFault::WrongBcc, 2}, {DatecsFault::DropAnswer, 1}, {DatecsFault::DropAnswer, 2}};
  for (const auto& [fault, times] : faults) {
    SCOPED_TRACE(testing::Message() << (fault == DatecsFault::WrongBcc ? "garbled" : "not sent") << " x" << times);
    Afresh();
    HandReceiptRightBeforeTheOpen();
    emu_.withDevice([fault = fault, times = times](DatecsDevice& d) {
      d.setOnExecuted([fault, times](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd == 48) ADevice.setFaultAt(76, fault, times);
      });
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    BackAfter([](DatecsDeviceState&) {});
    WriteFileBytes(scan / "b.txt", kReceipt);
    SilentPasses(4);
    EXPECT_EQ(Answer("a.txt"), PrintedAs(59, 4660));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), PrintedAs(60, 4661));
    EXPECT_EQ(Closed(), (std::vector<qint64>{700, 1250, 1250}));
    EXPECT_FALSE(OpenAtTheTill());
  }
}

// The second sale refused by the register, the program's cancel lost in
// the line, and the cashier closing the receipt at the till with the first
// sale before the program looks again: a receipt closed since the send, so
// the refusal is not the file's content. Answered "interrupted", never
// failed (the sales program would ring the goods again).
TEST_F(DatecsReceiptFactsTest, ARefusalIsTheFilesContentOnlyWhileNoReceiptClosedSince) {
  Afresh();
  auto cancelSeen = std::make_shared<bool>(false);
  emu_.withDevice([=](DatecsDevice& d) {
    d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-111018")));
    d.setOnReceived([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
      if (AFrame.cmd == 60 && ADevice.state().fiscalReceiptOpen) {
        *cancelSeen = true;
        ADevice.setFault(DatecsFault::Silence, 1);
      } else if (AFrame.cmd == 123 && *cancelSeen && ADevice.state().fiscalReceiptOpen) {
        ADevice.state().closeReceiptByHand();
      }
    });
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  ASSERT_TRUE(*cancelSeen);
  AnsweredInterruptedOnceTheRegisterIsBack(key);
}

// The second sale refused by the register; before the program's cancel
// reaches it, the cashier closes the program's receipt at the till with the
// first sale and opens one of her own, which the cancel voids. The cancel,
// answered with nothing open after it, does not tell the file's receipt
// voided: a receipt closed since its open. "Interrupted", never sent again.
TEST_F(DatecsReceiptFactsTest, ACancelIsTheFilesOnlyWhileNoReceiptClosedSince) {
  Afresh();
  auto done = std::make_shared<bool>(false);
  emu_.withDevice([=](DatecsDevice& d) {
    d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-111018")));
    d.setOnReceived([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
      if (AFrame.cmd != 60 || *done || !ADevice.state().fiscalReceiptOpen) return;
      *done = true;
      ADevice.state().closeReceiptByHand();
      ADevice.state().openReceiptByHand();
      ADevice.state().sellByHand(QStringLiteral("Bere"), 450);
    });
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  Passes(1);
  ASSERT_TRUE(*done);
  AnsweredInterruptedOnceTheRegisterIsBack(key);
}

// A sale's answer lost in the line, and the cashier closing the program's
// receipt at the till before the program's clean-up reads the status: the
// register then shows nothing open, but a receipt closed since the send.
// The attempt may have issued it: judged, "interrupted" (its first sales
// only), never sent again.
TEST_F(DatecsReceiptFactsTest, NothingOpenAfterAFailureIsNotIssuedOnlyWithTheSameCounters) {
  Afresh();
  auto lost = std::make_shared<bool>(false);
  emu_.withDevice([=](DatecsDevice& d) {
    d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 2);
    d.setOnReceived([=](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
      if (AFrame.cmd == 49) *lost = true;
      if (AFrame.cmd == 123 && *lost && ADevice.state().fiscalReceiptOpen) ADevice.state().closeReceiptByHand();
    });
  });
  WriteFileBytes(scan / "a.txt", kThreeSales);
  const QString key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  AnsweredInterruptedOnceTheRegisterIsBack(key);
}

// The close never carried out, the register silent; the cashier voids the
// program's receipt (the register gives the void a document number) and
// rings a receipt of the file's total. The journal read of the first
// document after the open fails once (refused, or not answered): asked
// again at the next look, never answered printed with the hand receipt's
// number; read, the journal shows the program's receipt voided by her, not
// by the program: "interrupted", never sent again.
TEST_F(DatecsReceiptFactsTest, AJournalReadThatFailedIsAskedAgainAndThenDecides) {
  struct Case {
    const char* name;
    std::function<void(DatecsDevice&)> fault;
  };
  const Case cases[] = {
      {"refused once", [](DatecsDevice& d) { d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-111018"))); }},
      {"not answered once", [](DatecsDevice& d) { d.setFaultAt(125, DatecsFault::CloseBeforeAnswer, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([](DatecsDevice& d) {
      d.state().journalVoids = true;
      d.setFaultAt(56, DatecsFault::Silence, -1);
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    BackAfter([](DatecsDeviceState& s) {
      s.voidOpenReceiptByHand();  // document 4659
      s.ringSaleByHand(1250);     // receipt 58, document 4660
    });
    emu_.withDevice([&](DatecsDevice& d) { c.fault(d); });
    Passes(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)") << "decided on a failed read";
    emu_.clearFaults();
    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Passes(3);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    EXPECT_FALSE(OpenAtTheTill());
  }
}

// The close never carried out, the register silent; the cashier voids the
// program's receipt (the void takes no number) and rings two other sales
// of the file's total: 76 tells the file's count and amount, only the
// journal copy's names tell. That copy not read at the first look
// (refused, or not answered): asked again, never answered printed with the
// hand receipt's number; read, "interrupted".
TEST_F(DatecsReceiptFactsTest, AWholeFileBy76WhoseCopyCannotBeReadIsAskedAgain) {
  struct Case {
    const char* name;
    std::function<void(DatecsDevice&)> fault;
  };
  const Case cases[] = {
      {"refused once",
       [](DatecsDevice& d) { d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-111018"))); }},
      {"not answered once", [](DatecsDevice& d) { d.setFaultAt(125, DatecsFault::CloseBeforeAnswer, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(56, DatecsFault::Silence, -1); });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    BackAfter([](DatecsDeviceState& s) {
      s.voidOpenReceiptByHand();
      s.ringReceiptByHand({{QStringLiteral("Bere"), 1000}, {QStringLiteral("Cola"), 250}});
    });
    emu_.withDevice([&](DatecsDevice& d) { c.fault(d); });
    Passes(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)") << "decided on a failed read";
    emu_.clearFaults();
    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Passes(3);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  }
}

// A receipt the cashier left open (with a sale of hers, or empty), voided
// by the program before the file's open on a register that gives a void a
// document number, and the program stopped right after the register
// answered the file (the answer's numbers never kept): after the start,
// that void is the first document after the counters. The attempt's place,
// kept in the journal as it was read while its own receipt was open, tells
// the receipt after the void is the file's own: printed once, answered
// printed with its own numbers, never sent again. The next file prints.
TEST_F(DatecsReceiptFactsTest, AReceiptVoidedBeforeTheOpenIsNotTheFilesAfterAStop) {
  for (const bool withASale : {true, false}) {
    SCOPED_TRACE(withASale ? "the cashier's receipt with a sale" : "the cashier's receipt empty");
    Afresh();
    State([withASale](DatecsDeviceState& s) {
      s.journalVoids = true;
      s.openReceiptByHand();
      if (withASale) s.sellByHand(QStringLiteral("Bere"), 450);
      return 0;
    });
    struct TStopped {};
    thread->SetStepHookForTests([](TFolderScanThread::TScanStep AAt, const QString&) {
      if (AAt == TFolderScanThread::TScanStep::ssDeviceAnswered) throw TStopped{};
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(1);
    ASSERT_EQ(Closed(), (std::vector<qint64>{1250}));  // receipt 58, document 4660
    ASSERT_EQ(Answer("a.txt"), "(no answer)");
    thread.reset();
    post.reset();
    Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4660));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    EXPECT_EQ(Answer("b.txt"), PrintedAs(59, 4661));
  }
}

// The file's journal copy holds its free text "Promo 5.00 A", which reads
// like a sale: it is the file's own text line, not a third sale. Its close
// carried out with the answer lost and the register silent, alone or with
// a hand receipt of the same total after it: printed with its own numbers.
TEST_F(DatecsReceiptFactsTest, TheFilesOwnTextOnItsCopyIsNoSale) {
  for (const bool handReceipt : {false, true}) {
    SCOPED_TRACE(handReceipt ? "a hand receipt of the same total after it" : "alone");
    Afresh();
    SilentAfter(56);
    WriteFileBytes(scan / "a.txt", kWithText);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    BackAfter([&](DatecsDeviceState& s) {
      if (handReceipt) s.ringSaleByHand(1250);
    });
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), kPrinted);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), handReceipt ? (std::vector<qint64>{1250, 1250}) : (std::vector<qint64>{1250}));
  }
}

// A sale lost in a line outage before the register carried it out still
// counts as sent (its answer may be what was lost); the cashier sells on
// the stuck receipt and closes it: not the whole file, "interrupted", and
// the goods are on one receipt only.
TEST_F(DatecsReceiptFactsTest, ASaleLostUnexecutedThenTheReceiptSoldOnAndClosedAtTheTill) {
  Afresh();
  SaleLostUnexecuted(2);
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  BackAfter([](DatecsDeviceState& s) {
    s.sellByHand(QStringLiteral("Bere"), 450);
    s.closeReceiptByHand();
  });
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(4);
  EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1450, 1250}));
  EXPECT_EQ(Answer("b.txt"), PrintedAs(59, 4660));
}

// The register silent after the payment; at the till the cashier sells one
// more article on the program's stuck receipt, voids it (the register gives
// the void a document number) and rings the file's two articles by hand, at
// the file's total. The receipt's own numbers, read right after its open,
// make the void the first document after it: the file's receipt voided,
// whatever was sold on it at the till; the hand receipt is never the
// file's. The void is hers, not the program's: the file is answered
// "interrupted" and never sent again, under its name also when it was
// renamed away meanwhile.
TEST_F(DatecsReceiptFactsTest, TheProgramsReceiptSoldOnThenVoidedAtTheTillIsNeverAHandReceipt) {
  for (const bool away : {false, true}) {
    SCOPED_TRACE(away ? "the file renamed away" : "the file in the folder");
    Afresh();
    State([](DatecsDeviceState& s) {
      s.journalVoids = true;
      return 0;
    });
    SilentAfter(53);
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    if (away) fs::rename(scan / "a.txt", shop / "a.txt");
    BackAfter([](DatecsDeviceState& s) {
      s.sellByHand(QStringLiteral("Bere"), 450);
      s.voidOpenReceiptByHand();  // document 4659
      s.ringReceiptByHand({{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}});  // 58, 4660
    });
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    EXPECT_FALSE(OpenAtTheTill());
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
