#include "app/services/intake/receipt_folder_away.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/services/intake/receipt_answer_files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <utility>

TReceiptOutcome PrintedOutcome(const TSentReceiptPrinted& APrinted, bool AKeepExisting) {
  TReceiptOutcome outcome;
  outcome.Ok = true;
  outcome.FiscalPrinted = APrinted.FiscalPrinted;
  outcome.LastBill = APrinted.LastBill;
  outcome.BillCount = APrinted.BillCount;
  outcome.Z = APrinted.Z;
  outcome.KeepExistingAnswers = AKeepExisting;
  return outcome;
}

TReceiptFolderAway::TReceiptFolderAway(IFolderAwayHost& AHost, const QString& AScanFolder,
                                       const QStringList& APatterns, const QString& ACopyFolder,
                                       TScanFolderGuard& AGuard, TSentReceiptsJournal& AJournal,
                                       IScanWaitsPtr AWaits, IHistorySinkPtr AOnLog)
    : FHost(AHost),
      FScanFolder(AScanFolder),
      FPatterns(APatterns),
      FCopyFolder(ACopyFolder),
      FGuard(AGuard),
      FJournal(AJournal),
      FWaits(std::move(AWaits)),
      FOnLog(std::move(AOnLog)) {}

void TReceiptFolderAway::Log(const QString& S, TLogLevel ALevel) {
  if (FOnLog) FOnLog->Log(S, ALevel, QString());
}

TReceiptFolderAway::THeldAwayTurn TReceiptFolderAway::HeldReceiptAway(const QString& AKey, const QString& AName,
                                                                     THeldFolder& AHeld) {
  if (!AHeld.Folder.Valid || AHeld.InOwnRaspuns || FGuard.IsAllowed(AHeld.Folder)) {
    AHeld.AwaySaid = false;
    AHeld.AwaySinceMs.reset();
    if (!AHeld.InOwnRaspuns) ForgetAwaySince(AKey);
    return THeldAwayTurn::hatHere;
  }
  TSentReceipt entry;
  const bool known = FJournal.TryFind(AKey, entry);
  // Its name and content where the path leads now: that folder is its own,
  // and it is taken up there.
  if (SameReceiptUnderName(AName, AKey)) {
    if (known) AdoptFolder(entry);
    AHeld.Folder = FGuard.Allowed();
    AHeld.AwaySaid = false;
    AHeld.AwaySinceMs.reset();
    return THeldAwayTurn::hatAdopted;
  }
  const std::int64_t now = FWaits->NowMs();
  if (!AHeld.AwaySinceMs) {
    AHeld.AwaySinceMs = AwayStartMs(known ? &entry : nullptr);
    if (known) KeepAwaySince(entry);
  }
  if (now - *AHeld.AwaySinceMs >= kFolderAwayAnswerMs) {
    // Its answer goes to the program's own "Raspuns": it is judged as a
    // receipt whose file is gone (never sent again from here).
    AHeld.InOwnRaspuns = true;
    return THeldAwayTurn::hatInOwnRaspuns;
  }
  if (!AHeld.AwaySaid) {
    AHeld.AwaySaid = true;
    Log(QStringLiteral("%1 asteapta: folderul de scanat %2 nu mai duce la folderul din care a fost preluat "
                       "bonul retinut (%3), ci la %4. Bonul se reia acolo cand duce din nou la el; dupa 60 de "
                       "secunde raspunsul lui se scrie in %5. Pana atunci nu se preia alt bon.")
            .arg(AName, FScanFolder, FolderNamed(AHeld.Folder, known ? entry.Data.FolderPath : QString()),
                 ScanFolderLeadsTo(), QDir(ProgramFolderText()).filePath(QStringLiteral("Raspuns"))),
        TLogLevel::llError);
  }
  return THeldAwayTurn::hatWaits;
}

TEntryFolder TReceiptFolderAway::EntryFolderOf(const TSentReceipt& AEntry) const {
  if (!AEntry.Data.Folder.Valid || AEntry.Data.InOwnRaspuns || FGuard.IsAllowed(AEntry.Data.Folder))
    return TEntryFolder::efHere;
  const std::int64_t now = FWaits->NowMs();
  std::int64_t since = AwayStartMs(&AEntry);
  for (const TFolderWait& wait : FAway)
    if (wait.Key == AEntry.Key) since = wait.SinceMs;
  return now - since >= kFolderAwayAnswerMs ? TEntryFolder::efAwayLong : TEntryFolder::efAway;
}

