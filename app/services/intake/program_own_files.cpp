#include "app/services/intake/program_own_files.h"

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "app/services/intake/unmovable_files.h"
#include "app/services/online/u_vornak_online_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRaspuns = QStringLiteral("Raspuns");

// AFolder (whose identity is AIdentity) and B are the same folder: the same
// one on disk (a bind mount, a symbolic link), or, where one cannot be
// examined, the same canonical path.
bool IsSameFolder(const QString& AFolder, const TFolderIdentity& AIdentity, const QString& B) {
  const TFolderIdentity other = FolderIdentityOf(B);
  if (AIdentity.Valid && other.Valid) return AIdentity == other;
  return CanonicalKey(AFolder) == CanonicalKey(B);
}

bool IsSameFolder(const QString& A, const QString& B) { return IsSameFolder(A, FolderIdentityOf(A), B); }

}  // namespace

QStringList ProgramOwnFileNames() {
  const QString journal = QString::fromLatin1(kSentReceiptsFileName);
  const QString events = QFile::decodeName(QByteArray::fromStdString(EventStorePath().filename().string()));
  const QString settings = QFileInfo(SettingsFilePath()).fileName();
  const QString unmovable = QString::fromLatin1(kUnmovableFilesFileName);
  QStringList names = {journal, journal + QStringLiteral(".tmp"), journal + QStringLiteral(".lock"),
                       journal + QString::fromLatin1(kSentReceiptsStepsSuffix), unmovable,
                       unmovable + QStringLiteral(".tmp")};
  for (const TAppLogCategory category : {acGeneral, acEmail, acOnline, acBankPos})
    names << QString::fromLatin1(AppLogFileName(category));
  // SQLite keeps its journal and shared memory beside the database.
  names << events << events + QStringLiteral("-wal") << events + QStringLiteral("-shm")
        << events + QStringLiteral("-journal");
  names << settings << settings + QStringLiteral(".tmp");
  // Their presence alone sets how the program works.
  for (const char* marker : {kPaymentMapFileName, kPaymentMap49FileName, kOnlineTestingMarkerFileName})
    names << QString::fromLatin1(marker);
  return names;
}

bool IsProgramOwnFile(const QString& APath) {
  const QFileInfo file(APath);
  return ProgramOwnFileNames().contains(file.fileName()) &&
         IsSameFolder(file.absolutePath(), ProgramFolderText());
}

