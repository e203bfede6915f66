// The intake's rules against a receipt printed twice, lost, or stalling the
// queue, on the real route (scan thread, post-processing, the Celdra device
// object, the built library and the emulated device on both links): a
// closing whose answer was lost, counters that cannot be read before the
// send, a newer file renamed onto the name at every step, a receipt whose
// line no command can carry, and a failed receipt left open on the device.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

#include <set>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

const std::string kPrintedOnce = "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1";

class CeldraIntakeSafetyTest : public CeldraIntakeTest {
 protected:
  // The contents of the files in the folder.
  std::multiset<std::string> Contents(const fs::path& AFolder) {
    std::multiset<std::string> out;
    if (!fs::exists(AFolder)) return out;
    for (const auto& entry : fs::directory_iterator(AFolder))
      if (entry.is_regular_file()) out.insert(ReadFileBytes(entry.path()));
    return out;
  }
};

// ---------------------------------------------------------------------------
// A closing whose answer was lost
// ---------------------------------------------------------------------------

// The device closes the receipt and its answer never comes (the read runs
// out of time). The counters moved on the same Z since those the library
// read right after its open's answer, the receipt printed: it is answered
// printed, with its own numbers and a warning, also after a receipt left
// open before the send was closed in cash by the library before its open
// (that close moved the counters before them). When the read after the
// failure fails, the outcome is unknown: the receipt is held back, never
// answered failed, and its retry tells from the counters (one more on the
// same Z: printed). When the device refuses the close, its refusal stands:
// the library reads its receipt open at its place as sent and voids it
// (its own cancel), and the receipt is answered failed, nothing of it left
// open for the till to close. In no case is the receipt sent again.
TEST_P(CeldraIntakeSafetyTest, AClosingWhoseAnswerWasLostIsToldFromTheCounters) {
  enum class TCase { Lost, ReadAfterFails, OpenBefore, CloseRefused };
  // How it is answered: 'P' printed at once, 'R' printed on the retry
  // (held back until the counters tell), 'I' interrupted on the retry (the
  // counters cannot be put down to this receipt), 'F' failed at once.
  struct Case {
    const char* Name;
    TCase Kind;
    char Answer;
    int LastReceipt;    // the device's last receipt number at the end
    // The printed answer: the receipt after the one closed before it.
    bool AfterAnother;
    // The cashier opens a receipt at the till while the answer is lost:
    // one receipt more since the send, so it is not the attempt's, and it
    // is never voided.
    bool CashierOpens = false;
    // The register's voids take a document (the program's own void of the
    // receipt whose close it refused takes one).
    bool VoidsTakeDocument = false;
  };
  const Case cases[] = {
      {"answer lost", TCase::Lost, 'P', 1, false},
      {"read after the failure fails", TCase::ReadAfterFails, 'R', 1, false},
      {"receipt open before the send", TCase::OpenBefore, 'P', 2, true},
      {"close refused", TCase::CloseRefused, 'F', 0, false},
      {"close refused, voids take a document", TCase::CloseRefused, 'F', 0, false, false, true},
      {"answer lost, the cashier opens a receipt", TCase::Lost, 'P', 1, false, true},
  };
  // The link gives up on a lost answer sooner than the program's 10 s, yet
  // late enough that every other answer, which comes at once, is never
  // taken for a lost one on a loaded machine.
  ReadTimeOut(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    OnDevice([&](CeldraDevice& d) { d.state().voidsTakeDocument = c.VoidsTakeDocument; });
    if (c.Kind == TCase::OpenBefore)
      OnDevice([](CeldraDevice& d) {
        d.state().fiscalReceiptOpen = true;
        d.state().paymentStarted = true;
      });
    auto closed = std::make_shared<bool>(false);
    const TCase kind = c.Kind;
    const bool cashierOpens = c.CashierOpens;
    SetCommandHook([closed, kind, cashierOpens](const CeldraFrame& f,
                                                CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd == '8' && !*closed) {
        *closed = true;
        if (kind == TCase::CloseRefused) return Reply::Ack('0', '2');  // refused, still open
        testsupport::CloseFiscalReceipt(s, false);
        if (cashierOpens) testsupport::OpenFiscalReceipt(s, "AT THE TILL");
        return Reply::Silence();
      }
      if (f.cmd == 'q' && kind == TCase::ReadAfterFails && *closed) return Reply::Ack('0', '2');
      return std::nullopt;
    });
    WriteFileBytes(scan / "bon.txt", Receipt("PIERDUT"));
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    const bool printed = c.Answer == 'P' || c.Answer == 'R';
    const bool atOnce = c.Answer == 'P' || c.Answer == 'F';
    EXPECT_EQ(fs::exists(shop / "Raspuns" / "bon.txt"), atOnce) << "answered before the retry";
    const std::string printedAnswer =
        c.AfterAnother ? "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1" : kPrintedOnce;
    if (c.Answer == 'P') {
      EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), printedAnswer);
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("PIERDUT"));
      EXPECT_NE(Log().find("Bon tiparit; raspunsul la inchiderea bonului s-a pierdut: "),
                std::string::npos)
          << Log();
    }
    SetCommandHook(nullptr);  // the device answers again
    Passes(4);
    EXPECT_EQ(Printed("PIERDUT"), 1);
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
    EXPECT_EQ(DeviceState().lastReceiptNumber, c.LastReceipt);
    EXPECT_EQ(DeviceState().cancelledReceipts, c.Kind == TCase::CloseRefused ? 1 : 0) << "a receipt voided";
    if (c.CashierOpens) {
      EXPECT_TRUE(DeviceState().fiscalReceiptOpen) << "the cashier's receipt voided";
    } else {
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    }
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(fs::exists(scan / (printed ? "BonOK" : "BonERR") / "bon.txt"));
    const std::string answer = ReadFileBytes(shop / "Raspuns" / "bon.txt");
    if (printed)
      EXPECT_EQ(answer, printedAnswer);
    else if (c.Answer == 'I')
      EXPECT_EQ(answer, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted);
    else
      EXPECT_EQ(answer.rfind("BONOK=0", 0), 0u) << answer;
    if (c.Answer != 'P') {
      EXPECT_EQ(Log().find("raspunsul la inchiderea bonului s-a pierdut:"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// A hiccup inside the receipt
// ---------------------------------------------------------------------------

// Once, inside the receipt, the device's answer is lost, comes garbled or
// is a NACK: the library cancels its own receipt (or left nothing open),
// the device answers everything after it. That is the device's state, not
// the file's content: the file is never answered failed, it is sent again
// once the device answers, prints once with its own number, and the queue
// goes on.
TEST_P(CeldraIntakeSafetyTest, AHiccupInsideTheReceiptIsSentAgainNeverAnsweredFailed) {
  struct Case {
    const char* Name;
    char Command;
    bool CarriedOut;  // the device acted on the command before its answer went wrong
    enum { Lost, Garbled, Nack } Fault;
  };
  const Case cases[] = {
      {"sale answer lost", '1', true, Case::Lost},
      {"sale answer garbled", '1', true, Case::Garbled},
      {"sale NACKed", '1', false, Case::Nack},
      {"payment answer garbled", '5', true, Case::Garbled},
      {"open answer garbled, not opened", '0', false, Case::Garbled},
      {"open answer lost, opened", '0', true, Case::Lost},
  };
  ReadTimeOut(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    WrapWithHook('0');
    auto done = std::make_shared<bool>(false);
    SetCommandHook([c, done](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd != c.Command || *done) return std::nullopt;
      *done = true;
      Reply reply = c.Fault == Case::Lost ? Reply::Silence() : c.Fault == Case::Nack ? Reply::Nack() : Reply::Ack();
      reply.badChecksum = c.Fault == Case::Garbled;
      if (c.CarriedOut && c.Command == '1') s.journal.push_back(f.data);
      if (c.CarriedOut && c.Command == '0') {
        s.fiscalReceiptOpen = true;
        s.journal.push_back("OPEN " + f.data);
      }
      return reply;  // the payment's handler has carried it out already
    });
    WriteFileBytes(scan / "bon.txt", Receipt("SMUCITURA"));
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    ASSERT_TRUE(*done) << "the fault never came";
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << ReadFileBytes(shop / "Raspuns" / "bon.txt");
    EXPECT_TRUE(Listing(scan / "BonERR").empty());
    EXPECT_EQ(DeviceState().lastReceiptNumber, 0);
    Passes(3);
    const CeldraDeviceState after = DeviceState();
    EXPECT_EQ(after.lastReceiptNumber, 1);
    EXPECT_FALSE(after.fiscalReceiptOpen);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), kPrintedOnce);
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("SMUCITURA"));
    EXPECT_TRUE(Listing(scan / "BonERR").empty());
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(2);
    EXPECT_EQ(Printed("URMATOR"), 1);
    EXPECT_EQ(DeviceState().lastReceiptNumber, 2);
  }
}

