// Where the attempt's receipt stands among the register's documents, and
// whose a receipt open or voided there is, on the real route (the scan
// thread, the Celdra device object, the built library and the emulated
// register on both links). The cashier works at the till in the gap between
// the program's counters and the receipt's open, and while the line is out;
// the file goes to the register again only on a fact that nothing of it is
// on a fiscal receipt, and is never answered with the cashier's number.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;


// A sale the cashier rings at the till in VAT group B.
void SellInGroupB(CeldraDeviceState& AState, const std::string& AName, const std::string& APrice) {
  testsupport::AddReceiptSale(AState, AName + std::string(30 - AName.size(), ' ') + "`buc  ;B;" + APrice + "*1.000", false);
}

class CeldraAttemptPlaceTest : public CeldraIntakeTest {
 protected:
  void TearDown() override {
    device->BeforeReceipt = nullptr;
    CeldraIntakeTest::TearDown();
  }
  // A fresh register and shop whose reads ('q' is wrapped already) go
  // through the command hook too, so that the line can go out for them.
  void FreshWithReads() {
    Fresh();
    for (std::uint8_t cmd : {' ', 's', '|', 'r', '`'}) WrapWithHook(cmd);
  }
  // While *AQuiet holds, every read the hook sees comes back garbled.
  static std::optional<Reply> WhileQuiet(const std::shared_ptr<bool>& AQuiet, const CeldraFrame& AFrame) {
    if (!*AQuiet) return std::nullopt;
    return AFrame.cmd == '9' || AFrame.cmd == '8' || AFrame.cmd == '6' ? GarbledAnswer() : GarbledRead();
  }
  // What the cashier does once at the till in the gap between the
  // program's counters and the receipt's open.
  void InTheGap(std::function<void(CeldraDeviceState&)> AAction) {
    auto done = std::make_shared<bool>(false);
    device->BeforeReceipt = [this, done, AAction] {
      if (*done) return;
      *done = true;
      OnDevice([&](CeldraDevice& d) { AAction(d.state()); });
    };
  }
  // Drops bon.txt (the file's sale of CAFEA) and runs the pass that sends
  // it: the answer to its close comes garbled (the close carried out or
  // not), and the line stays out for the reads right after, so that the
  // held-back check decides; then the line is back. AOther answers any
  // other command first, where it gives an answer. Its journal key.
  QString SendWithTheCloseLost(bool ACarriedOut,
                               std::function<std::optional<Reply>(const CeldraFrame&)> AOther = nullptr) {
    auto closed = std::make_shared<bool>(false);
    auto quiet = std::make_shared<bool>(false);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd == '8' && !*closed) {
        *closed = true;
        if (ACarriedOut) testsupport::CloseFiscalReceipt(s, false);
        *quiet = true;
        return GarbledAnswer();
      }
      if (AOther)
        if (std::optional<Reply> reply = AOther(f)) return reply;
      return WhileQuiet(quiet, f);
    });
    const QString key = Drop("bon.txt", Receipt("CAFEA"));
    Start();
    Passes(1);
    EXPECT_TRUE(*closed) << "the close never went";
    EXPECT_EQ(Answer(), "(none)");
    OnDevice([&](CeldraDevice&) { *quiet = false; });
    return key;
  }
  QString Drop(const std::string& AName, const std::string& AFile) {
    WriteFileBytes(scan / AName, AFile);
    return KeyOf(scan / AName);
  }
  std::string Answer(const std::string& AName = "bon.txt") {
    return fs::exists(shop / "Raspuns" / AName) ? ReadFileBytes(shop / "Raspuns" / AName) : "(none)";
  }
  // The fiscal receipts closed on the register that hold a sale of the
  // product.
  int ClosedWith(const std::string& AProduct) {
    int count = 0;
    for (const auto& [number, lines] : testsupport::ClosedFiscalReceipts(DeviceState()))
      count += std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(AProduct + " ", 0) == 0; });
    return count;
  }
  int Selections() {
    const std::string letters = CommandLetters();
    return static_cast<int>(std::count(letters.begin(), letters.end(), '|'));
  }
  // With nobody at the till the queue goes on: the next file prints, on
  // this receipt and document.
  void ExpectTheQueueGoesOn(int ANumber, int ADocument) {
    Drop("bon2.txt", Receipt("APA"));
    Passes(2);
    EXPECT_EQ(Answer("bon2.txt"), "BONOK=1\r\nNRBON=" + std::to_string(ANumber) + "\r\nNRDOC=" +
                                      std::to_string(ADocument) + "\r\nNRZ=1");
  }
};

