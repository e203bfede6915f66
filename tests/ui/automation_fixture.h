#pragma once
// The main window's Z-report and monthly-export automation with a fake
// device, recording doubles of the services it drives and a wall clock the
// test sets.
#include "app/foundation/u_settings.h"
#include "app/services/email/u_email_report_settings.h"
#include "app/ui/main_window.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace uitest {

// A device whose Z-related answers the test sets; its calls are noted in
// order ("SimpleGetZReport 6", "GetXMLForZNumber 6", ...).
class TZFakeDevice : public TUiFakeDevice {
 public:
  using TUiFakeDevice::TUiFakeDevice;

  bool FiscalizedOk = true;
  bool Fiscalized = true;
  bool ZPendingOk = true;
  bool ZPending = false;
  bool LastZOk = true;
  int LastZ = 9;
  bool SerialOk = true;
  QString Serial = QStringLiteral("AB123456");
  std::set<int> ZTextFails;
  std::set<int> XmlFails;
  // The journal: its last document, and a call before each range read.
  int LastDocNo = 0;
  std::function<void()> BeforeJournalRead;
  std::function<void(int)> BeforeSignedFile;  // with the Z number

  std::vector<QString> Log() const {
    std::lock_guard lock(FLogMutex);
    return FLog;
  }
  std::vector<QString> LogOf(const QString& AOperation) const {
    std::vector<QString> result;
    for (const QString& line : Log())
      if (line.startsWith(AOperation + QLatin1Char(' '))) result.push_back(line);
    return result;
  }

  TFiscalOperationResult IsFiscalized(bool& AValue) override {
    Note(QStringLiteral("IsFiscalized"));
    AValue = Fiscalized;
    return Answer(FiscalizedOk, "IsFiscalized", "fiscalizare necitita");
  }
  TFiscalOperationResult IsZReportNeeded(bool& AValue) override {
    Note(QStringLiteral("IsZReportNeeded"));
    AValue = ZPending;
    return Answer(ZPendingOk, "IsZReportNeeded", "stare Z necitita");
  }
  TFiscalOperationResult GetLastZNumber(int& AZNumber) override {
    Note(QStringLiteral("GetLastZNumber"));
    AZNumber = LastZ;
    return Answer(LastZOk, "GetLastZNumber", "ultimul Z necitit");
  }
  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ASerialNumber = SerialOk ? Serial : QString();
    return Answer(SerialOk, "GetSerialNumber", "seria necitita");
  }
  TFiscalOperationResult SimpleGetZReport(int AZNumber, QString& AText) override {
    Note(QStringLiteral("SimpleGetZReport %1").arg(AZNumber));
    AText = QStringLiteral("Raport Z %1").arg(AZNumber);
    return Answer(!ZTextFails.count(AZNumber), "SimpleGetZReport", "raport Z necitit");
  }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override {
    AInfo = TFiscalLastReceiptInfo();
    AInfo.TotalDocumentCounter = LastDocNo;
    AInfo.LastReceiptNumber = LastDocNo;
    AInfo.LastZReportNumber = LastZ;
    return TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
  }
  TFiscalOperationResult ReportEJByZBillNum(int AStart, int AStop, bool, bool, bool, bool,
                                            QString& AText) override {
    Note(QStringLiteral("ReportEJByZBillNum %1-%2").arg(AStart).arg(AStop));
    if (BeforeJournalRead) BeforeJournalRead();
    AText = QStringLiteral("RAPORT JURNAL %1-%2\r\n").arg(AStart).arg(AStop);
    for (int n = AStart; n <= AStop; ++n) AText += QStringLiteral("BON %1 TOTAL 1.00\r\n").arg(n);
    return TFiscalOperationResult::Ok(QStringLiteral("ReportEJByZBillNum"));
  }
  TFiscalOperationResult GetXMLForZNumber(const QString& APath, int AZNumber) override {
    Note(QStringLiteral("GetXMLForZNumber %1").arg(AZNumber));
    if (BeforeSignedFile) BeforeSignedFile(AZNumber);
    if (XmlFails.count(AZNumber)) return Answer(false, "GetXMLForZNumber", "XML indisponibil");
    std::ofstream(APath.toStdString(), std::ios::binary) << "semnat " << AZNumber;
    return TFiscalOperationResult::Ok(QStringLiteral("GetXMLForZNumber"));
  }

 private:
  void Note(const QString& ALine) {
    std::lock_guard lock(FLogMutex);
    FLog.push_back(ALine);
  }
  static TFiscalOperationResult Answer(bool AOk, const char* AOperation, const char* AMessage) {
    return AOk ? TFiscalOperationResult::Ok(QLatin1String(AOperation))
               : TFiscalOperationResult::Fail(QLatin1String(AOperation), QString(), QLatin1String(AMessage));
  }
  mutable std::mutex FLogMutex;
  std::vector<QString> FLog;
};

