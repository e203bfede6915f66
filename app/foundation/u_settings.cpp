#include "app/foundation/u_settings.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "app/foundation/fiscal_types.h"

namespace {

const QString kGeneral = QStringLiteral("General");

bool HasLineBreak(const QString& AText) {
  return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n'));
}

QString JoinFolder(const QString& AFolder, const QString& AName) {
  return QDir::cleanPath(AFolder + QLatin1Char('/') + AName);
}

std::string OsMessage(int AErrorCode, const QString& AFileName) {
  return std::generic_category().message(AErrorCode) + " (" + AFileName.toStdString() + ")";
}


}  // namespace

// ---------------------------------------------------------------------------
// Errors and key rules
// ---------------------------------------------------------------------------

EOSError::EOSError(int AErrorCode, const QString& AFileName)
    : std::runtime_error(OsMessage(AErrorCode, AFileName)), FErrorCode(AErrorCode), FFileName(AFileName) {}

QString TrimSettingKey(const QString& AKey) { return TrimLow(AKey); }

bool IsValidIniKey(const QString& AKey) {
  if (AKey.isEmpty() || AKey != TrimLow(AKey)) return false;
  if (AKey.startsWith(QLatin1Char('[')) || AKey.startsWith(QLatin1Char(';'))) return false;
  return !AKey.contains(QLatin1Char('=')) && !HasLineBreak(AKey);
}

bool IsValidIniValue(const QString& AValue) { return !HasLineBreak(AValue); }

// ---------------------------------------------------------------------------
// TIniImage
// ---------------------------------------------------------------------------

TIniImage::TLine TIniImage::ParseLine(const QByteArray& ARaw) {
  TLine line;
  line.Raw = ARaw;
  // A line that is not valid UTF-8, or that holds a carriage return inside
  // it, is kept as it is and never read.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder.decode(ARaw);
  if (decoder.hasError() || text.contains(QLatin1Char('\r'))) return line;
  const QString trimmed = TrimLow(text);
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) return line;
  if (trimmed.startsWith(QLatin1Char('['))) {
    if (trimmed.endsWith(QLatin1Char(']')) && trimmed.size() >= 2) {
      line.Kind = TLineKind::Section;
      line.Name = TrimLow(trimmed.mid(1, trimmed.size() - 2));
    }
    return line;
  }
  const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
  if (eq <= 0) return line;
  const QString key = TrimLow(trimmed.left(eq));
  if (key.isEmpty()) return line;
  line.Kind = TLineKind::Key;
  line.Name = key;
  line.Value = TrimLow(trimmed.mid(eq + 1));
  return line;
}

TIniImage TIniImage::FromBytes(const QByteArray& ABytes) {
  TIniImage image;
  QByteArrayView rest(ABytes);
  if (rest.startsWith("\xEF\xBB\xBF")) rest = rest.sliced(3);
  while (!rest.isEmpty()) {
    const qsizetype lf = rest.indexOf('\n');
    QByteArrayView raw = lf < 0 ? rest : rest.first(lf);
    rest = lf < 0 ? QByteArrayView() : rest.sliced(lf + 1);
    if (raw.endsWith('\r')) raw.chop(1);
    image.FLines.push_back(ParseLine(raw.toByteArray()));
  }
  return image;
}

TIniImage TIniImage::FromFile(const QString& AFileName) {
  const int fd = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return TIniImage();
    throw EOSError(errno, AFileName);
  }
  QByteArray bytes;
  if (!ReadAllAndClose(fd, bytes)) throw EOSError(errno, AFileName);
  return FromBytes(bytes);
}

QByteArray TIniImage::ToBytes() const {
  QByteArray out("\xEF\xBB\xBF");
  for (const TLine& line : FLines) {
    out.append(line.Raw);
    out.append("\r\n");
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> TIniImage::SectionRanges(const QString& ASection) const {
  std::vector<std::pair<size_t, size_t>> ranges;
  const QString wanted = TrimLow(ASection);
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].Kind != TLineKind::Section ||
        QString::compare(FLines[i].Name, wanted, Qt::CaseInsensitive) != 0)
      continue;
    size_t end = i + 1;
    while (end < FLines.size() && FLines[end].Kind != TLineKind::Section) ++end;
    ranges.emplace_back(i + 1, end);
  }
  return ranges;
}

