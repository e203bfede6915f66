#pragma once
// Doubles for the folder-scan tests: a fiscal device that records what it
// is asked to print, a post-processing that records every call and moves
// files as the real one does, recording history and toast sinks, waits
// that only record, and a folder watch that never pauses.
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "tests/services/refusing_device_fake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace scantest {

// One ProcessReceiptFile call.
struct TPrintCall {
  QString Path;  // what the device was given (the private copy)
  QString Name;  // its file name: the receipt's
  QByteArray Content;
  QByteArray JournalOnDisk;  // "bonuri_trimise.txt" when the device was called
  bool LockHeld = false;
  bool EJSuspended = false;
};

class TFakeDevice : public TRefusingDeviceFake, public IFiscalReceiptPreparation {
 public:
  using TScript = std::function<TFiscalOperationResult(const QString&, TFiscalReceiptProcessInfo&)>;

  TCashRegisterLock* Lock = nullptr;   // the lock the thread should hold
  QString JournalPath;                 // read at every print
  std::deque<TScript> Scripts;         // one per print; then success
  int NextBill = 100;
  // GetStatus: fails when false; else reports a fiscal receipt open or not.
  bool StatusReadable = true;
  bool ReceiptOpen = false;
  int StatusCalls = 0;
  std::vector<bool> StatusLockHeld;  // per GetStatus call, with Lock set
  int PrepareCalls = 0;
  std::vector<TPrintCall> Prints;
  // GetLastReceiptAndZNumber: not offered unless CountersOffered. Then the
  // last receipt number is NextBill (a print moves it; a script may move it
  // itself for a receipt issued before a failure) and the last Z report
  // LastZ. Each entry of CounterReads answers one read (false: it fails),
  // then reads succeed.
  bool CountersOffered = false;
  int LastZ = 6;
  std::deque<bool> CounterReads;
  int CounterCalls = 0;
  std::vector<bool> CounterLockHeld;  // per read, with Lock set
  // The register's serial number: GetSerialNumber answers ObjectSerial when
  // it is set (what the device object already knows); RefreshBasicInfo
  // answers InfoSerial while InfoReadable (the register asked). Refused
  // otherwise.
  QString ObjectSerial;
  QString InfoSerial;
  bool InfoReadable = false;
  int SerialCalls = 0;
  int InfoCalls = 0;

