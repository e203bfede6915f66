// What the Celdra register tells of a held-back receipt, on the real route
// (the scan thread, the Celdra device object, the built library and the
// emulated register on both links): a file goes to the register again only
// on a fact, and never on a judgement a read can get wrong. The facts are
// the register's: a refusal with nothing left open, a void in its journal,
// the receipt open now by its sales and amount, a journal read that did not
// answer (asked again), and a copy read line by line.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

const std::string kPrintedOnce = "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1";
const std::string kInterruptedAnswer = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted;
// Two sales (CAFEA 5.00, CEAI 3.00), paid by card.
const std::string kTwoSales = "S^CAFEA^500^1000^buc^A^1\r\nS^CEAI^300^1000^buc^A^1\r\nP^2^800\r\n";


class CeldraHeldFactsTest : public CeldraIntakeTest {
 protected:
  // Drops the file and runs the pass that sends it; the register's fault
  // must have come.
  QString SendTheFile(const std::string& AFile, const std::shared_ptr<bool>& AFaultCame) {
    WriteFileBytes(scan / "bon.txt", AFile);
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    EXPECT_TRUE(*AFaultCame) << "the fault never came";
    return key;
  }
  std::string Answer() {
    return fs::exists(shop / "Raspuns" / "bon.txt") ? ReadFileBytes(shop / "Raspuns" / "bon.txt") : "(none)";
  }
  int Selections() {
    const std::string letters = CommandLetters();
    return static_cast<int>(std::count(letters.begin(), letters.end(), '|'));
  }
};

// ---------------------------------------------------------------------------
// A refusal is the file's content only once nothing is left open
// ---------------------------------------------------------------------------

// The register refuses the file's second sale with its error code. Only
// when nothing of the attempt is left open (its cancel confirmed) and no
// receipt closed since is that the file's content, answered failed. When
// the cancel's answer is lost, or the status cannot be read after it, the
// receipt may still be open with the first sale: it is held back, and the
// cashier closing it at the till with that sale makes it "interrupted",
// never failed, never sent again.
TEST_P(CeldraHeldFactsTest, ARefusalIsTheFilesContentOnlyWithNothingLeftOpen) {
  struct Case {
    const char* Name;
    bool CancelLost;      // the library's cancel not carried out, its answer garbled
    bool StatusGarbled;   // the status read right after the failure garbled
  };
  const Case cases[] = {
      {"cancel confirmed", false, false},
      {"cancel lost", true, false},
      {"cancel lost, the status unreadable after it", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    WrapWithHook(' ');
    auto refused = std::make_shared<bool>(false);
    auto statusGarbled = std::make_shared<bool>(false);
    SetCommandHook([c, refused, statusGarbled](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd == '1' && f.data.rfind("CEAI", 0) == 0 && !*refused) {
        *refused = true;
        return Reply::Ack('0', '4');  // a syntax error
      }
      if (f.cmd == '9' && c.CancelLost) return GarbledAnswer();
      if (f.cmd == ' ' && *refused && c.StatusGarbled && !*statusGarbled) {
        *statusGarbled = true;
        return GarbledRead();
      }
      return std::nullopt;
    });
    const QString key = SendTheFile(kTwoSales, refused);
    if (!c.CancelLost) {
      EXPECT_EQ(Answer().rfind("BONOK=0\r\nERRCODE=", 0), 0u) << Answer();
      EXPECT_NE(Answer(), kInterruptedAnswer);
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
      EXPECT_EQ(DeviceState().lastReceiptNumber, 0);
      continue;
    }
    EXPECT_EQ(Answer(), "(none)");
    EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
    // The cashier closes the stuck receipt at the till, with the first sale.
    SetCommandHook(nullptr);
    OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });
    Passes(3);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// ---------------------------------------------------------------------------
// The journal read line by line
// ---------------------------------------------------------------------------