const TIniImage::TLine* TIniImage::FindKey(const QString& ASection, const QString& AKey) const {
  const QString key = TrimLow(AKey);
  for (const auto& [first, last] : SectionRanges(ASection))
    for (size_t i = first; i < last; ++i)
      if (FLines[i].Kind == TLineKind::Key &&
          QString::compare(FLines[i].Name, key, Qt::CaseInsensitive) == 0)
        return &FLines[i];
  return nullptr;
}

QString TIniImage::ReadString(const QString& ASection, const QString& AKey,
                              const QString& ADefault) const {
  const TLine* line = FindKey(ASection, AKey);
  return line ? line->Value : ADefault;
}

int TIniImage::ReadInteger(const QString& ASection, const QString& AKey, int ADefault) const {
  const TLine* line = FindKey(ASection, AKey);
  if (!line) return ADefault;
  bool ok = false;
  const int value = line->Value.toInt(&ok, 10);
  return ok ? value : ADefault;
}

bool TIniImage::ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const {
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniImage::WriteString(const QString& ASection, const QString& AKey, const QString& AValue) {
  const QString section = TrimLow(ASection);
  const QString key = TrimLow(AKey);
  if (section.isEmpty() || HasLineBreak(section))
    throw EIniFormatError("Invalid ini section name: \"" + ASection.toStdString() + "\"");
  if (!IsValidIniKey(key))
    throw EIniFormatError("Invalid ini key: \"" + AKey.toStdString() + "\"");
  // The value is not shown: it may be a password.
  if (!IsValidIniValue(AValue))
    throw EIniFormatError("The value of ini key \"" + key.toStdString() +
                          "\" contains a line break");

  TLine fresh;
  fresh.Kind = TLineKind::Key;
  fresh.Name = key;
  fresh.Value = TrimLow(AValue);
  fresh.Raw = (key + QLatin1Char('=') + AValue).toUtf8();

  const auto ranges = SectionRanges(section);
  for (const auto& [first, last] : ranges) {
    for (size_t i = first; i < last; ++i) {
      TLine& line = FLines[i];
      if (line.Kind != TLineKind::Key ||
          QString::compare(line.Name, key, Qt::CaseInsensitive) != 0)
        continue;
      // An unchanged line keeps its own spelling and spacing.
      if (line.Name == key && line.Value == AValue) return;
      line = std::move(fresh);
      return;
    }
  }
  if (!ranges.empty()) {
    // After the last line of the first occurrence that is not blank.
    size_t at = ranges.front().first;
    for (size_t i = ranges.front().first; i < ranges.front().second; ++i)
      if (!TrimLow(QString::fromUtf8(FLines[i].Raw)).isEmpty()) at = i + 1;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh));
    return;
  }
  if (!FLines.empty() && !TrimLow(QString::fromUtf8(FLines.back().Raw)).isEmpty())
    FLines.push_back(TLine{});
  TLine header;
  header.Kind = TLineKind::Section;
  header.Name = section;
  header.Raw = (QLatin1Char('[') + section + QLatin1Char(']')).toUtf8();
  FLines.push_back(std::move(header));
  FLines.push_back(std::move(fresh));
}

void TIniImage::WriteInteger(const QString& ASection, const QString& AKey, int AValue) {
  WriteString(ASection, AKey, QString::number(AValue));
}

