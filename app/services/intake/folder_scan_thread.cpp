#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/shared_answer_folder.h"

#include "app/services/intake/answer_folder_probe.h"

#include "app/foundation/receipt_dialogue_rule.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/program_own_files.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/unmovable_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <pthread.h>
#include <stdexcept>
#include <filesystem>
#include <system_error>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

// What a waiting file says while the device does not answer.
const QString kDeviceSilentTitle = QStringLiteral("Casa de marcat nu raspunde");
// What the main page says a person can do while the register is silent.
const QString kDeviceSilentToDo = QStringLiteral(
    "Verificați că aparatul de marcat este pornit și conectat (cablul sau rețeaua); bonurile se trimit singure "
    "când răspunde.");
// ... while the program's own folder cannot be written.
const QString kProgramFolderToDo = QStringLiteral(
    "Verificați că folderul programului se poate scrie (spațiul pe disc, drepturile contului programului); "
    "bonurile se trimit singure apoi.");
const QString kDeviceSilentText = QStringLiteral(
    "Bonul nu a fost trimis: contoarele casei de marcat nu pot fi citite. Se reincearca.");

// The account and group whose rights the program's file calls use
// (setfsuid and setfsgid with an id that cannot be answer the one in force
// and change nothing).
uid_t ScanProgramAccount() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }
gid_t ScanProgramGroup() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))); }

// Whether the program's account is in group AGid.
bool ProgramInGroup(gid_t AGid) {
  if (AGid == ScanProgramGroup()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, AGid) != groups.begin() + got;
}

const QString kNotIssuedGoneText = QStringLiteral(
    "Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de a putea fi trimis din "
    "nou. Bonul NU a fost retrimis.");
const QString kNotIssuedAwayText = QStringLiteral(
    "Bonul nu a fost emis, iar folderul de scanat nu mai duce la folderul din care a fost preluat, deci nu "
    "a putut fi trimis din nou de acolo. Bonul NU a fost retrimis.");

// Why NoteLeftUnanswered writes no answer.
const QString kLeftByOlderProgram = QStringLiteral(
    " (scris de o versiune mai veche a programului sau venit dintr-o copie a listei; nu se stie daca "
    "raspunsurile lui au fost citite)");
const QString kNameHoldsAnAnswer = QStringLiteral(" (sub numele lui se afla deja un raspuns)");
const QString kNameHoldsAnotherFile =
    QStringLiteral(" (sub numele lui se afla acum alt fisier de bon; raspunsurile lui nu se pun sub nume)");

// What an "interrupted" answer names: what the program saw, or, where the
// register tells nothing after a stop cut the attempt, nothing (the stop).
QString InterruptedWhat(const TReceiptDecision& ADecision) {
  return ADecision.CutByStop ? QString() : ADecision.Why;
}

// Why an attempt the program's own cancel ended with nothing issued ended,
// for the answer of a file that goes no more: the register's figures and
// the file's where its own check refused the receipt, else the device's
// error (shortened).
QString EmptyAttemptReason(const TFiscalReceiptProcessInfo& AInfo, const QString& AError) {
  if (AInfo.CheckRefused)
    return QStringLiteral("verificarea programului a refuzat bonul, ") + ReceiptCheckRefusalText(*AInfo.CheckRefused);
  constexpr qsizetype kLongest = 160;
  QString error = DeviceValueLine(AError).simplified();
  if (error.size() > kLongest) error = error.left(kLongest - 3) + QStringLiteral("...");
  return error.isEmpty() ? QStringLiteral("anulat de program") : QStringLiteral("anulat de program dupa: ") + error;
}

QString ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

// The device lock for the thread's pass; once it is held, the pass is a
// receipt in progress (AInReceipt set), and while it is held the thread
// talks to the register (AHolds counts it), which an exit waits for.
class TLockHolder {
 public:
  TLockHolder(TCashRegisterLock* ALock, std::atomic<bool>& AInReceipt, std::atomic<int>& AHolds)
      : FLock(ALock), FHolds(AHolds) {
    if (FLock) FLock->Acquire();
    AInReceipt = true;
    ++FHolds;
  }
  ~TLockHolder() {
    --FHolds;
    if (FLock) FLock->Release();
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

 private:
  TCashRegisterLock* FLock;
  std::atomic<int>& FHolds;
};

}  // namespace

// ---------------------------------------------------------------------------
// TFolderScanThread
// ---------------------------------------------------------------------------

namespace {

QString FileNameOf(const QString& APath) { return QFileInfo(APath).fileName(); }

// The names of the folder's entries now, as the journal keeps names.
QSet<QString> EntryNames(const QString& AFolder) {
  QSet<QString> names;
  DIR* dir = ::opendir(QFile::encodeName(AFolder).constData());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) names.insert(QFile::decodeName(entry->d_name));
  ::closedir(dir);
  return names;
}

// Whether the first answer for an entry has been written. A failed
// receipt's state, and an OK without printed numbers (a card payment),
// are saved only after their answers.
bool EntryAnswered(const TSentReceipt& AEntry) {
  // An outcome recorded while another file held its name: never answered.
  if (AEntry.Data.Unanswered) return false;
  return AEntry.Data.Answered || AEntry.State == TSentReceiptState::srsDoneError ||
         (AEntry.State == TSentReceiptState::srsDoneOk && !AEntry.Data.Printed);
}

// Whether the taken bytes (its private copy, not what the name holds by
// now) are a card-payment request; a read error counts as none.
bool IsPaymentRequest(const TTakenFileRef& AFile, QString& AAmountText) {
  try {
    return FindPosCommand(AFile.CopyPath.isEmpty() ? DecodeTextBytes(ReadSharedFile(AFile.Path, kMaxScanFileBytes))
                                                   : ReadTextFileAutoEncoding(AFile.CopyPath),
                          AAmountText);
  } catch (...) {
    return false;
  }
}

// A receipt's answers could not be placed (said already, and held).
class EScanAnswersNotPlaced : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

}  // namespace

TFolderScanThread::TFolderScanThread(TCashRegisterLock* ACrit, IFiscalDevicePtr ADevice,
                                     std::uint32_t AIntervalMs, const QString& AScanFolder,
                                     IHistorySinkPtr AOnLog, TFolderScanServices AServices)
    : FIntervalMs(AIntervalMs),
      FOnLog(std::move(AOnLog)),
      FCrit(ACrit),
      FFiscalDevice(std::move(ADevice)),
      FServices(std::move(AServices)),
      FJournal(QDir(ProgramFolderText()).filePath(QString::fromLatin1(kSentReceiptsFileName))),
      FUnmovable(QDir(ProgramFolderText()).filePath(QString::fromLatin1(kUnmovableFilesFileName))) {
  if (!FServices.PostProcessor) throw std::invalid_argument("no post-processing given");
  if (!FServices.CardSale) FServices.CardSale = std::make_shared<TDefaultTerminalBankPosSale>();
  if (!FServices.Waits) {
    FServices.Waits = MakeRealScanWaits();
    if (!FServices.Watch) FServices.Watch = MakeInotifyScanFolderWatch();
  }
  FTaking = std::make_unique<TScanTaking>(FServices.Waits, FLease, FOnLog);
  if (TrimLow(AScanFolder).isEmpty()) throw std::invalid_argument("empty scan folder path");
  FScanFolder = QDir::cleanPath(QDir(ProgramFolderText()).absoluteFilePath(AScanFolder));
  // Before any folder is made in it. With a look, the first pass tells it.
  if (!FServices.Look)
    if (const QString refusal = ScanFolderRefusal(FScanFolder); !refusal.isEmpty())
      throw std::invalid_argument(refusal.toStdString());
  FPatterns = ParseMasks(GetSetting(QStringLiteral("ScanFileExtensions")));
  FMasks = TCompiledMasks(FPatterns);
  FOwnFileNames = ProgramOwnFileNames();
  FCopyFolder = QDir(ProgramFolderText()).filePath(QStringLiteral("BonuriPreluate"));
  if (FPatterns.isEmpty())
    Log(QStringLiteral(
            "No file masks configured in ScanFileExtensions; nothing will be processed."),
        TLogLevel::llError);
  const QString folder = FScanFolder;
  FJournal.SetStillInFolder([folder](const QString& AName) {
    return !AName.isEmpty() && EntryExists(QDir(folder).filePath(AName));
  });
  FJournal.SetNamesInFolder([folder] { return EntryNames(folder); });
  // An answered file that stays keeps its entry in the record of such
  // files: the journal need not carry it.
  FJournal.SetKeptElsewhere([this](const TSentReceipt& AEntry) { return FUnmovable.Keeps(AEntry); });
  FJournal.SetNotice([this](const QString& AText) { Log(AText, TLogLevel::llError); });
  if (!FServices.Look) {
    // Made without a look: the scan folder is made here when missing (the
    // folders in it wait for the first file all the same).
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(FScanFolder).toStdString(), error);
    if (error)
      throw EInOutError(QStringLiteral("Could not create folder \"%1\": %2")
                            .arg(FScanFolder, QString::fromStdString(error.message()))
                            .toStdString());
    TakeScanFolder();
  }
}

void TFolderScanThread::TakeScanFolder() {
  // Nothing made in the scan folder nor beside it: its answer folders are
  // made with the first file taken (MakeAnswerFolders).
  FServices.PostProcessor->EnsureStartFolders();
  // Once its own folders are there: what the path may never come to lead to.
  FScanFolderGuard = std::make_unique<TScanFolderGuard>(
      FScanFolder, ProgramFolderText(),
      ExpandHomeFolder(GetSetting(QStringLiteral("FiscalNetRaspunsFolder")).trimmed()));
  FFolderAway = std::make_unique<TReceiptFolderAway>(static_cast<IFolderAwayHost&>(*this), FScanFolder, FPatterns,
                                                     FCopyFolder, *FScanFolderGuard, FJournal, FServices.Waits,
                                                     FOnLog);
}

TFolderScanThread::~TFolderScanThread() {
  Terminate();
  WaitFor();
  ReleaseLocksAtEnd();
}

void TFolderScanThread::ReleaseLocksAtEnd() {
  for (std::atomic<int>* lock : {&FJournalLockFd, &FScanFolderLockFd})
    if (const int fd = lock->exchange(-1); fd >= 0) ::close(fd);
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
    FJournal.SaveLaterChanges();
    // Stopped: its names hold the other program's receipts no more.
    if (FShared) FShared->Leave();
  } catch (const std::exception& e) {
    Log(QStringLiteral("Thread crashed: ") + ExceptionClassName(e) + QStringLiteral(": ") +
            QString::fromUtf8(e.what()),
        TLogLevel::llError);
  } catch (...) {
    Log(QStringLiteral("Thread crashed: unknown exception"), TLogLevel::llError);
  }
}

void TFolderScanThread::Initialize() {
  // With a look, the scan folder (locked with the journal) is looked at by
  // the passes only.
  if (!FServices.Look) TryLoadJournal();
  PrepareDevice();
}

bool TFolderScanThread::TakeJournalLock() {
  if (FJournalLockFd >= 0) return true;
  const QByteArray path = QFile::encodeName(FJournal.Path() + QStringLiteral(".lock"));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // A program installed elsewhere keeps a journal of its own: the scan
    // folder itself is locked too, or both would print the same file.
    if (!TakeScanFolderLock()) {
      ::close(fd);
      return false;
    }
    FJournalLockFd = fd;
    return true;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  const QString message =
      error == EWOULDBLOCK
          ? QStringLiteral("lista este folosita de un alt program de scanare a bonurilor")
          : SystemErrorText(error);
  if (message != FJournalLoadError) {
    FJournalLoadError = message;
    Log(QStringLiteral("Lista bonurilor trimise nu poate fi citita: ") + message,
        TLogLevel::llError);
  }
  return false;
}