// ---------------------------------------------------------------------------
// The cashier in the gap before the open
// ---------------------------------------------------------------------------

// On a register whose voids take a document, the cashier rings a receipt
// with the file's very sale and voids it in the gap between the program's
// counters and the receipt's open. The register carries out the file's
// close and its answer comes garbled; the line then stays out for the reads
// right after, so that the held-back check decides. That void is before
// the attempt's receipt: the file's receipt is the one closed after it,
// answered printed with its own numbers and never sent again.
TEST_P(CeldraAttemptPlaceTest, AnIdenticalReceiptVoidedInTheGapIsNotTheFilesAndItPrintsOnce) {
  FreshWithReads();
  OnDevice([](CeldraDevice& d) { d.state().voidsTakeDocument = true; });
  InTheGap([](CeldraDeviceState& s) {
    testsupport::OpenFiscalReceipt(s, "AT THE TILL");
    testsupport::SellAtTheTill(s, "CAFEA", "5.00");
    testsupport::CancelFiscalReceipt(s);
  });
  const QString key = SendWithTheCloseLost(true);
  Passes(3);
  EXPECT_EQ(Answer(), "BONOK=1\r\nNRBON=1\r\nNRDOC=2\r\nNRZ=1");
  EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
  EXPECT_EQ(ClosedWith("CAFEA"), 1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  ExpectTheQueueGoesOn(2, 3);
}

// The cashier rings a receipt with the file's very sale and closes it in
// the gap before the open. The file's close goes out and its answer comes
// garbled, carried out or lost unexecuted; the line stays out for the reads
// right after. Her receipt is not the file's: printed, the file is answered
// with its own receipt's numbers; not printed, its own receipt left open is
// voided and the file prints once. Never her number, and with nobody at the
// till the queue goes on by itself.
TEST_P(CeldraAttemptPlaceTest, AnIdenticalHandReceiptClosedJustBeforeTheOpenIsNeverTheFiles) {
  for (const bool carriedOut : {true, false}) {
    SCOPED_TRACE(carriedOut ? "the file's close carried out" : "the file's close lost unexecuted");
    FreshWithReads();
    InTheGap([](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"CAFEA", "5.00"}}); });
    const QString key = SendWithTheCloseLost(carriedOut);
    Passes(3);
    EXPECT_EQ(Answer(), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
    EXPECT_EQ(Opens(), carriedOut ? 1 : 2) << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().cancelledReceipts, carriedOut ? 0 : 1);
    EXPECT_EQ(ClosedWith("CAFEA"), 2);  // hers and the file's
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    ExpectTheQueueGoesOn(3, 3);
  }
}