// A monthly exporter whose range answer and run the test sets.
class TFakeMonthlyExporter final : public IMonthlyXmlExporter {
 public:
  bool RangeOk = true;
  bool NoZ = false;
  QString RangeError = QStringLiteral("interval refuzat");
  // The run: OnError with this text first (when not empty), then OnCompleted.
  QString RunError;
  TAnafZExportCompletedKind RunOutcome = TAnafZExportCompletedKind::ekSuccess;
  QString Folder = QStringLiteral("/tmp/Temp_XML_Mail");
  IFiscalDevicePtr Device;
  std::vector<std::pair<int, int>> Ranges;
  int Starts = 0;

  QString GetFriendlyExportName(const QString& APrefix) const override { return APrefix + QStringLiteral(" XML"); }
  bool ZipFolderToFile(QString&) override { return true; }
  QString GetResultedZipPath() const override { return QString(); }
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { Device = std::move(ADevice); }
  bool SetXMLRangeMonth(int AMonth, int AYear, QString& AErrorMessage) override {
    Ranges.emplace_back(AMonth, AYear);
    if (!RangeOk) AErrorMessage = RangeError;
    return RangeOk;
  }
  bool NoZReportsInRange() const override { return NoZ; }
  QString FinalDestinationFolder() const override { return Folder; }
  void SetOnProgress(TOnAnafZExportProgress) override {}
  void SetOnError(TOnAnafZExportError AHandler) override { FOnError = std::move(AHandler); }
  void SetOnCompleted(TOnAnafZExportCompleted AHandler) override { FOnCompleted = std::move(AHandler); }
  void Start() override {
    ++Starts;
    if (!RunError.isEmpty() && FOnError) FOnError(-1, RunError);
    if (FOnCompleted) FOnCompleted(RunOutcome);
  }

 private:
  TOnAnafZExportError FOnError;
  TOnAnafZExportCompleted FOnCompleted;
};

// The automation's services, recorded; the recipient lists are the real
// ones unless set.
class TRecordingAutomation : public TReportAutomationServices {
 public:
  std::optional<QStringList> Daily;
  std::optional<QStringList> Monthly;
  // "Z <serial> <z> <text>", "XML <serial> <pdf>|<duk error>", "NoZ <serial> <month> <year>".
  QStringList Mails;
  std::set<int> ZMailFails;
  bool XMLMailFails = false;
  bool NoZMailFails = false;
  std::function<void()> OnMonthlyMail;  // before either monthly mail
  std::shared_ptr<TFakeMonthlyExporter> Exporter = std::make_shared<TFakeMonthlyExporter>();
  int ExportersMade = 0;
  QString DailyFolder;
  bool A4200Ok = true;
  QString A4200Error;
  bool A4200Raises = false;
  QStringList A4200Folders;
  bool DukOk = true;
  QString DukMessage;
  bool DukRaises = false;
  TVornakCloudStatus Cloud = [] {
    TVornakCloudStatus s;
    s.Link = true;
    return s;
  }();
  bool UploadRunning = false;
  bool Synchronizing = false;
  std::vector<TVornakOnlineFileQueue*> SyncStarts;
  bool NoQueue = false;
  QString QueueFolder;
  // The online link itself instead of Cloud, UploadRunning and the record.
  bool RealLink = false;