bool TFolderScanThread::TakeScanFolderLock() {
  if (FScanFolderLockFd >= 0) return true;
  const QByteArray path = QFile::encodeName(FScanFolder);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FScanFolderLockFd = fd;
    return true;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  // A folder that cannot be opened is left to the scan itself to report;
  // the journal's lock alone then guards.
  if (error != EWOULDBLOCK) return true;
  const QString message = QStringLiteral(
                              "Folderul de bonuri %1 este folosit de un alt program de scanare a "
                              "bonurilor; nu se tipareste nimic din el.")
                              .arg(FScanFolder);
  if (message != FJournalLoadError) {
    FJournalLoadError = message;
    Log(message, TLogLevel::llError);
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
  PrepareIntake();
  try {
    FJournal.Load();
    FUnmovable.Load();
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

void TFolderScanThread::PrepareIntake() {
  if (FIntakePrepared) return;
  // Only the holder of the journal's lock gets here: no other scanner uses
  // these copies or parks files in this folder.
  QString error;
  if (!PrepareCopyFolder(FCopyFolder, error)) {
    // Every take then fails for want of its copy, and says so.
    if (error != FIntakeError)
      Log(QStringLiteral("%1 nu poate fi pregatit: %2").arg(FCopyFolder, error), TLogLevel::llError);
    FIntakeError = error;
    return;
  }
  FIntakePrepared = true;
  FIntakeError.clear();
  for (const QString& restored : RestoreParkedFiles(FScanFolder, FPatterns))
    AppLog(QStringLiteral("Scanare bonuri"),
           QStringLiteral("Fisier lasat de o mutare intrerupta, pus inapoi: ") + restored, acGeneral,
           alWarning);
}

void TFolderScanThread::PrepareDevice() {
  auto preparation = std::dynamic_pointer_cast<IFiscalReceiptPreparation>(FFiscalDevice);
  if (!preparation) return;
  const QString prefix = QStringLiteral("Pregătire casă pentru bonuri: ");
  TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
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
  // Nothing of a receipt reached yet; whatever the pass left is over.
  FInReceipt = false;
  const struct TPassEnd {
    std::atomic<bool>& InReceipt;
    ~TPassEnd() { InReceipt = false; }
  } passEnd{FInReceipt};
  if (!ScanFolderUsable()) {
    // The files that wait are counted again: the main page never says
    // fewer than wait.
    if (!FScanFolderRefusalSaid.isEmpty()) TellIntakeState();
    FServices.Waits->Sleep(FIntervalMs);
    return;
  }
  if (!FJournalLoaded && !TryLoadJournal()) {
    WaitInterruptible(5000);
    return;
  }
  PrepareIntake();
  if (!FShared) FShared = FServices.PostProcessor->SharedAnswers();
  if (FShared) FShared->Look();
  FWatching = FServices.Watch && FServices.Watch->Watch(FScanFolder, FPatterns);
  FUnseenWriters = FUnseenWritersForTests || FolderMayHaveUnseenWriters(FScanFolder);
  FTaking->SetUnseenWriters(FUnseenWriters);
  bool worked = false;
  bool skipScan = false;
  FMoreToTake = false;
  FPauseMs = FIntervalMs;
  try {
    if (!FLeftByStopCollected) {
      // A stop may have cut a receipt between the device and its answer:
      // before any other file, the device is asked about each one.
      FLeftByStopCollected = true;
      CollectLeftByStop();
    }
    // Its own folder out of reach: nothing of it, and nothing before it.
    if (!FHeld.Key.isEmpty() && HeldReceiptAway()) skipScan = true;
    if (!skipScan && !FHeld.File.isEmpty() && !FHeld.Gone) {
      // Its name looked at, never through.
      if (!EntryExists(FHeld.File)) {
        PendingFileGone();
      } else {
        QString key, reason;
        TTakenFile taken(FCopyFolder);
        taken.SetMasks(FPatterns);
        taken.SetFolder(FScanFolderGuard->Allowed());
        const TFileKeyStatus status = ComputeFileKey(FHeld.File, EntryFileStamp(FHeld.File),
                                                     FLease, key, reason, &taken);
        if (status == TFileKeyStatus::fksInUse) {
          skipScan = true;
        } else if (status == TFileKeyStatus::fksNoCopy) {
          skipScan = true;
          CopyFailed(FileNameOf(FHeld.File), reason);
        } else if (status != TFileKeyStatus::fksOk) {
          // It can no longer be read: it must not hold up the queue. Its
          // entry stays REPARABIL, so the same receipt coming back is
          // answered, never resent.
          if (status == TFileKeyStatus::fksUnreadable &&
              FUnreadableLogged.insert(FileNameOf(FHeld.File)).second)
            Log(QStringLiteral("%1 nu poate fi citit: %2").arg(FileNameOf(FHeld.File), reason),
                TLogLevel::llError);
          ClearPending();
        } else if (key != FHeld.Key && FileKeyDigest(key) != FileKeyDigest(FHeld.Key)) {
          // Rewritten with other content while it waited: the scan meets
          // it as a new receipt. The held-back one is still asked of the
          // device, its outcome kept away from the new file's name.
          NoteHeldNameTaken();
          PendingFileGone();
        } else {
          // Touched, or dropped again with the same content: the same
          // receipt, still waiting for the device to tell its outcome.
          if (key != FHeld.Key) {
            TSentReceipt entry;
            if (FJournal.TryFind(FHeld.Key, entry)) ReKey(entry, key);
            FHeld.Key = key;
          }
          worked = true;
          skipScan = true;
          Step(TScanStep::ssTaken, taken.Path());
          // Nothing of it sent yet: taken again as it was, the register's
          // check first.
          if (FHeld.WaitsUntilClear)
            ProcessFile(key, taken);
          else
            RetryHeldBack(key, taken);
        }
      }
    }
    if (!skipScan && CheckGoneReceipt()) {
      worked = true;
      skipScan = true;
    }
    if (!skipScan && FHeld.Key.isEmpty() && FFolderAway->Waiting() && FFolderAway->CheckAwayReceipts()) {
      skipScan = true;
      worked = !FHeld.Key.isEmpty();
    }
    if (!skipScan && FHeld.Key.isEmpty() && TakeUpGoneAtStart()) {
      worked = true;
      skipScan = true;
    }
    if (!skipScan && FHeld.Key.isEmpty() && CheckReceiptLeftByStop(skipScan)) worked = true;
    if (!skipScan)
      Scan(worked);
    else
      PublishWaitingListed();
    // What waits unnamed in the mark (nothing claimed this pass wrote it).
    if (FShared) FShared->PublishWaiting();
  } catch (const EScanAnswersNotPlaced&) {
    // Said where it was met; the pass waits as for any hold.
    worked = true;
  } catch (const std::exception& e) {
    Log(QStringLiteral("Eroare la procesarea bonurilor: ") + ExceptionClassName(e) +
            QStringLiteral(": ") + QString::fromUtf8(e.what()),
        TLogLevel::llError);
    WaitInterruptible(5000);
  } catch (...) {
    Log(QStringLiteral("Eroare la procesarea bonurilor: unknown exception"), TLogLevel::llError);
    WaitInterruptible(5000);
  }
  // A hold lasts while the passes wait for it.
  if (!WeAreInFixableError) FHold = THold();
  UpdateFolderWaitText();
  // What the journal kept for later (a receipt's move) is saved unless the
  // next receipt's save follows at once.
  FJournal.SetLaterChangesWait(false);
  if (!worked || !FMoreToTake || Terminated()) FJournal.SaveLaterChanges();
  if (Terminated()) return;
  if (WeAreInFixableError) WaitInterruptible(5000);
  if (!worked && !Terminated()) {
    // Watched, the pause ends as soon as a file arrives; the interval stays
    // the floor for whatever shows no event.
    if (FWatching)
      FServices.Watch->Wait(FPauseMs);
    else
      FServices.Waits->Sleep(FPauseMs);
  }
}

void TFolderScanThread::CollectLeftByStop() {
  IReceiptPostProcessor& post = *FServices.PostProcessor;
  post.HoldAnswerFolders(true);
  FLeftUnansweredTold = 0;
  FLeftUnansweredMore = 0;
  try {
    // The folder listed once, not asked once per entry: a long journal
    // costs the first receipt nothing per line.
    const QSet<QString> inFolder = EntryNames(FScanFolder);
    // Copied, as working an entry changes the journal; of the answered ones
    // only the newest of a name counts.
    const std::vector<TSentReceipt> entries = FJournal.Items();
    QHash<QString, size_t> newestOf;
    newestOf.reserve(static_cast<qsizetype>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) newestOf.insert(entries[i].FileName, i);
    // Those answered (or printed) first, then those sent and never answered.
    for (const bool sent : {false, true}) {
      for (size_t i = 0; i < entries.size(); ++i) {
        const TSentReceipt& entry = entries[i];
        const bool isSent =
            entry.State == TSentReceiptState::srsSent || entry.State == TSentReceiptState::srsFixable;
        if (isSent != sent || entry.FileName.isEmpty()) continue;
        // Answered, its file recorded as one no move can take away and
        // still as it was: nothing to do, nothing to read.
        if (!isSent && inFolder.contains(entry.FileName) && !FUnmovable.Empty() &&
            FUnmovable.KnownAs(entry.FileName, QDir(FScanFolder).filePath(entry.FileName), entry.Key)) {
          // Recorded by an older program, without its entry: kept there
          // from now on, so that the journal need not carry it.
          FUnmovable.KeepEntry(entry);
          continue;
        }
        if (entry.State == TSentReceiptState::srsSent && entry.Data.ReadyingVoid && !entry.Data.ReadyingVoidTold) {
          // Readying the register for it voided or closed a receipt left
          // open at the till, and the program stopped before it could say
          // so: said now, as possibly done.
          TSentReceipt told = entry;
          TReadiedReceipt readied = *told.Data.ReadyingVoid;
          readied.Unanswered = true;
          TellReadiedVoid(told.FileName, readied);
          told.Data.ReadyingVoidTold = true;
          FJournal.PutBack(told);
          WorkLeftEntry(told, newestOf.value(told.FileName) == i, inFolder.contains(told.FileName));
          continue;
        }
        WorkLeftEntry(entry, newestOf.value(entry.FileName) == i, inFolder.contains(entry.FileName));
      }
    }
    RemoveStaleHeldCopies();
  } catch (...) {
    post.HoldAnswerFolders(false);
    throw;
  }
  post.HoldAnswerFolders(false);
  if (FLeftUnansweredMore > 0)
    Log(QStringLiteral("Inca %1 intrari din lista bonurilor trimise, ale unor fisiere care nu mai sunt in "
                       "folder, nu au primit raspuns la pornire. Bonurile NU au fost retrimise.")
            .arg(FLeftUnansweredMore),
        TLogLevel::llInfo);
}

void TFolderScanThread::WorkLeftEntry(const TSentReceipt& AEntry, bool ANewest, bool APresent) {
  TStartFacts facts;
  facts.State = AEntry.State;
  facts.Newest = ANewest;
  facts.Exact = AEntry.Data.HasExactMarks();
  facts.Printed = AEntry.Data.Printed.has_value();
  facts.Answered = AEntry.Data.Answered;
  facts.Placed = AEntry.Data.Placed;
  facts.Unanswered = AEntry.Data.Unanswered;
  facts.SentTwice = EmptyAttemptsOf(AEntry).Count >= kEmptyAttemptsAnswered;
  facts.Folder = FFolderAway->EntryFolderOf(AEntry);
  facts.Present = APresent;
  IReceiptPostProcessor& post = *FServices.PostProcessor;
  const QString& name = AEntry.FileName;
  // The key of the file under its name, read once, only when the rule asks.
  std::optional<QString> keyUnderName;
  for (;;) {
    const TStartDecision decision = DecideAtStart(facts);
    switch (decision.Action) {
      case TStartAction::saAskHolder:
        keyUnderName = KeyUnderName(name);
        facts.Holder = NameHolderOf(AEntry.Key, keyUnderName, FJournal);
        continue;
      case TStartAction::saAskOwnAnswerStaged:
        facts.OwnAnswerStaged = post.OwnAnswerStaged(name, AEntry.Data.StagedAs);
        continue;
      case TStartAction::saAskAnswerWritten:
        facts.AnswerWritten = AEntry.Data.Printed && post.AnswerWritten(name, *AEntry.Data.Printed);
        continue;
      case TStartAction::saAskAnswerUnderName:
        facts.AnswerUnderName = post.AnswerUnderName(name);
        continue;
      default:
        ApplyLeftDecision(AEntry, decision, keyUnderName);
        return;
    }
  }
}

void TFolderScanThread::ApplyLeftDecision(const TSentReceipt& AEntry, const TStartDecision& ADecision,
                                          const std::optional<QString>& AKeyUnderName) {
  IReceiptPostProcessor& post = *FServices.PostProcessor;
  const QString& name = AEntry.FileName;
  TSentReceipt entry = AEntry;
  // Recorded unanswered for good: the same receipt back under the name is
  // answered then.
  auto recordUnanswered = [&](const QString& AWhy) {
    NoteLeftUnanswered(entry, AWhy);
    TellAtStartUnanswered(entry);
    entry.Data.Unanswered = true;
    FJournal.PutBack(entry);
  };
  // Answered from the numbers kept, its file gone (AStaged: the answers a
  // stop left staged put in place first).
  auto answerPrinted = [&](bool AStaged, const QString& AWhy) {
    TReceiptOutcome outcome = PrintedOutcome(*entry.Data.Printed, AStaged);
    outcome.FileGone = true;
    AnswerAtStart(entry, outcome, AWhy);
  };
  // Its folder here again (or its own now): a later wait counts afresh.
  if (entry.Data.AwaySinceMs && ADecision.Action != TStartAction::saWaitForFolder &&
      ADecision.Action != TStartAction::saAnswerInOwnRaspuns) {
    entry.Data.AwaySinceMs.reset();
    FJournal.PutBack(entry);
  }
  switch (ADecision.Action) {
    case TStartAction::saNothing:
    case TStartAction::saLeaveToScan:
    case TStartAction::saAskHolder:
    case TStartAction::saAskOwnAnswerStaged:
    case TStartAction::saAskAnswerWritten:
    case TStartAction::saAskAnswerUnderName:
      break;
    case TStartAction::saNoteOlderProgram:
      NoteLeftUnanswered(entry, kLeftByOlderProgram);
      break;
    case TStartAction::saRecordNameHoldsAnswer:
      recordUnanswered(kNameHoldsAnAnswer);
      break;
    case TStartAction::saDropStagedNameTaken:
      // The sales program gave up waiting and handed its next receipt over
      // under the same name: that file's answers would be read from these.
      post.DropAnswersLeftByStop(name, entry.Data.StagedAs);
      recordUnanswered(kNameHoldsAnotherFile);
      break;
    case TStartAction::saPlaceStaged:
      post.PlaceAnswersLeftByStop(name, entry.Data.StagedAs);
      break;
    case TStartAction::saMarkPlacedAndPlace:
      // No text to write the missing ones from: those staged are all. The
      // mark comes before the first takes its name.
      entry.Data.Placed = true;
      FJournal.PutBack(entry);
      post.PlaceAnswersLeftByStop(name, entry.Data.StagedAs);
      break;
    case TStartAction::saPlaceAndWriteMissing:
      answerPrinted(true, QStringLiteral("bon tiparit, raspunsurile lui lasate nearatate de o oprire; puse la "
                                         "locul lor, cele lipsa scrise din numerele din lista; bonul nu a fost "
                                         "retrimis"));
      break;
    case TStartAction::saMarkShown:
      entry.Data.Answered = true;
      entry.Data.Placed = true;
      FJournal.PutBack(entry);
      break;
    case TStartAction::saAnswerPrinted:
      answerPrinted(false, QStringLiteral("bon tiparit, raspunsurile lui pierdute la o oprire; scrise din numerele "
                                          "din lista, sub numele lui; bonul nu a fost retrimis"));
      break;
    case TStartAction::saTakeUp:
      FLeftByStop.push_back(entry.Key);
      break;
    case TStartAction::saJudgeGone:
      FGoneAtStart.push_back(entry.Key);
      break;
    case TStartAction::saAnswerNotPrinted: {
      TReceiptOutcome outcome = NotPrintedOutcome(name, entry.Key, EmptyAttemptsOf(entry));
      outcome.FileGone = true;
      outcome.DeviceSerial = entry.Data.Serial;
      AnswerAtStart(entry, outcome,
                    QStringLiteral("trimis de doua ori, anulat de program fara sa fie emis de fiecare data, fisierul "
                                   "scos din folder; raspuns BONOK=0 sub numele lui, bonul NU a fost retrimis"));
      break;
    }
    case TStartAction::saAdoptFolder:
      // From now on as any entry of the folder the path leads to.
      FFolderAway->AdoptFolder(entry);
      WorkLeftEntry(entry, true, true);
      return;
    case TStartAction::saWaitForFolder:
      FFolderAway->WaitForFolder(entry);
      break;
    case TStartAction::saAnswerInOwnRaspuns:
      FFolderAway->AnswerAwayInOwnRaspuns(entry);
      break;
  }
  // Done with (should the act raise, it is looked at again at the next
  // pass): it waits for its folder no more.
  if (ADecision.Action != TStartAction::saWaitForFolder)
    FFolderAway->StopWaitingForFolder(entry.Key);
  // After the act, on the entry as it stands now.
  TSentReceipt now;
  if (ADecision.TakeBack && FJournal.TryFind(entry.Key, now)) TakeBackHandedOverBeforeAnswer(now, AKeyUnderName);
}

void TFolderScanThread::TellAtStartUnanswered(const TSentReceipt& AEntry) {
  TellRecordedUnanswered(AEntry.Key, AEntry.FileName,
                         AEntry.State == TSentReceiptState::srsDoneOk ? AEntry.Data.Printed
                                                                        : std::optional<TSentReceiptPrinted>(),
                         false);
}

void TFolderScanThread::NoteLeftUnanswered(const TSentReceipt& AEntry, const QString& AWhy) {
  // Only the first few one by one: a restored backup may hold thousands.
  constexpr int kToldOneByOne = 10;
  if (FLeftUnansweredTold >= kToldOneByOne) {
    ++FLeftUnansweredMore;
    return;
  }
  ++FLeftUnansweredTold;
  Log(QStringLiteral("%1: %2 din %3 in lista bonurilor trimise%4, iar fisierul nu mai este in folder: nu "
                     "se scrie niciun raspuns sub numele lui. Bonul NU a fost retrimis.")
          .arg(AEntry.FileName, SentReceiptStateWord(AEntry.State), AEntry.Stamp, AWhy),
      TLogLevel::llInfo);
}

void TFolderScanThread::AnswerAtStart(const TSentReceipt& AEntry, const TReceiptOutcome& AOutcome,
                                      const QString& AAction) {
  const QString path = QDir(FScanFolder).filePath(AEntry.FileName);
  CollisionLog(path, AEntry, AEntry.Key, AAction);
  try {
    AnswerOutcome(TTakenFileRef{path, TFileStamp(), QString(), FPatterns}, AEntry.Key, AOutcome);
  } catch (const std::exception& e) {
    Log(AEntry.FileName + QStringLiteral(": ") + QString::fromUtf8(e.what()), TLogLevel::llError);
  }
}

std::optional<QString> TFolderScanThread::KeyUnderName(const QString& AName) {
  const QString path = QDir(FScanFolder).filePath(AName);
  QString key, reason;
  if (ComputeFileKey(path, EntryFileStamp(path), FLease, key, reason) != TFileKeyStatus::fksOk)
    return std::nullopt;
  return key;
}

TTakenFileRef TFolderScanThread::HeldFileRef(const QString& ACopy) const {
  TTakenFileRef ref{FHeld.Path, FHeld.Stamp, ACopy, FPatterns, 0, FHeld.Folder};
  ref.Access = FHeld.Access;
  return ref;
}

void TFolderScanThread::TakeBackHandedOverBeforeAnswer(const TSentReceipt& AEntry,
                                                       const std::optional<QString>& AKeyUnderName) {
  if (!AKeyUnderName || *AKeyUnderName == AEntry.Key ||
      FileKeyDigest(*AKeyUnderName) != FileKeyDigest(AEntry.Key))
    return;
  const QString& key = *AKeyUnderName;
  TSentReceipt known;
  if (FJournal.TryFind(key, known)) return;
  ReKey(AEntry, key);
}

void TFolderScanThread::CopyFailed(const QString& AName, const QString& AReason) {
  WeAreInFixableError = true;
  // The folder may have gone: it is made again before the next take.
  FIntakePrepared = false;
  if (FCopyFailuresLogged.insert(AName).second)
    Log(QStringLiteral("%1 nu a fost trimis: %2").arg(AName, AReason), TLogLevel::llError);
  Hold(TIntakeCause::icCopyFolder,
       QStringLiteral("Bonul %1 nu a fost trimis: copia lui nu poate fi făcută în %2 (%3); bonurile de după el "
                      "așteaptă.")
           .arg(AName, FCopyFolder, AReason),
       kProgramFolderToDo);
}

bool TFolderScanThread::ScanFolderUsable() {
  const TFolderRefusal refusal = ScanFolderRefusalNow();
  if (refusal.Silent) return false;
  if (refusal.Text.isEmpty()) {
    if (!FScanFolderRefusalSaid.isEmpty()) {
      FScanFolderRefusalSaid.clear();
      // What was seen of its files before counts no more: their waits
      // start again.
      FTaking->KeepListed({});
      TellIntakeState();
      // The look's owner (the main window) tells a folder that answers again.
      if (FScanFolderRefusal.Cause != TIntakeCause::icFolderNotAnswering)
        Log(FScanFolderRefusal.EndText, TLogLevel::llInfo);
    }
    return true;
  }
  // Processing goes on: it looks again at every pass, and says it once
  // (a folder that does not answer is said by the look's owner, which says
  // it also while this thread may wait on it).
  if (refusal.Text != FScanFolderRefusalSaid) {
    FScanFolderRefusalSaid = refusal.Text;
    FScanFolderRefusal = refusal;
    TellIntakeState();
    if (refusal.Cause != TIntakeCause::icFolderNotAnswering) {
      Log(refusal.ToDoInHistory ? refusal.Text + QStringLiteral(" Ce este de făcut: ") + refusal.ToDo : refusal.Text,
          TLogLevel::llError);
      if (FServices.Toasts)
        FServices.Toasts->Show(QString(), QStringLiteral("Bonurile nu se preiau"), refusal.Text, 2,
                               ToastDisplayTimeOut);
    }
  }
  return false;
}

TFolderScanThread::TFolderRefusal TFolderScanThread::ScanFolderRefusalNow() {
  TFolderRefusal refusal;
  const auto refused = [&](TIntakeCause ACause, const QString& AText, const QString& AEndText,
                           const QString& AToDo) {
    refusal.Cause = ACause;
    refusal.Text = AText;
    refusal.EndText = AEndText;
    refusal.ToDo = AToDo;
    return refusal;
  };
  const QString backText = QStringLiteral(
                               "Folderul de scanat %1 duce din nou la un folder de bonuri; fișierele din el se "
                               "preiau din nou.")
                               .arg(FScanFolder);
  const QString missing = QStringLiteral(
                              "Folderul de scanat %1 nu există sau nu poate fi deschis: nu se preia niciun fișier "
                              "din el până când apare din nou.")
                              .arg(FScanFolder);
  const QString mountIt = QStringLiteral(
      "Verificați că discul sau partajarea de rețea a folderului este conectată; bonurile se preiau singure când "
      "folderul apare.");
  const QString pointIt = QStringLiteral(
      "Refaceți legătura sau montarea folderului de scanat către folderul bonurilor, sau alegeți alt folder de "
      "scanat; bonurile se preiau singure apoi.");
  const QString letWrite = QStringLiteral(
      "Dați contului programului drept de scriere în folderul de scanat și în BonOK, BonERR și BonANSWER (de "
      "exemplu, printr-un grup comun cu contul programului de vânzare); bonurile se preiau singure apoi.");
  if (FServices.Look) {
    // Never into a folder the look waits on.
    const TScanFolderAnswer look = FServices.Look->Last();
    if (look.Condition == TScanFolderCondition::sfcNotLooked) {
      refusal.Silent = true;
      return refusal;
    }
    if (look.NotAnswering() && look.Folder == FScanFolder)
      return refused(TIntakeCause::icFolderNotAnswering, look.Reason,
                     QStringLiteral("Folderul de scanat %1 răspunde din nou; fișierele din el se preiau din nou.")
                         .arg(FScanFolder),
                     QStringLiteral("Verificați conexiunea la discul sau la partajarea de rețea; bonurile se "
                                    "preiau singure când răspunde din nou."));
  }
  if (!FScanFolderGuard) {
    // Made with a look: the folder may not be there yet (a share mounted
    // after the logon). It is waited for, never made.
    // The folder its folders are made in; should the path be turned
    // meanwhile, it is looked at again at the next pass.
    const TFolderIdentity before = FolderIdentityOf(FScanFolder);
    if (!before.Valid)
      return refused(TIntakeCause::icFolderMissing, missing,
                     QStringLiteral("Folderul de scanat %1 există acum; fișierele din el se preiau.").arg(FScanFolder),
                     mountIt);
    if (const QString forbidden = ScanFolderRefusal(FScanFolder); !forbidden.isEmpty())
      return refused(TIntakeCause::icFolderRefused, forbidden, backText, pointIt);
    try {
      TakeScanFolder();
    } catch (const std::exception& e) {
      if (!(FolderIdentityOf(FScanFolder) == before)) {
        refusal.Silent = true;
        return refusal;
      }
      return refused(TIntakeCause::icAnswersNotWritable,
                     QStringLiteral("Răspunsurile bonurilor nu pot fi scrise în folderul de scanat %1: %2. Nu se "
                                    "preia niciun fișier din el până când programul poate scrie acolo.")
                         .arg(FScanFolder, QString::fromUtf8(e.what())),
                     QStringLiteral("Răspunsurile bonurilor se pot scrie din nou în folderul de scanat %1; "
                                    "fișierele din el se preiau din nou.")
                         .arg(FScanFolder),
                     letWrite);
    }
    if (!(FScanFolderGuard->Allowed() == before)) {
      FScanFolderGuard.reset();
      refusal.Silent = true;
      return refusal;
    }
  }
  if (const QString forbidden = FScanFolderGuard->Check(); !forbidden.isEmpty())
    return refused(TIntakeCause::icFolderRefused, forbidden, backText, pointIt);
  // Its path leading nowhere for a while (a link removed before it is made
  // again, a folder deleted by a sync tool, a disk not mounted) is said
  // once too, not at every pass.
  if (!FolderIdentityOf(FScanFolder).Valid) return refused(TIntakeCause::icFolderMissing, missing, backText, mountIt);
  // A file where an answer folder must be: the shop's to take away, and
  // said so.
  if (const QString file = FileInAnswerFolderPlace(FScanFolder); !file.isEmpty()) {
    refused(TIntakeCause::icAnswersNotWritable,
            QStringLiteral("Răspunsurile bonurilor nu pot fi scrise în folderul de scanat %1: în locul folderului "
                           "%2 se află un fișier cu același nume, nu un folder. Nu se preia niciun fișier din el "
                           "până când acolo poate fi un folder.")
                .arg(FScanFolder, file),
            QStringLiteral("Răspunsurile bonurilor se pot scrie din nou în folderul de scanat %1; fișierele din el "
                           "se preiau din nou.")
                .arg(FScanFolder),
            QStringLiteral("Ștergeți fișierul %1 sau redenumiți-l (mutați-l în altă parte dacă îl păstrați); "
                           "programul face singur folderul %2 în locul lui, iar bonurile se preiau singure apoi.")
                .arg(file, QFileInfo(file).fileName()));
    refusal.ToDoInHistory = true;
    return refusal;
  }
  // Answer folders a file taken could not have made are tried again here,
  // until they are made.
  if (!FAnswerFoldersNotMade.isEmpty()) MakeAnswerFolders();
  // No file is taken whose answers cannot be written where it lies (a
  // missing answer folder counts only once one is wanted).
  if (const QString notWritable = AnswerFoldersRefusal(FScanFolder, FAnswerFoldersWanted, FAnswerFoldersNotMade);
      !notWritable.isEmpty())
    return refused(TIntakeCause::icAnswersNotWritable, notWritable,
                   QStringLiteral("Răspunsurile bonurilor se pot scrie din nou în folderul de scanat %1; fișierele "
                                  "din el se preiau din nou.")
                       .arg(FScanFolder),
                   letWrite);
  // A folder the program may write in but not list (a drop box, 0333): no
  // file in it can be seen.
  if (const int fd = ::open(QFile::encodeName(FScanFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else if (errno == EACCES || errno == EPERM) {
    return refused(TIntakeCause::icFolderNotListable,
                   QStringLiteral("Folderul de scanat %1 nu poate fi citit de program (%2): se pot pune fișiere în "
                                  "el, dar programul nu vede ce conține. Nu se preia niciun fișier din el până când "
                                  "programul îl poate citi.")
                       .arg(FScanFolder, SystemErrorText(errno)),
                   QStringLiteral("Folderul de scanat %1 poate fi citit din nou; fișierele din el se preiau din nou.")
                       .arg(FScanFolder),
                   FolderReadRightToDo(FScanFolder));
  }
  // What the answers and the move need, tried by doing it.
  return AnswerActsRefusal();
}

TFolderScanThread::TFolderRefusal TFolderScanThread::AnswerActsRefusal() {
  // The folders acted in, as they are now: those missing are made (and
  // then tried) with a file taken; another user's link in place of one is
  // never gone through (it is replaced before anything is written).
  std::map<QString, TFolderIdentity> now;
  const auto add = [&](const QString& APath) {
    struct stat entry {};
    const QByteArray native = QFile::encodeName(APath);
    if (::lstat(native.constData(), &entry) != 0 || (S_ISLNK(entry.st_mode) && !IsTrustedLink(entry))) return false;
    const TFolderIdentity identity = FolderIdentityOf(APath);
    if (!identity.Valid) return false;
    now[APath] = identity;
    return true;
  };
  bool holdsItsFolders = false;
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"})
    holdsItsFolders = add(QDir(FScanFolder).filePath(QLatin1String(sub))) || holdsItsFolders;
  if (FScanFolder != QLatin1String("/"))
    add(QDir::cleanPath(QFileInfo(FScanFolder).absolutePath() + QStringLiteral("/Raspuns")));
  // The scan folder itself only once it holds its answer folders: an
  // empty one (a mount point) is left empty.
  if (holdsItsFolders || FAnswerFoldersWanted) add(FScanFolder);
  if (!FActsRefused && now == FActsProbed) return TFolderRefusal();
  FActsProbed.clear();
  FActsRefused = true;
  for (const auto& [folder, identity] : now) {
    const TProbeResult result = ProbeFolder(folder);
    // The folder changed under the probe (a link repointed, a share
    // mounted or gone meanwhile): what was refused was another folder's
    // act. Nothing is taken or said now; the next pass looks again.
    if (!result.Works() && !(FolderIdentityOf(folder) == identity)) {
      TFolderRefusal moved;
      moved.Silent = true;
      return moved;
    }
    if (result.Refused == TProbeAct::paRemove) {
      // A share that denies deletes but allows renames: answers are
      // written and files moved all the same.
      if (FRemoveRefusalsTold.insert(folder).second)
        Log(QStringLiteral("În folderul %1 programul poate crea și redenumi fișiere, dar nu le poate șterge (%2): "
                           "răspunsurile vechi de acolo nu pot fi șterse de program. Bonurile se preiau în "
                           "continuare.")
                .arg(folder, SystemErrorText(result.Error)),
            TLogLevel::llError);
      continue;
    }
    if (result.Works()) continue;
    TFolderRefusal refusal;
    refusal.Cause = TIntakeCause::icAnswersNotWritable;
    refusal.Text = QStringLiteral(
                       "Răspunsurile bonurilor nu pot fi scrise în folderul de scanat %1: folderul %2 nu permite "
                       "programului %3 (%4). Nu se preia niciun fișier din el până când programul poate scrie acolo.")
                       .arg(FScanFolder, folder, ProbeActText(result.Refused), SystemErrorText(result.Error));
    refusal.EndText = QStringLiteral(
                          "Răspunsurile bonurilor se pot scrie din nou în folderul de scanat %1; fișierele din el se "
                          "preiau din nou.")
                          .arg(FScanFolder);
    refusal.ToDo = QStringLiteral(
                       "Dați contului programului drept de a crea, redenumi și șterge fișiere în %1 (pe o partajare de "
                       "rețea, dreptul „Modificare”, nu doar „Scriere”); bonurile se preiau singure apoi.")
                       .arg(folder);
    return refusal;
  }
  FActsRefused = false;
  FActsProbed = now;
  return TFolderRefusal();
}

bool TFolderScanThread::MakeAnswerFolders() {
  try {
    FServices.PostProcessor->EnsureFolders();
    FAnswerFoldersNotMade.clear();
    return true;
  } catch (const std::exception& e) {
    FAnswerFoldersNotMade = QString::fromUtf8(e.what());
    return false;
  }
}

bool TFolderScanThread::AnswerFolderMissing() const {
  for (const char* name : {"BonOK", "BonERR", "BonANSWER"}) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(QDir(FScanFolder).filePath(QLatin1String(name))).constData(), &entry) != 0)
      return true;
  }
  return false;
}

bool TFolderScanThread::ListScanFolder(std::vector<QString>& ANames, std::vector<QByteArray>& ANative) {
  ANames.clear();
  ANative.clear();
  const QByteArray folder = QFile::encodeName(FScanFolder);
  const auto failed = [&](int AError) {
    return std::system_error(AError, std::generic_category(), "cannot list " + folder.toStdString());
  };
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw failed(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw failed(error);
  }
  // What is listed is the folder the guard allowed, not one the path has
  // come to lead to since.
  if (!FScanFolderGuard->IsAllowed(TFolderIdentity{true, static_cast<std::uint64_t>(st.st_dev),
                                                   static_cast<std::uint64_t>(st.st_ino)})) {
    ::close(fd);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    throw failed(error);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) throw failed(error);
      break;
    }
    const char* name = entry->d_name;
    const std::size_t length = std::strlen(name);
    // The masks first: a name they do not match costs nothing more.
    if (!FMasks.Matches(name, length) || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, kProbeFileName) == 0 || std::strcmp(name, kProbeMovedName) == 0)
      continue;
    // Folders are passed over, by the entry's own type: a link is never
    // followed (its target may be a mount that never answers), and is
    // refused by its name like any link.
    if (S_ISDIR(ListedEntryType(dir, entry))) continue;
    const QByteArray raw(name, static_cast<qsizetype>(length));
    const QString decoded = QFile::decodeName(raw);
    // A name that is not UTF-8 does not lead back to the file.
    if (QFile::encodeName(decoded) != raw)
      ANative.push_back(raw);
    else
      ANames.push_back(decoded);
  }
  // Ordinal order of the UTF-16 code units.
  std::sort(ANames.begin(), ANames.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  return true;
}

void TFolderScanThread::Scan(bool& AWorked) {
  WeAreInFixableError = false;
  if (FWatching) FServices.Watch->BeginListing();
  std::vector<QString> names;
  std::vector<QByteArray> undecodable;  // names that do not lead back to the file
  if (!ListScanFolder(names, undecodable)) {
    // The path leads elsewhere since the pass began: the next pass looks.
    AWorked = true;
    return;
  }
  // A name that is not UTF-8 cannot be carried as text: it is moved aside
  // and answered by its bytes.
  for (const QByteArray& raw : undecodable) {
    if (Terminated()) return;
    RefuseUndecodableName(raw);
  }
  // A file no move could take away that has left the folder meanwhile is
  // recorded no more.
  if (!FUnmovable.Empty()) FUnmovable.KeepOnlyListed(names);
  if (FShared) {
    const auto listed = [&](const QString& AName) {
      return std::binary_search(names.begin(), names.end(), AName,
                                [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    };
    FShared->KeepInHand(listed);
    // A name the other program no longer holds (or one gone) waits no more.
    for (auto it = FSharedWaits.begin(); it != FSharedWaits.end();)
      it = listed(it->first) && StillWaitsForOtherProgram(it->first) ? std::next(it) : FSharedWaits.erase(it);
    PublishWaiting(names);
  }
  // A file that has left the folder holds nothing any more; one that came
  // is listed from now on, and its stand-still count begins now, beside
  // every other's: files dropped together stand still together.
  for (const QString& name : FTaking->KeepListed(names)) {
    if (Terminated()) return;
    // Answered before (at an earlier run): a file put under its name later
    // is another one.
    if (FUnmovable.Known(name, QDir(FScanFolder).filePath(name))) {
      FTaking->Settled(name, TFileKeyStatus::fksOk);
      continue;
    }
    const TNameEvents events =
        FWatching ? FServices.Watch->Events(name) : TNameEvents{TNameHistory::nhNone, 0};
    if (!FUnseenWriters && events.History == TNameHistory::nhRenamedIn) continue;
    FTaking->FirstSeen(name, QDir(FScanFolder).filePath(name), events);
  }

  // A file taken the careful way is looked at twice, apart: its stamp
  // before the pass's wait (100 ms), its take after it. The wait is one per
  // pass, paid at the first file that needs it, the stamps of that file and
  // of every file after it taken just before: however many files a pass
  // looks at, it waits once.
  const QDir folder(FScanFolder);
  std::vector<TFileStamp> stamps;  // of names[stampedFrom] on, once waited
  std::size_t stampedFrom = names.size();
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (Terminated()) return;
    const QString& name = names[index];
    const QString path = folder.filePath(name);
    // Answered, and no move can take it away: passed by as long as it stays
    // as it was (its device, inode, size and change time), never read,
    // waited on or logged again.
    if (FUnmovable.Known(name, path)) continue;
    // The scan folder turned into the program's own (a link or a mount put
    // in its place since the start), should the guard of the pass not have
    // told it: its journal, logs and settings stay where they are,
    // untouched.
    if (FOwnFileNames.contains(name) && IsProgramOwnFile(path)) {
      if (!FOwnFilesLogged) {
        FOwnFilesLogged = true;
        Log(QStringLiteral("Folderul de scanat %1 este folderul programului: fisierele programului "
                           "(bonuri_trimise.txt, jurnalele, setarile) nu sunt luate drept bonuri. "
                           "Alegeti alt folder de scanat.")
                .arg(FScanFolder),
            TLogLevel::llError);
      }
      continue;
    }
    // A name the other program writing in the shared "Raspuns" has in hand
    // or took lately: its answer there could be read as this one's. The
    // files of other names go on.
    if (WaitsForOtherProgram(name)) {
      FTaking->WaitedElsewhere(name);
      continue;
    }
    // What can never be taken (a link, a FIFO, a socket, a device, a file
    // too large or one the program may not read) is told from its type and
    // permissions, without opening it, and costs no pause.
    if (const QString refused = RefusedFileReason(path); !refused.isEmpty()) {
      RefuseEntry(path, refused);
      continue;
    }
    // How it is taken (TakeWayOf): renamed in, at first sight when the read
    // lease shows it open for writing nowhere; closed after writing, looked
    // at twice, the pass's wait apart; being written, not now; with nothing
    // to tell (no history and no lease), once it has stood still. One that
    // the files behind it already went on past, still being written, costs
    // its events' or its lease's word alone: no wait, no read.
    const TNameEvents events =
        FWatching ? FServices.Watch->Events(name) : TNameEvents{TNameHistory::nhNone, 0};
    const bool firstSight =
        !FUnseenWriters && events.History == TNameHistory::nhRenamedIn;
    if (!firstSight && FTaking->StillPassedOver(name, path, events)) continue;
    const TTakeWay way = firstSight ? TTakeWay::twFirstSight : FTaking->TakeWayOf(path, events);
    // A file being written costs the pass's wait too: the pass that meets
    // it comes again at once.
    if ((way == TTakeWay::twCareful || way == TTakeWay::twBeingWritten) && stampedFrom == names.size()) {
      stampedFrom = index;
      stamps.reserve(names.size() - index);
      for (std::size_t later = index; later < names.size(); ++later)
        stamps.push_back(EntryFileStamp(folder.filePath(names[later])));
      FServices.Waits->Sleep(100);
    }
    const TFileStamp before =
        index >= stampedFrom ? stamps[index - stampedFrom] : EntryFileStamp(path);
    // In hand from now on, as the shared "Raspuns" tells the other program
    // before the file is taken.
    if (FShared && !FShared->Claim(name)) {
      WaitsForOtherProgram(name);
      FTaking->WaitedElsewhere(name);
      continue;
    }
    TLeaseCall lease = FLease;
    lease.Required = firstSight;
    QString key, reason;
    TTakenFile taken(FCopyFolder);
    taken.SetMasks(FPatterns);
    taken.SetFolder(FScanFolderGuard->Allowed());
    TFileKeyStatus status = TFileKeyStatus::fksInUse;
    // How long it must still stand still (0: it has, or is taken otherwise).
    std::int64_t standLeft = 0;
    if (way == TTakeWay::twStoodStill)
      status = FTaking->TakeStoodStill(name, path, key, reason, taken, standLeft);
    else if (way != TTakeWay::twBeingWritten)
      status = ComputeFileKey(path, before, lease, key, reason, &taken);
    // Written (or opened for writing) while it was looked at: not taken.
    if (status == TFileKeyStatus::fksOk && FWatching && FServices.Watch->Events(name).Mark != events.Mark) {
      taken.Close();
      status = TFileKeyStatus::fksInUse;
    }
    if (status != TFileKeyStatus::fksInUse) FTaking->Settled(name, status);
    switch (status) {
      case TFileKeyStatus::fksOk:
        FUnreadableLogged.erase(name);
        FCopyFailuresLogged.erase(name);
        break;
      case TFileKeyStatus::fksInUse:
      case TFileKeyStatus::fksGone:
        // Being written (or gone): look again at once, the careful way.
        if (firstSight) FServices.Watch->Doubt(name);
        if (status == TFileKeyStatus::fksInUse && standLeft > 0) {
          // Still standing still, its count running with every other
          // name's: nothing behind it goes first, and the pause between
          // passes ends when its count does (sooner on an arrival). One
          // that the files behind it went past already holds them no more.
          if (FTaking->PassedOver(name)) continue;
          FPauseMs = static_cast<std::uint32_t>(std::min<std::int64_t>(FPauseMs, standLeft));
          return;
        }
        // A writer that keeps it open (a sales program stopped mid-write,
        // an editor) holds only this file, once it has held the others a
        // while: they go on in their order, and it is looked at again on
        // every pass.
        if (status == TFileKeyStatus::fksInUse && FTaking->PassOverWriter(name)) continue;
        AWorked = true;
        return;
      case TFileKeyStatus::fksUnreadable:
        // A lasting reason: it must not block the files behind it.
        if (FUnreadableLogged.insert(name).second)
          Log(QStringLiteral("%1 nu poate fi citit: %2").arg(name, reason), TLogLevel::llError);
        continue;
      case TFileKeyStatus::fksRefused:
        // Became one of those meanwhile.
        RefuseEntry(path, reason);
        continue;
      case TFileKeyStatus::fksNoCopy:
        // Nothing behind it goes first: the order of the receipts holds.
        AWorked = true;
        CopyFailed(name, reason);
        return;
    }
    // Taken by its path: the path must still lead to the folder listed.
    if (!FScanFolderGuard->IsAllowed(FolderIdentityOf(FScanFolder))) {
      AWorked = true;
      return;
    }
    // A file taken: its answer folders are made now where missing (the
    // first file's make them), and nothing is taken while they cannot be.
    const bool firstTaken = !FAnswerFoldersWanted;
    FAnswerFoldersWanted = true;
    if ((AnswerFolderMissing() && !MakeAnswerFolders()) || (firstTaken && !ScanFolderUsable())) {
      taken.Close();
      ScanFolderUsable();
      return;
    }
    // Its name in the shared mark before anything of it is sent, also when
    // the "Raspuns" beside the folder was made just now.
    if (FShared) FShared->Publish();
    Step(TScanStep::ssTaken, path);
    TSentReceipt entry;
    // An answered file that stays, its entry kept in the record of such
    // files only, met again changed (its change time moved, renamed):
    // still the receipt answered.
    if (!FJournal.TryFind(key, entry) && !FUnmovable.Empty())
      if (const std::optional<TSentReceipt> kept = FUnmovable.EntryOf(key)) FJournal.PutBack(*kept);
    bool known = FJournal.TryFind(key, entry) && entry.State != TSentReceiptState::srsMoved;
    QString knownAs = entry.Key;
    // The same name and content as a receipt not yet answered: that
    // receipt, its file times changed (touched, renamed over or dropped
    // again). Never sent again unseen. Once answered, it is a new receipt.
    // One whose outcome was kept away from its name because another file
    // took the name is that very file only (its key: renamed away and back):
    // the sales program went on to another receipt, and a file of the same
    // bytes after it is its next sale, printed as such.
    if (!known &&
        FJournal.TryFindSameReceipt(name, key,
                                    {TSentReceiptState::srsSent, TSentReceiptState::srsFixable,
                                     TSentReceiptState::srsDoneOk, TSentReceiptState::srsDoneError},
                                    entry) &&
        !entry.Data.Unanswered && IsSameReceiptUntilAnswered(false, true, EntryAnswered(entry))) {
      known = true;
      knownAs = entry.Key;
      ReKey(entry, key);
      entry.Key = key;
    }
    if (known) {
      if (FHeld.Gone && knownAs == FHeld.Key) {
        // The held-back receipt is back: its retry asks the device.
        FHeld.File = path;
        FHeld.Key = key;
        FHeld.Gone = false;
        AWorked = true;
        RetryHeldBack(key, taken);
        return;
      }
      if (entry.State == TSentReceiptState::srsFixable && entry.Data.NotIssued) {
        // Known not issued: it goes as a new receipt.
      } else if (IsUnansweredReceipt(taken.Ref(), key, entry)) {
        // Sent and never answered (let go while its file was away, or left
        // by a stop): the device is asked about it, as after a stop.
        AWorked = true;
        TakeUpHeldEntry(path, key, entry, taken);
        return;
      } else {
        taken.ReleaseFile();
        HandleKnownFile(taken.Ref(), key, entry);
        continue;
      }
    }
    AWorked = true;
    // Others listed after it: its move waits for the next receipt's save.
    FMoreToTake = index + 1 < names.size();
    FJournal.SetLaterChangesWait(FMoreToTake);
    ProcessFile(key, taken);
    return;
  }
}

void TFolderScanThread::RefuseEntry(const QString& APath, const QString& AReason) {
  // Never read: answered failed and moved aside, once, and the files
  // behind it go on.
  const QString name = FileNameOf(APath);
  if (!FUnreadableLogged.insert(name).second) return;
  Log(QStringLiteral("%1 nu poate fi citit: %2").arg(VisibleFileName(name), AReason), TLogLevel::llError);
  if (FServices.PostProcessor->RefuseUnreadFile(APath, AReason)) FUnreadableLogged.erase(name);
}

void TFolderScanThread::RefuseUndecodableName(const QByteArray& ANativeName) {
  const QString name = QFile::decodeName(ANativeName);
  if (!MatchesMasks(FPatterns, name) || !FUndecodableLogged.insert(ANativeName).second) return;
  const QString reason = QStringLiteral(
      "Numele fisierului nu este scris in UTF-8; fisierul nu a fost citit si nu a fost trimis la "
      "casa de marcat sau la POS.");
  Log(QStringLiteral("%1 nu poate fi citit: %2").arg(VisibleFileName(name), reason), TLogLevel::llError);
  if (FServices.PostProcessor->RefuseUndecodableFile(ANativeName, reason))
    FUndecodableLogged.erase(ANativeName);
}

void TFolderScanThread::RetryHeldBack(const QString& AKey, TTakenFile& ATaken) {
  if (!FHeld.Gone) KeepPendingFile(ATaken, ATaken.DuplicateHandle());
  TReceiptFacts facts;
  facts.When = TReceiptJudgement::rjHeldBack;
  facts.NotIssuedByFamily = !FHeld.MayHaveIssued;
  facts.AfterStop = FHeld.FromRestart;
  facts.Before = PendingCountersBefore();
  facts.OpenKnown = FHeld.Opened.has_value();
  facts.Reach = FHeld.Reach;
  // Only the mark in its entry makes a void of its receipt the program's.
  facts.OwnCancelConfirmed = facts.OwnCancelMarked = FHeld.Marks.OwnCancel;
  facts.ReceiptGoneAtTill = FHeld.Marks.GoneAtTill;
  facts.ClosedPastPlace = FHeld.Marks.ClosedPastPlace;
  facts.SeenOtherSales = FHeld.Marks.SeenOtherSales;
  facts.SaleAnswered = FHeld.Marks.SaleAnswered;
  facts.FileCancelSent = FHeld.Marks.FileCancelSent;
  facts.EmptyAttempts = FHeld.Empty.Count;
  facts.CancelForState = FHeld.StateCancel;
  // Judged only on the register it was sent to. Which register is
  // connected must be known first: until then the device counts as not
  // read.
  bool registerKnown = true;
  TSentReceipt entry;
  if (FJournal.TryFind(AKey, entry) && !entry.Data.Serial.isEmpty()) {
    // Read afresh: the register may have been replaced by another one at
    // the same address or port while the receipt was held.
    QString connected;
    registerKnown = ReadDeviceSerial(connected, true);
    facts.OtherRegister = registerKnown && connected != entry.Data.Serial;
    if (facts.OtherRegister)
      Log(QStringLiteral("%1 a fost trimis la casa de marcat cu seria %2; casa conectata acum are "
                         "seria %3. Bonul NU a fost retrimis; verificati pe casa %2 daca a fost "
                         "emis.")
              .arg(FileNameOf(ATaken.Path()), entry.Data.Serial,
                   connected.isEmpty() ? QStringLiteral("necunoscuta") : connected),
          TLogLevel::llError);
  }
  // Nothing to compare after a stop without counters (unless it is known
  // not issued); a receipt known not issued (or one without counters) needs
  // only the status.
  if (registerKnown && !facts.OtherRegister &&
      (facts.Before || !facts.AfterStop || facts.NotIssuedByFamily))
    facts.DeviceRead = ReadDeviceFacts(ATaken, facts.Before && !facts.NotIssuedByFamily
                                                   ? facts.Before
                                                   : std::nullopt,
                                       FHeld.SalesSent, facts.Device);
  facts.FirstReadTurn = FirstReadTurnOf(facts);
  ApplyHeldDecision(DecideReceiptOutcome(facts), facts, AKey, ATaken);
}

TFirstReadTurn TFolderScanThread::FirstReadTurnOf(const TReceiptFacts& AFacts) {
  if (!AFacts.DeviceRead) return TFirstReadTurn::frtDone;
  const TLastReceiptFacts& device = AFacts.Device;
  if (device.FirstRead == TFirstReceiptRead::frdDone) {
    FHeld.Read = TReadTrouble();
    return TFirstReadTurn::frtDone;
  }
  // Left unanswered or refused, the status answered around it: a line that
  // loses the long journal answer proves nothing, and neither does a
  // refusal; the second in a row ends the wait. A register that refuses its
  // journal while a receipt is open at the till counts alike: the file is
  // judged while the cashier keeps hers open (her receipt holds back only
  // the next file), never held for as long as she does.
  return ++FHeld.Read.Failed >= kReadFailuresEndingWait ? TFirstReadTurn::frtGivenUp
                                                         : TFirstReadTurn::frtAskAgain;
}

bool TFolderScanThread::ReadDeviceFacts(TTakenFile& ATaken,
                                        const std::optional<TFiscalLastReceiptInfo>& ABefore,
                                        int ASalesSent, TLastReceiptFacts& AFacts) {
  AFacts = TLastReceiptFacts();
  if (!FFiscalDevice) return false;
  TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
  try {
    // The status first, as before every retry: it also brings back a link
    // the device gave up.
    TFiscalStatus status;
    if (!FFiscalDevice->GetStatus(status).Success) return false;
    AFacts.ReceiptOpen = status.HasFiscalReceiptOpen;
    if (!ABefore) return true;
    if (auto witness = std::dynamic_pointer_cast<IFiscalReceiptWitness>(FFiscalDevice))
      return witness
          ->CheckLastReceipt(ATaken.CopyPath().isEmpty() ? ATaken.Path() : ATaken.CopyPath(),
                             *ABefore, ASalesSent, AFacts)
          .Success;
    return FFiscalDevice->GetLastReceiptAndZNumber(AFacts.Now).Success;
  } catch (...) {
    return false;
  }
}

void TFolderScanThread::ApplyHeldDecision(const TReceiptDecision& ADecision,
                                          const TReceiptFacts& AFacts, const QString& AKey,
                                          TTakenFile& ATaken) {
  const QString name = FileNameOf(ATaken.Path());
  auto log = [&](const QString& AAction) {
    // Only what was read: no counters, no figures where none were.
    QString read;
    if (AFacts.Before)
      read += QStringLiteral("\r\nUltimul bon inainte: %1 (Z %2)")
                  .arg(AFacts.Before->LastReceiptNumber)
                  .arg(AFacts.Before->LastZReportNumber);
    // The counters now, where this check read them (a family's own check
    // of its receipt may read the receipt's place instead).
    const bool nowRead = AFacts.Device.Now.LastReceiptNumber > 0 || AFacts.Device.Now.LastZReportNumber > 0;
    if (AFacts.DeviceRead && AFacts.Before && nowRead)
      read += QStringLiteral("; acum: %1 (Z %2)")
                  .arg(AFacts.Device.Now.LastReceiptNumber)
                  .arg(AFacts.Device.Now.LastZReportNumber);
    else if (!AFacts.DeviceRead)
      read += QStringLiteral("\r\nCasa de marcat nu a putut fi citita");
    if (AFacts.DeviceRead && AFacts.Device.ReceiptOpen)
      read += QStringLiteral("\r\nUn bon este deschis pe casa");
    if (!AFacts.Device.Read.isEmpty())
      read += QStringLiteral("\r\nCitit de pe casa: ") + AFacts.Device.Read;
    AppLog(QStringLiteral("Scanare bonuri: verificare pe casa a bonului retinut"),
           QStringLiteral("Fisier: ") + ATaken.Path() + QStringLiteral("\r\nAmprenta: ") + AKey +
               read + QStringLiteral("\r\nActiune: ") + ADecision.Why + AAction,
           acGeneral, alWarning);
  };
  if (ADecision.KnownNotIssued && FHeld.MayHaveIssued) MarkPendingNotIssued(AKey, name);
  // Its receipt seen taken at the till: kept (in its entry too), so that
  // nothing later sends the file again; the receipt open now is the
  // cashier's, never voided for it.
  if (ADecision.TakenAtTill && !FHeld.Marks.SeenOtherSales) {
    FHeld.Marks.SeenOtherSales = true;
    FJournal.SetState(AKey, name, TSentReceiptState::srsFixable, HeldEntryData());
    if (FRefusedKey == AKey && FRefusedCounters) {
      FRefusedCounters.reset();
      FRefusedBeforeSending = true;
    }
  }
  // Answered while the register shows a receipt open that the look did
  // not find the program's own (it would have cancelled that): the file is
  // judged while the cashier keeps hers open, and hers holds back the next
  // file until she has closed it; it is never voided for the file just
  // answered.
  const bool answered = ADecision.Action == TReceiptAction::raAnswerPrinted ||
                        ADecision.Action == TReceiptAction::raAnswerInterrupted ||
                        ADecision.Action == TReceiptAction::raAnswerFailed ||
                        ADecision.Action == TReceiptAction::raAnswerNotPrinted;
  if (answered && AFacts.DeviceRead && AFacts.Device.ReceiptOpen) {
    FCashiersReceiptOpen = true;
    FRefusedCounters.reset();
  }
  // A journal read given up: the history tells what the counters showed.
  if (AFacts.FirstReadTurn == TFirstReadTurn::frtGivenUp && AFacts.Before &&
      (ADecision.Action == TReceiptAction::raAnswerInterrupted ||
       ADecision.Action == TReceiptAction::raAnswerPrinted)) {
    const TFiscalLastReceiptInfo& before = *AFacts.Before;
    const TFiscalLastReceiptInfo& now = AFacts.Device.Now;
    Log(QStringLiteral("%1: %2. Ultimul bon inainte: %3 (Z %4, document %5); acum: %6 (Z %7, document %8).")
            .arg(name, ADecision.Why)
            .arg(before.LastReceiptNumber)
            .arg(before.LastZReportNumber)
            .arg(before.TotalDocumentCounter)
            .arg(now.LastReceiptNumber)
            .arg(now.LastZReportNumber)
            .arg(now.TotalDocumentCounter),
        TLogLevel::llError);
  }
  switch (ADecision.Action) {
    case TReceiptAction::raAnswerPrinted:
      log(QStringLiteral("; raspuns BONOK=1, bonul NU a fost retrimis"));
      AnswerIssued(AKey, ATaken, ADecision.Numbers);
      return;
    case TReceiptAction::raAnswerInterrupted:
    case TReceiptAction::raAnswerFailed:
      log(QString());
      AnswerPendingInterrupted(AKey, ATaken, InterruptedWhat(ADecision));
      return;
    case TReceiptAction::raAnswerNotPrinted:
      log(QStringLiteral("; raspuns BONOK=0, bonul NU a fost retrimis"));
      AnswerPendingNotPrinted(AKey, ATaken, ADecision.CancelledByTheFile);
      return;
    case TReceiptAction::raCancelOwnThenSend:
    case TReceiptAction::raCancelOwnThenAnswerNotPrinted: {
      bool cancelled = false;
      bool marked = false;
      QString error;
      if (auto witness = std::dynamic_pointer_cast<IFiscalReceiptWitness>(FFiscalDevice)) {
        TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
        try {
          const TFiscalOperationResult r = witness->CancelOpenReceipt();
          cancelled = r.Success;
          error = r.ErrorMessage;
          // Its receipt voided, confirmed: the mark is saved before anything
          // else goes to the register, the file included. The attempt that
          // left it open ended with nothing issued.
          if (cancelled) {
            FHeld.Marks.OwnCancel = true;
            // A cancel for the register's state (its attempt refused for
            // it, or this cancel refused for it before) does not count.
            if (!FHeld.StateCancel)
              FHeld.Empty.Add(QStringLiteral("bonul ramas deschis dupa o eroare, anulat de program la verificare"));
            marked = MarkPendingNotIssued(AKey, name);
          }
        } catch (const std::exception& e) {
          error = QString::fromUtf8(e.what());
        }
      } else {
        error = QStringLiteral("casa nu poate anula bonul deschis");
      }
      TFiscalUserFixableError fixable;
      if (!cancelled && MatchesUserFixable(error, fixable)) {
        // Refused for the register's state (a void prints: the paper out,
        // the cover open): its own receipt, just read open at its place as
        // it left it, stays its own. The file waits for the register; the
        // look after the shop has mended it reads the receipt again, voids
        // it and sends the file again. The wait is the register's, shown as
        // such, and ends when the shop mends it.
        FHeld.StateCancel = true;
        ToastUserFixable(ATaken.Path(), fixable);
        if (!FHeld.StateCancelLogged) {
          FHeld.StateCancelLogged = true;
          log(QStringLiteral("; anularea refuzata de starea casei, bonul asteapta"));
          Log(name + QStringLiteral(" asteapta: casa de marcat a refuzat anularea bonului programului (") +
                  error.simplified() +
                  QStringLiteral("); bonul se anuleaza si se trimite din nou cand casa este pregatita."),
              TLogLevel::llError);
        }
        return;
      }
      if (!cancelled) {
        // A cancel the register did not confirm leaves whoever voids the
        // receipt unknown: the file is never sent again. A receipt still
        // open holds the next one until it is closed or voided at the till:
        // without the file's figures the program never voids it.
        log(QStringLiteral("; anularea nu a fost confirmata, bonul NU a fost retrimis"));
        Log(name + QStringLiteral(": bonul deschis pe casa de marcat nu a putut fi anulat (") + error.simplified() +
                QStringLiteral("); raspuns: procesare intrerupta, bonul NU se retrimite."),
            TLogLevel::llError);
        FDeviceMayHoldRefusedReceipt = true;
        FRefusedBeforeSending = false;
        FRefusedTakenAtTill = false;
        FRefusedCounters.reset();
        FRefusedReceiptLogged = false;
        // The register's own words stay in the history line above.
        AnswerPendingInterrupted(AKey, ATaken,
                                 QStringLiteral("bonul programului ramas deschis pe casa nu a putut fi anulat; nu se "
                                                "stie cine il inchide sau il anuleaza"));
        return;
      }
      if (!marked) {
        log(QStringLiteral("; anulat, dar anularea nu a putut fi notata, bonul NU a fost retrimis"));
        Log(name + QStringLiteral(": bonul programului a fost anulat, dar lista bonurilor trimise (") +
                QString::fromLatin1(kSentReceiptsFileName) +
                QStringLiteral(") nu poate fi scrisa; raspuns: procesare intrerupta, bonul NU se retrimite."),
            TLogLevel::llError);
        AnswerPendingInterrupted(AKey, ATaken,
                                 QStringLiteral("bonul programului a fost anulat de program, dar anularea nu a "
                                                "putut fi notata in lista bonurilor trimise"));
        return;
      }
      log(QStringLiteral("; anulat"));
      // After a stop with no answer of its open on record, the receipt
      // voided is the program's only by its figures: it may be hers, so it
      // is said.
      if (AFacts.AfterStop && !AFacts.OpenKnown)
        TellReadiedVoid(name, TReadiedReceipt{.Sales = AFacts.Device.OpenSales,
                                              .Amount = AFacts.Device.OpenAmount,
                                              .ClosedWithCash = false,
                                              .NonFiscal = false,
                                              .Unanswered = false,
                                              .LeftByStop = true});
      if (ADecision.Action == TReceiptAction::raCancelOwnThenAnswerNotPrinted) {
        AnswerPendingNotPrinted(AKey, ATaken, ADecision.CancelledByTheFile);
        return;
      }
      SendHeldAgain(AKey, ATaken);
      return;
    }
    case TReceiptAction::raSendAgain:
      if (AFacts.Before) log(QString());
      SendHeldAgain(AKey, ATaken);
      return;
    case TReceiptAction::raHold:
      WeAreInFixableError = true;
      if (ADecision.Reason == THoldReason::hrReceiptOpen)
        HoldForRefusedReceipt(ATaken.Path(), TRefusedReceiptCheck::rrcOpenAtTill);
      if (ADecision.Reason == THoldReason::hrReadAgain && !FHeld.Read.Logged) {
        FHeld.Read.Logged = true;
        log(QString());
        const QString how = AFacts.Device.FirstRead == TFirstReceiptRead::frdNoAnswer
                                ? QStringLiteral("casa nu a raspuns")
                                : QStringLiteral("casa a refuzat citirea: ") +
                                      AFacts.Device.FirstReadRefusal.simplified();
        Log(name + QStringLiteral(" asteapta: jurnalul casei de marcat nu a putut fi citit (") + how +
                QStringLiteral("); se citeste din nou, bonul NU se retrimite."),
            TLogLevel::llError);
      }
      return;
  }
}

bool TFolderScanThread::MarkPendingNotIssued(const QString& AKey, const QString& AName) {
  FHeld.MayHaveIssued = false;
  return FJournal.SetState(AKey, AName, TSentReceiptState::srsFixable, HeldEntryData());
}

TSentReceiptData TFolderScanThread::HeldEntryData() const {
  TSentReceiptData data;
  data.Before = FHeld.Counters;
  data.NotIssued = !FHeld.MayHaveIssued;
  data.Reach = FHeld.Reach;
  data.SalesSent = FHeld.SalesSent;
  data.Opened = FHeld.Opened;
  data.OwnCancel = FHeld.Marks.OwnCancel;
  data.GoneAtTill = FHeld.Marks.GoneAtTill;
  data.ClosedPastPlace = FHeld.Marks.ClosedPastPlace;
  data.SeenOtherSales = FHeld.Marks.SeenOtherSales;
  data.SaleAnswered = FHeld.Marks.SaleAnswered;
  data.FileCancelSent = FHeld.Marks.FileCancelSent;
  data.EmptyAttempts = FHeld.Empty.Count;
  data.EmptyAttemptReasons = FHeld.Empty.Reasons;
  data.NameTaken = FHeld.NameTaken;
  data.Version = kSentReceiptsJournalVersion;
  return data;
}

bool TFolderScanThread::MarkOwnCancel(const QString& AKey) {
  TSentReceipt entry;
  if (AKey.isEmpty() || !FJournal.TryFind(AKey, entry)) return false;
  if (entry.Data.OwnCancel) return true;
  entry.Data.OwnCancel = true;
  return FJournal.PutBack(entry);
}

std::optional<TFiscalLastReceiptInfo> TFolderScanThread::PendingCountersBefore() const {
  if (!FHeld.Counters) return std::nullopt;
  return ReceiptCountersBefore(*FHeld.Counters, FHeld.Opened);
}

void TFolderScanThread::SendHeldAgain(const QString& AKey, TTakenFile& ATaken) {
  // The device was just seen with no receipt open.
  FDeviceMayHoldRefusedReceipt = false;
  FRefusedCounters.reset();
  FRefusedReceiptLogged = false;
  if (FHeld.Gone) {
    // Not issued, and its file is no longer there to send: answered so.
    TReceiptOutcome outcome;
    outcome.Error = FHeld.InOwnRaspuns ? kNotIssuedAwayText : kNotIssuedGoneText;
    AnswerGoneReceipt(AKey, ATaken, outcome);
    return;
  }
  ProcessFile(AKey, ATaken);
}

void TFolderScanThread::AnswerIssued(const QString& AKey, TTakenFile& ATaken,
                                     const TFiscalLastReceiptInfo& ANow) {
  TReceiptOutcome outcome;
  outcome.Ok = true;
  outcome.FiscalPrinted = true;
  outcome.LastBill = ANow.LastReceiptNumber;
  outcome.BillCount = ANow.TotalDocumentCounter;
  outcome.Z = ANow.LastZReportNumber + 1;  // the day is still open
  AnswerPending(AKey, ATaken, outcome);
}

void TFolderScanThread::AnswerPending(const QString& AKey, TTakenFile& ATaken, const TReceiptOutcome& AOutcome) {
  if (FHeld.Gone) {
    AnswerGoneReceipt(AKey, ATaken, AOutcome);
    return;
  }
  ClearPending();
  WeAreInFixableError = false;
  ATaken.ReleaseFile();
  FServices.PostProcessor->DeleteOldAnswers(FileNameOf(ATaken.Path()));
  AnswerOutcome(ATaken.Ref(), AKey, AOutcome);
}

void TFolderScanThread::AnswerPendingInterrupted(const QString& AKey, TTakenFile& ATaken, const QString& AWhat) {
  if (FHeld.Gone) {
    TReceiptOutcome outcome;
    outcome.Error = InterruptedReceiptText(AWhat);
    AnswerGoneReceipt(AKey, ATaken, outcome);
    return;
  }
  TSentReceipt entry;
  FJournal.TryFind(AKey, entry);
  ClearPending();
  WeAreInFixableError = false;
  ATaken.ReleaseFile();
  AnswerInterruptedReceipt(ATaken.Ref(), AKey, entry, false, AWhat);
}

void TFolderScanThread::AnswerPendingNotPrinted(const QString& AKey, TTakenFile& ATaken, bool AByTheFile) {
  if (AByTheFile) {
    TReceiptOutcome outcome;
    outcome.Error = CancelledByTheFileText();
    AnswerPending(AKey, ATaken, outcome);
    return;
  }
  AnswerPending(AKey, ATaken, NotPrintedOutcome(FileNameOf(ATaken.Path()), AKey, FHeld.Empty));
}

TReceiptOutcome TFolderScanThread::NotPrintedOutcome(const QString& AName, const QString& AKey,
                                                     const TEmptyAttempts& AEmpty) {
  TReceiptOutcome outcome;
  outcome.Error = NotPrintedAfterEmptyAttemptsText(AEmpty.Reasons);
  // The answer's failure toast and history line say it too; the event log
  // keeps why.
  AppLog(QStringLiteral("Scanare bonuri: bon netiparit dupa doua incercari anulate de program"),
         QStringLiteral("Fisier: ") + AName + QStringLiteral("\r\nAmprenta: ") + AKey +
             QStringLiteral("\r\nActiune: ") + outcome.Error,
         acGeneral, alWarning);
  return outcome;
}

TFolderScanThread::TEmptyAttempts TFolderScanThread::EmptyAttemptsOf(const TSentReceipt& AEntry) {
  TEmptyAttempts empty;
  if (AEntry.State != TSentReceiptState::srsSent && AEntry.State != TSentReceiptState::srsFixable) return empty;
  empty.Count = AEntry.Data.EmptyAttempts;
  empty.Reasons = AEntry.Data.EmptyAttemptReasons;
  return empty;
}

void TFolderScanThread::NoteHeldNameTaken() {
  FHeld.NameTaken = true;
  // Kept in its entry: a stop before its outcome is known must not forget
  // that the name was another's (that file may be gone by the start).
  TSentReceipt entry;
  if (!FJournal.TryFind(FHeld.Key, entry) || entry.Data.NameTaken) return;
  entry.Data.NameTaken = true;
  FJournal.PutBack(entry);
}

void TFolderScanThread::PendingFileGone() {
  // Whatever became of its file, the receipt is judged from its copy and
  // answered: never let go. One that waited unsent was never kept: its
  // name is the path it waited under.
  FHeld.Gone = true;
  if (FHeld.Path.isEmpty()) FHeld.Path = FHeld.File;
  FHeld.File.clear();
}

void TFolderScanThread::KeepPendingFile(const TTakenFile& ATaken, int AHandle) {
  TOwnedFd handle(AHandle);
  // Kept already, from the same file as it is now: each retry pass would
  // only read the same bytes again.
  if (FHeld.Kept && FHeld.Handle.Get() >= 0 && !FHeld.NameTaken && ATaken.Stamp().Valid &&
      FHeld.Path == ATaken.Path() && FHeld.Stamp == ATaken.Stamp())
    return;
  FHeld.NameTaken = false;
  FHeld.Path = ATaken.Path();
  FHeld.Stamp = ATaken.Stamp();
  FHeld.Access = ATaken.Ref().Access;
  try {
    FHeld.Bytes = ATaken.CopyPath().isEmpty() ? ReadSharedFile(ATaken.Path(), kMaxScanFileBytes)
                                              : ReadSharedFile(ATaken.CopyPath(), kMaxScanFileBytes);
    FHeld.Kept = true;
  } catch (...) {
    FHeld.Kept = false;
  }
  // A handle on the very file taken, from before anything was sent: it
  // tells whether the file still has a name somewhere (renamed away) or
  // none (deleted), whatever happened to its name since.
  FHeld.Handle = std::move(handle);
}

bool TFolderScanThread::HeldReceiptAway() {
  const QString name = FileNameOf(FHeld.File.isEmpty() ? FHeld.Path : FHeld.File);
  switch (FFolderAway->HeldReceiptAway(FHeld.Key, name, FHeld)) {
    case TReceiptFolderAway::THeldAwayTurn::hatHere:
      return false;
    case TReceiptFolderAway::THeldAwayTurn::hatAdopted:
      FHeld.File = QDir(FScanFolder).filePath(name);
      FHeld.Gone = false;
      FHeld.NameTaken = false;
      return false;
    case TReceiptFolderAway::THeldAwayTurn::hatInOwnRaspuns:
      if (!FHeld.Gone) PendingFileGone();
      return false;
    case TReceiptFolderAway::THeldAwayTurn::hatWaits:
      break;
  }
  return true;
}

std::optional<TReceiptOutcome> TFolderScanThread::UnansweredOutcome(const QString& AKey) const {
  const auto kept = FUnansweredOutcomes.find(AKey);
  if (kept == FUnansweredOutcomes.end()) return std::nullopt;
  return kept->second;
}

void TFolderScanThread::AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                                           const std::optional<TReceiptOutcome>& AOutcome) {
  TSentReceipt entry;
  FJournal.TryFind(AKey, entry);
  const QString name = FileNameOf(AFile.Path);
  if (AOutcome && !AOutcome->PreparedAnswer && FFolderAway->InScanFolder(name)) {
    // Another receipt under its name where the path leads now (its own file
    // there would have made that folder its own): the sales program reads
    // that one's answer under the name in "Raspuns", so this outcome is
    // never written there.
    Log(QStringLiteral("%1: folderul de scanat %2 duce de cel putin 60 de secunde la alt folder (%3), nu la cel "
                       "din care a fost preluat bonul (%4), iar acolo se afla alt bon cu acelasi nume.")
            .arg(name, FScanFolder, FFolderAway->ScanFolderLeadsTo(),
                 FFolderAway->FolderNamed(AFile.Folder, entry.Data.FolderPath)),
        TLogLevel::llError);
    // Done with as one answered in "Raspuns": its file, met again in its
    // own folder, is only moved.
    TSentReceiptData data;
    data.Answered = true;
    data.Placed = true;
    data.InOwnRaspuns = true;
    RecordDone(AKey, name, *AOutcome, true, data);
    FUnansweredOutcomes.erase(AKey);
    TellRecordedUnanswered(AKey, name, data.Printed, FHeld.Key == AKey);
    return;
  }
  FServices.PostProcessor->AnswerInOwnRaspuns(AFile, AKey, AOutcome, FJournal);
  FUnansweredOutcomes.erase(AKey);
  RemoveHeldCopy(FCopyFolder, AKey);
  const QString raspuns = QDir(ProgramFolderText()).filePath(QStringLiteral("Raspuns"));
  QString what;
  if (AOutcome && AOutcome->PreparedAnswer)
    what = AOutcome->Ok ? QStringLiteral("Plata cu cardul %1 a fost aprobata.").arg(name)
                        : QStringLiteral("Plata cu cardul %1 nu a fost aprobata (%2).")
                              .arg(name, FoldDiacritics(AOutcome->Error).simplified());
  else if (AOutcome && AOutcome->Ok && AOutcome->FiscalPrinted)
    what = QStringLiteral("Bonul %1 a fost tiparit: bon fiscal nr. %2 (Z %3).")
               .arg(name)
               .arg(AOutcome->LastBill)
               .arg(AOutcome->Z);
  else if (AOutcome && AOutcome->Ok)
    what = QStringLiteral("Bonul %1 a fost procesat, fara bon fiscal.").arg(name);
  else if (AOutcome)
    what = QStringLiteral("Bonul %1 nu a fost tiparit (%2).").arg(name, FoldDiacritics(AOutcome->Error).simplified());
  else
    what = QStringLiteral("Raspunsul bonului %1 a fost pus la locul lui.").arg(name);
  const QString text =
      what + QStringLiteral(" Folderul de scanat %1 duce de cel putin 60 de secunde la alt folder (%2), nu la cel din care a "
                            "fost preluat bonul (%3); raspunsul a fost scris doar in %4. Bonul NU a fost retrimis.")
                 .arg(FScanFolder, FFolderAway->ScanFolderLeadsTo(),
                      FFolderAway->FolderNamed(AFile.Folder, entry.Data.FolderPath), raspuns);
  Log(text, TLogLevel::llError);
  if (FServices.Toasts)
    FServices.Toasts->Show(name, QStringLiteral("Raspuns scris in folderul programului"), text, 2,
                           ToastDisplayTimeOut);
  AppLog(QStringLiteral("Scanare bonuri: raspuns scris in Raspuns al programului, folderul bonului nu mai este la "
                        "calea folderului de scanat"),
         QStringLiteral("Fisier: ") + name + QStringLiteral("\r\nAmprenta: ") + AKey + QStringLiteral("\r\nActiune: ") + text,
         acGeneral, alWarning);
}

QString TFolderScanThread::FolderWaitText() const { return FFolderAway->FolderWaitText(); }

void TFolderScanThread::UpdateFolderWaitText() {
  FFolderAway->UpdateFolderWaitText(FHeld.Key, FileNameOf(FHeld.File.isEmpty() ? FHeld.Path : FHeld.File), FHeld);
  TellIntakeState();
}

bool TFolderScanThread::StillWaitsForOtherProgram(const QString& AName) const {
  return FShared && (!FShared->HeldByOther(AName).isEmpty() || FShared->OthersAnswerStands(AName));
}

bool TFolderScanThread::WaitsForOtherProgram(const QString& AName) {
  if (!FShared) return false;
  TSharedWait wait{FShared->HeldByOther(AName)};
  // An answer another program wrote under the name stays: it is neither
  // deleted nor replaced, and the file waits, not taken, so that the files
  // after it go on.
  if (wait.Other.isEmpty() && !FShared->OthersAnswerStands(AName)) return false;
  const auto told = FSharedWaits.find(AName);
  if (told != FSharedWaits.end() && told->second == wait) return true;
  FSharedWaits[AName] = wait;
  if (!wait.Other.isEmpty())
    Log(QStringLiteral("%1 asteapta: in %2 scrie si %3, care are acum sau a avut in ultimele 10 minute un bon cu "
                       "acelasi nume; programul de vanzari ar putea citi raspunsul acelui bon drept al sau. Bonul "
                       "se preia cand numele nu mai este folosit acolo. Dati fisierelor de bon nume diferite pe "
                       "fiecare casa sau folositi cate un folder parinte pentru fiecare casa.")
            .arg(AName, FShared->Folder(), wait.Other),
        TLogLevel::llError);
  else
    Log(QStringLiteral("%1 nu se trimite la casa de marcat cat timp raspunsul %2 ramane: l-a scris alt program "
                       "care scrie si el in %3, iar programul de vanzari l-ar citi drept raspunsul bonului nou. "
                       "Bonurile cu alte nume se preiau in continuare. Dati fisierelor de bon nume diferite pe "
                       "fiecare casa sau folositi cate un folder parinte pentru fiecare casa.")
            .arg(AName, QDir(FShared->Folder()).filePath(AName), FShared->Folder()),
        TLogLevel::llError);
  return true;
}

QString TFolderScanThread::SharedWaitText() const {
  if (!FShared) return QString();
  const std::map<QString, TSharedAnswerFolder::TWithheld> withheld = FShared->Withheld();
  if (FSharedWaits.empty() && withheld.empty()) return QString();
  QStringList held, answered, left, others;
  for (const auto& [name, wait] : FSharedWaits) {
    (wait.Other.isEmpty() ? answered : held) << name;
    if (!wait.Other.isEmpty() && !others.contains(wait.Other)) others << wait.Other;
  }
  for (const auto& [name, what] : withheld) {
    left << name;
    if (!others.contains(what.Other)) others << what.Other;
  }
  if (others.isEmpty()) others = FShared->OtherPrograms();
  // A few names, and how many more.
  const auto names = [](const QStringList& ANames) {
    const int shown = 3;
    QString text = ANames.mid(0, shown).join(QStringLiteral(", "));
    if (ANames.size() > shown) text += QStringLiteral(" și încă %1").arg(ANames.size() - shown);
    return text;
  };
  const auto waits = [&](const QStringList& ANames) {
    return (ANames.size() == 1 ? QStringLiteral("Bonul %1 așteaptă") : QStringLiteral("Bonurile %1 așteaptă"))
        .arg(names(ANames));
  };
  // The names and why first: the other program's whole name last (the
  // tooltip and the history have it when the box cuts it).
  QStringList parts;
  if (!held.isEmpty())
    parts << waits(held) +
                 QStringLiteral(": cealaltă casă are sau a avut în ultimele 10 minute un bon cu același nume.");
  if (!answered.isEmpty())
    parts << waits(answered) +
                 QStringLiteral(": răspunsul cu același nume scris de cealaltă casă rămâne în Raspuns.");
  if (!left.isEmpty())
    parts << (left.size() == 1 ? QStringLiteral("Răspunsul bonului %1 nu a fost pus")
                               : QStringLiteral("Răspunsurile bonurilor %1 nu au fost puse"))
                     .arg(names(left)) +
                 QStringLiteral(" în Raspuns: cealaltă casă are un bon cu același nume care așteaptă; este doar în "
                                "BonANSWER.");
  if (!held.isEmpty() || !answered.isEmpty()) parts << QStringLiteral("Bonurile cu alte nume se preiau în continuare.");
  parts << QStringLiteral("Cealaltă casă: %1.")
               .arg(others.isEmpty() ? QStringLiteral("alt program care scrie în ") + FShared->Folder()
                                     : others.join(QStringLiteral("; ")));
  return parts.join(QLatin1Char(' '));
}

void TFolderScanThread::PublishWaiting(const std::vector<QString>& ANames) {
  if (!FShared) return;
  std::set<QString> waiting;
  const QDir folder(FScanFolder);
  for (const QString& name : ANames)
    if (!FUnmovable.Known(name, folder.filePath(name))) waiting.insert(name);
  FShared->SetWaiting(std::move(waiting));
}

void TFolderScanThread::PublishWaitingListed() {
  if (!FShared || !FScanFolderGuard) return;
  std::vector<QString> names;
  std::vector<QByteArray> undecodable;
  if (ListScanFolder(names, undecodable)) PublishWaiting(names);
}

void TFolderScanThread::TellIntakeState() {
  TIntakeReport report;
  if (!FScanFolderRefusalSaid.isEmpty()) {
    report.State = TIntakeState::isNotTaking;
    report.Cause = FScanFolderRefusal.Cause;
    report.Reason = FScanFolderRefusalSaid;
    report.ToDo = FScanFolderRefusal.ToDo;
    // Files that wait in a folder the scan may read (not one it refuses,
    // nor one that is not there or does not answer).
    if (report.Cause == TIntakeCause::icAnswersNotWritable) report.Waiting = CountWaitingFiles();
  } else if (const QString away = FolderWaitText(); !away.isEmpty()) {
    report.State = TIntakeState::isHeld;
    report.Cause = TIntakeCause::icFolderAway;
    report.Reason = away;
    report.Waiting = CountWaitingFiles();
  } else if (FHold.Cause != TIntakeCause::icNone) {
    report.State = TIntakeState::isHeld;
    report.Cause = FHold.Cause;
    report.Reason = FHold.Reason;
    report.ToDo = FHold.ToDo;
    report.Waiting = CountWaitingFiles();
  } else if (const QString shared = SharedWaitText(); !shared.isEmpty()) {
    // Files are taken, but names the other program uses too wait, or an
    // answer was left out of the folder it shares with this one.
    report.Cause = TIntakeCause::icSharedAnswers;
    report.Reason = shared;
    report.ToDo = QStringLiteral(
        "Dați fișierelor de bon nume diferite pe fiecare casă (de exemplu cu numărul casei în nume), sau folosiți "
        "câte un folder părinte pentru fiecare casă, ca fiecare să aibă folderul Raspuns al ei.");
    report.Waiting = CountWaitingFiles();
  } else if (!FUnmovable.Empty()) {
    // Files are taken, but some answered ones cannot leave the folder.
    report.Cause = TIntakeCause::icFolderNotEmptied;
    const int count = static_cast<int>(FUnmovable.Count());
    // Romanian puts "de" before counts from 20 on.
    const int tail = count % 100;
    report.Reason = QStringLiteral("Folderul de scanat %1 nu poate fi golit: %2 %3 de bon care au primit răspuns "
                                   "rămân în el, pentru că folderul are bitul sticky (t) și fișierele sunt ale altui "
                                   "cont decât al programului. Bonurile noi se preiau în continuare.")
                        .arg(FScanFolder)
                        .arg(count)
                        .arg(count == 1 ? QStringLiteral("fișier")
                                        : (tail >= 20 || tail == 0 ? QStringLiteral("de fișiere")
                                                                    : QStringLiteral("fișiere")));
    report.ToDo = QStringLiteral(
        "Faceți folderul de scanat al contului sub care rulează programul, sau scoateți-i bitul sticky și lăsați-l "
        "să fie scris de un grup comun contului programului și contului programului de vânzare. Fișierele rămase "
        "au primit deja răspuns și nu se retrimit.");
  }
  if (report == FIntakeTold) return;
  FIntakeTold = report;
  if (FServices.IntakeState) FServices.IntakeState->Report(report);
}

void TFolderScanThread::Hold(TIntakeCause ACause, const QString& AReason, const QString& AToDo) {
  FHold = THold{ACause, AReason, AToDo};
}

int TFolderScanThread::CountWaitingFiles() const {
  DIR* dir = ::opendir(QFile::encodeName(FScanFolder).constData());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (!FMasks.Matches(entry->d_name, length) || std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0 || std::strcmp(entry->d_name, kProbeFileName) == 0 ||
        std::strcmp(entry->d_name, kProbeMovedName) == 0)
      continue;
    // By the entry's own type: a link is never followed.
    if (!S_ISDIR(ListedEntryType(dir, entry))) ++count;
  }
  ::closedir(dir);
  return count;
}

