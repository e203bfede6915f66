// Whose a void of the attempt's receipt is. The program's own cancel counts
// only once its mark is in the journal, saved after the register confirmed
// the cancel and before anything else goes to the register; only then does
// the file go again. A void without the mark (a cancel left unanswered, a
// stop before the mark, a void at the till), the attempt's receipt seen
// gone at the till, and a close answered with numbers past the attempt's
// place never send the file again nor answer it printed on a guess.
//
// The register here numbers its documents: every receipt closed takes one,
// and every void one too where voids take a document. Its journal shows the
// voided receipts (with the file's sales or not) by document number.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using testsupport::ReadFileBytes;
namespace fs = std::filesystem;

// Thrown where the program stops.
struct TKilled {};

class TVoidingRegister : public TFakeDevice, public IFiscalReceiptWitness {
 public:
  std::map<int, QByteArray> Issued;  // receipt number -> content
  bool VoidsTakeDocument = true;
  // The receipts voided, as its journal shows them: at their own document
  // (where voids take one) or right after the last document then, and
  // whether they held the file's sales.
  struct TVoid {
    int Document = 0;
    bool Numbered = false;
    bool WithFileSales = false;
  };
  std::vector<TVoid> Voided;
  int Documents = 1100;  // the last document's number
  bool CancelWorks = true;
  bool CancelAnswered = true;  // false: carried out, its answer lost
  bool CanTell = true;         // false: the journal read tells nothing
  int CancelCalls = 0;
  // Called at every device call, with its name.
  std::function<void(const char*)> OnCall;
  // The calls after the first print, each with whether the journal on
  // disk then held the program's own cancel for that receipt ("OC=1").
  std::vector<std::pair<std::string, bool>> CallsAfterPrint;

  int Place() const { return Documents + 1; }
  // The receipt open now voided; at the till or by the program.
  void Void(bool AWithFileSales) {
    ReceiptOpen = false;
    if (VoidsTakeDocument) ++Documents;
    Voided.push_back({Documents, VoidsTakeDocument, AWithFileSales});
  }
  // A receipt closed with that content.
  void Close(const QByteArray& AContent) {
    Issued[++NextBill] = AContent;
    ++Documents;
    ReceiptOpen = false;
  }
  int Copies(const QByteArray& AContent) const {
    int n = 0;
    for (const auto& [number, content] : Issued) n += content == AContent ? 1 : 0;
    return n;
  }

  void Called(const char* AName) {
    if (!Prints.empty()) {
      QFile j(JournalPath);
      const bool marked = j.open(QIODevice::ReadOnly) && j.readAll().contains(";OC=1;");
      CallsAfterPrint.emplace_back(AName, marked);
    }
    if (OnCall) OnCall(AName);
  }

  TFiscalOperationResult ProcessReceiptFile(const QString& APath, TFiscalReceiptProcessInfo& AInfo) override {
    Called("ProcessReceiptFile");
    const bool scripted = !Scripts.empty();
    const TFiscalOperationResult r = TFakeDevice::ProcessReceiptFile(APath, AInfo);
    if (!scripted) {
      // The default print closed receipt NextBill.
      Issued[NextBill] = Prints.back().Content;
      ++Documents;
      AInfo.AfterBillCount = Documents;
    }
    return r;
  }
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override {
    Called("GetStatus");
    return TFakeDevice::GetStatus(AStatus);
  }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& A) override {
    Called("GetLastReceiptAndZNumber");
    const TFiscalOperationResult r = TFakeDevice::GetLastReceiptAndZNumber(A);
    if (r.Success) A.TotalDocumentCounter = Documents;
    return r;
  }
  TFiscalOperationResult GetSerialNumber(QString& ASerial) override {
    Called("GetSerialNumber");
    return TFakeDevice::GetSerialNumber(ASerial);
  }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& AInfo) override {
    Called("RefreshBasicInfo");
    return TFakeDevice::RefreshBasicInfo(AInfo);
  }
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath, const TFiscalLastReceiptInfo& ABefore, int,
                                          TLastReceiptFacts& AFacts) override {
    Called("CheckLastReceipt");
    AFacts = {};
    AFacts.Now = TFiscalLastReceiptInfo{NextBill, Documents, LastZ};
    AFacts.ReceiptOpen = ReceiptOpen;
    AFacts.VoidsTakeDocument = VoidsTakeDocument;
    if (!CanTell) return TFiscalOperationResult::Ok("CheckLastReceipt");
    // The voids after the counters; the first document after them voided.
    const int before = ABefore.TotalDocumentCounter;
    for (const TVoid& v : Voided) {
      if (v.Numbered ? v.Document <= before : v.Document < before) continue;
      if (v.Document == (v.Numbered ? before + 1 : before)) AFacts.FirstDocumentVoided = true;
      if (v.WithFileSales) AFacts.VoidWithFileSales = true;
    }
    QFile f(AFilePath);
    const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const int first = ABefore.LastReceiptNumber + 1;
    if (LastZ == ABefore.LastZReportNumber && Issued.count(first))
      AFacts.First = Issued[first] == content ? TFirstReceiptMatch::frmWholeFile : TFirstReceiptMatch::frmAnother;
    return TFiscalOperationResult::Ok("CheckLastReceipt");
  }
  TFiscalOperationResult CancelOpenReceipt() override {
    Called("CancelOpenReceipt");
    ++CancelCalls;
    if (!CancelWorks) return TFiscalOperationResult::Fail("CancelOpenReceipt", "", "Anularea a fost refuzata");
    Void(/*AWithFileSales=*/true);
    if (!CancelAnswered)
      return TFiscalOperationResult::Fail("CancelOpenReceipt", FiscalErrorCode::NoResponse, "Read Timeout");
    return TFiscalOperationResult::Ok("CancelOpenReceipt");
  }
  TFiscalOperationResult UserFixableError(const QString& AErrorMessage, TFiscalUserFixableError& AError) override {
    Called("UserFixableError");
    return TFakeDevice::UserFixableError(AErrorMessage, AError);
  }
};

