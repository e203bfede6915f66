// Receipts dropped into the scan folder, printed through the Celdra device
// object, the driver library and the emulated device: answers, "BonOK" or
// "BonERR", "Istoric", and files the journal already knows never reaching
// the device again.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

#include <chrono>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

TEST_P(CeldraIntakeTest, DroppedFileIsPrintedOnceThroughToItsAnswers) {
  Start();
  WriteFileBytes(scan / "bon1.txt", Receipt("PAINE ALBA"));
  const QString key = KeyOf(scan / "bon1.txt");
  Passes(4);

  EXPECT_EQ(ReceiptCommandLetters(), "0158");  // open, sale, payment, close
  EXPECT_EQ(Printed("PAINE ALBA"), 1);
  const CeldraDeviceState s = DeviceState();
  EXPECT_EQ(s.lastReceiptNumber, 1);
  EXPECT_FALSE(s.fiscalReceiptOpen);

  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon1.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
            "SlipNumber=1\r\nnZrep=1\r\nnFNum=1\r\nDeviceSerial=CD00012345\r\n\r\n");
  for (const fs::path& folder : {prog / "Raspuns", shop / "Raspuns"})
    EXPECT_EQ(ReadFileBytes(folder / "bon1.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), Receipt("PAINE ALBA"));
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon1.txt"), Receipt("PAINE ALBA"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(history->Count("bon1.txt"), 1);
  EXPECT_TRUE(toasts->Toasts.empty());

  // Later passes find nothing to do.
  ClearFrames();
  Passes(3);
  EXPECT_EQ(ReceiptCommandLetters(), "");
  EXPECT_EQ(Printed("PAINE ALBA"), 1);
}

// The README's example receipt prints once through the driver library,
// answered with its number.
TEST_P(CeldraIntakeTest, TheReadmeExamplePrintsOnce) {
  const std::string example = intaketest::ReadmeSalesBlock(VORNAK_README_PATH, 0);
  ASSERT_FALSE(example.empty());
  Start();
  WriteFileBytes(scan / "bon1.txt", example);
  const QString key = KeyOf(scan / "bon1.txt");
  Passes(4);
  EXPECT_EQ(ReceiptCommandLetters(), "01158");  // open, two sales, payment, close
  EXPECT_EQ(Printed("Apa plata"), 1);
  EXPECT_EQ(Printed("Paine"), 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon1.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), example);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// A file with a discount on its subtotal, by percent or by value, over one
// VAT group or two: the register applies it, spread over the groups as it
// reckons, and the receipt, read right before its close as holding all the
// file sent, prints once and is answered with its number; the next file
// prints after it.
TEST_P(CeldraIntakeTest, AFileWithASubtotalDiscountPrintsOnce) {
  struct Case {
    const char* name;
    std::string file;
    const char* total;  // the register's total, in lei
  };
  const Case cases[] = {
      {"a percent", "S^CAFEA^1333^1000^buc^A^1\r\nST^\r\nDP^1000\r\n", "12.00"},
      {"a value", "S^CAFEA^1333^1000^buc^A^1\r\nST^\r\nDV^133\r\n", "12.00"},
      {"a percent over two groups", "S^CAFEA^333^1000^buc^A^1\r\nS^LAPTE^667^1000^buc^B^1\r\nST^\r\nDP^1000\r\nP^1^900\r\n",
       "9.00"},
      {"a value over two groups", "S^CAFEA^100^1000^buc^A^1\r\nS^LAPTE^200^1000^buc^B^1\r\nST^\r\nDV^33\r\n", "2.67"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Start();
    WriteFileBytes(scan / "bon1.txt", c.file);
    const QString key = KeyOf(scan / "bon1.txt");
    Passes(2);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon1.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    const CeldraDeviceState s = DeviceState();
    EXPECT_EQ(s.lastReceiptNumber, 1);
    EXPECT_EQ(s.cancelledReceipts, 0);
    EXPECT_EQ(Opens(), 1) << ReceiptCommandLetters();
    const auto receipts = testsupport::ClosedFiscalReceipts(s);
    ASSERT_EQ(receipts.count(1), 1u);
    const std::vector<std::string>& lines = receipts.at(1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind("TOTAL ", 0) == 0 && l.find(c.total) != std::string::npos;
    })) << testing::PrintToString(lines);
    WriteFileBytes(scan / "bon2.txt", Receipt("APA"));
    Passes(2);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon2.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
  }
}

