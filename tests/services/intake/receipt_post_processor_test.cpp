#include "app/services/intake/receipt_post_processor.h"

#include "app/services/intake/receipt_answer_texts.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/answer_device_fake.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

struct THistoryLine {
  QString Text;
  TLogLevel Level;
  QString Attachment;
};

class TRecordingHistory final : public IHistorySink {
 public:
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) override {
    Lines.push_back({S, ALevel, AAttachment});
    if (OnLine) OnLine(S);
  }
  std::vector<QString> Texts() const {
    std::vector<QString> texts;
    for (const auto& line : Lines) texts.push_back(line.Text);
    return texts;
  }
  std::vector<THistoryLine> Lines;
  std::function<void(const QString&)> OnLine;
};

struct TToast {
  QString FileName, Title, Text;
  int Severity, DisplayMs;
};

class TRecordingToasts final : public IToastSink {
 public:
  void Show(const QString& AFileName, const QString& ATitle, const QString& AText, int ASeverity,
            int ADisplayTimeMs) override {
    Toasts.push_back({AFileName, ATitle, AText, ASeverity, ADisplayTimeMs});
  }
  std::vector<TToast> Toasts;
};

const QDateTime kNow(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
const char kKey[] = "11|22|33|abcdef";

const std::string kOkAnswer =
    "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
    "SlipNumber=90\r\nnZrep=7\r\nnFNum=41\r\nDeviceSerial=CE000123\r\n\r\n";
const std::string kOkCompatible = "BONOK=1\r\nNRBON=41\r\nNRDOC=90\r\nNRZ=7";

class PostProcessorTest : public testing::Test {
 protected:
  PostProcessorTest()
      : prog(dir.path() / "prog"),
        shop(dir.path() / "shop"),
        scan(shop / "Bonuri"),
        fiscalNet(dir.path() / "wine" / "fiscalnet" / "Raspuns"),
        journal(Q(prog / "bonuri_trimise.txt")) {
    device = std::make_shared<TAnswerDeviceFake>();
    history = std::make_shared<TRecordingHistory>();
    toasts = std::make_shared<TRecordingToasts>();
    processor = std::make_unique<TReceiptPostProcessor>(Q(scan), Q(prog), device, history, toasts);
    processor->SetClock([] { return kNow; });
    processor->SetFiscalNetFolderSource([this] { return Q(fiscalNet); });
    fs::create_directories(prog);
    processor->EnsureFolders();
  }

  TReceiptOutcome Success() {
    TReceiptOutcome outcome;
    outcome.Ok = true;
    outcome.FiscalPrinted = true;
    outcome.LastBill = 41;
    outcome.BillCount = 90;
    outcome.Z = 7;
    return outcome;
  }
  TReceiptOutcome Failure(const QString& AError) {
    TReceiptOutcome outcome;
    outcome.Error = AError;
    return outcome;
  }

  // The file as the scan takes it: its identity and a private copy of its
  // bytes (kept until the case ends). A missing file gives its path alone.
  TTakenFileRef Taken(const fs::path& AFile) {
    if (!fs::exists(AFile)) return TTakenFileRef{Q(AFile), {}, {}, {}};
    fs::create_directories(copies);
    takes.push_back(std::make_unique<TTakenFile>(Q(copies)));
    QString key, reason;
    EXPECT_EQ(ComputeFileKey(Q(AFile), EntryFileStamp(Q(AFile)), false, key, reason, takes.back().get()),
              TFileKeyStatus::fksOk);
    takes.back()->ReleaseFile();
    return takes.back()->Ref();
  }

  void Run(const std::string& AName, const TReceiptOutcome& AOutcome) {
    processor->PostProcess(Taken(scan / AName), kKey, AOutcome, journal, lastMoveRetryKey);
  }

  TSentReceiptState State() {
    TSentReceipt entry;
    EXPECT_TRUE(journal.TryFind(kKey, entry));
    return entry.State;
  }

  std::vector<std::string> Listing(const fs::path& AFolder) {
    std::vector<std::string> names;
    if (!fs::exists(AFolder)) return names;
    for (const auto& entry : fs::directory_iterator(AFolder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir;
  fs::path prog, shop, scan, fiscalNet;
  fs::path copies = dir.path() / "copies";
  std::vector<std::unique_ptr<TTakenFile>> takes;
  std::shared_ptr<TAnswerDeviceFake> device;
  std::shared_ptr<TRecordingHistory> history;
  std::shared_ptr<TRecordingToasts> toasts;
  std::unique_ptr<TReceiptPostProcessor> processor;
  TSentReceiptsJournal journal;
  QString lastMoveRetryKey;
};

TEST_F(PostProcessorTest, EnsureFoldersMakesTheAnswerFolders) {
  for (const fs::path& folder : {scan, scan / "BonOK", scan / "BonERR", scan / "BonANSWER",
                                 prog / "Raspuns", shop / "Raspuns", prog / "Istoric"})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_FALSE(fs::exists(fiscalNet));
}

TEST_F(PostProcessorTest, SuccessAnswersMovesStripsAndCopies) {
  WriteFileBytes(scan / "bon1.txt", "S^Paine^1^2\r\n#Eroare veche\r\nT^\r\n");
  Run("bon1.txt", Success());

  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon1.txt"), kOkAnswer);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon1.txt"), kOkCompatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon1.txt"), kOkCompatible);
  EXPECT_FALSE(fs::exists(scan / "bon1.txt"));
  const std::string moved = "\xEF\xBB\xBFS^Paine^1^2\r\nT^\r\n";
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), moved);
  EXPECT_EQ(Listing(prog / "Istoric"), std::vector<std::string>{"20260305_070809_012_bon1.txt"});
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon1.txt"), moved);
  EXPECT_EQ(State(), TSentReceiptState::srsMoved);
  ASSERT_EQ(history->Lines.size(), 1u);
  EXPECT_EQ(history->Lines[0].Text, "bon1.txt");
  EXPECT_EQ(history->Lines[0].Level, TLogLevel::llOK);
  EXPECT_TRUE(toasts->Toasts.empty());
  EXPECT_TRUE(lastMoveRetryKey.isEmpty());
  // No temporary file is left anywhere.
  EXPECT_EQ(Listing(scan / "BonANSWER"), std::vector<std::string>{"bon1.txt"});
  EXPECT_EQ(Listing(prog / "Raspuns"), std::vector<std::string>{"bon1.txt"});
}

// A receipt whose name is within ".tmp" of the longest a folder takes (here
// 254 bytes, diacritics counting twice) still gets every answer, and its
// comment lines are stripped in "BonOK".
TEST_F(PostProcessorTest, TheLongestNamesAreAnswered) {
  std::string breves;
  for (int i = 0; i < 63; ++i) breves += "\xC4\x83";  // a-breve, two bytes each
  for (const std::string& name : {std::string(250, 'b') + ".txt", std::string(124, 'b') + breves + ".txt"}) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    ASSERT_GT(name.size(), 251u);
    WriteFileBytes(scan / name, "S^Paine^1^2\r\n#Eroare veche\r\nT^\r\n");
    Run(name, Success());
    EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / name), kOkAnswer);
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / name), kOkCompatible);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name), kOkCompatible);
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / name), "\xEF\xBB\xBFS^Paine^1^2\r\nT^\r\n");
    for (const fs::path& folder : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns", scan / "BonOK"})
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".txt") << "left behind: " << entry.path();
  }
}

