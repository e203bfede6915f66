#include "app/services/folder_scan_thread.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "platform/program_folder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

const QString kInterruptedReceiptText = QStringLiteral(
    "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta (posibila cadere de "
    "tensiune, crash sau oprire driver). Bonul NU a fost retrimis. Verificati pe casa de marcat "
    "daca a fost emis.");

// ---------------------------------------------------------------------------
// Masks
// ---------------------------------------------------------------------------

// "*" any run, "?" one character; both texts already lower case.
bool WildcardMatch(const QString& AMask, const QString& AName) {
  qsizetype m = 0, n = 0, star = -1, mark = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && (AMask[m] == QLatin1Char('?') || AMask[m] == AName[n])) {
      ++m;
      ++n;
    } else if (m < AMask.size() && AMask[m] == QLatin1Char('*')) {
      star = m++;
      mark = n;
    } else if (star >= 0) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == QLatin1Char('*')) ++m;
  return m == AMask.size();
}

// ---------------------------------------------------------------------------
// Taking a file
// ---------------------------------------------------------------------------

// A lease break is signalled with SIGIO, whose default action ends the
// process: ignore it unless someone has installed a handler.
void GuardAgainstLeaseSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO)) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

TFileStamp StampOf(const struct stat& st) {
  TFileStamp s;
  s.Valid = true;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = st.st_size;
  s.MTimeSec = st.st_mtim.tv_sec;
  s.MTimeNsec = st.st_mtim.tv_nsec;
  return s;
}

TFileStamp FStatStamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return StampOf(st);
}

std::function<void(const QString&)>& FileHashedHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

QString ErrnoText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

// A failed open, stat or read: a passing condition (the file is being
// written, the system is short of descriptors or memory) is "in use", to be
// looked at again at once; anything else is a lasting reason, and the file
// must not hold up the ones behind it.
TFileKeyStatus FailedWith(int AError, QString& AReason) {
  switch (AError) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EBUSY:
    case ETXTBSY:
      return TFileKeyStatus::fksInUse;
    default:
      AReason = ErrnoText(AError);
      return TFileKeyStatus::fksUnreadable;
  }
}

class TFdCloser {
 public:
  explicit TFdCloser(int fd) : FFd(fd) {}
  ~TFdCloser() {
    if (FFd < 0) return;
    if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    ::close(FFd);
  }
  void SetLeased() { FLeased = true; }
  bool Leased() const { return FLeased; }
  void ReleaseLease() {
    if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    FLeased = false;
  }
  // Hands the descriptor (and its lease) over; nothing is closed.
  int Release(bool& ALeased) {
    ALeased = FLeased;
    FLeased = false;
    return std::exchange(FFd, -1);
  }

 private:
  int FFd;
  bool FLeased = false;
};

QString ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

class TRealScanWaits final : public IScanWaits {
 public:
  void Sleep(std::uint32_t AMs) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
  }
  void WaitInterruptible(std::uint32_t AMs, const std::atomic<bool>& ATerminated) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!ATerminated && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
};

class TLockHolder {
 public:
  explicit TLockHolder(TCashRegisterLock* ALock) : FLock(ALock) {
    if (FLock) FLock->Acquire();
  }
  ~TLockHolder() {
    if (FLock) FLock->Release();
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

 private:
  TCashRegisterLock* FLock;
};

}  // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

QStringList ParseMasks(const QString& AText) {
  QStringList masks;
  QString piece;
  auto flush = [&] {
    const QString p = piece.trimmed().toLower();
    piece.clear();
    if (p.isEmpty()) return;
    if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')))
      masks << p;
    else if (p.startsWith(QLatin1Char('.')))
      masks << QStringLiteral("*") + p;
    else
      masks << QStringLiteral("*.") + p;
  };
  for (const QChar c : AText) {
    if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('|') ||
        c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' '))
      flush();
    else
      piece += c;
  }
  flush();
  return masks;
}

bool MatchesMasks(const QStringList& AMasks, const QString& AFileName) {
  const QString name = AFileName.toLower();
  for (const QString& mask : AMasks)
    if (WildcardMatch(mask.toLower(), name)) return true;
  return false;
}

std::int64_t WindowsFileTime(std::int64_t ASeconds, std::int64_t ANanoseconds) {
  return (ASeconds + 11644473600LL) * 10000000LL + ANanoseconds / 100;
}

