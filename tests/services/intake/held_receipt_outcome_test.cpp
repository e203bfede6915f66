// What becomes of a receipt whose attempt failed or was cut short: a held-
// back file touched or dropped again is the same receipt; a refusal before
// anything was sent is simply sent again; a device that can read back its
// last receipt decides between printed, not issued, open and someone
// else's; a printed receipt stays printed across a stop; and after a start
// the device is asked about the receipt a stop cut.
//
// The device here keeps its receipts (number -> content) so that every case
// can check that the receipt is on it exactly once and that the answer
// names that receipt.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <deque>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

// A device that keeps what it issued, with or without the read-back of its
// last receipt.
class TKeepingDevice : public TFakeDevice {
 public:
  std::map<int, QByteArray> Issued;  // receipt number -> content
  // Receipts voided at the till (each a document where voids take one).
  int Voids = 0;
  // A failed attempt tells its receipt's numbers at the open (the next
  // receipt number and document, and the Z).
  bool TellsOpen = false;
  void Issue(const QByteArray& AContent) { Issued[++NextBill] = AContent; }
  // A sale rung at the till.
  void RingByHand() { Issue("sale rung by hand"); }
  // The receipt open at the till voided there.
  void VoidByHand() {
    ReceiptOpen = false;
    ++Voids;
  }
  int Copies(const QByteArray& AContent) const {
    int n = 0;
    for (const auto& [number, content] : Issued) n += content == AContent ? 1 : 0;
    return n;
  }
  TFiscalOperationResult ProcessReceiptFile(const QString& APath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    const int before = NextBill;
    const TFiscalOperationResult r = TFakeDevice::ProcessReceiptFile(APath, AInfo);
    // The default print moved the number itself.
    if (AInfo.Ok && NextBill == before + 1 && !Issued.count(NextBill))
      Issued[NextBill] = Prints.back().Content;
    return r;
  }
};

class TWitnessDevice : public TKeepingDevice, public IFiscalReceiptWitness {
 public:
  bool WitnessReadable = true;
  bool CanTell = true;  // false: the witness cannot tell
  // The register's document counter moves for voids too.
  bool VoidsTakeDocument = false;
  bool CancelWorks = true;
  // How the next looks' reads of the first receipt fail, one a look; when
  // none is left, the read tells.
  std::deque<std::pair<TFirstReceiptRead, QString>> ReadTroubles;
  int WitnessCalls = 0;
  int CancelCalls = 0;
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath,
                                          const TFiscalLastReceiptInfo& ABefore, int,
                                          TLastReceiptFacts& AFacts) override {
    ++WitnessCalls;
    AFacts = {};
    if (!WitnessReadable)
      return TFiscalOperationResult::Fail("CheckLastReceipt", FiscalErrorCode::NoConnection,
                                          "Nu exista conexiune.");
    AFacts.Now.LastReceiptNumber = NextBill;
    AFacts.Now.TotalDocumentCounter = NextBill + 1000 + (VoidsTakeDocument ? Voids : 0);
    AFacts.Now.LastZReportNumber = LastZ;
    AFacts.ReceiptOpen = ReceiptOpen;
    AFacts.VoidsTakeDocument = VoidsTakeDocument;
    QFile f(AFilePath);
    const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // The first receipt closed after the send is the attempt's, if it
    // issued one.
    const int first = ABefore.LastReceiptNumber + 1;
    if (LastZ == ABefore.LastZReportNumber && NextBill >= first && !ReadTroubles.empty()) {
      AFacts.FirstRead = ReadTroubles.front().first;
      AFacts.FirstReadRefusal = ReadTroubles.front().second;
      ReadTroubles.pop_front();
    } else if (CanTell && LastZ == ABefore.LastZReportNumber && NextBill >= first && Issued.count(first)) {
      AFacts.First = Issued[first] == content ? TFirstReceiptMatch::frmWholeFile
                                              : TFirstReceiptMatch::frmAnother;
      AFacts.FirstNumbers = TFiscalLastReceiptInfo{first, first + 1000, LastZ};
    }
    return TFiscalOperationResult::Ok("CheckLastReceipt");
  }
  TFiscalOperationResult CancelOpenReceipt() override {
    ++CancelCalls;
    if (!CancelWorks)
      return TFiscalOperationResult::Fail("CancelOpenReceipt", "", "Anularea a fost refuzata");
    ReceiptOpen = false;
    return TFiscalOperationResult::Ok("CancelOpenReceipt");
  }
};

// Thrown by a step hook: the program stops there.
struct TKilled {};

class HeldReceiptTest : public ScanFixture {
 public:
  std::shared_ptr<TKeepingDevice> keeping;
  std::shared_ptr<TWitnessDevice> witness;

  void UseDevice(bool AWitness) {
    if (AWitness) {
      witness = std::make_shared<TWitnessDevice>();
      keeping = witness;
    } else {
      keeping = std::make_shared<TKeepingDevice>();
    }
    keeping->Lock = &lock;
    keeping->JournalPath = Q(journalFile);
    keeping->CountersOffered = true;
    device = keeping;
  }
  // A new scan thread over the same folders and journal: a start of the
  // program (after a stop, when the earlier one was cut).
  void Start() {
    scanner.reset();
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits});
    scanner->Initialize();
  }
  // Passes until one throws TKilled (the stop), at most ACount.
  bool PassesUntilKilled(int ACount) {
    for (int i = 0; i < ACount; ++i) {
      try {
        scanner->RunPass();
      } catch (const TKilled&) {
        return true;
      }
    }
    return false;
  }
  // The next attempt: the close's answer lost after the device issued the
  // receipt (AIssues) or not, its counters unreadable afterwards.
  // AReach: how far the attempt got (the close by default, its answer lost).
  void CloseAnswerLost(bool AIssues, bool ALeavesOpen = false,
                       TReceiptAttemptStage AReach = TReceiptAttemptStage::rasCloseSent) {
    TKeepingDevice* d = keeping.get();
    device->Scripts.push_back([d, AIssues, ALeavesOpen, AReach](const QString& APath,
                                                               TFiscalReceiptProcessInfo& info) {
      QFile f(APath);
      f.open(QIODevice::ReadOnly);
      if (d->TellsOpen)
        info.OpenedReceipt = TFiscalLastReceiptInfo{d->NextBill + 1, d->NextBill + 1001, d->LastZ};
      if (AIssues) d->Issue(f.readAll());
      d->ReceiptOpen = ALeavesOpen;
      info.ErrorMessage = QStringLiteral("Eroare: Read Timeout!");
      info.OutcomeUnknown = true;
      info.Stage = AReach;
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Eroare: Read Timeout!");
    });
  }
  // For one case of a table: the old receipt of AName ("S^<name> vechi")
  // printed, its close's answer lost, and held back; AKey its key.
  void HoldOldReceipt(const std::string& AName, QString& AKey) {
    post->Posts.clear();
    toasts->Toasts.clear();
    UseDevice(true);
    CloseAnswerLost(/*AIssues=*/true);
    Start();
    Drop(AName, "S^" + AName + " vechi\r\n");
    AKey = KeyOf(AName);
    Passes(1);
    ASSERT_EQ(scanner->PendingFile(), Q(scanDir / AName));
  }
  // The next attempt refused for want of paper: before anything was sent
  // (ANotIssued) or after a receipt command reached the device.
  void PaperOut(bool ANotIssued) {
    device->Scripts.push_back([ANotIssued](const QString&, TFiscalReceiptProcessInfo& info) {
      info.ErrorMessage = QStringLiteral("Lipsa hartie");
      info.NotIssued = ANotIssued;
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
    });
  }
  void Touch(const std::string& AName) {
    const fs::path p = scanDir / AName;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    struct utimbuf times {};
    times.actime = st.st_atime;
    times.modtime = st.st_mtime + 7;
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  }
  // Written under another name and renamed into place: a new file.
  void DropAgain(const std::string& AName, const std::string& AContent) {
    WriteFileBytes(scanDir / (AName + ".tmp"), AContent);
    fs::rename(scanDir / (AName + ".tmp"), scanDir / AName);
  }
  // The journal on disk holds AKey as held back and known not issued.
  void ExpectKnownNotIssuedOnDisk(const QString& AKey) {
    TSentReceiptsJournal disk(Q(journalFile));
    disk.Load();
    TSentReceipt entry;
    ASSERT_TRUE(disk.TryFind(AKey, entry));
    EXPECT_EQ(entry.State, TSentReceiptState::srsFixable);
    EXPECT_TRUE(entry.Data.NotIssued);
  }
  // The contents of the copies kept in the copy folder, at any depth.
  std::vector<std::string> CopiesKept() {
    std::vector<std::string> kept;
    const fs::path folder = program.path() / "BonuriPreluate";
    if (!fs::exists(folder)) return kept;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) kept.push_back(ReadFileBytes(e.path()));
    return kept;
  }
  const TPostCall& OnlyPost() {
    EXPECT_EQ(post->Posts.size(), 1u);
    return post->Posts.back();
  }
};