TEST_F(PostProcessorTest, NonFiscalDocumentLeavesNrbonEmpty) {
  WriteFileBytes(scan / "doc.txt", "N^text\r\n");
  TReceiptOutcome outcome = Success();
  outcome.FiscalPrinted = false;
  Run("doc.txt", outcome);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "doc.txt"), kOkAnswer);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "doc.txt"), "BONOK=1\r\nNRBON=\r\nNRDOC=90\r\nNRZ=7");
  // A file without "#" lines is moved as it is.
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "doc.txt"), "N^text\r\n");
}

struct FailureCase {
  const char* Name;
  QString Error;
  std::string ErrorMessage;  // value of the key in the answer file
  std::string ErrInfo;
  std::string HashLines;     // appended to the receipt in BonERR
  QString ToastAndHistory;   // the error text shown
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }
};

class PostProcessFailure : public PostProcessorTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(PostProcessFailure, AnswersMovesToBonErrAndWarns) {
  const FailureCase& c = GetParam();
  WriteFileBytes(scan / "bon.inp", "S^x\r\n");
  Run("bon.inp", Failure(c.Error));

  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon.inp"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\nErrorMessage=" +
                c.ErrorMessage +
                "\r\nSlipNumber=0\r\nnZrep=0\r\nnFNum=0\r\nDeviceSerial=CE000123\r\n\r\n");
  const std::string compatible = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + c.ErrInfo;
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.inp"), compatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.inp"), compatible);
  const std::string moved = "S^x\r\n" + c.HashLines;
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.inp"), moved);
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon.inp"), moved);
  EXPECT_EQ(State(), TSentReceiptState::srsMoved);

  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].FileName, "bon.inp");
  EXPECT_EQ(toasts->Toasts[0].Title, "Eroare");
  EXPECT_EQ(toasts->Toasts[0].Text, c.ToastAndHistory);
  EXPECT_EQ(toasts->Toasts[0].Severity, 2);
  EXPECT_EQ(toasts->Toasts[0].DisplayMs, 5000);
  ASSERT_EQ(history->Lines.size(), 1u);
  EXPECT_EQ(history->Lines[0].Text, "bon.inp\r\n(" + c.ToastAndHistory + ")");
  EXPECT_EQ(history->Lines[0].Level, TLogLevel::llError);
  EXPECT_EQ(history->Lines[0].Attachment, QString::fromStdString(moved));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PostProcessFailure,
    testing::Values(
        FailureCase{"Diacritics", QString::fromUtf8("Hârtie lipsă"), "Hartie lipsa",
                    "Hartie lipsa", "\r\n#Hartie lipsa", "Hartie lipsa"},
        FailureCase{"Empty", "", "Processing failed (no error text returned).",
                    "Processing failed (no error text returned).",
                    "\r\n#Processing failed (no error text returned).",
                    "Processing failed (no error text returned)."},
        FailureCase{"SeveralLines", "Eroare:\r\n\tlinia  doi\n\ntrei", "Eroare: \tlinia  doi  trei",
                    "Eroare: linia doi trei", "\r\n#Eroare:\r\n#\tlinia  doi\r\n#\r\n#trei",
                    "Eroare:\r\n\tlinia  doi\n\ntrei"},
        FailureCase{"OutsideAscii", QString::fromUtf8("Preț 5€ „café”"), "Pret 5? \"cafe\"",
                    "Pret 5? \"cafe\"", "\r\n#Pret 5? \"cafe\"",
                    QString::fromUtf8("Pret 5€ „café”")}),
    [](const testing::TestParamInfo<FailureCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(PostProcessorTest, Windows1250ReceiptKeepsItsLettersWhenItsHashLinesGo) {
  // "Pâine" and "ș" in Windows-1250, resubmitted from BonERR with old lines.
  WriteFileBytes(scan / "bon.txt", "S^P\xE2ine \xBA\r\n\r\n#Eroare veche\r\n#a doua");
  Run("bon.txt", Failure("Sertar deschis"));
  const std::string moved = "\xEF\xBB\xBFS^P\xC3\xA2ine \xC5\x9F\r\n\r\n\r\n#Sertar deschis";
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.txt"), moved);
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon.txt"), moved);
  ASSERT_EQ(history->Lines.size(), 1u);
  EXPECT_EQ(history->Lines[0].Attachment,
            QString::fromUtf8("S^Pâine \u015F\r\n\r\n\r\n#Sertar deschis"));
}

TEST_F(PostProcessorTest, UnknownSerialNumberLeavesTheLineOut) {
  device->Serial.clear();
  WriteFileBytes(scan / "a.txt", "x");
  Run("a.txt", Success());
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "a.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
            "SlipNumber=90\r\nnZrep=7\r\nnFNum=41\r\n\r\n");

  TReceiptPostProcessor noDevice(Q(scan), Q(prog), nullptr, history, toasts);
  noDevice.SetFiscalNetFolderSource([] { return QString(); });
  WriteFileBytes(scan / "b.txt", "x");
  noDevice.PostProcess(Taken(scan / "b.txt"), "k2", Success(), journal, lastMoveRetryKey);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "b.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
            "SlipNumber=90\r\nnZrep=7\r\nnFNum=41\r\n\r\n");
}