  TFiscalOperationResult ProcessReceiptFile(const QString& APath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    AInfo = {};
    TPrintCall call;
    call.Path = APath;
    call.Name = QFileInfo(APath).fileName();
    QFile f(APath);
    if (f.open(QIODevice::ReadOnly)) call.Content = f.readAll();
    QFile j(JournalPath);
    if (!JournalPath.isEmpty() && j.open(QIODevice::ReadOnly)) call.JournalOnDisk = j.readAll();
    if (Lock) call.LockHeld = LockHeldElsewhere();
    call.EJSuspended = TVornakOnlineFileQueue::EJReadingSuspended();
    Prints.push_back(call);
    if (!Scripts.empty()) {
      TScript script = std::move(Scripts.front());
      Scripts.pop_front();
      return script(APath, AInfo);
    }
    AInfo.Ok = true;
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = ++NextBill;
    AInfo.AfterBillCount = NextBill + 1000;
    AInfo.ZNumber = 7;
    return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
  }
  // "hartie" in the text is the fixable error (paper out).
  TFiscalOperationResult UserFixableError(const QString& AErrorMessage,
                                          TFiscalUserFixableError& AError) override {
    AError = {};
    if (AErrorMessage.contains(QStringLiteral("hartie"))) {
      AError.Matched = true;
      AError.Title = QStringLiteral("Lipsa hartie");
      AError.Description = QStringLiteral("Puneti hartie in casa de marcat.");
    }
    return TFiscalOperationResult::Ok(QStringLiteral("UserFixableError"));
  }
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override {
    AStatus = {};
    ++StatusCalls;
    if (Lock) StatusLockHeld.push_back(LockHeldElsewhere());
    if (!StatusReadable)
      return TFiscalOperationResult::Fail(QStringLiteral("GetStatus"), FiscalErrorCode::NoConnection,
                                          QStringLiteral("Nu exista conexiune."));
    AStatus.IsConnected = true;
    AStatus.PaperOk = true;
    AStatus.HasFiscalReceiptOpen = ReceiptOpen;
    return TFiscalOperationResult::Ok(QStringLiteral("GetStatus"));
  }
  // Whether Lock is held (by the calling thread): another thread cannot take it.
  bool LockHeldElsewhere() const {
    bool other = false;
    std::thread([&] {
      other = Lock->TryAcquire();
      if (other) Lock->Release();
    }).join();
    return !other;
  }
  TFiscalOperationResult PrepareForReceipts(QString& AMessage) override {
    ++PrepareCalls;
    AMessage = QStringLiteral("Casa pregatita");
    return TFiscalOperationResult::Ok(QStringLiteral("PrepareForReceipts"));
  }

  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& A) override {
    A = {};
    if (!CountersOffered) return No("GetLastReceiptAndZNumber");
    ++CounterCalls;
    if (Lock) CounterLockHeld.push_back(LockHeldElsewhere());
    bool readable = true;
    if (!CounterReads.empty()) {
      readable = CounterReads.front();
      CounterReads.pop_front();
    }
    if (!readable)
      return TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"),
                                          FiscalErrorCode::NoConnection,
                                          QStringLiteral("Nu exista conexiune."));
    A.LastReceiptNumber = NextBill;
    A.TotalDocumentCounter = NextBill + 1000;
    A.LastZReportNumber = LastZ;
    return TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
  }
  TFiscalOperationResult GetSerialNumber(QString& ASerial) override {
    ++SerialCalls;
    ASerial = ObjectSerial;
    return ObjectSerial.isEmpty() ? No("GetSerialNumber") : TFiscalOperationResult::Ok(QStringLiteral("GetSerialNumber"));
  }
  TFiscalOperationResult RefreshBasicInfo(TFiscalBasicInfo& AInfo) override {
    ++InfoCalls;
    AInfo = {};
    if (!InfoReadable) return No("RefreshBasicInfo");
    AInfo.SerialNumber = InfoSerial;
    return TFiscalOperationResult::Ok(QStringLiteral("RefreshBasicInfo"));
  }
  // Everything else is refused.
  QString GetDeviceName() override { return QStringLiteral("Fake"); }
  TFiscalDeviceKind GetDeviceKind() override { return TFiscalDeviceKind::fdkCeldra; }
};

// One PostProcess call.
struct TPostCall {
  QString Path;
  QString Key;
  TReceiptOutcome Outcome;
  TTakenFileRef File;
};

// Moves files into BonOK/BonERR like the real post-processing, and records.
class TRecordingPostProcessor : public IReceiptPostProcessor {
 public:
  explicit TRecordingPostProcessor(QString AScanFolder) : FScan(std::move(AScanFolder)) {}

  std::vector<TPostCall> Posts;
  std::vector<QString> Deleted;     // DeleteOldAnswers names
  std::vector<QString> Istoric;     // CopyToIstoric paths
  std::vector<QString> MoveTries;   // MoveToResultFolder paths
  std::vector<std::pair<QString, QString>> Refused;  // RefuseUnreadFile paths and reasons
  std::set<QString> Unmovable;      // names whose move fails
  std::vector<QString> OtherFilesKept;  // names other files stayed under at a move
  int EnsureCalls = 0;
  // Called after DeleteOldAnswers has recorded its name.
  std::function<void(const QString&)> OnDeleteOldAnswers;
  // The next ThrowOnPost PostProcess calls are recorded, then raise.
  int ThrowOnPost = 0;

