#include "app/services/intake/receipt_post_processor.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/shared_answer_folder.h"
#include "app/services/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBonOk = QStringLiteral("BonOK");
const QString kBonErr = QStringLiteral("BonERR");
const QString kBonAnswer = QStringLiteral("BonANSWER");
// A result file before its "#" lines are settled: "." + name + this.
const QString kStagedSuffix = QStringLiteral(".vornak-partial");

QString StagedResultName(const QString& AName) { return QLatin1Char('.') + AName + kStagedSuffix; }

constexpr int kToastSeverityError = 2;
constexpr int kToastDisplayMs = 5000;

QString ExceptionText(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Creates the folder with its parents; raises EInOutError when it cannot be
// had.
void EnsureFolder(const QString& APath) {
  const std::filesystem::path path(QFile::encodeName(APath).toStdString());
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error)
    throw EInOutError(QStringLiteral("Could not create folder \"%1\": %2")
                          .arg(APath, QString::fromStdString(error.message()))
                          .toStdString());
  if (!std::filesystem::is_directory(path, error))
    throw EInOutError(QStringLiteral("Could not create folder \"%1\".").arg(APath).toStdString());
}

// The folders of the scan folder others can write ("BonOK", "BonERR",
// "BonANSWER"): a link another user put under one of their names (to a
// folder anywhere) is removed before anything is deleted, written or moved
// there, never gone through; the folder is made in its place before the
// answers are written (CreateFolders). A link of the program's own user or
// of root (a folder on another disk) is the shop's and stays. ALog is told
// of each link removed.
void RemoveLinkedSubFolders(const QString& AScanFolder, const std::function<void(const QString&)>& ALog) {
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) {
    const QString path = QDir(AScanFolder).filePath(QLatin1String(sub));
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode) || IsTrustedLink(entry) ||
        ::unlink(native.constData()) != 0)
      continue;
    ALog(QStringLiteral("Folderul %1 era o legatura simbolica a altui utilizator; a fost inlocuit cu un folder, iar "
                        "raspunsurile si bonurile nu se scriu niciodata prin legaturile altora.")
             .arg(path));
  }
}

// Whether APath itself is another user's link (neither the program's own
// user's nor root's): AOwner, whose it is.
bool OthersLink(const QString& APath, uid_t* AOwner = nullptr) {
  struct stat entry {};
  if (APath.isEmpty() || ::lstat(QFile::encodeName(APath).constData(), &entry) != 0 || !S_ISLNK(entry.st_mode) ||
      IsTrustedLink(entry))
    return false;
  if (AOwner) *AOwner = entry.st_uid;
  return true;
}


QString AttachmentOf(const QString& APath) {
  try {
    // A few bytes past the limit tell whether a character is cut there.
    return ReceiptAttachmentText(ReadSharedFile(APath).left(kReceiptAttachmentMaxBytes + 4));
  } catch (...) {
    return QString();
  }
}

}  // namespace

TReceiptPostProcessor::TReceiptPostProcessor(QString AScanFolder, QString AProgramFolder,
                                             IFiscalDevicePtr ADevice, IHistorySinkPtr AHistory,
                                             IToastSinkPtr AToasts)
    : FScanFolder(QDir::cleanPath(AScanFolder)),
      FProgramFolder(QDir::cleanPath(AProgramFolder)),
      FDevice(std::move(ADevice)),
      FHistory(std::move(AHistory)),
      FToasts(std::move(AToasts)),
      FClock([] { return QDateTime::currentDateTime(); }),
      FFiscalNetFolder([] { return GetSetting(QStringLiteral("FiscalNetRaspunsFolder")); }) {}

void TReceiptPostProcessor::Log(const QString& AText, TLogLevel ALevel,
                                const QString& AAttachment) {
  if (FHistory) FHistory->Log(AText, ALevel, AAttachment);
}

QString TReceiptPostProcessor::SubFolder(const QString& AName) const {
  return QDir(FScanFolder).filePath(AName);
}

QStringList TReceiptPostProcessor::AllAnswerFolders() const {
  QStringList folders = {SubFolder(kBonAnswer)};
  for (const TRaspunsFolder& folder : AnswerFolders()) folders.append(folder.Path);
  return folders;
}

std::vector<TRaspunsFolder> TReceiptPostProcessor::AnswerFolders() const {
  if (FHeldFolders) return *FHeldFolders;
  std::vector<TRaspunsFolder> folders =
      RaspunsFolders(FProgramFolder, FScanFolder, FFiscalNetFolder ? FFiscalNetFolder() : QString());
  if (FHoldFolders) FHeldFolders = std::make_shared<const std::vector<TRaspunsFolder>>(folders);
  return folders;
}

std::shared_ptr<TSharedAnswerFolder> TReceiptPostProcessor::SharedAnswers() {
  if (FShared) return FShared;
  // The "Raspuns" beside the scan folder, when it is one of the answer
  // folders and not the program's own.
  const QString scan = QDir::cleanPath(QDir(FScanFolder).absolutePath());
  if (scan == QLatin1String("/")) return nullptr;
  const QString beside =
      QDir::cleanPath(QDir(QFileInfo(scan).absolutePath()).absoluteFilePath(QStringLiteral("Raspuns")));
  const QString own = QDir::cleanPath(QDir(FProgramFolder).absoluteFilePath(QStringLiteral("Raspuns")));
  // As the answer folders are worked out: never the program's own, nor
  // the scan folder itself.
  const QString key = CanonicalKey(beside);
  if (key == CanonicalKey(own) || key == CanonicalKey(scan)) return nullptr;
  // Another user's link there: no mark is written through it (nor are the
  // answers), here or once it is there (the mark's own looks).
  if (OthersLink(beside)) return nullptr;
  return FShared = std::make_shared<TSharedAnswerFolder>(beside, FScanFolder);
}

bool TReceiptPostProcessor::OthersAnswer(const QString& AFolder, const QString& AName) {
  return FShared && FShared->Folder() == AFolder && FShared->OthersAnswerStands(AName);
}

bool TReceiptPostProcessor::LeftOutOfShared(const QString& AFolder, const QString& AName) {
  if (!FShared || FShared->Folder() != AFolder) return false;
  const QString other = FShared->WaitingAtOther(AName);
  if (other.isEmpty()) return false;
  FShared->Withhold(AName, other);
  Log(QStringLiteral("Raspunsul bonului %1 nu a fost pus in %2: acolo scrie si %3, care are in folderul lui de scanat "
                     "un bon cu acelasi nume care asteapta raspuns; programul de vanzari al acelei case l-ar citi "
                     "drept al sau. Raspunsul este in BonANSWER si in lista bonurilor trimise; bonul NU se "
                     "retrimite. Dati fisierelor de bon nume diferite pe fiecare casa sau folositi cate un folder "
                     "parinte pentru fiecare casa.")
          .arg(AName, AFolder, other),
      TLogLevel::llError);
  return true;
}