bool TFolderScanThread::PendingFileDeleted() const {
  struct stat st {};
  return FHeld.Handle.Get() >= 0 && ::fstat(FHeld.Handle.Get(), &st) == 0 && st.st_nlink == 0;
}

bool TFolderScanThread::CheckGoneReceipt() {
  if (!FHeld.Gone || FHeld.Key.isEmpty()) return false;
  struct stat st {};
  if (FHeld.InOwnRaspuns && !FHeld.MayHaveIssued) {
    // Known not issued, its folder away for good: answered so, nothing
    // asked of the device.
    const QString key = FHeld.Key;
    TTakenFile gone(HeldFileRef());
    TReceiptOutcome outcome;
    outcome.Error = kNotIssuedAwayText;
    AnswerGoneReceipt(key, gone, outcome);
    return true;
  }
  // Answered in the program's own "Raspuns", the name where the path leads
  // tells nothing of it.
  if (!FHeld.InOwnRaspuns && ::lstat(QFile::encodeName(FHeld.Path).constData(), &st) == 0 && !FHeld.NameTaken) {
    // A file under its name again: this receipt back (its retry asks the
    // device at the next pass), or another one.
    QString key, reason;
    const TFileKeyStatus status =
        ComputeFileKey(FHeld.Path, EntryFileStamp(FHeld.Path), FLease, key, reason);
    if (status == TFileKeyStatus::fksInUse || status == TFileKeyStatus::fksGone) return true;
    if (status == TFileKeyStatus::fksOk && FileKeyDigest(key) == FileKeyDigest(FHeld.Key)) {
      FHeld.File = FHeld.Path;
      FHeld.Gone = false;
      return true;
    }
    NoteHeldNameTaken();
  }
  if (FHeld.Empty.Count >= kEmptyAttemptsAnswered) {
    // Its attempts ended twice with nothing issued: answered so, nothing
    // asked of the device, with or without its copy.
    const QString key = FHeld.Key;
    TTakenFile gone(HeldFileRef());
    AnswerPendingNotPrinted(key, gone);
    return true;
  }
  if (!FHeld.MayHaveIssued) {
    // Known not issued (it waited unsent, or nothing of its attempts is on
    // a receipt), and its file is gone: nothing is left to wait for, even
    // while a receipt stays open at the till.
    const QString key = FHeld.Key;
    TTakenFile gone(HeldFileRef());
    TReceiptOutcome outcome;
    outcome.Error = FHeld.InOwnRaspuns ? kNotIssuedAwayText : kNotIssuedGoneText;
    AnswerGoneReceipt(key, gone, outcome);
    return true;
  }
  if (!FHeld.Kept) {
    // Its bytes are read from the copy kept of it (after a stop). One cut
    // short or of other bytes than its key stands for (the program stopped
    // before the copy reached the disk) is no copy.
    if (ReadHeldCopy(FCopyFolder, FHeld.Key, FileNameOf(FHeld.Path), FHeld.Bytes)) {
      FHeld.Kept = true;
    } else {
      // No copy: nothing tells what it was; answered "interrupted".
      TSentReceipt entry;
      FJournal.TryFind(FHeld.Key, entry);
      const QString key = FHeld.Key;
      TTakenFile gone(HeldFileRef());
      TReceiptOutcome outcome;
      outcome.Error = InterruptedReceiptText();
      outcome.DeviceSerial = entry.Data.Serial;
      AnswerGoneReceipt(key, gone, outcome);
      return true;
    }
  }
  // The device reads the receipt's figures from a copy of its bytes.
  QByteArray pattern = QFile::encodeName(QDir(FCopyFolder).filePath(QStringLiteral(".retinut-XXXXXX")));
  const int fd = ::mkstemp(pattern.data());
  const bool written = fd >= 0 && WriteAllBytes(fd, FHeld.Bytes);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  TTakenFile gone(HeldFileRef(fd >= 0 ? QFile::decodeName(pattern) : QString()));
  if (!written) {
    CopyFailed(FileNameOf(FHeld.Path),
               QStringLiteral("copia bonului retinut nu poate fi scrisa (%1): %2")
                   .arg(QFile::decodeName(pattern), SystemErrorText(error)));
    return true;
  }
  RetryHeldBack(FHeld.Key, gone);
  // Still waiting for the device: nothing goes before its outcome.
  return FHeld.Gone;
}