QString FormatFileKey(std::int64_t ASize, std::int64_t ALastWriteTicks,
                      std::int64_t ACreationTicks, const QString& AHexDigest) {
  return QStringLiteral("%1|%2|%3|%4")
      .arg(ASize)
      .arg(ALastWriteTicks)
      .arg(ACreationTicks)
      .arg(AHexDigest);
}

TFileStamp StatFileStamp(const QString& APath) {
  struct stat st {};
  if (::stat(QFile::encodeName(APath).constData(), &st) != 0) return {};
  return StampOf(st);
}

TTakenFile& TTakenFile::operator=(TTakenFile&& AOther) noexcept {
  if (this != &AOther) {
    Close();
    FFd = std::exchange(AOther.FFd, -1);
    FLeased = std::exchange(AOther.FLeased, false);
    FStamp = AOther.FStamp;
  }
  return *this;
}

bool TTakenFile::StillNames(const QString& APath) const {
  if (FFd < 0) return false;
  if (FLeased && ::fcntl(FFd, F_GETLEASE) != F_RDLCK) return false;
  const TFileStamp now = FStatStamp(FFd);
  return now.Valid && now == FStamp && StatFileStamp(APath) == FStamp;
}

void TTakenFile::Close() {
  if (FFd < 0) return;
  if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
  ::close(FFd);
  FFd = -1;
  FLeased = false;
}

TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, bool AUseLease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken) {
  return ComputeFileKey(APath, ABefore, TLeaseCall{AUseLease ? 0 : EINVAL}, AKey, AReason, ATaken);
}

TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, TLeaseCall ALease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken) {
  if (ATaken) ATaken->Close();
  AKey.clear();
  AReason.clear();
  const QByteArray encoded = QFile::encodeName(APath);
  const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat entry {};
    // A dangling link is there but can never be opened.
    if (error == ENOENT && ::lstat(encoded.constData(), &entry) != 0) return TFileKeyStatus::fksGone;
    return FailedWith(error, AReason);
  }
  TFdCloser closer(fd);

  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return FailedWith(errno, AReason);
  if (!S_ISREG(stx.stx_mode)) {
    AReason = QStringLiteral("nu este un fisier obisnuit");
    return TFileKeyStatus::fksUnreadable;
  }

  GuardAgainstLeaseSignal();
  int leaseError = ALease.FailWith;
  if (leaseError == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) leaseError = errno;
  if (leaseError == 0) {
    closer.SetLeased();
  } else if (leaseError != EACCES && leaseError != EINVAL) {
    // EAGAIN: someone has the file open for writing.
    return TFileKeyStatus::fksInUse;
  }
  // EACCES, EINVAL: no lease can be had; the stamps decide alone.

  const TFileStamp opened = FStatStamp(fd);
  if (!opened.Valid || !ABefore.Valid || !(opened == ABefore)) return TFileKeyStatus::fksInUse;

  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailedWith(errno, AReason);
    }
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer, n));
  }
  const TFileStamp hashed = FStatStamp(fd);
  if (FileHashedHook()) FileHashedHook()(APath);
  // A writer that opened the file while it was hashed waits for the lease
  // to go and then rewrites the file: its pending break shows as a lease
  // that is no longer a read lease.
  if (closer.Leased() && ::fcntl(fd, F_GETLEASE) != F_RDLCK) return TFileKeyStatus::fksInUse;
  if (!ATaken) closer.ReleaseLease();
  if (!(hashed == opened)) return TFileKeyStatus::fksInUse;

  const std::int64_t mtime = WindowsFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  const std::int64_t btime = (stx.stx_mask & STATX_BTIME)
                                 ? WindowsFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec)
                                 : 0;
  // The size and times of the descriptor agree with the stamps compared.
  if (static_cast<std::int64_t>(stx.stx_size) != opened.Size ||
      stx.stx_mtime.tv_sec != opened.MTimeSec || stx.stx_mtime.tv_nsec != opened.MTimeNsec)
    return TFileKeyStatus::fksInUse;
  AKey = FormatFileKey(static_cast<std::int64_t>(stx.stx_size), mtime, btime,
                       QString::fromLatin1(hash.result().toHex()));
  if (ATaken) {
    ATaken->FFd = closer.Release(ATaken->FLeased);
    ATaken->FStamp = hashed;
  }
  return TFileKeyStatus::fksOk;
}

void SetFileHashedHookForTests(std::function<void(const QString& APath)> AHook) {
  FileHashedHook() = std::move(AHook);
}