std::int64_t TReceiptFolderAway::AwayStartMs(const TSentReceipt* AEntry) const {
  const std::int64_t now = FWaits->NowMs();
  if (!AEntry || !AEntry->Data.AwaySinceMs) return now;
  // What a run before this one saw of the wait counts; a wall clock set back
  // counts nothing, and more than the whole wait is the whole wait.
  // The kept time is brought within the wait before the difference is
  // taken: an edited one far off either way never overflows it.
  const std::int64_t wall = FWaits->WallMs();
  const std::int64_t seen =
      wall - std::clamp<std::int64_t>(*AEntry->Data.AwaySinceMs, wall - kFolderAwayAnswerMs, wall);
  return now - seen;
}

void TReceiptFolderAway::KeepAwaySince(TSentReceipt& AEntry) {
  if (AEntry.Data.AwaySinceMs) return;
  AEntry.Data.AwaySinceMs = FWaits->WallMs();
  FJournal.PutBack(AEntry);
}

void TReceiptFolderAway::ForgetAwaySince(const QString& AKey) {
  TSentReceipt entry;
  if (AKey.isEmpty() || !FJournal.TryFind(AKey, entry) || !entry.Data.AwaySinceMs) return;
  entry.Data.AwaySinceMs.reset();
  FJournal.PutBack(entry);
}

bool TReceiptFolderAway::InScanFolder(const QString& AName) const {
  return !AName.isEmpty() && EntryExists(QDir(FScanFolder).filePath(AName));
}

bool TReceiptFolderAway::SameReceiptUnderName(const QString& AName, const QString& AKey) {
  if (!InScanFolder(AName)) return false;
  return MakesFolderItsOwn(NameHolderOf(AKey, FHost.KeyUnderName(AName), FJournal));
}

QString TReceiptFolderAway::ScanFolderLeadsTo() const {
  const QString now = QFileInfo(FScanFolder).canonicalFilePath();
  return now.isEmpty() ? FScanFolder : now;
}

QString TReceiptFolderAway::FolderNamed(const TFolderIdentity& AIdentity, const QString& AWhen) const {
  const QString now = FGuard.WhereNow(AIdentity);
  if (now.isEmpty()) return AWhen.isEmpty() ? QStringLiteral("necunoscut") : AWhen;
  if (AWhen.isEmpty() || now == AWhen) return now;
  return QStringLiteral("%1, acum %2").arg(AWhen, now);
}

void TReceiptFolderAway::WaitForFolder(const TSentReceipt& AEntry) {
  auto wait =
      std::find_if(FAway.begin(), FAway.end(), [&](const TFolderWait& AWait) { return AWait.Key == AEntry.Key; });
  if (wait == FAway.end()) {
    FAway.push_back(TFolderWait{AEntry.Key, AwayStartMs(&AEntry), false});
    wait = std::prev(FAway.end());
    TSentReceipt entry = AEntry;
    KeepAwaySince(entry);
  }
  if (wait->Said) return;
  wait->Said = true;
  Log(QStringLiteral("%1 asteapta: folderul de scanat %2 nu mai duce la folderul din care a fost preluat bonul "
                     "(%3), ci la %4. Raspunsurile lui se scriu acolo cand duce din nou la el; dupa 60 de secunde, "
                     "in %5. Pana atunci nu se preia alt bon. Bonul NU se retrimite.")
          .arg(AEntry.FileName, FScanFolder, FolderNamed(AEntry.Data.Folder, AEntry.Data.FolderPath),
               ScanFolderLeadsTo(), QDir(ProgramFolderText()).filePath(QStringLiteral("Raspuns"))),
      TLogLevel::llError);
}

void TReceiptFolderAway::StopWaitingForFolder(const QString& AKey) {
  std::erase_if(FAway, [&](const TFolderWait& AWait) { return AWait.Key == AKey; });
}

void TReceiptFolderAway::ReKey(const QString& AOldKey, const QString& AKey) {
  for (TFolderWait& wait : FAway)
    if (wait.Key == AOldKey) wait.Key = AKey;
}