// The register closes the file's receipt, the answer comes garbled, and the
// cashier rings another receipt right after. What its copy holds beside the
// sales is read as it is: a sale named "CAFEA GRANULATA" holds the word of
// a void, which is a line of its own, and a free-text line of the file that
// reads like a sale ("Promo 5.00 A") is the file's own text. Either way the
// first receipt after the send is the whole file, answered printed at once
// with its own number.
TEST_P(CeldraHeldFactsTest, TheCopysOtherLinesAreNeverTakenForAVoidOrASale) {
  struct Case {
    const char* Name;
    std::string File;
    const char* HandPrice;
    const char* Sale;
  };
  const Case cases[] = {
      {"a sale named with the word of a void", Receipt("CAFEA GRANULATA"), "5.00", "CAFEA GRANULATA"},
      {"the file's own text reading like a sale", "S^CAFEA^500^1000^buc^A^1\r\nTL^Promo 5.00 A\r\nP^1^500\r\n", "3.00",
       "CAFEA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    auto closed = std::make_shared<bool>(false);
    const std::string handPrice = c.HandPrice;
    SetCommandHook([closed, handPrice](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd != '8' || *closed) return std::nullopt;
      *closed = true;
      testsupport::CloseFiscalReceipt(s, false);
      testsupport::RingReceiptAtTheTill(s, {{"CEAI", handPrice}});
      return GarbledAnswer();
    });
    const QString key = SendTheFile(c.File, closed);
    EXPECT_EQ(Answer(), kPrintedOnce);
    Passes(2);
    EXPECT_EQ(Answer(), kPrintedOnce);
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(Printed(c.Sale), 1);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// On a register whose voids take a journal document, the first document
// after the attempt's open is a receipt voided at the till. A void the
// program did not send is the cashier's decision: the close goes out and
// its answer comes garbled, the register never closed the receipt, the
// cashier voids it with the file's sale on it and rings a receipt of
// another sale: the file is answered "interrupted" and never sent again.
// When the file's sale went out and was lost unexecuted, and the library's
// cancel too, the receipt she voids holds nothing of what the attempt
// sent: when she rings the file's sale by hand after it, the file is never
// sent again either (its goods are on her receipt once).
TEST_P(CeldraHeldFactsTest, TheJournalsVoidIsTheFilesReceiptOnlyWhenItHoldsWhatWasSent) {
  struct Case {
    const char* Name;
    std::uint8_t LostAt;  // the command whose answer comes garbled, not carried out
    const char* HandSale;  // what she rings after the void
    std::string Answer;
    int Opens;
  };
  const Case cases[] = {
      {"the file's sale on the voided receipt", '8', "CEAI", intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill),
       1},
      {"an empty receipt voided after the sale went out", '1', "CAFEA",
       intaketest::InterruptedAnswer(intaketest::kWhyCountersCannotTell), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    OnDevice([](CeldraDevice& d) { d.state().voidsTakeDocument = true; });
    auto done = std::make_shared<bool>(false);
    const std::uint8_t lostAt = c.LostAt;
    SetCommandHook([done, lostAt](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd == lostAt && !*done) {
        *done = true;
        return GarbledAnswer();  // not carried out
      }
      if (f.cmd == '9' && *done) return GarbledAnswer();  // nor the library's cancel
      return std::nullopt;
    });
    const QString key = SendTheFile(Receipt("CAFEA"), done);
    EXPECT_EQ(Answer(), "(none)");
    SetCommandHook(nullptr);
    const std::string handSale = c.HandSale;
    OnDevice([&](CeldraDevice& d) {
      testsupport::CancelFiscalReceipt(d.state());
      testsupport::RingReceiptAtTheTill(d.state(), {{handSale, "5.00"}});
    });
    Passes(3);
    EXPECT_EQ(Answer(), c.Answer);
    EXPECT_EQ(Opens(), c.Opens) << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().lastReceiptNumber, c.Opens);
    if (c.LostAt == '1') {
      EXPECT_EQ(Printed("CAFEA"), 1);  // her sale only
    }
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// ---------------------------------------------------------------------------
// A journal read that fails is asked again
// ---------------------------------------------------------------------------

// The close goes out, its answer comes garbled, the register never closed
// the receipt. The cashier voids it (no document) and rings a receipt of
// another sale, after the failure or already while the program waited for
// the close's answer: exactly one receipt more since the send, after a close
// that went out. The journal selection of that receipt is lost, or refused,
// once: the counters alone would answer the file printed with the cashier's
// number. It is asked again at the next look, shows another receipt, and
// the file is answered "interrupted" (its close went out), never printed
// with that number, never sent again.
TEST_P(CeldraHeldFactsTest, AJournalReadLostOrRefusedOnceIsAskedAgain) {
  struct Case {
    const char* Name;
    bool RefusedOnce;
    bool DuringTheAnswer;  // the cashier acts before the close's answer comes
  };
  const Case cases[] = {
      {"lost once", false, false},
      {"refused once", true, false},
      {"lost once, the cashier at the till during the close", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    WrapWithHook('|');
    auto closeFailed = std::make_shared<bool>(false);
    auto readFailed = std::make_shared<bool>(false);
    auto countersLost = std::make_shared<bool>(false);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd == '8' && !*closeFailed) {
        *closeFailed = true;
        if (c.DuringTheAnswer) {
          testsupport::CancelFiscalReceipt(s);
          testsupport::RingReceiptAtTheTill(s, {{"CEAI", "5.00"}});
        }
        return GarbledAnswer();  // not carried out
      }
      // The line still out for the library's read of the counters right
      // after the failure: its receipt stays open as it was left.
      if (f.cmd == 'q' && *closeFailed && !*countersLost) {
        *countersLost = true;
        return GarbledRead();
      }
      if (f.cmd == '|' && *closeFailed && !*readFailed) {
        *readFailed = true;
        return c.RefusedOnce ? Reply::Ack('0', '2') : GarbledRead();
      }
      return std::nullopt;
    });
    const QString key = SendTheFile(Receipt("CAFEA"), closeFailed);
    EXPECT_EQ(Answer(), "(none)") << "answered on the counters alone";
    if (!c.DuringTheAnswer) {
      OnDevice([](CeldraDevice& d) {
        testsupport::CancelFiscalReceipt(d.state());
        testsupport::RingReceiptAtTheTill(d.state(), {{"CEAI", "5.00"}});
      });
      Passes(1);
      EXPECT_EQ(Answer(), "(none)") << "answered on the counters alone";
    }
    EXPECT_TRUE(*readFailed);
    Passes(2);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    if (!c.DuringTheAnswer) {
      EXPECT_EQ(history->CountStartingWith("bon.txt asteapta: jurnalul casei de marcat nu a putut fi citit"), 1);
    }
  }
}