// ---------------------------------------------------------------------------
// A held-back receipt of unknown outcome, its file touched or dropped again
// ---------------------------------------------------------------------------

enum class TChange { chTouched, chDroppedAgain, chRestart, chTouchedAndRestart };
struct ChangeRow {
  const char* Name;
  TChange Change;
  bool Witness;
  bool Issued;  // the lost close was executed
};
void PrintTo(const ChangeRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class SameReceiptTest : public HeldReceiptTest, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(SameReceiptTest, IsOnTheDeviceOnceAndTheAnswerNamesIt) {
  const ChangeRow& row = GetParam();
  UseDevice(row.Witness);
  CloseAnswerLost(row.Issued);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  ASSERT_TRUE(post->Posts.empty());
  switch (row.Change) {
    case TChange::chTouched:
      Touch("r.txt");
      break;
    case TChange::chDroppedAgain:
      DropAgain("r.txt", "S^r\r\n");
      break;
    case TChange::chRestart:
      Start();
      break;
    case TChange::chTouchedAndRestart:
      Touch("r.txt");
      Start();
      break;
  }
  Passes(4);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  const TPostCall& answer = OnlyPost();
  const bool afterRestart =
      row.Change == TChange::chRestart || row.Change == TChange::chTouchedAndRestart;
  if (!row.Issued) {
    // Not issued: sent again, printed once.
    EXPECT_EQ(PrintsOf("r.txt"), 2);
    EXPECT_TRUE(answer.Outcome.Ok);
    EXPECT_EQ(answer.Outcome.LastBill, 101);
  } else if (row.Witness || !afterRestart) {
    // The device shows it (or, without a read-back, the counters rule of a
    // held-back retry): printed with its own number.
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    EXPECT_TRUE(answer.Outcome.Ok);
    EXPECT_EQ(answer.Outcome.LastBill, 101);
    EXPECT_EQ(answer.Outcome.BillCount, 1101);
    EXPECT_EQ(answer.Outcome.Z, 7);
  } else {
    // After a stop, counters alone prove nothing: interrupted.
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    EXPECT_FALSE(answer.Outcome.Ok);
    EXPECT_EQ(answer.Outcome.Error, kInterrupted);
  }
  EXPECT_EQ(intaketest::JournalStateOnDisk(program.path(), answer.Key), "MUTAT");
  // The queue goes on.
  Drop("s.txt", "S^s\r\n");
  Passes(1);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    HeldBack, SameReceiptTest,
    ::testing::Values(
        ChangeRow{"TouchedIssuedWitness", TChange::chTouched, true, true},
        ChangeRow{"TouchedIssuedCounters", TChange::chTouched, false, true},
        ChangeRow{"TouchedNotIssuedWitness", TChange::chTouched, true, false},
        ChangeRow{"TouchedNotIssuedCounters", TChange::chTouched, false, false},
        ChangeRow{"DroppedAgainIssuedWitness", TChange::chDroppedAgain, true, true},
        ChangeRow{"DroppedAgainIssuedCounters", TChange::chDroppedAgain, false, true},
        ChangeRow{"DroppedAgainNotIssued", TChange::chDroppedAgain, true, false},
        ChangeRow{"RestartIssuedWitness", TChange::chRestart, true, true},
        ChangeRow{"RestartIssuedCounters", TChange::chRestart, false, true},
        ChangeRow{"RestartNotIssued", TChange::chRestart, false, false},
        ChangeRow{"TouchedAndRestartIssuedWitness", TChange::chTouchedAndRestart, true, true},
        ChangeRow{"TouchedAndRestartNotIssued", TChange::chTouchedAndRestart, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// A refusal before anything was sent, the counters moved meanwhile
// ---------------------------------------------------------------------------

enum class TMeanwhile { mwSaleByHand, mwZReport };
struct RefusalRow {
  const char* Name;
  TMeanwhile Meanwhile;
  bool Witness;
};
void PrintTo(const RefusalRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class RefusedBeforeSendingTest : public HeldReceiptTest,
                                 public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusedBeforeSendingTest, IsSentAgainAndAnsweredWithItsOwnNumbers) {
  const RefusalRow& row = GetParam();
  UseDevice(row.Witness);
  PaperOut(/*ANotIssued=*/true);
  PaperOut(true);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(2);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  EXPECT_EQ(PrintsOf("r.txt"), 2);  // refused again: still no paper
  // The shop rings a sale by hand (or makes the Z report the toast asked
  // for), then puts paper back.
  if (row.Meanwhile == TMeanwhile::mwSaleByHand)
    keeping->RingByHand();
  else
    ++keeping->LastZ;
  Passes(2);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  const TPostCall& answer = OnlyPost();
  EXPECT_TRUE(answer.Outcome.Ok);
  // Its own number, not the hand-rung sale's.
  const int own = row.Meanwhile == TMeanwhile::mwSaleByHand ? 102 : 101;
  EXPECT_EQ(answer.Outcome.LastBill, own);
  EXPECT_EQ(keeping->Issued.at(own), QByteArray("S^r\r\n"));
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "r.txt"));
  if (witness) {
    EXPECT_EQ(witness->WitnessCalls, 0) << "nothing to ask: nothing was sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    PaperOut, RefusedBeforeSendingTest,
    ::testing::Values(RefusalRow{"SaleByHand", TMeanwhile::mwSaleByHand, false},
                      RefusalRow{"SaleByHandWitness", TMeanwhile::mwSaleByHand, true},
                      RefusalRow{"ZReport", TMeanwhile::mwZReport, false},
                      RefusalRow{"ZReportWitness", TMeanwhile::mwZReport, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A refusal after a receipt command reached the device keeps the counters
// rule: the same hand-rung sale makes it interrupted, never resent.
TEST_F(HeldReceiptTest, ARefusalThatMayHaveIssuedKeepsTheCountersRule) {
  UseDevice(false);
  PaperOut(/*ANotIssued=*/false);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  keeping->RingByHand();
  keeping->RingByHand();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(OnlyPost().Outcome.Error, InterruptedFor(intaketest::kWhyCountersCannotTell));
}

// The journal keeps, with the held-back entry, the counters read before
// its attempt and whether the attempt issued nothing.
TEST_F(HeldReceiptTest, TheHeldBackEntryKeepsItsCountersAndWhetherItWasSent) {
  UseDevice(false);
  PaperOut(true);
  Start();
  Drop("r.txt", "S^r\r\n");
  const QString key = KeyOf("r.txt");
  Passes(1);
  TSentReceiptsJournal disk(Q(journalFile));
  disk.Load();
  TSentReceipt entry;
  ASSERT_TRUE(disk.TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsFixable);
  ASSERT_TRUE(entry.Data.Before.has_value());
  EXPECT_EQ(entry.Data.Before->LastReceiptNumber, 100);
  EXPECT_EQ(entry.Data.Before->TotalDocumentCounter, 1100);
  EXPECT_EQ(entry.Data.Before->LastZReportNumber, 6);
  EXPECT_TRUE(entry.Data.NotIssued);
  EXPECT_NE(ReadFileBytes(journalFile)
                .find("\tBNR=100;BDOC=1100;BZ=6;NI=1;ST=3;JV=2" + intaketest::FolderMarks(scanDir) + "\r\n"),
            std::string::npos);
  // After a start it is sent again once the device is ready.
  keeping->RingByHand();
  Start();
  Passes(1);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(OnlyPost().Outcome.LastBill, 102);
}

// ---------------------------------------------------------------------------
// The device's read-back of its last receipt
// ---------------------------------------------------------------------------

// A sale's answer lost with the receipt still open; the cashier voids it
// and rings one sale by hand: one receipt more on the same Z, not this
// file's by its figures. Never answered printed with that sale's number,
// and never sent again on that judgement (the receipt closed may as well be
// the program's own, sold on at the till): answered interrupted, while
// running as after a stop.
TEST_F(HeldReceiptTest, AVoidedReceiptAndASaleByHandAreNeverAnsweredAsThisFileNorSentAgain) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a stop" : "while running");
    post->Posts.clear();
    UseDevice(true);
    CloseAnswerLost(/*AIssues=*/false, /*ALeavesOpen=*/true, TReceiptAttemptStage::rasSale);
    Start();
    const std::string name = restart ? "s.txt" : "r.txt";
    const QByteArray content = restart ? "S^s\r\n" : "S^r\r\n";
    Drop(name, content.toStdString());
    Passes(1);
    keeping->ReceiptOpen = false;  // voided at the till
    keeping->RingByHand();
    const int byHand = keeping->NextBill;
    if (restart) Start();
    Passes(2);
    const TPostCall& answer = OnlyPost();
    EXPECT_EQ(keeping->Copies(content), 0);
    EXPECT_FALSE(answer.Outcome.Ok);
    EXPECT_NE(answer.Outcome.LastBill, byHand);
    // What the program saw, after a stop too.
    EXPECT_EQ(answer.Outcome.Error, InterruptedFor(intaketest::kWhyNotTheFiles));
    EXPECT_EQ(PrintsOf(name), 1);
  }
}

struct WitnessRow {
  const char* Name;
  bool LeavesOpen;
  bool CancelWorks;
  bool CanTell;
  int Prints;          // device calls for r.txt after three more passes
  int Copies;          // r.txt receipts on the device
  bool Printed;        // answered printed (else interrupted)
};
void PrintTo(const WitnessRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }
class WitnessTest : public HeldReceiptTest, public ::testing::WithParamInterface<WitnessRow> {};

TEST_P(WitnessTest, DecidesBetweenOpenNotIssuedAndUnknown) {
  const WitnessRow& row = GetParam();
  UseDevice(true);
  witness->CancelWorks = row.CancelWorks;
  witness->CanTell = row.CanTell;
  CloseAnswerLost(false, row.LeavesOpen);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(4);
  EXPECT_EQ(PrintsOf("r.txt"), row.Prints);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), row.Copies);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Outcome.Ok, row.Printed);
  if (!row.Printed) {
    // Its own cancel refused by the register.
    EXPECT_EQ(post->Posts[0].Outcome.Error,
              InterruptedFor("bonul programului ramas deschis pe casa nu a putut fi anulat; nu se stie cine il "
                             "inchide sau il anuleaza"));
    EXPECT_TRUE(scanner->PendingFile().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    AnswerLost, WitnessTest,
    ::testing::Values(
        // Still open: cancelled, then sent again and printed once.
        WitnessRow{"OpenCancelled", true, true, true, 2, 1, true},
        // The cancel refused: whoever voids the receipt now is not known;
        // answered interrupted, never sent again.
        WitnessRow{"OpenCancelRefused", true, false, true, 1, 0, false},
        // Nothing issued and none open: sent again.
        WitnessRow{"NotIssued", false, true, true, 2, 1, true},
        // The device cannot tell: the counters rule (unchanged: sent again).
        WitnessRow{"CannotTell", false, true, false, 2, 1, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// While the read-back fails, nothing is sent or answered.
TEST_F(HeldReceiptTest, WhileTheReadBackFailsNothingIsSentOrAnswered) {
  UseDevice(true);
  CloseAnswerLost(true);
  Start();
  Drop("r.txt", "S^r\r\n");
  Drop("s.txt", "S^s\r\n");
  Passes(1);
  witness->WitnessReadable = false;
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(post->Posts.empty());
  witness->WitnessReadable = true;
  Passes(3);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(keeping->Copies("S^s\r\n"), 1);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  EXPECT_EQ(post->Posts[0].Outcome.LastBill, 101);
}

// ---------------------------------------------------------------------------
// Stops on the road of a receipt
// ---------------------------------------------------------------------------

// The program stopped at a step of the send (a hook throws there); a new
// scan thread over the same folders asks the device. The receipt is on the
// device exactly once, and the answer agrees with it.
enum class TStopAt { saTaken, saBeforeCounters, saJournalWritten, saBeforeDevice, saInsideDevice,
                     saDeviceAnswered, saAnswered };
struct StopRow {
  const char* Name;
  TStopAt At;
  bool Witness;
  bool LeavesOpen;       // the device was stopped with the receipt open
  bool PrintedAnswer;    // the answer says printed (else interrupted)
};
void PrintTo(const StopRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }
class StopTest : public HeldReceiptTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopTest, TheReceiptIsOnTheDeviceOnceAndTheAnswerAgrees) {
  const StopRow& row = GetParam();
  UseDevice(row.Witness);
  TKeepingDevice* d = keeping.get();
  if (row.At == TStopAt::saInsideDevice) {
    // The device took the receipt (or opened it) and the program died.
    const bool open = row.LeavesOpen;
    device->Scripts.push_back([d, open](const QString& APath, TFiscalReceiptProcessInfo&)
                                  -> TFiscalOperationResult {
      QFile f(APath);
      f.open(QIODevice::ReadOnly);
      if (open)
        d->ReceiptOpen = true;
      else
        d->Issue(f.readAll());
      throw TKilled{};
    });
  }
  Start();
  const TFolderScanThread::TScanStep steps[] = {
      TFolderScanThread::TScanStep::ssTaken, TFolderScanThread::TScanStep::ssBeforeCounters,
      TFolderScanThread::TScanStep::ssJournalWritten, TFolderScanThread::TScanStep::ssBeforeDevice};
  const int at = static_cast<int>(row.At);
  if (at <= static_cast<int>(TStopAt::saBeforeDevice)) {
    const TFolderScanThread::TScanStep step = steps[at];
    scanner->SetStepHookForTests([step](TFolderScanThread::TScanStep AStep, const QString&) {
      if (AStep == step) throw TKilled{};
    });
  } else if (row.At == TStopAt::saDeviceAnswered) {
    scanner->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
      if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered) throw TKilled{};
    });
  }
  Drop("r.txt", "S^r\r\n");
  // The throw reaches the pass handler, which logs it; the thread ends
  // there (saAnswered: the receipt went all its way first).
  Passes(1);
  Start();
  Passes(4);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  ASSERT_EQ(post->Posts.size(), 1u);
  const TPostCall& answer = post->Posts.back();
  EXPECT_EQ(answer.Outcome.Ok, row.PrintedAnswer);
  if (row.PrintedAnswer) {
    int number = 0;
    for (const auto& [n, content] : keeping->Issued)
      if (content == "S^r\r\n") number = n;
    EXPECT_EQ(answer.Outcome.LastBill, number);
  } else {
    EXPECT_EQ(answer.Outcome.Error, kInterrupted);
  }
  EXPECT_FALSE(keeping->ReceiptOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StopTest,
    ::testing::Values(
        StopRow{"Taken", TStopAt::saTaken, false, false, true},
        StopRow{"BeforeCounters", TStopAt::saBeforeCounters, false, false, true},
        // TRIMIS on disk, nothing sent: the counters as stored, none open.
        StopRow{"JournalWritten", TStopAt::saJournalWritten, false, false, true},
        StopRow{"JournalWrittenWitness", TStopAt::saJournalWritten, true, false, true},
        StopRow{"BeforeDevice", TStopAt::saBeforeDevice, false, false, true},
        StopRow{"BeforeDeviceWitness", TStopAt::saBeforeDevice, true, false, true},
        // The device issued it: shown by the read-back, printed; without
        // one, interrupted (never sent again).
        StopRow{"InsideDeviceIssuedWitness", TStopAt::saInsideDevice, true, false, true},
        StopRow{"InsideDeviceIssuedCounters", TStopAt::saInsideDevice, false, false, false},
        // Left open: cancelled and sent again; without a read-back the open
        // receipt makes it interrupted.
        StopRow{"InsideDeviceOpenWitness", TStopAt::saInsideDevice, true, true, true},
        StopRow{"DeviceAnsweredWitness", TStopAt::saDeviceAnswered, true, false, true},
        StopRow{"DeviceAnsweredCounters", TStopAt::saDeviceAnswered, false, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// While the device cannot be read after a start, the receipt a stop cut is
// neither sent nor answered, and no other file goes first.
TEST_F(HeldReceiptTest, AfterAStartNothingGoesWhileTheDeviceCannotBeRead) {
  UseDevice(false);
  Start();
  scanner->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssBeforeDevice) throw TKilled{};
  });
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  Drop("a.txt", "S^a\r\n");  // before r.txt in name order
  keeping->StatusReadable = false;
  Start();
  Passes(3);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(post->Posts.empty());
  keeping->StatusReadable = true;
  Passes(3);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_EQ(post->Posts[0].Path, Q(scanDir / "r.txt"));
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(keeping->Copies("S^a\r\n"), 1);
}

// A card payment a stop cut keeps BONOK=-1 and is never sent again.
TEST_F(HeldReceiptTest, ACardPaymentCutByAStopIsNotAskedOfTheDevice) {
  UseDevice(true);
  Drop("p.txt", "POS^12.50\r\n");
  intaketest::SeedJournal(program.path(), scanDir / "p.txt", TSentReceiptState::srsSent);
  Start();
  Passes(2);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(witness->WitnessCalls, 0);
  ASSERT_EQ(post->Posts.size(), 1u);
  ASSERT_TRUE(post->Posts[0].Outcome.PreparedCompatibleAnswer.has_value());
  EXPECT_TRUE(post->Posts[0].Outcome.PreparedCompatibleAnswer->startsWith("BONOK=-1"));
}

// A file refused before anything was sent, gone for a pass: answered failed
// under its name (never sent from its copy). Back as it was, it is that
// receipt, answered: never sent; dropped again after the answer, it is a
// new receipt and prints once.
TEST_F(HeldReceiptTest, ARefusedFileGoneForAPassIsAnsweredAndOnlyANewDropPrints) {
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "dropped again" : "as it was");
    UseDevice(false);
    PaperOut(true);
    Start();
    const std::string name = touched ? "t.txt" : "u.txt";
    Drop(name, "S^" + name + "\r\n");
    Passes(1);
    ASSERT_EQ(scanner->PendingFile(), Q(scanDir / name));
    fs::rename(scanDir / name, program.path() / "away.txt");
    Passes(1);
    EXPECT_TRUE(scanner->PendingFile().isEmpty());
    if (touched) {
      fs::remove(program.path() / "away.txt");
      DropAgain(name, "S^" + name + "\r\n");
    } else {
      fs::rename(program.path() / "away.txt", scanDir / name);
    }
    Passes(2);
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString("S^" + name + "\r\n")), touched ? 1 : 0);
    EXPECT_EQ(PrintsOf(name), touched ? 2 : 1);
    ASSERT_FALSE(post->Posts.empty());
    EXPECT_EQ(post->Posts.back().Outcome.Ok, touched);
    EXPECT_TRUE(fs::exists(scanDir / (touched ? "BonOK" : "BonERR") / name));
    EXPECT_FALSE(fs::exists(scanDir / name));
  }
}