void TIniImage::WriteBool(const QString& ASection, const QString& AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniImage::SectionExists(const QString& ASection) const {
  return !SectionRanges(ASection).empty();
}

bool TIniImage::ValueExists(const QString& ASection, const QString& AKey) const {
  return FindKey(ASection, AKey) != nullptr;
}

QStringList TIniImage::ReadSections() const {
  QStringList names;
  for (const TLine& line : FLines)
    if (line.Kind == TLineKind::Section && !names.contains(line.Name, Qt::CaseInsensitive))
      names.append(line.Name);
  return names;
}

QStringList TIniImage::ReadSection(const QString& ASection) const {
  QStringList keys;
  for (const auto& [first, last] : SectionRanges(ASection))
    for (size_t i = first; i < last; ++i)
      if (FLines[i].Kind == TLineKind::Key && !keys.contains(FLines[i].Name, Qt::CaseInsensitive))
        keys.append(FLines[i].Name);
  return keys;
}

void TIniImage::EraseSection(const QString& ASection) {
  const auto ranges = SectionRanges(ASection);
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(it->first - 1),
                 FLines.begin() + static_cast<std::ptrdiff_t>(it->second));
}

void TIniImage::DeleteKey(const QString& ASection, const QString& AKey) {
  const QString key = TrimLow(AKey);
  const auto ranges = SectionRanges(ASection);
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    for (size_t i = it->second; i-- > it->first;)
      if (FLines[i].Kind == TLineKind::Key &&
          QString::compare(FLines[i].Name, key, Qt::CaseInsensitive) == 0)
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
}

// ---------------------------------------------------------------------------
// Atomic save
// ---------------------------------------------------------------------------

void SaveIniAtomically(const TIniImage& AImage, const QString& AFileName) {
  const QFileInfo file(AFileName);
  const QByteArray folder = QFile::encodeName(file.absolutePath());
  const QByteArray temporary = QFile::encodeName(file.fileName() + QStringLiteral(".tmp"));
  // A fresh file of mode 0600 every time: the file holds passwords.
  QString notice;
  const platform::TFreshWrite write = WriteThroughFreshFile(
      folder, temporary, QFile::encodeName(file.fileName()), AImage.ToBytes(), 0600, platform::fwDurable, &notice);
  if (!notice.isEmpty()) AppLog(QStringLiteral("Setari"), notice, acGeneral, alWarning);
  if (!write.Ok())
    throw EOSError(write.Error, QFile::decodeName(write.FailedPath.c_str()));
}

// ---------------------------------------------------------------------------
// Paths and device-kind keys
// ---------------------------------------------------------------------------

QString SettingsFilePath() { return JoinFolder(ProgramFolderText(), QStringLiteral("settings.ini")); }
QString ReceiptsFolderPath() { return JoinFolder(ProgramFolderText(), QStringLiteral("Bonuri")); }
QString XmlExportFolderPath() {
  return JoinFolder(ProgramFolderText(), QStringLiteral("ExporturiXML"));
}

QString TcpHostSettingKey(const QString& AManufacturer) {
  return TFiscalDeviceProfile::FromManufacturer(AManufacturer).Kind == TFiscalDeviceKind::fdkCeldra
             ? QStringLiteral("CeldraTCPIP")
             : QStringLiteral("TCPIP");
}

QString TcpPortSettingKey(const QString& AManufacturer) {
  return TFiscalDeviceProfile::FromManufacturer(AManufacturer).Kind == TFiscalDeviceKind::fdkCeldra
             ? QStringLiteral("CeldraTCPPort")
             : QStringLiteral("TCPPort");
}

// ---------------------------------------------------------------------------
// TSettingsStore
// ---------------------------------------------------------------------------

TSettingsStore::TSettingsStore(const QString& AProgramFolder)
    : FProgramFolder(AProgramFolder),
      FPath(JoinFolder(AProgramFolder, QStringLiteral("settings.ini"))) {
  AddDefaults();
}