class OwnCancelMarkTest : public ScanFixture {
 public:
  std::shared_ptr<TVoidingRegister> reg = std::make_shared<TVoidingRegister>();

  void SetUp() override {
    ScanFixture::SetUp();
    reg->Lock = &lock;
    reg->JournalPath = Q(journalFile);
    reg->CountersOffered = true;
    device = reg;
  }
  // A new scan thread over the same folders: a start of the program.
  void Start() {
    scanner.reset();
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits});
    scanner->Initialize();
  }
  // The next attempt: its receipt opened at the register's next document
  // (told at the open), then cut at AReach; what the register does then is
  // AThen's (called with the info to fill).
  void Attempt(TReceiptAttemptStage AReach, std::function<void(TFiscalReceiptProcessInfo&)> AThen) {
    TVoidingRegister* r = reg.get();
    device->Scripts.push_back([r, AReach, AThen](const QString&, TFiscalReceiptProcessInfo& info) {
      info.OpenedReceipt = TFiscalLastReceiptInfo{r->NextBill + 1, r->Place(), r->LastZ};
      r->ReceiptOpen = true;
      info.Stage = AReach;
      info.SalesSent = AReach >= TReceiptAttemptStage::rasSale ? 1 : 0;
      info.ErrorMessage = QStringLiteral("Casa de marcat nu raspunde (ERROR Reading :Timeout)");
      AThen(info);
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", info.ErrorMessage);
    });
  }
  // The attempt's own clean-up cancel, confirmed: its receipt voided.
  void OwnCancelConfirmed(TReceiptAttemptStage AReach = TReceiptAttemptStage::rasSale) {
    TVoidingRegister* r = reg.get();
    Attempt(AReach, [r](TFiscalReceiptProcessInfo& info) {
      r->Void(/*AWithFileSales=*/true);
      info.OwnCancelConfirmed = true;
      info.LeftNothingOpen = true;
    });
  }
  // The answer lost, the attempt's receipt left open at the register.
  void LeftOpen(TReceiptAttemptStage AReach) {
    Attempt(AReach, [](TFiscalReceiptProcessInfo& info) { info.OutcomeUnknown = true; });
  }
  const TPostCall& OnlyPost() {
    EXPECT_EQ(post->Posts.size(), 1u);
    return post->Posts.back();
  }
  TSentReceipt EntryOnDisk(const QString& AKey) {
    TSentReceiptsJournal disk(Q(journalFile));
    disk.Load();
    TSentReceipt entry;
    EXPECT_TRUE(disk.TryFind(AKey, entry));
    return entry;
  }
  // The journal made unwritable (a folder where its file goes) until
  // Unblock.
  void BlockJournal() {
    fs::remove(journalFile);
    fs::create_directory(journalFile);
  }
  void UnblockJournal() { fs::remove_all(journalFile); }
};