bool TReceiptPostProcessor::DroppedFromShared(const QString& AFolder, const QString& AName,
                                              const QString& AStaged) {
  // Known at a start too, before the scan's first look at the folder.
  SharedAnswers();
  if (!LeftOutOfShared(AFolder, AName)) return false;
  const QString path = QDir(AFolder).filePath(AStaged);
  QString error;
  if (!DeleteFileIfPresent(path, error))
    Log(QStringLiteral("Nu pot sterge %1: %2").arg(path, error), TLogLevel::llError);
  return true;
}

void TReceiptPostProcessor::NoteOwnAnswer(const QString& AFolder, const QString& AName) {
  if (FShared && FShared->Folder() == AFolder) FShared->NoteAnswer(AName);
}

void TReceiptPostProcessor::EnsureFolders() {
  CreateFolders();
  NameStagedResults();
}

void TReceiptPostProcessor::EnsureStartFolders() {
  EnsureFolder(QDir(FProgramFolder).filePath(QStringLiteral("Raspuns")));
  EnsureFolder(QDir(FProgramFolder).filePath(QStringLiteral("Istoric")));
  // Result files a stop left under their hidden names, where "BonOK" and
  // "BonERR" are there already (only looked at, nothing made; another
  // user's link in place of one removed first, never looked through).
  RemoveLinkedSubFolders(FScanFolder, [this](const QString& AText) { Log(AText, TLogLevel::llError); });
  NameStagedResults();
}

void TReceiptPostProcessor::CreateFolders() {
  EnsureFolder(FScanFolder);
  RemoveLinkedSubFolders(FScanFolder, [this](const QString& AText) { Log(AText, TLogLevel::llError); });
  EnsureSharedFolder(SubFolder(kBonOk));
  EnsureSharedFolder(SubFolder(kBonErr));
  EnsureSharedFolder(SubFolder(kBonAnswer));
  EnsureFolder(QDir(FProgramFolder).filePath(QStringLiteral("Raspuns")));
  uid_t owner = 0;
  if (OthersLink(BesideRaspuns(), &owner)) {
    const QString told = QStringLiteral("link\n") + BesideRaspuns() + QLatin1Char('\n') + QString::number(owner);
    if (!FDeleteRefusalsTold.contains(told)) {
      FDeleteRefusalsTold.insert(told);
      Log(QStringLiteral("Folderul de raspunsuri %1 este o legatura simbolica a altui utilizator (%2): raspunsurile nu "
                         "se scriu si nu se sterg niciodata prin legaturile altora, deci nu se scriu acolo. Stergeti "
                         "legatura (raspunsurile se scriu apoi intr-un folder facut de program) sau faceti-o din "
                         "contul programului.")
              .arg(BesideRaspuns(), AccountName(owner)),
          TLogLevel::llError);
    }
  }
  for (const TRaspunsFolder& folder : AnswerFolders())
    if (folder.CreateWhenMissing) MakeAnswerFolder(folder, false);
  EnsureFolder(QDir(FProgramFolder).filePath(QStringLiteral("Istoric")));
}

bool TReceiptPostProcessor::MakeAnswerFolder(const TRaspunsFolder& AFolder, bool AForAnswer) {
  const QString& path = AFolder.Path;
  try {
    if (!AForAnswer && path == BesideRaspuns())
      EnsureSharedFolder(path);
    else
      EnsureFolder(path);
    FUnmadeAnswerFolders.erase(path);
    FUnmadeAnswerFolders.erase(QLatin1Char('\n') + path);
    return true;
  } catch (...) {
    // Said once for the folders' making and once for an answer, until it
    // can be made: not again with every receipt.
    if (!FUnmadeAnswerFolders.insert(AForAnswer ? QLatin1Char('\n') + path : path).second) return false;
    if (AForAnswer) throw;
    Log(ExceptionText(std::current_exception()), TLogLevel::llError);
    Log(QStringLiteral("Folderul de raspunsuri %1 nu poate fi creat; raspunsurile nu se scriu acolo cat timp nu "
                       "poate fi creat, iar aceasta eroare nu se mai repeta la fiecare bon.")
            .arg(path),
        TLogLevel::llError);
    return false;
  }
}

QString TReceiptPostProcessor::BesideRaspuns() const {
  if (FScanFolder == QLatin1String("/")) return QString();
  return QDir::cleanPath(QFileInfo(FScanFolder).absolutePath() + QStringLiteral("/Raspuns"));
}

void TReceiptPostProcessor::EnsureSharedFolder(const QString& APath) {
  const QByteArray native = Native(APath);
  struct stat before {};
  const bool existed = ::lstat(native.constData(), &before) == 0;
  EnsureFolder(APath);
  struct stat scan {}, folder {};
  // The shop's own link (to another disk) is left as the shop made it; so
  // is a folder already settled in this run.
  if (::stat(Native(FScanFolder).constData(), &scan) != 0 || ::lstat(native.constData(), &folder) != 0 ||
      !S_ISDIR(folder.st_mode))
    return;
  const auto settled = FSettledFolders.find(APath);
  if (settled != FSettledFolders.end() && settled->second == std::make_pair(folder.st_dev, folder.st_ino)) return;
  FSettledFolders[APath] = {folder.st_dev, folder.st_ino};
  // Made now, it takes the scan folder's mode whatever the umask; made by
  // an earlier run, it is widened: bits are added, never taken away. Its
  // group first (a change of group by its owner keeps a folder's setgid
  // bit).
  const mode_t wanted = SharedFolderMode(scan.st_mode);
  const bool made = !existed;
  bool changed = false;
  if (folder.st_gid != scan.st_gid && ::lchown(native.constData(), static_cast<uid_t>(-1), scan.st_gid) == 0)
    changed = true;
  const mode_t now = folder.st_mode & 07777;
  const mode_t mode = made ? wanted : (now | wanted);
  if (mode != now && ::chmod(native.constData(), mode) == 0) changed = true;
  ::lstat(native.constData(), &folder);
  if (changed && !made)
    Log(QStringLiteral("Folderul %1 a fost deschis celor care scriu bonuri in %2 (drepturi %3, grupul %4), ca "
                       "raspunsurile sa poata fi sterse de programul de vanzari.")
            .arg(APath, FScanFolder, QString::number(folder.st_mode & 07777, 8), GroupName(folder.st_gid)),
        TLogLevel::llInfo);
  const QString who = WritersWhoCannotDelete(scan, folder);
  const QString told = APath + QLatin1Char('\n') + who;
  if (who.isEmpty() || FDeleteRefusalsTold.contains(told)) return;
  FDeleteRefusalsTold.insert(told);
  Log(QStringLiteral("Raspunsurile si bonurile din %1 nu pot fi sterse de %2, care pot scrie bonuri in %3: un "
                     "program de vanzari sub alt cont nu poate sterge raspunsul citit. Dati contului programului "
                     "si celui al programului de vanzari un grup comun, cu drept de scriere in folderul de scanat "
                     "(chmod g+ws), sau folositi un folder de scanat al contului programului.")
          .arg(APath, who, FScanFolder),
      TLogLevel::llError);
}

