#include "app/services/intake/folder_scan_thread.h"

#include "app/foundation/u_settings.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/own_process.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <future>
#include <sys/fsuid.h>
#include <sys/stat.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

// Records whether the device lock and the journal-reading suspension were
// free while the card sale ran.
class TRecordingCardSale : public IBankPosSale {
 public:
  TCashRegisterLock* Lock = nullptr;
  int Calls = 0;
  bool LockFree = false;
  bool EJFree = false;
  bool PosSaleOnDefaultTerminal(std::int64_t AAmount, TBankPosSaleResult& AResult) override {
    ++Calls;
    bool got = false;
    std::thread([&] {
      got = Lock->TryAcquire();
      if (got) Lock->Release();
    }).join();
    LockFree = got;
    EJFree = !TVornakOnlineFileQueue::EJReadingSuspended();
    return TDefaultTerminalBankPosSale().PosSaleOnDefaultTerminal(AAmount, AResult);
  }
};

class FolderScanTest : public ScanFixture {
 protected:
  std::shared_ptr<TRecordingCardSale> cardSale = std::make_shared<TRecordingCardSale>();

  void SetUp() override {
    ScanFixture::SetUp();
    cardSale->Lock = &lock;
  }

  TFolderScanThread& Start() {
    scanner = std::make_unique<TFolderScanThread>(
        &lock, device, 500, QStringLiteral("Bonuri"), history,
        TFolderScanServices{post, toasts, cardSale, waits});
    scanner->Initialize();
    return *scanner;
  }
  void WriteJournal(const std::string& word, const QString& key, const std::string& name) {
    WriteFileBytes(journalFile, "\xEF\xBB\xBF" + word + "\t" + key.toStdString() +
                                    "\t2024-05-01 10:15:30\t" + name + "\r\n");
  }
};

TEST(Masks, EmptySettingLogsOnceAndProcessesNothing) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    testsupport::ScopedProgramFolder program;
    // The store may have been made in an earlier test's folder.
    LoadSettings(Q(program.path() / "settings.ini"));
    SetSetting("ScanFileExtensions", " ; ");
    auto device = std::make_shared<TFakeDevice>();
    const QString scan = Q(program.path() / "Bonuri");
    auto post = std::make_shared<TRecordingPostProcessor>(scan);
    auto history = std::make_shared<TRecordingHistory>();
    auto waits = std::make_shared<TRecordingWaits>();
    TFolderScanThread scanner(nullptr, device, 500, scan, history,
                              TFolderScanServices{post, nullptr, nullptr, waits});
    scanner.Initialize();
    WriteFileBytes(program.path() / "Bonuri" / "a.txt", "S^x^1^1^buc^1^1\r\n");
    scanner.RunPass();
    scanner.RunPass();
    EXPECT_TRUE(device->Prints.empty());
    EXPECT_EQ(history->Count(
                  "No file masks configured in ScanFileExtensions; nothing will be processed."),
              1);
    EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{500, 500}));
  }));
}

TEST_F(FolderScanTest, CreatesTheFoldersAndPreparesTheDevice) {
  Start();
  EXPECT_EQ(post->EnsureCalls, 1);
  EXPECT_EQ(scanner->ScanFolder(), Q(scanDir));
  EXPECT_EQ(device->PrepareCalls, 1);
  EXPECT_EQ(history->Count("Casa pregatita"), 1);
  EXPECT_THROW(TFolderScanThread(&lock, device, 500, " ", history,
                                 TFolderScanServices{post, toasts, cardSale, waits}),
               std::invalid_argument);
}