IScanWaitsPtr MakeRealScanWaits() { return std::make_shared<TRealScanWaits>(); }

// ---------------------------------------------------------------------------
// TFolderScanThread
// ---------------------------------------------------------------------------

namespace {

QString ProgramFolderText() {
  return QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder().string()));
}

QString FileNameOf(const QString& APath) { return QFileInfo(APath).fileName(); }

}  // namespace

TFolderScanThread::TFolderScanThread(TCashRegisterLock* ACrit, IFiscalDevicePtr ADevice,
                                     std::uint32_t AIntervalMs, const QString& AScanFolder,
                                     IHistorySinkPtr AOnLog, TFolderScanServices AServices)
    : FIntervalMs(AIntervalMs),
      FOnLog(std::move(AOnLog)),
      FCrit(ACrit),
      FFiscalDevice(std::move(ADevice)),
      FServices(std::move(AServices)),
      FJournal(QDir(ProgramFolderText()).filePath(QString::fromLatin1(kSentReceiptsFileName))) {
  if (!FServices.PostProcessor) throw std::invalid_argument("no post-processing given");
  if (!FServices.CardSale) FServices.CardSale = std::make_shared<TDefaultTerminalBankPosSale>();
  if (!FServices.Waits) FServices.Waits = MakeRealScanWaits();
  if (TrimLow(AScanFolder).isEmpty()) throw std::invalid_argument("empty scan folder path");
  FScanFolder = QDir::cleanPath(QDir(ProgramFolderText()).absoluteFilePath(AScanFolder));
  FPatterns = ParseMasks(GetSetting(QStringLiteral("ScanFileExtensions")));
  if (FPatterns.isEmpty())
    Log(QStringLiteral(
            "No file masks configured in ScanFileExtensions; nothing will be processed."),
        TLogLevel::llError);
  const QString folder = FScanFolder;
  FJournal.SetStillInFolder([folder](const QString& AName) {
    return !AName.isEmpty() && QFileInfo::exists(QDir(folder).filePath(AName));
  });
  FServices.PostProcessor->EnsureFolders();
}

TFolderScanThread::~TFolderScanThread() {
  Terminate();
  WaitFor();
  if (FJournalLockFd >= 0) ::close(FJournalLockFd);
}

void TFolderScanThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "FolderScan");
    // One step below normal priority.
    const int tid = static_cast<int>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 1);
    Execute();
  });
}

void TFolderScanThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TFolderScanThread::Execute() {
  try {
    Initialize();
    while (!Terminated()) RunPass();
  } catch (const std::exception& e) {
    Log(QStringLiteral("Thread crashed: ") + ExceptionClassName(e) + QStringLiteral(": ") +
            QString::fromUtf8(e.what()),
        TLogLevel::llError);
  } catch (...) {
    Log(QStringLiteral("Thread crashed: unknown exception"), TLogLevel::llError);
  }
}

void TFolderScanThread::Initialize() {
  TryLoadJournal();
  PrepareDevice();
}

bool TFolderScanThread::TakeJournalLock() {
  if (FJournalLockFd >= 0) return true;
  const QByteArray path = QFile::encodeName(FJournal.Path() + QStringLiteral(".lock"));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FJournalLockFd = fd;
    return true;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  const QString message =
      error == EWOULDBLOCK
          ? QStringLiteral("lista este folosita de un alt program de scanare a bonurilor")
          : ErrnoText(error);
  if (message != FJournalLoadError) {
    FJournalLoadError = message;
    Log(QStringLiteral("Lista bonurilor trimise nu poate fi citita: ") + message,
        TLogLevel::llError);
  }
  return false;
}

bool TFolderScanThread::TryLoadJournal() {
  // Two scanners on one journal would each print a file the other has
  // already sent: only the one holding the lock prints.
  if (!TakeJournalLock()) {
    FJournalLoaded = false;
    return false;
  }
  try {
    FJournal.Load();
    FJournalLoaded = true;
    FJournalLoadError.clear();
  } catch (const std::exception& e) {
    // Nothing is printed until the journal can be read: an empty journal
    // would print every file in the folder again.
    FJournalLoaded = false;
    const QString message = QString::fromUtf8(e.what());
    if (message != FJournalLoadError) {
      FJournalLoadError = message;
      Log(QStringLiteral("Lista bonurilor trimise nu poate fi citita: ") + message,
          TLogLevel::llError);
    }
  }
  return FJournalLoaded;
}