void TReceiptPostProcessor::NameStagedResults() {
  FStagedLeft = false;
  for (const QString& sub : {kBonOk, kBonErr}) {
    const QDir folder(SubFolder(sub));
    // Every entry but a folder, by its own type: a link there is never
    // looked through (it may lead to a mount that never answers).
    QStringList stagedNames;
    if (DIR* dir = ::opendir(QFile::encodeName(folder.path()).constData())) {
      while (const dirent* entry = ::readdir(dir)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (entryName.startsWith(QLatin1Char('.')) && entryName.endsWith(kStagedSuffix, Qt::CaseInsensitive) &&
            !S_ISDIR(ListedEntryType(dir, entry)))
          stagedNames.append(entryName);
      }
      ::closedir(dir);
    }
    stagedNames.sort();
    for (const QString& staged : std::as_const(stagedNames)) {
      const QString name = staged.mid(1, staged.size() - 1 - kStagedSuffix.size());
      if (name.isEmpty()) continue;
      if (MoveFileNoReplace(QFile::encodeName(folder.filePath(staged)).constData(),
                            QFile::encodeName(folder.filePath(name)).constData()))
        Log(QStringLiteral("%1 lasat de o oprire, numit %2").arg(folder.filePath(staged), name),
            TLogLevel::llInfo);
      else {
        FStagedLeft = true;
        Log(QStringLiteral("%1 nu poate fi numit %2: %3")
                .arg(folder.filePath(staged), name, SystemErrorText(errno)),
            TLogLevel::llError);
      }
    }
  }
}

QString TReceiptPostProcessor::SerialNumber() {
  if (!FDevice) return QString();
  try {
    QString serial;
    if (!FDevice->GetSerialNumber(serial).Success) return QString();
    return DeviceValueLine(serial);
  } catch (...) {
    return QString();
  }
}

void TReceiptPostProcessor::Notice(const QString& ALine) {
  if (!ALine.isEmpty()) Log(ALine, TLogLevel::llError);
}

void TReceiptPostProcessor::StageAnswer(const QString& AFolder, const QString& AName,
                                        const QByteArray& ABytes, std::vector<TStagedAnswer>& AStaged,
                                        QStringList& ARandomNames, TAnswerAccess& AAccess) {
  QString notice;
  const QString stagedName = StageAnswerFile(AFolder, AName, ABytes, notice, &AAccess);
  AStaged.push_back({AFolder, stagedName});
  if (stagedName == StagedAnswerName(AName)) return;
  // The journal keeps it, so that a start still puts it in place.
  Notice(notice);
  if (!ARandomNames.contains(stagedName)) ARandomNames << stagedName;
}

void TReceiptPostProcessor::StageCompatibleAnswers(const QString& AName, const QString& AText,
                                                   const std::function<bool(const QString&)>& AHad,
                                                   std::vector<TStagedAnswer>& AStaged,
                                                   QStringList& ARandomNames, QStringList& AUnwritten,
                                                   TAnswerAccess& AAccess) {
  const QByteArray bytes = EncodeAscii7(AText);
  for (const TRaspunsFolder& folder : AnswerFolders()) {
    const QString target = QDir(folder.Path).filePath(AName);
    if (AHad(folder.Path)) continue;
    // Read by the other till's sales program, which waits for that name.
    if (LeftOutOfShared(folder.Path, AName)) continue;
    try {
      if (folder.CreateWhenMissing && !MakeAnswerFolder(folder, true)) continue;
      StageAnswer(folder.Path, AName, bytes, AStaged, ARandomNames, AAccess);
    } catch (...) {
      Log(QStringLiteral("WriteRaspunsFile failed for Compatible ") + target + QStringLiteral(": ") +
              ExceptionText(std::current_exception()),
          TLogLevel::llError);
      // A folder that is not there (and cannot be made) is read by nobody.
      if (QFileInfo(folder.Path).isDir()) AUnwritten << folder.Path;
    }
  }
}

void TReceiptPostProcessor::TellAnswersLeftReadable(const QString& AName, const TAnswerAccess& AAccess) {
  if (!AAccess.OwnerLeftOut || !FLeftReadableTold.insert(AAccess.Receipt.Owner).second) return;
  const QString name = AccountName(AAccess.Receipt.Owner);
  Log(QStringLiteral("Răspunsurile bonurilor contului %1 (primul: %2) sunt citibile de toate conturile (drepturi "
                     "%3), ca până acum: bonul poate fi citit doar de contul %1, care nu ar putea citi un răspuns "
                     "la fel de închis, iar programul nu rulează ca root ca să i-l dea. Ce este de făcut: dați "
                     "bonurilor un grup comun cu contul programului, cu drept de citire pentru grup (de exemplu "
                     "un folder de scanat cu chmod g+s și umask 007 în programul de vânzare), sau porniți "
                     "programul sub același cont cu programul de vânzare.")
          .arg(name, AName, QString::number(AAccess.Fallback, 8).rightJustified(4, QLatin1Char('0'))),
      TLogLevel::llError);
}

void TReceiptPostProcessor::SaveState(TSentReceiptsJournal& AJournal, const QString& AKey,
                                      const QString& AName, TSentReceiptState AState,
                                      const TSentReceiptData& AData, TJournalWrite AWrite) {
  if (!AJournal.SetState(AKey, AName, AState, AData, AWrite))
    Log(QStringLiteral("Lista bonurilor trimise (%1) nu poate fi scrisa.")
            .arg(QString::fromLatin1(kSentReceiptsFileName)),
        TLogLevel::llError);
}