std::vector<std::pair<QString, QString>> TSettingsStore::DefaultValues() const {
  const TFiscalDeviceProfile first = TFiscalDeviceProfile::FromIndex(0);
  return {
      {"ScanFolder", JoinFolder(FProgramFolder, QStringLiteral("Bonuri"))},
      {"SerialComPort", ""},
      {"SerialComSpeed", ""},
      {"ConnectionType", "serial"},
      {"TCPIP", ""},
      {"TCPPort", "3999"},
      {"CeldraTCPIP", ""},
      {"CeldraTCPPort", QString::number(first.DefaultTcpPort)},
      {"CeldraTCPPassword", "947"},
      {"CashRegisterType", first.Manufacturer},
      {"LastKnownZ", "0"},
      // "0": no operator password is known; the drivers treat it like an
      // empty password.
      {"OperatorPassword", "0"},
      // The operator password the Datecs driver sends when none is set.
      {"DatecsDefaultOperatorPassword", "5827"},
      // The factory password of operator 1 on Daisy registers, used while
      // "OperatorPassword" is not known.
      {"DaisyFactoryOperatorPassword", "1"},
      {"ScanFileExtensions", "*.bon;*.inp;*.txt"},
      {"LastKnownSerialNumber", ""},
      {"PreviousXMLExportPath", JoinFolder(FProgramFolder, QStringLiteral("ExporturiXML"))},
      {"PrintigIsDoneAtEnd", "0"},
      {"AutoCorrectTotal", "1"},
      {"HttpApiEnabled", "1"},
      {"HttpApiHost", "127.0.0.1"},
      {"HttpApiPort", "4040"},
      // Web pages allowed to call the local HTTP API (";"-separated
      // origins, compared ignoring case); empty: none.
      {"HttpApiAllowedOrigins", ""},
      // Names besides "localhost", IP addresses and this computer's host
      // name by which both HTTP interfaces may be called (";"-separated,
      // compared ignoring case); empty: none.
      {"HttpApiAllowedHosts", ""},
      // Days the local HTTP API keeps its finished jobs' files; 0: always.
      {"HttpApiJobKeepDays", "30"},
      {"BankPosVornakCardApi", "1"},
      // Loopback unless a shop sets it: a card sale starts here without a
      // login.
      {"BankPosVornakCardApiHost", "127.0.0.1"},
      {"BankPosVornakCardApiPort", "40123"},
      // The folder in which a Windows sales program run by Wine in its
      // default prefix sees "C:\fiscalnet\Raspuns"; empty: no such folder.
      {"FiscalNetRaspunsFolder", "~/.wine/drive_c/fiscalnet/Raspuns"},
      // A CA file trusted by the TLS clients besides the system's CAs.
      {"HttpsCaFile", ""},
      // The report mailer's built-in account; empty until the installer
      // sets it, so report mail waits in the outbox.
      {"ReportMailServer", ""},
      {"ReportMailUser", ""},
      {"ReportMailPassword", ""},
      // "1": an SMTP login may travel without TLS.
      {"SmtpAllowPlainLogin", "0"},
      // The tax authority's validator: the HTTPS address of the mirror its
      // packages come from (empty: none known, no update), and the Java
      // program that runs it (empty: the one in "DUK/jre6/bin", else "java"
      // on the PATH).
      {"DukMirrorUrl", ""},
      // The self-update's server: "https://" + host (+ ":" + port), without
      // a path; empty: no version check and no update.
      {"UpdateServerUrl", ""},
      {"DukJavaPath", ""},
      // The Viva Wallet services of both environments, and the integration
      // partner's credentials for each (empty until the maker supplies them).
      {"VivaAccountsUrl", "https://accounts.vivapayments.com"},
      {"VivaApiUrl", "https://api.vivapayments.com"},
      {"VivaDemoAccountsUrl", "https://demo-accounts.vivapayments.com"},
      {"VivaDemoApiUrl", "https://demo-api.vivapayments.com"},
      {"VivaIsvClientId", ""},
      {"VivaIsvClientSecret", ""},
      {"VivaDemoIsvClientId", ""},
      {"VivaDemoIsvClientSecret", ""},
      // The online service: its address (HTTPS), the test server's address
      // (plain HTTP, used while "online_testing.txt" lies next to the
      // program) and the signing key agreed with it; empty until set.
      {"VornakOnlineUrl", ""},
      {"VornakOnlineTestUrl", ""},
      {"VornakOnlineKey", ""},
      // The service's web site, shown in the online services window and
      // opened from it (HTTPS); empty until set.
      {"VornakOnlineSite", ""},
  };
}

void TSettingsStore::AddDefaults() {
  for (const auto& [key, value] : DefaultValues())
    if (!Find(key)) FValues.emplace_back(key, value);
}