void TFolderScanThread::PrepareDevice() {
  auto preparation = std::dynamic_pointer_cast<IFiscalReceiptPreparation>(FFiscalDevice);
  if (!preparation) return;
  const QString prefix = QStringLiteral("Pregătire casă pentru bonuri: ");
  TLockHolder lock(FCrit);
  try {
    QString message;
    const TFiscalOperationResult r = preparation->PrepareForReceipts(message);
    if (!r.Success)
      Log(prefix + r.ErrorMessage, TLogLevel::llError);
    else if (!message.isEmpty())
      Log(message, TLogLevel::llInfo);
  } catch (const std::exception& e) {
    Log(prefix + QString::fromUtf8(e.what()), TLogLevel::llError);
  } catch (...) {
    Log(prefix + QStringLiteral("unknown exception"), TLogLevel::llError);
  }
}

void TFolderScanThread::WaitInterruptible(std::uint32_t AMs) {
  FServices.Waits->WaitInterruptible(AMs, FTerminated);
}

void TFolderScanThread::RunPass() {
  if (!FJournalLoaded && !TryLoadJournal()) {
    WaitInterruptible(5000);
    return;
  }
  bool worked = false;
  bool skipScan = false;
  try {
    if (!FPendingFile.isEmpty()) {
      if (!QFileInfo::exists(FPendingFile)) {
        ClearPending();
      } else {
        QString key, reason;
        TTakenFile taken;
        const TFileKeyStatus status = ComputeFileKey(FPendingFile, StatFileStamp(FPendingFile),
                                                     FLease, key, reason, &taken);
        if (status == TFileKeyStatus::fksInUse) {
          skipScan = true;
        } else if (status != TFileKeyStatus::fksOk) {
          // It can no longer be read: it must not hold up the queue. Its
          // entry stays REPARABIL, so the same receipt coming back is
          // answered, never resent.
          if (status == TFileKeyStatus::fksUnreadable &&
              FUnreadableLogged.insert(FileNameOf(FPendingFile)).second)
            Log(QStringLiteral("%1 nu poate fi citit: %2").arg(FileNameOf(FPendingFile), reason),
                TLogLevel::llError);
          ClearPending();
        } else if (key != FPendingKey) {
          // Rewritten while it waited: the scan meets it as a new receipt.
          ClearPending();
        } else {
          worked = true;
          skipScan = true;
          // A copy: processing clears the held-back name.
          const QString pending = FPendingFile;
          RetryHeldBack(pending, key, taken);
        }
      }
    }
    if (!skipScan) Scan(worked);
  } catch (const std::exception& e) {
    Log(QStringLiteral("Eroare la procesarea bonurilor: ") + ExceptionClassName(e) +
            QStringLiteral(": ") + QString::fromUtf8(e.what()),
        TLogLevel::llError);
    WaitInterruptible(5000);
  } catch (...) {
    Log(QStringLiteral("Eroare la procesarea bonurilor: unknown exception"), TLogLevel::llError);
    WaitInterruptible(5000);
  }
  if (Terminated()) return;
  if (WeAreInFixableError) WaitInterruptible(5000);
  if (!worked && !Terminated()) FServices.Waits->Sleep(FIntervalMs);
}