// ---------------------------------------------------------------------------
// The receipt open now: the program's own, or the cashier's
// ---------------------------------------------------------------------------

// The open goes out in an outage and never reaches the register (its
// answer garbled, the status read after it too). Meanwhile the cashier
// opens her own receipt at the till and sells on it. Its sale and amount
// are none of the file's: it is never voided; the file waits until she has
// closed it, then goes again and prints once. With nobody at the till, the
// program's own receipt, open with nothing sold on it, is voided and the
// file goes again and prints once.
TEST_P(CeldraHeldFactsTest, TheCashiersReceiptOpenIsNeverVoidedAsTheProgramsOwn) {
  for (const bool cashier : {true, false}) {
    SCOPED_TRACE(cashier ? "the cashier's receipt" : "the program's own receipt");
    Fresh();
    WrapWithHook('0');
    WrapWithHook(' ');
    auto openFailed = std::make_shared<bool>(false);
    auto statusFailed = std::make_shared<bool>(false);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd == '0' && !*openFailed) {
        *openFailed = true;
        if (!cashier) testsupport::OpenFiscalReceipt(s, f.data);  // it reached the register
        return GarbledAnswer();
      }
      if (f.cmd == ' ' && *openFailed && !*statusFailed) {
        *statusFailed = true;
        return GarbledRead();
      }
      return std::nullopt;
    });
    const QString key = SendTheFile(Receipt("CAFEA"), openFailed);
    EXPECT_TRUE(*statusFailed);
    EXPECT_EQ(Answer(), "(none)");
    if (cashier) {
      OnDevice([](CeldraDevice& d) {
        testsupport::OpenFiscalReceipt(d.state(), "AT THE TILL");
        testsupport::SellAtTheTill(d.state(), "CEAI", "3.00");
      });
      Passes(3);
      EXPECT_EQ(DeviceState().cancelledReceipts, 0) << "the cashier's receipt voided";
      EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
      EXPECT_EQ(Printed("CAFEA"), 0);
      EXPECT_EQ(Answer(), "(none)");
      OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });  // she closes it
      Passes(3);
      EXPECT_EQ(DeviceState().cancelledReceipts, 0);
      EXPECT_EQ(Answer(), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
    } else {
      Passes(3);
      EXPECT_EQ(DeviceState().cancelledReceipts, 1);
      EXPECT_EQ(Answer(), kPrintedOnce);
    }
    EXPECT_EQ(Printed("CAFEA"), 1);
    EXPECT_EQ(Opens(), 2);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// ---------------------------------------------------------------------------
// A sale counted as sent that never arrived
// ---------------------------------------------------------------------------