void TReceiptPostProcessor::PostProcess(const TTakenFileRef& AFile, const QString& AKey,
                                        const TReceiptOutcome& AOutcome,
                                        TSentReceiptsJournal& AJournal,
                                        QString& ALastMoveRetryKey) {
  const QString name = QFileInfo(AFile.Path).fileName();
  FLastMoveUnmovable.clear();
  // What the device said reaches the answers and the history as lines of
  // text only: no control character of its own starts a line (a key).
  QString text = FoldDiacritics(DeviceMessageText(AOutcome.Error));
  // The folders change: what was listed of them goes, now and whichever
  // way this ends.
  FHeldNames.clear();
  const auto forgetListings = qScopeGuard([this] { FHeldNames.clear(); });
  // What the journal knew of the receipt: answers once placed are never
  // written again (only one still under its staged name takes its name),
  // and the hidden names they may wait under.
  TSentReceipt before;
  const bool known = AJournal.TryFind(AKey, before);
  const bool placedBefore = known && before.Data.Placed && !before.Data.Unanswered &&
                            (before.State == TSentReceiptState::srsDoneOk ||
                             before.State == TSentReceiptState::srsDoneError);
  const QStringList stagedBefore = known ? before.Data.StagedAs : QStringList();

  // Printed is printed, first of all: the journal says so, with the numbers the answers
  // give, before the first answer exists. A stop from here on is answered
  // printed from these numbers at the next start. Answered again (after a
  // stop, or once an answer could be written), the entry is saved as it
  // was: it keeps the mark that its answers were shown.
  const bool printedReceipt = AOutcome.Ok && !AOutcome.PreparedAnswer;
  std::optional<TSentReceiptPrinted> printed;
  if (printedReceipt) {
    printed = TSentReceiptPrinted{AOutcome.LastBill, AOutcome.BillCount, AOutcome.Z,
                                  AOutcome.FiscalPrinted};
    TSentReceipt entry;
    if (!AJournal.TryFind(AKey, entry) || entry.State != TSentReceiptState::srsDoneOk ||
        entry.Data.Printed != printed) {
      TSentReceiptData data;
      data.Printed = printed;
      data.Version = kSentReceiptsJournalVersion;
      SaveState(AJournal, AKey, name, TSentReceiptState::srsDoneOk, data);
    }
    Step(TPostStep::psJournalPrinted);
  }

  // The answers and the file's move go to the folder it was taken from: while
  // the path leads elsewhere (re-pointed while it printed), nothing is
  // written, and the outcome waits for the path to lead there again.
  if (!InTakenFolder(AFile)) throw ETakenFolderAway(NotInTakenFolderText(name).toStdString());
  // Another receipt under its name (put there while this one printed): the
  // sales program would read this outcome as that receipt's. Looked at
  // again right before the answers take their names.
  const auto nameHeldByAnother = [&] {
    return WhatTakenNameHolds(AFile, !placedBefore) == TTakenNameHolds::tnhOther;
  };
  const auto heldByAnother = [&] {
    return ENameHeldByAnotherFile(
        QStringLiteral("%1: sub numele lui se afla acum alt fisier").arg(name).toStdString());
  };
  if (nameHeldByAnother()) throw heldByAnother();
  CreateFolders();
  if (FStagedLeft) NameStagedResults();

  if (!AOutcome.Ok) {
    if (text.isEmpty()) text = NoErrorTextReturnedText();
    if (FToasts)
      FToasts->Show(name, QStringLiteral("Eroare"), text, kToastSeverityError, kToastDisplayMs);
  }

  // Every answer is written whole under its staged name first and flushed
  // to disk with its folder; then the journal saves the mark that the
  // receipt is answered, with the staged names, and then the mark that its
  // answers are placed; only then does the first answer take its own name.
  // From the first answer on, a file of the same name and content is a new
  // receipt; one put under the name before it is this one, handed over
  // again. So a stop before the placed mark has shown no answer to anyone
  // (the next start puts the staged ones in place and writes the missing
  // ones from the numbers kept), and a stop after it leaves answers that
  // the next start only puts into place (PlaceAnswersLeftByStop): an answer
  // the sales program has taken is never written again.
  const QString answerFolder = SubFolder(kBonAnswer);
  // Read by no account that could not read the receipt.
  TAnswerAccess access;
  access.Receipt = AFile.Access;
  std::vector<TStagedAnswer> staged;  // the answers that wait, "BonANSWER"'s first
  QStringList randomNames;            // staged names other than the usual ones
  QStringList unwritten;              // where an answer could not be written
  // Whether AFolder needs no answer written: one waiting there under a
  // staged name (answers kept, or placed before) is put in place as it is;
  // one there already stands when answers are kept (AInPlace); answers
  // placed before are never written again.
  auto answerHad = [&](const QString& AFolder, bool AInPlace) {
    if (AOutcome.KeepExistingAnswers || placedBefore) {
      const QString waiting = WaitingAnswer(AFolder, name, stagedBefore);
      if (!waiting.isEmpty() && DroppedFromShared(AFolder, name, waiting)) return true;
      if (!waiting.isEmpty()) {
        staged.push_back({AFolder, waiting});
        if (waiting != StagedAnswerName(name) && !randomNames.contains(waiting)) randomNames << waiting;
        return true;
      }
    }
    return placedBefore || (AOutcome.KeepExistingAnswers && AInPlace);
  };
  if (!answerHad(answerFolder, EntryIsFile(QDir(answerFolder).filePath(name)))) {
    try {
      const QString answer = AOutcome.PreparedAnswer
                                 ? *AOutcome.PreparedAnswer
                                 : BuildVornakAnswer(AOutcome.Ok, text, AOutcome.BillCount,
                                                     AOutcome.Z, AOutcome.LastBill,
                                                     AOutcome.DeviceSerial.isEmpty()
                                                         ? SerialNumber()
                                                         : DeviceValueLine(AOutcome.DeviceSerial));
      StageAnswer(answerFolder, name, EncodeAscii7(answer), staged, randomNames, access);
    } catch (...) {
      Log(QStringLiteral("WriteRaspunsFile failed for Vornak") + name + QStringLiteral(": ") +
              ExceptionText(std::current_exception()),
          TLogLevel::llError);
      unwritten << kBonAnswer;
    }
  }
  Step(TPostStep::psAnswerWritten);

  try {
    const QString compatible =
        AOutcome.PreparedCompatibleAnswer
            ? *AOutcome.PreparedCompatibleAnswer
            : BuildCompatibleAnswer(AOutcome.Ok, AOutcome.FiscalPrinted, text, AOutcome.LastBill,
                                    AOutcome.BillCount, AOutcome.Z);
    StageCompatibleAnswers(name, compatible,
                           [&](const QString& AFolder) {
                             return answerHad(AFolder, EntryExists(QDir(AFolder).filePath(name)));
                           },
                           staged, randomNames, unwritten, access);
  } catch (...) {
    Log(QStringLiteral("WriteRaspunsFile failed for Compatible ") + name + QStringLiteral(": ") +
            ExceptionText(std::current_exception()),
        TLogLevel::llError);
    unwritten << QStringLiteral("Raspuns");
  }
  Step(TPostStep::psCompatibleWritten);
  TellAnswersLeftReadable(name, access);

  // An answer that could not be written (no descriptors, disk full, a
  // folder the program may not write) is not lost: the file stays in the
  // folder, the journal keeps the outcome, and the answers are written on
  // a later pass.
  auto keepForLater = [&] {
    throw EInOutError(QStringLiteral("%1: raspunsul nu a putut fi scris in %2; se reincearca")
                          .arg(name, unwritten.join(QStringLiteral(", ")))
                          .toStdString());
  };
  if (!unwritten.isEmpty()) keepForLater();
  // Their names in the folders on disk too, before the mark that they are
  // placed: from the mark on, nothing writes them again.
  QStringList flushed;
  for (const TStagedAnswer& answer : staged) {
    if (flushed.contains(answer.Folder)) continue;
    flushed << answer.Folder;
    try {
      FlushFolder(answer.Folder);
    } catch (...) {
      const bool own = answer.Folder == answerFolder;
      Log(QStringLiteral("WriteRaspunsFile failed for ") +
              (own ? QStringLiteral("Vornak") + name
                   : QStringLiteral("Compatible ") + QDir(answer.Folder).filePath(name)) +
              QStringLiteral(": ") + ExceptionText(std::current_exception()),
          TLogLevel::llError);
      unwritten << (own ? kBonAnswer : answer.Folder);
    }
  }
  if (!unwritten.isEmpty()) keepForLater();
  // The entry answered, with the names its answers wait under where their
  // usual staged name was taken; then placed (answers placed before stay
  // so throughout). The placed mark's save flushes the folder for both: a
  // stop before it leaves the entry as it was before the first (printed,
  // none written: the answers staged are put in place, the missing ones
  // written) or answered, never placed without the staged names.
  TSentReceiptData answered;
  answered.Printed = printed;
  answered.Answered = true;
  answered.Placed = placedBefore;
  answered.StagedAs = randomNames;
  answered.Version = kSentReceiptsJournalVersion;
  const TSentReceiptState done = AOutcome.Ok ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError;
  SaveState(AJournal, AKey, name, done, answered,
            answered.Placed ? TJournalWrite::jwDurable : TJournalWrite::jwOrdered);
  Step(TPostStep::psJournalDone);
  if (!answered.Placed) {
    answered.Placed = true;
    SaveState(AJournal, AKey, name, done, answered);
  }
  Step(TPostStep::psJournalPlaced);
  if (nameHeldByAnother()) {
    // None of them takes the name: they go, and the caller records the
    // outcome in their place.
    for (const TStagedAnswer& answer : staged) {
      const QByteArray path = Native(QDir(answer.Folder).filePath(answer.StagedName));
      if (::unlink(path.constData()) != 0 && errno != ENOENT)
        Log(QStringLiteral("Nu pot sterge %1: %2").arg(QFile::decodeName(path), SystemErrorText(errno)),
            TLogLevel::llError);
    }
    throw heldByAnother();
  }

  for (const TStagedAnswer& answer : staged) {
    const QString& folder = answer.Folder;
    try {
      PlaceStagedAnswer(folder, name, answer.StagedName);
      NoteOwnAnswer(folder, name);
    } catch (...) {
      const bool own = folder == answerFolder;
      Log(QStringLiteral("WriteRaspunsFile failed for ") +
              (own ? QStringLiteral("Vornak") + name
                   : QStringLiteral("Compatible ") + QDir(folder).filePath(name)) +
              QStringLiteral(": ") + ExceptionText(std::current_exception()),
          TLogLevel::llError);
      unwritten << (own ? kBonAnswer : folder);
    }
  }
  // The first answer's own change time, stamped by the same clock as a
  // file put under the name.
  TTakenFileRef file = AFile;
  file.AnsweredAtNs = ChangeTimeNs(QDir(answerFolder).filePath(name));
  Step(TPostStep::psAnswersPlaced);
  if (!unwritten.isEmpty()) keepForLater();

  // The file reaches its result folder under a hidden name and takes its own
  // name only once its "#" lines are settled: whoever watches "BonERR" (the
  // HTTP API's job status) never reads a failed receipt without its reason.
  const QString resultPath = QDir(SubFolder(AOutcome.Ok ? kBonOk : kBonErr)).filePath(name);
  // A folder in the way fails the move itself, which the scan then retries;
  // a name too long for the hidden one goes straight to its place.
  const bool staging = !EntryIsFolder(resultPath) &&
                       QFile::encodeName(StagedResultName(name)).size() <= NAME_MAX;
  // Its file gone, the entry stays answered and placed (OK or EROARE, never
  // MUTAT), so that the very file brought back is known.
  if (AOutcome.FileGone && (file.CopyPath.isEmpty() || !EntryIsFile(file.CopyPath))) {
    // Nothing of it is left to keep: its answers are all there is.
    if (AOutcome.Ok)
      Log(name, TLogLevel::llOK);
    else
      Log(name + QStringLiteral("\r\n(") + text + QStringLiteral(")"), TLogLevel::llError);
    return;
  }
  QString dest;
  if (!MoveToResultFolderAs(file, AOutcome.Ok, staging ? StagedResultName(name) : name, dest)) {
    ALastMoveRetryKey = AKey;
    // One that no move can take away is told once by the scan, with why.
    if (FLastMoveUnmovable.isEmpty())
      Log(QStringLiteral("%1 nu poate fi mutat din folder; se reincearca mutarea. Bonul NU se "
                         "retrimite.")
              .arg(name),
          TLogLevel::llError);
    return;
  }

  // Kept from its copy, the file itself gone (or renamed away): its entry
  // stays answered, so that the very file, brought back, is this receipt.
  // With another receipt waiting, the move is saved with the journal's next
  // save (that receipt's, or the scan's when it has nothing more to take):
  // a stop before that leaves the entry answered and placed, which is never
  // sent again nor answered again.
  if (!FLastMoveArchived)
    SaveState(AJournal, AKey, name, TSentReceiptState::srsMoved, {}, TJournalWrite::jwLater);
  Step(TPostStep::psMoved);
  try {
    Notice(StripCommentLines(dest));
    if (!AOutcome.Ok) Notice(AppendToFile(dest, EncodeAscii7(BuildErrorLines(text))));
  } catch (...) {
    Log(QStringLiteral("Append error info failed for ") + dest + QStringLiteral(": ") +
            ExceptionText(std::current_exception()),
        TLogLevel::llError);
  }
  if (dest != resultPath) {
    QString moveError, notice;
    const TMoveResult result = MoveReceiptFile(dest, resultPath, moveError, &notice);
    Notice(notice);
    if (result != TMoveResult::Failed) {
      dest = resultPath;
    } else {  // named before the next receipt, or at the next start
      FStagedLeft = true;
      Log(QStringLiteral("Move failed %1 \u2192 %2: %3").arg(dest, resultPath, moveError),
          TLogLevel::llError);
    }
  }
  CopyToIstoric(dest);
  if (AOutcome.Ok)
    Log(name, TLogLevel::llOK);
  else
    Log(name + QStringLiteral("\r\n(") + text + QStringLiteral(")"), TLogLevel::llError,
        AttachmentOf(dest));
}