void TFolderScanThread::Scan(bool& AWorked) {
  WeAreInFixableError = false;
  std::error_code ec;
  const std::filesystem::path folder(QFile::encodeName(FScanFolder).toStdString());
  std::filesystem::directory_iterator it(folder, ec);
  if (ec)
    throw std::system_error(ec, "cannot list " + folder.string());
  QStringList paths;
  std::set<QString> undecodable;  // names that do not lead back to the file
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) throw std::system_error(ec, "cannot list " + folder.string());
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const QByteArray raw = QByteArray::fromStdString(it->path().string());
    const QString decoded = QFile::decodeName(raw);
    if (QFile::encodeName(decoded) != raw) undecodable.insert(decoded);
    paths << decoded;
  }
  if (ec) throw std::system_error(ec, "cannot list " + folder.string());
  // Ordinal order of the UTF-16 code units.
  std::sort(paths.begin(), paths.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });

  for (const QString& path : paths) {
    if (Terminated()) return;
    const QString name = FileNameOf(path);
    if (!MatchesMasks(FPatterns, name)) continue;
    if (undecodable.count(path)) {
      if (FUnreadableLogged.insert(name).second)
        Log(QStringLiteral("%1 nu poate fi citit: %2")
                .arg(name, QStringLiteral("numele fisierului nu este scris in UTF-8")),
            TLogLevel::llError);
      continue;
    }
    const TFileStamp before = StatFileStamp(path);
    FServices.Waits->Sleep(100);
    QString key, reason;
    TTakenFile taken;
    switch (ComputeFileKey(path, before, FLease, key, reason, &taken)) {
      case TFileKeyStatus::fksOk:
        FUnreadableLogged.erase(name);
        break;
      case TFileKeyStatus::fksInUse:
      case TFileKeyStatus::fksGone:
        // Being written (or gone): look again at once.
        AWorked = true;
        return;
      case TFileKeyStatus::fksUnreadable:
        // A lasting reason: it must not block the files behind it.
        if (FUnreadableLogged.insert(name).second)
          Log(QStringLiteral("%1 nu poate fi citit: %2").arg(name, reason), TLogLevel::llError);
        continue;
    }
    TSentReceipt entry;
    if (FJournal.TryFind(key, entry) && entry.State != TSentReceiptState::srsMoved) {
      taken.Close();
      HandleKnownFile(path, key, entry);
      continue;
    }
    AWorked = true;
    ProcessFile(path, key, taken);
    return;
  }
}

void TFolderScanThread::RetryHeldBack(const QString& APath, const QString& AKey,
                                      TTakenFile& ATaken) {
  // The failed attempt may have left a receipt open on the device (paper ran
  // out after payment began); sending the file again would close that one
  // and print the whole receipt a second time.
  switch (CheckRefusedReceipt()) {
    case TRefusedReceiptCheck::rrcUnknown:
      WeAreInFixableError = true;
      return;
    case TRefusedReceiptCheck::rrcOpen: {
      TSentReceipt entry;
      FJournal.TryFind(AKey, entry);
      ClearPending();
      WeAreInFixableError = false;
      // The open receipt stays on the device: nothing else is sent until
      // it is gone.
      FDeviceMayHoldRefusedReceipt = true;
      ATaken.Close();
      AnswerInterruptedReceipt(APath, AKey, entry);
      return;
    }
    case TRefusedReceiptCheck::rrcClear:
      break;
  }
  // The failed attempt may also have issued the receipt and failed only
  // afterwards (the link broke after the close): its last receipt number
  // has then moved since, and sending the file again would print it twice.
  std::optional<TFiscalLastReceiptInfo> now;
  if (FPendingCounters) {
    {
      TLockHolder lock(FCrit);
      now = ReadReceiptCounters();
    }
    if (!now) {
      // Cannot be told: keep holding it back, as when the status cannot be
      // read.
      WeAreInFixableError = true;
      return;
    }
    const TFiscalLastReceiptInfo before = *FPendingCounters;
    // A Z report in between makes the numbers incomparable: not resent.
    if (now->LastReceiptNumber != before.LastReceiptNumber ||
        now->LastZReportNumber != before.LastZReportNumber) {
      AppLog(QStringLiteral("Scanare bonuri: bon emis in timpul incercarii refuzate"),
             QStringLiteral("Fisier: ") + APath + QStringLiteral("\r\nAmprenta: ") + AKey +
                 QStringLiteral("\r\nUltimul bon inainte: %1 (Z %2); acum: %3 (Z %4)")
                     .arg(before.LastReceiptNumber)
                     .arg(before.LastZReportNumber)
                     .arg(now->LastReceiptNumber)
                     .arg(now->LastZReportNumber) +
                 QStringLiteral("\r\nActiune: bonul NU a fost retrimis"),
             acGeneral, alWarning);
      TSentReceipt entry;
      FJournal.TryFind(AKey, entry);
      ClearPending();
      WeAreInFixableError = false;
      ATaken.Close();
      AnswerInterruptedReceipt(APath, AKey, entry);
      return;
    }
  }
  ProcessFile(APath, AKey, ATaken, now);
}

std::optional<TFiscalLastReceiptInfo> TFolderScanThread::ReadReceiptCounters() {
  if (!FFiscalDevice) return std::nullopt;
  try {
    TFiscalLastReceiptInfo info;
    if (FFiscalDevice->GetLastReceiptAndZNumber(info).Success) return info;
  } catch (...) {
  }
  return std::nullopt;
}

