#include "app/services/email/u_email_generator.h"

#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_report_settings.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace {

const QString kNotice =
    QStringLiteral(" este generat automat pentru că adresa dvs. a fost introdusă de "
                   "administratorul firmei în configurările locale din Vornak.") +
    kCrLf +
    QStringLiteral(" Dacă nu doriți să primiți aceste mesaje, luați legatura cu administratorul "
                   "pentru a vă sterge adresa din Vornak.");

std::mutex& ClockLock() {
  static std::mutex lock;
  return lock;
}

std::function<QDateTime()>& ClockFunction() {
  static std::function<QDateTime()> clock;
  return clock;
}

QDateTime Now() {
  std::lock_guard guard(ClockLock());
  return ClockFunction() ? ClockFunction()() : QDateTime::currentDateTime();
}

QString TwoDigits(int AValue) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", AValue);
  return QString::fromLatin1(text);
}

// "yyyymmdd_hhnnss"
QString FolderStamp(const QDateTime& ATime) {
  const QDate d = ATime.date();
  const QTime t = ATime.time();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second());
  return QString::fromLatin1(text);
}

// The serial number checks of the report generators. False with
// AErrorMessage set when the serial number is empty or cannot be a name;
// ALog tells whether the failure is logged.
bool CheckSerial(const QString& AGenerator, const QString& ASerial, QString& AErrorMessage,
                 bool& ALog) {
  if (TrimLow(ASerial).isEmpty()) {
    AErrorMessage = AGenerator + QStringLiteral(": fiscal device serial number is empty.");
    ALog = false;
    return false;
  }
  const QString problem = SerialNumberFileNameProblem(ASerial, true);
  if (!problem.isEmpty()) {
    AErrorMessage = AGenerator + QStringLiteral(": ") + problem;
    ALog = true;
    return false;
  }
  return true;
}

void LogFailure(const QString& AGenerator, const QString& AErrorMessage) {
  AppLog(AGenerator, AErrorMessage, acEmail, alError);
}

}  // namespace

bool GenerateEmail(const QString& ARelativeFolderName, const QString& ASubject,
                   const QString& ABody, const QStringList& ADestinations,
                   const QStringList& AAttachments, QString& AErrorMessage) {
  AErrorMessage.clear();
  try {
    if (TrimLow(ARelativeFolderName).isEmpty()) {
      AErrorMessage = QStringLiteral("GenerateEmail: RelativeFolderName is empty.");
      return false;
    }
    // The name is one folder inside the outbox, never a path out of it.
    if (ARelativeFolderName.contains(QLatin1Char('/')) ||
        ARelativeFolderName.contains(QLatin1Char('\\')) ||
        ARelativeFolderName == QLatin1String(".") || ARelativeFolderName == QLatin1String("..")) {
      AErrorMessage =
          QStringLiteral("GenerateEmail: RelativeFolderName is not a folder name: ") +
          ARelativeFolderName;
      return false;
    }

    QStringList addresses;
    for (const QString& destination : ADestinations) {
      const QString address = TrimLow(destination);
      if (!address.isEmpty()) addresses.push_back(address);
    }
    if (addresses.isEmpty()) {
      AErrorMessage = QStringLiteral("GenerateEmail: no destination email addresses provided.");
      return false;
    }

    EnsureMailFolders();
    const QString job = OutBoxFolderPath() + ARelativeFolderName + QLatin1Char('/');
    fs::create_directories(FsPath(job));

    const QString guard = job + QLatin1String(kMailGuardFile);
    WriteWholeFile(guard, MailTextFileBytes(QLatin1String(kMailGuardText)));

    if (!AAttachments.isEmpty()) {
      const QString folder = job + QLatin1String(kMailAttachmentsFolder) + QLatin1Char('/');
      fs::create_directories(FsPath(folder));
      for (const QString& entry : AAttachments) {
        const QString path = TrimLow(entry);
        if (path.isEmpty()) continue;
        if (!fs::is_regular_file(FsPath(path))) {
          // The job stays guarded and is never sent.
          AErrorMessage = QStringLiteral("GenerateEmail: attachment file not found: ") + path;
          return false;
        }
        fs::copy_file(FsPath(path), FsPath(folder + QFileInfo(path).fileName()),
                      fs::copy_options::overwrite_existing);
      }
    }

    WriteWholeFile(job + QLatin1String(kMailBodyFile), MailTextFileBytes(ABody));
    WriteWholeFile(job + QLatin1String(kMailSubjectFile), MailTextFileBytes(ASubject));
    WriteWholeFile(job + QLatin1String(kMailDestinationFile),
                   MailTextFileBytes(addresses.join(kCrLf)));

    fs::remove(FsPath(guard));
    return true;
  } catch (const std::exception& e) {
    const TMailErrorText error = DescribeMailError(e);
    AErrorMessage = QStringLiteral("GenerateEmail failed: ") + error.TypeName +
                    QStringLiteral(": ") + error.Message;
    return false;
  }
}

