#include "app/ui/u_legacy_migration.h"

#include "app/foundation/u_settings.h"
#include "app/foundation/windows_1250.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

const QString kMigrationSection = QStringLiteral("Migrare");
const QString kLegacySection = QStringLiteral("FISCALnet");
const QString kGeneral = QStringLiteral("General");
const QString kSMTP = QStringLiteral("SMTP");

class EMigrationError : public std::runtime_error {
 public:
  explicit EMigrationError(const QString& AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

// The section "FISCALnet" of the older file and the image of "settings.ini"
// being written, with the notes of the takeover.
class TLegacyImport {
 public:
  TLegacyImport(const TIniImage& AOld, TIniImage& ASettings, QStringList& ALog)
      : FOld(AOld), FSettings(ASettings), FLog(ALog) {}

  // A value of "FISCALnet", trimmed; empty when missing.
  QString ReadLegacyKey(const QString& AKey) const {
    return FOld.ReadString(kLegacySection, AKey).trimmed();
  }
  // Writes one value and notes it.
  void TakeSetting(const QString& ASection, const QString& AKey, const QString& AValue) {
    FSettings.WriteString(ASection, AKey, AValue);
    Note(QStringLiteral("preluat: %1 = %2").arg(AKey, AValue));
  }
  // Takes the old key into the General key when it is present.
  void TakeWhenPresent(const QString& AOldKey, const QString& ANewKey) {
    const QString value = ReadLegacyKey(AOldKey);
    if (!value.isEmpty()) TakeSetting(kGeneral, ANewKey, value);
  }
  void Note(const QString& ALine) { FLog << ALine; }

  void Run(const QString& ASource, const QString& AFolder);

 private:
  void TakeRecipients();
  void TakeSmtp();

  const TIniImage& FOld;
  TIniImage& FSettings;
  QStringList& FLog;
};

void TLegacyImport::Run(const QString& ASource, const QString& AFolder) {
  TakeSetting(kGeneral, QStringLiteral("CashRegisterType"), ASource);

  const QString communication = ReadLegacyKey(QStringLiteral("COMMUNICATIONTYPE"));
  if (!communication.isEmpty() && communication != QLatin1String("0"))
    Note(QStringLiteral("atentie: COMMUNICATIONTYPE = %1 (TCPCOMIP = %2), preluat ca serial")
             .arg(communication, ReadLegacyKey(QStringLiteral("TCPCOMIP"))));

  TakeSetting(kGeneral, QStringLiteral("ConnectionType"), QStringLiteral("serial"));

  const QString port = ReadLegacyKey(QStringLiteral("SERIALCOMPORT"));
  if (!port.isEmpty() && port != QLatin1String("-1"))
    TakeSetting(kGeneral, QStringLiteral("SerialComPort"), port);
  else
    Note(QStringLiteral("ignorat: SERIALCOMPORT gol (driverul vechi nu era configurat)"));

  QString speed = ReadLegacyKey(QStringLiteral("SERIALCOMSPEED"));
  if (speed.isEmpty()) {
    speed = QStringLiteral("115200");
    Note(QStringLiteral("SERIALCOMSPEED lipsa: implicit 115200, ca driverul vechi"));
  }
  TakeSetting(kGeneral, QStringLiteral("SerialComSpeed"), speed);

  QString scanFolder = ReadLegacyKey(QStringLiteral("SCANFOLDER"));
  const QString folder = AFolder.trimmed();
  if (scanFolder.isEmpty() && !folder.isEmpty())
    scanFolder = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                 QStringLiteral("Bonuri");
  if (!scanFolder.isEmpty()) TakeSetting(kGeneral, QStringLiteral("ScanFolder"), scanFolder);

  TakeWhenPresent(QStringLiteral("EXTENSIIBON"), QStringLiteral("ScanFileExtensions"));
  TakeWhenPresent(QStringLiteral("AUTOCORRECTTOTAL"), QStringLiteral("AutoCorrectTotal"));
  const QString serial = ReadLegacyKey(QStringLiteral("LASTSERIALNUMBERREAD"));
  if (!serial.isEmpty() && serial != QLatin1String("-"))
    TakeSetting(kGeneral, QStringLiteral("LastKnownSerialNumber"), serial);
  TakeWhenPresent(QStringLiteral("EMAILSUBJECT"), QStringLiteral("EMAILSUBJECT"));

  TakeRecipients();
  TakeSmtp();

  for (const char* key : {"PrintQr", "QrCount", "QrDelta1s", "QrDelta2s", "QrDeltaMore2s"})
    TakeWhenPresent(QString::fromLatin1(key).toUpper(), QString::fromLatin1(key));

  for (const char* key : {"DIVIDEVALUESBY100", "DIVIDEQNTBY1000", "PERMITECIFMANUAL", "RASPUNSVECHI",
                          "EXCEPTCASHDEPOSIT", "AUTOMATICOLDCUIWITHINVOICE"})
    if (ReadLegacyKey(QString::fromLatin1(key)) == QLatin1String("1"))
      Note(QStringLiteral("neimportat: %1 = 1 (nu exista in Vornak)").arg(QString::fromLatin1(key)));
}

void TLegacyImport::TakeRecipients() {
  bool numeric = false;
  qint64 count = ReadLegacyKey(QStringLiteral("NROFEMAILADDRESSES")).toLongLong(&numeric);
  if (!numeric || count < 0) count = 0;
  // Only the numbers of the sections the file has are visited, in order: a
  // huge count, or one huge section number, must not keep the start busy.
  std::vector<qint64> numbers;
  static const QRegularExpression sectionName(QStringLiteral("^EMail(\\d{1,9})$"),
                                              QRegularExpression::CaseInsensitiveOption);
  for (const QString& section : FOld.ReadSections())
    if (const QRegularExpressionMatch m = sectionName.match(section); m.hasMatch())
      if (const qint64 i = m.captured(1).toLongLong(); i < count) numbers.push_back(i);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  int taken = 0;
  for (const qint64 i : numbers) {
    const QString oldSection = QStringLiteral("EMail%1").arg(i);
    const QString address = FOld.ReadString(oldSection, QStringLiteral("Address")).trimmed();
    if (address.isEmpty()) continue;
    const int zActive = FOld.ReadInteger(oldSection, QStringLiteral("ZActive"), 0);
    const int exportAnaf = FOld.ReadInteger(oldSection, QStringLiteral("ExportAnaf"), 0);
    const int exportEachZ = FOld.ReadInteger(oldSection, QStringLiteral("ExportAnafFiecareZ"), 0);
    ++taken;
    const QString section = QStringLiteral("Email%1").arg(taken);
    FSettings.WriteString(section, QStringLiteral("Address"), address);
    FSettings.WriteBool(section, QStringLiteral("Active"), true);
    FSettings.WriteBool(section, QStringLiteral("DailyZReport"), zActive == 1);
    FSettings.WriteBool(section, QStringLiteral("XMLEndOfMonth"), exportAnaf == 1);
    Note(QStringLiteral("preluat: email %1 (Z zilnic %2, XML lunar %3)").arg(address).arg(zActive).arg(exportAnaf));
    if (exportEachZ == 1)
      Note(QStringLiteral("neimportat: %1 - XML ANAF la fiecare Z (nu exista in Vornak)").arg(address));
  }
  if (taken > 0) FSettings.WriteInteger(kGeneral, QStringLiteral("EmailCount"), taken);
}

void TLegacyImport::TakeSmtp() {
  const QString server = ReadLegacyKey(QStringLiteral("SMTP_SERVER"));
  if (server.isEmpty()) return;
  const QString ownServer = ReadLegacyKey(QStringLiteral("SMTP_USE_OWN_SERVER"));
  const QString portText = ReadLegacyKey(QStringLiteral("SMTP_PORT"));
  bool numeric = false;
  int port = portText.toInt(&numeric);
  if (!numeric) port = 25;
  FSettings.WriteBool(kSMTP, QStringLiteral("SMTP_USE_OWN_SERVER"), ownServer == QLatin1String("1"));
  FSettings.WriteString(kSMTP, QStringLiteral("SMTP_SERVER"), server);
  FSettings.WriteInteger(kSMTP, QStringLiteral("SMTP_PORT"), port);
  FSettings.WriteString(kSMTP, QStringLiteral("SMTP_USER_NAME"), ReadLegacyKey(QStringLiteral("SMTP_USER_NAME")));
  // The password goes into the file only, never into a note.
  FSettings.WriteString(kSMTP, QStringLiteral("SMTP_PASSWORD"), ReadLegacyKey(QStringLiteral("SMTP_PASSWORD")));
  Note(QStringLiteral("preluat: server SMTP %1:%2 (propriu %3)").arg(server, portText, ownServer));
}

QString JoinFolder(const QString& AFolder, const QString& AName) {
  return QDir(AFolder.isEmpty() ? QStringLiteral(".") : AFolder).filePath(AName);
}

}  // namespace

TIniImage ReadLegacyIni(const QString& AFile) {
  QFile file(AFile);
  if (!file.open(QIODevice::ReadOnly))
    throw EMigrationError(QStringLiteral("Setarile vechi nu pot fi citite: %1 (%2)").arg(AFile, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EMigrationError(QStringLiteral("Setarile vechi nu pot fi citite: %1 (%2)").arg(AFile, file.errorString()));
  return TIniImage::FromBytes(FromWindows1250(bytes).toUtf8());
}

bool HasConnectionSettings(const QString& ASettingsFile) {
  const TIniImage ini = TIniImage::FromFile(ASettingsFile);
  for (const char* key : {"SerialComPort", "TCPIP", "CeldraTCPIP"})
    if (!ini.ReadString(kGeneral, QString::fromLatin1(key)).trimmed().isEmpty()) return true;
  return false;
}

void ImportLegacySettings(const QString& AOldFile, const QString& ASettingsFile, const QString& ASource,
                          QStringList& ALog, const QString& AFolder) {
  if (!QFileInfo::exists(AOldFile))
    throw EMigrationError(QStringLiteral("Setarile vechi nu exista: %1").arg(AOldFile));
  const TIniImage old = ReadLegacyIni(AOldFile);
  if (!old.SectionExists(kLegacySection))
    throw EMigrationError(QStringLiteral("Fisierul nu are sectiunea [%1]: %2").arg(kLegacySection, AOldFile));
  // Written once, after every value is in place; a failure before that
  // leaves the file as it was.
  QStringList notes;
  UpdateIniFile(ASettingsFile, [&](TIniImage& ASettings) {
    TLegacyImport import(old, ASettings, notes);
    import.Run(ASource, AFolder);
  });
  ALog << notes;
}

bool RunLegacyMigration(const QString& AAppFolder, QString& AMessage, QStringList& ALog) {
  AMessage.clear();
  const QString recordFile = JoinFolder(AAppFolder, QStringLiteral("migrare.ini"));
  const QString settingsFile = JoinFolder(AAppFolder, QStringLiteral("settings.ini"));
  if (!QFileInfo::exists(recordFile)) return false;

  try {
    const TIniImage record = TIniImage::FromFile(recordFile);
    if (!record.ReadString(kMigrationSection, QStringLiteral("Stare")).isEmpty()) return false;

    const QString source = record.ReadString(kMigrationSection, QStringLiteral("Sursa"));
    const QString oldFile = record.ReadString(kMigrationSection, QStringLiteral("Setari"));
    const QString folder = record.ReadString(kMigrationSection, QStringLiteral("Folder"));
    const bool unsure = record.ReadString(kMigrationSection, QStringLiteral("Nesigur")) == QLatin1String("1");
    ALog << QStringLiteral("migrare din %1: %2").arg(source, oldFile);

    QString state;
    QString error;
    bool takenOver = false;
    try {
      if (source.compare(QLatin1String("Datecs"), Qt::CaseInsensitive) != 0 &&
          source.compare(QLatin1String("Daisy"), Qt::CaseInsensitive) != 0)
        throw EMigrationError(QStringLiteral("Sursa necunoscuta: \"%1\"").arg(source));
      if (HasConnectionSettings(settingsFile)) {
        state = QStringLiteral("Ignorat");
        ALog << QStringLiteral("ignorat: Vornak are deja setari de comunicare");
      } else {
        ImportLegacySettings(oldFile, settingsFile, source, ALog, folder);
        state = QStringLiteral("Facut");
        takenOver = true;
        const TIniImage settings = TIniImage::FromFile(settingsFile);
        QString message = QStringLiteral("Setările au fost preluate din driverul vechi Vornak %1").arg(source);
        const QString port = settings.ReadString(kGeneral, QStringLiteral("SerialComPort"));
        if (!port.isEmpty())
          message += QStringLiteral(": %1, %2").arg(port, settings.ReadString(kGeneral, QStringLiteral("SerialComSpeed")));
        message += QLatin1Char('.');
        if (unsure)
          message += QStringLiteral(
                         " Erau instalate ambele drivere vechi (Datecs și Daisy); a fost ales %1. "
                         "Verificați casa de marcat.")
                         .arg(source);
        AMessage = message;
      }
    } catch (const std::exception& e) {
      state = QStringLiteral("Eroare");
      error = QString::fromUtf8(e.what());
      ALog << QStringLiteral("eroare: ") + error;
    }

    // The record, so the takeover never runs again.
    try {
      UpdateIniFile(recordFile, [&](TIniImage& AIni) {
        if (state == QLatin1String("Eroare")) AIni.WriteString(kMigrationSection, QStringLiteral("Eroare"), error);
        AIni.WriteString(kMigrationSection, QStringLiteral("Stare"), state);
        AIni.WriteString(kMigrationSection, QStringLiteral("Data"),
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
      });
    } catch (const std::exception& e) {
      ALog << QStringLiteral("eroare: migrare.ini nu a putut fi scris: ") + QString::fromUtf8(e.what());
    }
    return takenOver;
  } catch (const std::exception& e) {
    // "migrare.ini" itself cannot be read: nothing is done, the start goes on.
    ALog << QStringLiteral("eroare: ") + QString::fromUtf8(e.what());
    AMessage.clear();
    return false;
  }
}
