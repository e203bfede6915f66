#include "app/services/online/u_vornak_online_file_queue.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/native_path.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---- Journal-reading suspension -------------------------------------------

std::atomic<int> GSuspendCount{0};

// Created on first use and never destroyed, so threads still running at
// exit can use them.
std::mutex& ReaderLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::shared_ptr<IFiscalBackgroundEJRead>& CurrentReader() {
  static auto* reader = new std::shared_ptr<IFiscalBackgroundEJRead>;
  return *reader;
}

// ---- Queue ----------------------------------------------------------------

constexpr int kRangeSize = 30;
constexpr int kMaxCatchUpDocs = 200;
constexpr int kPauseBetweenRangesMs = 3000;
constexpr int kDefaultMaxRangeFiles = 3;
constexpr int kDefaultRereadAttempts = 3;

const QString kNoSerial = QStringLiteral("No connected cash register serial number.");
const QString kNoLock = QStringLiteral("Cash register lock is not assigned.");
const QString kDeviceAccessSuspended =
    QStringLiteral("Acces la casa suspendat (auto-detectare / test conexiune in curs).");
const QString kReadStopped = QString::fromUtf8("Citirea jurnalului oprită: bon în procesare.");
const QString kReadPostponed = QString::fromUtf8("Citirea jurnalului amânată: bon în procesare.");
const QString kAllPrepared = QStringLiteral("Toate documentele sunt deja pregatite.");

void Log(const QString& ASubject, const QString& AMessage, TAppLogLevel ALevel = alInfo) {
  AppLog(ASubject, AMessage, acOnline, ALevel);
}

