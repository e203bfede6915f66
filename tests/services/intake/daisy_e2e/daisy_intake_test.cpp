// Receipts dropped into the scan folder, printed by the folder-scan thread
// through the Daisy device object on the register emulator (a
// pseudo-terminal): a receipt refused before anything of it was sent is
// simply sent again once the register is ready, whatever its counters did
// meanwhile, and answered with its own numbers; after a stop mid-send the
// register is asked and the receipt is on it once.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <functional>
#include <memory>
#include <optional>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;

// The README's example receipt prints once, answered with its number.
TEST_F(DaisyIntakeTest, TheReadmeExamplePrintsOnce) {
  const std::string example = intaketest::ReadmeSalesBlock(VORNAK_README_PATH, 0);
  ASSERT_FALSE(example.empty());
  Connect();
  Start();
  WriteFileBytes(scan / "bon1.txt", example);
  const QString key = intaketest::FileKey(scan / "bon1.txt");
  Passes(3);
  int sales = 0;
  int closes = 0;
  for (const std::string& sent : Sent()) {
    sales += sent.rfind("58 ", 0) == 0;
    closes += sent.rfind("56 ", 0) == 0;
  }
  EXPECT_EQ(sales, 2);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 42);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon1.txt"), "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), example);
  EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
}

// A file with no line, or only blank ones: answered failed, naming no
// receipt, with nothing of a receipt sent; the queue goes on and the next
// receipt prints with its own number.
TEST_F(DaisyIntakeTest, AFileWithoutAnyLineIsAnsweredFailedAndTheQueueGoesOn) {
  Connect();
  Start();
  const std::pair<const char*, std::string> files[] = {{"gol.txt", ""}, {"albe.txt", "\r\n   \r\n\t\r\n"}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    FEmulator.clearLog();
    WriteFileBytes(scan / name, bytes);
    const QString key = intaketest::FileKey(scan / name);
    Passes(2);
    for (const std::string& sent : Sent())
      for (const char* receiptCommand : {"38 ", "39 ", "48 ", "49 ", "53 ", "56 ", "58 ", "130 "})
        EXPECT_NE(sent.rfind(receiptCommand, 0), 0u) << sent;
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name),
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Nu exista comenzi in fisier!");
    const std::string answer = ReadFileBytes(scan / "BonANSWER" / name);
    EXPECT_EQ(answer.rfind("[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
                           "ErrorMessage=Nu exista comenzi in fisier!\r\nSlipNumber=0\r\nnZrep=0\r\n"
                           "nFNum=0\r\n",
                           0),
              0u)
        << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / name));
    EXPECT_FALSE(fs::exists(scan / "BonOK" / name));
    EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
    EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 41);
  }
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(2);
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 42);
  const std::string answer = ReadFileBytes(shop / "Raspuns" / "bon.txt");
  EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << answer;
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
}

// Paper out: refused at the readiness check, nothing of the receipt sent.
// A sale rung by hand meanwhile moves the last receipt 41 -> 42. Paper
// back: the file is printed once, answered with its own number 43.
TEST_F(DaisyIntakeTest, RefusedForPaperThenASaleByHandIsPrintedOnceWithItsOwnNumber) {
  Connect();
  State([](testsupport::DaisyDeviceState& s) { s.status.paperEnd(true); });
  Start();
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(2);
  EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "REPARABIL");
  EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 41);
  State([](testsupport::DaisyDeviceState& s) {
    ++s.lastReceipt;  // a sale rung by hand
    ++s.documents;
    s.status.paperEnd(false);
  });
  Passes(2);
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 43);
  const std::string answer = ReadFileBytes(shop / "Raspuns" / "bon.txt");
  EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << answer;
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
  Passes(2);
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 43);
}