  void EnsureFolders() override {
    ++EnsureCalls;
    for (const char* sub : {"", "BonOK", "BonERR", "BonANSWER"})
      QDir().mkpath(QDir(FScan).filePath(QString::fromLatin1(sub)));
  }
  void PostProcess(const TTakenFileRef& AFile, const QString& AKey, const TReceiptOutcome& AOutcome,
                   TSentReceiptsJournal& AJournal, QString& ALastMoveRetryKey) override {
    const QString& APath = AFile.Path;
    Posts.push_back({APath, AKey, AOutcome, AFile});
    if (ThrowOnPost > 0) {
      --ThrowOnPost;
      throw std::runtime_error("Could not create folder \"BonOK\"");
    }
    const QString name = QFileInfo(APath).fileName();
    // As the real one: a printed receipt's numbers are kept with its state,
    // and the marks that it is answered and placed.
    TSentReceiptData data;
    if (AOutcome.Ok && !AOutcome.PreparedAnswer)
      data.Printed = TSentReceiptPrinted{AOutcome.LastBill, AOutcome.BillCount, AOutcome.Z,
                                         AOutcome.FiscalPrinted};
    data.Answered = true;
    data.Placed = true;
    data.Version = kSentReceiptsJournalVersion;
    AJournal.SetState(AKey, name,
                      AOutcome.Ok ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError,
                      data);
    Answered.insert(name);
    // As the real one: a file gone without a copy has nothing to move, and
    // one kept from its copy stays answered, not moved.
    if (AOutcome.FileGone && (AFile.CopyPath.isEmpty() || !QFileInfo(AFile.CopyPath).isFile())) return;
    QString dest;
    if (MoveToResultFolder(AFile, AOutcome.Ok, dest)) {
      if (!LastMoveArchived) AJournal.SetState(AKey, name, TSentReceiptState::srsMoved);
      CopyToIstoric(dest);
    } else {
      ALastMoveRetryKey = AKey;
    }
  }
  bool DeleteOldAnswers(const QString& AName) override {
    Deleted.push_back(AName);
    Answered.erase(AName);
    if (OnDeleteOldAnswers) OnDeleteOldAnswers(AName);
    return true;
  }
  // The identity-checked move of the real post-processing.
  bool MoveToResultFolder(const TTakenFileRef& AFile, bool AToOk, QString& ADest) override {
    MoveTries.push_back(AFile.Path);
    const QString name = QFileInfo(AFile.Path).fileName();
    ADest = QDir(FScan).filePath((AToOk ? QStringLiteral("BonOK/") : QStringLiteral("BonERR/")) + name);
    LastMoveArchived = false;
    if (Unmovable.count(name)) return false;
    const TTakenMoveResult moved = MoveTakenFile(AFile, ADest);
    if (moved.OtherFileFound) OtherFilesKept.push_back(moved.OtherFileName);
    LastMoveArchived = moved.Outcome == TTakenMoveOutcome::tmoArchived;
    return moved.Outcome != TTakenMoveOutcome::tmoFailed;
  }
  bool LastMoveArchived = false;
  void CopyToIstoric(const QString& APath) override { Istoric.push_back(APath); }
  // The entry renamed into "BonERR", as the real post-processing does.
  bool RefuseUnreadFile(const QString& APath, const QString& AReason) override {
    Refused.push_back({APath, AReason});
    const QString name = QFileInfo(APath).fileName();
    QDir().mkpath(QDir(FScan).filePath(QStringLiteral("BonERR")));
    return !Unmovable.count(name) &&
           ::rename(QFile::encodeName(APath).constData(),
                    QFile::encodeName(QDir(FScan).filePath(QStringLiteral("BonERR/") + name))
                        .constData()) == 0;
  }
  // Moved by its bytes, as the real post-processing does.
  bool RefuseUndecodableFile(const QByteArray& ANativeName, const QString& AReason) override {
    Refused.push_back({QFile::decodeName(ANativeName), AReason});
    const QByteArray scan = QFile::encodeName(FScan);
    QDir().mkpath(QDir(FScan).filePath(QStringLiteral("BonERR")));
    return ::rename((scan + '/' + ANativeName).constData(),
                    (scan + "/BonERR/" + ANativeName).constData()) == 0;
  }
  bool AnswersMissing(const QString& AName) override {
    return Answered.count(AName) == 0;
  }
  std::set<QString> Answered;  // names PostProcess answered

  // Calls whose outcome came with prepared card texts.
  const TPostCall* Last() const { return Posts.empty() ? nullptr : &Posts.back(); }

 private:
  QString FScan;
};

struct THistoryLine {
  QString Text;
  TLogLevel Level;
  QString Attachment;
};

class TRecordingHistory : public IHistorySink {
 public:
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) override {
    std::lock_guard lock(FMutex);
    Lines.push_back({S, ALevel, AAttachment});
  }
  int Count(const QString& AText) const {
    std::lock_guard lock(FMutex);
    int n = 0;
    for (const auto& l : Lines) n += l.Text == AText ? 1 : 0;
    return n;
  }
  int CountStartingWith(const QString& AText) const {
    std::lock_guard lock(FMutex);
    int n = 0;
    for (const auto& l : Lines) n += l.Text.startsWith(AText) ? 1 : 0;
    return n;
  }
  std::vector<THistoryLine> Lines;

 private:
  mutable std::mutex FMutex;
};