// Cash put into the drawer, its answer garbled, alone or in a receipt's
// file (the library sends it once the receipt is open, and the receipt's
// cancel does not take it back): no receipt counter tells whether it was
// carried out, so it is never sent again (the drawer would count it twice).
// Answered "interrupted"; the next file goes on.
TEST_P(CeldraIntakeSafetyTest, CashInOfUnknownOutcomeIsNeverSentAgain) {
  for (const std::string& file : {std::string("I^1000\r\n"), "I^1000\r\n" + Receipt("CAFEA")}) {
    SCOPED_TRACE(file);
    Fresh();
    WrapWithHook(';');
    auto done = std::make_shared<bool>(false);
    SetCommandHook([done](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd != ';') return std::nullopt;
      if (!*done) s.journal.push_back("CASH " + f.data);  // carried out once
      *done = true;
      Reply reply = Reply::Ack();
      reply.badChecksum = true;
      return reply;
    });
    WriteFileBytes(scan / "bon.txt", file);
    Start();
    Passes(1);
    ASSERT_TRUE(*done) << "the fault never came";
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    SetCommandHook(nullptr);
    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(4);
    EXPECT_EQ(Printed("CASH"), 1);
    EXPECT_EQ(Printed("CAFEA"), 0);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNoReceiptCounter));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Printed("URMATOR"), 1);
  }
}