QString BoolText(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

bool ExistsAsFile(const QString& APath) {
  struct stat st {};
  return ::stat(Native(APath).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Creates the folder and its parents; a failure raises EOSError.
void ForceFolder(const QString& AFolder) {
  if (QDir().mkpath(AFolder)) return;
  struct stat st {};
  const int error = ::stat(Native(AFolder).constData(), &st) == 0 ? ENOTDIR : errno;
  throw EOSError(error ? error : EIO, AFolder);
}

// Flushes a folder's entries to disk; folders that cannot be flushed are
// left as they are.
void SyncFolder(const QString& AFolder) {
  const int fd = ::open(Native(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the text as UTF-8 with a byte-order mark into a fresh file
// (WriteThroughFreshFile: never through whatever lay under the name)
// ATemporary, flushed to disk, and, when AFinalName is given, renames it
// over that name in the same folder and flushes the folder. Returns the
// temporary's path (another, random one when its name kept being taken);
// a failure raises EOSError and leaves no temporary file.
QString WriteTextFile(const QString& ATemporary, const QString& AText, const QString& AFinalName = QString()) {
  const QFileInfo temporary(ATemporary);
  const QByteArray folder = Native(temporary.path());
  const platform::TFreshWrite write =
      WriteThroughFreshFile(folder, Native(temporary.fileName()), Native(AFinalName),
                            QByteArray("\xEF\xBB\xBF") + AText.toUtf8(), 0644,
                            platform::fwDurable | platform::fwRemoveOnFailure);
  if (!write.Ok()) throw EOSError(write.Error, QFile::decodeName(write.FailedPath.c_str()));
  return QDir(temporary.path()).filePath(QFile::decodeName(write.Temporary.c_str()));
}

void DeleteIgnoringFailure(const QString& APath) { ::unlink(Native(APath).constData()); }

// The text after its first line: everything up to the first CR or LF, and
// the CRs and LFs that follow it, go.
QString TextAfterFirstLine(const QString& AText) {
  qsizetype i = 0;
  while (i < AText.size() && AText[i] != QLatin1Char('\r') && AText[i] != QLatin1Char('\n')) ++i;
  while (i < AText.size() && (AText[i] == QLatin1Char('\r') || AText[i] == QLatin1Char('\n'))) ++i;
  return AText.mid(i);
}

QString RangeBaseName(int AStartDoc, int AStopDoc) {
  return QString::asprintf("range_%.10d_%.10d", AStartDoc, AStopDoc);
}

// Seconds to wait after the n-th consecutive failed range read: 15 doubled
// for each earlier failure, at most five times, never above 300.
int RetryDelaySeconds(int AFailCount) {
  const int doublings = std::clamp(AFailCount - 1, 0, 5);
  return std::min(15 << doublings, 300);
}

// Begins a background read and registers it for the suspension; ends both
// on every way out.
class TBackgroundReadScope {
 public:
  explicit TBackgroundReadScope(std::shared_ptr<IFiscalBackgroundEJRead> AReader)
      : FReader(std::move(AReader)) {
    if (!FReader) return;
    FReader->BeginBackgroundEJRead();
    TVornakOnlineFileQueue::SetBackgroundReader(FReader);
  }
  ~TBackgroundReadScope() {
    if (!FReader) return;
    TVornakOnlineFileQueue::ClearBackgroundReader();
    FReader->EndBackgroundEJRead();
  }
  TBackgroundReadScope(const TBackgroundReadScope&) = delete;
  TBackgroundReadScope& operator=(const TBackgroundReadScope&) = delete;

 private:
  std::shared_ptr<IFiscalBackgroundEJRead> FReader;
};

// Marks a synchronisation as running for its lifetime.
class TRunningMark {
 public:
  explicit TRunningMark(std::atomic<int>& AFlag) : FFlag(AFlag) {}
  bool Take() {
    int expected = 0;
    FTaken = FFlag.compare_exchange_strong(expected, 1);
    return FTaken;
  }
  ~TRunningMark() {
    if (FTaken) FFlag.store(0);
  }
  TRunningMark(const TRunningMark&) = delete;
  TRunningMark& operator=(const TRunningMark&) = delete;

 private:
  std::atomic<int>& FFlag;
  bool FTaken = false;
};

// " StartDoc=<a> StopDoc=<b>" (file paths go before it as they are, so no
// character of theirs is read as a placeholder).
QString DocRange(int AStartDoc, int AStopDoc) {
  return QStringLiteral(" StartDoc=%1 StopDoc=%2").arg(AStartDoc).arg(AStopDoc);
}

QString ErrorText(const std::exception& AError) { return QString::fromUtf8(AError.what()); }

}  // namespace

// ---------------------------------------------------------------------------
// Journal-reading suspension
// ---------------------------------------------------------------------------

void TVornakOnlineFileQueue::SuspendEJReading() {
  GSuspendCount.fetch_add(1);
  std::lock_guard lock(ReaderLock());
  if (CurrentReader()) CurrentReader()->RequestEJReadYield();
}

void TVornakOnlineFileQueue::ResumeEJReading() {
  int value = GSuspendCount.load();
  // Never below 0, whatever the interleaving.
  while (!GSuspendCount.compare_exchange_weak(value, value > 0 ? value - 1 : 0)) {
  }
}

bool TVornakOnlineFileQueue::EJReadingSuspended() { return GSuspendCount.load() > 0; }

int TVornakOnlineFileQueue::EJReadingSuspendCount() { return GSuspendCount.load(); }

void TVornakOnlineFileQueue::SetBackgroundReader(std::shared_ptr<IFiscalBackgroundEJRead> AReader) {
  std::lock_guard lock(ReaderLock());
  CurrentReader() = std::move(AReader);
}

void TVornakOnlineFileQueue::ClearBackgroundReader() {
  std::lock_guard lock(ReaderLock());
  CurrentReader().reset();
}

// ---------------------------------------------------------------------------
// Names and folders
// ---------------------------------------------------------------------------

QString TVornakOnlineFileQueue::DefaultBasePath() {
  const QString program =
      QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder().string()));
  return QDir(program).filePath(QStringLiteral("VornakOnline/Storage"));
}

QString TVornakOnlineFileQueue::SanitizeSerialNumber(const QString& ASerialNumber) {
  QString out;
  for (QChar c : TrimLow(ASerialNumber)) {
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
        u == u'-' || u == u'_')
      out += c.toUpper();
  }
  return out;
}

bool TVornakOnlineFileQueue::TryParseRangeFileName(const QString& AFilePath, int& AStartDoc,
                                                   int& AStopDoc) {
  AStartDoc = 0;
  AStopDoc = 0;
  QString name = QFileInfo(AFilePath).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() != 27 || !name.startsWith(QLatin1String("range_")) ||
      name[16] != QLatin1Char('_'))
    return false;
  const auto number = [](QStringView AText, int& AValue) {
    for (QChar c : AText)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    AValue = AText.toInt(&ok);
    return ok;
  };
  int first = 0;
  int last = 0;
  if (!number(QStringView(name).mid(6, 10), first) || !number(QStringView(name).mid(17, 10), last))
    return false;
  if (first <= 0 || last < first) return false;
  AStartDoc = first;
  AStopDoc = last;
  return true;
}

TVornakOnlineFileQueue::TVornakOnlineFileQueue() : TVornakOnlineFileQueue(DefaultBasePath()) {}

TVornakOnlineFileQueue::TVornakOnlineFileQueue(const QString& ABasePath) {
  FBasePath = TrimLow(ABasePath);
  if (!FBasePath.endsWith(QLatin1Char('/'))) FBasePath += QLatin1Char('/');
  ForceFolder(FBasePath);
}

void TVornakOnlineFileQueue::SetHooks(THooks AHooks) {
  std::lock_guard lock(FLock);
  FHooks = std::move(AHooks);
}

QString TVornakOnlineFileQueue::ConnectedSerialNumber() const {
  std::lock_guard lock(FLock);
  return FConnectedSerialNumber;
}

void TVornakOnlineFileQueue::SetConnectedSerialNumber(const QString& ASerialNumber) {
  const QString serial = SanitizeSerialNumber(ASerialNumber);
  {
    std::lock_guard lock(FLock);
    if (serial == FConnectedSerialNumber) return;
    FConnectedSerialNumber = serial;
  }
  Log(QStringLiteral("Queue device changed"), QStringLiteral("ConnectedSerialNumber=") + serial);
  FIsLocalEJSynced = false;
  FLastCashRegisterDocNo = 0;
  FLastLocalDocNo = 0;
  if (serial.isEmpty()) return;
  // A folder that cannot be made now is reported by the next member that
  // needs it.
  try {
    ForceFolder(ToSendFolder(serial));
    ForceFolder(SentFolder(serial));
  } catch (const std::exception&) {
  }
}

bool TVornakOnlineFileQueue::HasConnectedSerial() const {
  std::lock_guard lock(FLock);
  return !FConnectedSerialNumber.isEmpty();
}

TCashRegisterLock* TVornakOnlineFileQueue::CashRegisterLock() const {
  std::lock_guard lock(FLock);
  return FCashRegisterLock;
}

void TVornakOnlineFileQueue::SetCashRegisterLock(TCashRegisterLock* ALock) {
  std::lock_guard lock(FLock);
  FCashRegisterLock = ALock;
}

IFiscalDevicePtr TVornakOnlineFileQueue::FiscalDevice() const {
  std::lock_guard lock(FLock);
  return FFiscalDevice;
}

void TVornakOnlineFileQueue::SetFiscalDevice(IFiscalDevicePtr ADevice) {
  std::lock_guard lock(FLock);
  FFiscalDevice = std::move(ADevice);
}

TVornakLocalEJSyncProgressEvent TVornakOnlineFileQueue::OnSyncProgress() const {
  std::lock_guard lock(FLock);
  return FOnSyncProgress;
}

void TVornakOnlineFileQueue::SetOnSyncProgress(TVornakLocalEJSyncProgressEvent AHandler) {
  std::lock_guard lock(FLock);
  FOnSyncProgress = std::move(AHandler);
}

int TVornakOnlineFileQueue::ReadFailCount() const {
  std::lock_guard lock(FLock);
  return FReadFailCount;
}

QDateTime TVornakOnlineFileQueue::ReadRetryAfter() const {
  std::lock_guard lock(FLock);
  return FReadRetryAfter;
}

QString TVornakOnlineFileQueue::ToSendFolder(const QString& ASerial) const {
  return FBasePath + ASerial + QStringLiteral("/ToSend/");
}

QString TVornakOnlineFileQueue::SentFolder(const QString& ASerial) const {
  return FBasePath + ASerial + QStringLiteral("/Sent/");
}

QString TVornakOnlineFileQueue::EnsureFolders() {
  const QString serial = ConnectedSerialNumber();
  if (serial.isEmpty()) throw EVornakQueueError(kNoSerial);
  ForceFolder(ToSendFolder(serial));
  ForceFolder(SentFolder(serial));
  return serial;
}

QString TVornakOnlineFileQueue::RangeToSendFilePath(int AStartDoc, int AStopDoc) {
  return ToSendFolder(EnsureFolders()) + RangeBaseName(AStartDoc, AStopDoc) + QStringLiteral(".txt");
}

QString TVornakOnlineFileQueue::RangeSentFilePath(int AStartDoc, int AStopDoc) {
  return SentFolder(EnsureFolders()) + RangeBaseName(AStartDoc, AStopDoc) + QStringLiteral(".txt");
}

QString TVornakOnlineFileQueue::RangeTempFilePath(int AStartDoc, int AStopDoc) {
  return ToSendFolder(EnsureFolders()) + RangeBaseName(AStartDoc, AStopDoc) + QStringLiteral(".tmp");
}

bool TVornakOnlineFileQueue::RangeAlreadyStored(int AStartDoc, int AStopDoc) {
  return ExistsAsFile(RangeToSendFilePath(AStartDoc, AStopDoc)) ||
         ExistsAsFile(RangeSentFilePath(AStartDoc, AStopDoc));
}

int TVornakOnlineFileQueue::HighestStoredDocNo(const QString& ASerial) const {
  int highest = 0;
  for (const QString& folder : {ToSendFolder(ASerial), SentFolder(ASerial)}) {
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("range_*.txt")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
      int first = 0;
      int last = 0;
      if (TryParseRangeFileName(name, first, last)) highest = std::max(highest, last);
    }
  }
  return highest;
}