// ---------------------------------------------------------------------------
// A receipt met again, and what a failed attempt leaves
// ---------------------------------------------------------------------------

// A held-back receipt whose file was renamed away is judged on the device
// from its copy before anything else goes and answered under its name;
// never let go unanswered (issued: printed with its own number; known not
// issued: answered failed, never sent from its copy). Renamed back after
// its answer, it keeps its key: moved to its result folder, never printed
// again; the same content put back anew (its times changed) after the
// answer is a new receipt.
TEST_F(HeldReceiptTest, AHeldBackReceiptRenamedAwayIsAnsweredAndKnownWhenBack) {
  struct Case {
    const char* name;
    bool issued;
    bool touched;  // put back with its times changed
  };
  const Case cases[] = {{"issued, back as it was", true, false},
                        {"issued, back touched", true, true},
                        {"not issued, back as it was", false, false},
                        {"not issued, back touched", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    post->Posts.clear();
    history->Lines.clear();
    UseDevice(true);
    CloseAnswerLost(c.issued);
    Start();
    Drop("r.txt", "S^r\r\n");
    const QString key = KeyOf("r.txt");
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    fs::rename(scanDir / "r.txt", program.path() / "away.txt");
    Drop("s.txt", "S^s\r\n");
    Passes(1);
    ASSERT_GE(post->Posts.size(), 1u);
    const TPostCall answer = post->Posts[0];
    EXPECT_EQ(QFileInfo(answer.Path).fileName(), QStringLiteral("r.txt"));
    EXPECT_EQ(answer.Outcome.Ok, c.issued);
    if (c.issued) {
      EXPECT_EQ(answer.Outcome.LastBill, 101);
    }
    EXPECT_EQ(history->CountStartingWith("r.txt: fisierul bonului retinut a fost mutat din folder"), 1);
    EXPECT_TRUE(fs::exists(scanDir / (c.issued ? "BonOK" : "BonERR") / "r.txt"));
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    Passes(2);
    ASSERT_EQ(post->Posts.size(), 2u);
    EXPECT_EQ(QFileInfo(post->Posts[1].Path).fileName(), QStringLiteral("s.txt"));
    fs::rename(program.path() / "away.txt", scanDir / "r.txt");
    if (c.touched) Touch("r.txt");
    Passes(2);
    EXPECT_FALSE(fs::exists(scanDir / "r.txt"));
    EXPECT_EQ(PrintsOf("r.txt"), c.touched ? 2 : 1);
    EXPECT_EQ(keeping->Copies("S^r\r\n"), (c.issued ? 1 : 0) + (c.touched ? 1 : 0));
    TSentReceipt entry;
    ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
    EXPECT_EQ(entry.State, c.touched ? (c.issued ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError)
                                     : TSentReceiptState::srsMoved);
  }
}

// A link fault inside the receipt (an answer lost at a sale), the program's
// own cancel confirmed: the device's state, not the file's content. Held,
// sent again, printed once; never answered failed.
TEST_F(HeldReceiptTest, ALinkFaultInsideTheReceiptIsNotAFailure) {
  UseDevice(true);
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
    info.ErrorMessage = QStringLiteral("Casa de marcat nu raspunde (ERROR Reading :Timeout)");
    info.Stage = TReceiptAttemptStage::rasSale;
    info.OwnCancelConfirmed = true;
    info.LeftNothingOpen = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
  });
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_FALSE(fs::exists(scanDir / "BonERR" / "r.txt"));
  Passes(2);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
  const TPostCall& answer = OnlyPost();
  EXPECT_TRUE(answer.Outcome.Ok);
  EXPECT_EQ(answer.Outcome.LastBill, 101);
}