void TFolderScanThread::ClearPending() {
  FPendingFile.clear();
  FPendingKey.clear();
  FPendingCounters.reset();
}

TFolderScanThread::TRefusedReceiptCheck TFolderScanThread::CheckRefusedReceipt() {
  if (!FDeviceMayHoldRefusedReceipt) return TRefusedReceiptCheck::rrcClear;
  TFiscalStatus status;
  bool statusRead = false;
  if (FFiscalDevice) {
    TLockHolder lock(FCrit);
    try {
      statusRead = FFiscalDevice->GetStatus(status).Success;
    } catch (...) {
      statusRead = false;
    }
  }
  if (!statusRead) return TRefusedReceiptCheck::rrcUnknown;
  if (status.HasFiscalReceiptOpen) return TRefusedReceiptCheck::rrcOpen;
  FDeviceMayHoldRefusedReceipt = false;
  FRefusedReceiptLogged = false;
  return TRefusedReceiptCheck::rrcClear;
}

void TFolderScanThread::HoldForRefusedReceipt(const QString& APath, TRefusedReceiptCheck ACheck) {
  WeAreInFixableError = true;
  const bool open = ACheck == TRefusedReceiptCheck::rrcOpen;
  const QString title = open ? QStringLiteral("Bon deschis pe casa de marcat")
                             : QStringLiteral("Starea casei de marcat nu poate fi citita");
  const QString text =
      open ? QStringLiteral("Un bon refuzat a ramas deschis pe casa de marcat. Inchideti-l sau "
                            "anulati-l pe casa; bonurile urmatoare asteapta.")
           : QStringLiteral("Dupa un bon refuzat, bonurile asteapta pana cand casa de marcat "
                            "raspunde.");
  if (FServices.Toasts)
    FServices.Toasts->Show(FileNameOf(APath), title, text, 2, ToastDisplayTimeOut);
  if (!FRefusedReceiptLogged) {
    FRefusedReceiptLogged = true;
    Log(FileNameOf(APath) + QStringLiteral(" asteapta: ") + text, TLogLevel::llError);
  }
}

void TFolderScanThread::ProcessFile(const QString& APath, const QString& AKey,
                                    TTakenFile& ATaken,
                                    const std::optional<TFiscalLastReceiptInfo>& AKnownBefore) {
  QString posArgs;
  bool isPayment = false;
  try {
    isPayment = FindPosCommand(ReadTextFileAutoEncoding(APath), posArgs);
  } catch (...) {
    isPayment = false;
  }
  // A receipt a refused attempt left open on the device would be closed by
  // the next receipt sent: nothing goes to the device while one is open, or
  // while that cannot be told. Card payments do not use the device.
  if (!isPayment) {
    const TRefusedReceiptCheck check = CheckRefusedReceipt();
    if (check != TRefusedReceiptCheck::rrcClear) {
      HoldForRefusedReceipt(APath, check);
      return;
    }
  }

  WeAreInFixableError = false;
  ClearPending();
  const QString name = FileNameOf(APath);
  FServices.PostProcessor->DeleteOldAnswers(name);

  TSentReceipt previous;
  const bool hadEntry = FJournal.TryFind(AKey, previous);
  if (!FJournal.SetState(AKey, name, TSentReceiptState::srsSent)) {
    FJournal.Remove(AKey);
    Log(QStringLiteral("%1 nu a fost trimis: lista bonurilor trimise (%2) nu poate fi scrisa.")
            .arg(name, QString::fromLatin1(kSentReceiptsFileName)),
        TLogLevel::llError);
    WeAreInFixableError = true;
    return;
  }

  // The file may have been replaced or rewritten since its key was taken:
  // what is sent must be what the journal entry stands for.
  if (!ATaken.StillNames(APath)) {
    ForgetReplacedFile(APath, AKey, hadEntry, previous);
    return;
  }

  if (isPayment) {
    ATaken.Close();
    HandlePaymentRequest(APath, AKey, posArgs);
    return;
  }

  TReceiptOutcome outcome;
  std::optional<TFiscalLastReceiptInfo> before;
  bool replaced = false;
  {
    TEJReadingSuspension suspension;
    TLockHolder lock(FCrit);
    if (!ATaken.StillNames(APath)) {
      replaced = true;
    } else if (FFiscalDevice) {
      // Kept should the attempt be refused: a retry then tells whether the
      // receipt was issued all the same.
      before = ReadReceiptCounters();
      if (!before) before = AKnownBefore;
      TFiscalReceiptProcessInfo info;
      const TFiscalOperationResult r = FFiscalDevice->ProcessReceiptFile(APath, info);
      outcome.Ok = info.Ok;
      outcome.FiscalPrinted = info.FiscalPrinted;
      outcome.LastBill = info.AfterLastBillNumber;
      outcome.BillCount = info.AfterBillCount;
      outcome.Z = info.ZNumber;
      outcome.Error = info.ErrorMessage.isEmpty() ? r.ErrorMessage : info.ErrorMessage;
    } else {
      outcome.Ok = false;
      outcome.Error = QStringLiteral("Fiscal device is not assigned.");
    }
  }
  ATaken.Close();
  if (replaced) {
    ForgetReplacedFile(APath, AKey, hadEntry, previous);
    return;
  }

  if (!outcome.Ok && IsUserFixable(APath, outcome.Error)) {
    WeAreInFixableError = true;
    FDeviceMayHoldRefusedReceipt = true;
    FJournal.SetState(AKey, name, TSentReceiptState::srsFixable);
    FPendingFile = APath;
    FPendingKey = AKey;
    FPendingCounters = before;
    return;
  }
  AnswerOutcome(APath, AKey, outcome);
}