TEST_F(FolderScanTest, OneReceiptPerPassInOrdinalNameOrder) {
  Start();
  Drop("b.txt", "b");
  Drop("a.txt", "a");
  Drop("B.txt", "B");
  Drop("c.xml", "c");
  fs::create_directories(scanDir / "z.txt");  // a folder is never taken
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  // The device reads the private copy of the bytes taken, kept under the
  // file's name in the copy folder.
  EXPECT_TRUE(device->Prints[0].Path.startsWith(scanner->CopyFolder() + QLatin1Char('/')))
      << device->Prints[0].Path.toStdString();
  EXPECT_EQ(QFileInfo(device->Prints[0].Path).fileName(), "B.txt");
  EXPECT_EQ(device->Prints[0].Content, "B");
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));  // no idle sleep
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(device->Prints[1].Name, "a.txt");
  EXPECT_EQ(device->Prints[2].Name, "b.txt");
  waits->Sleeps.clear();
  scanner->RunPass();
  EXPECT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{500}));  // c.xml is not a receipt
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "a.txt"));
  EXPECT_TRUE(fs::exists(scanDir / "c.xml"));
}

TEST_F(FolderScanTest, JournalLineIsOnDiskBeforeTheDeviceIsCalled) {
  Start();
  Drop("r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  const QString key = KeyOf("r.txt");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  const TPrintCall& call = device->Prints[0];
  const QRegularExpression line(
      QStringLiteral(
          "^\\x{FEFF}?TRIMIS\\t%1\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\tr\\.txt\\tJV=2%2\\r\\n$")
          .arg(QRegularExpression::escape(key),
               QRegularExpression::escape(QString::fromStdString(intaketest::FolderMarks(scanDir)))));
  EXPECT_TRUE(line.match(QString::fromUtf8(call.JournalOnDisk)).hasMatch())
      << call.JournalOnDisk.toStdString();
  EXPECT_TRUE(call.JournalOnDisk.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(call.LockHeld);
  EXPECT_TRUE(call.EJSuspended);
  EXPECT_FALSE(TVornakOnlineFileQueue::EJReadingSuspended());
  ASSERT_TRUE(lock.TryAcquire());
  lock.Release();
  EXPECT_EQ(post->Deleted, (std::vector<QString>{"r.txt"}));
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  EXPECT_EQ(post->Posts[0].Outcome.LastBill, 101);
  EXPECT_EQ(post->Posts[0].Outcome.BillCount, 1101);
  EXPECT_FALSE(post->Posts[0].Outcome.PreparedAnswer.has_value());
  // After post-processing the journal says the file has left the folder.
  const std::string journal = ReadFileBytes(journalFile);
  EXPECT_EQ(journal.rfind("MUTAT\t", std::string::npos), 3u) << journal;
}

TEST_F(FolderScanTest, FileKeyIsSizeTimesAndDigest) {
  Drop("k.txt", "abc");
  const QString key = KeyOf("k.txt");
  const QStringList parts = key.split('|');
  ASSERT_EQ(parts.size(), 4);
  EXPECT_EQ(parts[0], "3");
  struct stat st {};
  ASSERT_EQ(::stat((scanDir / "k.txt").c_str(), &st), 0);
  EXPECT_EQ(parts[1].toLongLong(), WindowsFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  EXPECT_EQ(parts[3], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(WindowsFileTime(0, 0), 116444736000000000LL);
  EXPECT_EQ(WindowsFileTime(1, 999), 116444736010000009LL);
  // A chmod (or a rename) changes the change time, never the key.
  ::chmod((scanDir / "k.txt").c_str(), 0600);
  fs::rename(scanDir / "k.txt", scanDir / "k2.txt");
  EXPECT_EQ(KeyOf("k2.txt"), key);
}

TEST_F(FolderScanTest, AJournalThatCannotBeWrittenStopsPrinting) {
  Start();
  std::optional<testsupport::TFreshFileBlocker> blocker;
  blocker.emplace(program.path());
  Drop("r.txt", "r");
  Passes(2);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(history->Count("r.txt nu a fost trimis: lista bonurilor trimise (bonuri_trimise.txt) "
                           "nu poate fi scrisa."),
            2);
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000, 5000}));
  EXPECT_TRUE(post->Posts.empty());
  blocker.reset();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
}

// A receipt known not to have been issued goes as a new one; should its
// TRIMIS line not be written, its entry is put back as it was, still known
// not issued, and it prints once the journal can be written.
TEST_F(FolderScanTest, AReceiptKnownNotIssuedWhoseSendCouldNotBeRecordedStaysNotIssued) {
  device->CountersOffered = true;
  Drop("r.txt", "r");
  WriteFileBytes(journalFile, "\xEF\xBB\xBFREPARABIL\t" + KeyOf("r.txt").toStdString() +
                                  "\t2024-05-01 10:15:30\tr.txt\tBNR=100;BDOC=1100;BZ=6;NI=1\r\n");
  Start();
  std::optional<testsupport::TFreshFileBlocker> blocker;
  blocker.emplace(program.path());
  Passes(1);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(history->Count("r.txt nu a fost trimis: lista bonurilor trimise (bonuri_trimise.txt) "
                           "nu poate fi scrisa."),
            1);
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(KeyOf("r.txt"), entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsFixable);
  EXPECT_TRUE(entry.Data.NotIssued);
  EXPECT_EQ(entry.Stamp, "2024-05-01 10:15:30");
  blocker.reset();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
}

TEST_F(FolderScanTest, AnUnreadableJournalPrintsNothingAndIsRetried) {
  fs::create_directory(journalFile);
  Drop("r.txt", "r");
  Start();
  Passes(3);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_FALSE(scanner->JournalLoaded());
  EXPECT_EQ(history->CountStartingWith("Lista bonurilor trimise nu poate fi citita: "), 1);
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000, 5000, 5000}));
  EXPECT_TRUE(fs::is_directory(journalFile));
  // Once it reads, the file it holds is recognised and not printed again.
  fs::remove(journalFile);
  WriteJournal("OK", KeyOf("r.txt"), "r.txt");
  Passes(2);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "r.txt"));
}