// A failed attempt the device showed left nothing open owns no receipt: a
// receipt the cashier opens afterwards is never voided for it; the next
// file waits for the till.
TEST_F(HeldReceiptTest, AReceiptOpenedAtTheTillAfterAFailedAttemptIsNotVoided) {
  UseDevice(true);
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
    info.ErrorMessage = QStringLiteral("Cod fiscal client invalid");
    info.Stage = TReceiptAttemptStage::rasOpenSent;
    info.RefusedForContent = true;
    info.LeftNothingOpen = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
  });
  Start();
  Drop("a.txt", "CF^x\r\n");
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_FALSE(post->Posts.back().Outcome.Ok);
  witness->ReceiptOpen = true;  // the cashier opens a receipt by hand
  Drop("b.txt", "S^b\r\n");
  Passes(3);
  EXPECT_EQ(witness->CancelCalls, 0);
  EXPECT_TRUE(witness->ReceiptOpen);
  EXPECT_EQ(PrintsOf("b.txt"), 0);
  EXPECT_EQ(post->Posts.size(), 1u);
}

// A receipt known not issued (refused before anything was sent), left by a
// stop on a device that keeps no counters: after the start its status is
// read and it is sent again, never held as if the device were silent.
TEST_F(HeldReceiptTest, KnownNotIssuedWithoutCountersGoesAgainAfterAStart) {
  UseDevice(false);
  keeping->CountersOffered = false;
  PaperOut(true);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  ASSERT_EQ(PrintsOf("r.txt"), 1);
  ASSERT_TRUE(post->Posts.empty());
  Start();
  Passes(2);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts.back().Outcome.Ok);
}