void TFolderScanThread::AnswerGoneReceipt(const QString& AKey, TTakenFile& ATaken,
                                          const TReceiptOutcome& AOutcome) {
  const QString name = FileNameOf(ATaken.Path());
  struct stat st {};
  if (FHeld.InOwnRaspuns) {
    // Its folder away for good: in the program's own "Raspuns", nothing
    // where the path leads.
    AnswerInOwnRaspuns(ATaken.Ref(), AKey, AOutcome);
    ClearPending();
    WeAreInFixableError = false;
    return;
  }
  if (FHeld.NameTaken || ::lstat(QFile::encodeName(ATaken.Path()).constData(), &st) == 0) {
    RecordGoneOutcome(AKey, name, AOutcome);
  } else {
    // Gone, and no file of its name waits: answered under its name, its
    // bytes kept in the result folder from their copy.
    const QString how = PendingFileDeleted()     ? QStringLiteral("a fost sters din folder")
                        : FHeld.Handle.Get() >= 0 ? QStringLiteral("a fost mutat din folder")
                                              : QStringLiteral("nu mai este in folder");
    Log(QStringLiteral("%1: fisierul bonului retinut %2; raspunsul este scris sub numele lui.").arg(name, how),
        TLogLevel::llInfo);
    FServices.PostProcessor->DeleteOldAnswers(name);
    TReceiptOutcome outcome = AOutcome;
    outcome.FileGone = true;
    AnswerOutcome(ATaken.Ref(), AKey, outcome);
  }
  ClearPending();
  WeAreInFixableError = false;
}