  QStringList ActiveDailyZEmails() override {
    return Daily ? *Daily : TReportAutomationServices::ActiveDailyZEmails();
  }
  QStringList ActiveMonthlyXMLEmails() override {
    return Monthly ? *Monthly : TReportAutomationServices::ActiveMonthlyXMLEmails();
  }
  bool GenerateZMail(const QString& ASerial, int AZ, const QString& AText, QString& AError) override {
    std::lock_guard lock(FMutex);
    if (ZMailFails.count(AZ)) {
      AError = QStringLiteral("mail Z %1 refuzat").arg(AZ);
      return false;
    }
    Mails << QStringLiteral("Z %1 %2 %3").arg(ASerial).arg(AZ).arg(AText);
    return true;
  }
  bool GenerateXMLMail(const QString& ASerial, IXmlExportArchive&, const QString& APdf, const QString& ADuk,
                       QString& AError) override {
    if (OnMonthlyMail) OnMonthlyMail();
    if (XMLMailFails) {
      AError = QStringLiteral("mail XML refuzat");
      return false;
    }
    Mails << QStringLiteral("XML %1 %2|%3").arg(ASerial, APdf, ADuk);
    return true;
  }
  bool GenerateXMLNoZMail(const QString& ASerial, int AMonth, int AYear, QString& AError) override {
    if (OnMonthlyMail) OnMonthlyMail();
    if (NoZMailFails) {
      AError = QStringLiteral("mail fara Z refuzat");
      return false;
    }
    Mails << QStringLiteral("NoZ %1 %2 %3").arg(ASerial).arg(AMonth).arg(AYear);
    return true;
  }
  std::shared_ptr<IMonthlyXmlExporter> CreateAutomaticExporter() override {
    ++ExportersMade;
    return Exporter;
  }
  QString DailyXMLPath() override { return DailyFolder; }
  bool UpdateDUK(QString& AMessage) override {
    if (DukRaises) throw std::runtime_error("disc plin");
    AMessage = DukMessage;
    return DukOk;
  }
  void RunValidatorUpdate(std::function<void()> ATask) override { ATask(); }
  bool GenerateA4200(const QString& AFolder, QString& APdf, QString& AError) override {
    A4200Folders << AFolder;
    if (A4200Raises) throw std::runtime_error("validatorul a cazut");
    APdf = AFolder + QStringLiteral("/A4200_De_Semnat.p7b.pdf");
    AError = A4200Error;
    return A4200Ok;
  }
  TVornakCloudStatus GetCloudStatus() override {
    return RealLink ? TReportAutomationServices::GetCloudStatus() : Cloud;
  }
  bool UploadActivityRunning() override {
    return RealLink ? TReportAutomationServices::UploadActivityRunning() : UploadRunning;
  }
  void StartBatchedLocalEJSyncAndUpload(TVornakOnlineFileQueue* AQueue) override {
    SyncStarts.push_back(AQueue);
    if (RealLink) TReportAutomationServices::StartBatchedLocalEJSyncAndUpload(AQueue);
  }
  std::unique_ptr<TVornakOnlineFileQueue> CreateOnlineQueue() override {
    if (NoQueue) return nullptr;
    return std::make_unique<TVornakOnlineFileQueue>(QueueFolder);
  }
  bool QueueSynchronizing(const TVornakOnlineFileQueue&) override { return Synchronizing; }

 private:
  std::mutex FMutex;
};