TEST_F(FolderScanTest, UserFixableErrorIsHeldBackAndPrintedOnce) {
  Start();
  Drop("r.txt", "r");
  Drop("s.txt", "s");
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
    // Found before anything of the receipt went out, as the families tell it.
    info.Stage = TReceiptAttemptStage::rasNothing;
    info.NotIssued = true;
    info.ErrorMessage = QStringLiteral("Lipsa hartie");
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
  });
  scanner->RunPass();
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].FileName, "r.txt");
  EXPECT_EQ(toasts->Toasts[0].Title, "Lipsa hartie");
  EXPECT_EQ(toasts->Toasts[0].Text, "Puneti hartie in casa de marcat.");
  EXPECT_EQ(toasts->Toasts[0].Severity, 2);
  EXPECT_EQ(toasts->Toasts[0].DisplayMs, 5000);
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000}));
  EXPECT_NE(ReadFileBytes(journalFile).find("REPARABIL\t"), std::string::npos);
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));

  scanner->RunPass();  // the held-back receipt comes first
  EXPECT_EQ(device->StatusCalls, 1);
  EXPECT_EQ(device->StatusLockHeld, (std::vector<bool>{true}));  // read under the device lock
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "r.txt");
  EXPECT_NE(device->Prints[1].JournalOnDisk.indexOf("TRIMIS\t"), -1);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  Passes(3);
  EXPECT_EQ(PrintsOf("r.txt"), 2);  // one refused attempt, one receipt
  EXPECT_EQ(PrintsOf("s.txt"), 1);
  EXPECT_EQ(toasts->Toasts.size(), 1u);
}