// The program's own receipt left open by an attempt whose answer was lost
// is voided by the check of the held file; that void ends an attempt with
// nothing issued and counts among the file's two, also across a stop: the
// file's next attempt, ended by its own confirmed cancel, is its second,
// and the file is answered not printed, never sent a third time.
TEST_F(HeldReceiptTest, ACancelAtTheHeldFilesCheckCountsAmongItsAttempts) {
  for (const bool stopBetween : {false, true}) {
    SCOPED_TRACE(stopBetween ? "a stop after the check's cancel" : "running");
    post->Posts.clear();
    UseDevice(true);
    CloseAnswerLost(/*AIssues=*/false, /*ALeavesOpen=*/true, TReceiptAttemptStage::rasSale);
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
      info.ErrorMessage = QStringLiteral("Eroare 5 la vanzare");
      info.Stage = TReceiptAttemptStage::rasSale;
      info.OwnCancelConfirmed = true;
      info.LeftNothingOpen = true;
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
    });
    Start();
    Drop("r.txt", "S^r\r\n");
    Passes(1);
    ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
    ASSERT_TRUE(keeping->ReceiptOpen);
    if (stopBetween) {
      // The check cancels, then the program stops before the file goes
      // again.
      scanner->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
        if (AStep == TFolderScanThread::TScanStep::ssBeforeCounters) throw TKilled{};
      });
      Passes(1);
      ASSERT_EQ(witness->CancelCalls, 1);
      EXPECT_FALSE(keeping->ReceiptOpen);
      EXPECT_EQ(PrintsOf("r.txt"), 1);
      Start();
    }
    Passes(4);
    EXPECT_EQ(witness->CancelCalls, 1);
    EXPECT_EQ(PrintsOf("r.txt"), 2);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_FALSE(post->Posts.back().Outcome.Ok);
    // Answered not printed, the check's cancel named as the first of the
    // two.
    EXPECT_TRUE(post->Posts.back().Outcome.Error.startsWith(QStringLiteral("Bonul NU a fost tiparit")) &&
                post->Posts.back().Outcome.Error.contains(
                    QStringLiteral("prima data: bonul ramas deschis dupa o eroare, anulat de program la verificare")))
        << post->Posts.back().Outcome.Error.toStdString();
    EXPECT_EQ(keeping->Copies("S^r\r\n"), 0);
    device->Scripts.clear();
    fs::remove_all(scanDir / "BonERR");
  }
}