// The open's answer comes garbled and the device opened nothing: the status
// read after the failure shows no receipt open. The cashier then opens a
// receipt at the till. It is never taken for the program's own and voided:
// the file waits until the cashier's receipt is closed, then prints once.
TEST_P(CeldraIntakeSafetyTest, AnAttemptThatLeftNothingOpenNeverVoidsTheCashiersReceipt) {
  WrapWithHook('0');
  auto done = std::make_shared<bool>(false);
  SetCommandHook([done](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
    if (f.cmd != '0' || *done) return std::nullopt;
    *done = true;
    Reply garbled = Reply::Ack();
    garbled.badChecksum = true;
    return garbled;
  });
  WriteFileBytes(scan / "bon.txt", Receipt("NEDESCHIS"));
  Start();
  Passes(1);
  ASSERT_TRUE(*done);
  EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
  OnDevice([](CeldraDevice& d) {  // the cashier opens a receipt at the till
    testsupport::OpenFiscalReceipt(d.state(), "AT THE TILL");
    testsupport::AddReceiptSale(d.state(), "CEAI`buc  ;A;3.00*1.000", false);
  });
  Passes(3);
  EXPECT_EQ(DeviceState().cancelledReceipts, 0) << "the cashier's receipt voided";
  EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
  EXPECT_EQ(Printed("NEDESCHIS"), 0);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });  // and closes it
  Passes(3);
  EXPECT_EQ(Printed("NEDESCHIS"), 1);
  EXPECT_EQ(DeviceState().cancelledReceipts, 0);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
}

// ---------------------------------------------------------------------------
// No send without the counters read before it
// ---------------------------------------------------------------------------