void TVornakOnlineFileQueue::RecomputeSynced() {
  const int device = FLastCashRegisterDocNo;
  FIsLocalEJSynced = device > 0 && FLastLocalDocNo >= device;
}

QDateTime TVornakOnlineFileQueue::Now() const {
  std::function<QDateTime()> clock;
  {
    std::lock_guard lock(FLock);
    clock = FHooks.Clock;
  }
  return clock ? clock() : QDateTime::currentDateTime();
}

void TVornakOnlineFileQueue::Progress(int ACurrent, int ATotal, const QString& AText) {
  const TVornakLocalEJSyncProgressEvent handler = OnSyncProgress();
  if (!handler) return;
  const int current = std::max(ACurrent, 0);
  const int total = std::max({ATotal, 0, current});
  handler(this, current, total, AText);
}

// ---------------------------------------------------------------------------
// Range files
// ---------------------------------------------------------------------------

void TVornakOnlineFileQueue::SaveRange(int AStartDoc, int AStopDoc, const QString& ARangeText) {
  // One serial for every path of this range, even if the device changes
  // meanwhile.
  const QString serial = EnsureFolders();
  if (AStartDoc <= 0) throw EVornakQueueError(QStringLiteral("Invalid start document number."));
  if (AStopDoc <= 0) throw EVornakQueueError(QStringLiteral("Invalid stop document number."));
  if (AStopDoc < AStartDoc) throw EVornakQueueError(QStringLiteral("Invalid document range."));
  if (TrimLow(ARangeText).isEmpty())
    throw EVornakQueueError(QStringLiteral("Cannot save empty fiscal EJ range."));
  const QString base = RangeBaseName(AStartDoc, AStopDoc);
  const QString final = ToSendFolder(serial) + base + QStringLiteral(".txt");
  if (ExistsAsFile(final) || ExistsAsFile(SentFolder(serial) + base + QStringLiteral(".txt"))) return;

  const QString temp = WriteTextFile(ToSendFolder(serial) + base + QStringLiteral(".tmp"), ARangeText);
  std::function<void()> beforeMove;
  {
    std::lock_guard lock(FLock);
    beforeMove = FHooks.BeforeRangeMove;
  }
  if (beforeMove) beforeMove();
  if (ExistsAsFile(final)) {
    DeleteIgnoringFailure(temp);
    return;
  }
  if (!MoveFileNoReplace(Native(temp).constData(), Native(final).constData())) {
    const int error = errno;
    DeleteIgnoringFailure(temp);
    // The range appeared between the check and the move: it stays as it is.
    if (error == EEXIST) return;
    throw EOSError(error, final);
  }
  SyncFolder(QFileInfo(final).path());
  Log(QStringLiteral("Local EJ range saved"),
      QStringLiteral("File=") + final + DocRange(AStartDoc, AStopDoc));
  int local = FLastLocalDocNo;
  while (AStopDoc > local && !FLastLocalDocNo.compare_exchange_weak(local, AStopDoc)) {
  }
  RecomputeSynced();
}

