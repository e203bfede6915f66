// A receipt a failed attempt left open on the Datecs device, on the real
// route (the folder-scan thread, the post-processing, the device object over
// loopback TCP, the emulator): the program voids it itself, nothing of the
// failed file is printed, the next file prints once with nobody at the till,
// and no text shown ever asks the cashier to close (print) a receipt.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::WriteFileBytes;

using datecsintake::kReceipt;

class DatecsOpenReceiptTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    Start();
  }
  void DumpHistory() {
    for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
    for (const auto& t : toasts->Toasts)
      std::fprintf(stderr, "  T: %s | %s\n", t.Title.toStdString().c_str(), t.Text.toStdString().c_str());
  }
  template <typename Fn>
  auto Dev(Fn&& fn) {
    return emu_.withDevice([&](auto& d) { return fn(d); });
  }
  std::vector<qint64> Printed() {
    return Dev([](auto& d) { return d.state().closedReceiptAmounts; });
  }
  bool Open() {
    return Dev([](auto& d) { return d.state().fiscalReceiptOpen; });
  }
  // No toast and no log line asks the cashier to close a receipt.
  void ExpectNoTextAsksToClose() {
    for (const auto& t : toasts->Toasts) {
      EXPECT_FALSE(t.Text.contains(QStringLiteral("nchide"), Qt::CaseInsensitive)) << t.Text.toStdString();
      EXPECT_FALSE(t.Title.contains(QStringLiteral("nchide"), Qt::CaseInsensitive)) << t.Title.toStdString();
    }
    for (const auto& l : history->Lines)
      EXPECT_FALSE(l.Text.contains(QStringLiteral("nchideti"), Qt::CaseInsensitive)) << l.Text.toStdString();
  }
};

TEST_F(DatecsOpenReceiptTest, ProgramVoidsItsOwnReceiptAndTheNextFilePrintsOnce) {
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> faults;
    // Cut inside the receipt (its open included): held back, and printed
    // once the device answers again.
    bool printedOnceBack;
  };
  const Case cases[] = {
      {"the open's answer lost on every resend",
       [](auto& d) { d.setFaultAt(48, DatecsFault::CloseBeforeAnswer, 2); }, true},
      {"the payment and the clean-up lost",
       [](auto& d) {
         d.setFaultAt(53, DatecsFault::CloseBeforeAnswer, 2);
         d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
       },
       true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failed = "a" + std::to_string(round) + ".txt";
    const std::string next = "b" + std::to_string(round) + ".txt";
    ++round;
    const std::size_t printedBefore = Printed().size();
    const int cancelledBefore = Dev([](auto& d) { return d.state().receiptsCancelled; });
    Dev([&](auto& d) { c.faults(d); });
    WriteFileBytes(scan / failed, kReceipt);
    Passes(2);
    emu_.clearFaults();
    if (c.printedOnceBack) Passes(2);
    // Nothing left open, and what the failed attempt opened voided by the
    // program; printed at most once.
    EXPECT_EQ(Printed().size(), printedBefore + (c.printedOnceBack ? 1 : 0));
    EXPECT_FALSE(Open());
    EXPECT_EQ(Dev([](auto& d) { return d.state().receiptsCancelled; }), cancelledBefore + 1);
    if (c.printedOnceBack) {
      EXPECT_EQ(Answer(failed).rfind("BONOK=1\r\n", 0), 0u) << Answer(failed);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / failed));
    } else {
      EXPECT_EQ(Answer(failed).rfind("BONOK=0\r\n", 0), 0u) << Answer(failed);
      EXPECT_TRUE(fs::exists(scan / "BonERR" / failed));
    }
    const std::size_t printedByIt = c.printedOnceBack ? 1 : 0;

    WriteFileBytes(scan / next, kReceipt);
    Passes(2);
    EXPECT_EQ(Printed().size(), printedBefore + printedByIt + 1);
    EXPECT_EQ(Answer(next).rfind("BONOK=1\r\n", 0), 0u) << Answer(next);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / next));
    Passes(2);
    EXPECT_EQ(Printed().size(), printedBefore + printedByIt + 1);
  }
  ExpectNoTextAsksToClose();
}