void TFolderScanThread::RecordDone(const QString& AKey, const QString& AName, const TReceiptOutcome& AOutcome,
                                   bool AWithNumbers, TSentReceiptData& AData) {
  if (AOutcome.Ok && AWithNumbers)
    AData.Printed = TSentReceiptPrinted{AOutcome.LastBill, AOutcome.BillCount, AOutcome.Z, AOutcome.FiscalPrinted};
  AData.Version = kSentReceiptsJournalVersion;
  if (FJournal.SetState(AKey, AName, AOutcome.Ok ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError,
                        AData))
    RemoveHeldCopy(FCopyFolder, AKey);
  else
    Log(QStringLiteral("Lista bonurilor trimise (%1) nu poate fi scrisa.")
            .arg(QString::fromLatin1(kSentReceiptsFileName)),
        TLogLevel::llError);
}

void TFolderScanThread::RecordGoneOutcome(const QString& AKey, const QString& AName,
                                          const TReceiptOutcome& AOutcome) {
  TSentReceiptData data;
  data.Unanswered = true;
  RecordDone(AKey, AName, AOutcome, true, data);
  TellRecordedUnanswered(AKey, AName,
                         AOutcome.Ok ? data.Printed : std::optional<TSentReceiptPrinted>(), true);
}

void TFolderScanThread::RecordOutcomeNameTaken(const TTakenFileRef& AFile, const QString& AKey,
                                               const TReceiptOutcome& AOutcome) {
  const QString name = FileNameOf(AFile.Path);
  // What it was is kept in "Istoric" all the same, from its copy (never in
  // "BonOK" or "BonERR", which name the file of that name now).
  if (!AFile.CopyPath.isEmpty() && EntryIsFile(AFile.CopyPath))
    FServices.PostProcessor->CopyToIstoricAs(AFile.CopyPath, name);
  const bool payment = AOutcome.PreparedAnswer.has_value();
  TSentReceiptData data;
  data.Unanswered = true;
  RecordDone(AKey, name, AOutcome, !payment, data);
  FUnplacedTold.erase(AKey);
  FUnansweredOutcomes.erase(AKey);
  FUnclearedRefusals.erase(AKey);
  if (FLastMoveRetryKey == AKey) FLastMoveRetryKey.clear();
  QString error = FoldDiacritics(AOutcome.Error).simplified();
  if (error.isEmpty()) error = QStringLiteral("fara motiv");
  QString title, what;
  if (payment) {
    title = QStringLiteral("Plata cu cardul fara raspuns");
    what = AOutcome.Ok ? QStringLiteral("Plata cu cardul a fost aprobata.")
                       : QStringLiteral("Plata cu cardul nu a fost aprobata (%1).").arg(error);
  } else if (AOutcome.Ok && AOutcome.FiscalPrinted) {
    title = QStringLiteral("Bon tiparit fara raspuns");
    what = QStringLiteral("Bonul a fost tiparit: bon fiscal nr. %1 (Z %2).").arg(AOutcome.LastBill).arg(AOutcome.Z);
  } else if (AOutcome.Ok) {
    title = QStringLiteral("Bon procesat fara raspuns");
    what = QStringLiteral("Bonul a fost procesat, fara bon fiscal.");
  } else {
    // Refused, or its outcome not known (interrupted): the error says which.
    title = QStringLiteral("Bon cu eroare fara raspuns");
    what = QStringLiteral("Bonul s-a incheiat cu eroare (%1).").arg(error);
  }
  const QString text =
      what + QStringLiteral(" Cat timp era procesat, programul de vanzare a pus alt fisier sub numele lui, deci "
                            "raspunsul lui NU a fost scris (ar fi fost citit ca raspunsul celuilalt fisier); %1 "
                            "NU a fost %2. Fisierul nou se preia ca bon separat.")
                 .arg(payment ? QStringLiteral("plata") : QStringLiteral("bonul"),
                      payment ? QStringLiteral("retrimisa") : QStringLiteral("retrimis"));
  Log(name + QStringLiteral(": ") + text, TLogLevel::llError);
  if (FServices.Toasts) FServices.Toasts->Show(name, title, text, 2, ToastDisplayTimeOut);
  AppLog(QStringLiteral("Scanare bonuri: numele bonului luat de alt fisier cat timp era procesat"),
         QStringLiteral("Fisier: ") + name + QStringLiteral("\r\nAmprenta: ") + AKey + QStringLiteral("\r\nActiune: ") +
             text,
         acGeneral, alWarning);
}

void TFolderScanThread::TellRecordedUnanswered(const QString& AKey, const QString& AName,
                                               const std::optional<TSentReceiptPrinted>& APrinted,
                                               bool AHeld) {
  const QString receipt = AHeld ? QStringLiteral("Bonul retinut") : QStringLiteral("Bonul");
  const QString title = APrinted ? QStringLiteral("Bon tiparit fara raspuns")
                                 : QStringLiteral("Bon intrerupt fara raspuns");
  const QString text =
      (APrinted ? QStringLiteral("%1 a fost tiparit: bon fiscal nr. %2 (Z %3).")
                      .arg(receipt)
                      .arg(APrinted->LastBill)
                      .arg(APrinted->Z)
                : QStringLiteral("%1 nu poate fi confirmat pe casa de marcat; "
                                 "verificati pe casa daca a fost emis.")
                      .arg(receipt)) +
      QStringLiteral(" Numele fisierului este acum al altui bon, deci raspunsul lui NU a fost scris; "
                     "bonul NU a fost retrimis.");
  Log(AName + QStringLiteral(": ") + text, TLogLevel::llError);
  if (FServices.Toasts) FServices.Toasts->Show(AName, title, text, 2, ToastDisplayTimeOut);
  AppLog(AHeld ? QStringLiteral("Scanare bonuri: bon retinut, numele luat de alt fisier")
               : QStringLiteral("Scanare bonuri: la pornire, numele bonului luat de alt fisier"),
         QStringLiteral("Fisier: ") + AName + QStringLiteral("\r\nAmprenta: ") + AKey +
             QStringLiteral("\r\nActiune: ") + text,
         acGeneral, alWarning);
}

void TFolderScanThread::ReKey(const TSentReceipt& AEntry, const QString& AKey) {
  if (AEntry.Key == AKey) return;
  FJournal.SetState(AKey, AEntry.FileName, AEntry.State, AEntry.Data);
  FJournal.Remove(AEntry.Key);
  // Its held copy goes with it, and so do its outcome kept unwritten and
  // its wait for its folder.
  MoveHeldCopy(FCopyFolder, AEntry.Key, AKey);
  if (const auto kept = FUnansweredOutcomes.find(AEntry.Key); kept != FUnansweredOutcomes.end()) {
    FUnansweredOutcomes[AKey] = kept->second;
    FUnansweredOutcomes.erase(AEntry.Key);
  }
  FFolderAway->ReKey(AEntry.Key, AKey);
  AppLog(QStringLiteral("Scanare bonuri: acelasi bon, alte date ale fisierului"),
         QStringLiteral("Fisier: ") + AEntry.FileName + QStringLiteral("\r\nAmprenta veche: ") +
             AEntry.Key + QStringLiteral("\r\nAmprenta noua: ") + AKey +
             QStringLiteral("\r\nStare: ") + SentReceiptStateWord(AEntry.State),
         acGeneral, alWarning);
}

bool TFolderScanThread::CheckReceiptLeftByStop(bool& ASkipScan) {
  while (!FLeftByStop.empty()) {
    const QString key = FLeftByStop.front();
    TSentReceipt entry;
    if (!FJournal.TryFind(key, entry) || (entry.State != TSentReceiptState::srsSent &&
                                          entry.State != TSentReceiptState::srsFixable)) {
      FLeftByStop.erase(FLeftByStop.begin());
      continue;
    }
    const QString path = QDir(FScanFolder).filePath(entry.FileName);
    QString fileKey, reason;
    TTakenFile taken(FCopyFolder);
    taken.SetMasks(FPatterns);
    taken.SetFolder(FScanFolderGuard->Allowed());
    const TFileKeyStatus status =
        ComputeFileKey(path, EntryFileStamp(path), FLease, fileKey, reason, &taken);
    if (status == TFileKeyStatus::fksInUse) {
      ASkipScan = true;  // asked again at the next pass, before anything else
      return true;
    }
    if (status == TFileKeyStatus::fksNoCopy) {
      ASkipScan = true;
      CopyFailed(entry.FileName, reason);
      return true;
    }
    FLeftByStop.erase(FLeftByStop.begin());
    // Its outcome known and kept unwritten (its folder was away): the scan
    // meets its file and answers it so.
    if (FUnansweredOutcomes.count(key)) continue;
    // Gone meanwhile, or another receipt under its name: judged from its
    // copy, its outcome kept away from that file. Unreadable, or a card
    // payment (answered BONOK=-1, never sent again): the scan deals with it.
    if (status == TFileKeyStatus::fksGone ||
        (status == TFileKeyStatus::fksOk && fileKey != key && FileKeyDigest(fileKey) != FileKeyDigest(key))) {
      // Before the file now under its name goes.
      FGoneAtStart.push_back(key);
      ASkipScan = true;
      return true;
    }
    if (status != TFileKeyStatus::fksOk) continue;
    QString amount;
    if (IsPaymentRequest(taken.Ref(), amount)) continue;
    // Its name taken meanwhile by the other program of a shared "Raspuns"
    // (this one stopped, its mark gone or stale): its answer there would be
    // read as that till's. It waits, first of all, until the name is free
    // there; the pass then pauses as any other.
    if (FShared && !FShared->Claim(entry.FileName)) {
      FLeftByStop.insert(FLeftByStop.begin(), key);
      if (WaitsForOtherProgram(entry.FileName)) TellIntakeState();
      ASkipScan = true;
      return false;
    }
    if (fileKey != key) ReKey(entry, fileKey);
    ASkipScan = true;
    TakeUpHeldEntry(path, fileKey, entry, taken);
    return true;
  }
  return false;
}