// The counters cannot be read before the first send; the next attempt the
// device issues the receipt but answers its close with the paper status,
// and the read after the failure fails too. The retry finds the receipt
// issued (one receipt more on the same Z): it is on the device's journal
// once, and answered printed.
TEST_P(CeldraIntakeSafetyTest, ACountersReadThatFailsBeforeTheSendNeverLeadsToASecondReceipt) {
  auto reads = std::make_shared<int>(0);
  auto failNextReads = std::make_shared<int>(0);
  auto closes = std::make_shared<int>(0);
  SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
    if (f.cmd == 'q' && (++*reads == 1 || *failNextReads > 0)) {
      if (*reads > 1) --*failNextReads;
      return Reply::Ack('0', '2');
    }
    if (f.cmd == '8' && (*closes)++ == 0) {
      testsupport::CloseFiscalReceipt(s, false);
      *failNextReads = 2;  // the counters read after the failure: the library's and the program's
      return Reply::Ack('1', '0');  // out of paper
    }
    return std::nullopt;
  });
  WriteFileBytes(scan / "bon.txt", Receipt("CONTOARE"));
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(1);
  EXPECT_EQ(ReceiptCommandLetters(), "") << "sent without the counters";
  EXPECT_EQ(StateOnDisk(key), "none");
  ASSERT_FALSE(toasts->Toasts.empty());
  EXPECT_EQ(toasts->Toasts.back().Title, "Casa de marcat nu raspunde");
  Passes(1);
  EXPECT_EQ(Printed("CONTOARE"), 1);
  EXPECT_EQ(StateOnDisk(key), "REPARABIL") << "not held back: the case does not arise";
  Passes(3);
  EXPECT_EQ(Printed("CONTOARE"), 1) << "sent again";
  EXPECT_EQ(*closes, 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  // The first receipt closed since the attempt, in the device's journal, is
  // the whole file.
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), kPrintedOnce);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("CONTOARE"));
  EXPECT_TRUE(Listing(scan / "BonERR").empty());
  EXPECT_NE(Log().find("primul bon emis dupa trimitere este tot fisierul; raspuns BONOK=1"), std::string::npos)
      << Log();
}

// The counters cannot be read before the send, and the program restarts:
// the file is taken as new (no entry was written), prints once and is
// answered printed, never as interrupted.
TEST_P(CeldraIntakeSafetyTest, ACountersReadThatFailsBeforeTheSendThenARestartPrintsOnce) {
  auto reads = std::make_shared<int>(0);
  SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
    if (f.cmd == 'q' && ++*reads == 1) return Reply::Ack('0', '2');
    return std::nullopt;
  });
  WriteFileBytes(scan / "bon.txt", Receipt("REPORNIT"));
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(1);
  EXPECT_EQ(ReceiptCommandLetters(), "");
  EXPECT_EQ(StateOnDisk(key), "none");
  Start();  // a restart
  Passes(3);
  EXPECT_EQ(Printed("REPORNIT"), 1);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), kPrintedOnce);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("REPORNIT"));
  EXPECT_TRUE(Listing(scan / "BonERR").empty());
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// ---------------------------------------------------------------------------
// A newer file renamed onto the name
// ---------------------------------------------------------------------------