// The file's second sale is lost in a line outage before the register got
// it (its answer garbled), and the library's cancel too: the library counts
// the sale as sent. The cashier sells on at the till, or gives a discount on
// the subtotal, and closes the stuck receipt: it is not the file as sent.
// That receipt holds the file's first sale: the file is answered
// "interrupted", never sent again.
TEST_P(CeldraHeldFactsTest, AStuckReceiptSoldOnAtTheTillIsInterruptedNeverSentAgain) {
  for (const bool discount : {false, true}) {
    SCOPED_TRACE(discount ? "a discount at the till" : "sold on at the till");
    Fresh();
    auto lost = std::make_shared<bool>(false);
    SetCommandHook([lost](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd == '1' && f.data.rfind("CEAI", 0) == 0 && !*lost) {
        *lost = true;
        return GarbledAnswer();  // never carried out
      }
      if (f.cmd == '9' && *lost) return GarbledAnswer();  // nor the cancel
      return std::nullopt;
    });
    const QString key = SendTheFile(kTwoSales, lost);
    EXPECT_EQ(Answer(), "(none)");
    SetCommandHook(nullptr);
    OnDevice([discount](CeldraDevice& d) {
      if (discount)
        testsupport::AddReceiptSubtotal(d.state(), "1;1,-10.00");
      else
        testsupport::SellAtTheTill(d.state(), "APA", "2.00");
      testsupport::CloseFiscalReceipt(d.state(), true);
    });
    Passes(3);
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(Printed("CAFEA"), 1);
    EXPECT_EQ(Printed("CEAI"), 0);
    EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraHeldFactsTest);

// ---------------------------------------------------------------------------
// A read costs little when the register does not serve it
// ---------------------------------------------------------------------------

// The register closes the file's receipt and the close's answer comes
// garbled, while the cashier rings a receipt at the till; the register
// answers the journal selection with a bare acknowledgement and nothing
// more, or with the acknowledgement and the final message at once. No copy
// tells the first receipt, and two receipts more since the send do not
// tell it either: the file is answered "interrupted", never sent again. A
// bare acknowledgement (the register answering right after it) serves no
// copy: it is waited out once for the receipt, at the failure, and never
// again at the look of its held-back check; nothing selected is a refusal,
// asked once more there. Over TCP, where the case shortens the library's
// time-out of multi-part answers (a serial channel keeps the one it was
// made with).
using CeldraUnservedJournalTest = CeldraHeldFactsTest;
INSTANTIATE_TEST_SUITE_P(Library, CeldraUnservedJournalTest, testing::Values(testsupport::Transport::Tcp),
                         testsupport::TransportName);

TEST_P(CeldraUnservedJournalTest, ARegisterThatServesNoCopyIsAskedWithoutWaitingAgain) {
  IReceiptConfig::IRC104(1000);
  for (const auto copies : {CeldraDeviceState::JournalCopies::BareAck, CeldraDeviceState::JournalCopies::Empty}) {
    const bool bare = copies == CeldraDeviceState::JournalCopies::BareAck;
    SCOPED_TRACE(bare ? "a bare acknowledgement" : "nothing selected");
    Fresh();
    OnDevice([copies, bare](CeldraDevice& d) {
      d.state().journalCopies = copies;
      // Counters of this case's own: the register's answer is remembered by
      // them.
      d.state().lastReceiptNumber = bare ? 500 : 600;
      d.state().totalReceipts = bare ? 500 : 600;
    });
    auto closed = std::make_shared<bool>(false);
    SetCommandHook([closed](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd != '8' || *closed) return std::nullopt;
      *closed = true;
      testsupport::CloseFiscalReceipt(s, false);
      testsupport::RingReceiptAtTheTill(s, {{"CEAI", "3.00"}});
      return GarbledAnswer();
    });
    const QString key = SendTheFile(Receipt("CAFEA"), closed);
    EXPECT_EQ(Answer(), "(none)");
    Passes(4);
    // No copy served tells nothing, the bare acknowledgement waited out
    // once; nothing selected is a refusal, asked twice.
    EXPECT_EQ(Answer(), intaketest::InterruptedAnswer(bare ? intaketest::kWhyCountersCannotTell
                                                           : intaketest::kWhyReadFailedTwice));
    EXPECT_EQ(Opens(), 1);
    if (bare) {
      EXPECT_EQ(Selections(), 1) << CommandLetters();
    }
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