QString TSettingsStore::DefaultSetting(const QString& AKey) const {
  const QString key = TrimLow(AKey);
  for (const auto& [name, value] : DefaultValues())
    if (QString::compare(name, key, Qt::CaseInsensitive) == 0) return value;
  return QString();
}

QString* TSettingsStore::Find(const QString& AKey) {
  for (auto& [key, value] : FValues)
    if (QString::compare(key, AKey, Qt::CaseInsensitive) == 0) return &value;
  return nullptr;
}

const QString* TSettingsStore::Find(const QString& AKey) const {
  return const_cast<TSettingsStore*>(this)->Find(AKey);
}

void TSettingsStore::Store(const QString& AKey, const QString& AValue) {
  if (QString* value = Find(AKey))
    *value = AValue;
  else
    FValues.emplace_back(AKey, AValue);
}

QString TSettingsStore::GetSetting(const QString& AKey) const {
  const QString key = TrimLow(AKey);
  std::lock_guard lock(FLock);
  const QString* value = Find(key);
  return value ? *value : QString();
}

void TSettingsStore::SetSetting(const QString& AKey, const QString& AValue) {
  const QString key = TrimLow(AKey);
  // Refused before anything is stored, so the map never holds what the
  // file cannot.
  if (!IsValidIniKey(key))
    throw EIniFormatError("Invalid settings key: \"" + AKey.toStdString() + "\"");
  if (!IsValidIniValue(AValue))
    throw EIniFormatError("The value of settings key \"" + key.toStdString() +
                          "\" contains a line break");
  std::lock_guard lock(FLock);
  AddDefaults();
  Store(key, AValue);
  TIniImage image = TIniImage::FromFile(FPath);
  image.WriteString(kGeneral, key, AValue);
  SaveIniAtomically(image, FPath);
}

void TSettingsStore::SaveSettings(const std::vector<std::pair<QString, QString>>& AValues) {
  std::vector<std::pair<QString, QString>> values;
  for (const auto& [key, value] : AValues) {
    const QString trimmed = TrimLow(key);
    if (!IsValidIniKey(trimmed)) throw EIniFormatError("Invalid settings key: \"" + key.toStdString() + "\"");
    if (!IsValidIniValue(value))
      throw EIniFormatError("The value of settings key \"" + trimmed.toStdString() + "\" contains a line break");
    values.emplace_back(trimmed, value);
  }
  std::lock_guard lock(FLock);
  TIniImage image = TIniImage::FromFile(FPath);
  for (const auto& [key, value] : values) image.WriteString(kGeneral, key, value);
  SaveIniAtomically(image, FPath);
  AddDefaults();
  for (const auto& [key, value] : values) Store(key, value);
}

bool TSettingsStore::LoadSettings(const QString& APath) {
  std::lock_guard lock(FLock);
  FPath = APath.isEmpty() ? JoinFolder(FProgramFolder, QStringLiteral("settings.ini")) : APath;
  AddDefaults();
  TIniImage image = TIniImage::FromFile(FPath);
  for (const QString& key : image.ReadSection(kGeneral))
    Store(TrimLow(key), image.ReadString(kGeneral, key));
  for (const auto& [key, value] : FValues) image.WriteString(kGeneral, key, value);
  SaveIniAtomically(image, FPath);
  return true;
}

void TSettingsStore::UpdateIniFile(const QString& AFileName,
                                   const std::function<void(TIniImage&)>& AEdit) {
  std::lock_guard lock(FLock);
  TIniImage image = TIniImage::FromFile(AFileName);
  AEdit(image);
  SaveIniAtomically(image, AFileName);
}

QString TSettingsStore::SettingsPath() const {
  std::lock_guard lock(FLock);
  return FPath;
}

bool TSettingsStore::IsConnectionConfigured() const {
  const QString manufacturer = GetSetting(QStringLiteral("CashRegisterType"));
  const TFiscalDeviceProfile profile = TFiscalDeviceProfile::FromManufacturer(manufacturer);
  const QString connection = GetSetting(QStringLiteral("ConnectionType"));
  const bool tcp = connection.compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0 ||
                   connection.compare(QLatin1String("tcpip"), Qt::CaseInsensitive) == 0 ||
                   connection.compare(QLatin1String("tcp/ip"), Qt::CaseInsensitive) == 0;
  if (profile.CanUseTCP && tcp) return !GetSetting(TcpHostSettingKey(manufacturer)).isEmpty();
  return !GetSetting(QStringLiteral("SerialComPort")).isEmpty() &&
         !GetSetting(QStringLiteral("SerialComSpeed")).isEmpty();
}