// A cancel that followed a refusal for the register's state does not count
// among a file's attempts, whichever tells the state: the family (its
// cancel marked as one for the register's state) or the device's list of
// errors the shop fixes (no paper). Twice refused so, the file still goes a
// third time and prints once.
TEST_F(HeldReceiptTest, ACancelForTheRegistersStateCountsNotWhicheverTellsTheState) {
  struct TRow {
    const char* What;
    const char* Error;
    bool ForState;
  };
  const TRow rows[] = {
      {"the family tells its cancel one for the register's state", "Eroare interna 12", true},
      {"the device tells the refusal one the shop fixes", "Lipsa hartie", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    post->Posts.clear();
    UseDevice(false);
    for (int i = 0; i < 2; ++i)
      device->Scripts.push_back([&row](const QString&, TFiscalReceiptProcessInfo& info) {
        info.ErrorMessage = QString::fromLatin1(row.Error);
        info.Stage = TReceiptAttemptStage::rasSale;
        info.OwnCancelConfirmed = true;
        info.CancelForRegisterState = row.ForState;
        info.LeftNothingOpen = true;
        return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
      });
    Start();
    Drop("r.txt", "S^r\r\n");
    Passes(4);
    EXPECT_EQ(PrintsOf("r.txt"), 3);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_TRUE(post->Posts.back().Outcome.Ok) << post->Posts.back().Outcome.Error.toStdString();
    EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
    fs::remove_all(scanDir / "BonOK");
  }
}

// A file the register refuses every time, nothing of it issued, for a
// cause nobody at the register is told to clear (the register having seen
// nothing of it, or having refused its open): sent three times, then
// answered not printed with the register's words, and the queue goes on.
// One refused for want of paper (a wait the shop clears) is held as long
// as the paper stays out.
TEST_F(HeldReceiptTest, AFileTheRegisterRefusesForNoNamedCauseIsAnsweredAfterThreeSendsAndTheQueueGoesOn) {
  struct TRow {
    const char* What;
    TReceiptAttemptStage Stage;
    const char* Error;
    bool Ends;
  };
  const TRow rows[] = {
      {"nothing of it reached the register", TReceiptAttemptStage::rasNothing, "Eroare interna 77", true},
      {"its open refused", TReceiptAttemptStage::rasOpenRefused, "Eroare interna 77", true},
      {"no paper", TReceiptAttemptStage::rasNothing, "Lipsa hartie", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    post->Posts.clear();
    UseDevice(false);
    for (int i = 0; i < 8; ++i)
      device->Scripts.push_back([&row](const QString&, TFiscalReceiptProcessInfo& info) {
        info.ErrorMessage = QString::fromLatin1(row.Error);
        info.Stage = row.Stage;
        info.NotIssued = true;
        return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
      });
    Start();
    Drop("r.txt", "S^r\r\n");
    Drop("s.txt", "S^s\r\n");
    Passes(7);
    if (row.Ends) {
      EXPECT_EQ(PrintsOf("r.txt"), 3);
      ASSERT_FALSE(post->Posts.empty());
      const TPostCall& answer = post->Posts.front();
      EXPECT_EQ(answer.Path, Q(scanDir / "r.txt"));
      EXPECT_FALSE(answer.Outcome.Ok);
      EXPECT_EQ(answer.Outcome.Error,
                QStringLiteral("Casa de marcat a refuzat bonul de 3 ori (Eroare interna 77); nimic din el nu a fost "
                               "emis. Bonul NU se mai trimite."));
      // The next file goes, refused in its turn (the script goes on).
      EXPECT_GE(PrintsOf("s.txt"), 1);
      EXPECT_TRUE(scanner->PendingFile() != Q(scanDir / "r.txt"));
    } else {
      EXPECT_EQ(PrintsOf("r.txt"), 7);
      EXPECT_TRUE(post->Posts.empty());
      EXPECT_EQ(PrintsOf("s.txt"), 0);
      EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
    }
    device->Scripts.clear();
    Passes(4);
    fs::remove_all(scanDir / "BonOK");
    fs::remove_all(scanDir / "BonERR");
    for (const char* name : {"r.txt", "s.txt"}) fs::remove(scanDir / name);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The program's own receipt left open by a lost answer is voided by it,
// the device confirms, and the file is to go again; the program is stopped
// right then, before the file goes, and a sale is rung by hand meanwhile.
// The journal said "not issued" before anything else: after the start the
// file is sent again and printed once with its own number, never judged by
// the counters read before its first attempt.
TEST_F(HeldReceiptTest, CancelledByTheProgramThenStoppedBeforeTheResendIsSentAgain) {
  UseDevice(true);
  CloseAnswerLost(/*AIssues=*/false, /*ALeavesOpen=*/true, TReceiptAttemptStage::rasSale);
  Start();
  Drop("r.txt", "S^r\r\n");
  const QString key = KeyOf("r.txt");
  Passes(1);
  ASSERT_TRUE(keeping->ReceiptOpen);
  scanner->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssBeforeCounters) throw TKilled{};
  });
  Passes(1);  // the pass handler sees the throw; the thread is dropped below
  ASSERT_EQ(witness->CancelCalls, 1);
  ASSERT_FALSE(keeping->ReceiptOpen);
  ASSERT_EQ(PrintsOf("r.txt"), 1);
  ExpectKnownNotIssuedOnDisk(key);
  keeping->RingByHand();  // receipt 101
  Start();
  Passes(2);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
  const TPostCall& answer = OnlyPost();
  EXPECT_TRUE(answer.Outcome.Ok);
  EXPECT_EQ(answer.Outcome.LastBill, 102);
  EXPECT_EQ(keeping->Issued.at(102), QByteArray("S^r\r\n"));
}

// ---------------------------------------------------------------------------
// A held-back receipt whose file is gone
// ---------------------------------------------------------------------------

struct GoneRow {
  const char* Name;
  bool Issued;     // the lost close was carried out
  bool HandSale;   // a sale rung by hand after it, the witness unable to tell
};
void PrintTo(const GoneRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }
class DeletedFileTest : public HeldReceiptTest, public ::testing::WithParamInterface<GoneRow> {};

// The close's answer lost; while the device is silent the sales program
// deletes the file and drops the next one. Nothing goes to the device
// before the deleted receipt's outcome is known; then it is answered under
// its name (its bytes kept in the result folder) and the next file prints.
// One the device shows was never issued is answered failed under its name:
// nothing is sent from its copy.
TEST_P(DeletedFileTest, IsAnsweredUnderItsNameOnceItsOutcomeIsKnown) {
  const GoneRow& row = GetParam();
  UseDevice(true);
  witness->CanTell = !row.HandSale;
  CloseAnswerLost(row.Issued);
  Start();
  Drop("r.txt", "S^r\r\n");
  const QString key = KeyOf("r.txt");
  Passes(1);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  keeping->StatusReadable = false;
  witness->WitnessReadable = false;
  fs::remove(scanDir / "r.txt");
  Drop("s.txt", "S^s\r\n");
  Passes(3);
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_EQ(PrintsOf("s.txt"), 0);
  if (row.HandSale) keeping->RingByHand();
  keeping->StatusReadable = true;
  witness->WitnessReadable = true;
  Passes(3);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), row.Issued ? 1 : 0);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(keeping->Copies("S^s\r\n"), 1);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_EQ(QFileInfo(post->Posts.back().Path).fileName(), QStringLiteral("s.txt"));
  EXPECT_EQ(post->Posts.front().Path, Q(scanDir / "r.txt"));
  if (!row.Issued) {
    EXPECT_FALSE(post->Posts.front().Outcome.Ok);
    EXPECT_EQ(post->Posts.front().Outcome.Error,
              "Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de a putea fi "
              "trimis din nou. Bonul NU a fost retrimis.");
  }
  if (row.Issued) {
    const TPostCall& answer = post->Posts.front();
    EXPECT_EQ(answer.Path, Q(scanDir / "r.txt"));
    EXPECT_EQ(answer.Key, key);
    if (row.HandSale) {
      // Two receipts since the send and nothing to tell them apart.
      EXPECT_FALSE(answer.Outcome.Ok);
      EXPECT_EQ(answer.Outcome.Error, InterruptedFor(intaketest::kWhyCountersCannotTell));
      EXPECT_EQ(ReadFileBytes(scanDir / "BonERR" / "r.txt"), "S^r\r\n");
    } else {
      EXPECT_TRUE(answer.Outcome.Ok);
      EXPECT_EQ(answer.Outcome.LastBill, 101);
      EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "S^r\r\n");
    }
    EXPECT_EQ(history->CountStartingWith("r.txt: fisierul bonului retinut a fost sters"), 1);
  } else {
    EXPECT_EQ(history->CountStartingWith("r.txt: fisierul bonului retinut a fost sters"), 1);
    EXPECT_EQ(intaketest::JournalStateOnDisk(program.path(), key), "EROARE");
  }
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
  // No copy of it is left behind.
  EXPECT_EQ(CopiesKept(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    HeldBack, DeletedFileTest,
    ::testing::Values(GoneRow{"Printed", true, false}, GoneRow{"NotIssued", false, false},
                      GoneRow{"CannotTell", true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A held-back receipt renamed away and back before the device told its
// outcome is still that receipt: its retry asks the device, answered once.
TEST_F(HeldReceiptTest, AHeldBackReceiptAwayAndBackWhileTheDeviceIsSilentIsAnsweredOnce) {
  UseDevice(true);
  CloseAnswerLost(true);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  keeping->StatusReadable = false;
  witness->WitnessReadable = false;
  fs::rename(scanDir / "r.txt", program.path() / "away.txt");
  Drop("s.txt", "S^s\r\n");
  Passes(3);
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_EQ(PrintsOf("s.txt"), 0);  // nothing goes before its outcome
  fs::rename(program.path() / "away.txt", scanDir / "r.txt");
  keeping->StatusReadable = true;
  witness->WitnessReadable = true;
  Passes(3);
  ASSERT_GE(post->Posts.size(), 1u);
  EXPECT_EQ(QFileInfo(post->Posts[0].Path).fileName(), QStringLiteral("r.txt"));
  EXPECT_EQ(post->Posts[0].Outcome.LastBill, 101);
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "r.txt"));
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

// The next customer's receipt renamed over the held-back file's name: the
// old receipt is still judged on the device before the new one goes; its
// outcome is never put under the name the new file holds (the sales program
// would take it for the new file's answer): the journal keeps it, the
// history and a toast name the printed receipt's number. The new file is
// printed and answered with its own. A file of the old receipt's bytes put
// under the name after that is the sales program's next sale: a receipt of
// its own, printed and answered with its own number, never with the old
// one's.
TEST_F(HeldReceiptTest, TheNextCustomersFileUnderTheNameNeverGetsTheOldOutcome) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "the device silent meanwhile" : "the device answering");
    const std::string name = silent ? "b.txt" : "a.txt";
    const std::string old = "S^" + name + " vechi\r\n";
    const std::string next = "S^" + name + " nou\r\n";
    QString oldKey;
    ASSERT_NO_FATAL_FAILURE(HoldOldReceipt(name, oldKey));
    if (silent) {
      keeping->StatusReadable = false;
      witness->WitnessReadable = false;
    }
    DropAgain(name, next);
    Passes(2);
    if (silent) {
      EXPECT_TRUE(post->Posts.empty());
      EXPECT_EQ(PrintsOf(name), 1);
      keeping->StatusReadable = true;
      witness->WitnessReadable = true;
      Passes(2);
    }
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString(old)), 1);
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString(next)), 1);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_NE(post->Posts[0].Key, oldKey);
    EXPECT_TRUE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.LastBill, keeping->NextBill);
    const int oldNumber = keeping->NextBill - 1;
    TSentReceiptsJournal disk(Q(journalFile));
    disk.Load();
    TSentReceipt entry;
    ASSERT_TRUE(disk.TryFind(oldKey, entry));
    EXPECT_EQ(entry.State, TSentReceiptState::srsDoneOk);
    ASSERT_TRUE(entry.Data.Printed.has_value());
    EXPECT_EQ(entry.Data.Printed->LastBill, oldNumber);
    EXPECT_TRUE(entry.Data.Unanswered);
    const QString number = QStringLiteral("nr. %1").arg(oldNumber);
    EXPECT_EQ(history->CountStartingWith(QString::fromStdString(name) + ": Bonul retinut a fost tiparit: bon fiscal " +
                                         number),
              1);
    const TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->FileName, QString::fromStdString(name));
    EXPECT_TRUE(toast->Text.contains(number)) << toast->Text.toStdString();

    // The old receipt's bytes under the name again, after the next
    // customer's file: a sale of its own, never answered with the old number.
    DropAgain(name, old);
    Passes(2);
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString(old)), 2);
    ASSERT_EQ(post->Posts.size(), 2u);
    EXPECT_TRUE(post->Posts[1].Outcome.Ok);
    EXPECT_EQ(post->Posts[1].Outcome.LastBill, keeping->NextBill);
    EXPECT_NE(post->Posts[1].Outcome.LastBill, oldNumber);
    EXPECT_FALSE(fs::exists(scanDir / name));
  }
}