// At every step between the take and the device's read, and between the
// answers and the move, a newer receipt is renamed onto the taken name:
// the device prints the taken receipt, the newer one stays in the scan
// folder and prints on the next pass, and "BonOK" and "Istoric" only ever
// hold what was printed under their answer. Renamed there before the
// taken receipt's answers, the newer one's name never holds them (they
// would be read as its own): "Istoric" keeps the printed receipt, the
// journal and the history its number.
TEST_P(CeldraIntakeSafetyTest, ANewerFileRenamedOntoTheTakenNameAtEveryStep) {
  using TStep = TFolderScanThread::TScanStep;
  enum class TAt { Hashed, Counters, Journal, Device, InsideDevice, BeforeMove, Parked };
  const std::pair<const char*, TAt> steps[] = {
      {"while hashed", TAt::Hashed},         {"before the counters", TAt::Counters},
      {"after the journal", TAt::Journal},   {"before the device", TAt::Device},
      {"inside the device", TAt::InsideDevice}, {"before the move", TAt::BeforeMove},
      {"while parked", TAt::Parked},
  };
  for (const auto& [name, at] : steps) {
    SCOPED_TRACE(name);
    Fresh();
    WriteFileBytes(scan / "r.txt", Receipt("PRELUAT"));
    Start();
    int renames = 0;
    const auto renameOnce = [&] {
      if (renames++ > 0) return;
      WriteFileBytes(scan / "r.tmp", Receipt("NOU"));
      fs::rename(scan / "r.tmp", scan / "r.txt");
    };
    switch (at) {
      case TAt::Hashed:
        SetFileHashedHookForTests([&](const QString&) { renameOnce(); });
        break;
      case TAt::Counters:
      case TAt::Journal:
      case TAt::Device: {
        const TStep wanted = at == TAt::Counters  ? TStep::ssBeforeCounters
                             : at == TAt::Journal ? TStep::ssJournalWritten
                                                  : TStep::ssBeforeDevice;
        thread->SetStepHookForTests([&, wanted](TStep AStep, const QString&) {
          if (AStep == wanted) renameOnce();
        });
        break;
      }
      case TAt::InsideDevice:
        device->BeforeReceipt = renameOnce;
        break;
      case TAt::BeforeMove:
      case TAt::Parked: {
        const TMoveStep wanted = at == TAt::BeforeMove ? TMoveStep::msBeforePark : TMoveStep::msParked;
        SetMoveHookForTests([&, wanted](TMoveStep AStep, const QString&) {
          if (AStep == wanted) renameOnce();
        });
        break;
      }
    }
    Passes(1);
    SetFileHashedHookForTests({});
    SetMoveHookForTests({});
    thread->SetStepHookForTests(nullptr);
    device->BeforeReceipt = nullptr;
    ASSERT_EQ(renames, 1) << "the step was never reached";
    EXPECT_EQ(Printed("PRELUAT"), 1);
    EXPECT_EQ(Printed("NOU"), 0);
    EXPECT_EQ(ReadFileBytes(scan / "r.txt"), Receipt("NOU"));
    EXPECT_EQ(Contents(prog / "Istoric"), std::multiset<std::string>{Receipt("PRELUAT")});
    const bool beforeTheAnswers = at != TAt::BeforeMove && at != TAt::Parked;
    if (beforeTheAnswers) {
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "r.txt"));
      EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
      EXPECT_FALSE(fs::exists(scan / "BonOK" / "r.txt"));
      EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt: Bonul a fost tiparit: bon fiscal nr. 1 ")), 1);
    } else {
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), Receipt("PRELUAT"));
      EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), kPrintedOnce);
    }

    Passes(2);
    EXPECT_EQ(Printed("PRELUAT"), 1);
    EXPECT_EQ(Printed("NOU"), 1);
    EXPECT_EQ(Listing(scan), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), Receipt("NOU"));
    EXPECT_EQ(Contents(prog / "Istoric"),
              (std::multiset<std::string>{Receipt("PRELUAT"), Receipt("NOU")}));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
    EXPECT_TRUE(Listing(scan / "BonERR").empty());
  }
}

// ---------------------------------------------------------------------------
// A receipt that can never print
// ---------------------------------------------------------------------------