// A register whose read of the open receipt ('r') tells its amounts as
// zero: before its close the library's own check finds its receipt, at its
// place with nothing closed since, at another amount than the file's, and
// cancels it (the cancel answered). After two such attempts the file is
// never sent a third time: answered not printed, naming what the register
// showed and what the file holds; the next file prints.
TEST_P(CeldraIntakeTest, AFileTheLibrarysCheckRefusesIsNeverSentAThirdTime) {
  Fresh();
  WrapWithHook('r');
  SetCommandHook([](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
    if (f.cmd == 'r' && s.fiscalReceiptOpen)
      for (auto& amount : s.receiptGroupAmounts) amount = 0;
    return std::nullopt;
  });
  Start();
  WriteFileBytes(scan / "bon1.txt", Receipt("CAFEA"));
  const QString key = KeyOf(scan / "bon1.txt");
  Passes(6);
  const std::string answer = ReadFileBytes(shop / "Raspuns" / "bon1.txt");
  EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("casa arata 1 vanzari, 0.00, fisierul 1 vanzari, 5.00"), std::string::npos) << answer;
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  const CeldraDeviceState s = DeviceState();
  EXPECT_EQ(Opens(), 2) << ReceiptCommandLetters();
  EXPECT_EQ(s.cancelledReceipts, 2);
  EXPECT_EQ(s.lastReceiptNumber, 0);
  EXPECT_FALSE(s.fiscalReceiptOpen);
  SetCommandHook(nullptr);
  WriteFileBytes(scan / "bon2.txt", Receipt("APA"));
  Passes(2);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon2.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
}

// A file with no line, or only blank ones, reaches the library, which
// refuses it before any receipt command; the answer names no receipt and
// the next receipt prints.
TEST_P(CeldraIntakeTest, AFileWithoutAnyLineIsAnsweredFailedAndTheQueueGoesOn) {
  Start();
  for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"gol.txt", ""},
                                    std::pair<const char*, std::string>{"albe.txt", "\r\n   \r\n\t\r\n"}}) {
    SCOPED_TRACE(name);
    ClearFrames();
    WriteFileBytes(scan / name, bytes);
    Passes(2);
    EXPECT_EQ(ReceiptCommandLetters(), "");
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name),
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Nu exista comenzi in fisier!");
    const std::string answer = ReadFileBytes(scan / "BonANSWER" / name);
    EXPECT_NE(answer.find("\r\nErrorCode=1\r\nErrorMessage=Nu exista comenzi in fisier!\r\n"
                          "SlipNumber=0\r\nnZrep=0\r\nnFNum=0\r\n"),
              std::string::npos)
        << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / name));
  }
  WriteFileBytes(scan / "bon.txt", Receipt("DUPA GOL"));
  Passes(3);
  EXPECT_EQ(Printed("DUPA GOL"), 1);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
}

TEST_P(CeldraIntakeTest, FilesArePrintedInNameOrderOnePerPass) {
  WriteFileBytes(scan / "b.txt", Receipt("PRODUS B"));
  WriteFileBytes(scan / "a.txt", Receipt("PRODUS A"));
  Start();
  Passes(1);
  EXPECT_EQ(Printed("PRODUS A"), 1);
  EXPECT_EQ(Printed("PRODUS B"), 0);
  Passes(3);
  const CeldraDeviceState s = DeviceState();
  ASSERT_EQ(s.lastReceiptNumber, 2);
  const auto at = [&](const char* AProduct) {
    return std::find_if(s.journal.begin(), s.journal.end(),
                        [&](const std::string& l) { return l.find(AProduct) != std::string::npos; });
  };
  EXPECT_LT(at("PRODUS A"), at("PRODUS B"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "a.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "b.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
}

TEST_P(CeldraIntakeTest, DeviceRefusalGoesToBonErrWithToast) {
  // The device refuses the sale line: the library ends the receipt and
  // reports the device's error.
  OnDevice([](CeldraDevice& d) {
    d.setHandler('1', [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); });
  });
  WriteFileBytes(scan / "bon.inp", Receipt("REFUZAT"));
  Start();
  Passes(3);
  EXPECT_EQ(Printed("REFUZAT"), 0);
  EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
  EXPECT_FALSE(fs::exists(scan / "bon.inp"));
  const std::string moved = ReadFileBytes(scan / "BonERR" / "bon.inp");
  EXPECT_EQ(moved.rfind(Receipt("REFUZAT") + "\r\n#", 0), 0u) << moved;
  const std::string compatible = ReadFileBytes(shop / "Raspuns" / "bon.inp");
  EXPECT_EQ(compatible.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=", 0), 0u) << compatible;
  EXPECT_GT(compatible.size(), std::string("BONOK=0\r\nERRCODE=\r\nERRINFO=").size());
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].Title, "Eroare");
  // Only once.
  Passes(2);
  EXPECT_EQ(toasts->Toasts.size(), 1u);
}