// The family's own clean-up cancel, confirmed: its mark is on the disk
// before any other device call, and the file then goes again and prints
// once, with its own number.
TEST_F(OwnCancelMarkTest, TheOwnCancelsMarkIsOnDiskBeforeTheNextDeviceCallThenTheFileGoesAgain) {
  OwnCancelConfirmed();
  Start();
  Drop("r.txt", "S^r\r\n");
  const QString key = KeyOf("r.txt");
  Passes(1);
  ASSERT_TRUE(post->Posts.empty());
  const TSentReceipt held = EntryOnDisk(key);
  EXPECT_TRUE(held.Data.OwnCancel);
  EXPECT_TRUE(held.Data.NotIssued);
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
  EXPECT_EQ(reg->Copies("S^r\r\n"), 1);
  EXPECT_TRUE(OnlyPost().Outcome.Ok);
  EXPECT_EQ(OnlyPost().Outcome.LastBill, 101);
  // Every call until the file went again (a new attempt, a new entry) saw
  // the mark on the disk.
  int before = 0;
  for (const auto& [call, marked] : reg->CallsAfterPrint) {
    if (call == "ProcessReceiptFile") break;
    EXPECT_TRUE(marked) << call;
    ++before;
  }
  EXPECT_GE(before, 2);
}

// A stop right after the device call returned, before the mark was saved:
// the register shows the receipt voided with the file's sales, and nothing
// in the journal says the void was the program's: answered "interrupted",
// never sent again. Stopped right after the mark was saved, the file goes
// again after the start and prints once.
TEST_F(OwnCancelMarkTest, AStopBeforeTheMarkLeavesTheVoidsAuthorUnknown) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "stopped after the mark" : "stopped before the mark");
    post->Posts.clear();
    OwnCancelConfirmed();
    Start();
    const std::string name = marked ? "b.txt" : "a.txt";
    const QByteArray content = marked ? "S^b\r\n" : "S^a\r\n";
    Drop(name, content.toStdString());
    if (marked) {
      // The first call after the device's (the mark saved by then).
      reg->OnCall = [this](const char* AName) {
        if (std::string(AName) == "UserFixableError") {
          reg->OnCall = nullptr;
          throw TKilled{};
        }
      };
    } else {
      scanner->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
        if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered) throw TKilled{};
      });
    }
    Passes(1);
    ASSERT_TRUE(post->Posts.empty());
    ASSERT_EQ(EntryOnDisk(KeyOf(name)).Data.OwnCancel, marked);
    Start();
    Passes(3);
    EXPECT_EQ(PrintsOf(name), marked ? 2 : 1);
    EXPECT_EQ(reg->Copies(content), marked ? 1 : 0);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_EQ(post->Posts[0].Outcome.Ok, marked);
    if (!marked) {
      EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor(intaketest::kWhyVoidAtTill));
    }
  }
}

// The mark cannot be saved: the void's author is unknown, and the file is
// answered "interrupted" at once, never sent again.
TEST_F(OwnCancelMarkTest, AMarkThatCannotBeSavedNeverSendsTheFileAgain) {
  TVoidingRegister* r = reg.get();
  Attempt(TReceiptAttemptStage::rasSale, [this, r](TFiscalReceiptProcessInfo& info) {
    r->Void(/*AWithFileSales=*/true);
    info.OwnCancelConfirmed = true;
    info.LeftNothingOpen = true;
    BlockJournal();
  });
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  UnblockJournal();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(reg->Copies("S^r\r\n"), 0);
  EXPECT_FALSE(OnlyPost().Outcome.Ok);
  EXPECT_EQ(OnlyPost().Outcome.Error, InterruptedFor("anularea bonului de catre program nu a putut fi notata in lista bonurilor trimise; nu se stie cine a anulat bonul"));
}

// The held check's own cancel of the receipt the attempt left open: the
// register confirms, the mark is saved, and only then does anything go to
// the register again; the file prints once. The mark unsaved: answered
// "interrupted", never sent again.
TEST_F(OwnCancelMarkTest, TheHeldChecksCancelIsMarkedBeforeTheFileGoesAgain) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "mark saved" : "mark not saved");
    post->Posts.clear();
    reg->CallsAfterPrint.clear();
    LeftOpen(TReceiptAttemptStage::rasSale);
    Start();
    const std::string name = saved ? "a.txt" : "b.txt";
    const QByteArray content = saved ? "S^a\r\n" : "S^b\r\n";
    Drop(name, content.toStdString());
    Passes(1);
    ASSERT_TRUE(reg->ReceiptOpen);
    const int cancels = reg->CancelCalls;
    if (!saved)
      reg->OnCall = [this](const char* AName) {
        if (std::string(AName) == "CancelOpenReceipt") BlockJournal();
      };
    Passes(1);
    reg->OnCall = nullptr;
    if (!saved) UnblockJournal();
    Passes(2);
    EXPECT_EQ(reg->CancelCalls, cancels + 1);
    EXPECT_FALSE(reg->ReceiptOpen);
    EXPECT_EQ(PrintsOf(name), saved ? 2 : 1);
    EXPECT_EQ(reg->Copies(content), saved ? 1 : 0);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_EQ(post->Posts[0].Outcome.Ok, saved);
    if (saved) {
      // Every call from the cancel on, until the file went again (a new
      // attempt, a new entry), saw the mark.
      int fromCancel = -1;
      for (const auto& [call, marked] : reg->CallsAfterPrint) {
        if (call == "CancelOpenReceipt") {
          fromCancel = 0;
          continue;
        }
        if (fromCancel < 0) continue;
        if (call == "ProcessReceiptFile") break;
        EXPECT_TRUE(marked) << call;
        ++fromCancel;
      }
      EXPECT_GE(fromCancel, 1);
    } else {
      EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor("bonul programului a fost anulat de program, dar anularea nu a putut fi notata in lista bonurilor trimise"));
    }
  }
}

