#include "app/services/email/u_email_report_settings.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_settings.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kEmailCount = QStringLiteral("EmailCount");
const QString kEmailSubject = QStringLiteral("EMAILSUBJECT");
const QString kEmailPrefix = QStringLiteral("Email");
const QString kAddress = QStringLiteral("Address");
const QString kActive = QStringLiteral("Active");
const QString kDailyZReport = QStringLiteral("DailyZReport");
const QString kXMLEndOfMonth = QStringLiteral("XMLEndOfMonth");
const QString kSMTP = QStringLiteral("SMTP");
const QString kUseOwnServer = QStringLiteral("SMTP_USE_OWN_SERVER");
const QString kServer = QStringLiteral("SMTP_SERVER");
const QString kPort = QStringLiteral("SMTP_PORT");
const QString kUserName = QStringLiteral("SMTP_USER_NAME");
const QString kPassword = QStringLiteral("SMTP_PASSWORD");

// Save always clears this many recipient sections, whatever the count.
constexpr int kErasedSections = 50;

QString EmailSection(int ANumber) { return kEmailPrefix + QString::number(ANumber); }

// The number of a section named "Email" + a decimal number without leading
// zeros (letter case ignored, as every section lookup); 0 for any other.
int EmailSectionNumber(const QString& ASection) {
  if (!ASection.startsWith(kEmailPrefix, Qt::CaseInsensitive)) return 0;
  const QString digits = ASection.mid(kEmailPrefix.size());
  if (digits.isEmpty() || digits.front() == QLatin1Char('0')) return 0;
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
  bool ok = false;
  const int number = digits.toInt(&ok);
  return ok ? number : 0;
}

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TEmailReportManager>& SharedManager() {
  static std::unique_ptr<TEmailReportManager> manager;
  return manager;
}

}  // namespace

TEmailReportManager::TEmailReportManager(const QString& ASettingsFile)
    : FSettingsFile(ASettingsFile) {}