bool TFolderScanThread::IsUnansweredReceipt(const TTakenFileRef& AFile, const QString& AKey,
                                            const TSentReceipt& AEntry) {
  if (AEntry.State != TSentReceiptState::srsSent && AEntry.State != TSentReceiptState::srsFixable)
    return false;
  // An outcome known but not yet written is answered as it was; a card
  // payment is never asked of the fiscal device.
  if (FUnansweredOutcomes.count(AKey)) return false;
  QString amount;
  return !IsPaymentRequest(AFile, amount);
}

void TFolderScanThread::TakeUpHeldEntry(const QString& APath, const QString& AKey,
                                        const TSentReceipt& AEntry, TTakenFile& ATaken) {
  PendFromEntry(AKey, AEntry);
  FHeld.File = APath;
  // Whatever it left open is seen before anything is sent.
  if (FHeld.MayHaveIssued) FDeviceMayHoldRefusedReceipt = true;
  Step(TScanStep::ssTaken, APath);
  RetryHeldBack(AKey, ATaken);
}

void TFolderScanThread::PendFromEntry(const QString& AKey, const TSentReceipt& AEntry) {
  FHeld.Reset();
  FHeld.Key = AKey;
  FHeld.Counters = AEntry.Data.Before;
  FHeld.Reach = AEntry.Data.Reach.value_or(TReceiptAttemptStage::rasCloseSent);
  FHeld.SalesSent = AEntry.Data.SalesSent;
  FHeld.Opened = AEntry.Data.Opened;
  FHeld.Marks = TAttemptMarks{.OwnCancel = AEntry.Data.OwnCancel,
                              .GoneAtTill = AEntry.Data.GoneAtTill,
                              .ClosedPastPlace = AEntry.Data.ClosedPastPlace,
                              .SeenOtherSales = AEntry.Data.SeenOtherSales,
                              .SaleAnswered = AEntry.Data.SaleAnswered,
                              .FileCancelSent = AEntry.Data.FileCancelSent};
  FHeld.Empty = EmptyAttemptsOf(AEntry);
  FHeld.MayHaveIssued = !AEntry.Data.NotIssued;
  FHeld.Folder = FScanFolderGuard->Allowed();
  // Nobody watched the device for it since its send.
  FHeld.FromRestart = true;
}

bool TFolderScanThread::ReadDeviceSerial(QString& ASerial, bool AFresh) {
  ASerial.clear();
  if (!FFiscalDevice) return false;
  TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
  try {
    // What the device object knows costs no traffic (it may have met
    // another register since the last receipt); the register is asked only
    // when neither it nor an earlier read knows, or when asked afresh.
    QString serial;
    const bool known = !AFresh && FFiscalDevice->GetSerialNumber(serial).Success && !serial.trimmed().isEmpty();
    if (!known && !AFresh && FDeviceSerial) {
      serial = *FDeviceSerial;
    } else if (!known) {
      TFiscalBasicInfo info;
      const TFiscalOperationResult r = FFiscalDevice->RefreshBasicInfo(info);
      serial = info.SerialNumber;
      // A device that cannot read its information again tells what it knows.
      if (!r.Success && (r.ErrorCode != FiscalErrorCode::NotImplemented ||
                         !FFiscalDevice->GetSerialNumber(serial).Success))
        return false;
    }
    // Kept in the journal and named in answers and the history: one line.
    FDeviceSerial = DeviceValueLine(serial);
  } catch (...) {
    return false;
  }
  ASerial = *FDeviceSerial;
  return true;
}

TFolderScanThread::TCountersRead TFolderScanThread::ReadReceiptCounters(
    TFiscalLastReceiptInfo& AInfo) {
  AInfo = TFiscalLastReceiptInfo();
  if (!FFiscalDevice) return TCountersRead::crFailed;
  try {
    const TFiscalOperationResult r = FFiscalDevice->GetLastReceiptAndZNumber(AInfo);
    if (r.Success) return TCountersRead::crRead;
    // A device family that keeps no counters: there is nothing to compare.
    if (r.ErrorCode == FiscalErrorCode::NotImplemented) return TCountersRead::crNotOffered;
  } catch (...) {
  }
  return TCountersRead::crFailed;
}

void TFolderScanThread::ClearPending() { FHeld.Reset(); }

TFolderScanThread::TRefusedReceiptCheck TFolderScanThread::CheckRefusedReceipt() {
  if (!FDeviceMayHoldRefusedReceipt && !FCashiersReceiptOpen) return TRefusedReceiptCheck::rrcClear;
  TFiscalStatus status;
  bool statusRead = false;
  if (FFiscalDevice) {
    TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
    try {
      statusRead = FFiscalDevice->GetStatus(status).Success;
    } catch (...) {
      statusRead = false;
    }
  }
  if (!statusRead) return TRefusedReceiptCheck::rrcUnknown;
  // Hers holds the next file back until she has closed it.
  if (status.HasFiscalReceiptOpen && FCashiersReceiptOpen) return TRefusedReceiptCheck::rrcOpenAtTill;
  FCashiersReceiptOpen = false;
  if (status.HasFiscalReceiptOpen) {
    const TRefusedReceiptCheck open = VoidOwnRefusedReceipt();
    if (open != TRefusedReceiptCheck::rrcClear) return open;
  }
  FDeviceMayHoldRefusedReceipt = false;
  FRefusedBeforeSending = false;
  FRefusedCounters.reset();
  FRefusedReceiptLogged = false;
  return TRefusedReceiptCheck::rrcClear;
}

TFolderScanThread::TRefusedReceiptCheck TFolderScanThread::VoidOwnRefusedReceipt() {
  // Only the receipt a failed attempt left open, its cancel unconfirmed
  // (the device silent, or refusing it then), with the counters read
  // before that attempt's send.
  if (!FRefusedCounters)
    return FRefusedTakenAtTill ? TRefusedReceiptCheck::rrcOpenAtTill : TRefusedReceiptCheck::rrcOpen;
  const auto witness = std::dynamic_pointer_cast<IFiscalReceiptWitness>(FFiscalDevice);
  if (!witness) return TRefusedReceiptCheck::rrcOpen;
  TReceiptFacts facts;
  facts.When = TReceiptJudgement::rjHeldBack;
  facts.Reach = FRefusedReach;
  facts.Before = ReceiptCountersBefore(*FRefusedCounters, FRefusedOpened);
  facts.OpenKnown = FRefusedOpened.has_value();
  TReceiptDecision decision;
  bool marked = false;
  {
    TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
    try {
      // Its file is gone: whose the open receipt is, the device's own read
      // or else the counters tell.
      facts.DeviceRead =
          witness->CheckLastReceipt(QString(), *facts.Before, -1, facts.Device).Success;
      decision = DecideReceiptOutcome(facts);
      if (decision.Action != TReceiptAction::raCancelOwnThenSend) {
        // Not that attempt's: a receipt closed since its open, a document
        // finished since its own open (its receipt voided with a number of
        // its own, or another document), or one the register shows someone
        // else's; the cashier's, opened at the till.
        const TFiscalLastReceiptInfo& now = facts.Device.Now;
        const bool documentSinceOpen = facts.OpenKnown && now.TotalDocumentCounter >= 0 &&
                                       facts.Before->TotalDocumentCounter >= 0 &&
                                       now.TotalDocumentCounter != facts.Before->TotalDocumentCounter;
        const bool another =
            facts.DeviceRead && (now.LastReceiptNumber != facts.Before->LastReceiptNumber ||
                                 now.LastZReportNumber != facts.Before->LastZReportNumber || documentSinceOpen ||
                                 facts.Device.OpenOwner == TOpenReceiptOwner::oroOther);
        return another ? TRefusedReceiptCheck::rrcOpenAtTill : TRefusedReceiptCheck::rrcOpen;
      }
      if (!witness->CancelOpenReceipt().Success) return TRefusedReceiptCheck::rrcOpen;
      // Confirmed: its mark goes to that attempt's entry before the next
      // file, or anything else, goes to the register.
      marked = MarkOwnCancel(FRefusedKey);
    } catch (...) {
      return TRefusedReceiptCheck::rrcOpen;
    }
  }
  AppLog(QStringLiteral("Scanare bonuri: bonul programului ramas deschis dupa o incercare esuata"),
         QStringLiteral("Actiune: ") + decision.Why.section(QLatin1Char(';'), 0, 0) +
             QStringLiteral("; anulat de program") +
             (marked ? QString() : QStringLiteral("; anularea nu a putut fi notata in lista bonurilor trimise")),
         acGeneral, alWarning);
  return TRefusedReceiptCheck::rrcClear;
}

void TFolderScanThread::HoldForRefusedReceipt(const QString& APath, TRefusedReceiptCheck ACheck) {
  WeAreInFixableError = true;
  const bool atTill = ACheck == TRefusedReceiptCheck::rrcOpenAtTill;
  const bool open = ACheck == TRefusedReceiptCheck::rrcOpen || atTill;
  const QString title = open ? QStringLiteral("Bon deschis pe casa de marcat") : kDeviceSilentTitle;
  // A refused receipt is named only when a command of it reached the device;
  // otherwise the reason is the device's own state.
  QString text;
  if (open && !FRefusedBeforeSending && !atTill)
    text = QStringLiteral("Un bon refuzat a ramas deschis pe casa de marcat. Anulati-l pe casa; "
                          "bonurile urmatoare asteapta.");
  else if (open)
    text = QStringLiteral("Un bon este deschis pe casa de marcat. Inchideti-l sau anulati-l pe casa; "
                          "bonurile urmatoare asteapta.");
  else if (!FRefusedBeforeSending)
    text = QStringLiteral("Dupa un bon refuzat, bonurile asteapta pana cand casa de marcat "
                          "raspunde.");
  else
    text = kDeviceSilentText;
  if (FServices.Toasts)
    FServices.Toasts->Show(FileNameOf(APath), title, text, 2, ToastDisplayTimeOut);
  if (open)
    Hold(TIntakeCause::icReceiptOpen,
         QStringLiteral("Un bon este deschis pe casa de marcat: bonul %1 și cele de după el așteaptă.")
             .arg(FileNameOf(APath)),
         !FRefusedBeforeSending && !atTill
             ? QStringLiteral("Anulați pe casa de marcat bonul refuzat rămas deschis; bonurile se trimit apoi "
                              "singure.")
             : QStringLiteral("Închideți sau anulați pe casa de marcat bonul deschis (al casierului sau lăsat "
                              "deschis de cineva); bonurile se trimit apoi singure."));
  else
    Hold(TIntakeCause::icDeviceSilent,
         QStringLiteral("Casa de marcat nu răspunde: bonul %1 și cele de după el așteaptă.").arg(FileNameOf(APath)),
         kDeviceSilentToDo);
  if (!FRefusedReceiptLogged) {
    FRefusedReceiptLogged = true;
    Log(FileNameOf(APath) + QStringLiteral(" asteapta: ") + text, TLogLevel::llError);
  }
}

void TFolderScanThread::HoldUntilClear(const TTakenFile& ATaken, const QString& AKey, const TEmptyAttempts& AEmpty) {
  FHeld.Reset();
  FHeld.File = ATaken.Path();
  FHeld.Key = AKey;
  FHeld.Folder = FScanFolderGuard->Allowed();
  FHeld.Reach = TReceiptAttemptStage::rasNothing;
  FHeld.SalesSent = 0;
  FHeld.Empty = AEmpty;
  FHeld.WaitsUntilClear = true;
  // Tells whether its file was deleted or renamed away, should it go.
  FHeld.Handle = TOwnedFd(ATaken.DuplicateHandle());
}

void TFolderScanThread::HoldUnsent(const QString& APath, const QString& AKey) {
  WeAreInFixableError = true;
  FHeld.Reset();
  FHeld.File = APath;
  FHeld.Key = AKey;
  FHeld.Folder = FScanFolderGuard->Allowed();
  FHeld.Reach = TReceiptAttemptStage::rasNothing;
  FHeld.SalesSent = 0;
  const QString& text = kDeviceSilentText;
  if (FServices.Toasts)
    FServices.Toasts->Show(FileNameOf(APath), kDeviceSilentTitle, text, 2, ToastDisplayTimeOut);
  Hold(TIntakeCause::icDeviceSilent,
       QStringLiteral("Casa de marcat nu răspunde: bonul %1 și cele de după el așteaptă.").arg(FileNameOf(APath)),
       kDeviceSilentToDo);
  if (!FUnsentLogged) {
    FUnsentLogged = true;
    Log(FileNameOf(APath) + QStringLiteral(" asteapta: ") + text, TLogLevel::llError);
  }
}

bool TFolderScanThread::RecordSent(const QString& AName, const QString& AKey, bool AHadEntry,
                                   const TSentReceipt& APrevious, const TFolderIdentity& AFolder,
                                   const std::optional<TFiscalLastReceiptInfo>& ACounters,
                                   const QString& ASerial, const TEmptyAttempts& AEmpty) {
  // The journal says TRIMIS from here on: a receipt (or a card payment) in
  // progress.
  FInReceipt = true;
  TSentReceiptData data;
  data.Before = ACounters;
  data.Serial = ASerial;
  data.Version = kSentReceiptsJournalVersion;
  // Its attempts so far that ended with nothing issued go with it.
  data.EmptyAttempts = AEmpty.Count;
  data.EmptyAttemptReasons = AEmpty.Reasons;
  // Its answers and its move go to the folder it was taken from, after a
  // stop too.
  data.Folder = AFolder;
  if (AFolder.Valid && AFolder == FScanFolderGuard->Allowed()) data.FolderPath = FScanFolderGuard->AllowedPath();
  if (FJournal.SetState(AKey, AName, TSentReceiptState::srsSent, data, TJournalWrite::jwSend)) return true;
  // Nothing was sent: the entry there was stays (or none).
  RestoreEntry(AKey, AHadEntry, APrevious);
  Log(QStringLiteral("%1 nu a fost trimis: lista bonurilor trimise (%2) nu poate fi scrisa.")
          .arg(AName, QString::fromLatin1(kSentReceiptsFileName)),
      TLogLevel::llError);
  Hold(TIntakeCause::icJournal,
       QStringLiteral("Bonul %1 nu a fost trimis: lista bonurilor trimise (%2) nu poate fi scrisă; bonurile "
                      "așteaptă.")
           .arg(AName, QString::fromLatin1(kSentReceiptsFileName)),
       kProgramFolderToDo);
  WeAreInFixableError = true;
  return false;
}