struct TToast {
  QString FileName, Title, Text;
  int Severity = 0;
  int DisplayMs = 0;
};

class TRecordingToasts : public IToastSink {
 public:
  void Show(const QString& AFileName, const QString& ATitle, const QString& AText, int ASeverity,
            int ADisplayTimeMs) override {
    Toasts.push_back({AFileName, ATitle, AText, ASeverity, ADisplayTimeMs});
    if (OnShown) OnShown(Toasts.back());
  }
  // Called with each toast as it is shown (when set).
  std::function<void(const TToast&)> OnShown;
  // The first toast with that title; null when there is none.
  const TToast* WithTitle(const QString& ATitle) const {
    for (const TToast& toast : Toasts)
      if (toast.Title == ATitle) return &toast;
    return nullptr;
  }
  std::vector<TToast> Toasts;
};

// Every report the main page is told, in order.
class TToldReports final : public IIntakeStateSink {
 public:
  void State(TIntakeState, const QString&) override {}
  void Report(const TIntakeReport& AReport) override { Told.push_back(AReport); }
  std::vector<TIntakeReport> Told;
};

// Records the waits; waits for nothing unless RealSleeps is set. Its clock
// (ClockMs) moves only by the waits, as far as each one asks.
class TRecordingWaits : public IScanWaits {
 public:
  bool RealSleeps = false;
  std::function<void(std::uint32_t)> OnSleep;
  // Called whenever the clock has moved on (a sleep or a wait).
  std::function<void()> OnClock;
  std::vector<std::uint32_t> Sleeps;
  std::vector<std::uint32_t> Interruptible;
  std::int64_t ClockMs = 0;

  void Sleep(std::uint32_t AMs) override {
    Sleeps.push_back(AMs);
    ClockMs += AMs;
    if (OnClock) OnClock();
    if (OnSleep) OnSleep(AMs);
    if (RealSleeps) std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
  }
  void WaitInterruptible(std::uint32_t AMs, const std::atomic<bool>&) override {
    Interruptible.push_back(AMs);
    ClockMs += AMs;
    if (OnClock) OnClock();
  }
  std::int64_t NowMs() override { return ClockMs; }
  // The wall clock: WallBaseMs, moved on with ClockMs.
  std::int64_t WallBaseMs = 1772694489000;
  std::int64_t WallMs() override { return WallBaseMs + ClockMs; }
};

// The inotify watch whose pauses only read what is queued, so that passes
// run one by one.
class TNoPauseWatch final : public IScanFolderWatch {
 public:
  IScanFolderWatchPtr Inner = MakeInotifyScanFolderWatch();
  bool Watch(const QString& AFolder, const QStringList& AMasks) override {
    return Inner->Watch(AFolder, AMasks);
  }
  void BeginListing() override { Inner->BeginListing(); }
  TNameEvents Events(const QString& AName) override { return Inner->Events(AName); }
  void Doubt(const QString& AName) override { Inner->Doubt(AName); }
  bool Wait(std::uint32_t) override { return Inner->Wait(0); }
  void Wake() override { Inner->Wake(); }
};

// The inotify watch whose pause between passes passes on the program's
// clock (the scan's waits) instead of waiting.
class TClockedWatch final : public IScanFolderWatch {
 public:
  explicit TClockedWatch(std::shared_ptr<TRecordingWaits> AWaits) : FWaits(std::move(AWaits)) {}
  bool Watch(const QString& AFolder, const QStringList& AMasks) override { return FInner.Watch(AFolder, AMasks); }
  void BeginListing() override { FInner.BeginListing(); }
  TNameEvents Events(const QString& AName) override { return FInner.Events(AName); }
  void Doubt(const QString& AName) override { FInner.Doubt(AName); }
  bool Wait(std::uint32_t AMs) override {
    FWaits->Sleep(AMs);
    return FInner.Wait(0);
  }
  void Wake() override { FInner.Wake(); }

 private:
  std::shared_ptr<TRecordingWaits> FWaits;
  TNoPauseWatch FInner;
};

}  // namespace scantest