void TFolderScanThread::AnswerOutcome(const QString& APath, const QString& AKey,
                                      const TReceiptOutcome& AOutcome) {
  // Should post-processing raise, the outcome is kept: the next pass meets
  // the file still TRIMIS and answers it with what really happened, not as
  // interrupted.
  try {
    FServices.PostProcessor->PostProcess(APath, AKey, AOutcome, FJournal, FLastMoveRetryKey);
  } catch (...) {
    FUnansweredOutcomes[AKey] = AOutcome;
    throw;
  }
  FUnansweredOutcomes.erase(AKey);
}

void TFolderScanThread::ForgetReplacedFile(const QString& APath, const QString& AKey,
                                           bool AHadEntry, const TSentReceipt& APrevious) {
  // Nothing was sent: the entry goes back to what it was, and the file now
  // under that name gets its own key on the next pass.
  if (AHadEntry)
    FJournal.SetState(AKey, APrevious.FileName, APrevious.State);
  else
    FJournal.Remove(AKey);
  AppLog(QStringLiteral("Scanare bonuri: fisier schimbat inainte de trimitere"),
         QStringLiteral("Fisier: ") + APath + QStringLiteral("\r\nAmprenta: ") + AKey +
             QStringLiteral("\r\nActiune: nu a fost trimis; se citeste din nou"),
         acGeneral, alWarning);
}

bool TFolderScanThread::IsUserFixable(const QString& APath, const QString& AError) {
  if (TrimLow(AError).isEmpty() || !FFiscalDevice) return false;
  TFiscalUserFixableError fixable;
  if (!FFiscalDevice->UserFixableError(AError, fixable).Success || !fixable.Matched) return false;
  if (FServices.Toasts)
    FServices.Toasts->Show(FileNameOf(APath), fixable.Title, fixable.Description, 2,
                           ToastDisplayTimeOut);
  return true;
}

void TFolderScanThread::HandlePaymentRequest(const QString& APath, const QString& AKey,
                                             const QString& AAmountText) {
  TBankPosSaleResult result;
  std::int64_t amount = 0;
  if (ParsePosAmount(AAmountText, amount)) {
    Log(QStringLiteral("%1: plata cu cardul %2 pe POS-ul bancar")
            .arg(FileNameOf(APath), FormatAmountLei(amount)),
        TLogLevel::llInfo);
    FServices.CardSale->PosSaleOnDefaultTerminal(amount, result);
  } else {
    ClearSaleResult(result);
    result.ErrorMessage = QStringLiteral("Suma plata pos in format incorect: ") + AAmountText;
  }
  FinishPayment(APath, AKey, result);
}

void TFolderScanThread::FinishPayment(const QString& APath, const QString& AKey,
                                      const TBankPosSaleResult& AResult) {
  const QDateTime now = QDateTime::currentDateTime();
  QString answer, compatible;
  WritePosIniAnswer(AResult, answer, now);
  WriteFiscalNetPosAnswer(AResult, compatible, now);
  TReceiptOutcome outcome;
  outcome.Ok = AResult.Approved;
  outcome.Error = AResult.ErrorMessage;
  outcome.PreparedAnswer = answer;
  outcome.PreparedCompatibleAnswer = compatible;
  AnswerOutcome(APath, AKey, outcome);
}