// The held check's cancel refused, or carried out with its answer lost:
// whoever voids the receipt is not known, so the file is answered
// "interrupted" and never sent again. A receipt still open holds the next
// file; one voided lets it go.
TEST_F(OwnCancelMarkTest, ACancelThatFailsNeverSendsTheFileAgain) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "answer lost");
    post->Posts.clear();
    reg->ReceiptOpen = false;
    reg->CancelWorks = !refused;
    reg->CancelAnswered = false;
    LeftOpen(TReceiptAttemptStage::rasSale);
    Start();
    const std::string name = refused ? "a.txt" : "b.txt";
    const std::string next = refused ? "c.txt" : "d.txt";
    Drop(name, "S^" + name + "\r\n");
    Passes(2);
    ASSERT_GE(reg->CancelCalls, 1);
    EXPECT_EQ(PrintsOf(name), 1);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_FALSE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor("bonul programului ramas deschis pe casa nu a putut fi anulat; nu se stie cine il inchide sau il anuleaza"));
    Drop(next, "S^" + next + "\r\n");
    Passes(2);
    EXPECT_EQ(PrintsOf(name), 1);
    EXPECT_EQ(PrintsOf(next), refused ? 0 : 1);
    EXPECT_EQ(reg->ReceiptOpen, refused);
  }
}

// A void at the attempt's place that the register shows, which the program
// did not send (the cashier's at the till, whether she then rings the goods
// by hand or not), is the cashier's decision: "interrupted", never sent
// again, also when nothing beyond the open was sent.
struct TillVoidRow {
  const char* Name;
  TReceiptAttemptStage Reach;
  bool VoidsTakeDocument;
  bool RungByHand;  // she rings the file's goods on a receipt of her own
};
void PrintTo(const TillVoidRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }
class TillVoidTest : public OwnCancelMarkTest, public ::testing::WithParamInterface<TillVoidRow> {};