TEST_F(FolderScanTest, HeldBackReceiptIsNotResentWhileTheDeviceHasAReceiptOpen) {
  Start();
  Drop("r.txt", "r");
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
    info.ErrorMessage = QStringLiteral("Lipsa hartie");
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  scanner->RunPass();
  // The status cannot be read: keep holding it back.
  device->StatusReadable = false;
  scanner->RunPass();
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000, 5000}));
  // A fiscal receipt is open: answered as interrupted, never sent again.
  device->StatusReadable = true;
  device->ReceiptOpen = true;
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_FALSE(post->Posts[0].Outcome.Ok);
  EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor("fara contoare de comparat"));
  EXPECT_TRUE(fs::exists(scanDir / "BonERR" / "r.txt"));
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
}

TEST_F(FolderScanTest, HeldBackReceiptRewrittenIsPrintedAsNew) {
  Start();
  Drop("r.txt", "old");
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
    info.ErrorMessage = QStringLiteral("Lipsa hartie");
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  scanner->RunPass();
  Drop("r.txt", "new content");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, "new content");
  // The held-back receipt was judged on the device first (its outcome kept
  // away from the new file's name), and the new one sent only after the
  // status showed no receipt left open by the refused attempt.
  EXPECT_EQ(device->StatusCalls, 2);
  EXPECT_TRUE(post->Posts.at(0).Outcome.Ok);
  EXPECT_EQ(history->CountStartingWith("r.txt: Bonul retinut nu poate fi confirmat"), 1);
}

struct KnownRow {
  const char* Word;
  bool Printed;      // sent to the device again
  const char* Dest;  // where the file ends
  bool Interrupted;  // answered with the interrupted text
};

class KnownFileTest : public FolderScanTest, public ::testing::WithParamInterface<KnownRow> {};

TEST_P(KnownFileTest, JournalStateDecides) {
  const KnownRow& row = GetParam();
  Drop("r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  const QString key = KeyOf("r.txt");
  WriteJournal(row.Word, key, "r.txt");
  Start();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), row.Printed ? 1 : 0);
  EXPECT_FALSE(fs::exists(scanDir / "r.txt"));
  EXPECT_TRUE(fs::exists(scanDir / row.Dest / "r.txt"));
  if (row.Interrupted) {
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_FALSE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.Error, kInterrupted);
    EXPECT_EQ(post->Posts[0].Outcome.LastBill, 0);
    EXPECT_FALSE(post->Posts[0].Outcome.PreparedAnswer.has_value());
    EXPECT_EQ(post->Deleted, (std::vector<QString>{"r.txt"}));
  }
  if (!row.Printed && !row.Interrupted) {  // OK and EROARE: only moved
    EXPECT_TRUE(post->Posts.empty());
    EXPECT_EQ(history->Count("r.txt mutat la reincercare (bonul nu a fost retrimis)."), 1);
    EXPECT_EQ(post->Istoric, (std::vector<QString>{Q(scanDir / row.Dest / "r.txt")}));
  }
  if (!row.Printed) {
    const std::string log = ReadFileBytes(program.path() / "GeneralLog.txt");
    EXPECT_NE(log.find("Scanare bonuri: bon deja trimis la casa (coliziune)\r\nFisier: " +
                       (scanDir / "r.txt").string() + "\r\nStare in bonuri_trimise.txt: " +
                       row.Word + " din 2024-05-01 10:15:30\r\nAmprenta: " + key.toStdString() +
                       "\r\nActiune: "),
              std::string::npos)
        << log;
  }
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsMoved);
}

INSTANTIATE_TEST_SUITE_P(States, KnownFileTest,
                         ::testing::Values(KnownRow{"TRIMIS", false, "BonERR", true},
                                           KnownRow{"REPARABIL", false, "BonERR", true},
                                           KnownRow{"OK", false, "BonOK", false},
                                           KnownRow{"EROARE", false, "BonERR", false},
                                           KnownRow{"MUTAT", true, "BonOK", false}));