// A receipt with a free-text line longer than a command carries comes before
// a normal one: none of its receipt commands reaches the device, it is
// answered failed in "BonERR" without being held back, and the normal
// receipt prints in the next pass.
TEST_P(CeldraIntakeSafetyTest, AReceiptThatCanNeverPrintDoesNotStopTheQueue) {
  const std::string longLine = "TL^" + std::string(300, 'x');
  WriteFileBytes(scan / "a.txt", "S^LUNG^500^1000^buc^A^1\r\n" + longLine + "\r\nP^1^500\r\n");
  WriteFileBytes(scan / "b.txt", Receipt("NORMAL"));
  Start();
  Passes(1);
  EXPECT_EQ(ReceiptCommandLetters(), "") << "a receipt command of it reached the device";
  EXPECT_EQ(Printed("LUNG"), 0);
  const std::string answer = ReadFileBytes(shop / "Raspuns" / "a.txt");
  EXPECT_EQ(answer, "BONOK=0\r\nERRCODE=\r\nERRINFO=Eroare interna software: Dimensiunea comenzii "
                    "depaseste 255! [" + longLine + "].")
      << answer;
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
  EXPECT_TRUE(waits->Interruptible.empty()) << "held back";
  Passes(1);
  EXPECT_EQ(Printed("NORMAL"), 1);
  EXPECT_EQ(ReceiptCommandLetters(), "0158");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "b.txt"), kPrintedOnce);
}

// Receipts refused for their own content, whose refusal quotes the line or
// value the library could not take. The quoted text names what the shop
// sells ("Hartie igienica", "Cablu USB"), which also holds the words of the
// device's own paper-out and link texts: the refusal must still be answered
// failed, and the queue must go on.
TEST_P(CeldraIntakeSafetyTest, AReceiptRefusedForItsOwnContentIsAnsweredFailedWhateverItNames) {
  const std::pair<const char*, std::string> receipts[] = {
      {"a line of no known syntax", "Hartie igienica 10 role\r\nP^1^500\r\n"},
      {"a price that is not a number", "S^Hartie igienica^abc^1000^buc^A^1\r\nP^1^500\r\n"},
      {"a value that is the keyword", "S^Servetele^hartie^1000^buc^A^1\r\nP^1^500\r\n"},
      {"the link's words", "S^Cablul USB e pornita^x1^1000^buc^A^1\r\nP^1^500\r\n"},
  };
  for (const auto& [what, content] : receipts) {
    SCOPED_TRACE(what);
    Fresh();
    WriteFileBytes(scan / "a.txt", content);
    WriteFileBytes(scan / "b.txt", Receipt("NORMAL"));
    Start();
    Passes(1);
    EXPECT_EQ(ReceiptCommandLetters(), "") << "a receipt command of it reached the device";
    const fs::path answerFile = shop / "Raspuns" / "a.txt";
    const std::string answer = fs::exists(answerFile) ? ReadFileBytes(answerFile) : "(none)";
    EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_TRUE(waits->Interruptible.empty()) << "held back as fixable at the device";
    Passes(1);
    EXPECT_EQ(Printed("NORMAL"), 1);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "b.txt"), kPrintedOnce);
  }
}

// Hostile or odd content dropped by a sales program: nothing of it is ever
// half printed; each file is answered (printed or failed) without being
// held back, and the receipt behind it prints in the next pass.
TEST_P(CeldraIntakeSafetyTest, OddContentIsAnsweredAndTheQueueGoesOn) {
  std::string binary;
  for (int i = 0; i < 8192; ++i) binary.push_back(static_cast<char>(1 + (i * 37) % 255));
  const std::string utf16 = [] {
    std::string out = "\xFF\xFE";
    for (char c : Receipt("UTFSAISPE")) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  }();
  struct TOdd {
    const char* What;
    std::string Content;
    const char* PrintedAs;  // the product it prints as, or nullptr: refused
  };
  const TOdd files[] = {
      {"empty", "", nullptr},
      {"blanks only", "\r\n   \r\n\t\r\n", nullptr},
      {"comments only", "# nimic de tiparit\r\n", nullptr},
      {"binary", binary, nullptr},
      {"a NUL before more lines", "S^INAINTE^500^1000^buc^A^1\r\n" + std::string(1, '\0') +
                                      "P^1^500\r\n", nullptr},
      {"a line of a megabyte", "TL^" + std::string(1 << 20, 'x') + "\r\n" + Receipt("MARE"), nullptr},
      {"UTF-16 with its mark", utf16, "UTFSAISPE"},
      {"Windows-1250 bytes", Receipt("W1250 \xE2\xEE\xBA"), "W1250"},
  };
  for (const TOdd& odd : files) {
    SCOPED_TRACE(odd.What);
    Fresh();
    WriteFileBytes(scan / "a.txt", odd.Content);
    WriteFileBytes(scan / "b.txt", Receipt("NORMAL"));
    Start();
    Passes(1);
    const fs::path answerFile = shop / "Raspuns" / "a.txt";
    const std::string answer = fs::exists(answerFile) ? ReadFileBytes(answerFile) : "(none)";
    EXPECT_TRUE(waits->Interruptible.empty()) << "held back: " << answer;
    if (odd.PrintedAs) {
      EXPECT_EQ(Printed(odd.PrintedAs), 1);
      EXPECT_EQ(answer, kPrintedOnce);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    } else {
      EXPECT_EQ(DeviceState().lastReceiptNumber, 0);
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
      EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer.substr(0, 300);
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    }
    Passes(1);
    EXPECT_EQ(Printed("NORMAL"), 1);
    EXPECT_EQ(DeviceState().lastReceiptNumber, odd.PrintedAs ? 2 : 1);
  }
}