bool GenerateZMail(const QString& ASerial, int AZNumber, const QString& AZText,
                   QString& AErrorMessage) {
  static const QString kGenerator = QStringLiteral("GenerateZMail");
  AErrorMessage.clear();
  bool log = false;
  if (!CheckSerial(kGenerator, ASerial, AErrorMessage, log)) {
    if (log) LogFailure(kGenerator, AErrorMessage);
    return false;
  }

  const QString z = QString::number(AZNumber);
  const QString folderName = QStringLiteral("Z_") + ASerial + QLatin1Char('_') + z;
  const QString subject = QStringLiteral("Raport Z ") + z + QStringLiteral(" - ") + ASerial;
  const QStringList recipients = TEmailReportManager::ActiveDailyZEmails();

  const QString textFile =
      MailTmpFolderPath() + QStringLiteral("Z_") + z + QLatin1Char('_') + ASerial + ".txt";
  bool ok = false;
  try {
    fs::create_directories(FsPath(MailTmpFolderPath()));
    WriteWholeFile(textFile, MailTextFileBytes(AZText));
    ok = GenerateEmail(folderName, subject, AZText, recipients, {textFile}, AErrorMessage);
  } catch (const std::exception& e) {
    const TMailErrorText error = DescribeMailError(e);
    AErrorMessage = kGenerator + QStringLiteral(" failed: ") + error.TypeName +
                    QStringLiteral(": ") + error.Message;
  }
  std::error_code ignored;
  fs::remove(FsPath(textFile), ignored);

  if (!ok) LogFailure(kGenerator, AErrorMessage);
  return ok;
}

bool GenerateXMLMail(const QString& ASerial, IXmlExportArchive& AExporter,
                     const QString& AA4200PdfPath, const QString& AA4200Error,
                     const QStringList& ADestinations, bool AAutomatic, QString& AErrorMessage) {
  static const QString kGenerator = QStringLiteral("GenerateXMLMail");
  AErrorMessage.clear();
  bool log = false;
  if (!CheckSerial(kGenerator, ASerial, AErrorMessage, log)) {
    if (log) LogFailure(kGenerator, AErrorMessage);
    return false;
  }

  QString zipError;
  if (!AExporter.ZipFolderToFile(zipError)) {
    AErrorMessage = zipError;
    return false;
  }

  const QString name = AExporter.GetFriendlyExportName(QString());
  QString folderName = name + QLatin1Char(' ') + ASerial;
  if (!AAutomatic) folderName += QLatin1Char(' ') + FolderStamp(Now());
  const QString subject = name + QLatin1Char(' ') + ASerial;

  QString body = QStringLiteral("În atașament găsiți ") +
                 AExporter.GetFriendlyExportName(QStringLiteral("exportul")) +
                 QStringLiteral(" pentru casa de marcat cu seria: ") + ASerial;
  if (AAutomatic) body += kCrLf + kCrLf + QStringLiteral(" Acest export") + kNotice;
  if (AA4200PdfPath.isEmpty() && !AA4200Error.isEmpty())
    body += kCrLf + kCrLf + QStringLiteral("Declarația A4200 nu a putut fi generată:") + kCrLf +
            AA4200Error;

  const QStringList recipients =
      AAutomatic ? TEmailReportManager::ActiveMonthlyXMLEmails() : ADestinations;
  QStringList attachments{AExporter.GetResultedZipPath()};
  if (!AA4200PdfPath.isEmpty()) attachments.push_back(AA4200PdfPath);

  const bool ok =
      GenerateEmail(folderName, subject, body, recipients, attachments, AErrorMessage);
  if (!ok) LogFailure(kGenerator, AErrorMessage);
  return ok;
}

bool GenerateXMLNoZMail(const QString& ASerial, int AMonth, int AYear, QString& AErrorMessage) {
  static const QString kGenerator = QStringLiteral("GenerateXMLNoZMail");
  AErrorMessage.clear();
  bool log = false;
  if (!CheckSerial(kGenerator, ASerial, AErrorMessage, log)) {
    if (log) LogFailure(kGenerator, AErrorMessage);
    return false;
  }

  const QString year = QString::number(AYear);
  const QString month = TwoDigits(AMonth);
  const QString folderName =
      QStringLiteral("Export XML ") + year + QStringLiteral(" Luna ") + month + ' ' + ASerial;
  const QString subject = folderName + QStringLiteral(" - nu există rapoarte Z");
  const QString body = QStringLiteral("Luna ") + month + '.' + year +
                       QStringLiteral(": nu există rapoarte Z") +
                       QStringLiteral(" pentru casa de marcat cu seria: ") + ASerial + kCrLf +
                       kCrLf + QStringLiteral(" Acest mesaj") + kNotice;

  const bool ok = GenerateEmail(folderName, subject, body,
                                TEmailReportManager::ActiveMonthlyXMLEmails(), {}, AErrorMessage);
  if (!ok) LogFailure(kGenerator, AErrorMessage);
  return ok;
}

void SetEmailGeneratorClock(std::function<QDateTime()> AClock) {
  std::lock_guard guard(ClockLock());
  ClockFunction() = std::move(AClock);
}