TEST_F(FolderScanTest, ADeviceCallThatRaisesIsAnsweredAsInterruptedNextPass) {
  Start();
  Drop("r.txt", "r");
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo&) -> TFiscalOperationResult {
    throw std::runtime_error("link lost");
  });
  scanner->RunPass();
  EXPECT_EQ(history->Count("Eroare la procesarea bonurilor: std::runtime_error: link lost"), 1);
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000}));
  EXPECT_FALSE(TVornakOnlineFileQueue::EJReadingSuspended());
  ASSERT_TRUE(lock.TryAcquire());
  lock.Release();
  EXPECT_NE(ReadFileBytes(journalFile).find("TRIMIS\t"), std::string::npos);
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Outcome.Error, kInterrupted);
  EXPECT_TRUE(fs::exists(scanDir / "BonERR" / "r.txt"));
}

// The serial number of the register each receipt goes to is in its TRIMIS
// line before the device is called. It is read once for the device: from
// what the device object knows, else from the register itself; when
// neither can tell, the receipts still print, without it.
TEST_F(FolderScanTest, TheRegistersSerialIsReadOnceAndRecordedWithEverySend) {
  struct TCase {
    const char* Name;
    QString ObjectSerial;
    bool InfoReadable;
    const char* Recorded;  // the fifth field
    int InfoCalls;
  };
  const TCase cases[] = {
      {"known to the device object", QStringLiteral("FK000001"), false, "SN=FK000001;JV=2", 0},
      {"asked of the register", QString(), true, "SN=FK000002;JV=2", 1},
      {"not to be told", QString(), false, "JV=2", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(scanDir);
    fs::remove(journalFile);
    device = std::make_shared<TFakeDevice>();
    device->Lock = &lock;
    device->JournalPath = Q(journalFile);
    device->ObjectSerial = c.ObjectSerial;
    device->InfoReadable = c.InfoReadable;
    device->InfoSerial = QStringLiteral("FK000002");
    Start();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Drop(name, name);
    Passes(3);
    ASSERT_EQ(device->Prints.size(), 3u);
    EXPECT_EQ(device->InfoCalls, c.InfoCalls);
    // The journal on disk when the device was called: the receipt's TRIMIS
    // line ends with the serial and the journal's version.
    for (const TPrintCall& print : device->Prints) {
      const QByteArray tail = "\t" + print.Name.toUtf8() + "\t" + c.Recorded +
                              QByteArray::fromStdString(intaketest::FolderMarks(scanDir)) + "\r\n";
      const qsizetype at = print.JournalOnDisk.indexOf(tail);
      ASSERT_NE(at, -1) << print.JournalOnDisk.toStdString();
      // The line it ends (after the byte-order mark, or after the line before).
      const qsizetype lineStart = std::max<qsizetype>(print.JournalOnDisk.lastIndexOf("\n", at) + 1, 3);
      EXPECT_EQ(print.JournalOnDisk.indexOf("TRIMIS\t", lineStart), lineStart) << print.JournalOnDisk.toStdString();
    }
  }
}

// A stop asked before the receipt had the device (the device is about to
// be replaced) sends nothing of it and records nothing: the next start
// prints it, once.
TEST_F(FolderScanTest, AStopAskedBeforeTheReceiptHadTheDeviceSendsNothing) {
  Start();
  Drop("r.txt", "r");
  scanner->SetStepHookForTests([this](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssTaken) scanner->Terminate();
  });
  scanner->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_TRUE(fs::exists(scanDir / "r.txt"));
  EXPECT_TRUE(!fs::exists(journalFile) || ReadFileBytes(journalFile).find("r.txt") == std::string::npos);
  ASSERT_TRUE(lock.TryAcquire());
  lock.Release();

  Start();
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
}