TFolderIdentity FolderIdentityOf(const QString& APath) {
  struct stat st {};
  if (APath.isEmpty() || ::stat(QFile::encodeName(APath).constData(), &st) != 0) return {};
  return TFolderIdentity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

TFolderIdentity SubFolderIdentityOf(const QString& AFolder, const QString& ASubFolder) {
  const int fd = OpenSubFolder(AFolder, ASubFolder);
  struct stat st {};
  const bool there = fd >= 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (!there) return {};
  return TFolderIdentity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

TForbiddenFolder ForbiddenFolderByName(const QString& AName) {
  for (const QString& taken : {QStringLiteral("BonOK"), QStringLiteral("BonERR"), QStringLiteral("BonANSWER")})
    if (AName.compare(taken, Qt::CaseInsensitive) == 0) return {TForbiddenKind::fkTaken, taken};
  if (AName.compare(kRaspuns, Qt::CaseInsensitive) == 0) return {TForbiddenKind::fkAnswers, kRaspuns};
  return {};
}

TForbiddenFolder ForbiddenScanFolder(const QString& AFolder, const QStringList& AScanFolders) {
  const QString program = ProgramFolderText();
  const TFolderIdentity identity = FolderIdentityOf(AFolder);
  const auto same = [&](const QString& AOther) { return IsSameFolder(AFolder, identity, AOther); };
  if (same(program)) return {TForbiddenKind::fkProgram, QString()};
  for (const QString& own : {QStringLiteral("Istoric"), QStringLiteral("BonuriPreluate")})
    if (same(QDir(program).filePath(own))) return {TForbiddenKind::fkCopies, own};
  // Told by the name as given and by the name of the folder it leads to.
  const QString canonical = QFileInfo(AFolder).canonicalFilePath();
  const QStringList names = {QFileInfo(AFolder).fileName(), QFileInfo(canonical).fileName()};
  for (const QString& name : names)
    if (const TForbiddenFolder byName = ForbiddenFolderByName(name); byName.Kind == TForbiddenKind::fkTaken)
      return byName;
  // Under another name (a bind mount): the same folder on disk as the
  // "BonOK", "BonERR" or "BonANSWER" of a scan folder.
  if (identity.Valid)
    for (const QString& scan : AScanFolders)
      for (const QString& taken : {QStringLiteral("BonOK"), QStringLiteral("BonERR"), QStringLiteral("BonANSWER")})
        if (!scan.isEmpty() && SubFolderIdentityOf(scan, taken) == identity)
          return {TForbiddenKind::fkTaken, taken};
  for (const QString& name : names)
    if (ForbiddenFolderByName(name).Kind == TForbiddenKind::fkAnswers) return {TForbiddenKind::fkAnswers, kRaspuns};
  // The "Raspuns" folders its answers would go to, whatever they are called.
  QStringList answers = {QDir(program).filePath(kRaspuns)};
  const QString clean = QDir::cleanPath(AFolder);
  if (clean != QLatin1String("/")) answers << QDir(QFileInfo(clean).absolutePath()).filePath(kRaspuns);
  if (const QString fiscalNet = ExpandHomeFolder(GetSetting(QStringLiteral("FiscalNetRaspunsFolder")).trimmed());
      !fiscalNet.isEmpty())
    answers << QDir(fiscalNet).absolutePath();
  for (const QString& answer : answers)
    if (same(answer)) return {TForbiddenKind::fkAnswers, kRaspuns};
  return {};
}

QString ScanFolderRefusal(const QString& AFolder) {
  const QString program = ProgramFolderText();
  const QString folder = QDir::cleanPath(QDir(program).absoluteFilePath(AFolder));
  // Every scan folder has them, this one or one used before: a receipt
  // found there again is a new receipt to the scan, and would print again.
  QStringList scanFolders = {ReceiptsFolderPath()};
  if (const QString stored = GetSetting(QStringLiteral("ScanFolder")).trimmed(); !stored.isEmpty())
    scanFolders.prepend(QDir::cleanPath(QDir(program).absoluteFilePath(stored)));
  const TForbiddenFolder forbidden = ForbiddenScanFolder(folder, scanFolders);
  // A path through a link is named with the folder it leads to.
  QString shown = folder;
  if (const QString target = QFileInfo(folder).canonicalFilePath(); !target.isEmpty() && target != folder)
    shown += QStringLiteral(", care duce la ") + target;
  switch (forbidden.Kind) {
    case TForbiddenKind::fkNone:
      return QString();
    case TForbiddenKind::fkProgram:
      return QStringLiteral(
                 "Folderul de scanat nu poate fi folderul programului (%1): acolo sunt fișierele "
                 "programului (bonuri_trimise.txt, jurnalele, VornakLog.db, settings.ini), care ar fi "
                 "luate drept bonuri. Alegeți alt folder.")
          .arg(shown);
    case TForbiddenKind::fkCopies:
      return QStringLiteral(
                 "Folderul de scanat nu poate fi folderul \"%1\" al programului (%2): programul pune "
                 "acolo copii ale bonurilor, care ar fi luate drept bonuri noi. Alegeți alt folder.")
          .arg(forbidden.Name, shown);
    case TForbiddenKind::fkTaken:
      return QStringLiteral(
                 "Folderul de scanat nu poate fi un folder \"%1\" (%2): programul mută acolo bonurile "
                 "preluate și răspunsurile lor, iar bonurile ar fi trimise din nou la casa de marcat. "
                 "Alegeți alt folder.")
          .arg(forbidden.Name, shown);
    case TForbiddenKind::fkAnswers:
      return QStringLiteral(
                 "Folderul de scanat nu poate fi un folder \"Raspuns\" (%1): programul scrie acolo "
                 "răspunsurile bonurilor pentru programul de vânzare, care s-ar pierde sau ar fi luate "
                 "drept bonuri. Alegeți alt folder de scanat și setați programul de vânzare să scrie "
                 "bonurile acolo.")
          .arg(shown);
  }
  return QString();
}