TEST_F(PostProcessorTest, PreparedCardTextsAreWrittenAsGiven) {
  WriteFileBytes(scan / "pos.txt", "POS^1050\r\n");
  TReceiptOutcome outcome;
  outcome.Ok = false;
  outcome.Error = "ID POS Bancar nedefinit sau negasit in lista echipamente!";
  outcome.PreparedAnswer = QString("[Answer]\r\nCommandName=POS_Sale\r\nErrorCode=1\r\n\r\n");
  outcome.PreparedCompatibleAnswer = QString("BONOK=0\r\nPOSOK=0\r\nPOSERR=TERMINAL_NOT_FOUND");
  Run("pos.txt", outcome);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "pos.txt"),
            "[Answer]\r\nCommandName=POS_Sale\r\nErrorCode=1\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "pos.txt"),
            "BONOK=0\r\nPOSOK=0\r\nPOSERR=TERMINAL_NOT_FOUND");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "pos.txt"),
            "BONOK=0\r\nPOSOK=0\r\nPOSERR=TERMINAL_NOT_FOUND");
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "pos.txt"),
            "POS^1050\r\n\r\n#ID POS Bancar nedefinit sau negasit in lista echipamente!");
  EXPECT_EQ(device->SerialCalls, 0);  // a card payment never touches the device
}