// A receipt a stop left held back is judged only on the register it went
// to: while the connected register cannot be told it waits, neither sent
// nor answered; on the same register it is judged as ever (here: nothing
// issued since, so it goes again); on another it is answered interrupted,
// naming the register it went to, and never sent.
TEST_F(FolderScanTest, AHeldBackReceiptIsJudgedOnlyOnTheRegisterItWentTo) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same register" : "another register");
    fs::remove_all(scanDir);
    device = std::make_shared<TFakeDevice>();
    device->Lock = &lock;
    device->CountersOffered = true;
    Drop("r.txt", "r");
    WriteFileBytes(journalFile, "\xEF\xBB\xBFREPARABIL\t" + KeyOf("r.txt").toStdString() +
                                    "\t2024-05-01 10:15:30\tr.txt\tBNR=100;BDOC=1100;BZ=6;SN=FK000001\r\n");
    Start();
    Passes(2);
    EXPECT_TRUE(device->Prints.empty());
    EXPECT_TRUE(post->Posts.empty());
    EXPECT_EQ(device->CounterCalls, 0);  // not judged by a register it cannot name
    EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));

    device->ObjectSerial = same ? QStringLiteral("FK000001") : QStringLiteral("FK000009");
    Passes(2);
    if (same) {
      EXPECT_EQ(PrintsOf("r.txt"), 1);
      ASSERT_EQ(post->Posts.size(), 1u);
      EXPECT_TRUE(post->Posts[0].Outcome.Ok);
    } else {
      EXPECT_TRUE(device->Prints.empty());
      EXPECT_EQ(device->CounterCalls, 0);
      ASSERT_EQ(post->Posts.size(), 1u);
      EXPECT_EQ(post->Posts[0].Outcome.Error,
                InterruptedFor("bonul a fost trimis la alta casa de marcat decat cea conectata acum"));
      EXPECT_EQ(post->Posts[0].Outcome.DeviceSerial, QStringLiteral("FK000001"));
      EXPECT_EQ(history->Count(QStringLiteral(
                    "r.txt a fost trimis la casa de marcat cu seria FK000001; casa conectata acum are "
                    "seria FK000009. Bonul NU a fost retrimis; verificati pe casa FK000001 daca a "
                    "fost emis.")),
                1);
    }
    post->Posts.clear();
  }
}

TEST_F(FolderScanTest, APrintedFileThatCannotBeMovedIsNeverSentAgain) {
  Start();
  post->Unmovable.insert("a-stuck.txt");
  Drop("a-stuck.txt", "stuck");
  scanner->RunPass();
  ASSERT_EQ(PrintsOf("a-stuck.txt"), 1);
  for (int i = 0; i < 60; ++i) {
    Drop("r" + std::to_string(100 + i) + ".txt", "receipt " + std::to_string(i));
    Passes(1);
  }
  Passes(1);
  EXPECT_EQ(device->Prints.size(), 61u);
  EXPECT_EQ(PrintsOf("a-stuck.txt"), 1);
  // Post-processing logged the failed move; the later passes stay silent.
  EXPECT_EQ(history->CountStartingWith("a-stuck.txt a fost deja procesat"), 0);
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(KeyOf("a-stuck.txt"), entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsDoneOk);
  EXPECT_LE(scanner->Journal().Items().size(), 51u);
  // Once the move works the file leaves, still without a second print.
  post->Unmovable.clear();
  Passes(1);
  EXPECT_EQ(history->Count("a-stuck.txt mutat la reincercare (bonul nu a fost retrimis)."), 1);
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "a-stuck.txt"));
  EXPECT_EQ(PrintsOf("a-stuck.txt"), 1);
}

TEST_F(FolderScanTest, AKnownFileThatCannotBeMovedIsLoggedOncePerKey) {
  Drop("r.txt", "r");
  WriteJournal("EROARE", KeyOf("r.txt"), "r.txt");
  post->Unmovable.insert("r.txt");
  Start();
  Passes(3);
  EXPECT_EQ(history->Count(
                "r.txt a fost deja procesat, dar nu poate fi mutat din folder. Bonul NU se "
                "retrimite."),
            1);
  EXPECT_EQ(post->MoveTries.size(), 3u);
  EXPECT_TRUE(device->Prints.empty());
}

