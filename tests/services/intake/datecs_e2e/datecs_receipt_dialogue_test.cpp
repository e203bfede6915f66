// What the Datecs register answers decides each step of a receipt, on the
// real route (the scan thread, the Datecs device object over loopback TCP,
// the emulator): the paper running out at the close, the program's own
// cancel after it, a file with a subtotal discount or markup that the
// register applies, and the answer to a refused sale, which keeps the
// register's command.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsReply;
using testsupport::WriteFileBytes;

std::string PrintedAs(int AReceipt, int ADocument) {
  return "BONOK=1\r\nNRBON=" + std::to_string(AReceipt) + "\r\nNRDOC=" + std::to_string(ADocument) + "\r\nNRZ=813";
}

class DatecsReceiptDialogueTest : public datecsintake::DatecsIntakeFixture {};

// The paper runs out right before the close: with the payment's answer, or
// with the read before the close (76). The register refuses the close for
// its paper; the program's own cancel of its receipt, answered, is its own
// whatever was refused before it (a journal that keeps the void among its
// documents included), the file held while the paper is out, and printed
// once when it is back, with its own numbers.
TEST_F(DatecsReceiptDialogueTest, PaperOutAtTheCloseIsCancelledByTheProgramAndPrintsOnceWhenItIsBack) {
  struct Case {
    const char* name;
    int command;  // the paper runs out with this command's answer
    int nth;
    bool journalVoids;
    std::string file;
    std::string answer;
  };
  const std::string noPayment = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\n";
  const Case cases[] = {
      {"with the payment's answer", 53, 1, false, kReceipt, PrintedAs(58, 4659)},
      {"with the payment's answer, voids kept in the journal", 53, 1, true, kReceipt, PrintedAs(58, 4660)},
      {"with the read before the close", 76, 2, false, kReceipt, PrintedAs(58, 4659)},
      {"with the read before the close, voids kept in the journal", 76, 2, true, kReceipt, PrintedAs(58, 4660)},
      {"with the read before the payment the program adds", 76, 2, true, noPayment, PrintedAs(58, 4660)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().journalVoids = c.journalVoids;
      d.state().faultAfterCommand = c.command;
      d.state().faultAfterCount = c.nth;
    });
    WriteFileBytes(scan / "a.txt", c.file);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    EXPECT_TRUE(Closed().empty());
    {
      // The program's own cancel, marked in the journal.
      TSentReceiptsJournal journal(intaketest::PathText(prog / "bonuri_trimise.txt"));
      journal.Load();
      TSentReceipt entry;
      ASSERT_TRUE(journal.TryFind(key, entry));
      EXPECT_TRUE(entry.Data.OwnCancel);
    }
    // Still out of paper: held, nothing printed.
    Passes(2);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_TRUE(Closed().empty());
    State([](auto& s) { return s.endOfPaper = false; });
    Passes(3);
    EXPECT_EQ(Answer("a.txt"), c.answer);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  }
}

// A file with a subtotal and a discount or markup on it, in percent or of
// an amount: the register applies it as the protocol says, the program's
// own reckoning agrees, and the receipt prints once at the discounted
// amount, answered printed.
TEST_F(DatecsReceiptDialogueTest, ASubtotalDiscountOrMarkupPrintsOnce) {
  // Two sales: 10.00 in A and 3.33 in B (13.33).
  const std::string sales = "S^Apa^500^2000^buc^A^1\r\nS^Paine^333^1000^buc^B^1\r\nST^\r\n";
  struct Case {
    const char* name;
    std::string adjustment;
    std::string payment;
    qint64 amount;
  };
  const Case cases[] = {
      {"a discount of 10%", "DP^1000\r\n", "P^1^1200\r\n", 1200},
      {"a discount of 0.33", "DV^33\r\n", "P^1^1300\r\n", 1300},
      {"a markup of 10%", "MP^1000\r\n", "P^1^1466\r\n", 1466},
      {"a markup of 1.67", "MV^167\r\n", "P^1^1500\r\n", 1500},
      {"a discount of 10%, the program paying the rest", "DP^1000\r\n", "", 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    WriteFileBytes(scan / "a.txt", sales + c.adjustment + c.payment);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(2);
    EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), (std::vector<qint64>{c.amount}));
    EXPECT_EQ(Executed(60), 0) << "the program voided its own receipt";
    EXPECT_EQ(Executed(48), 1);
  }
}