QString TSettingsStore::PerDeviceKey(const QString& APrefix) const {
  const QString serial = GetSetting(QStringLiteral("LastKnownSerialNumber"));
  if (serial.isEmpty()) return QString();
  // A serial number that would break the file's lines makes no key.
  const QString key = TrimLow(APrefix + serial);
  return IsValidIniKey(key) ? key : QString();
}

bool TSettingsStore::HasPerDeviceKeys() const {
  return !PerDeviceKey(QStringLiteral("LastProcessedZ_")).isEmpty() &&
         !PerDeviceKey(QStringLiteral("LastXMLProcessedMonth")).isEmpty();
}

int TSettingsStore::GetLastProcessedZ() {
  const QString key = PerDeviceKey(QStringLiteral("LastProcessedZ_"));
  if (key.isEmpty()) return -1;
  const QString value = GetSetting(key);
  if (TrimLow(value).isEmpty()) {
    SetSetting(key, QStringLiteral("-1"));
    return -1;
  }
  bool ok = false;
  const int z = value.toInt(&ok, 10);
  return ok ? z : -1;
}

void TSettingsStore::SetLastProcessedZ(int AZ) {
  const QString key = PerDeviceKey(QStringLiteral("LastProcessedZ_"));
  if (!key.isEmpty()) SetSetting(key, QString::number(AZ));
}

void TSettingsStore::GetLastXMLProcessedMonth(int& AMonth, int& AYear) const {
  AMonth = 0;
  AYear = 0;
  const QString key = PerDeviceKey(QStringLiteral("LastXMLProcessedMonth"));
  if (key.isEmpty()) return;
  const QString value = GetSetting(key);
  if (value.size() != 6) return;
  bool ok = false;
  const int month = value.left(2).toInt(&ok, 10);
  if (!ok) return;
  AMonth = month;
  const int year = value.right(4).toInt(&ok, 10);
  if (ok) AYear = year;
}

void TSettingsStore::SetLastXMLProcessedMonth(int AMonth, int AYear) {
  const QString key = PerDeviceKey(QStringLiteral("LastXMLProcessedMonth"));
  if (!key.isEmpty()) SetSetting(key, QString::asprintf("%.2d%.4d", AMonth, AYear));
}

// ---------------------------------------------------------------------------
// The process-wide store
// ---------------------------------------------------------------------------

TSettingsStore& Settings() {
  static TSettingsStore store(ProgramFolderText());
  return store;
}

QString GetSetting(const QString& AKey) { return Settings().GetSetting(AKey); }
QString DefaultSetting(const QString& AKey) { return Settings().DefaultSetting(AKey); }
void SetSetting(const QString& AKey, const QString& AValue) { Settings().SetSetting(AKey, AValue); }
void SaveSettings(const std::vector<std::pair<QString, QString>>& AValues) { Settings().SaveSettings(AValues); }
bool LoadSettings(const QString& APath) { return Settings().LoadSettings(APath); }
void UpdateIniFile(const QString& AFileName, const std::function<void(TIniImage&)>& AEdit) {
  Settings().UpdateIniFile(AFileName, AEdit);
}
bool IsConnectionConfigured() { return Settings().IsConnectionConfigured(); }
int GetLastProcessedZ() { return Settings().GetLastProcessedZ(); }
void SetLastProcessedZ(int AZ) { Settings().SetLastProcessedZ(AZ); }
void GetLastXMLProcessedMonth(int& AMonth, int& AYear) {
  Settings().GetLastXMLProcessedMonth(AMonth, AYear);
}
void SetLastXMLProcessedMonth(int AMonth, int AYear) {
  Settings().SetLastXMLProcessedMonth(AMonth, AYear);
}