void TFolderScanThread::ProcessFile(const QString& AKey, TTakenFile& ATaken) {
  const QString path = ATaken.Path();
  const QString name = FileNameOf(path);
  QString posArgs;
  const bool isPayment = IsPaymentRequest(ATaken.Ref(), posArgs);
  // Its attempts so far that ended with nothing issued (an entry not yet
  // answered: the same receipt going again).
  TSentReceipt previous;
  const bool hadEntry = FJournal.TryFind(AKey, previous);
  TEmptyAttempts empty = hadEntry ? EmptyAttemptsOf(previous) : TEmptyAttempts();
  // Never a third time, whatever sends it again: answered not printed,
  // nothing asked of the device.
  if (!isPayment && empty.Count >= kEmptyAttemptsAnswered) {
    WeAreInFixableError = false;
    ClearPending();
    ATaken.ReleaseFile();
    FServices.PostProcessor->DeleteOldAnswers(name);
    AnswerOutcome(ATaken.Ref(), AKey, NotPrintedOutcome(name, AKey, empty));
    return;
  }
  // A receipt a failed attempt left open on the device would be closed by
  // the next receipt sent: nothing goes to the device while one is open, or
  // while that cannot be told. Card payments do not use the device.
  if (!isPayment) {
    const TRefusedReceiptCheck check = CheckRefusedReceipt();
    if (check != TRefusedReceiptCheck::rrcClear) {
      // Nothing of it sent: it waits as the held receipt does, so that
      // wherever its file goes meanwhile it is answered. One held already
      // (sent again after a hold) keeps what is known of it.
      if (FHeld.Key != AKey) HoldUntilClear(ATaken, AKey, empty);
      HoldForRefusedReceipt(path, check);
      return;
    }
  }

  WeAreInFixableError = false;
  ClearPending();
  // An earlier answer under its name that stays would be read as its own.
  if (!FServices.PostProcessor->DeleteOldAnswers(name)) return void(WeAreInFixableError = true);

  if (isPayment) {
    if (!RecordSent(name, AKey, hadEntry, previous, ATaken.Ref().Folder, std::nullopt, QString(), TEmptyAttempts()))
      return;
    // Rewritten since its key was taken: what is recorded is not what the
    // file now says.
    if (!ATaken.Unchanged()) {
      ForgetReplacedFile(path, AKey, hadEntry, previous);
      return;
    }
    KeepHeldCopy(ATaken, AKey);
    ATaken.ReleaseFile();
    HandlePaymentRequest(ATaken.Ref(), AKey, posArgs);
    return;
  }

  // Whether the taken file is still as it was hashed (the fstat of its
  // handle, its lease) is asked before the device lock is taken: the fstat
  // is a call on the scan folder's file system, which may stop answering,
  // and nothing that may hang there is called under the device lock (a
  // stop waits for the lock's holder as for the register). Rewritten,
  // nothing of it is sent: the file now under its name gets its own key.
  // From here to the device's read its lease, where it has one, keeps a
  // writer waiting; the device reads the private copy of the bytes hashed
  // whatever happens to the file.
  if (!ATaken.Unchanged()) {
    ATaken.ReleaseFile();
    ForgetReplacedFile(path, AKey, hadEntry, previous);
    return;
  }

  // Everything from the counters to the device's answer under the device
  // lock: no other print can come between them. The device reads the
  // private copy of the bytes the key was taken from, so a file renamed
  // onto the name meanwhile changes nothing of what is printed.
  TReceiptOutcome outcome;
  TFiscalLastReceiptInfo before;
  TCountersRead counters = TCountersRead::crNotOffered;
  bool recorded = false;
  bool deviceCalled = false;
  // A handle on the taken file from before anything is sent: whatever is
  // done to its name during the call, it tells whether the file was
  // deleted or renamed away.
  int handle = -1;
  struct THandleCloser {
    int& Fd;
    ~THandleCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } handleCloser{handle};
  TReceiptFacts facts;
  TFiscalUserFixableError fixableError;
  bool emptyAttempt = false;
  bool nothingSent = false;
  int salesSent = -1;
  bool leftNothingOpen = false;
  // The device tells the failure one of its link or of a state it names
  // (no paper, the wrong mode): a wait that is shown and cleared.
  bool namedWait = false;
  // Its own receipt held a sale the register answered, as the journal kept
  // it during the call.
  bool saleAnswered = false;
  // The file's own cancel, its last command, went out.
  bool fileCancelSent = false;
  std::optional<TFiscalLastReceiptInfo> opened;
  std::optional<TReadiedReceipt> readiedVoid;
  bool readiedVoidTold = false;
  {
    TEJReadingSuspension suspension;
    TLockHolder lock(FCrit, FInReceipt, FDeviceHolds);
    // Asked to stop while it waited for the device (the device may be about
    // to be replaced): nothing of it is sent, and the next start takes it
    // up as a new receipt.
    const bool stopping = Terminated();
    if (!stopping) Step(TScanStep::ssBeforeCounters, path);
    if (!stopping && FFiscalDevice) counters = ReadReceiptCounters(before);
    // The register it goes to, so that only that register judges it later.
    QString serial;
    if (!stopping && FFiscalDevice && counters != TCountersRead::crFailed) ReadDeviceSerial(serial);
    if (!stopping && counters != TCountersRead::crFailed &&
        RecordSent(name, AKey, hadEntry, previous, ATaken.Ref().Folder,
                   counters == TCountersRead::crRead ? std::optional(before) : std::nullopt, serial, empty)) {
      recorded = true;
      Step(TScanStep::ssJournalWritten, path);
      if (FFiscalDevice) {
        handle = ATaken.DuplicateHandle();
        KeepHeldCopy(ATaken, AKey);
        Step(TScanStep::ssBeforeDevice, path);
        TFiscalReceiptProcessInfo info;
        deviceCalled = true;
        TFiscalOperationResult r;
        // The attempt's place and its close sent are on the disk as soon as
        // they happen: a stop in the call leaves them known at a start. Its
        // stage is kept only for the close (a stop before it is judged as
        // one after it: the sales sent since the place are not kept).
        const auto steps = std::dynamic_pointer_cast<IFiscalReceiptAttemptSteps>(FFiscalDevice);
        struct TStepsGuard {
          std::shared_ptr<IFiscalReceiptAttemptSteps> Steps;
          ~TStepsGuard() {
            if (Steps) Steps->SetReceiptAttemptSteps(nullptr);
          }
        } stepsGuard{steps};
        if (steps)
          steps->SetReceiptAttemptSteps([this, &AKey, &name, &readiedVoidTold](const TReceiptAttemptStep& AStep) {
            // Said as it happens: a stop in the call leaves it said.
            if (AStep.ReadiedVoid) {
              TellReadiedVoid(name, *AStep.ReadiedVoid);
              readiedVoidTold = true;
            }
            RecordAttemptStep(AKey, name, AStep);
          });
        try {
          r = FFiscalDevice->ProcessReceiptFile(ATaken.CopyPath(), info);
        } catch (...) {
          // Whatever it sent stays on the device.
          FDeviceMayHoldRefusedReceipt = true;
          FRefusedBeforeSending = false;
          FRefusedTakenAtTill = false;
          FRefusedCounters.reset();
          throw;
        }
        if (!info.Ok && !r.Success) {
          try {
            namedWait = FFiscalDevice->ClassifyCommError(r) != TFiscalCommErrorKind::cekOther;
          } catch (...) {
          }
        }
        readiedVoid = info.ReadiedVoid;
        outcome.Ok = info.Ok;
        outcome.FiscalPrinted = info.FiscalPrinted;
        outcome.LastBill = info.AfterLastBillNumber;
        outcome.BillCount = info.AfterBillCount;
        outcome.Z = info.ZNumber;
        outcome.Error = info.ErrorMessage.isEmpty() ? r.ErrorMessage : info.ErrorMessage;
        // Failed for the file's own content, or for anything else (a link
        // fault, the device's state): only the first is answered failed.
        // The program's own check refusing its receipt is neither.
        facts.Answer = info.Ok               ? TReceiptDeviceAnswer::rdaPrinted
                       : info.OutcomeUnknown ? TReceiptDeviceAnswer::rdaUnknown
                       : info.RefusedForContent ? TReceiptDeviceAnswer::rdaRefused
                       : info.CheckRefused      ? TReceiptDeviceAnswer::rdaUnknown
                                                : TReceiptDeviceAnswer::rdaRefusedByState;
        facts.Reach = info.Stage;
        salesSent = info.SalesSent;
        leftNothingOpen = info.LeftNothingOpen;
        opened = info.OpenedReceipt;
        // Counters the device read again once it was readied (a document
        // left open voided there, perhaps numbered), nothing of the file
        // sent yet: nothing up to them is the attempt's.
        if (info.ReadiedCounters && counters == TCountersRead::crRead &&
            info.ReadiedCounters->LastZReportNumber == before.LastZReportNumber) {
          before.LastReceiptNumber = std::max(before.LastReceiptNumber, info.ReadiedCounters->LastReceiptNumber);
          before.TotalDocumentCounter =
              std::max(before.TotalDocumentCounter, info.ReadiedCounters->TotalDocumentCounter);
        }
        // Its open right after the counters read: its receipt is the first
        // document after them.
        if (!opened && info.OpenFollowsCounters && counters == TCountersRead::crRead &&
            info.Stage >= TReceiptAttemptStage::rasOpenSent)
          opened = TFiscalLastReceiptInfo{before.LastReceiptNumber + 1,
                                          before.TotalDocumentCounter >= 0 ? before.TotalDocumentCounter + 1 : 0,
                                          before.LastZReportNumber};
        if (TSentReceipt sent; FJournal.TryFind(AKey, sent)) saleAnswered = sent.Data.SaleAnswered;
        fileCancelSent = !info.Ok && info.FileCancelSent;
        facts.OwnCancelConfirmed = !info.Ok && info.OwnCancelConfirmed;
        facts.ReceiptGoneAtTill = !info.Ok && info.ReceiptGoneAtTill;
        facts.NotIssuedByFamily = !info.Ok && !info.OutcomeUnknown && info.NotIssued;
        facts.OpenKnown = opened.has_value();
        // The numbers a printed receipt is answered with, to be set against
        // the attempt's own place.
        if (info.Ok && info.FiscalPrinted)
          facts.Answered = TFiscalLastReceiptInfo{info.AfterLastBillNumber, info.AfterBillCount, info.ZNumber};
        nothingSent = !info.Ok && !info.OutcomeUnknown && info.Stage == TReceiptAttemptStage::rasNothing;
        Step(TScanStep::ssDeviceAnswered, path);
        // The family's own cancel of the attempt's receipt, confirmed: the
        // attempt ended with nothing issued (its receipt read open at its
        // place as sent, nothing closed since), and counts among those the
        // file may make, unless it followed a refusal for the register's
        // state (one the device tells fixable by the shop is taken back
        // below, before the entry is saved again).
        if (facts.OwnCancelConfirmed && !info.CancelForRegisterState && !info.RefusedForContent) {
          empty.Add(EmptyAttemptReason(info, outcome.Error));
          emptyAttempt = true;
        }
        facts.EmptyAttempts = empty.Count;
        // The family's own cancel of the attempt's receipt, confirmed (its
        // last change of the register before the call returned): the mark
        // is on the disk before anything else goes to the register. A stop
        // before it, or a failed save, leaves the void's author unknown.
        if (facts.OwnCancelConfirmed) {
          TSentReceiptData data;
          if (counters == TCountersRead::crRead) data.Before = before;
          data.Serial = serial;
          data.Reach = info.Stage;
          data.SalesSent = info.SalesSent;
          data.Opened = opened;
          data.OwnCancel = true;
          data.GoneAtTill = facts.ReceiptGoneAtTill;
          data.SaleAnswered = saleAnswered;
          data.FileCancelSent = fileCancelSent;
          data.EmptyAttempts = empty.Count;
          data.EmptyAttemptReasons = empty.Reasons;
          data.Version = kSentReceiptsJournalVersion;
          // Still the receipt of the folder it was taken from.
          if (TSentReceipt sent; FJournal.TryFind(AKey, sent)) {
            data.Folder = sent.Data.Folder;
            data.FolderPath = sent.Data.FolderPath;
          }
          facts.OwnCancelMarked = FJournal.SetState(AKey, name, TSentReceiptState::srsSent, data);
        }
      } else {
        outcome.Ok = false;
        outcome.Error = kFiscalDeviceNotAssigned;
      }
    }
  }
  ATaken.ReleaseFile();
  if (readiedVoid && !readiedVoidTold) TellReadiedVoid(name, *readiedVoid);
  if (counters == TCountersRead::crFailed) {
    // Nothing was sent and no entry written: a restart takes it as new.
    HoldUnsent(path, AKey);
    return;
  }
  FUnsentLogged = false;
  if (!recorded) return;

  // A failed attempt may have left its receipt open (a refused cancel): the
  // status is read before the next receipt goes.
  if (deviceCalled && !outcome.Ok) {
    FDeviceMayHoldRefusedReceipt = true;
    // Refused before any command of it reached the device: the status is
    // still read, but no receipt of it can be what the next file waits for.
    FRefusedBeforeSending = nothingSent;
    FRefusedTakenAtTill = facts.ReceiptGoneAtTill;
    // Its own receipt may be left open, its cancel unconfirmed: the check
    // before the next file voids it once the device shows it is its own.
    // One the device showed it left nothing open owns no receipt there: a
    // receipt opened at the till afterwards is never taken for it.
    // Nor does one whose receipt was taken at the till: any receipt open
    // now is the cashier's.
    FRefusedCounters.reset();
    if (!nothingSent && !facts.OwnCancelConfirmed && !facts.NotIssuedByFamily && !leftNothingOpen &&
        !facts.ReceiptGoneAtTill && counters == TCountersRead::crRead) {
      FRefusedCounters = before;
      FRefusedReach = facts.Reach;
      FRefusedOpened = opened;
      FRefusedKey = AKey;
    }
  }
  if (!deviceCalled) {
    AnswerOutcome(ATaken.Ref(), AKey, outcome);
    return;
  }
  if (counters == TCountersRead::crRead) facts.Before = ReceiptCountersBefore(before, opened);
  // A refusal by the device's state (paper, cover, a Z needed, the link)
  // holds the receipt back; one for its own content is answered failed.
  // A refusal the shop fixes at the register (paper, the cover, a Z due), as
  // the device tells it: its toast; a cancel that followed it counts not.
  const bool fixable = !outcome.Ok && MatchesUserFixable(outcome.Error, fixableError);
  if (fixable) ToastUserFixable(path, fixableError);
  if (fixable && emptyAttempt) {
    emptyAttempt = false;
    --empty.Count;
    empty.Reasons.removeLast();
    facts.EmptyAttempts = empty.Count;
  }
  if (facts.Answer == TReceiptDeviceAnswer::rdaRefused && fixable)
    facts.Answer = TReceiptDeviceAnswer::rdaRefusedByState;
  const TReceiptDecision decision = DecideReceiptOutcome(facts);
  switch (decision.Action) {
    case TReceiptAction::raAnswerPrinted:
    case TReceiptAction::raAnswerFailed:
      AnswerOutcome(ATaken.Ref(), AKey, outcome);
      return;
    case TReceiptAction::raAnswerInterrupted: {
      TSentReceipt entry;
      FJournal.TryFind(AKey, entry);
      AnswerInterruptedReceipt(ATaken.Ref(), AKey, entry, false, InterruptedWhat(decision));
      return;
    }
    case TReceiptAction::raAnswerNotPrinted:
      AnswerOutcome(ATaken.Ref(), AKey, NotPrintedOutcome(name, AKey, empty));
      return;
    case TReceiptAction::raHold:
    case TReceiptAction::raSendAgain:
    case TReceiptAction::raCancelOwnThenSend:
    case TReceiptAction::raCancelOwnThenAnswerNotPrinted:
      break;
  }
  // Refused, nothing of it issued, for a cause nobody is told to clear (not
  // the paper, the cover or a Z due, a receipt open at the till or a
  // register that does not answer, which the main page shows and a person
  // ends): sent again a few times only, then answered so, and the queue
  // goes on.
  if (decision.Action == TReceiptAction::raHold && decision.Reason == THoldReason::hrDeviceState &&
      decision.KnownNotIssued && !fixable && !namedWait) {
    const int refused = ++FUnclearedRefusals[AKey];
    if (refused >= kUnclearedRefusalsAnswered) {
      TReceiptOutcome refusedOutcome;
      refusedOutcome.Error = QStringLiteral("Casa de marcat a refuzat bonul de %1 ori (%2); nimic din el nu a fost "
                                            "emis. Bonul NU se mai trimite.")
                                 .arg(refused)
                                 .arg(outcome.Error.simplified().isEmpty() ? QStringLiteral("fara motiv")
                                                                           : outcome.Error.simplified());
      AppLog(QStringLiteral("Scanare bonuri: bon refuzat de casa de mai multe ori"),
             QStringLiteral("Fisier: ") + path + QStringLiteral("\r\nAmprenta: ") + AKey +
                 QStringLiteral("\r\nActiune: ") + refusedOutcome.Error,
             acGeneral, alWarning);
      AnswerOutcome(ATaken.Ref(), AKey, refusedOutcome);
      return;
    }
  } else {
    FUnclearedRefusals.erase(AKey);
  }
  // Cancelled by the program with nothing issued: it goes again (the
  // history says so, and which attempt this was).
  if (emptyAttempt && decision.KnownNotIssued)
    Log(QStringLiteral("%1: bonul a fost anulat de program fara sa fie emis (%2); se trimite din nou (incercarea %3 "
                       "din %4).")
            .arg(name, empty.Reasons.value(empty.Reasons.size() - 1))
            .arg(empty.Count + 1)
            .arg(kEmptyAttemptsAnswered),
        TLogLevel::llInfo);
  if (decision.Reason == THoldReason::hrOutcomeToCheck) {
    // The device may have issued it: never answered failed, never sent
    // again unseen; its retry asks the device first. A close answered with
    // another receipt's numbers is not taken for printed on them.
    if (!fixable && FServices.Toasts)
      FServices.Toasts->Show(name,
                             decision.ClosedPastPlace ? QStringLiteral("Bon de verificat pe casa de marcat")
                                                      : QStringLiteral("Raspunsul casei de marcat s-a pierdut"),
                             decision.ClosedPastPlace
                                 ? QStringLiteral("Casa a raspuns cu numerele altui bon. Se verifica pe casa de "
                                                  "marcat inainte de a continua; bonul NU se retrimite.")
                                 : QStringLiteral("Bonul poate fi emis. Se verifica pe casa de marcat "
                                                  "inainte de a continua; bonul NU se retrimite."),
                             2, ToastDisplayTimeOut);
    const QString error = outcome.Error.simplified();
    Log(name + QStringLiteral(" asteapta: ") + decision.Why +
            (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QStringLiteral(")")) +
            QStringLiteral("; se verifica inainte de a continua."),
        TLogLevel::llError);
  }
  // Held back, it is judged from its copy should the program stop: the
  // copy is on the disk before the hold is recorded.
  if (!FHeldCopyFlusher.WaitFlushed())
    AppLog(QStringLiteral("Scanare bonuri"),
           name + QStringLiteral(": copia bonului nu a putut fi scrisa pe disc; dupa o oprire a programului "
                                 "bonul este judecat fara ea"),
           acGeneral, alWarning);
  HoldBack(path, AKey, counters == TCountersRead::crRead ? std::optional(before) : std::nullopt,
           !decision.KnownNotIssued, facts.Reach, salesSent, opened,
           TAttemptMarks{.OwnCancel = facts.OwnCancelMarked,
                         .GoneAtTill = facts.ReceiptGoneAtTill,
                         .ClosedPastPlace = decision.ClosedPastPlace,
                         .SaleAnswered = saleAnswered,
                         .FileCancelSent = fileCancelSent},
           empty);
  // Refused for the register's state, which the shop mends: a receipt of
  // its own it left open is voided later for that state.
  FHeld.StateCancel = fixable;
  KeepPendingFile(ATaken, std::exchange(handle, -1));
}

void TFolderScanThread::RecordAttemptStep(const QString& AKey, const QString& AName, const TReceiptAttemptStep& AStep) {
  TSentReceipt sent;
  if (!FJournal.TryFind(AKey, sent) || sent.State != TSentReceiptState::srsSent) return;
  TSentReceiptData data = sent.Data;
  // Told once per attempt; kept already, nothing more to save.
  if (AStep.SaleAnswered && data.SaleAnswered) return;
  // A readying void said: a start has nothing more to say of it (kept at
  // once, flushed with the next flush).
  if (AStep.ReadiedVoid) {
    if (!data.ReadyingVoid || data.ReadyingVoidTold) return;
    data.ReadyingVoidTold = true;
    FJournal.SetState(AKey, AName, TSentReceiptState::srsSent, data, TJournalWrite::jwStep);
    return;
  }
  if (AStep.Place) data.Opened = AStep.Place;
  if (AStep.SaleAnswered) data.SaleAnswered = true;
  if (AStep.FileCancelSent) data.FileCancelSent = true;
  if (AStep.ReadyingVoid) {
    data.ReadyingVoid = AStep.ReadyingVoid;
    data.ReadyingVoidTold = false;
  }
  // The counters read again once the register was readied, on the same Z:
  // the document it voided or closed is below the attempt's.
  if (AStep.Readied && data.Before && AStep.Readied->LastZReportNumber == data.Before->LastZReportNumber) {
    data.Before->LastReceiptNumber = std::max(data.Before->LastReceiptNumber, AStep.Readied->LastReceiptNumber);
    data.Before->TotalDocumentCounter =
        std::max(data.Before->TotalDocumentCounter, AStep.Readied->TotalDocumentCounter);
  }
  const bool closeSent = AStep.Stage == TReceiptAttemptStage::rasCloseSent;
  if (closeSent) data.Reach = TReceiptAttemptStage::rasCloseSent;
  // The close not sent after all (the receipt read right before it was no
  // longer as the attempt left it): the stage it stays at, so that a start
  // never judges it as one whose close went out.
  if (AStep.CloseWithdrawn) data.Reach = AStep.Stage;
  // A journal that cannot be written now keeps what it had: the attempt is
  // judged as one sent, as before. The close sent (and its withdrawal), the
  // counters read again after the readiness voided or closed a receipt left
  // open, and the file's own cancel sent are on the disk before the next
  // frame, with one flush of the steps file (the last two come only with a
  // receipt left at the till or a file ending in its own cancel, so an
  // ordinary receipt pays nothing for them). The place and the first sale
  // answered are kept at once for a stop of the program and flushed with
  // the next flush of that file or save (the close sent's, or the
  // attempt's end): a power cut before it leaves the entry as sent, judged
  // as a stop in the call before them.
  const bool durable =
      closeSent || AStep.CloseWithdrawn || AStep.Readied || AStep.FileCancelSent || AStep.ReadyingVoid.has_value();
  FJournal.SetState(AKey, AName, TSentReceiptState::srsSent, data,
                    durable ? TJournalWrite::jwMark : TJournalWrite::jwStep);
}

void TFolderScanThread::HoldBack(const QString& APath, const QString& AKey,
                                 const std::optional<TFiscalLastReceiptInfo>& ACounters,
                                 bool AMayHaveIssued, TReceiptAttemptStage AReach, int ASalesSent,
                                 const std::optional<TFiscalLastReceiptInfo>& AOpened,
                                 const TAttemptMarks& AMarks, const TEmptyAttempts& AEmpty) {
  WeAreInFixableError = true;
  FHeld.Reset();
  FHeld.File = APath;
  FHeld.Key = AKey;
  FHeld.Folder = FScanFolderGuard->Allowed();
  FHeld.Counters = ACounters;
  FHeld.Reach = AReach;
  FHeld.SalesSent = ASalesSent;
  FHeld.Opened = AOpened;
  FHeld.Marks = AMarks;
  FHeld.Empty = AEmpty;
  FHeld.MayHaveIssued = AMayHaveIssued;
  FJournal.SetState(AKey, FileNameOf(APath), TSentReceiptState::srsFixable, HeldEntryData());
}

void TFolderScanThread::AnswerOutcome(const TTakenFileRef& AFile, const QString& AKey,
                                      const TReceiptOutcome& AOutcome) {
  // Should post-processing raise, the outcome is kept: the next pass meets
  // the file still TRIMIS and answers it with what really happened, not as
  // interrupted.
  try {
    FServices.PostProcessor->PostProcess(AFile, AKey, AOutcome, FJournal, FLastMoveRetryKey);
  } catch (const ENameHeldByAnotherFile&) {
    // Another receipt under its name now: its outcome is recorded, never
    // written there, and that file is taken as the receipt it is.
    RecordOutcomeNameTaken(AFile, AKey, AOutcome);
    return;
  } catch (const ETakenFolderAway&) {
    // Nothing of it written: it waits for its folder, and nothing goes
    // before it.
    FUnansweredOutcomes[AKey] = AOutcome;
    TSentReceipt entry;
    if (FJournal.TryFind(AKey, entry)) FFolderAway->WaitForFolder(entry);
    return;
  } catch (...) {
    FUnansweredOutcomes[AKey] = AOutcome;
    // Its folder made away while its answers were being written (renamed
    // and made again, a link re-pointed): none of them placed yet, it waits
    // for its folder as one whose folder was away from the start, never for
    // a file the scan would meet no more.
    TSentReceipt entry;
    if (AFile.Folder.Valid && FolderIdentityOf(FScanFolder) != AFile.Folder && FJournal.TryFind(AKey, entry) &&
        !entry.Data.Placed) {
      Log(QStringLiteral("%1: raspunsurile lui nu au fost scrise, folderul de scanat nu mai duce la folderul din "
                         "care a fost preluat bonul.")
              .arg(FileNameOf(AFile.Path)),
          TLogLevel::llError);
      FFolderAway->WaitForFolder(entry);
      return;
    }
    try {
      throw;
    } catch (const EInOutError& e) {
      // Its answers could not be placed: said once, in the shop's words,
      // and on the main page; the folders are tried again by doing it, and
      // it is answered by itself once they take its answers.
      const QString why = QString::fromUtf8(e.what());
      FActsRefused = true;
      const QString name = FileNameOf(AFile.Path);
      if (FUnplacedTold.insert(AKey).second)
        Log(QStringLiteral("%1 a fost procesat, dar răspunsurile lui nu pot fi scrise: %2. Se scriu singure când "
                           "folderele de răspunsuri le primesc din nou; bonul NU se retrimite.")
                .arg(name, why),
            TLogLevel::llError);
      WeAreInFixableError = true;
      Hold(TIntakeCause::icAnswersNotWritable,
           QStringLiteral("Bonul %1 a fost procesat, dar răspunsurile lui nu pot fi scrise (%2); bonurile de după "
                          "el așteaptă. Bonul NU se retrimite.")
               .arg(name, why),
           QStringLiteral("Dați contului programului drept de a crea, redenumi și șterge fișiere în BonOK, BonERR, "
                          "BonANSWER și Raspuns (pe o partajare de rețea, dreptul „Modificare”); răspunsurile se "
                          "scriu singure apoi."));
      throw EScanAnswersNotPlaced(e.what());
    }
  }
  FUnplacedTold.erase(AKey);
  FUnansweredOutcomes.erase(AKey);
  FUnclearedRefusals.erase(AKey);
  // Answered: its copy is kept no longer.
  RemoveHeldCopy(FCopyFolder, AKey);
  // Answered where it lies, and its move failed: one that no move can take
  // away is recorded so at once.
  if (FLastMoveRetryKey == AKey && !AOutcome.FileGone) NoteUnmovable(AFile, AKey);
}

bool TFolderScanThread::NoteUnmovable(const TTakenFileRef& AFile, const QString& AKey) {
  const QString& APath = AFile.Path;
  // What the move itself answered, never a guess.
  const QString why = FServices.PostProcessor->LastMoveUnmovable();
  if (why.isEmpty()) return false;
  // Not recorded (the record cannot be saved), its move is tried again at
  // each pass: said once all the same.
  // What was taken, as its handle showed it: a file put under the name
  // since (the next receipt, written the moment the answer appeared) is
  // not it.
  TStayingFileIdentity taken;
  taken.Valid = AFile.Stamp.Valid && AFile.CTimeNs != 0;
  taken.Device = AFile.Stamp.Device;
  taken.Inode = AFile.Stamp.Inode;
  taken.Size = AFile.Stamp.Size;
  taken.CTimeNs = AFile.CTimeNs;
  // Its journal entry is kept with it.
  TSentReceipt entry;
  std::optional<TSentReceipt> kept;
  if (FJournal.TryFind(AKey, entry)) kept = entry;
  const bool recorded = FUnmovable.Record(FileNameOf(APath), taken, AKey, kept);
  if (!recorded && !FUnmovableUnrecorded.insert(AKey).second) return true;
  if (recorded && FLastMoveRetryKey == AKey) FLastMoveRetryKey.clear();
  const QString advice = FUnmovableAdviceSaid ? QString() : QLatin1Char(' ') + UnmovableAdvice();
  FUnmovableAdviceSaid = true;
  Log(QStringLiteral("%1 a primit raspuns, dar nu poate fi mutat din folder: %2. %3 Bonul NU se retrimite.%4")
          .arg(APath, why,
               recorded ? QStringLiteral("Ramane in folder si nu se mai citeste cat timp nu se schimba.")
                        : QStringLiteral("Ramane in folder; se reincearca mutarea."),
               advice),
      TLogLevel::llError);
  if (recorded) TellIntakeState();
  return true;
}

void TFolderScanThread::RestoreEntry(const QString& AKey, bool AHadEntry,
                                     const TSentReceipt& APrevious) {
  if (AHadEntry)
    FJournal.PutBack(APrevious);
  else
    FJournal.Remove(AKey);
}

void TFolderScanThread::ForgetReplacedFile(const QString& APath, const QString& AKey,
                                           bool AHadEntry, const TSentReceipt& APrevious) {
  // Nothing was sent: the entry goes back to what it was, and the file now
  // under that name gets its own key on the next pass.
  RestoreEntry(AKey, AHadEntry, APrevious);
  AppLog(QStringLiteral("Scanare bonuri: fisier schimbat inainte de trimitere"),
         QStringLiteral("Fisier: ") + APath + QStringLiteral("\r\nAmprenta: ") + AKey +
             QStringLiteral("\r\nActiune: nu a fost trimis; se citeste din nou"),
         acGeneral, alWarning);
}

bool TFolderScanThread::MatchesUserFixable(const QString& AError, TFiscalUserFixableError& AFixable) {
  AFixable = TFiscalUserFixableError();
  if (TrimLow(AError).isEmpty() || !FFiscalDevice) return false;
  try {
    return FFiscalDevice->UserFixableError(AError, AFixable).Success && AFixable.Matched;
  } catch (...) {
    return false;
  }
}