// ---------------------------------------------------------------------------
// A failed receipt left open on the device
// ---------------------------------------------------------------------------

// The device refuses the close after the payment began (not something the
// operator fixes) and refuses every cancel, the program's own of its
// receipt too: the receipt stays open. It is never answered failed, since
// the cashier may still close it at the till; a cancel of the program's
// that the register did not confirm leaves whoever voids it unknown, so the
// file is answered "interrupted" and never sent again. The next receipt
// (which would close it with cash) waits while the device reports it open,
// and goes once the cashier has voided or closed it at the till.
TEST_P(CeldraIntakeSafetyTest, TheNextReceiptWaitsWhileAFailedOneIsOpen) {
  for (const bool closedAtTill : {false, true}) {
    SCOPED_TRACE(closedAtTill ? "closed at the till" : "voided at the till");
    Fresh();
    SetCommandHook([](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd == '8' || f.cmd == '9') return Reply::Ack('0', '2');
      return std::nullopt;
    });
    WriteFileBytes(scan / "bon.txt", Receipt("DESCHIS"));
    Start();
    Passes(1);
    SetCommandHook([](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd == '9') return Reply::Ack('0', '2');
      return std::nullopt;
    });
    EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
    EXPECT_TRUE(DeviceState().paymentStarted);
    EXPECT_TRUE(fs::exists(scan / "bon.txt"));
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << ReadFileBytes(shop / "Raspuns" / "bon.txt");

    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    ClearFrames();
    Passes(3);
    // Only the program's cancels of its own receipt, refused; nothing sent.
    EXPECT_EQ(ReceiptCommandLetters().find_first_not_of('9'), std::string::npos)
        << "sent while a receipt was open: " << ReceiptCommandLetters();
    EXPECT_EQ(Printed("URMATOR"), 0);
    EXPECT_EQ(DeviceState().lastReceiptNumber, 0);
    EXPECT_TRUE(fs::exists(scan / "urmator.txt"));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt").rfind("BONOK=0\r\n", 0), 0u);
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));

    SetCommandHook(nullptr);
    OnDevice([closedAtTill](CeldraDevice& d) {
      if (closedAtTill)
        testsupport::CloseFiscalReceipt(d.state(), false);
      else
        testsupport::CancelFiscalReceipt(d.state());
    });
    Passes(4);
    EXPECT_EQ(Printed("URMATOR"), 1);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt").rfind("BONOK=0\r\n", 0), 0u);
    const std::string next = closedAtTill ? "2" : "1";
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "urmator.txt"),
              "BONOK=1\r\nNRBON=" + next + "\r\nNRDOC=" + next + "\r\nNRZ=1");
    EXPECT_EQ(DeviceState().lastReceiptNumber, closedAtTill ? 2 : 1);
    // Since the program's cancels began, one open: the next receipt's; the
    // file never went again.
    EXPECT_EQ(Opens(), 1) << ReceiptCommandLetters();
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraIntakeSafetyTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