bool TReceiptPostProcessor::RefuseUnreadFile(const QString& APath, const QString& AReason) {
  const QString name = QFileInfo(APath).fileName();
  return RefuseEntry(Native(name), VisibleFileName(name), AReason);
}

bool TReceiptPostProcessor::RefuseUndecodableFile(const QByteArray& ANativeName,
                                                  const QString& AReason) {
  return RefuseEntry(ANativeName, VisibleFileName(QFile::decodeName(ANativeName)), AReason);
}

bool TReceiptPostProcessor::RefuseEntry(const QByteArray& ANativeName, const QString& AShownName,
                                        const QString& AReason) {
  // Everything under the name's bytes: a name that is not UTF-8 does not
  // survive a trip through text.
  const QString text = FoldDiacritics(AReason);
  CreateFolders();
  if (FStagedLeft) NameStagedResults();
  auto inFolder = [](const QString& AFolder, const QByteArray& AName) {
    return Native(AFolder) + '/' + AName;
  };
  const QStringList folders = QStringList{SubFolder(kBonOk), SubFolder(kBonErr)} + AllAnswerFolders();
  const std::vector<TRaspunsFolder> answerFolders = AnswerFolders();
  const QString shownName = QFile::decodeName(ANativeName);
  for (const QString& folder : folders) {
    // Another program's answer in a shared folder is never deleted.
    if (OthersAnswer(folder, shownName)) continue;
    const QByteArray old = inFolder(folder, ANativeName);
    if (::unlink(old.constData()) != 0 && errno != ENOENT)
      Log(QStringLiteral("Nu pot sterge %1: %2").arg(QFile::decodeName(old), SystemErrorText(errno)),
          TLogLevel::llError);
  }
  if (FToasts)
    FToasts->Show(AShownName, QStringLiteral("Eroare"), text, kToastSeverityError, kToastDisplayMs);
  try {
    Notice(WriteNativeFileThroughTemporary(Native(SubFolder(kBonAnswer)), ANativeName,
                                           EncodeAscii7(BuildVornakAnswer(false, text, 0, 0, 0, SerialNumber()))));
  } catch (...) {
    Log(QStringLiteral("WriteRaspunsFile failed for Vornak") + AShownName + QStringLiteral(": ") +
            ExceptionText(std::current_exception()),
        TLogLevel::llError);
  }
  const QByteArray compatible = EncodeAscii7(BuildCompatibleAnswer(false, false, text, 0, 0, 0));
  for (const TRaspunsFolder& folder : answerFolders) {
    // Nor replaced; nor put where the other till waits for that name.
    if (OthersAnswer(folder.Path, shownName) || LeftOutOfShared(folder.Path, shownName)) continue;
    try {
      if (folder.CreateWhenMissing && !MakeAnswerFolder(folder, true)) continue;
      Notice(WriteNativeFileThroughTemporary(Native(folder.Path), ANativeName, compatible));
      NoteOwnAnswer(folder.Path, shownName);
    } catch (...) {
      Log(QStringLiteral("WriteRaspunsFile failed for Compatible ") +
              QFile::decodeName(inFolder(folder.Path, ANativeName)) + QStringLiteral(": ") +
              ExceptionText(std::current_exception()),
          TLogLevel::llError);
    }
  }
  // rename moves the entry itself: a link stays a link, its target is not
  // touched, a FIFO or a device is not opened. A plain file goes to a
  // "BonERR" on another file system as a copy; anything else stays where it
  // is then. A directory is never moved: the scan passes over directories,
  // and one put under the name meanwhile stays where it is.
  const QByteArray source = inFolder(FScanFolder, ANativeName);
  const QByteArray dest = inFolder(SubFolder(kBonErr), ANativeName);
  const QString shownSource = QFile::decodeName(source);
  struct stat entry {};
  int error = 0;
  QString errorText;
  if (::lstat(source.constData(), &entry) != 0) {
    error = errno;
  } else if (S_ISDIR(entry.st_mode)) {
    error = EISDIR;
  } else if (S_ISREG(entry.st_mode)) {
    QString notice;
    if (MoveNativeReceiptFile(source, dest, errorText, &notice) == TMoveResult::Failed) error = EIO;
    Notice(notice);
  } else if (::rename(source.constData(), dest.constData()) != 0) {
    error = errno;
  }
  if (error == 0) {
    FMoveFailures.erase(shownSource);
    return true;
  }
  if (errorText.isEmpty()) errorText = SystemErrorText(error);
  const QString failure = QFile::decodeName(dest) + QLatin1Char('\n') + errorText;
  auto [it, isNew] = FMoveFailures.try_emplace(shownSource, failure);
  if (isNew || it->second != failure) {
    it->second = failure;
    Log(QStringLiteral("Move failed %1 \u2192 %2: %3").arg(shownSource, QFile::decodeName(dest), errorText),
        TLogLevel::llError);
  }
  return false;
}