// The register's journal read of a held-back receipt fails, its status
// answered at every look. A read left unanswered or refused is asked again
// at the next look; the second such read in a row ends the wait: the file
// is answered "interrupted", the counters in the history, never with
// another receipt's number. Only where the register gives voids a document
// number, and one document, a receipt, came after the attempt's open, is it
// answered printed on the counters. A register that serves no copies at all
// keeps the counters rule.
TEST_F(HeldReceiptTest, AJournalReadFailedTwiceInARowEndsTheWait) {
  using R = TFirstReceiptRead;
  const std::pair<R, QString> noAnswer{R::frdNoAnswer, QString()};
  const std::pair<R, QString> refused{R::frdRefused, QStringLiteral("Eroare 2104")};
  enum class TTill { tlNothing, tlVoidAndRing };
  struct Case {
    const char* name;
    bool issues;  // the attempt's close was carried out
    TTill till;   // what the cashier did while it was held
    std::vector<std::pair<R, QString>> troubles;
    bool voidsTakeDocument;
    bool tellsOpen;  // the attempt told its receipt's numbers at the open
    bool servesNoCopies;
    bool printed;
    int looks;  // journal looks until the answer
  };
  const std::vector<std::pair<R, QString>> always20(20, refused);
  const std::vector<std::pair<R, QString>> never20(20, noAnswer);
  const Case cases[] = {
      {"no answer once, then the whole file", true, TTill::tlNothing, {noAnswer}, false, false, false, true, 2},
      {"refused once, then the whole file", true, TTill::tlNothing, {refused}, false, false, false, true, 2},
      {"no answer twice", true, TTill::tlNothing, never20, false, false, false, false, 2},
      {"refused twice", true, TTill::tlNothing, always20, false, false, false, false, 2},
      {"refused, then no answer", true, TTill::tlNothing, {refused, noAnswer}, false, false, false, false, 2},
      {"refused twice, voids take a document, one document since the open", true, TTill::tlNothing,
       always20, true, true, false, true, 2},
      {"no answer twice, voids take a document, one document since the open", true, TTill::tlNothing,
       never20, true, true, false, true, 2},
      {"refused twice, voids take a document, its open not told", true, TTill::tlNothing, always20, true,
       false, false, false, 2},
      // The close lost unexecuted; the cashier voids the stuck receipt and
      // rings her own: never her number.
      {"refused twice, the cashier's receipt after a void", false, TTill::tlVoidAndRing, always20, false,
       true, false, false, 2},
      {"refused twice, voids take a document, the cashier's receipt after a void", false,
       TTill::tlVoidAndRing, always20, true, true, false, false, 2},
      {"no answer once, then the cashier's receipt read", false, TTill::tlVoidAndRing, {noAnswer}, true,
       true, false, false, 2},
      // No copy served at all (nothing to read): one receipt more after the
      // close went out, while watched, is printed.
      {"a register that serves no copies", true, TTill::tlNothing, {}, false, false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    post->Posts.clear();
    history->Lines.clear();
    UseDevice(true);
    keeping->TellsOpen = c.tellsOpen;
    witness->VoidsTakeDocument = c.voidsTakeDocument;
    witness->CanTell = !c.servesNoCopies;
    CloseAnswerLost(c.issues, /*ALeavesOpen=*/!c.issues, TReceiptAttemptStage::rasCloseSent);
    Start();
    Drop("r.txt", "S^r\r\n");
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    if (c.till == TTill::tlVoidAndRing) {
      keeping->VoidByHand();
      keeping->RingByHand();
    }
    const int byHand = keeping->NextBill;
    witness->ReadTroubles.assign(c.troubles.begin(), c.troubles.end());
    const int callsBefore = witness->WitnessCalls;
    for (int i = 0; i < 10 && post->Posts.empty(); ++i) scanner->RunPass();
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_EQ(witness->WitnessCalls - callsBefore, c.looks);
    const TPostCall& answer = post->Posts[0];
    EXPECT_EQ(answer.Outcome.Ok, c.printed);
    EXPECT_EQ(keeping->Copies("S^r\r\n"), c.issues ? 1 : 0);
    if (c.printed) {
      EXPECT_EQ(answer.Outcome.LastBill, 101);
      EXPECT_EQ(keeping->Issued[answer.Outcome.LastBill], "S^r\r\n");
    } else {
      // What the program saw: the read failed twice, or the cashier's
      // receipt read as the first after the send.
      EXPECT_EQ(answer.Outcome.Error,
                InterruptedFor(c.troubles.size() > 1 ? intaketest::kWhyReadFailedTwice : intaketest::kWhyNotTheFiles));
      EXPECT_NE(answer.Outcome.LastBill, byHand);
    }
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    // The hold is told once, with its reason; a wait given up tells the
    // counters before and now.
    EXPECT_EQ(history->CountStartingWith("r.txt asteapta: jurnalul casei de marcat nu a putut fi citit"),
              c.looks > 1 ? 1 : 0);
    const bool givenUp = c.troubles.size() > 1;
    int countersTold = 0;
    for (const THistoryLine& line : history->Lines)
      countersTold += line.Text.startsWith(QStringLiteral("r.txt: ")) && line.Text.contains(QStringLiteral("100")) &&
                      line.Text.contains(QString::number(byHand));
    EXPECT_EQ(countersTold, givenUp ? 1 : 0);
    // The queue goes on.
    Drop("s.txt", "S^s\r\n");
    Passes(2);
    EXPECT_EQ(keeping->Copies("S^s\r\n"), 1);
  }
}

// A register that refuses its journal while a receipt is open at the till:
// after the file's close went out, its answer lost, the cashier rang a
// receipt and opened the next, and keeps it open. The file is judged while
// her receipt stays open, within two reads (after a stop and start too):
// the second refusal in a row ends the wait, and it is answered
// "interrupted", never with her number, never sent again; her receipt is
// never touched.
TEST_F(HeldReceiptTest, AJournalRefusedWhileAReceiptIsOpenAtTheTillEndsTheWaitWithinTwoReads) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a stop after the first read" : "running");
    post->Posts.clear();
    UseDevice(true);
    CloseAnswerLost(/*AIssues=*/true);
    Start();
    Drop("r.txt", "S^r\r\n");
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    keeping->RingByHand();        // 102
    keeping->ReceiptOpen = true;  // her next receipt
    witness->ReadTroubles.assign(10, {TFirstReceiptRead::frdRefused, QStringLiteral("Eroare 2104")});
    if (restart) {
      Passes(1);
      ASSERT_TRUE(post->Posts.empty());
      Start();
    }
    const int callsBefore = witness->WitnessCalls;
    for (int i = 0; i < 5 && post->Posts.empty(); ++i) scanner->RunPass();
    EXPECT_EQ(witness->WitnessCalls - callsBefore, 2);
    const TPostCall& answer = OnlyPost();
    EXPECT_FALSE(answer.Outcome.Ok);
    EXPECT_EQ(answer.Outcome.Error, InterruptedFor(intaketest::kWhyReadFailedTwice));
    EXPECT_NE(answer.Outcome.LastBill, 102);
    EXPECT_TRUE(scanner->PendingFile().isEmpty());
    EXPECT_TRUE(keeping->ReceiptOpen);
    EXPECT_EQ(witness->CancelCalls, 0);
    EXPECT_EQ(keeping->Copies("S^r\r\n"), 1);
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    keeping->ReceiptOpen = false;
  }
}

// The file deleted while the device prints it (a sales program that gave
// up waiting), the close's answer lost: the receipt is still asked of the
// device, from its copy, and answered under its name with its own numbers;
// never let go unanswered. The next customer's file of the same name and
// content, dropped after that answer, is a new receipt: printed, answered
// with its own number.
TEST_F(HeldReceiptTest, AFileDeletedDuringTheDeviceCallIsAnsweredAndTheNextOfItsNamePrints) {
  UseDevice(true);
  TKeepingDevice* d = keeping.get();
  const fs::path file = scanDir / "r.txt";
  device->Scripts.push_back([d, file](const QString& APath, TFiscalReceiptProcessInfo& info) {
    fs::remove(file);
    QFile f(APath);
    f.open(QIODevice::ReadOnly);
    d->Issue(f.readAll());
    info.ErrorMessage = QStringLiteral("Eroare: Read Timeout!");
    info.OutcomeUnknown = true;
    info.Stage = TReceiptAttemptStage::rasCloseSent;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Eroare: Read Timeout!");
  });
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Path, Q(file));
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  EXPECT_EQ(post->Posts[0].Outcome.LastBill, 101);
  EXPECT_EQ(history->CountStartingWith("r.txt: fisierul bonului retinut a fost sters din folder"), 1);
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "S^r\r\n");
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
  Drop("r.txt", "S^r\r\n");
  Passes(2);
  EXPECT_EQ(keeping->Copies("S^r\r\n"), 2);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_TRUE(post->Posts[1].Outcome.Ok);
  EXPECT_EQ(post->Posts[1].Outcome.LastBill, 102);
  EXPECT_EQ(CopiesKept(), std::vector<std::string>{});
}