void TEmailReportManager::Load() {
  const TIniImage ini = TIniImage::FromFile(FSettingsFile);

  // The recipients are sections Email1 .. EmailCount in number order; a
  // missing section or one without an address is skipped. The sections are
  // found by their names, so a huge count from a damaged file costs
  // nothing.
  const int count = ini.ReadInteger(kGeneral, kEmailCount, 0);
  std::vector<int> numbers;
  for (const QString& section : ini.ReadSections()) {
    const int number = EmailSectionNumber(section);
    if (number >= 1 && number <= count) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  TEmailReportItemList items;
  for (int number : numbers) {
    const QString section = EmailSection(number);
    auto item = std::make_unique<TEmailReportItem>();
    item->Address = ini.ReadString(section, kAddress);
    if (item->Address.isEmpty()) continue;
    item->Active = ini.ReadBool(section, kActive, true);
    item->DailyZReport = ini.ReadBool(section, kDailyZReport, false);
    item->XMLEndOfMonth = ini.ReadBool(section, kXMLEndOfMonth, false);
    items.push_back(std::move(item));
  }

  TSMTPSettings smtp;
  smtp.UseOwnServer = ini.ReadBool(kSMTP, kUseOwnServer, smtp.UseOwnServer);
  smtp.Server = ini.ReadString(kSMTP, kServer);
  smtp.Port = ini.ReadInteger(kSMTP, kPort, smtp.Port);
  smtp.UserName = ini.ReadString(kSMTP, kUserName);
  smtp.Password = ini.ReadString(kSMTP, kPassword);

  std::lock_guard guard(FLock);
  FItems = std::move(items);
  FSMTP = std::move(smtp);
  if (ini.ValueExists(kGeneral, kEmailSubject))
    FSubjectPrefix = ini.ReadString(kGeneral, kEmailSubject);
}

void TEmailReportManager::Save() {
  std::lock_guard guard(FLock);
  UpdateIniFile(FSettingsFile, [this](TIniImage& ini) {
    ini.WriteInteger(kGeneral, kEmailCount, static_cast<int>(FItems.size()));
    ini.WriteString(kGeneral, kEmailSubject, FSubjectPrefix);
    for (int number = 1; number <= kErasedSections; ++number) ini.EraseSection(EmailSection(number));
    int number = 0;
    for (const auto& item : FItems) {
      const QString section = EmailSection(++number);
      ini.WriteString(section, kAddress, item->Address);
      ini.WriteBool(section, kActive, item->Active);
      ini.WriteBool(section, kDailyZReport, item->DailyZReport);
      ini.WriteBool(section, kXMLEndOfMonth, item->XMLEndOfMonth);
    }
    ini.EraseSection(kSMTP);
    ini.WriteBool(kSMTP, kUseOwnServer, FSMTP.UseOwnServer);
    ini.WriteString(kSMTP, kServer, FSMTP.Server);
    ini.WriteInteger(kSMTP, kPort, FSMTP.Port);
    ini.WriteString(kSMTP, kUserName, FSMTP.UserName);
    ini.WriteString(kSMTP, kPassword, FSMTP.Password);
  });
}

TEmailReportItem& TEmailReportManager::AddEmail(const QString& AAddress) {
  std::lock_guard guard(FLock);
  auto item = std::make_unique<TEmailReportItem>();
  item->Address = AAddress;
  FItems.push_back(std::move(item));
  return *FItems.back();
}

QStringList TEmailReportManager::GetActiveDailyZEmails() const {
  std::lock_guard guard(FLock);
  QStringList addresses;
  for (const auto& item : FItems)
    if (item->Active && item->DailyZReport && !item->Address.isEmpty())
      addresses.push_back(item->Address);
  return addresses;
}

QStringList TEmailReportManager::GetActiveMonthlyXMLEmails() const {
  std::lock_guard guard(FLock);
  QStringList addresses;
  for (const auto& item : FItems)
    if (item->Active && item->XMLEndOfMonth && !item->Address.isEmpty())
      addresses.push_back(item->Address);
  return addresses;
}

TEmailReportItemsAccess TEmailReportManager::Items() { return {FLock, FItems}; }

TSMTPSettings TEmailReportManager::SMTPSettings() const {
  std::lock_guard guard(FLock);
  return FSMTP;
}

QString TEmailReportManager::SubjectPrefix() const {
  std::lock_guard guard(FLock);
  return FSubjectPrefix;
}

void TEmailReportManager::Reload() { EmailReportManager().Load(); }
void TEmailReportManager::Persist() { EmailReportManager().Save(); }
TEmailReportItem& TEmailReportManager::Add(const QString& AAddress) {
  return EmailReportManager().AddEmail(AAddress);
}
QStringList TEmailReportManager::ActiveDailyZEmails() {
  return EmailReportManager().GetActiveDailyZEmails();
}
QStringList TEmailReportManager::ActiveMonthlyXMLEmails() {
  return EmailReportManager().GetActiveMonthlyXMLEmails();
}

void TEmailReportManager::FinalizeManager() {
  std::lock_guard guard(SharedLock());
  SharedManager().reset();
}

TEmailReportManager& EmailReportManager() {
  std::lock_guard guard(SharedLock());
  auto& manager = SharedManager();
  if (!manager) {
    manager = std::make_unique<TEmailReportManager>(SettingsFilePath());
    try {
      manager->Load();
    } catch (const std::exception& e) {
      AppLog(QStringLiteral("TEmailReportManager"),
             QStringLiteral("The report e-mail settings cannot be read: ") +
                 QString::fromStdString(e.what()),
             acGeneral, alError);
    }
  }
  return *manager;
}

TEmailReportItemsAccess EmailReportItems() { return EmailReportManager().Items(); }

TSMTPSettings EmailSMTPSettings() { return EmailReportManager().SMTPSettings(); }