TEST_F(PostProcessorTest, ThreeIstoricCopiesInOneMillisecond) {
  WriteFileBytes(scan / "BonOK" / "bon.txt", "copy me");
  for (int i = 0; i < 3; ++i) processor->CopyToIstoric(Q(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(Listing(prog / "Istoric"),
            (std::vector<std::string>{"20260305_070809_012_1_bon.txt",
                                      "20260305_070809_012_2_bon.txt",
                                      "20260305_070809_012_bon.txt"}));
  for (const auto& name : Listing(prog / "Istoric"))
    EXPECT_EQ(ReadFileBytes(prog / "Istoric" / name), "copy me");
  EXPECT_TRUE(history->Lines.empty());
}

TEST_F(PostProcessorTest, IstoricCopyFailureIsLogged) {
  processor->CopyToIstoric(Q(scan / "BonOK" / "missing.txt"));
  ASSERT_EQ(history->Lines.size(), 1u);
  EXPECT_TRUE(history->Lines[0].Text.startsWith("Istoric copy failed for " +
                                                Q(scan / "BonOK" / "missing.txt") + ": "))
      << history->Lines[0].Text.toStdString();
  EXPECT_EQ(history->Lines[0].Level, TLogLevel::llError);
}

TEST_F(PostProcessorTest, DeleteOldAnswersClearsEveryFolderAndLogsFailures) {
  fs::create_directories(fiscalNet);
  for (const fs::path& folder : {scan / "BonOK", scan / "BonERR", scan / "BonANSWER",
                                 prog / "Raspuns", fiscalNet})
    WriteFileBytes(folder / "bon.txt", "old");
  fs::create_directories(shop / "Raspuns" / "bon.txt" / "inner");
  WriteFileBytes(prog / "Istoric" / "20200101_000000_000_bon.txt", "kept");
  WriteFileBytes(scan / "BonOK" / "other.txt", "kept");

  processor->DeleteOldAnswers("bon.txt");

  for (const fs::path& folder : {scan / "BonOK", scan / "BonERR", scan / "BonANSWER",
                                 prog / "Raspuns", fiscalNet})
    EXPECT_FALSE(fs::exists(folder / "bon.txt")) << folder;
  EXPECT_TRUE(fs::exists(prog / "Istoric" / "20200101_000000_000_bon.txt"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "other.txt"));
  EXPECT_EQ(history->Texts(), std::vector<QString>{"Nu pot sterge " + Q(shop / "Raspuns" / "bon.txt") +
                                                   ": Is a directory"});
  EXPECT_EQ(history->Lines[0].Level, TLogLevel::llError);
}

// What happened to AName in AFolder, as inotify reported it.
class TFolderEvents {
 public:
  explicit TFolderEvents(const fs::path& AFolder) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(FFd, 0);
    EXPECT_GE(inotify_add_watch(FFd, AFolder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  }
  ~TFolderEvents() { close(FFd); }
  std::vector<std::uint32_t> Of(const std::string& AName) {
    std::vector<std::uint32_t> masks;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t got; (got = read(FFd, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && AName == event->name) masks.push_back(event->mask);
        at += sizeof(inotify_event) + event->len;
      }
    return masks;
  }

 private:
  int FFd;
};

// Whoever watches the result folders (the HTTP API answering a job) may
// read a file the moment it has its name: by then its "#" lines are already
// settled, and nothing writes it under that name again.
TEST_F(PostProcessorTest, AResultFileIsWholeWhenItTakesItsName) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "printed" : "failed");
    const fs::path folder = scan / (ok ? "BonOK" : "BonERR");
    TFolderEvents events(folder);
    WriteFileBytes(scan / "bon.inp", "S^x\r\n#Eroare veche\r\n");
    Run("bon.inp", ok ? Success() : Failure("Lipsa hartie"));

    EXPECT_EQ(ReadFileBytes(folder / "bon.inp"), ok ? "\xEF\xBB\xBFS^x\r\n" : "\xEF\xBB\xBFS^x\r\n\r\n#Lipsa hartie");
    EXPECT_EQ(events.Of("bon.inp"), std::vector<std::uint32_t>{IN_MOVED_TO});
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"bon.inp"});
    EXPECT_EQ(State(), TSentReceiptState::srsMoved);
    fs::remove(folder / "bon.inp");
  }
}