// The cashier's receipt, holding the file's very sale, is open at the till
// when the file comes: the program's status shows it open and its counters
// are read with it open. She closes it as the library readies the register
// for the file, just before the file's open. The file's close goes out and
// its answer comes garbled, carried out or lost unexecuted, and the line
// stays out for the reads right after (an outage). Her receipt, closed right
// after the program's counters, is not the file's: printed, the file is
// answered with its own receipt's numbers; not printed, its own receipt
// left open is voided and the file prints once. Never her number, on either
// kind of register, and with nobody at the till the queue goes on by
// itself.
TEST_P(CeldraAttemptPlaceTest, HerReceiptOpenAsTheFileComesAndClosedBeforeItsOpenIsNeverTheFiles) {
  for (const bool voidsTakeDocument : {false, true}) {
    for (const bool carriedOut : {true, false}) {
      SCOPED_TRACE(std::string(carriedOut ? "the file's close carried out" : "the file's close lost unexecuted") +
                   (voidsTakeDocument ? ", voids take a document" : ", voids take no document"));
      FreshWithReads();
      OnDevice([&](CeldraDevice& d) {
        d.state().voidsTakeDocument = voidsTakeDocument;
        testsupport::OpenFiscalReceipt(d.state(), "AT THE TILL");
        testsupport::SellAtTheTill(d.state(), "CAFEA", "5.00");
      });
      // The first status read of the file's call: the library's as it
      // readies the register; she closes hers as that one comes, before the
      // register answers it.
      auto statusReads = std::make_shared<std::atomic<int>>(-1);
      device->BeforeReceipt = [statusReads] {
        int unarmed = -1;
        statusReads->compare_exchange_strong(unarmed, 0);
      };
      auto closed = std::make_shared<bool>(false);
      auto quiet = std::make_shared<bool>(false);
      auto lastNbl = std::make_shared<int>(-1);
      SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
        // The hook may see a frame more than once (a command wrapped again
        // by a fresh register): each frame counts once, by its number.
        const bool again = *lastNbl == f.nbl;
        *lastNbl = f.nbl;
        if (!again && f.cmd == ' ' && *statusReads >= 0 && ++*statusReads == 1) {
          testsupport::CloseFiscalReceipt(s, true);  // hers: receipt 1, document 1
        }
        if (f.cmd == '8' && !*closed) {
          *closed = true;
          if (carriedOut) testsupport::CloseFiscalReceipt(s, false);
          *quiet = true;
          return GarbledAnswer();
        }
        return WhileQuiet(quiet, f);
      });
      const QString key = Drop("bon.txt", Receipt("CAFEA"));
      Start();
      Passes(1);
      ASSERT_TRUE(*closed) << "the close never went: " << ReceiptCommandLetters();
      EXPECT_GE(*statusReads, 1);
      EXPECT_EQ(Answer(), "(none)");
      OnDevice([&](CeldraDevice&) { *quiet = false; });  // the line is back
      Passes(3);
      // Hers is receipt 1; the file's is 2, on the document after hers and,
      // where it was voided with a document of its own, after that one.
      const int fileDocument = carriedOut || !voidsTakeDocument ? 2 : 3;
      EXPECT_EQ(Answer(), "BONOK=1\r\nNRBON=2\r\nNRDOC=" + std::to_string(fileDocument) + "\r\nNRZ=1");
      EXPECT_EQ(Opens(), carriedOut ? 1 : 2) << ReceiptCommandLetters();
      EXPECT_EQ(DeviceState().cancelledReceipts, carriedOut ? 0 : 1);
      EXPECT_EQ(ClosedWith("CAFEA"), 2);  // hers and the file's
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      ExpectTheQueueGoesOn(3, fileDocument + 1);
    }
  }
}

// ---------------------------------------------------------------------------
// The clean-up cancels only the attempt's own receipt
// ---------------------------------------------------------------------------

// The file's sale fails; meanwhile the cashier voids the program's stuck
// receipt and opens her own, with one sale at the file's first amount:
// while the program's sale was refused (the attempt sent no sale), in
// another VAT group, or, on a register whose voids take a document, the
// file's very sale. Neither the library's cancel after the failed sale nor
// the held-back check voids hers: it holds more than the attempt sent, or
// a document was issued since the attempt's open. The file waits while her
// receipt is open, and once she has closed it is answered "interrupted",
// naming what the register showed, never sent again; her receipt stands.
TEST_P(CeldraAttemptPlaceTest, TheCashiersReceiptOpenedAfterSheVoidedTheProgramsIsNeverVoided) {
  struct Case {
    const char* Name;
    bool SaleRefused;   // the program's sale refused with an error code, else its answer garbled
    bool CancelLost;    // the library's cancel not carried out, its answer garbled
    bool AfterTheFailure;  // she acts between the program's passes, else while the sale goes
    bool GroupB;        // her sale in VAT group B, else the file's sale itself
    bool VoidsTakeDocument;
    // What the answer names once she has closed hers: her receipt, the
    // first closed since the send, not the file's; or, after a void that
    // took a document, the program's receipt seen holding her sale.
    const std::string& Why;
  };
  const Case cases[] = {
      {"the program's sale refused", true, false, false, false, false, intaketest::kWhyNotTheFiles},
      {"her sale in another group, the library's cancel", false, false, false, true, false,
       intaketest::kWhyNotTheFiles},
      {"her sale in another group, the held-back check", false, true, true, true, false,
       intaketest::kWhyNotTheFiles},
      {"the file's sale after a void that took a document", false, true, true, false, true,
       intaketest::kWhySeenOtherSales},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FreshWithReads();
    OnDevice([&](CeldraDevice& d) { d.state().voidsTakeDocument = c.VoidsTakeDocument; });
    const auto sheOpensHers = [c](CeldraDeviceState& s) {
      testsupport::CancelFiscalReceipt(s);  // the program's
      testsupport::OpenFiscalReceipt(s, "AT THE TILL");
      if (c.GroupB)
        SellInGroupB(s, "CEAI", "5.00");
      else
        testsupport::SellAtTheTill(s, "CAFEA", "5.00");
    };
    auto failed = std::make_shared<bool>(false);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd == '1' && !*failed) {
        *failed = true;
        if (!c.AfterTheFailure) sheOpensHers(s);
        return c.SaleRefused ? Reply::Ack('0', '2') : GarbledAnswer();
      }
      if (f.cmd == '9' && c.CancelLost) return GarbledAnswer();
      return std::nullopt;
    });
    const QString key = Drop("bon.txt", Receipt("CAFEA"));
    Start();
    Passes(1);
    ASSERT_TRUE(*failed);
    if (c.AfterTheFailure) {
      EXPECT_EQ(DeviceState().cancelledReceipts, 0);
      SetCommandHook(nullptr);
      OnDevice([&](CeldraDevice& d) { sheOpensHers(d.state()); });
    }
    Passes(3);
    EXPECT_EQ(Answer(), "(none)");
    EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
    EXPECT_EQ(DeviceState().cancelledReceipts, 1) << "her receipt voided";
    OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });  // she closes it
    Passes(3);
    EXPECT_EQ(DeviceState().cancelledReceipts, 1);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(c.Why));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
    EXPECT_EQ(ClosedWith(c.GroupB ? "CEAI" : "CAFEA"), 1);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// ---------------------------------------------------------------------------