// As the close goes out, the journal already holds the attempt's place
// (read while its own receipt was open) and its close sent, the entry
// still "sent": a stop of the program in the call leaves both known.
TEST_F(DatecsReceiptDialogueTest, TheJournalHoldsThePlaceAndTheCloseSentAsTheCloseGoesOut) {
  Afresh();
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  const QString journalPath = intaketest::PathText(prog / "bonuri_trimise.txt");
  auto seen = std::make_shared<std::optional<TSentReceipt>>();
  emu_.withDevice([&](DatecsDevice& d) {
    d.setOnReceived([seen, journalPath, key](const testsupport::DatecsFrame& AFrame, DatecsDevice&) {
      if (AFrame.cmd != 56 || seen->has_value()) return;
      TSentReceiptsJournal journal(journalPath);
      journal.Load();
      TSentReceipt entry;
      if (journal.TryFind(key, entry)) *seen = entry;
    });
  });
  Passes(1);
  emu_.withDevice([](DatecsDevice& d) { d.setOnReceived(nullptr); });
  EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
  ASSERT_TRUE(seen->has_value()) << "no entry as the close went out";
  const TSentReceipt& entry = **seen;
  EXPECT_EQ(entry.State, TSentReceiptState::srsSent);
  EXPECT_EQ(entry.Data.Reach, TReceiptAttemptStage::rasCloseSent);
  ASSERT_TRUE(entry.Data.Opened.has_value());
  EXPECT_EQ(entry.Data.Opened->LastReceiptNumber, 58);
  EXPECT_EQ(entry.Data.Opened->TotalDocumentCounter, 4659);
  ASSERT_TRUE(entry.Data.Before.has_value());
  EXPECT_EQ(entry.Data.Before->LastReceiptNumber, 57);
}

// The paper runs out at the close of each of three attempts in a row: each
// time the program cancels its own receipt, the cancel answered, after a
// refusal for the register's state. Those cancels never count among the
// attempts that end a file unprinted: once the paper stays, the file
// prints once, answered with its own numbers.
TEST_F(DatecsReceiptDialogueTest, CancelsAfterThePaperRanOutNeverEndTheFileUnprinted) {
  Afresh();
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(testing::Message() << "attempt " << attempt);
    emu_.withDevice([](DatecsDevice& d) {
      d.state().faultAfterCommand = 53;
      d.state().faultAfterCount = 1;
    });
    Passes(2);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), attempt);
    EXPECT_TRUE(Closed().empty());
    State([](auto& s) { return s.endOfPaper = false; });
  }
  Passes(3);
  EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  EXPECT_EQ(Executed(48), 4);
}

// A register that reckons a subtotal discount otherwise than the program
// (here: it applies none): each attempt is opened, sold and paid, then its
// own check refuses the receipt (the register's figures against the file's)
// and the program cancels it, the cancel answered. After two such
// attempts the file is never sent a third time: it is answered not
// printed, naming what the register showed and what the file holds, with a
// notice in the history, and the queue goes on. Running, and with a
// restart between the two attempts (the count is kept in the journal).
TEST_F(DatecsReceiptDialogueTest, ASubtotalDiscountTheRegisterReckonsOtherwiseIsNeverSentAThirdTime) {
  // Two sales: 10.00 in A and 3.33 in B (13.33).
  const std::string sales = "S^Apa^500^2000^buc^A^1\r\nS^Paine^333^1000^buc^B^1\r\nST^\r\n";
  struct Case {
    const char* name;
    std::string adjustment;
    std::string figures;  // what the answer tells of the register and the file
    bool restart;
  };
  const Case cases[] = {
      {"a discount of 10%", "DP^1000\r\nP^1^1200\r\n", "casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00",
       false},
      {"a discount of 0.33", "DV^33\r\nP^1^1300\r\n", "casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 13.00",
       false},
      {"a discount of 10%, a restart between the attempts", "DP^1000\r\nP^1^1200\r\n",
       "casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([](DatecsDevice& d) {
      // 51 prints the subtotal and applies nothing.
      d.setHandler(51, [](const testsupport::DatecsFrame&, testsupport::DatecsDeviceState& state) {
        return DatecsReply::Ok({QString::number(state.lastReceiptNumber + 1),
                                QString::number(state.receiptAmount / 100.0, 'f', 2)});
      });
    });
    WriteFileBytes(scan / "a.txt", sales + c.adjustment);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_EQ(Executed(60), 1);
    if (c.restart) {
      thread.reset();
      post.reset();
      Start();
    }
    Passes(6);
    const std::string answer = Answer("a.txt");
    EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(c.figures), std::string::npos) << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    // Two paid-and-voided receipts, never a third send, nothing closed.
    EXPECT_EQ(Executed(48), 2);
    EXPECT_EQ(Executed(53), 2);
    EXPECT_EQ(Executed(60), 2);
    EXPECT_EQ(Executed(56), 0);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    bool told = false;
    for (const auto& line : history->Lines) told = told || line.Text.contains(QString::fromStdString(c.figures));
    EXPECT_TRUE(told) << "no notice in the history";
    // The queue goes on.
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Answer("b.txt"), PrintedAs(58, 4659));
    EXPECT_EQ(Executed(48), 3);
  }
}