// A stop between the move and the naming leaves the file under its hidden
// name; the next start names it, unless another file has the name by then.
TEST_F(PostProcessorTest, ResultsLeftHiddenByAStopAreNamedAtTheNextStart) {
  WriteFileBytes(scan / "BonERR" / ".bon.inp.vornak-partial", "S^x\r\n#Lipsa hartie");
  WriteFileBytes(scan / "BonOK" / ".b2.txt.vornak-partial", "S^vechi\r\n");
  WriteFileBytes(scan / "BonOK" / "b2.txt", "S^nou\r\n");
  processor->EnsureFolders();

  EXPECT_EQ(Listing(scan / "BonERR"), std::vector<std::string>{"bon.inp"});
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.inp"), "S^x\r\n#Lipsa hartie");
  EXPECT_EQ(Listing(scan / "BonOK"), (std::vector<std::string>{".b2.txt.vornak-partial", "b2.txt"}));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "b2.txt"), "S^nou\r\n");
  ASSERT_EQ(history->Lines.size(), 2u);
  EXPECT_EQ(history->Lines[0].Level, TLogLevel::llError);
  EXPECT_TRUE(history->Lines[0].Text.endsWith(": File exists")) << history->Lines[0].Text.toStdString();
  EXPECT_EQ(history->Lines[1].Level, TLogLevel::llInfo);
}