// A file whose key the journal of an earlier run holds: nothing reaches the
// device.
struct KnownCase {
  const char* Name;
  TSentReceiptState State;
  std::string Folder;      // where the file ends up
  std::string Moved;       // its content there
  std::string Compatible;  // the compatible answer afterwards
};

const std::string kStale = "BONOK=1\r\nNRBON=5\r\nNRDOC=6\r\nNRZ=7";

const KnownCase kKnownCases[] = {
    {"TRIMIS", TSentReceiptState::srsSent, "BonERR", Receipt("CUNOSCUT") + "\r\n#" + kInterrupted,
     "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted},
    {"REPARABIL", TSentReceiptState::srsFixable, "BonERR",
     Receipt("CUNOSCUT") + "\r\n#" + kInterrupted, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted},
    {"OK", TSentReceiptState::srsDoneOk, "BonOK", Receipt("CUNOSCUT"), kStale},
    {"EROARE", TSentReceiptState::srsDoneError, "BonERR", Receipt("CUNOSCUT"), kStale},
};

TEST_P(CeldraIntakeTest, KnownFilesAreAnsweredOrMovedNeverPrinted) {
  for (const KnownCase& c : kKnownCases) {
    SCOPED_TRACE(c.Name);
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    WriteFileBytes(scan / "bon.txt", Receipt("CUNOSCUT"));
    const QString key = KeyOf(scan / "bon.txt");
    SeedJournal(scan / "bon.txt", c.State);
    fs::create_directories(shop / "Raspuns");
    WriteFileBytes(shop / "Raspuns" / "bon.txt", kStale);  // the earlier run's answer
    ClearFrames();
    Start();
    Passes(3);

    EXPECT_EQ(CommandLetters(), "");  // no traffic at all
    EXPECT_EQ(Printed("CUNOSCUT"), 0);
    EXPECT_FALSE(fs::exists(scan / "bon.txt"));
    EXPECT_EQ(ReadFileBytes(scan / c.Folder / "bon.txt"), c.Moved);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), c.Compatible);
    EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon.txt"), c.Moved);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

TEST_P(CeldraIntakeTest, FolderInTheWayOfTheMoveNeverPrintsTwice) {
  fs::create_directories(scan / "BonOK" / "bon.txt" / "inner");
  WriteFileBytes(scan / "bon.txt", Receipt("BLOCAT"));
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(4);
  EXPECT_EQ(Printed("BLOCAT"), 1);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(StateOnDisk(key), "OK");

  Start();  // a restart
  Passes(3);
  EXPECT_EQ(Printed("BLOCAT"), 1);
  fs::remove_all(scan / "BonOK" / "bon.txt");
  Passes(2);
  EXPECT_EQ(Printed("BLOCAT"), 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("BLOCAT"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// The paper runs out at the close, after the payment: the device answers
// the close with its out-of-paper status, and the library sends no cancel
// once the close went out. The receipt is held back with a toast. Paper
// back, no receipt more since the send and a receipt open: the program's
// own, cancelled, then the file goes again and prints once. When the device
// refuses the cancel, whoever voids the receipt is not known: the file is
// answered "interrupted" at once (said once in the log) and never sent
// again; the next receipt waits while the receipt is open, and goes once
// the cashier has voided it at the till.
struct PaperOutCase {
  const char* Name;
  bool CancelRefused;
  int Sales;               // sale lines of the receipt on the device at the end
  std::string Folder;      // where the receipt ends up
  std::string Compatible;  // its compatible answer
};

TEST_P(CeldraIntakeTest, ReceiptHeldBackForPaperIsNeverPrintedTwice) {
  const PaperOutCase cases[] = {
      {"cancelled", false, 2, "BonOK", "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1"},
      {"left open", true, 1, "BonERR", "BONOK=0\r\nERRCODE=\r\nERRINFO="},
  };
  for (const PaperOutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    InstallCommands();
    OnDevice([&](CeldraDevice& d) {
      d.state() = CeldraDeviceState();
      if (c.CancelRefused)
        d.setHandler('9', [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); });
    });
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    auto paperOut = std::make_shared<bool>(true);
    SetCommandHook([paperOut](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd != '8' || !*paperOut) return std::nullopt;
      *paperOut = false;  // paper put back
      return Reply::Ack('1', '0');
    });
    WriteFileBytes(scan / "bon.txt", Receipt("HARTIE"));
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_TRUE(fs::exists(scan / "bon.txt"));
    ASSERT_EQ(toasts->Toasts.size(), 1u);
    EXPECT_EQ(toasts->Toasts[0].FileName, "bon.txt");
    EXPECT_EQ(waits->Interruptible, std::vector<std::uint32_t>{5000});
    // The library read its receipt open at its place as sent after the
    // register refused the close for its paper: cancelled, its own cancel
    // held for the register's state; left open where the cancel is refused.
    EXPECT_EQ(DeviceState().fiscalReceiptOpen, c.CancelRefused);

    Passes(3);
    if (c.CancelRefused) {
      // Still open and the cancel refused: answered interrupted, nothing
      // sent; the next receipt waits behind the open receipt.
      EXPECT_EQ(Printed("HARTIE"), 1);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_EQ(history->CountStartingWith(
                    "bon.txt: bonul deschis pe casa de marcat nu a putut fi anulat"),
                1);
      WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
      Passes(2);
      EXPECT_EQ(Printed("HARTIE"), 1);
      EXPECT_EQ(Printed("URMATOR"), 0);
      OnDevice([](CeldraDevice& d) {
        d.state().fiscalReceiptOpen = false;  // cancelled at the till
        d.state().paymentStarted = false;
        d.state().cancelledReceipts = 1;
      });
      Passes(3);
    }
    EXPECT_EQ(Printed("HARTIE"), c.Sales);
    const CeldraDeviceState s = DeviceState();
    EXPECT_EQ(s.cancelledReceipts, 1);
    EXPECT_TRUE(ReadFileBytes(shop / "Raspuns" / "bon.txt").starts_with(c.Compatible));
    EXPECT_TRUE(fs::exists(scan / c.Folder / "bon.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");

    // The next receipt goes after it, once.
    if (!c.CancelRefused) WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(2);
    EXPECT_EQ(Printed("HARTIE"), c.Sales);
    EXPECT_EQ(Printed("URMATOR"), 1);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_EQ(DeviceState().lastReceiptNumber, c.CancelRefused ? 1 : 2);
  }
}

// The device issues the receipt at the close but answers it with its
// out-of-paper status. No receipt open after it and one receipt and one
// document more since its place: the device printed it, so it is answered
// printed at once, with a warning naming the register's state, and never
// sent again.
TEST_P(CeldraIntakeTest, ReceiptIssuedAtACloseAnsweredWithPaperOutIsAnsweredPrintedAtOnce) {
  auto closes = std::make_shared<int>(0);
  SetCommandHook([closes](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
    if (f.cmd != '8' || (*closes)++ > 0) return std::nullopt;
    // Closed and counted, as the device does; only the answer says otherwise.
    testsupport::CloseFiscalReceipt(s, false);
    return Reply::Ack('1', '0');
  });
  WriteFileBytes(scan / "bon.txt", Receipt("EMIS"));
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("EMIS"));
  EXPECT_TRUE(toasts->Toasts.empty());
  const std::string log = ReadFileBytes(prog / "GeneralLog.txt");
  EXPECT_NE(log.find("Bon tiparit; Bonul a fost inchis; casa a raspuns la inchidere cu starea (0x31) Out of paper, "
                     "printer failure."),
            std::string::npos)
      << log;

  Passes(3);
  EXPECT_EQ(Printed("EMIS"), 1) << "sent again";
  EXPECT_EQ(*closes, 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 1);

  // The next receipt goes as usual.
  WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
  Passes(2);
  EXPECT_EQ(Printed("URMATOR"), 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 2);
}

// The close is carried out and answered with a state of the register
// beside it: the paper ran out on it (STE1 "1"), or another status bit.
// The receipt was printed whole, right at its place: answered printed at
// once with its own numbers, never the cashier's void, never sent again,
// also where the register's journal serves no copy to tell it by.
TEST_P(CeldraIntakeTest, ACloseCarriedOutWithTheRegistersStateBesideItIsPrinted) {
  struct Case {
    const char* Name;
    char Ste1;
    bool PaperFlag;  // the status shows the paper out after the close
    CeldraDeviceState::JournalCopies Copies;
  };
  const Case cases[] = {
      {"paper out, journal served", '1', true, CeldraDeviceState::JournalCopies::Served},
      {"paper out, journal silent", '1', true, CeldraDeviceState::JournalCopies::BareAck},
      {"paper out, journal empty", '1', false, CeldraDeviceState::JournalCopies::Empty},
      {"print head overheated, journal silent", '<', false, CeldraDeviceState::JournalCopies::BareAck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    OnDevice([&](CeldraDevice& d) { d.state().journalCopies = c.Copies; });
    auto closes = std::make_shared<int>(0);
    const auto model = Model();
    SetCommandHook([&c, closes, model](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (f.cmd != '8' || (*closes)++ > 0) return std::nullopt;
      // Closed and counted, as the device does; its answer tells its state.
      testsupport::CloseFiscalReceipt(s, false);
      if (c.PaperFlag) model->status[1] |= 0x01;
      return Reply::Ack(c.Ste1, '0');
    });
    WriteFileBytes(scan / "bon.txt", Receipt("EMIS"));
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("EMIS"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(toasts->Toasts.empty());
    EXPECT_EQ(history->CountStartingWith("bon.txt: bonul deschis de program"), 0);

    // Paper back: nothing of it goes again, and the next receipt prints.
    WithModel([](testsupport::CeldraRegisterModel& m) { m.status[1] &= ~0x01; });
    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(3);
    EXPECT_EQ(Printed("EMIS"), 1);
    EXPECT_EQ(*closes, 2);
    EXPECT_EQ(Printed("URMATOR"), 1);
    EXPECT_EQ(DeviceState().lastReceiptNumber, 2);
    EXPECT_EQ(DeviceState().cancelledReceipts, 0);
    thread.reset();
  }
}

// The paper runs out at a sale: the device refuses the sale line with its
// out-of-paper status, the library cancels the receipt before its close and
// the device confirms none is open, so the device issued nothing. Meanwhile
// a sale is rung by hand (the last receipt number moves by one on the same
// Z). Paper back, the file is simply sent again: printed once, answered
// with its own number, never with the hand sale's.
TEST_P(CeldraIntakeTest, ReceiptRefusedWithoutIssuingIsSentAgainAfterASaleByHand) {
  InstallCommands();
  OnDevice([](CeldraDevice& d) { d.state() = CeldraDeviceState(); });
  auto paperOut = std::make_shared<bool>(true);
  SetCommandHook([paperOut](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
    if (f.cmd != '1' || !*paperOut) return std::nullopt;
    *paperOut = false;  // paper put back
    return Reply::Ack('1', '0');
  });
  WriteFileBytes(scan / "bon.txt", Receipt("HARTIE"));
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(1);
  EXPECT_EQ(ReceiptCommandLetters(), "019") << "no cancel, or the close went out";
  EXPECT_EQ(StateOnDisk(key), "REPARABIL");
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  CeldraDeviceState s = DeviceState();
  EXPECT_EQ(s.lastReceiptNumber, 0);
  EXPECT_EQ(s.cancelledReceipts, 1);
  EXPECT_FALSE(s.fiscalReceiptOpen);
  OnDevice([](CeldraDevice& d) {  // a sale rung by hand
    testsupport::RingReceiptAtTheTill(d.state(), {{"MANA", "5.00"}});
  });
  Passes(2);
  EXPECT_EQ(Printed("HARTIE"), 1);
  s = DeviceState();
  EXPECT_EQ(s.lastReceiptNumber, 2);
  EXPECT_EQ(s.cancelledReceipts, 1);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// The sales program, seeing no answer while the device printed (the close
// answered late), hands the same receipt over again: renamed over the name
// or touched in place. It is that receipt, printed once and moved as the
// printed one. Handed over after its answer, the same name and content is
// the next customer's receipt and prints.
TEST_P(CeldraIntakeTest, TheSameReceiptHandedOverAgainPrintsOnceUntilItIsAnswered) {
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed over the name" : "touched");
    InstallCommands();
    OnDevice([](CeldraDevice& d) { d.state() = CeldraDeviceState(); });
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    const fs::path file = scan / "bon.txt";
    const std::string content = Receipt("DINNOU");
    auto handedOver = std::make_shared<bool>(false);
    SetCommandHook([handedOver, renamed, file, content, folder = scan](
                       const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd != '8' || *handedOver) return std::nullopt;
      *handedOver = true;
      if (renamed) {
        WriteFileBytes(folder / "bon.tmp", content);
        fs::rename(folder / "bon.tmp", file);
      } else {
        fs::last_write_time(file, fs::file_time_type::clock::now());
      }
      // The device answers the close late.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return std::nullopt;
    });
    WriteFileBytes(file, content);
    Start();
    Passes(3);
    ASSERT_TRUE(*handedOver);
    EXPECT_EQ(Printed("DINNOU"), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), content);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");

    // The next customer's identical receipt, under the same fixed name.
    SetCommandHook(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFileBytes(scan / "bon.tmp", content);
    fs::rename(scan / "bon.tmp", file);
    Passes(2);
    EXPECT_EQ(Printed("DINNOU"), 2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraIntakeTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