// A sale the register refuses for its content: the file is answered failed,
// and its answer names the line of the file and the register's command as
// it went out, then the register's words; the program's own receipt is
// cancelled and the queue goes on. The first sale of the receipt (sent
// right after the open the program added) as well as a later one.
TEST_F(DatecsReceiptDialogueTest, ARefusedSaleIsAnsweredWithTheRegistersCommand) {
  struct Case {
    const char* name;
    std::string file;
    QString refused;     // the sale refused, by name
    std::string errinfo; // how the answer begins
  };
  const Case cases[] = {
      {"the first sale", "S^Paine^250^2000^buc^A^1\r\n", QStringLiteral("Paine"),
       "BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 1 | S,1,______,_,__;Paine;2.50;2.000;1;1;A;0;0;buc "
       R"(Comanda casei: 49,Paine[\t]1[\t]2.50[\t]2.000[\t]0[\t][\t]1[\t]buc[\t] Datecs command 49 failed.)"},
      {"the second sale", kReceipt, QStringLiteral("Paine"),
       "BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 2 | S,1,______,_,__;Paine;2.50;1.000;1;1;B;0;0;buc "
       R"(Comanda casei: 49,Paine[\t]2[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t] Datecs command 49 failed.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) { d.queueReply(49, c.refused, DatecsReply::Error(QStringLiteral("-111009"))); });
    WriteFileBytes(scan / "a.txt", c.file);
    Passes(1);
    EXPECT_EQ(Answer("a.txt").substr(0, c.errinfo.size()), c.errinfo) << Answer("a.txt");
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Answer("b.txt"), PrintedAs(58, 4659));
  }
}

// Payments that fall short of the total: the file is answered failed
// before anything of it reaches the register, and the queue goes on; a
// file without a payment line is paid in cash.
TEST_F(DatecsReceiptDialogueTest, PaymentsShortOfTheTotalAreAnsweredFailedAndNoneIsPaidInCash) {
  Afresh();
  WriteFileBytes(scan / "a.txt", "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^2^1000\r\n");
  Passes(1);
  const std::string answer = Answer("a.txt");
  EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Suma produselor este 12.50 dar suma de plata este 10.00."), std::string::npos) << answer;
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
  EXPECT_EQ(Executed(48), 0);
  WriteFileBytes(scan / "b.txt", "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\n");
  Passes(2);
  EXPECT_EQ(Answer("b.txt"), PrintedAs(58, 4659));
  const std::vector<testsupport::DatecsFrame> frames = emu_.frames();
  const bool cash = std::any_of(frames.begin(), frames.end(), [](const testsupport::DatecsFrame& f) {
    return f.cmd == 53 && f.params.value(0) == QLatin1String("0");
  });
  EXPECT_TRUE(cash);
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
}