// A void at the till is the cashier's decision
// ---------------------------------------------------------------------------

// The program's receipt is voided at the till, by the cashier, not by the
// program: while its close is lost unexecuted in an outage (the register
// shows the void by its document number, and its journal), or right as its
// sale goes (the sale refused, the library finding no receipt open and
// sending no cancel: the attempt sees its own receipt gone). Whatever she
// does next, ringing the very goods by hand or nothing, the file is
// answered "interrupted" and never sent again: its goods are printed at
// most once, on her receipt. Never "failed" with its line blamed.
TEST_P(CeldraAttemptPlaceTest, AVoidAtTheTillThatTheProgramDidNotSendIsTheCashiersDecision) {
  struct Case {
    const char* Name;
    bool VoidsTakeDocument;
    bool AsTheSaleGoes;  // else while the close is lost in an outage
    bool RingsTheGoods;  // she rings the file's very goods by hand afterwards
    const std::string& Why;  // what the answer names
  };
  const Case cases[] = {
      {"while the close is lost, its goods rung by hand", true, false, true, intaketest::kWhyVoidAtTill},
      {"while the close is lost, nothing rung", true, false, false, intaketest::kWhyVoidAtTill},
      {"as the sale goes, its goods rung by hand", false, true, true, intaketest::kWhyNotTheFiles},
      {"as the sale goes, on a register whose voids take a document", true, true, true, intaketest::kWhyVoidAtTill},
      {"as the sale goes, nothing rung", false, true, false, intaketest::kWhyGoneAtTill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FreshWithReads();
    OnDevice([&](CeldraDevice& d) { d.state().voidsTakeDocument = c.VoidsTakeDocument; });
    QString key;
    if (c.AsTheSaleGoes) {
      auto voided = std::make_shared<bool>(false);
      SetCommandHook([voided](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
        if (f.cmd == '1' && !*voided) {
          *voided = true;
          testsupport::CancelFiscalReceipt(s);  // hers to void: the sale is refused
        }
        return std::nullopt;
      });
      key = Drop("bon.txt", Receipt("CAFEA"));
      Start();
      Passes(1);
      ASSERT_TRUE(*voided);
    } else {
      key = SendWithTheCloseLost(false);
      OnDevice([](CeldraDevice& d) { testsupport::CancelFiscalReceipt(d.state()); });
    }
    EXPECT_EQ(Answer().rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=Command", 0), std::string::npos)
        << "answered failed: " << Answer();
    if (c.RingsTheGoods) OnDevice([](CeldraDevice& d) { testsupport::RingReceiptAtTheTill(d.state(), {{"CAFEA", "5.00"}}); });
    Passes(3);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(c.Why));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(ClosedWith("CAFEA"), c.RingsTheGoods ? 1 : 0);
    EXPECT_EQ(DeviceState().cancelledReceipts, 1);  // hers
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    // With nobody at the till the queue goes on.
    const int document = (c.RingsTheGoods ? 1 : 0) + (c.VoidsTakeDocument ? 1 : 0) + 1;
    ExpectTheQueueGoesOn(c.RingsTheGoods ? 2 : 1, document);
  }
}

// The line out from the file's sale on (nothing of it carried out past the
// open), and the program stopped right after the device call returned,
// before it recorded what the call told: the place of its receipt among the
// register's documents and how much of the file went out are not known
// when it starts again. Meanwhile the cashier sells an article of hers on
// the program's stuck receipt, voids it (a document of its own) and rings
// the file's very goods by hand. The first document after the counters
// kept is a receipt voided holding only her sale: it may be the program's
// own, voided at the till, so the receipt after it, hers, is never taken
// for the file's. The file is answered "interrupted" and never sent again.
TEST_P(CeldraAttemptPlaceTest, AfterAStopTheFilesGoodsRungByHandAfterAVoidAreNeverTheFiles) {
  FreshWithReads();
  OnDevice([](CeldraDevice& d) { d.state().voidsTakeDocument = true; });
  auto quiet = std::make_shared<bool>(false);
  SetCommandHook([quiet](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
    if (f.cmd == '1') *quiet = true;
    return WhileQuiet(quiet, f);
  });
  const QString key = Drop("bon.txt", Receipt("CAFEA"));
  Start();
  struct TStopped {};
  thread->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered) throw TStopped{};
  });
  Passes(1);
  ASSERT_TRUE(DeviceState().fiscalReceiptOpen);
  OnDevice([&](CeldraDevice& d) {
    *quiet = false;
    testsupport::SellAtTheTill(d.state(), "MANA", "1.50");
    testsupport::CancelFiscalReceipt(d.state());
    testsupport::RingReceiptAtTheTill(d.state(), {{"CAFEA", "5.00"}});
  });
  Start();
  Passes(3);
  EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
  EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
  EXPECT_EQ(ClosedWith("CAFEA"), 1);  // hers
  EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// ---------------------------------------------------------------------------