TEST_F(FolderScanTest, ACardPaymentFileNeverReachesTheDevice) {
  Start();
  Drop("pos.txt", "# plata\r\n\r\n   pos^1050  \r\n");
  scanner->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(cardSale->Calls, 1);
  EXPECT_TRUE(cardSale->LockFree);
  EXPECT_TRUE(cardSale->EJFree);
  EXPECT_EQ(history->Count("pos.txt: plata cu cardul 10,50 lei pe POS-ul bancar"), 1);
  ASSERT_EQ(post->Posts.size(), 1u);
  const TReceiptOutcome& o = post->Posts[0].Outcome;
  EXPECT_FALSE(o.Ok);
  EXPECT_EQ(o.Error, "ID POS Bancar nedefinit sau negasit in lista echipamente!");
  ASSERT_TRUE(o.PreparedAnswer && o.PreparedCompatibleAnswer);
  EXPECT_TRUE(o.PreparedAnswer->startsWith(
      "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=1\r\nErrorMessage=ID POS Bancar "
      "nedefinit sau negasit in lista echipamente!\r\nPaymentStatus=0\r\nAmount=1050\r\n"));
  EXPECT_EQ(*o.PreparedCompatibleAnswer,
            "BONOK=0\r\nERRCODE=\r\nERRINFO=ID POS Bancar nedefinit sau negasit in lista "
            "echipamente!");
  EXPECT_TRUE(fs::exists(scanDir / "BonERR" / "pos.txt"));
}

TEST_F(FolderScanTest, ACardPaymentWithABadAmountIsRefusedWithoutASale) {
  Start();
  Drop("pos.txt", "POS^10.50");
  scanner->RunPass();
  EXPECT_EQ(cardSale->Calls, 0);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Outcome.Error, "Suma plata pos in format incorect: 10.50");
  EXPECT_TRUE(post->Posts[0].Outcome.PreparedAnswer->contains("\r\nPaymentStatus=0\r\nAmount=0\r\n"));
}

TEST_F(FolderScanTest, AnInterruptedCardPaymentIsAnsweredUnknownAndNotSentAgain) {
  Drop("pos.txt", "POS^1050\r\n");
  WriteJournal("TRIMIS", KeyOf("pos.txt"), "pos.txt");
  Start();
  Passes(2);
  EXPECT_EQ(cardSale->Calls, 0);
  EXPECT_TRUE(device->Prints.empty());
  ASSERT_EQ(post->Posts.size(), 1u);
  const TReceiptOutcome& o = post->Posts[0].Outcome;
  EXPECT_TRUE(o.PreparedCompatibleAnswer->startsWith("BONOK=-1\r\n"));
  EXPECT_TRUE(o.PreparedAnswer->contains("\r\nPaymentStatus=-1\r\n"));
  EXPECT_EQ(post->Deleted, (std::vector<QString>{"pos.txt"}));
  const std::string log = ReadFileBytes(program.path() / "GeneralLog.txt");
  EXPECT_NE(log.find("Actiune: plata cu cardul intrerupta; mutat in BonERR cu BONOK=-1, comanda "
                     "NU a fost retrimisa"),
            std::string::npos);
}

TEST_F(FolderScanTest, WithoutADeviceTheReceiptFails) {
  scanner = std::make_unique<TFolderScanThread>(&lock, nullptr, 500, Q(scanDir), history,
                                                TFolderScanServices{post, toasts, cardSale, waits});
  scanner->Initialize();
  Drop("r.txt", "r");
  scanner->RunPass();
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Outcome.Error, "Fiscal device is not assigned.");
}