bool TReceiptPostProcessor::DeleteOldAnswers(const QString& AName) {
  FHeldNames.clear();  // the folders change
  RemoveLinkedSubFolders(FScanFolder, [this](const QString& AText) { Log(AText, TLogLevel::llError); });
  QStringList paths = {QDir(SubFolder(kBonOk)).filePath(AName), QDir(SubFolder(kBonErr)).filePath(AName)};
  QStringList answers;
  // An answer a stop left under its staged name goes too: only the answers
  // of the receipt taken now may ever be put into place.
  for (const QString& folder : AllAnswerFolders()) {
    answers << QDir(folder).filePath(AName);
    paths << QDir(folder).filePath(AName) << QDir(folder).filePath(StagedAnswerName(AName));
  }
  // The scan retries a file held for an answer that stays: each failure is
  // told once while it lasts.
  QSet<QString> failing;
  const auto toldBefore = FOldAnswersTold.find(AName);
  const QSet<QString> told = toldBefore == FOldAnswersTold.end() ? QSet<QString>() : toldBefore->second;
  bool answerStands = false;
  for (const QString& path : paths) {
    QString error;
    // An answer another program wrote in the "Raspuns" it shares with this
    // one is not this program's to delete: while it stands, the file of its
    // name is not sent (the sales program would read it as its answer).
    if (const QFileInfo where(path); OthersAnswer(where.absolutePath(), where.fileName())) {
      answerStands = true;
      const QString failure = path + QStringLiteral("\nal altui program");
      failing.insert(failure);
      if (!told.contains(failure))
        Log(QStringLiteral("%1 nu se trimite la casa de marcat cat timp raspunsul %2 ramane: l-a scris alt program "
                           "care scrie si el in %3, iar programul de vanzari l-ar citi drept raspunsul bonului nou. "
                           "Dati fisierelor de bon nume diferite pe fiecare casa sau folositi cate un folder parinte "
                           "pentru fiecare casa.")
                .arg(AName, path, where.absolutePath()),
            TLogLevel::llError);
      continue;
    }
    if (DeleteFileIfPresent(path, error)) continue;
    const QString failure = path + QLatin1Char('\n') + error;
    failing.insert(failure);
    // A folder under the name is no answer anyone reads (and no answer can
    // take the name: the receipt's answers wait until it goes).
    const bool answer = answers.contains(path) && EntryExists(path) && !EntryIsFolder(path);
    answerStands = answerStands || answer;
    if (told.contains(failure)) continue;
    Log(QStringLiteral("Nu pot sterge %1: %2").arg(path, error), TLogLevel::llError);
    if (answer)
      Log(QStringLiteral("%1 nu se trimite la casa de marcat cat timp raspunsul vechi %2 ramane: programul de "
                         "vanzari l-ar citi drept raspunsul bonului nou. Stergeti-l sau dati programului drept "
                         "de scriere in folderul lui; bonul se preia apoi singur.")
              .arg(AName, path),
          TLogLevel::llError);
  }
  // What no longer fails is told again should it fail again.
  if (failing.isEmpty())
    FOldAnswersTold.erase(AName);
  else
    FOldAnswersTold[AName] = failing;
  return !answerStands;
}