// The register refuses, "not permitted" in its state of the moment, the
// status read before the receipt's open, or the programming of the file's
// new article, for a while: nothing of the file reached it, so the file is
// held (never answered failed), the shop is told the register's words in a
// notice, and the file prints once, with its own number, when the register
// takes it; the next file after it. A sale of an article the register does
// not know (refused the same way, its receipt open) is the file's own
// content: answered failed, and the queue goes on.
TEST_F(DaisyIntakeTest, ARefusalByTheRegistersStateBeforeTheFileIsHeldUntilItTakesIt) {
  Connect();
  const testsupport::DaisyReply notPermitted =
      testsupport::DaisyReply::WithStatus("", testsupport::DaisyStatusBytes().commandNotPermitted());
  const QString words = QStringLiteral("Comandă interzisă în starea curentă a casei de marcat");
  struct Case {
    const char* name;
    std::function<void()> refuse;
    std::string file;
  };
  const Case cases[] = {
      {"the status read before the open", [&] { AnswerStatusReads(notPermitted); }, kReceipt},
      {"the new article's programming", [&] { FEmulator.setAnswer(107, notPermitted); },
       "S,1,______,_,__;Struguri;5.00;1;1;1;A;0;0;buc\r\nT,1,______,_,__;0;5.00;;;;\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    c.refuse();
    WriteFileBytes(scan / "bon.txt", c.file);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(3);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon2.txt"));
    EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    EXPECT_EQ(FEmulator.executions(48), 0);
    ASSERT_FALSE(toasts->Toasts.empty());
    EXPECT_TRUE(toasts->Toasts.back().Text.contains(words)) << toasts->Toasts.back().Text.toStdString();
    EXPECT_EQ(toasts->Toasts.back().FileName, QStringLiteral("bon.txt"));
    FEmulator.withDevice([&](testsupport::DaisyDevice& d) { d.clearAnswer(107); });
    FreshCommands();
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon.txt");
    EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon2.txt");
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
  // An article the register does not know: its sale refused the same way.
  FreshRegister();
  StartAfresh();
  State([](testsupport::DaisyDeviceState& s) { ASSERT_TRUE(s.forgetArticle("APA PLATA")); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
  Passes(3);
  EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon.txt");
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
  EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon2.txt");
}

// The program stopped (a seam: the pass stops there, the thread is
// dropped) at each step of the send; started again on the same journal it
// asks the register. The receipt is on the register once, answered with its
// number.
TEST_F(DaisyIntakeTest, StoppedAtEachStepOfTheSendIsOnTheRegisterOnceAfterTheRestart) {
  using TStep = TFolderScanThread::TScanStep;
  struct TStopped {};
  for (const TStep at : {TStep::ssJournalWritten, TStep::ssBeforeDevice, TStep::ssDeviceAnswered}) {
    SCOPED_TRACE(static_cast<int>(at));
    State([](testsupport::DaisyDeviceState& s) { s.lastReceipt = 41; });
    thread.reset();
    fs::remove_all(prog / "bonuri_trimise.txt");
    fs::remove_all(shop);
    fs::create_directories(scan);
    Connect();
    Start();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    thread->SetStepHookForTests([at](TStep AStep, const QString&) {
      if (AStep == at) throw TStopped{};
    });
    Passes(1);
    EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), at == TStep::ssDeviceAnswered ? 42 : 41);
    Start();
    Passes(3);
    EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 42);
    EXPECT_FALSE(Get([](auto& s) { return s.fiscalReceiptOpen; }));
    const std::string answer = ReadFileBytes(shop / "Raspuns" / "bon.txt");
    EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << answer;
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
  }
}

// A file with a subtotal discount, in percent or in bani ("ST^" then
// "DP^" or "DV^"), on two sales of 5.00 and 8.33: the register's receipt
// comes to what the program reckons (the discount spread over the sales),
// so its own check lets it close: printed once, answered with its number,
// and the next file prints after it.
TEST_F(DaisyIntakeTest, AFileWithASubtotalDiscountPrintsOnce) {
  Connect();
  struct Case {
    const char* name;
    const char* discount;
    std::int64_t total;
  };
  const Case cases[] = {{"ten percent", "DP^1000", 1200}, {"33 bani", "DV^33", 1300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    const std::string file = std::string("S^Paine^500^1000^buc^A^1\r\nS^Lapte^833^1000^buc^A^1\r\nST^\r\n") +
                             c.discount + "\r\nP^1^" + std::to_string(c.total) + "\r\n";
    WriteFileBytes(scan / "bon.txt", file);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon.txt");
    EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon2.txt");
    EXPECT_EQ(FEmulator.executions(48), 2);  // once each
    EXPECT_EQ(FEmulator.executions(130), 0);
    const std::vector<std::int64_t> totals = Get([](testsupport::DaisyDeviceState& s) {
      std::vector<std::int64_t> out;
      for (const auto& doc : s.journal)
        if (doc.total >= 0) out.push_back(doc.total);
      return out;
    });
    EXPECT_EQ(totals, (std::vector<std::int64_t>{c.total, kOtherHundredths}));
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// As the close goes out, the journal already holds the attempt's place
// (read right after its open, while its own receipt was open) and its
// close sent, the entry still "sent": a stop of the program in the call
// leaves both known.
TEST_F(DaisyIntakeTest, TheJournalHoldsThePlaceAndTheCloseSentAsTheCloseGoesOut) {
  Connect();
  FreshRegister();
  StartAfresh();
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  const QString journalPath = intaketest::PathText(prog / "bonuri_trimise.txt");
  auto seen = std::make_shared<std::optional<TSentReceipt>>();
  BeforeCommand(56, 1, [seen, journalPath, key](testsupport::DaisyDeviceState&) {
    TSentReceiptsJournal journal(journalPath);
    journal.Load();
    TSentReceipt entry;
    if (journal.TryFind(key, entry)) *seen = entry;
  });
  Passes(1);
  EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon.txt");
  ASSERT_TRUE(seen->has_value()) << "no entry as the close went out";
  const TSentReceipt& entry = **seen;
  EXPECT_EQ(entry.State, TSentReceiptState::srsSent);
  EXPECT_EQ(entry.Data.Reach, TReceiptAttemptStage::rasCloseSent);
  ASSERT_TRUE(entry.Data.Opened.has_value());
  EXPECT_EQ(entry.Data.Opened->LastReceiptNumber, 42);
}

// A register that rounds each sale's value down (4.995 to 4.99) where the
// program reckons it half up: each attempt is opened and sold, then the
// program's own check refuses the receipt (9.98 against the file's 10.00)
// and it cancels its own receipt, the cancel answered. After two such
// attempts the file is never sent a third time: answered not printed,
// naming the register's figures and the file's, and the next file prints.
TEST_F(DaisyIntakeTest, AFileItsOwnCheckRefusesIsNeverSentAThirdTime) {
  Connect();
  FreshRegister();
  StartAfresh();
  State([](testsupport::DaisyDeviceState& s) { s.roundsSalesDown = true; });
  WriteFileBytes(scan / "bon.txt", "S^Paine^333^1500^buc^A^1\r\nS^Lapte^333^1500^buc^A^1\r\n");
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(6);
  const std::string answer = Compatible("bon.txt");
  EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("casa arata 2 vanzari, 9.98, fisierul 2 vanzari, 10.00"), std::string::npos) << answer;
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
  EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "MUTAT");
  EXPECT_EQ(FEmulator.executions(48), 2);
  EXPECT_EQ(FEmulator.executions(130), 2);
  EXPECT_EQ(FEmulator.executions(56), 0);
  EXPECT_FALSE(Get([](auto& s) { return s.fiscalReceiptOpen; }));
  // The queue goes on.
  WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
  Passes(2);
  EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon2.txt");
  EXPECT_EQ(FEmulator.executions(48), 3);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