// A held-back receipt's file deleted while the program was stopped: the
// start judges it on the device from the copy kept of it and answers it
// under its name, printed with its own numbers. Its file touched while it
// was held (a new key), the copy went with it. Without a copy that holds
// what its key stands for (lost, or cut short or of other bytes, as a stop
// before the copy reached the disk leaves it), it is answered
// "interrupted" under its name: a copy of other bytes never speaks for it,
// not even when they are those of the receipt the till closed after its
// lost attempt. Either way, never sent again, and the queue goes on.
TEST_F(HeldReceiptTest, AHeldReceiptsFileDeletedWhileStoppedIsAnsweredAtTheStart) {
  enum class TCopy { Kept, Lost, Emptied, OtherBytes };
  struct Case {
    const char* Name;
    TCopy Copy;
    bool TouchedWhileHeld;
    bool Issued;  // the lost close was carried out; else the till closed "S^x" after it
  };
  const Case cases[] = {
      {"its copy kept", TCopy::Kept, false, true},
      {"its copy lost too", TCopy::Lost, false, true},
      {"its copy empty", TCopy::Emptied, false, true},
      {"its copy of the bytes of the till's receipt after it", TCopy::OtherBytes, false, false},
      {"its file touched while it was held", TCopy::Kept, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    post->Posts.clear();
    UseDevice(true);
    CloseAnswerLost(c.Issued);
    Start();
    Drop("r.txt", "S^r\r\n");
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    if (c.TouchedWhileHeld) {
      // Its retry, the register silent, meets it with new times.
      witness->WitnessReadable = false;
      Touch("r.txt");
      Passes(1);
      witness->WitnessReadable = true;
      ASSERT_TRUE(post->Posts.empty());
      ASSERT_EQ(intaketest::JournalStateOnDisk(program.path(), KeyOf("r.txt")), "REPARABIL");
    }
    const QString key = KeyOf("r.txt");
    scanner.reset();  // the stop
    fs::remove(scanDir / "r.txt");
    ASSERT_EQ(CopiesKept(), std::vector<std::string>{"S^r\r\n"});
    for (const auto& e : fs::recursive_directory_iterator(program.path() / "BonuriPreluate")) {
      if (!e.is_regular_file()) continue;
      if (c.Copy == TCopy::Emptied) fs::resize_file(e.path(), 0);
      if (c.Copy == TCopy::OtherBytes) WriteFileBytes(e.path(), "S^x\r\n");
    }
    if (c.Copy == TCopy::Lost) fs::remove_all(program.path() / "BonuriPreluate");
    if (!c.Issued) keeping->Issue("S^x\r\n");
    Drop("s.txt", "S^s\r\n");
    Start();
    Passes(3);
    ASSERT_EQ(post->Posts.size(), 2u);
    EXPECT_EQ(post->Posts[0].Path, Q(scanDir / "r.txt"));
    EXPECT_EQ(post->Posts[0].Key, key);
    if (c.Copy != TCopy::Kept) {
      EXPECT_FALSE(post->Posts[0].Outcome.Ok);
      EXPECT_EQ(post->Posts[0].Outcome.Error, kInterrupted);
    } else {
      EXPECT_TRUE(post->Posts[0].Outcome.Ok);
      EXPECT_EQ(post->Posts[0].Outcome.LastBill, 101);
    }
    EXPECT_EQ(QFileInfo(post->Posts[1].Path).fileName(), QStringLiteral("s.txt"));
    EXPECT_EQ(keeping->Copies("S^r\r\n"), c.Issued ? 1 : 0);
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    EXPECT_EQ(CopiesKept(), std::vector<std::string>{});
  }
}


// ---------------------------------------------------------------------------
// One held receipt after another
// ---------------------------------------------------------------------------

// The descriptors this process has open.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A held receipt whose name the next customer's file took is answered
// (recorded, its name another's); that file then waits unsent (the counters
// unreadable) and is deleted. It is answered under its own name as a file
// that left the folder unsent: nothing of the earlier hold (its name taken,
// its handle on a file deleted by the rename over it) speaks for it.
TEST_F(HeldReceiptTest, AReceiptHeldUnsentCarriesNothingOfTheHoldBeforeIt) {
  UseDevice(true);
  CloseAnswerLost(/*AIssues=*/true);
  Start();
  Drop("a.txt", "S^a vechi\r\n");
  Passes(1);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "a.txt"));
  DropAgain("a.txt", "S^a nou\r\n");
  const QString next = KeyOf("a.txt");
  keeping->CounterReads = {false};
  Passes(1);
  ASSERT_TRUE(post->Posts.empty());
  ASSERT_EQ(keeping->Copies("S^a vechi\r\n"), 1);
  ASSERT_EQ(PrintsOf("a.txt"), 1);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "a.txt"));
  fs::remove(scanDir / "a.txt");
  Passes(1);
  ASSERT_EQ(post->Posts.size(), 1u);
  const TPostCall& answer = post->Posts[0];
  EXPECT_EQ(answer.Key, next);
  EXPECT_EQ(answer.Path, Q(scanDir / "a.txt"));
  EXPECT_FALSE(answer.Outcome.Ok);
  EXPECT_EQ(answer.Outcome.Error,
            "Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de a putea fi "
            "trimis din nou. Bonul NU a fost retrimis.");
  EXPECT_EQ(history->CountStartingWith("a.txt: fisierul bonului retinut nu mai este in folder"), 1);
  EXPECT_EQ(toasts->WithTitle(QStringLiteral("Bon intrerupt fara raspuns")), nullptr);
  EXPECT_EQ(keeping->Copies("S^a nou\r\n"), 0);
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
}

// The next customer's file takes the name of a held-back receipt while the
// device is silent (renamed over the held file, or dropped once the held
// file was deleted), and the sales program gives it up and deletes it
// unanswered; then the program is stopped and started again. The name
// stays another's: once the device tells the old receipt printed, it is
// recorded with its number and told, never answered under the name, where
// the sales program would take it for that next customer's answer.
TEST_F(HeldReceiptTest, ANameTakenWhileHeldStaysTakenAcrossAStop) {
  for (const bool deletedFirst : {false, true}) {
    SCOPED_TRACE(deletedFirst ? "the held file deleted, then the name taken" : "renamed over the held file");
    const std::string name = deletedFirst ? "b.txt" : "a.txt";
    const std::string old = "S^" + name + " vechi\r\n";
    const std::string next = "S^" + name + " nou\r\n";
    QString oldKey;
    ASSERT_NO_FATAL_FAILURE(HoldOldReceipt(name, oldKey));
    keeping->StatusReadable = false;
    witness->WitnessReadable = false;
    if (deletedFirst) {
      fs::remove(scanDir / name);
      Passes(1);
    }
    DropAgain(name, next);
    Passes(1);
    fs::remove(scanDir / name);
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    scanner.reset();  // the stop
    keeping->StatusReadable = true;
    witness->WitnessReadable = true;
    Start();
    Passes(3);
    EXPECT_TRUE(post->Posts.empty()) << "answered under the name: " << post->Posts.front().Outcome.Error.toStdString();
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString(old)), 1);
    EXPECT_EQ(keeping->Copies(QByteArray::fromStdString(next)), 0);
    TSentReceiptsJournal disk(Q(journalFile));
    disk.Load();
    TSentReceipt entry;
    EXPECT_TRUE(disk.TryFind(oldKey, entry));
    EXPECT_EQ(entry.State, TSentReceiptState::srsDoneOk);
    EXPECT_TRUE(entry.Data.Printed.has_value());
    if (entry.Data.Printed) {
      EXPECT_EQ(entry.Data.Printed->LastBill, keeping->NextBill);
    }
    EXPECT_TRUE(entry.Data.Unanswered);
    const TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
    EXPECT_NE(toast, nullptr);
    if (toast) {
      EXPECT_EQ(toast->FileName, QString::fromStdString(name));
    }
    EXPECT_TRUE(scanner->PendingFile().isEmpty());
  }
}

// Every retry pass of a held receipt takes a handle on its file; the one
// already kept stands, and the new one is closed: forty passes while the
// register cannot tell leave the process with the descriptors it had.
TEST_F(HeldReceiptTest, RetryPassesOfAHeldReceiptLeaveNoDescriptorOpen) {
  UseDevice(true);
  CloseAnswerLost(/*AIssues=*/true);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  witness->WitnessReadable = false;
  Passes(2);
  const int before = OpenDescriptors();
  Passes(40);
  EXPECT_LE(OpenDescriptors(), before + 2);
  EXPECT_TRUE(post->Posts.empty());
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  witness->WitnessReadable = true;
  Passes(1);
  EXPECT_EQ(OnlyPost().Outcome.LastBill, 101);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