bool TFolderScanThread::IsPaymentFile(const QString& APath) const {
  try {
    QString args;
    return FindPosCommand(ReadTextFileAutoEncoding(APath), args);
  } catch (...) {
    return false;
  }
}

void TFolderScanThread::HandleKnownFile(const QString& APath, const QString& AKey,
                                        const TSentReceipt& AEntry) {
  const QString name = FileNameOf(APath);
  switch (AEntry.State) {
    case TSentReceiptState::srsSent:
    case TSentReceiptState::srsFixable:
      if (const auto kept = FUnansweredOutcomes.find(AKey); kept != FUnansweredOutcomes.end()) {
        const TReceiptOutcome outcome = kept->second;
        AnswerOutcome(APath, AKey, outcome);
      } else if (IsPaymentFile(APath)) {
        CollisionLog(APath, AEntry, AKey,
                     QStringLiteral("plata cu cardul intrerupta; mutat in BonERR cu BONOK=-1, "
                                    "comanda NU a fost retrimisa"));
        FServices.PostProcessor->DeleteOldAnswers(name);
        TBankPosSaleResult result;
        InterruptedCardPaymentResult(result);
        FinishPayment(APath, AKey, result);
      } else {
        AnswerInterruptedReceipt(APath, AKey, AEntry);
      }
      return;
    case TSentReceiptState::srsDoneOk:
    case TSentReceiptState::srsDoneError: {
      QString dest;
      if (FServices.PostProcessor->MoveToResultFolder(
              APath, AEntry.State == TSentReceiptState::srsDoneOk, dest)) {
        FLastMoveRetryKey.clear();
        FJournal.SetState(AKey, name, TSentReceiptState::srsMoved);
        CollisionLog(APath, AEntry, AKey,
                     QStringLiteral("mutat la reincercare in ") + dest +
                         QStringLiteral(", bonul nu a fost retrimis"));
        Log(QStringLiteral("%1 mutat la reincercare (bonul nu a fost retrimis).").arg(name),
            TLogLevel::llInfo);
        FServices.PostProcessor->CopyToIstoric(dest);
      } else if (AKey != FLastMoveRetryKey) {
        FLastMoveRetryKey = AKey;
        CollisionLog(APath, AEntry, AKey,
                     QStringLiteral("nu poate fi mutat din folder, se reincearca mutarea; bonul "
                                    "NU se retrimite"));
        Log(QStringLiteral(
                "%1 a fost deja procesat, dar nu poate fi mutat din folder. Bonul NU se "
                "retrimite.")
                .arg(name),
            TLogLevel::llError);
      }
      return;
    }
    case TSentReceiptState::srsMoved:
      return;
  }
}

void TFolderScanThread::AnswerInterruptedReceipt(const QString& APath, const QString& AKey,
                                                 const TSentReceipt& AEntry) {
  CollisionLog(APath, AEntry, AKey,
               QStringLiteral("procesare intrerupta (crash, cadere de tensiune sau oprire "
                              "driver); mutat in BonERR cu BONOK=0, bonul NU a fost retrimis"));
  FServices.PostProcessor->DeleteOldAnswers(FileNameOf(APath));
  TReceiptOutcome outcome;
  outcome.Ok = false;
  outcome.Error = kInterruptedReceiptText;
  FServices.PostProcessor->PostProcess(APath, AKey, outcome, FJournal, FLastMoveRetryKey);
}

void TFolderScanThread::CollisionLog(const QString& APath, const TSentReceipt& AEntry,
                                     const QString& AKey, const QString& AAction) {
  const QString crlf = QStringLiteral("\r\n");
  AppLog(QStringLiteral("Scanare bonuri: bon deja trimis la casa (coliziune)"),
         QStringLiteral("Fisier: ") + APath + crlf + QStringLiteral("Stare in ") +
             QString::fromLatin1(kSentReceiptsFileName) + QStringLiteral(": ") +
             SentReceiptStateWord(AEntry.State) + QStringLiteral(" din ") + AEntry.Stamp + crlf +
             QStringLiteral("Amprenta: ") + AKey + crlf + QStringLiteral("Actiune: ") + AAction,
         acGeneral, alWarning);
}

void TFolderScanThread::Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) {
  if (FOnLog) FOnLog->Log(S, ALevel, AAttachment);
}