// The device refuses the program's cancel of its own receipt, left open by
// a sale whose answer was lost: whoever voids it then is not known, so the
// file is answered "interrupted" and never sent again. Nothing is sent
// while the receipt stays open, and the text asks the cashier to void it,
// never to close it. Voided at the till, the next file prints once.
TEST_F(DatecsOpenReceiptTest, ReceiptThatCannotBeVoidedHoldsTheQueueAndAsksForAVoid) {
  Dev([](auto& d) {
    d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 2);
    d.setDefaultReply(60, DatecsReply::Error(QStringLiteral("-111018")));
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  Passes(2);
  emu_.clearFaults();
  EXPECT_TRUE(Open());
  EXPECT_TRUE(Printed().empty());
  EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyCancelFailed));

  toasts->Toasts.clear();
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(3);
  EXPECT_TRUE(Printed().empty()) << "sent while the device had a receipt open";
  ASSERT_FALSE(toasts->Toasts.empty());
  EXPECT_EQ(toasts->Toasts.back().Title, QStringLiteral("Bon deschis pe casa de marcat"));
  EXPECT_TRUE(toasts->Toasts.back().Text.contains(QStringLiteral("Anulati"))) << toasts->Toasts.back().Text.toStdString();
  ExpectNoTextAsksToClose();

  // The cashier voids it at the till: the waiting file prints once; the
  // first never goes again.
  Dev([](auto& d) {
    d.state().voidOpenReceiptByHand();
    d.setHandler(60, [](const testsupport::DatecsFrame&, testsupport::DatecsDeviceState& s) {
      return s.voidOpenReceiptByHand() ? DatecsReply::Ok() : DatecsReply::Error(QStringLiteral("-111018"));
    });
  });
  Passes(3);
  EXPECT_EQ(Printed(), (std::vector<qint64>{1250}));
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "b.txt"));
}

// The device goes silent in the middle of the program's receipt (the
// command not carried out, the program's clean-up cancel unheard) and comes
// back: the program's own receipt is voided by the program, the file is on
// the device at most once and answered as it went, and the next file prints
// with nobody at the till. Cases: silent from the payment; a sale refused
// for its content, then silent from the cancel.
TEST_F(DatecsOpenReceiptTest, SilenceInTheProgramsReceiptThenBackTheQueueGoesOn) {
  for (int at : {53, 60}) {
    SCOPED_TRACE(at);
    const std::string a = "s" + std::to_string(at) + "a.txt";
    const std::string b = "s" + std::to_string(at) + "b.txt";
    const std::size_t printedBefore = Printed().size();
    Dev([&](auto& d) {
      if (at == 60) d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-111009")));
      d.setFaultAt(at, DatecsFault::Silence, -1);
    });
    WriteFileBytes(scan / a, kReceipt);
    SilentPasses(1);
    emu_.clearFaults();
    WriteFileBytes(scan / b, kReceipt);
    Passes(8);
    const bool aPrinted = Answer(a).rfind("BONOK=1", 0) == 0;
    EXPECT_EQ(Printed().size(), printedBefore + (aPrinted ? 1 : 0) + 1);
    EXPECT_FALSE(Open()) << "the program's receipt left open";
    EXPECT_FALSE(fs::exists(scan / b)) << "the next file waits with nobody at the till";
    EXPECT_EQ(Answer(b).rfind("BONOK=1", 0), 0u) << Answer(b);
    if (HasFailure()) DumpHistory();
    Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });  // the next case starts clean
    Passes(3);
    history->Lines.clear();
    toasts->Toasts.clear();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The link drops at the program's close (a cable pulled: the close never