TEST_F(PostProcessorTest, FolderInTheWayOfTheMoveKeepsTheReceiptWithItsAnswers) {
  WriteFileBytes(scan / "bon.txt", "S^x\r\n");
  fs::create_directories(scan / "BonOK" / "bon.txt" / "inner");
  // Whenever something is logged, both answers are already in place.
  history->OnLine = [this](const QString&) {
    EXPECT_TRUE(fs::exists(scan / "BonANSWER" / "bon.txt"));
    EXPECT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt"));
  };
  Run("bon.txt", Success());

  EXPECT_EQ(ReadFileBytes(scan / "bon.txt"), "S^x\r\n");
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon.txt"), kOkAnswer);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kOkCompatible);
  EXPECT_EQ(State(), TSentReceiptState::srsDoneOk);
  EXPECT_EQ(lastMoveRetryKey, kKey);
  EXPECT_TRUE(Listing(prog / "Istoric").empty());
  EXPECT_EQ(history->Texts(),
            (std::vector<QString>{
                "Move failed " + Q(scan / "bon.txt") + QString::fromUtf8(" → ") +
                    Q(scan / "BonOK" / "bon.txt") + ": Is a directory",
                "bon.txt nu poate fi mutat din folder; se reincearca mutarea. Bonul NU se retrimite."}));

  // The scan retries the move on every pass: the same failure is not
  // logged again.
  const TTakenFileRef taken = Taken(scan / "bon.txt");
  QString dest;
  EXPECT_FALSE(processor->MoveToResultFolder(taken, true, dest));
  EXPECT_FALSE(processor->MoveToResultFolder(taken, true, dest));
  EXPECT_EQ(history->Lines.size(), 2u);
  // Another failure is.
  fs::create_directories(scan / "BonERR" / "bon.txt" / "inner");
  EXPECT_FALSE(processor->MoveToResultFolder(taken, false, dest));
  EXPECT_FALSE(processor->MoveToResultFolder(taken, false, dest));
  EXPECT_EQ(history->Lines.size(), 3u);
  fs::remove_all(scan / "BonERR" / "bon.txt");

  // Once the way is clear, the move succeeds.
  fs::remove_all(scan / "BonOK" / "bon.txt");
  EXPECT_TRUE(processor->MoveToResultFolder(taken, true, dest));
  EXPECT_EQ(dest, Q(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), "S^x\r\n");
}

// A compatible answer that cannot be written into an answer folder that
// is there (the program's own "Raspuns", the one beside the scan folder,
// the FiscalNet folder) is not lost, as the program's own answer is not:
// the file stays in the folder, no answer is shown anywhere, the journal
// keeps the printed numbers without the mark, and the next try writes them
// all and moves the file.
TEST_F(PostProcessorTest, ACompatibleAnswerThatCannotBeWrittenKeepsTheFileAndTheOutcome) {
  fs::create_directories(fiscalNet);
  for (const fs::path& folder : {prog / "Raspuns", shop / "Raspuns", fiscalNet}) {
    SCOPED_TRACE(folder);
    const std::string name = folder.parent_path().filename().string() + ".txt";
    fs::create_directories(folder / name / "inner");
    WriteFileBytes(scan / name, "x");
    const TTakenFileRef taken = Taken(scan / name);
    history->Lines.clear();
    EXPECT_THROW(processor->PostProcess(taken, kKey, Success(), journal, lastMoveRetryKey), EInOutError);
    EXPECT_TRUE(fs::exists(scan / name));
    EXPECT_FALSE(fs::exists(scan / "BonOK" / name));
    for (const fs::path& p : {scan / "BonANSWER" / name, prog / "Raspuns" / name, shop / "Raspuns" / name,
                              fiscalNet / name})
      EXPECT_TRUE(!fs::exists(p) || fs::is_directory(p)) << p;
    const std::string onDisk = ReadFileBytes(prog / "bonuri_trimise.txt");
    EXPECT_NE(onDisk.find("\t" + name + "\tNR=41;DOC=90;Z=7;FP=1;JV=2\r\n"), std::string::npos) << onDisk;
    ASSERT_FALSE(history->Lines.empty());
    EXPECT_EQ(history->Lines[0].Text, "WriteRaspunsFile failed for Compatible " + Q(folder / name) +
                                          ": Is a directory (" + Q(folder / name) + ")");

    fs::remove_all(folder / name);
    processor->PostProcess(taken, kKey, Success(), journal, lastMoveRetryKey);
    EXPECT_FALSE(fs::exists(scan / name));
    EXPECT_TRUE(fs::exists(scan / "BonOK" / name));
    EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / name), kOkAnswer);
    for (const fs::path& other : {prog / "Raspuns", shop / "Raspuns", fiscalNet})
      EXPECT_EQ(ReadFileBytes(other / name), kOkCompatible) << other;
  }
}

// An answer folder that is not there and cannot be made is read by nobody:
// logged, and the receipt goes on.
TEST_F(PostProcessorTest, AnAnswerFolderThatCannotBeMadeIsLoggedAndTheFileMoves) {
  fs::remove_all(shop / "Raspuns");
  WriteFileBytes(shop / "Raspuns", "not a folder");
  WriteFileBytes(scan / "bon.txt", "x");
  Run("bon.txt", Success());
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kOkCompatible);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon.txt"), kOkAnswer);
  const QString failed = "WriteRaspunsFile failed for Compatible " + Q(shop / "Raspuns" / "bon.txt");
  const auto texts = history->Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(failed); }), 1);
}