TEST_P(TillVoidTest, IsTheCashiersDecision) {
  const TillVoidRow& row = GetParam();
  reg->VoidsTakeDocument = row.VoidsTakeDocument;
  LeftOpen(row.Reach);
  Start();
  Drop("r.txt", "S^r\r\n");
  Passes(1);
  ASSERT_TRUE(reg->ReceiptOpen);
  reg->Void(/*AWithFileSales=*/row.Reach >= TReceiptAttemptStage::rasSale);
  if (row.RungByHand) reg->Close("S^r\r\n");
  Passes(3);
  EXPECT_EQ(reg->CancelCalls, 0);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(reg->Copies("S^r\r\n"), row.RungByHand ? 1 : 0);
  EXPECT_FALSE(OnlyPost().Outcome.Ok);
  EXPECT_EQ(OnlyPost().Outcome.Error, InterruptedFor(intaketest::kWhyVoidAtTill));
  // The queue goes on.
  Drop("s.txt", "S^s\r\n");
  Passes(1);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    AtTheTill, TillVoidTest,
    ::testing::Values(TillVoidRow{"AfterASale", TReceiptAttemptStage::rasSale, true, false},
                      TillVoidRow{"AfterASaleGoodsRungByHand", TReceiptAttemptStage::rasSale, true, true},
                      TillVoidRow{"AfterTheOpen", TReceiptAttemptStage::rasOpenSent, true, false},
                      TillVoidRow{"AfterTheOpenGoodsRungByHand", TReceiptAttemptStage::rasOpenSent, true, true},
                      TillVoidRow{"AfterASaleVoidsTakeNoDocument", TReceiptAttemptStage::rasSale, false, false},
                      TillVoidRow{"AfterASaleVoidsTakeNoDocumentGoodsRungByHand", TReceiptAttemptStage::rasSale,
                                  false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The attempt saw its own receipt gone at the till before it closed or
// cancelled it (the cashier voided it; the register keeps no trace of the
// void here): "interrupted", never sent again, and never "failed" with a
// line of the file blamed, though the family refused a command of it or
// told it issued nothing; after a stop alike.
TEST_F(OwnCancelMarkTest, ItsReceiptGoneAtTheTillIsInterrupted) {
  struct Case {
    const char* Name;
    bool RefusedForContent;
    bool Restart;
  };
  const Case cases[] = {{"refused at a line", true, false},
                        {"told not issued", false, false},
                        {"refused at a line, then a stop", true, true}};
  reg->VoidsTakeDocument = false;
  reg->CanTell = false;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    post->Posts.clear();
    TVoidingRegister* r = reg.get();
    const bool refused = c.RefusedForContent;
    Attempt(TReceiptAttemptStage::rasSale, [r, refused](TFiscalReceiptProcessInfo& info) {
      r->ReceiptOpen = false;  // voided at the till, seen gone
      info.ReceiptGoneAtTill = true;
      info.LeftNothingOpen = true;
      info.ErrorMessage = QStringLiteral("Linia 2: S^r^100 (-111018)");
      info.RefusedForContent = refused;
      info.NotIssued = !refused;
    });
    Start();
    const std::string name = "r" + std::to_string(++index) + ".txt";
    Drop(name, "S^" + name + "\r\n");
    Passes(1);
    if (c.Restart) {
      ASSERT_TRUE(post->Posts.empty());
      EXPECT_TRUE(EntryOnDisk(KeyOf(name)).Data.GoneAtTill);
      Start();
    }
    Passes(3);
    EXPECT_EQ(PrintsOf(name), 1);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_FALSE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor(intaketest::kWhyGoneAtTill));
  }
}

// A close answered with numbers past the attempt's place (the cashier voided
// the program's receipt and opened her own, which the program's close then
// closed) is not the attempt's: never answered printed, judged on the
// register ("interrupted" where it cannot tell). A close answered at its
// place is printed with its numbers.
TEST_F(OwnCancelMarkTest, ACloseAnsweredPastItsPlaceIsNotPrinted) {
  struct Case {
    const char* Name;
    int ReceiptPast;   // the answered receipt number beyond the place's
    int DocumentPast;  // the answered document beyond the place's
  };
  const Case cases[] = {{"her receipt, the number left by the void", 0, 1},
                        {"her receipt after the program's", 1, 1},
                        {"at its place", 0, 0}};
  reg->CanTell = false;  // the register's journal tells nothing here
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    post->Posts.clear();
    TVoidingRegister* r = reg.get();
    const int receiptPast = c.ReceiptPast;
    const int documentPast = c.DocumentPast;
    device->Scripts.push_back([r, receiptPast, documentPast](const QString& APath,
                                                             TFiscalReceiptProcessInfo& info) {
      const int placeReceipt = r->NextBill + 1;
      const int placeDocument = r->Place();
      info.OpenedReceipt = TFiscalLastReceiptInfo{placeReceipt, placeDocument, r->LastZ};
      QFile f(APath);
      f.open(QIODevice::ReadOnly);
      const QByteArray content = f.readAll();
      if (documentPast == 0) {
        r->Close(content);
      } else {
        // Voided at the till; her receipt (and the program's, closed at the
        // till, where its number came first) closed by the program's close.
        r->Void(false);
        if (receiptPast > 0) r->Close("the program's receipt closed at the till");
        r->Close("her receipt");
      }
      info.Ok = true;
      info.FiscalPrinted = true;
      info.Stage = TReceiptAttemptStage::rasCloseAnswered;
      info.AfterLastBillNumber = r->NextBill;
      info.AfterBillCount = r->Documents;
      info.ZNumber = r->LastZ + 1;
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
    Start();
    const std::string name = "p" + std::to_string(++index) + ".txt";
    Drop(name, "S^" + name + "\r\n");
    Passes(3);
    EXPECT_EQ(PrintsOf(name), 1);
    ASSERT_EQ(post->Posts.size(), 1u);
    const bool atPlace = c.DocumentPast == 0;
    EXPECT_EQ(post->Posts[0].Outcome.Ok, atPlace);
    if (atPlace) {
      EXPECT_EQ(post->Posts[0].Outcome.LastBill, reg->NextBill);
    } else {
      EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor("inchiderea a raspuns cu numerele unui bon de dupa locul bonului deschis de program, iar casa nu arata care bon este al fisierului"));
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