bool TReceiptPostProcessor::MayBeInFolder(const QString& AFolder, const QString& AName) const {
  if (!FHoldFolders) return true;
  auto listed = FHeldNames.find(AFolder);
  if (listed == FHeldNames.end()) {
    QSet<QString> names;
    if (DIR* dir = ::opendir(QFile::encodeName(AFolder).constData())) {
      while (const dirent* entry = ::readdir(dir)) names.insert(QFile::decodeName(entry->d_name));
      ::closedir(dir);
    }
    listed = FHeldNames.emplace(AFolder, std::move(names)).first;
  }
  return listed->second.contains(AName);
}

QString TReceiptPostProcessor::WaitingAnswer(const QString& AFolder, const QString& AName,
                                             const QStringList& AStagedAs) const {
  auto waits = [&](const QString& AStaged) {
    return MayBeInFolder(AFolder, AStaged) && HasStagedAnswer(AFolder, AName, AStaged);
  };
  for (const QString& staged : AStagedAs)
    if (waits(staged)) return staged;
  const QString usual = StagedAnswerName(AName);
  return waits(usual) ? usual : QString();
}

bool TReceiptPostProcessor::EachAnswerLeftByStop(
    const QString& AName, const QStringList& AStagedAs,
    const std::function<void(const QString& AFolder, const QString& AStaged)>& AAct) {
  bool any = false;
  for (const QString& folder : AllAnswerFolders()) {
    const QString staged = WaitingAnswer(folder, AName, AStagedAs);
    if (staged.isEmpty()) continue;
    any = true;
    AAct(folder, staged);
  }
  // What was listed of the folders is stale now.
  if (any) FHeldNames.clear();
  return any;
}

void TReceiptPostProcessor::AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                                               const std::optional<TReceiptOutcome>& AOutcome,
                                               TSentReceiptsJournal& AJournal) {
  const QString name = QFileInfo(AFile.Path).fileName();
  const QString folder = QDir(FProgramFolder).filePath(QStringLiteral("Raspuns"));
  FHeldNames.clear();
  const auto forgetListings = qScopeGuard([this] { FHeldNames.clear(); });
  TSentReceipt before;
  const bool known = AJournal.TryFind(AKey, before);
  TSentReceiptState state = known ? before.State : TSentReceiptState::srsDoneError;
  TSentReceiptData data;
  data.Printed = known ? before.Data.Printed : std::nullopt;
  data.StagedAs = known ? before.Data.StagedAs : QStringList();
  QString text;
  if (AOutcome) {
    text = FoldDiacritics(DeviceMessageText(AOutcome->Error));
    if (!AOutcome->Ok && text.isEmpty()) text = NoErrorTextReturnedText();
    state = AOutcome->Ok ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError;
    data.Printed = std::nullopt;
    // Printed is printed, first of all.
    if (AOutcome->Ok && !AOutcome->PreparedAnswer) {
      data.Printed = TSentReceiptPrinted{AOutcome->LastBill, AOutcome->BillCount, AOutcome->Z,
                                         AOutcome->FiscalPrinted};
      if (!known || before.State != TSentReceiptState::srsDoneOk || before.Data.Printed != data.Printed) {
        TSentReceiptData printed;
        printed.Printed = data.Printed;
        printed.Version = kSentReceiptsJournalVersion;
        SaveState(AJournal, AKey, name, TSentReceiptState::srsDoneOk, printed);
      }
    }
  }
  EnsureFolder(folder);
  // One a stop left staged there is the answer; else it is written now.
  QString staged = WaitingAnswer(folder, name, data.StagedAs);
  if (staged.isEmpty() && AOutcome) {
    const QString compatible = AOutcome->PreparedCompatibleAnswer
                                   ? *AOutcome->PreparedCompatibleAnswer
                                   : BuildCompatibleAnswer(AOutcome->Ok, AOutcome->FiscalPrinted, text,
                                                           AOutcome->LastBill, AOutcome->BillCount, AOutcome->Z);
    try {
      QString notice;
      TAnswerAccess access;
      access.Receipt = AFile.Access;
      staged = StageAnswerFile(folder, name, EncodeAscii7(compatible), notice, &access);
      Notice(notice);
      TellAnswersLeftReadable(name, access);
      if (staged != StagedAnswerName(name) && !data.StagedAs.contains(staged)) data.StagedAs << staged;
      FlushFolder(folder);
    } catch (...) {
      throw EInOutError(QStringLiteral("%1: raspunsul nu a putut fi scris in %2: %3")
                            .arg(name, folder, ExceptionText(std::current_exception()))
                            .toStdString());
    }
  }
  // Answered and placed before it takes its name: never written again.
  data.Answered = true;
  data.Placed = true;
  data.InOwnRaspuns = true;
  data.Version = kSentReceiptsJournalVersion;
  SaveState(AJournal, AKey, name, state, data);
  if (!staged.isEmpty()) {
    try {
      PlaceStagedAnswer(folder, name, staged);
      NoteOwnAnswer(folder, name);
    } catch (...) {
      Log(QStringLiteral("WriteRaspunsFile failed for Compatible ") + QDir(folder).filePath(name) +
              QStringLiteral(": ") + ExceptionText(std::current_exception()),
          TLogLevel::llError);
    }
  }
  if (!AFile.CopyPath.isEmpty() && QFileInfo(AFile.CopyPath).isFile()) CopyToIstoricAs(AFile.CopyPath, name);
  if (!AOutcome || AOutcome->Ok)
    Log(name, TLogLevel::llOK);
  else
    Log(name + QStringLiteral("\r\n(") + text + QStringLiteral(")"), TLogLevel::llError);
}

bool TReceiptPostProcessor::OwnAnswerStaged(const QString& AName, const QStringList& AStagedAs) {
  return !WaitingAnswer(SubFolder(kBonAnswer), AName, AStagedAs).isEmpty();
}

bool TReceiptPostProcessor::PlaceAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) {
  // "BonANSWER" takes its name first: while its answer waits, none was
  // shown.
  const bool noneShown = OwnAnswerStaged(AName, AStagedAs);
  EachAnswerLeftByStop(AName, AStagedAs, [&](const QString& AFolder, const QString& AStaged) {
    const QString target = QDir(AFolder).filePath(AName);
    if (DroppedFromShared(AFolder, AName, AStaged)) return;
    try {
      PlaceStagedAnswer(AFolder, AName, AStaged);
      NoteOwnAnswer(AFolder, AName);
      Log(QStringLiteral("%1 lasat de o oprire, pus la locul lui").arg(target), TLogLevel::llInfo);
    } catch (...) {
      Log(QStringLiteral("%1 nu poate fi pus la locul lui: %2")
              .arg(target, ExceptionText(std::current_exception())),
          TLogLevel::llError);
    }
  });
  return noneShown;
}

