#include "app/services/intake/program_own_files.h"

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "app/services/online/u_vornak_online_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The same folder: the same one on disk (a bind mount, a symbolic link),
// or, where one cannot be examined, the same canonical path.
bool IsSameFolder(const QString& A, const QString& B) {
  struct stat a {}, b {};
  if (::stat(QFile::encodeName(A).constData(), &a) == 0 &&
      ::stat(QFile::encodeName(B).constData(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return CanonicalKey(A) == CanonicalKey(B);
}

}  // namespace

QStringList ProgramOwnFileNames() {
  const QString journal = QString::fromLatin1(kSentReceiptsFileName);
  const QString events = QFile::decodeName(QByteArray::fromStdString(EventStorePath().filename().string()));
  const QString settings = QFileInfo(SettingsFilePath()).fileName();
  QStringList names = {journal, journal + QStringLiteral(".tmp"), journal + QStringLiteral(".lock")};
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

QString ScanFolderRefusal(const QString& AFolder) {
  const QString program = ProgramFolderText();
  const QString folder = QDir::cleanPath(QDir(program).absoluteFilePath(AFolder));
  if (IsSameFolder(folder, program))
    return QStringLiteral(
               "Folderul de scanat nu poate fi folderul programului (%1): acolo sunt fisierele "
               "programului (bonuri_trimise.txt, jurnalele, VornakLog.db, settings.ini), care ar fi "
               "luate drept bonuri. Alegeti alt folder.")
        .arg(folder);
  for (const QString& own : {QStringLiteral("Istoric"), QStringLiteral("BonuriPreluate")})
    if (IsSameFolder(folder, QDir(program).filePath(own)))
      return QStringLiteral(
                 "Folderul de scanat nu poate fi folderul \"%1\" al programului (%2): programul pune "
                 "acolo copii ale bonurilor, care ar fi luate drept bonuri noi. Alegeti alt folder.")
          .arg(own, folder);
  // Every scan folder has them, this one or one used before: a receipt
  // found there again is a new receipt to the scan, and would print again.
  // Told by the name as given and by the name of the folder it leads to,
  // ignoring case (a folder on a disk that ignores it is the same).
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  for (const QString& taken : {QStringLiteral("BonOK"), QStringLiteral("BonERR"), QStringLiteral("BonANSWER")})
    for (const QString& name : {QFileInfo(folder).fileName(), QFileInfo(canonical).fileName()})
      if (name.compare(taken, Qt::CaseInsensitive) == 0)
        return QStringLiteral(
                   "Folderul de scanat nu poate fi un folder \"%1\" (%2): programul muta acolo bonurile "
                   "preluate si raspunsurile lor, iar bonurile ar fi trimise din nou la casa de marcat. "
                   "Alegeti alt folder.")
            .arg(taken, folder);
  return QString();
}