void TReceiptFolderAway::AdoptFolder(TSentReceipt& AEntry) {
  AppLog(QStringLiteral("Scanare bonuri: bonul gasit in folderul la care duce acum folderul de scanat"),
         QStringLiteral("Fisier: ") + QDir(FScanFolder).filePath(AEntry.FileName) +
             QStringLiteral("\r\nAmprenta: ") + AEntry.Key + QStringLiteral("\r\nFolderul din care a fost preluat: ") +
             FolderNamed(AEntry.Data.Folder, AEntry.Data.FolderPath) +
             QStringLiteral("\r\nActiune: acelasi nume si continut in ") + FGuard.AllowedPath() +
             QStringLiteral("; bonul este al acestui folder de acum, raspunsurile lui se scriu aici"),
         acGeneral, alWarning);
  Log(QStringLiteral("%1: fisierul bonului se afla in folderul la care duce acum folderul de scanat (%2); bonul "
                     "se preia si se raspunde de acolo. Bonul NU se retrimite.")
          .arg(AEntry.FileName, FGuard.AllowedPath()),
      TLogLevel::llInfo);
  AEntry.Data.Folder = FGuard.Allowed();
  AEntry.Data.FolderPath = FGuard.AllowedPath();
  AEntry.Data.AwaySinceMs.reset();
  FJournal.PutBack(AEntry);
  StopWaitingForFolder(AEntry.Key);
}

void TReceiptFolderAway::AnswerAwayInOwnRaspuns(const TSentReceipt& AEntry) {
  const QString path = QDir(FScanFolder).filePath(AEntry.FileName);
  QString copy = HeldCopyPath(FCopyFolder, AEntry.Key);
  if (!QFileInfo(copy).isFile()) copy.clear();
  const TTakenFileRef ref{path, TFileStamp(), copy, FPatterns, 0, AEntry.Data.Folder};
  const bool sent =
      AEntry.State == TSentReceiptState::srsSent || AEntry.State == TSentReceiptState::srsFixable;
  if (const std::optional<TReceiptOutcome> kept = FHost.UnansweredOutcome(AEntry.Key)) {
    FHost.AnswerInOwnRaspuns(ref, AEntry.Key, *kept);
  } else if (sent) {
    // Its outcome is not known: judged on the device from its copy first.
    FHost.TakeUpGoneInOwnRaspuns(AEntry);
  } else if (AEntry.Data.Printed) {
    FHost.AnswerInOwnRaspuns(ref, AEntry.Key, PrintedOutcome(*AEntry.Data.Printed, false));
  } else {
    FHost.AnswerInOwnRaspuns(ref, AEntry.Key, std::nullopt);
  }
}

bool TReceiptFolderAway::CheckAwayReceipts() {
  // Copied: working one changes the list.
  std::vector<QString> keys;
  for (const TFolderWait& wait : FAway) keys.push_back(wait.Key);
  for (const QString& key : keys) {
    TSentReceipt entry;
    if (!FJournal.TryFind(key, entry)) {
      StopWaitingForFolder(key);
      continue;
    }
    bool newest = true;
    for (const TSentReceipt& other : FJournal.Items())
      if (other.FileName == entry.FileName) newest = other.Key == key;
    FHost.WorkLeftEntry(entry, newest, InScanFolder(entry.FileName));
    // One taken up to be judged on the device goes first.
    if (FHost.ReceiptHeld()) return true;
  }
  return !FAway.empty();
}

QString TReceiptFolderAway::FolderWaitText() const {
  std::lock_guard<std::mutex> lock(FFolderWaitMutex);
  return FFolderWaitText;
}

void TReceiptFolderAway::UpdateFolderWaitText(const QString& AHeldKey, const QString& AHeldName,
                                              const THeldFolder& AHeld) {
  QString name, taken;
  if (!AHeldKey.isEmpty() && AHeld.AwaySinceMs && !AHeld.InOwnRaspuns) {
    TSentReceipt entry;
    FJournal.TryFind(AHeldKey, entry);
    name = AHeldName;
    taken = FolderNamed(AHeld.Folder, entry.Data.FolderPath);
  } else if (!FAway.empty()) {
    TSentReceipt entry;
    FJournal.TryFind(FAway.front().Key, entry);
    name = entry.FileName;
    taken = FolderNamed(entry.Data.Folder, entry.Data.FolderPath);
  }
  QString text;
  if (!name.isEmpty())
    text = QStringLiteral("Bonul %1 așteaptă folderul din care a fost preluat (%2), iar folderul de scanat duce "
                          "acum la %3. Se reia când folderul de scanat duce din nou la el; după 60 de secunde "
                          "răspunsul lui se scrie în folderul Raspuns al programului și bonurile se preiau din nou.")
               .arg(name, taken, ScanFolderLeadsTo());
  std::lock_guard<std::mutex> lock(FFolderWaitMutex);
  FFolderWaitText = text;
}