TEST_F(FolderScanTest, AMissingScanFolderIsSaidOnceAndWaitedOn) {
  Start();
  fs::remove_all(scanDir);
  scanner->RunPass();
  scanner->RunPass();
  EXPECT_EQ(history->CountStartingWith("Folderul de scanat " + Q(scanDir) + " nu există sau nu poate fi deschis"),
            1);
  EXPECT_EQ(history->CountStartingWith("Eroare la procesarea bonurilor"), 0);
  EXPECT_TRUE(waits->Interruptible.empty());
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{500, 500}));
}

TEST(FolderScanUnreadable, AnUnreadableFileAndAFifoAreRefusedWithOneLogLine) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    testsupport::ScopedProgramFolder program;
    const fs::path scan = program.path() / "Bonuri";
    auto device = std::make_shared<TFakeDevice>();
    auto post = std::make_shared<TRecordingPostProcessor>(Q(scan));
    auto history = std::make_shared<TRecordingHistory>();
    auto waits = std::make_shared<TRecordingWaits>();
    TFolderScanThread scanner(nullptr, device, 500, Q(scan), history,
                              TFolderScanServices{post, nullptr, nullptr, waits});
    for (const fs::path& p : {program.path(), scan, scan / "BonOK", scan / "BonERR", scan / "BonANSWER"})
      fs::permissions(p, fs::perms::all);
    WriteFileBytes(scan / "a.txt", "secret");
    fs::permissions(scan / "a.txt", fs::perms::none);
    WriteFileBytes(scan / "b.txt", "b");
    ::mkfifo((scan / "c.txt").c_str(), 0666);
    // Give up root's file access on this thread: a.txt cannot be opened.
    ::setfsuid(65534);
    ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), 65534);
    scanner.Initialize();
    for (int i = 0; i < 4; ++i) scanner.RunPass();
    ASSERT_EQ(device->Prints.size(), 1u);
    EXPECT_EQ(device->Prints[0].Name, "b.txt");
    EXPECT_EQ(history->CountStartingWith("a.txt nu poate fi citit: "), 1);
    EXPECT_EQ(history->CountStartingWith("c.txt nu poate fi citit: "), 1);
    // Refused once each, and moved out of the folder.
    ASSERT_EQ(post->Refused.size(), 2u);
    EXPECT_EQ(post->Refused[0].first, Q(scan / "a.txt"));
    EXPECT_TRUE(post->Refused[0].second.startsWith("Fisierul nu poate fi citit"));
    EXPECT_EQ(post->Refused[1].first, Q(scan / "c.txt"));
    EXPECT_TRUE(post->Refused[1].second.contains("FIFO"));
    EXPECT_FALSE(fs::exists(scan / "a.txt"));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_TRUE(fs::is_fifo(scan / "BonERR" / "c.txt"));
  }));
}

TEST(FolderScanThreadRun, RunsOnItsOwnThreadUntilTerminated) {
  testsupport::ScopedProgramFolder program;
  const fs::path scan = program.path() / "Bonuri";
  auto device = std::make_shared<TFakeDevice>();
  auto post = std::make_shared<TRecordingPostProcessor>(Q(scan));
  auto history = std::make_shared<TRecordingHistory>();
  auto waits = std::make_shared<TRecordingWaits>();
  int idle = 0;
  std::promise<void> twoIdlePasses;
  waits->OnSleep = [&](std::uint32_t ms) {
    if (ms == 500 && ++idle == 2) twoIdlePasses.set_value();
  };
  TFolderScanThread scanner(nullptr, device, 500, Q(scan), history,
                            TFolderScanServices{post, nullptr, nullptr, waits});
  WriteFileBytes(scan / "a.txt", "a");
  scanner.Start();
  // Bounded: a thread that ended (it only logs when it crashes) must fail
  // the test, not hang it.
  const bool reached = twoIdlePasses.get_future().wait_for(std::chrono::seconds(60)) ==
                       std::future_status::ready;
  scanner.Terminate();
  scanner.WaitFor();
  ASSERT_TRUE(reached) << "the thread never went idle";
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