// The recipient dialog's double: answers with the prepared item or cancels.
class TRecordingRecipientDialog final : public IRecipientDialog {
 public:
  bool Accept = true;
  TEmailReportItem Result;
  QStringList Calls;
  bool CreateNew(QWidget*, TEmailReportItem& ANewItem) override {
    Calls << QStringLiteral("CreateNew");
    if (Accept) ANewItem = Result;
    return Accept;
  }
  bool EditExisting(QWidget*, TEmailReportItem* AItem) override {
    Calls << QStringLiteral("EditExisting ") + (AItem ? AItem->Address : QString());
    if (Accept && AItem) *AItem = Result;
    return Accept;
  }
};

class AutomationTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Automation->DailyFolder = QString::fromStdString((Temp / "DailyXML").string());
    Automation->QueueFolder = QString::fromStdString((Temp / "Storage").string());
    std::filesystem::create_directories(Temp / "DailyXML");
    Automation->Daily = QStringList{QStringLiteral("zilnic@magazin.ro")};
    Automation->Monthly = QStringList();
    SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB123456"));
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("-1"));
    SetSetting(QStringLiteral("LastXMLProcessedMonthAB123456"), QString());
    for (const char* maker : {"Celdra", "Datecs", "Daisy"})
      SetSetting(QStringLiteral("ZOperationsDelayMinutes_") + QLatin1String(maker), QString());
  }
  void TearDown() override {
    SetSetting(QStringLiteral("LastKnownSerialNumber"), QString());
    MainWindowTest::TearDown();
  }

  // A window over the fake device, out of error, with its timers stopped
  // (the test runs the ticks).
  std::unique_ptr<TForm1> CreateAutomationForm() {
    TMainWindowServices services = Services();
    services.CreateDevice = [this](TFiscalDeviceKind AKind) -> IFiscalDevicePtr {
      Device = std::make_shared<TZFakeDevice>(AKind);
      if (PrepareDevice) PrepareDevice(*Device);
      return Device;
    };
    services.Now = [this] { return WallNow; };
    services.Automation = Automation;
    services.RecipientDialog = Dialog;
    services.Arguments = QStringList();
    auto form = std::make_unique<TForm1>(std::move(services));
    Tasks.RunAll();
    form->Timer_Check_Documents->stop();
    form->TimerVornakOnline->stop();
    form->FWeAreInError = false;
    form->FiscalDevice();
    return form;
  }

  // The document tick and the work it starts.
  void DocumentTick(TForm1& AForm) {
    AForm.Timer_Check_DocumentsTimer();
    Tasks.RunAll();
  }

  // The history lines, oldest first, as "<level word>|<message>".
  static QStringList History(TForm1& AForm) {
    QStringList lines;
    for (int row = 0; row < AForm.ListBoxMainLog->count(); ++row) {
      QWidget* line = AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(row));
      lines << line->findChild<QLabel*>(QStringLiteral("HistoryLevel"))->text().trimmed() + QLatin1Char('|') +
                   line->findChild<QLabel*>(QStringLiteral("HistoryMessage"))->text();
    }
    return lines;
  }
  // The history lines that begin with APrefix.
  static QStringList HistoryWith(TForm1& AForm, const QString& APrefix) {
    QStringList result;
    for (const QString& line : History(AForm))
      if (line.section(QLatin1Char('|'), 1).startsWith(APrefix)) result << line;
    return result;
  }

  static int StoredLastZ() { return GetSetting(QStringLiteral("LastProcessedZ_AB123456")).toInt(); }
  static QString StoredMonth() { return GetSetting(QStringLiteral("LastXMLProcessedMonthAB123456")); }


 public:
  testsupport::TempDir Temp;
  std::shared_ptr<TRecordingAutomation> Automation = std::make_shared<TRecordingAutomation>();
  std::shared_ptr<TRecordingRecipientDialog> Dialog = std::make_shared<TRecordingRecipientDialog>();
  std::shared_ptr<TZFakeDevice> Device;
  std::function<void(TZFakeDevice&)> PrepareDevice;
  QDateTime WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 0, 0));
};

}  // namespace uitest