// The program's own answer that cannot be written (no descriptors left, a
// full disk) is not lost: the file stays in the folder and the journal keeps
// the printed numbers without the mark that the answers were written, so
// that a later pass writes them and moves it then.
TEST_F(PostProcessorTest, AnAnswerThatCannotBeWrittenKeepsTheFileAndTheOutcome) {
  fs::create_directories(scan / "BonANSWER" / "bon.txt" / "inner");
  WriteFileBytes(scan / "bon.txt", "x");
  EXPECT_THROW(Run("bon.txt", Success()), EInOutError);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonOK" / "bon.txt"));
  const std::string journal = ReadFileBytes(prog / "bonuri_trimise.txt");
  EXPECT_NE(journal.find("OK\t"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\tbon.txt\tNR="), std::string::npos) << journal;
  EXPECT_EQ(journal.find("ANS=1"), std::string::npos) << journal;
  EXPECT_EQ(history->Texts().front(), "WriteRaspunsFile failed for Vornakbon.txt: Is a directory (" +
                                          Q(scan / "BonANSWER" / "bon.txt") + ")");
}

TEST_F(PostProcessorTest, ThirdFolderIsServedOnceItExistsAndNeverCreated) {
  WriteFileBytes(scan / "a.txt", "x");
  Run("a.txt", Success());
  EXPECT_FALSE(fs::exists(fiscalNet));

  fs::create_directories(fiscalNet);
  WriteFileBytes(scan / "b.txt", "x");
  Run("b.txt", Success());
  EXPECT_EQ(Listing(fiscalNet), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(ReadFileBytes(fiscalNet / "b.txt"), kOkCompatible);

  // An empty setting means no third folder.
  processor->SetFiscalNetFolderSource([] { return QString(); });
  WriteFileBytes(scan / "c.txt", "x");
  Run("c.txt", Success());
  EXPECT_EQ(Listing(fiscalNet), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(fs::exists(prog / "Raspuns" / "c.txt"));
}

TEST_F(PostProcessorTest, MissingFoldersAreMadeAgainBeforeEachReceipt) {
  fs::remove_all(scan / "BonOK");
  fs::remove_all(shop / "Raspuns");
  WriteFileBytes(scan / "a.txt", "x");
  Run("a.txt", Success());
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "a.txt"), kOkCompatible);
}

TEST_F(PostProcessorTest, FolderThatCannotBeMadeRaisesOrIsLogged) {
  // A file where "Istoric" should be: the whole post-processing stops.
  fs::remove_all(prog / "Istoric");
  WriteFileBytes(prog / "Istoric", "not a folder");
  WriteFileBytes(scan / "a.txt", "x");
  EXPECT_THROW(Run("a.txt", Success()), EInOutError);
  EXPECT_TRUE(fs::exists(scan / "a.txt"));
  fs::remove(prog / "Istoric");

  // A file where the Raspuns folder beside the scan folder should be: logged.
  fs::remove_all(shop / "Raspuns");
  WriteFileBytes(shop / "Raspuns", "not a folder");
  processor->EnsureFolders();
  ASSERT_FALSE(history->Lines.empty());
  EXPECT_TRUE(history->Lines[0].Text.startsWith("Could not create folder \"" + Q(shop / "Raspuns") + "\""))
      << history->Lines[0].Text.toStdString();
}

TEST_F(PostProcessorTest, JournalThatCannotBeSavedIsLoggedAndTheFileStillMoves) {
  WriteFileBytes(scan / "a.txt", "x");
  {
    testsupport::TFreshFileBlocker blocker(prog);
    Run("a.txt", Success());
  }
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
  EXPECT_EQ(history->Texts(),
            (std::vector<QString>{"Lista bonurilor trimise (bonuri_trimise.txt) nu poate fi scrisa.",
                                  "Lista bonurilor trimise (bonuri_trimise.txt) nu poate fi scrisa.",
                                  "Lista bonurilor trimise (bonuri_trimise.txt) nu poate fi scrisa.",
                                  "Lista bonurilor trimise (bonuri_trimise.txt) nu poate fi scrisa.",
                                  "a.txt"}));
}

// The receipt's file reaches "BonOK" or "BonERR" under its hidden name and
// is read again there (its "#" lines, the "Istoric" copy, the history's
// attachment). Swapped meanwhile by whoever can write the folder, a link (to
// the program's settings, to /dev/zero) is never followed and a FIFO never
// opened, and the history tells why; a private file linked there stays
// private in "BonOK", "BonERR" and "Istoric".
TEST_F(PostProcessorTest, AResultFileSwappedBeforeItIsReadAgainIsNeverFollowedNorMadePublic) {
  const fs::path settings = prog / "settings.ini";
  const std::string secret = "[General]\r\n#nota\r\nOperatorPassword=parola-secreta\r\n";
  WriteFileBytes(settings, secret);
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  struct TCase {
    const char* Name;
    std::function<void(const fs::path&)> Plant;
    std::string Reason;  // empty: read
  };
  const std::string link = "it is a symbolic link, which is never followed here";
  const std::vector<TCase> cases = {
      {"a link to the settings", [&](const fs::path& A) { fs::create_symlink(settings, A); }, link},
      {"a FIFO", [](const fs::path& A) { testsupport::MakeFifo(A); },
       "it is a FIFO (named pipe), not a regular file"},
      {"a hard link to the settings", [&](const fs::path& A) { fs::create_hard_link(settings, A); }, ""},
      {"a link to /dev/zero", [](const fs::path& A) { fs::create_symlink("/dev/zero", A); }, link},
  };
  testsupport::TFifoWatchdog watchdog({}, {scan, prog / "Istoric"});
  int n = 0;
  for (const bool ok : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (ok ? ", printed" : ", failed"));
      const std::string name = "bon_" + std::to_string(n++) + ".txt";
      const fs::path folder = scan / (ok ? "BonOK" : "BonERR");
      const fs::path staged = folder / ("." + name + ".vornak-partial");
      WriteFileBytes(scan / name, "S^x\r\n#vechi\r\n");
      processor->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep AStep) {
        if (AStep != TReceiptPostProcessor::TPostStep::psMoved) return;
        fs::remove(staged);
        c.Plant(staged);
      });
      history->Lines.clear();
      Run(name, ok ? Success() : Failure("Eroare X"));
      processor->SetStepHookForTests({});

      EXPECT_EQ(ReadFileBytes(settings), secret);
      if (!c.Reason.empty()) {
        const QString refused = QStringLiteral(" was not read: ") + QString::fromStdString(c.Reason);
        const QString appendLine = QStringLiteral("Append error info failed for ") + Q(staged) +
                                   QStringLiteral(": ") + Q(staged) + refused;
        const QString copyLine = QStringLiteral("Istoric copy failed for ") + Q(folder / name) +
                                 QStringLiteral(": ") + Q(folder / name) + refused;
        int found = 0;
        for (const THistoryLine& line : history->Lines) {
          if (line.Text == appendLine || line.Text == copyLine) {
            EXPECT_EQ(line.Level, TLogLevel::llError);
            ++found;
          }
          EXPECT_FALSE(line.Text.contains("parola") || line.Attachment.contains("parola"))
              << line.Text.toStdString();
        }
        EXPECT_EQ(found, 2) << "history: " << history->Lines.size() << " lines";
      }
      // Whatever holds the settings' text where others can look is as
      // private as the settings.
      for (const fs::path& place : {scan / "BonOK", scan / "BonERR", prog / "Istoric"})
        for (const auto& entry : fs::directory_iterator(place)) {
          struct stat st {};
          ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
          if (!S_ISREG(st.st_mode)) continue;
          if (ReadFileBytes(entry.path()).find("parola-secreta") == std::string::npos) continue;
          EXPECT_EQ(st.st_mode & 0077, 0u) << entry.path();
        }
    }
  }
  EXPECT_FALSE(watchdog.Fired()) << "a FIFO was opened";
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