QStringList TVornakOnlineFileQueue::GetPendingRangeFiles() {
  const QString folder = ToSendFolder(EnsureFolders());
  QStringList files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) files << folder + name;
  std::sort(files.begin(), files.end());
  return files;
}

void TVornakOnlineFileQueue::MarkAsSent(const QString& AFilePath) {
  const QString sent = SentFolder(EnsureFolders());
  if (!ExistsAsFile(AFilePath)) return;
  const QString target = sent + QFileInfo(AFilePath).fileName();
  if (ExistsAsFile(target)) {
    if (::unlink(Native(AFilePath).constData()) != 0) throw EOSError(errno, AFilePath);
    Log(QStringLiteral("Local EJ range already sent"),
        QStringLiteral("Deleting duplicate pending file: ") + AFilePath);
    return;
  }
  if (!MoveFileNoReplace(Native(AFilePath).constData(), Native(target).constData()))
    throw EOSError(errno, AFilePath);
  SyncFolder(sent);
  Log(QStringLiteral("Local EJ range marked sent"),
      QStringLiteral("From=%1\r\nTo=%2").arg(AFilePath, target));
}

// ---------------------------------------------------------------------------
// Device reads
// ---------------------------------------------------------------------------

TVornakOnlineFileQueue::TRangeRead TVornakOnlineFileQueue::ReadRangeText(int AStartDoc,
                                                                        int AStopDoc) {
  TRangeRead r;
  TCashRegisterLock* lock = CashRegisterLock();
  const IFiscalDevicePtr device = FiscalDevice();
  if (!lock) {
    r.Error = kNoLock;
    return r;
  }
  if (!device) {
    r.Error = kFiscalDeviceNotAssigned;
    return r;
  }
  {
    std::lock_guard held(*lock);
    if (IsDeviceAccessSuspended()) {
      r.Error = kDeviceAccessSuspended;
      return r;
    }
    // Registered before the suspension is checked: a suspension after the
    // check reaches the running read as a yield request.
    TBackgroundReadScope reading(std::dynamic_pointer_cast<IFiscalBackgroundEJRead>(device));
    if (EJReadingSuspended()) {
      r.Preempted = true;
      r.Error = kReadStopped;
    } else {
      TFiscalOperationResult result;
      try {
        result = device->ReportEJByZBillNum(AStartDoc, AStopDoc, true, true, true, false, r.Text);
      } catch (...) {
        result = FiscalResultFromException(QStringLiteral("ReportEJByZBillNum"),
                                           std::current_exception());
      }
      if (result.Success) {
        r.Ok = true;
        r.Error = result.ErrorMessage;
      } else if (result.ErrorCode == FiscalErrorCode::Cancelled && EJReadingSuspended()) {
        r.Preempted = true;
        r.Error = kReadStopped;
      } else {
        r.Error = result.ErrorMessage;
      }
    }
  }
  if (r.Ok && !r.Error.isEmpty()) {
    Log(QStringLiteral("Local EJ range documents recovered / skipped"),
        QStringLiteral("StartDoc=%1 StopDoc=%2 %3").arg(AStartDoc).arg(AStopDoc).arg(r.Error),
        alWarning);
    r.Error.clear();
  }
  return r;
}