// reaches the device, the till still works by hand). Meanwhile the cashier
// voids the stuck receipt, rings a sale of another amount by hand and starts
// the next customer's receipt. The link comes back: the file never printed,
// so it must never be answered printed (least of all with the hand sale's
// number), and the cashier's receipt is left alone.
TEST_F(DatecsOpenReceiptTest, HandSaleThenAnOpenReceiptNeverAnswersTheFilePrinted) {
  Dev([](auto& d) { d.setFaultAt(56, DatecsFault::Silence, -1); });
  WriteFileBytes(scan / "a.txt", kReceipt);
  SilentPasses(2);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Printed().empty());
  Dev([](auto& d) {
    d.state().voidOpenReceiptByHand();
    d.state().ringSaleByHand(999);
    // The next customer's receipt, opened at the till: one sale of 3.00.
    d.state().fiscalReceiptOpen = true;
    d.state().receiptItems = 1;
    d.state().receiptAmount = 300;
  });
  emu_.clearFaults();
  Passes(4);
  EXPECT_EQ(Printed(), (std::vector<qint64>{999}));
  const std::string answer = Answer("a.txt");
  EXPECT_EQ(answer.find("BONOK=1"), std::string::npos) << "answered printed, never printed: " << answer;
  EXPECT_TRUE(Open()) << "the cashier's receipt was voided";
  if (HasFailure()) DumpHistory();
}


}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The first sale carried out, then the line gone (silent, or every answer
// garbled) for a while; at the till the cashier opens a receipt of her own
// with another sale, after she closed the program's stuck receipt with its
// first sale, or voided it. The line comes back while the program cleans up
// after the failed attempt: at its status read, or at the read after one
// that went unanswered. The receipt open is hers, never voided: the receipt
// counter moved since the program's open, or the document counter (a void
// that takes a document number), or else her receipt's sale is none the
// program sent. The file is judged as a held receipt once her receipt is
// closed: its first sale only on the receipt closed at the till, or her
// receipt after its void, "interrupted", never sent again; its receipt
// voided where the journal shows it, her decision (the program sent no
// such void), "interrupted" too. The next file waits while her receipt is
// open and prints once after. Over
// loopback TCP and over the pseudo-terminal (the line garbled there: a
// silent pseudo-terminal costs real seconds a command).
TEST_F(DatecsOpenReceiptTest, TheCleanUpAfterAFailedAttemptNeverVoidsTheCashiersReceipt) {
  using testsupport::DatecsTransport;
  // The program's receipt closed at the till with its first sale; or voided
  // there, seen gone by the attempt's own reads, voids taking a document
  // number or not.
  const std::string interrupted = intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly);
  const std::string voided = intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill);
  struct Case {
    const char* name;
    DatecsTransport transport;
    DatecsFault fault;
    int backAt;               // the line comes back with the n-th command after the sale
    bool voids = false;       // she voids the program's receipt (else closes it)
    bool journalVoids = false;  // a void takes a document number
    // Once her receipt is closed: the answers and the receipts closed, in
    // order (hers 4.50).
    std::string a;
    std::string b;
    std::vector<qint64> closed;
  };
  const std::string bAfterTwo = "BONOK=1\r\nNRBON=60\r\nNRDOC=4661\r\nNRZ=813";
  const std::vector<qint64> closedAndHers{1000, 450, 1250};
  const Case cases[] = {
      {"TCP, silent, back at the status read", DatecsTransport::Tcp, DatecsFault::Silence, 1, false, false,
       interrupted, bAfterTwo, closedAndHers},
      {"TCP, silent, back at the read after it", DatecsTransport::Tcp, DatecsFault::Silence, 2, false, false,
       interrupted, bAfterTwo, closedAndHers},
      {"TCP, garbled, back at the status read", DatecsTransport::Tcp, DatecsFault::WrongBcc, 1, false, false,
       interrupted, bAfterTwo, closedAndHers},
      {"TCP, garbled, back at the read after it", DatecsTransport::Tcp, DatecsFault::WrongBcc, 2, false, false,
       interrupted, bAfterTwo, closedAndHers},
      {"pseudo-terminal, garbled, back at the status read", DatecsTransport::Serial, DatecsFault::WrongBcc, 1, false,
       false, interrupted, bAfterTwo, closedAndHers},
      {"pseudo-terminal, garbled, back at the read after it", DatecsTransport::Serial, DatecsFault::WrongBcc, 2,
       false, false, interrupted, bAfterTwo, closedAndHers},
      {"TCP, silent, the program's receipt voided, voids taking no number", DatecsTransport::Tcp,
       DatecsFault::Silence, 1, true, false, voided, "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813",
       {450, 1250}},
      {"TCP, silent, the program's receipt voided, voids taking a number", DatecsTransport::Tcp,
       DatecsFault::Silence, 1, true, true, voided, "BONOK=1\r\nNRBON=59\r\nNRDOC=4661\r\nNRZ=813",
       {450, 1250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfreshOn(c.transport);
    Dev([&](auto& d) { d.state().journalVoids = c.journalVoids; });
    // The first sale carried out, the line gone with its answer; each new
    // command after it (a resend aside) counts, and at the c.backAt-th the
    // cashier has acted and the line answers again.
    auto seen = std::make_shared<int>(0);
    auto lastSeq = std::make_shared<int>(-1);
    auto sold = std::make_shared<bool>(false);
    auto back = std::make_shared<bool>(false);
    const DatecsFault fault = c.fault;
    const int backAt = c.backAt;
    const bool voids = c.voids;
    Dev([=](auto& d) {
      d.setOnExecuted([=](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
        if (AFrame.cmd != 49 || *sold) return;
        *sold = true;
        ADevice.setFault(fault, -1);
      });
      d.setOnReceived([=](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
        if (!*sold || *back || AFrame.cmd == 49 || AFrame.seq == *lastSeq) return;
        *lastSeq = AFrame.seq;
        if (++*seen < backAt) return;
        *back = true;
        testsupport::DatecsDeviceState& s = ADevice.state();
        if (voids)
          s.voidOpenReceiptByHand();
        else
          s.closeReceiptByHand();  // the program's, with its first sale
        s.openReceiptByHand();
        s.sellByHand(QStringLiteral("Bere"), 450);
        ADevice.clearFaults();
      });
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    ASSERT_TRUE(*back) << "the line never came back";
    Dev([](auto& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Executed(60), 0) << "the cashier's receipt voided";
    EXPECT_TRUE(Open());
    EXPECT_EQ(Dev([](auto& d) { return d.state().receiptAmount; }), 450);
    EXPECT_EQ(Answer("b.txt"), "(no answer)") << "sent while the cashier's receipt was open";
    // Never asked to void her receipt as one the program left.
    ASSERT_FALSE(toasts->Toasts.empty());
    EXPECT_EQ(toasts->Toasts.back().Title, QStringLiteral("Bon deschis pe casa de marcat"));
    for (const auto& t : toasts->Toasts)
      EXPECT_FALSE(t.Text.contains(QStringLiteral("refuzat"))) << t.Text.toStdString();

    Dev([](auto& d) { return d.state().closeReceiptByHand(); });
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), c.a);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), c.b);
    EXPECT_EQ(Printed(), c.closed);
    EXPECT_FALSE(Open());
    if (HasFailure()) {
      DumpHistory();
      return;
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