// The file's close carried out and its answer lost, the line dead for 10 s
// (the program's reads after it unanswered too); meanwhile the cashier opens
// a receipt of her own and keeps it open. The file's outcome is judged
// while hers stays open, from the register's journal (its first receipt
// after the send is the whole file): answered printed with its own numbers
// within two journal reads (the first of them lost in the line, or not),
// after a restart of the program too. Her receipt is never touched, and the
// next customer's file waits until she has closed it.
TEST_F(DatecsReceiptDialogueTest, AFileWhoseCloseAnswerWasLostIsJudgedWhileHerReceiptStaysOpen) {
  struct Case {
    const char* name;
    bool restart;
    bool journalReadLost;
  };
  const Case cases[] = {
      {"running", false, false},
      {"running, the first journal read lost", false, true},
      {"after a restart", true, false},
      {"after a restart, the first journal read lost", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    SilentAfter(56);
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    // The line dead 10 s by the register's clock: the looks meanwhile read
    // nothing.
    SilentPasses(1);
    const std::uint64_t deadFrom = emu_.clock().nowMs();
    while (emu_.clock().nowMs() - deadFrom < 10000) SilentPasses(1);
    ASSERT_EQ(Answer("a.txt"), "(no answer)");
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted(nullptr);
      d.state().openReceiptByHand();
      d.state().sellByHand(QStringLiteral("Bere"), 450);
    });
    emu_.clearFaults();
    if (c.journalReadLost) emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(125, testsupport::DatecsFault::Silence, 2); });
    if (c.restart) {
      thread.reset();
      post.reset();
      Start();
    }
    WriteFileBytes(scan / "b.txt", kReceipt);
    SilentPasses(3);
    EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; })) << "her receipt closed or voided";
    EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), 450);
    EXPECT_EQ(Answer("b.txt"), "(no answer)") << "sent while her receipt was open";
    State([](auto& s) { return s.closeReceiptByHand(); });
    Passes(3);
    EXPECT_EQ(Answer("b.txt"), PrintedAs(60, 4661));
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 450, 1250}));
    EXPECT_EQ(Executed(56), 2);
  }
}

// With the fiscal QR code printed before the close, the cashier voids the
// program's receipt right before the QR's read of the receipt (76): the QR
// is left out, and a status read shows no receipt open, so no close goes
// out. Answered "interrupted"; the next file prints once.
TEST_F(DatecsReceiptDialogueTest, AVoidBeforeTheQrCodeLeavesTheCloseUnsent) {
  Afresh();
  SetPrintQrEnabled(store, true);
  emu_.withDevice([&](DatecsDevice& d) {
    d.state().exchangeStepMs = 50;
    auto seen = std::make_shared<int>(0);
    d.setOnReceived([seen](const testsupport::DatecsFrame& AFrame, DatecsDevice& ADevice) {
      // The third 76 of the receipt: the QR's (after the open's and the
      // one before the close).
      if (AFrame.cmd == 76 && ++*seen == 3) ADevice.state().voidOpenReceiptByHand();
    });
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  SilentPasses(3);
  emu_.withDevice([](DatecsDevice& d) { d.setOnReceived(nullptr); });
  EXPECT_EQ(Executed(56), 0);
  EXPECT_EQ(Executed(84), 0);
  EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill));
  WriteFileBytes(scan / "b.txt", kReceipt);
  SilentPasses(3);
  EXPECT_EQ(Answer("b.txt").rfind("BONOK=1", 0), 0u) << Answer("b.txt");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  SetPrintQrEnabled(store, false);
}

// What a receipt costs the line with nobody at the till: the frames of a
// receipt of two sales and its payment. The scan thread's counters, then the
// device's: its counters, the VAT information a processor reads once per
// file, two status reads, the open and its read (76), the sales and the
// payment, a status read and 76 before the close, the close, the counters
// after it; 18 frames, of which 5 are the file's own.
TEST_F(DatecsReceiptDialogueTest, AReceiptCostsTheLineItsFramesAndNoMore) {
  Afresh();
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(1);
  ASSERT_EQ(Answer("b.txt").rfind("BONOK=1", 0), 0u);
  QStringList sent;
  for (const testsupport::DatecsFrame& f : emu_.frames())
    sent.append(QString::number(f.cmd) + (f.params.isEmpty() ? QString() : QLatin1Char(' ') + f.params.value(0)));
  EXPECT_EQ(sent, (QStringList{"123 3", "255 nBon", "123 3", "255 nBon", "255 UserIsVatRegistered", "50", "123 1",
                               "123 1", "48 1", "76", "49 Apa", "49 Paine", "53 0", "123 1", "76", "56", "123 3",
                               "255 nBon"}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