// A journal read that keeps failing
// ---------------------------------------------------------------------------

// The register carries out the file's close and its answer comes garbled;
// it never answers the journal selection, while it answers everything
// else. The selection waits out the library's time-out of multi-part
// answers at most twice for the lost close, however often the held-back
// receipt is looked at, and the file is answered "interrupted" (the
// register's voids are not known to take a document), never sent again.
// Over TCP,
// where the case shortens that time-out (a serial channel keeps the one it
// was made with, the program's 20 s).
using CeldraUnansweredJournalTest = CeldraAttemptPlaceTest;
INSTANTIATE_TEST_SUITE_P(Library, CeldraUnansweredJournalTest, testing::Values(testsupport::Transport::Tcp),
                         testsupport::TransportName);

TEST_P(CeldraUnansweredJournalTest, AJournalSelectionNeverAnsweredIsWaitedForAtMostTwice) {
  FreshWithReads();
  IReceiptConfig::IRC104(1500);
  auto closed = std::make_shared<bool>(false);
  SetCommandHook([closed](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
    if (f.cmd == '8' && !*closed) {
      *closed = true;
      testsupport::CloseFiscalReceipt(s, false);
      return GarbledAnswer();
    }
    if (f.cmd == '|' && f.data.rfind("j0;X;", 0) == 0) return Reply::Silence();
    return std::nullopt;
  });
  const QString key = Drop("bon.txt", Receipt("CAFEA"));
  Start();
  Passes(1);
  ASSERT_TRUE(*closed);
  Passes(4);
  EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
  EXPECT_EQ(Selections(), 2) << CommandLetters();
  EXPECT_EQ(Opens(), 1);
  EXPECT_EQ(ClosedWith("CAFEA"), 1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// The file's close is lost unexecuted in an outage; the cashier voids the
// stuck receipt and rings her own. The register refuses every journal
// selection: the first receipt after the send can never be read, and one
// receipt more since the send (with one document more, or two where voids
// take one) does not make it the file's. The file is answered
// "interrupted", never printed with her number, never sent again.
TEST_P(CeldraAttemptPlaceTest, AJournalSelectionRefusedEveryTimeAnswersInterrupted) {
  for (const bool voidsTakeDocument : {false, true}) {
    SCOPED_TRACE(voidsTakeDocument ? "voids take a document" : "voids take no document");
    FreshWithReads();
    OnDevice([&](CeldraDevice& d) { d.state().voidsTakeDocument = voidsTakeDocument; });
    const QString key = SendWithTheCloseLost(false, [](const CeldraFrame& f) -> std::optional<Reply> {
      if (f.cmd == '|' && f.data.rfind("j0;X;", 0) == 0) return Reply::Ack('0', '2');
      return std::nullopt;
    });
    OnDevice([&](CeldraDevice& d) {
      testsupport::CancelFiscalReceipt(d.state());
      testsupport::RingReceiptAtTheTill(d.state(), {{"CEAI", "5.00"}});
    });
    Passes(4);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(ClosedWith("CAFEA"), 0);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// With no fault on the line the cashier voids the program's receipt after
// its first sale and opens her own (empty, or with an article of hers) as
// the file's second sale or its payment comes: that command and what
// follows of the file go into hers, nothing telling before the close. The
// library never closes hers: the file waits while it is open and, once she
// has closed it, is answered "interrupted", never "printed" (its goods are
// on no receipt of its own) and never sent again; the queue goes on.
TEST_P(CeldraAttemptPlaceTest, HerReceiptOpenedBetweenTwoCommandsOfTheFileIsNeverClosedByTheProgram) {
  struct Case {
    const char* Name;
    std::uint8_t At;  // the command whose arrival finds her receipt open
    int Nth;
    bool HerSale;
    // What the answer names where voids take no document: the library saw
    // the program's receipt gone, or her receipt, closed first since the
    // send, is not the file's.
    const std::string& Why;
  };
  const Case cases[] = {
      {"the second sale, her receipt empty", '1', 2, false, intaketest::kWhyGoneAtTill},
      {"the second sale, an article of hers", '1', 2, true, intaketest::kWhyNotTheFiles},
      {"the payment, an article of hers", '5', 1, true, intaketest::kWhyGoneAtTill},
  };
  for (const bool voidsTakeDocument : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << (voidsTakeDocument ? ", voids take a document" : ""));
      FreshWithReads();
      WrapWithHook('5');
      OnDevice([&](CeldraDevice& d) { d.state().voidsTakeDocument = voidsTakeDocument; });
      auto seen = std::make_shared<int>(0);
      auto lastNbl = std::make_shared<int>(-1);
      SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
        // Each frame counts once, by its number.
        const bool again = *lastNbl == f.nbl;
        *lastNbl = f.nbl;
        if (f.cmd == c.At && !again && ++*seen == c.Nth) {
          testsupport::CancelFiscalReceipt(s);  // the program's
          testsupport::OpenFiscalReceipt(s, "AT THE TILL");
          if (c.HerSale) SellInGroupB(s, "CEAI", "7.00");
        }
        return std::nullopt;
      });
      const QString key = Drop("bon.txt", "S^CAFEA^500^1000^buc^A^1\r\nS^LAPTE^250^1000^buc^A^1\r\nP^1^750\r\n");
      Start();
      Passes(1);
      ASSERT_GE(*seen, c.Nth);
      Drop("bon2.txt", Receipt("APA"));
      Passes(3);
      EXPECT_TRUE(DeviceState().fiscalReceiptOpen) << "her receipt closed by the program";
      EXPECT_EQ(Answer("bon2.txt"), "(none)");
      EXPECT_NE(Answer().rfind("BONOK=1", 0), 0u) << Answer();
      OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });  // she closes hers
      Passes(4);
      // Where voids take a document the program's receipt is seen gone.
      EXPECT_EQ(Answer(),
                intaketest::InterruptedAnswer(voidsTakeDocument ? intaketest::kWhyGoneAtTill : c.Why));
      EXPECT_EQ(Opens(), 2) << "sent again: " << ReceiptCommandLetters();  // the file's and the next one's
      EXPECT_EQ(ClosedWith("CAFEA"), 0);
      EXPECT_EQ(DeviceState().cancelledReceipts, 1);  // hers
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_EQ(Answer("bon2.txt").rfind("BONOK=1\r\nNRBON=2\r\n", 0), 0u) << Answer("bon2.txt");
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    }
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraAttemptPlaceTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