void TReceiptPostProcessor::DropAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) {
  EachAnswerLeftByStop(AName, AStagedAs, [&](const QString& AFolder, const QString& AStaged) {
    const QString path = QDir(AFolder).filePath(AStaged);
    QString error;
    if (DeleteFileIfPresent(path, error))
      Log(QStringLiteral("%1 lasat de o oprire, sters: numele %2 este acum al altui fisier").arg(path, AName),
          TLogLevel::llInfo);
    else
      Log(QStringLiteral("Nu pot sterge %1: %2").arg(path, error), TLogLevel::llError);
  });
}

bool TReceiptPostProcessor::MoveToResultFolder(const TTakenFileRef& AFile, bool AToOk,
                                               QString& ADest) {
  return MoveToResultFolderAs(AFile, AToOk, QFileInfo(AFile.Path).fileName(), ADest);
}

bool TReceiptPostProcessor::MoveToResultFolderAs(const TTakenFileRef& AFile, bool AToOk,
                                                 const QString& AFileName, QString& ADest) {
  const QString& path = AFile.Path;
  const QString name = QFileInfo(path).fileName();
  ADest = QDir(SubFolder(AToOk ? kBonOk : kBonErr)).filePath(AFileName);
  TTakenMoveResult moved;
  if (InTakenFolder(AFile))
    moved = MoveTakenFile(AFile, ADest);
  else
    moved.Error = NotInTakenFolderText(name);
  Notice(moved.Notice);
  if (moved.SameReceiptAgain) {
    AppLog(QStringLiteral("Scanare bonuri"),
           name + QStringLiteral(": acelasi bon predat din nou in timpul tiparirii; mutat ca bonul "
                                 "tiparit, NU se retipareste"),
           acGeneral, alWarning);
  } else if (moved.OtherFileFound) {
    // A newer file renamed onto the name after the print: it stays in the
    // scan folder and prints on a later pass; what leaves is what printed.
    QString text = name + QStringLiteral(": fisier inlocuit dupa tiparire; bonul tiparit a fost "
                                         "arhivat, fisierul nou ramane in folder");
    if (moved.OtherFileName != name)
      text += QStringLiteral("\r\nFisierul nou a ramas sub numele ") + moved.OtherFileName +
              (moved.OtherFileNameMatchesMasks
                   ? QString()
                   : QStringLiteral(" (nu corespunde mastilor; redenumiti-l pentru a fi tiparit)"));
    AppLog(QStringLiteral("Scanare bonuri"), text, acGeneral, alWarning);
  } else if (!moved.RenamedFrom.isEmpty()) {
    AppLog(QStringLiteral("Scanare bonuri"),
           name + QStringLiteral(": fisier redenumit in ") + moved.RenamedFrom +
               QStringLiteral(" in timpul tiparirii; mutat de acolo, bonul nu se retipareste"),
           acGeneral, alWarning);
  } else if (moved.Outcome == TTakenMoveOutcome::tmoArchived) {
    AppLog(QStringLiteral("Scanare bonuri"),
           name + QStringLiteral(": fisier inlocuit dupa tiparire; bonul tiparit a fost arhivat, "
                                 "fisierul nou ramane in folder"),
           acGeneral, alWarning);
  }
  FLastMoveArchived = moved.Outcome == TTakenMoveOutcome::tmoArchived;
  FLastMoveUnmovable = moved.StickyRefused ? moved.Error : QString();
  if (moved.Outcome != TTakenMoveOutcome::tmoFailed) {
    FMoveFailures.erase(path);
    return true;
  }
  // No move will ever take it away: the scan says so once, with why.
  if (moved.StickyRefused) return false;
  // The scan retries a stuck move on every pass: the same failure is
  // logged once, not every half second, whether the move was to the
  // result's hidden name or to its own.
  const QString failure = QFileInfo(ADest).absolutePath() + QLatin1Char('\n') + moved.Error;
  auto [it, isNew] = FMoveFailures.try_emplace(path, failure);
  if (isNew || it->second != failure) {
    it->second = failure;
    Log(QStringLiteral("Move failed %1 \u2192 %2: %3").arg(path, ADest, moved.Error),
        TLogLevel::llError);
  }
  return false;
}

bool TReceiptPostProcessor::InTakenFolder(const TTakenFileRef& AFile) const {
  return !AFile.Folder.Valid || FolderIdentityOf(FScanFolder) == AFile.Folder;
}

QString TReceiptPostProcessor::NotInTakenFolderText(const QString& AName) const {
  return QStringLiteral(
             "%1: folderul de scanat %2 nu mai duce la folderul din care a fost preluat bonul; "
             "raspunsurile se scriu acolo cand duce din nou la el. Bonul NU se retrimite.")
      .arg(AName, FScanFolder);
}

bool TReceiptPostProcessor::AnswerWritten(const QString& AName, const TSentReceiptPrinted& APrinted) {
  const QString answer = QDir(SubFolder(kBonAnswer)).filePath(AName);
  try {
    if (EntryExists(answer)) {
      const QString number = QStringLiteral("nFNum=") + QString::number(APrinted.LastBill);
      for (const QString& line : QString::fromLatin1(ReadSharedFile(answer)).split(QLatin1Char('\n')))
        if (line.trimmed() == number) return true;
    }
  } catch (...) {
  }
  // Each take of a name clears its result first: a file of that name in
  // "BonOK" is this receipt's, moved out.
  return EntryExists(QDir(SubFolder(kBonOk)).filePath(AName)) ||
         EntryExists(QDir(SubFolder(kBonOk)).filePath(StagedResultName(AName)));
}

bool TReceiptPostProcessor::AnswersMissing(const QString& AName) {
  for (const QString& folder : AllAnswerFolders())
    if (!EntryIsFile(QDir(folder).filePath(AName))) return true;
  return false;
}

bool TReceiptPostProcessor::AnswerUnderName(const QString& AName) {
  for (const QString& folder : AllAnswerFolders())
    if (MayBeInFolder(folder, AName) && EntryExists(QDir(folder).filePath(AName))) return true;
  return false;
}

void TReceiptPostProcessor::HoldAnswerFolders(bool AHold) {
  FHoldFolders = AHold;
  FHeldFolders.reset();
  FHeldNames.clear();
}

void TReceiptPostProcessor::CopyToIstoric(const QString& APath) { CopyToIstoricAs(APath, QFileInfo(APath).fileName()); }

void TReceiptPostProcessor::CopyToIstoricAs(const QString& APath, const QString& AName) {
  const QString& name = AName;
  const QDateTime time = FClock();
  try {
    QString notice;
    CopyFileUnderFreeName(APath, QDir(FProgramFolder).filePath(QStringLiteral("Istoric")),
                          [&](int ACounter) { return IstoricCopyName(time, name, ACounter); }, &notice);
    Notice(notice);
  } catch (...) {
    Log(QStringLiteral("Istoric copy failed for ") + APath + QStringLiteral(": ") +
            ExceptionText(std::current_exception()),
        TLogLevel::llError);
  }
}