bool TVornakOnlineFileQueue::ReadLastDocNo(int& ADocNo, QString& AError) {
  ADocNo = 0;
  AError.clear();
  TCashRegisterLock* lock = CashRegisterLock();
  const IFiscalDevicePtr device = FiscalDevice();
  if (!lock) {
    AError = kNoLock;
    return false;
  }
  if (!device) {
    AError = kFiscalDeviceNotAssigned;
    return false;
  }
  std::lock_guard held(*lock);
  if (IsDeviceAccessSuspended()) {
    AError = kDeviceAccessSuspended;
    return false;
  }
  TFiscalLastReceiptInfo info;
  TFiscalOperationResult result;
  try {
    result = device->GetLastReceiptAndZNumber(info);
  } catch (...) {
    result = FiscalResultFromException(QStringLiteral("GetLastReceiptAndZNumber"),
                                       std::current_exception());
  }
  if (!result.Success) {
    AError = result.ErrorMessage;
    return false;
  }
  ADocNo = info.TotalDocumentCounter;
  return true;
}

// ---------------------------------------------------------------------------
// Synchronisation
// ---------------------------------------------------------------------------

bool TVornakOnlineFileQueue::SynchronizeLocalEJBatch(int AMaxRangeFiles, int& ACreatedFileCount,
                                                     bool& AHasMore, QString& AErrorMessage) {
  ACreatedFileCount = 0;
  AHasMore = false;
  AErrorMessage.clear();
  TRunningMark running(FIsSynchronizingLocalEJ);
  if (!running.Take()) {
    AErrorMessage = QStringLiteral("Local EJ synchronization is already running.");
    Log(QStringLiteral("Local EJ batch sync skipped"), AErrorMessage);
    return false;
  }
  const int maxRangeFiles = AMaxRangeFiles < 1 ? kDefaultMaxRangeFiles : AMaxRangeFiles;
  Log(QStringLiteral("Local EJ batch sync started"),
      QStringLiteral("MaxRangeFiles=%1 Serial=%2").arg(maxRangeFiles).arg(ConnectedSerialNumber()));

  if (!HasConnectedSerial() || !CashRegisterLock()) {
    AErrorMessage = HasConnectedSerial() ? kNoLock : kNoSerial;
    Log(QStringLiteral("Local EJ batch sync error"), AErrorMessage, alError);
    return false;
  }
  const QString serial = EnsureFolders();
  FLastReadPreempted = false;

  if (EJReadingSuspended()) {
    FLastReadPreempted = true;
    AErrorMessage = kReadPostponed;
    return false;
  }

  {
    const QDateTime now = Now();
    std::lock_guard lock(FLock);
    if (FReadRetryAfter.isValid() && now < FReadRetryAfter) {
      FIsLocalEJSynced = false;
      AErrorMessage = QString::fromUtf8("%1 Următoarea încercare la %2.")
                          .arg(FReadRetryError, FReadRetryAfter.toString(QStringLiteral("HH:mm:ss")));
      return false;
    }
  }

  int device = 0;
  if (!ReadLastDocNo(device, AErrorMessage)) {
    FIsLocalEJSynced = false;
    Log(QStringLiteral("Local EJ batch sync cash register error"), AErrorMessage);
    return false;
  }

  FLastCashRegisterDocNo = device;
  int local = HighestStoredDocNo(serial);
  int gap = std::max(device - local, 0);
  if (gap > kMaxCatchUpDocs) {
    // Older documents are never fetched.
    local = device - kMaxCatchUpDocs;
    gap = kMaxCatchUpDocs;
  }
  FLastLocalDocNo = local;
  RecomputeSynced();

  if (device <= 0) {
    FIsLocalEJSynced = true;
    Progress(0, 0, kAllPrepared);
    Log(QStringLiteral("Local EJ batch sync complete"), QStringLiteral("Cash register has no documents."));
    return true;
  }
  if (FIsLocalEJSynced) {
    Progress(0, 0, kAllPrepared);
    Log(QStringLiteral("Local EJ batch sync complete"),
        QStringLiteral("Already synced. LocalLastDocNo=%1 CashRegisterLastDocNo=%2")
            .arg(FLastLocalDocNo.load())
            .arg(device));
    return true;
  }

  Progress(0, gap, QStringLiteral("Se pregatesc documentele pentru trimitere..."));
  int start = local + 1;
  for (;;) {
    if (start > device || ACreatedFileCount >= maxRangeFiles) {
      FLastLocalDocNo = HighestStoredDocNo(serial);
      RecomputeSynced();
      AHasMore = !FIsLocalEJSynced;
      Log(QStringLiteral("Local EJ batch sync finished"),
          QStringLiteral("CreatedFileCount=%1 HasMore=%2 LocalLastDocNo=%3 CashRegisterLastDocNo=%4 "
                         "IsSynced=%5")
              .arg(ACreatedFileCount)
              .arg(BoolText(AHasMore))
              .arg(FLastLocalDocNo.load())
              .arg(device)
              .arg(BoolText(FIsLocalEJSynced)));
      return true;
    }
    const int stop = std::min(start + kRangeSize - 1, device);
    Log(QStringLiteral("Local EJ range read started"),
        QStringLiteral("StartDoc=%1 StopDoc=%2").arg(start).arg(stop));

    const TRangeRead read = ReadRangeText(start, stop);
    if (!read.Ok) {
      FIsLocalEJSynced = false;
      AErrorMessage = read.Error;
      if (read.Preempted) {
        FLastReadPreempted = true;
        Log(QStringLiteral("Local EJ range read interrupted"),
            QStringLiteral("StartDoc=%1 StopDoc=%2 %3").arg(start).arg(stop).arg(read.Error));
      } else {
        const QDateTime now = Now();
        {
          std::lock_guard lock(FLock);
          ++FReadFailCount;
          FReadRetryError = read.Error;
          FReadRetryAfter = now.addSecs(RetryDelaySeconds(FReadFailCount));
        }
        Log(QStringLiteral("Local EJ range read error"),
            QStringLiteral("StartDoc=%1 StopDoc=%2 Error=%3").arg(start).arg(stop).arg(read.Error),
            alError);
      }
      return false;
    }
    if (TrimLow(read.Text).isEmpty()) {
      AErrorMessage = QStringLiteral("Cash register returned empty text for EJ range %1 - %2.")
                          .arg(start)
                          .arg(stop);
      FIsLocalEJSynced = false;
      Log(QStringLiteral("Local EJ range read empty response"), AErrorMessage);
      return false;
    }
    try {
      SaveRange(start, stop, read.Text);
    } catch (const std::exception& e) {
      AErrorMessage = ErrorText(e);
      FIsLocalEJSynced = false;
      Log(QStringLiteral("Local EJ range save error"),
          QStringLiteral("StartDoc=%1 StopDoc=%2 Error=%3").arg(start).arg(stop).arg(AErrorMessage));
      return false;
    }
    {
      std::lock_guard lock(FLock);
      FReadFailCount = 0;
      FReadRetryAfter = QDateTime();
    }
    ++ACreatedFileCount;
    FLastLocalDocNo = stop;
    RecomputeSynced();
    Progress(stop - local, gap,
             QStringLiteral("%1 din %2 documente pregatite").arg(stop - local).arg(gap));

    start = stop + 1;
    if (start <= device && ACreatedFileCount < maxRangeFiles) {
      std::function<void(int)> pause;
      {
        std::lock_guard lock(FLock);
        pause = FHooks.Pause;
      }
      if (pause)
        pause(kPauseBetweenRangesMs);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseBetweenRangesMs));
    }
  }
}