void TFolderScanThread::ToastUserFixable(const QString& APath, const TFiscalUserFixableError& AFixable) {
  if (FServices.Toasts)
    FServices.Toasts->Show(FileNameOf(APath), AFixable.Title, AFixable.Description, 2, ToastDisplayTimeOut);
  Hold(TIntakeCause::icDeviceRefuses,
       QStringLiteral("Casa de marcat nu primește bonul %1 acum (%2); el și bonurile de după el așteaptă.")
           .arg(FileNameOf(APath), AFixable.Title),
       AFixable.Description + QStringLiteral(" Bonul se trimite din nou singur."));
}

namespace {

// "1 articol", "2 articole", "20 de articole".
QString ArticlesText(int ACount) {
  if (ACount == 1) return QStringLiteral("1 articol");
  const int rest = ACount % 100;
  const bool de = ACount >= 20 && (rest == 0 || rest >= 20);
  return QString::number(ACount) + (de ? QStringLiteral(" de articole") : QStringLiteral(" articole"));
}

// What the register showed of a receipt: "2 articole, 12.50 lei".
QString ShownText(const TReadiedReceipt& AReceipt) {
  const QString sales = AReceipt.Sales >= 0 ? ArticlesText(AReceipt.Sales) : QStringLiteral("articole necitite");
  const QString amount = AReceipt.Amount ? AReceipt.Amount->ToQString(2) + QStringLiteral(" lei")
                                         : QStringLiteral("suma necitită");
  return sales + QStringLiteral(", ") + amount;
}

}  // namespace

void TFolderScanThread::TellReadiedVoid(const QString& AName, const TReadiedReceipt& AReceipt) {
  // What is said of it: the history's line, the notice (title, text) and
  // the event log's entry. One whose void or close went unanswered is said
  // as possibly done: the shop looks at the register.
  QString line, title, text, event, action;
  const QString unanswered = QStringLiteral("; casa nu a răspuns, iar bonul poate fi ");
  if (AReceipt.NonFiscal && AReceipt.Unanswered) {
    line = QStringLiteral("%1: programul a trimis închiderea bonului nefiscal deschis pe casa de marcat ca să "
                          "pregătească casa pentru acest bon%2închis sau încă deschis.")
               .arg(AName, unanswered);
    title = QStringLiteral("Bon nefiscal poate fi închis de program");
    text = QStringLiteral("Programul a trimis închiderea bonului nefiscal deschis pe casă înaintea bonului %1, iar "
                          "casa nu a răspuns: bonul poate fi închis. Verificați pe casă; închideți bonul nefiscal "
                          "de mână înainte ca programul de vânzare să trimită un bon.")
               .arg(AName);
    event = QStringLiteral("Scanare bonuri: inchiderea bonului nefiscal deschis pe casa a ramas fara raspuns");
    action = QStringLiteral("\r\nActiune: inchidere bon nefiscal trimisa inainte de bon, fara raspuns");
  } else if (AReceipt.NonFiscal) {
    line = QStringLiteral("%1: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                          "casa pentru acest bon.")
               .arg(AName);
    title = QStringLiteral("Bon nefiscal închis de program");
    text = QStringLiteral("Bonul nefiscal deschis pe casă a fost închis de program înaintea bonului %1. Închideți "
                          "bonul nefiscal de mână înainte ca programul de vânzare să trimită un bon.")
               .arg(AName);
    event = QStringLiteral("Scanare bonuri: bon nefiscal deschis pe casa inchis de program");
    action = QStringLiteral("\r\nActiune: bon nefiscal inchis inainte de bon");
  } else if (AReceipt.LeftByStop) {
    const QString shown = ShownText(AReceipt);
    const QString whose = QStringLiteral("poate fi bonul programului, rămas deschis la oprirea lui, sau unul deschis "
                                         "pe casă");
    line = QStringLiteral("%1: bonul deschis pe casa de marcat (%2) a fost anulat de program ca să pregătească casa "
                          "pentru acest bon; %3.")
               .arg(AName, shown, whose);
    title = QStringLiteral("Bon anulat de program pe casa de marcat");
    text = QStringLiteral("Bonul deschis pe casă (%1) a fost anulat de program înaintea bonului %2; %3. Verificați "
                          "pe casă; închideți sau anulați bonul de mână înainte ca programul de vânzare să trimită "
                          "un bon.")
               .arg(shown, AName, whose);
    event = QStringLiteral("Scanare bonuri: bon deschis pe casa anulat de program dupa oprire");
    action = QStringLiteral("\r\nCasa arata: ") + shown +
             QStringLiteral("\r\nActiune: anulat dupa oprirea programului, poate fi bonul programului");
  } else if (AReceipt.Unanswered) {
    const QString shown = ShownText(AReceipt);
    const QString sent = AReceipt.ClosedWithCash ? QStringLiteral("închiderea cu plata în numerar")
                                                 : QStringLiteral("anularea");
    const QString done = AReceipt.ClosedWithCash ? QStringLiteral("închis") : QStringLiteral("anulat");
    line = QStringLiteral("%1: programul a trimis %2 bonului deschis pe casa de marcat (%3) ca să pregătească casa "
                          "pentru acest bon%4%5 sau încă deschis.")
               .arg(AName, sent, shown, unanswered, done);
    title = QStringLiteral("Bon poate fi %1 de program pe casa de marcat").arg(done);
    text = QStringLiteral("Programul a trimis %1 bonului deschis pe casă (%2) înaintea bonului %3, iar casa nu a "
                          "răspuns: bonul poate fi %4. Verificați pe casă; închideți sau anulați bonul de mână "
                          "înainte ca programul de vânzare să trimită un bon.")
               .arg(sent, shown, AName, done);
    event = QStringLiteral("Scanare bonuri: %1 bonului deschis pe casa a ramas fara raspuns")
                .arg(AReceipt.ClosedWithCash ? QStringLiteral("inchiderea cu numerar") : QStringLiteral("anularea"));
    action = QStringLiteral("\r\nCasa arata: ") + shown + QStringLiteral("\r\nActiune: ") +
             (AReceipt.ClosedWithCash ? QStringLiteral("inchidere cu numerar") : QStringLiteral("anulare")) +
             QStringLiteral(" trimisa inainte de bon, fara raspuns");
  } else {
    const QString shown = ShownText(AReceipt);
    const QString done = AReceipt.ClosedWithCash
                             ? QStringLiteral(", cu plata începută, a fost închis de program cu plata în numerar")
                             : QStringLiteral(" a fost anulat de program");
    line = QStringLiteral("%1: bonul deschis pe casa de marcat (%2)%3 ca să pregătească casa pentru acest bon.")
               .arg(AName, shown, done);
    title = AReceipt.ClosedWithCash ? QStringLiteral("Bon închis de program pe casa de marcat")
                                    : QStringLiteral("Bon anulat de program pe casa de marcat");
    text = QStringLiteral("Bonul deschis pe casă (%1)%2 înaintea bonului %3. Închideți sau anulați bonul de "
                          "mână înainte ca programul de vânzare să trimită un bon.")
               .arg(shown, done, AName);
    event = AReceipt.ClosedWithCash ? QStringLiteral("Scanare bonuri: bon deschis pe casa inchis de program cu numerar")
                                    : QStringLiteral("Scanare bonuri: bon deschis pe casa anulat de program");
    action = QStringLiteral("\r\nCasa arata: ") + shown + QStringLiteral("\r\nActiune:") + done +
             QStringLiteral(" inainte de bon");
  }
  Log(line, TLogLevel::llInfo);
  if (FServices.Toasts) FServices.Toasts->Show(AName, title, text, 1, ToastDisplayTimeOut);
  AppLog(event, QStringLiteral("Fisier: ") + AName + action, acGeneral, alWarning);
}

void TFolderScanThread::HandlePaymentRequest(const TTakenFileRef& AFile, const QString& AKey,
                                             const QString& AAmountText) {
  TBankPosSaleResult result;
  std::int64_t amount = 0;
  if (ParsePosAmount(AAmountText, amount)) {
    Log(QStringLiteral("%1: plata cu cardul %2 pe POS-ul bancar")
            .arg(FileNameOf(AFile.Path), FormatAmountLei(amount)),
        TLogLevel::llInfo);
    FServices.CardSale->PosSaleOnDefaultTerminal(amount, result);
  } else {
    ClearSaleResult(result);
    result.ErrorMessage = QStringLiteral("Suma plata pos in format incorect: ") + AAmountText;
  }
  FinishPayment(AFile, AKey, result);
}

TReceiptOutcome TFolderScanThread::PaymentOutcome(const TBankPosSaleResult& AResult) {
  const QDateTime now = QDateTime::currentDateTime();
  QString answer, compatible;
  WritePosIniAnswer(AResult, answer, now);
  WriteFiscalNetPosAnswer(AResult, compatible, now);
  TReceiptOutcome outcome;
  outcome.Ok = AResult.Approved;
  outcome.Error = AResult.ErrorMessage;
  outcome.PreparedAnswer = answer;
  outcome.PreparedCompatibleAnswer = compatible;
  return outcome;
}

void TFolderScanThread::FinishPayment(const TTakenFileRef& AFile, const QString& AKey,
                                      const TBankPosSaleResult& AResult, bool AFileGone) {
  TReceiptOutcome outcome = PaymentOutcome(AResult);
  outcome.FileGone = AFileGone;
  AnswerOutcome(AFile, AKey, outcome);
}

void TFolderScanThread::HandleKnownFile(const TTakenFileRef& AFile, const QString& AKey,
                                        const TSentReceipt& AEntry) {
  const QString& path = AFile.Path;
  const QString name = FileNameOf(path);
  // An outcome whose answers could not be written (or put into place) yet
  // is answered as it was, whatever its entry says by now.
  if (const auto kept = FUnansweredOutcomes.find(AKey);
      kept != FUnansweredOutcomes.end() && AEntry.State != TSentReceiptState::srsMoved) {
    const TReceiptOutcome outcome = kept->second;
    AnswerOutcome(AFile, AKey, outcome);
    return;
  }
  switch (AEntry.State) {
    case TSentReceiptState::srsSent:
    case TSentReceiptState::srsFixable: {
      // A receipt not answered yet is taken up by the scan
      // (IsUnansweredReceipt); here: a card payment.
      CollisionLog(path, AEntry, AKey,
                   QStringLiteral("plata cu cardul intrerupta; mutat in BonERR cu BONOK=-1, "
                                  "comanda NU a fost retrimisa"));
      FServices.PostProcessor->DeleteOldAnswers(name);
      TBankPosSaleResult result;
      InterruptedCardPaymentResult(result);
      FinishPayment(AFile, AKey, result);
      return;
    }
    case TSentReceiptState::srsDoneOk:
    case TSentReceiptState::srsDoneError: {
      if (AEntry.Data.Unanswered) {
        // Its outcome was known while another file held its name, and never
        // written: the same receipt back gets it now, in place of whatever
        // answers the name holds.
        if (!AEntry.Data.Printed) {
          AnswerInterruptedReceipt(AFile, AKey, AEntry);
          return;
        }
        CollisionLog(path, AEntry, AKey,
                     QStringLiteral("bon tiparit, raspuns nescris cat timp numele era al altui "
                                    "fisier; raspunsul scris acum din numerele din lista, mutat in "
                                    "BonOK; bonul nu a fost retrimis"));
        FServices.PostProcessor->DeleteOldAnswers(name);
        AnswerOutcome(AFile, AKey, PrintedOutcome(*AEntry.Data.Printed, false));
        return;
      }
      if (AEntry.State == TSentReceiptState::srsDoneOk && AEntry.Data.Printed && !AEntry.Data.Placed &&
          FServices.PostProcessor->AnswersMissing(name)) {
        if (AEntry.Data.HasExactMarks()) {
          // Printed, and a stop (or a failed write) left its answers
          // unshown: the missing ones are written from the numbers kept,
          // those staged take their names, the ones there stand, and it
          // goes to "BonOK".
          CollisionLog(path, AEntry, AKey,
                       QStringLiteral("bon tiparit; raspunsurile lipsa scrise din numerele din "
                                      "lista, mutat in BonOK; bonul nu a fost retrimis"));
          AnswerOutcome(AFile, AKey, PrintedOutcome(*AEntry.Data.Printed, true));
          return;
        }
        // An older program's entry cannot tell whether its answers were
        // shown and taken: none is written again.
        if (AKey != FLastMoveRetryKey)
          Log(QStringLiteral("%1: %2 din %3 in lista bonurilor trimise%4: raspunsurile lipsa nu se scriu "
                             "din nou. Bonul NU a fost retrimis.")
                  .arg(name, SentReceiptStateWord(AEntry.State), AEntry.Stamp, kLeftByOlderProgram),
              TLogLevel::llInfo);
      }
      QString dest;
      if (FServices.PostProcessor->MoveToResultFolder(
              AFile, AEntry.State == TSentReceiptState::srsDoneOk, dest)) {
        FLastMoveRetryKey.clear();
        FJournal.SetState(AKey, name, TSentReceiptState::srsMoved);
        CollisionLog(path, AEntry, AKey,
                     QStringLiteral("mutat la reincercare in ") + dest +
                         QStringLiteral(", bonul nu a fost retrimis"));
        Log(QStringLiteral("%1 mutat la reincercare (bonul nu a fost retrimis).").arg(name),
            TLogLevel::llInfo);
        FServices.PostProcessor->CopyToIstoric(dest);
      } else if (NoteUnmovable(AFile, AKey)) {
        // Said once; passed by from now on.
      } else if (AKey != FLastMoveRetryKey) {
        FLastMoveRetryKey = AKey;
        CollisionLog(path, AEntry, AKey,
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

void TFolderScanThread::AnswerInterruptedReceipt(const TTakenFileRef& AFile, const QString& AKey,
                                                 const TSentReceipt& AEntry, bool AFileGone, const QString& AWhat) {
  CollisionLog(AFile.Path, AEntry, AKey,
               QStringLiteral("procesare intrerupta (") +
                   (AWhat.isEmpty() ? QStringLiteral("crash, cadere de tensiune sau oprire driver") : AWhat.simplified()) +
                   QStringLiteral("); mutat in BonERR cu BONOK=0, bonul NU a fost retrimis"));
  FServices.PostProcessor->DeleteOldAnswers(FileNameOf(AFile.Path));
  TReceiptOutcome outcome;
  outcome.Ok = false;
  outcome.Error = InterruptedReceiptText(AWhat);
  // The answer names the register it was sent to, whichever is connected.
  outcome.DeviceSerial = AEntry.Data.Serial;
  outcome.FileGone = AFileGone;
  AnswerOutcome(AFile, AKey, outcome);
}

void TFolderScanThread::KeepHeldCopy(TTakenFile& ATaken, const QString& AKey) {
  if (ATaken.KeepCopyAs(HeldCopyPath(FCopyFolder, AKey), FHeldCopyFlusher)) return;
  AppLog(QStringLiteral("Scanare bonuri"),
         FileNameOf(ATaken.Path()) + QStringLiteral(": copia bonului nu a putut fi pastrata pana la "
                                                    "raspuns (") +
             ATaken.CopyPath() + QStringLiteral(")"),
         acGeneral, alWarning);
}

void TFolderScanThread::RemoveStaleHeldCopies() {
  const QDir folder(FCopyFolder);
  // By their names alone: whatever lies there is removed as the entry it
  // is, never looked through.
  QStringList copies;
  for (const QString& name : EntryNames(FCopyFolder))
    if (IsHeldCopyName(name)) copies.append(name);
  if (copies.isEmpty()) return;  // nothing to weigh a long journal against
  // Only receipts sent and not yet answered keep theirs.
  QSet<QString> held;
  for (const TSentReceipt& entry : FJournal.Items())
    if (entry.State == TSentReceiptState::srsSent || entry.State == TSentReceiptState::srsFixable)
      held.insert(HeldCopyName(entry.Key));
  for (const QString& name : std::as_const(copies)) {
    if (held.contains(name)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder.filePath(name)).toStdString()),
                                ignored);
  }
}

bool TFolderScanThread::TakeUpGoneAtStart() {
  while (!FGoneAtStart.empty()) {
    const QString key = FGoneAtStart.front();
    FGoneAtStart.erase(FGoneAtStart.begin());
    TSentReceipt entry;
    if (!FJournal.TryFind(key, entry) || (entry.State != TSentReceiptState::srsSent &&
                                          entry.State != TSentReceiptState::srsFixable))
      continue;
    const QString path = QDir(FScanFolder).filePath(entry.FileName);
    // A file under its name meanwhile: this receipt back (the scan meets it
    // as the receipt it is), or another one, which keeps the name.
    bool nameTaken = false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
      QString fileKey, reason;
      const TFileKeyStatus status = ComputeFileKey(path, EntryFileStamp(path), FLease, fileKey, reason);
      if (status == TFileKeyStatus::fksInUse) {
        FGoneAtStart.insert(FGoneAtStart.begin(), key);
        return false;
      }
      if (status == TFileKeyStatus::fksOk && FileKeyDigest(fileKey) == FileKeyDigest(key)) continue;
      nameTaken = true;
    }
    TakeUpGone(entry, false, nameTaken);
    return true;
  }
  return false;
}

void TFolderScanThread::TakeUpGone(const TSentReceipt& AEntry, bool AInOwnRaspuns, bool ANameTaken) {
  const QString& key = AEntry.Key;
  const QString path = QDir(FScanFolder).filePath(AEntry.FileName);
  QByteArray copied;
  QString copy;
  QString amount;
  const bool copyKept = ReadHeldCopy(FCopyFolder, key, AEntry.FileName, copied, &copy);
  const TTakenFileRef ref{path, TFileStamp(), copy, FPatterns, 0,
                          AInOwnRaspuns ? AEntry.Data.Folder : TFolderIdentity()};
  if (const auto kept = FUnansweredOutcomes.find(key); kept != FUnansweredOutcomes.end() && !AInOwnRaspuns) {
    // Its outcome known and kept unwritten while its folder was away.
    TReceiptOutcome outcome = kept->second;
    if (ANameTaken) {
      RecordGoneOutcome(key, AEntry.FileName, outcome);
      FUnansweredOutcomes.erase(key);
    } else {
      FServices.PostProcessor->DeleteOldAnswers(AEntry.FileName);
      outcome.FileGone = true;
      AnswerOutcome(ref, key, outcome);
    }
    return;
  }
  if (copyKept && IsPaymentRequest(ref, amount)) {
    // A card payment cut by the stop: never sent again, answered as one.
    CollisionLog(path, AEntry, key,
                 AInOwnRaspuns ? QStringLiteral("plata cu cardul intrerupta, folderul ei nu mai este la calea "
                                                "folderului de scanat; raspuns BONOK=-1 in Raspuns al "
                                                "programului, comanda NU a fost retrimisa")
                               : QStringLiteral("plata cu cardul intrerupta, fisierul scos din folder; raspuns "
                                                "BONOK=-1 sub numele lui, comanda NU a fost retrimisa"));
    TBankPosSaleResult result;
    InterruptedCardPaymentResult(result);
    if (AInOwnRaspuns) {
      AnswerInOwnRaspuns(ref, key, PaymentOutcome(result));
    } else if (ANameTaken) {
      TReceiptOutcome outcome;
      outcome.Error = result.ErrorMessage;
      RecordGoneOutcome(key, AEntry.FileName, outcome);
    } else {
      FServices.PostProcessor->DeleteOldAnswers(AEntry.FileName);
      FinishPayment(ref, key, result, true);
    }
    return;
  }
  // A receipt: judged on the device from its copy (the copy read by
  // CheckGoneReceipt; without one it is answered "interrupted").
  PendFromEntry(key, AEntry);
  FHeld.Path = path;
  FHeld.Gone = true;
  if (AInOwnRaspuns) {
    FHeld.InOwnRaspuns = true;
    FHeld.Folder = AEntry.Data.Folder;
  }
  // Its name another file's now, or since it was held.
  if (ANameTaken)
    NoteHeldNameTaken();
  else
    FHeld.NameTaken = AEntry.Data.NameTaken;
  if (FHeld.MayHaveIssued) FDeviceMayHoldRefusedReceipt = true;
  CheckGoneReceipt();
}

void TFolderScanThread::CollisionLog(const QString& APath, const TSentReceipt& AEntry,
                                     const QString& AKey, const QString& AAction) {
  AppLog(QStringLiteral("Scanare bonuri: bon deja trimis la casa (coliziune)"),
         QStringLiteral("Fisier: ") + APath + kCrLf + QStringLiteral("Stare in ") +
             QString::fromLatin1(kSentReceiptsFileName) + QStringLiteral(": ") +
             SentReceiptStateWord(AEntry.State) + QStringLiteral(" din ") + AEntry.Stamp + kCrLf +
             QStringLiteral("Amprenta: ") + AKey + kCrLf + QStringLiteral("Actiune: ") + AAction,
         acGeneral, alWarning);
}

void TFolderScanThread::TOwnedFd::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TFolderScanThread::Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) {
  if (FOnLog) FOnLog->Log(S, ALevel, AAttachment);
}

QString FolderReadRightToDo(const QString& AFolder) {
  struct stat folder {};
  const QString after = QStringLiteral("; bonurile se preiau singure apoi.");
  if (::stat(QFile::encodeName(AFolder).constData(), &folder) != 0)
    return QStringLiteral("Dați contului programului drept de citire în folderul de scanat %1").arg(AFolder) + after;
  // The read right that counts for the program is the one of the class it
  // falls in: owner, else the folder's group, else everyone else.
  if (folder.st_uid == ScanProgramAccount())
    return QStringLiteral("Folderul de scanat este al contului programului (%1), dar proprietarul lui nu are drept "
                          "de citire: dați-i-l (chmod u+r %2)")
               .arg(AccountName(folder.st_uid), AFolder) +
           after;
  if (ProgramInGroup(folder.st_gid))
    return QStringLiteral("Dați grupului %1 al folderului de scanat, din care face parte contul programului, drept "
                          "de citire (chmod g+r %2)")
               .arg(GroupName(folder.st_gid), AFolder) +
           after;
  return QStringLiteral("Contul programului (%1) nu este proprietarul folderului de scanat și nici în grupul lui "
                        "(%2): adăugați contul programului în grupul %2 și dați grupului drept de citire (chmod g+r "
                        "%3), sau dați drept de citire tuturor conturilor (chmod o+r %3)")
             .arg(AccountName(ScanProgramAccount()), GroupName(folder.st_gid), AFolder) +
         after;
}