// ---------------------------------------------------------------------------
// Reread of a range the service called corrupt
// ---------------------------------------------------------------------------

bool TVornakOnlineFileQueue::RereadRangeForCorruptUpload(const QString& AFilePath,
                                                         int AMaxAttempts,
                                                         bool& AAttemptsExhausted,
                                                         QString& AErrorMessage) {
  EnsureFolders();
  const int maxAttempts = AMaxAttempts < 1 ? kDefaultRereadAttempts : AMaxAttempts;
  AAttemptsExhausted = false;
  AErrorMessage.clear();

  int start = 0;
  int stop = 0;
  if (!ExistsAsFile(AFilePath))
    AErrorMessage = QStringLiteral("Cannot reread corrupt upload because local file was not found.");
  else if (!TryParseRangeFileName(AFilePath, start, stop))
    AErrorMessage =
        QStringLiteral("Cannot reread corrupt upload because local file name has invalid range format.");
  if (!AErrorMessage.isEmpty()) {
    Log(QStringLiteral("Corrupt reread error"), AErrorMessage + QStringLiteral("\r\nFile=") + AFilePath,
        alError);
    return false;
  }

  Log(QStringLiteral("Corrupt reread started"),
      QStringLiteral("File=") + AFilePath + DocRange(start, stop) +
          QStringLiteral(" MaxAttempts=") + QString::number(maxAttempts));
  QString oldText;
  {
    const int fd = ::open(Native(AFilePath).constData(), O_RDONLY | O_CLOEXEC);
    QByteArray bytes;
    if (fd < 0 || !ReadAllAndClose(fd, bytes)) throw EOSError(errno, AFilePath);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    oldText = QString::fromUtf8(bytes);
  }
  const QString oldBody = TextAfterFirstLine(oldText);

  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    const QString attemptText = QStringLiteral("File=") + AFilePath + DocRange(start, stop) +
                                QStringLiteral(" Attempt=") + QString::number(attempt);
    Log(QStringLiteral("Corrupt reread attempt"), attemptText);
    const TRangeRead read = ReadRangeText(start, stop);
    if (!read.Ok) {
      AErrorMessage = read.Error;
      Log(QStringLiteral("Corrupt reread cash register error"), AErrorMessage,
          read.Preempted ? alInfo : alError);
      return false;
    }
    if (TrimLow(read.Text).isEmpty()) {
      AErrorMessage =
          QStringLiteral("Cash register returned empty text while rereading corrupt EJ range %1 - %2.")
              .arg(start)
              .arg(stop);
      Log(QStringLiteral("Corrupt reread empty response"), AErrorMessage);
      return false;
    }
    if (TextAfterFirstLine(read.Text) != oldBody) {
      try {
        const QFileInfo file(AFilePath);
        WriteTextFile(file.dir().filePath(QFileInfo(RangeTempFilePath(start, stop)).fileName()), read.Text,
                      file.fileName());
      } catch (const std::exception& e) {
        AErrorMessage = ErrorText(e);
        Log(QStringLiteral("Corrupt reread replace error"), AErrorMessage);
        return false;
      }
      Log(QStringLiteral("Corrupt reread replaced file"), attemptText);
      return true;
    }
    Log(QStringLiteral("Corrupt reread unchanged content"), attemptText, alWarning);
  }
  AErrorMessage = QStringLiteral(
                      "Cash register did not return different content for corrupt EJ range %1 - "
                      "%2 after %3 attempts.")
                      .arg(start)
                      .arg(stop)
                      .arg(maxAttempts);
  AAttemptsExhausted = true;
  Log(QStringLiteral("Corrupt reread attempts exhausted"), AErrorMessage);
  return false;
}
