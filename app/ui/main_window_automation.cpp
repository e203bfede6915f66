// The work that follows every Z report without the operator: the document
// timer's Z pass (mail to the daily recipients, the signed file into the
// "DailyXML" cache, the Z recorded), the monthly export after a pass with
// new Z reports, and the online timer's start of the journal upload; with
// the services the window starts for them at creation.
#include "app/ui/main_window.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <mutex>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/tax_export/u_duk_manager.h"
#include "app/services/email/u_email_generator.h"

// ---- The program's services ----------------------------------------------------------------

namespace {

class TAnafZExporterAdapter final : public IMonthlyXmlExporter {
 public:
  explicit TAnafZExporterAdapter(std::unique_ptr<TAnafZExporter> AExporter)
      : FExporter(std::move(AExporter)) {}
  QString GetFriendlyExportName(const QString& APrefix) const override {
    return FExporter->GetFriendlyExportName(APrefix);
  }
  bool ZipFolderToFile(QString& AErrorMessage) override { return FExporter->ZipFolderToFile(AErrorMessage); }
  QString GetResultedZipPath() const override { return FExporter->GetResultedZipPath(); }
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { FExporter->SetFiscalDevice(std::move(ADevice)); }
  bool SetXMLRangeMonth(int AMonth, int AYear, QString& AErrorMessage) override {
    return FExporter->SetXMLRangeMonth(AMonth, AYear, AErrorMessage);
  }
  bool NoZReportsInRange() const override { return FExporter->NoZReportsInRange(); }
  QString FinalDestinationFolder() const override { return FExporter->FinalDestinationFolder; }
  void SetOnProgress(TOnAnafZExportProgress AHandler) override { FExporter->SetOnProgress(std::move(AHandler)); }
  void SetOnError(TOnAnafZExportError AHandler) override { FExporter->SetOnError(std::move(AHandler)); }
  void SetOnCompleted(TOnAnafZExportCompleted AHandler) override {
    FExporter->SetOnCompleted(std::move(AHandler));
  }
  void Start() override { FExporter->Start(); }

 private:
  std::unique_ptr<TAnafZExporter> FExporter;
};

// The text of a caught error, as every other device task shows it.
QString TaskErrorText(const std::exception_ptr& AError) {
  return FiscalResultFromTaskError(QString(), AError).ErrorMessage;
}

// Runs a device call; an exception becomes a failed result with its text.
template <class Fn>
TFiscalOperationResult DeviceCall(const char* AName, Fn&& ACall) {
  try {
    return ACall();
  } catch (...) {
    return FiscalResultFromTaskError(QLatin1String(AName), std::current_exception());
  }
}

// Releases a lock taken with TryAcquire when it goes out of scope.
class TTakenLock {
 public:
  explicit TTakenLock(TCashRegisterLock& ALock) : FLock(ALock) {}
  ~TTakenLock() { FLock.Release(); }
  TTakenLock(const TTakenLock&) = delete;
  TTakenLock& operator=(const TTakenLock&) = delete;

 private:
  TCashRegisterLock& FLock;
};

// A serial number is known and makes the per-device keys: what is done
// can be recorded. A serial the settings file cannot hold in a key (an "="
// in it) would leave every pass mailing the latest Z report again.
bool SerialNumberKnown() {
  return !GetSetting(QStringLiteral("LastKnownSerialNumber")).trimmed().isEmpty() && Settings().HasPerDeviceKeys();
}

// Records a mailed month. A settings file that cannot be written gives the
// error's text (the store keeps the month for this run all the same, so it
// is not mailed again); an empty text: recorded.
QString RecordMailedMonth(const MonthYearStructure& AMonth) {
  try {
    SetLastXMLProcessedMonth(AMonth.Month, AMonth.Year);
    return QString();
  } catch (...) {
    return TaskErrorText(std::current_exception());
  }
}

QString MonthText(const MonthYearStructure& AMonth) {
  return QString::number(AMonth.Month) + QLatin1Char(' ') + QString::number(AMonth.Year);
}

}  // namespace

std::shared_ptr<IMonthlyXmlExporter> WrapAnafZExporter(std::unique_ptr<TAnafZExporter> AExporter) {
  return std::make_shared<TAnafZExporterAdapter>(std::move(AExporter));
}

QStringList TReportAutomationServices::ActiveDailyZEmails() { return TEmailReportManager::ActiveDailyZEmails(); }
QStringList TReportAutomationServices::ActiveMonthlyXMLEmails() {
  return TEmailReportManager::ActiveMonthlyXMLEmails();
}
bool TReportAutomationServices::GenerateZMail(const QString& ASerial, int AZNumber, const QString& AZText,
                                              QString& AErrorMessage) {
  return ::GenerateZMail(ASerial, AZNumber, AZText, AErrorMessage);
}
bool TReportAutomationServices::GenerateXMLMail(const QString& ASerial, IXmlExportArchive& AExporter,
                                                const QString& APdfPath, const QString& ADukError,
                                                QString& AErrorMessage) {
  return ::GenerateXMLMail(ASerial, AExporter, APdfPath, ADukError, {}, true, AErrorMessage);
}
bool TReportAutomationServices::GenerateXMLNoZMail(const QString& ASerial, int AMonth, int AYear,
                                                   QString& AErrorMessage) {
  return ::GenerateXMLNoZMail(ASerial, AMonth, AYear, AErrorMessage);
}
std::shared_ptr<IMonthlyXmlExporter> TReportAutomationServices::CreateAutomaticExporter() {
  return WrapAnafZExporter(TAnafZExporter::CreateAutomatic());
}
QString TReportAutomationServices::DailyXMLPath() { return TAnafZExporter::GetDailyXMLPath(); }
bool TReportAutomationServices::UpdateDUK(QString& AMessage) {
  // Without a mirror there is nothing to look for; the start-up says
  // nothing rather than an error line on every start. The declaration step
  // still reports a missing validator when it needs one.
  if (GetSetting(QStringLiteral("DukMirrorUrl")).trimmed().isEmpty()) {
    AMessage.clear();
    return true;
  }
  return ::UpdateDUK(AMessage);
}
void TReportAutomationServices::RunValidatorUpdate(std::function<void()> ATask) {
  QThreadPool::globalInstance()->start(std::move(ATask));
}
bool TReportAutomationServices::GenerateA4200(const QString& AExportFolder, QString& APdfPath,
                                              QString& AErrorMessage) {
  return ::GenerateA4200(AExportFolder, APdfPath, AErrorMessage);
}
TVornakCloudStatus TReportAutomationServices::GetCloudStatus() { return TVornakOnlineLink::GetCloudStatus(); }
bool TReportAutomationServices::UploadActivityRunning() { return TVornakOnlineLink::UploadActivityRunning(); }
void TReportAutomationServices::StartBatchedLocalEJSyncAndUpload(TVornakOnlineFileQueue* AQueue) {
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(AQueue);
}
std::unique_ptr<TVornakOnlineFileQueue> TReportAutomationServices::CreateOnlineQueue() {
  return std::make_unique<TVornakOnlineFileQueue>();
}
bool TReportAutomationServices::QueueSynchronizing(const TVornakOnlineFileQueue& AQueue) {
  return AQueue.IsSynchronizingLocalEJ();
}

bool ZOperationsDelayRunning(int AMinutes, const QDateTime& AZSeenAt, const QDateTime& ANow) {
  return AMinutes > 0 && AZSeenAt.isValid() && ANow < AZSeenAt.addSecs(qint64(AMinutes) * 60);
}

// ---- Window state ------------------------------------------------------------------------

struct TForm1::TZSeen {
  // Both only under the device lock.
  int FLastSeenZ = -1;
  QDateTime FZSeenAt;  // invalid: nothing to wait for
};

// The state of one Z pass, handed from its task to its completion.
struct TForm1::TZPassResult {
  int ZNumberToStart = 0;
  int ZNumberToEnd = 0;
  bool GeneratedOK = true;
  bool WeHaveZReportsToProcess = true;
  QString ErrorMessage;
};

void TForm1::InitAutomation() {
  if (!FServices.Automation) FServices.Automation = std::make_shared<TReportAutomationServices>();
  if (!FServices.RecipientDialog) FServices.RecipientDialog = DefaultRecipientDialog();
  FZSeen = std::make_shared<TZSeen>();
  FWeAreCheckingForNewZReports = false;
  FWeAreCheckingIfWeNeedToSendXML = false;
  connect(Timer_Check_Documents, &QTimer::timeout, this, &TForm1::Timer_Check_DocumentsTimer);
  connect(TimerVornakOnline, &QTimer::timeout, this, &TForm1::TimerVornakOnlineTimer);
  ButtonSyncLocalEJ = Named(new QPushButton(QStringLiteral("Sincronizare"), TabMain), "ButtonSyncLocalEJ");
  ButtonSyncLocalEJ->hide();
  // Started by hand, the run sends again the files the service refused.
  connect(ButtonSyncLocalEJ, &QPushButton::clicked, this, [this] {
    TVornakOnlineLink::RetryRefusedUploads();
    ButtonSyncLocalEJClick();
  });
  BuildEmailPage();
}

void TForm1::StartValidatorUpdate() {
  QPointer<TForm1> self(this);
  const std::shared_ptr<TReportAutomationServices> automation = FServices.Automation;
  automation->RunValidatorUpdate([self, automation] {
    QString message;
    bool ok = false;
    try {
      ok = automation->UpdateDUK(message);
    } catch (...) {
      ok = false;
      message = QStringLiteral("DUK: ") + TaskErrorText(std::current_exception());
    }
    if (message.isEmpty()) return;
    QueueToMainThread([self, message, ok] {
      if (self) self->AddHistoryLine(message, ok ? TLogLevel::llInfo : TLogLevel::llError);
    });
  });
}

void TForm1::CreateOnlineFileQueue() {
  try {
    FOnlineFileQueue = Automation().CreateOnlineQueue();
    if (!FOnlineFileQueue) return;
    FOnlineFileQueue->SetCashRegisterLock(&DeviceLock());
    // The device object made by the connection, if any; the online tick
    // hands the queue the current one before every start.
    FOnlineFileQueue->SetFiscalDevice(FFiscalDevice);
  } catch (const std::exception& e) {
    FOnlineFileQueue.reset();
    AppLog(QStringLiteral("Vornak Online"),
           QStringLiteral("Coada locala nu a putut fi creata: ") + QString::fromUtf8(e.what()),
           acOnline, alError);
  }
}

int TForm1::LastSeenZ() const {
  const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
  return FZSeen->FLastSeenZ;
}

QDateTime TForm1::ZSeenAt() const {
  const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
  return FZSeen->FZSeenAt;
}

// ---- The delay after a new Z report ---------------------------------------------------------

int TForm1::GetZOperationsDelayMinutes() const {
  const TFiscalDeviceProfile profile = CurrentProfile();
  bool ok = false;
  int minutes =
      GetSetting(QStringLiteral("ZOperationsDelayMinutes_") + profile.Manufacturer).trimmed().toInt(&ok);
  if (!ok) minutes = profile.ZOperationsDelayMinutes;
  return minutes < 0 ? 0 : minutes;
}

bool TForm1::InZOperationsDelay() const {
  QDateTime seenAt;
  {
    const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
    seenAt = FZSeen->FZSeenAt;
  }
  return ZOperationsDelayRunning(GetZOperationsDelayMinutes(), seenAt, Now());
}

// ---- The document timer and the Z pass -----------------------------------------------------

void TForm1::Timer_Check_DocumentsTimer() {
  if (FWeAreInError) return;
  if (IsDeviceAccessSuspended()) return;
  if (FWeAreCheckingForNewZReports) return;
  if (FWeAreCheckingIfWeNeedToSendXML) return;
  // Without a serial number no Z can be recorded as processed, so every
  // pass would mail the latest Z report again: nothing runs until the
  // connection has stored one.
  if (!SerialNumberKnown()) return;
  if (!DeviceLock().TryAcquire()) return;
  {
    TTakenLock taken(DeviceLock());
    const IFiscalDevicePtr device = FiscalDeviceOrNull();
    if (!device) return;
    bool fiscalized = false;
    if (!DeviceCall("IsFiscalized", [&] { return device->IsFiscalized(fiscalized); }).Success ||
        !fiscalized)
      return;
    bool pending = false;
    // A failed query counts as no Z report pending.
    if (DeviceCall("IsZReportNeeded", [&] { return device->IsZReportNeeded(pending); }).Success && pending)
      return;
  }
  CheckAndProcessZReports();
}

void TForm1::CheckAndProcessZReports() {
  if (IsDeviceAccessSuspended()) return;
  FWeAreCheckingForNewZReports = true;
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  const IFiscalDevicePtr device = FiscalDeviceOrNull();
  const int delayMinutes = GetZOperationsDelayMinutes();
  FServices.RunTask([self, lock, device, delayMinutes, seen = FZSeen, automation = FServices.Automation,
                     now = FServices.Now] {
    TZPassResult pass;
    try {
      const bool haveDailyRecipients = !automation->ActiveDailyZEmails().isEmpty();
      const int lastProcessed = GetLastProcessedZ();
      int lastZ = 0;
      bool lastZRead = false;
      bool delayed = false;
      {
        const std::lock_guard<TCashRegisterLock> hold(*lock);
        const TFiscalOperationResult result =
            device ? DeviceCall("GetLastZNumber", [&] { return device->GetLastZNumber(lastZ); })
                   : TFiscalOperationResult::Fail(QStringLiteral("GetLastZNumber"), QString(), QString());
        pass.ErrorMessage = result.ErrorMessage;
        lastZRead = result.Success;
        if (lastZRead && lastZ != seen->FLastSeenZ) {
          // The Z found by the first pass after start-up is not waited for.
          seen->FZSeenAt = seen->FLastSeenZ < 0 ? QDateTime() : now();
          seen->FLastSeenZ = lastZ;
        }
        delayed = ZOperationsDelayRunning(delayMinutes, seen->FZSeenAt, now());
      }
      // A device without any Z report yet answers 0: nothing to mail.
      if (!lastZRead || lastZ < 1 || lastZ <= lastProcessed || delayed) {
        pass.WeHaveZReportsToProcess = false;
      } else {
        pass.ZNumberToStart = lastProcessed == -1 ? lastZ : lastProcessed + 1;
        pass.ZNumberToEnd = lastZ;
        const QString dailyPath = automation->DailyXMLPath();
        for (int z = pass.ZNumberToStart; z <= pass.ZNumberToEnd; ++z) {
          if (haveDailyRecipients) {
            QString text;
            TFiscalOperationResult result;
            {
              const std::lock_guard<TCashRegisterLock> hold(*lock);
              result = DeviceCall("SimpleGetZReport", [&] { return device->SimpleGetZReport(z, text); });
            }
            pass.ErrorMessage = result.ErrorMessage;
            if (!result.Success) {
              pass.GeneratedOK = false;
              break;
            }
            // The device object holds the serial number: no device traffic.
            QString serial;
            result = DeviceCall("GetSerialNumber", [&] { return device->GetSerialNumber(serial); });
            if (!result.Success) {
              pass.GeneratedOK = false;
              pass.ErrorMessage = result.ErrorMessage;
            } else {
              QString error;
              pass.GeneratedOK = automation->GenerateZMail(serial, z, text, error);
              if (!pass.GeneratedOK) pass.ErrorMessage = error;
            }
            if (!pass.GeneratedOK) break;
            // Recorded as soon as it is mailed, before the signed file is
            // fetched (many device exchanges): a program stopped meanwhile
            // does not mail this Z again when it starts.
            SetLastProcessedZ(z);
          }
          TFiscalOperationResult cached;
          {
            const std::lock_guard<TCashRegisterLock> hold(*lock);
            QString name;
            cached = DeviceCall("GetXMLFileNameForZ", [&] { return device->GetXMLFileNameForZ(z, name); });
            if (cached.Success)
              cached = DeviceCall("GetXMLForZNumber", [&] {
                return device->GetXMLForZNumber(QDir(dailyPath).filePath(name), z);
              });
          }
          if (!cached.Success)
            AppLog(QStringLiteral("CheckAndProcessZReports GetCacheXML"), cached.ErrorMessage, acGeneral,
                   alError);
          if (!haveDailyRecipients) SetLastProcessedZ(z);
        }
      }
    } catch (...) {
      // A recipient list, a mail or the record that raised: the pass stops
      // here and the Z is tried again by the next one.
      pass.GeneratedOK = false;
      pass.ErrorMessage = TaskErrorText(std::current_exception());
    }
    QueueToMainThread([self, pass] {
      if (self) self->ZPassDone(pass);
    });
  });
}

void TForm1::ZPassDone(const TZPassResult& APass) {
  if (!APass.WeHaveZReportsToProcess) {
    FWeAreCheckingForNewZReports = false;
    return;
  }
  if (APass.GeneratedOK) {
    const QString range =
        APass.ZNumberToStart == APass.ZNumberToEnd
            ? QStringLiteral("Extragere raport și XML pentru Z-ul ") + QString::number(APass.ZNumberToStart)
            : QStringLiteral("Extragere raporte și XML pentru Z-urile: ") +
                  QString::number(APass.ZNumberToStart) + QStringLiteral(" - ") +
                  QString::number(APass.ZNumberToEnd);
    AddHistoryLine(QStringLiteral("Email system: ") + range, TLogLevel::llOK);
    FWeAreCheckingForNewZReports = false;
    CheckAndProcessXMLReports();
  } else {
    AddHistoryLine(QStringLiteral("Email system: ") + APass.ErrorMessage, TLogLevel::llError);
    AppLog(QStringLiteral("CheckAndProcessZReports"), APass.ErrorMessage, acGeneral, alError);
  }
  FWeAreCheckingForNewZReports = false;
}

// ---- The monthly export ------------------------------------------------------------------

void TForm1::CheckAndProcessXMLReports() {
  if (Automation().ActiveMonthlyXMLEmails().isEmpty()) return;
  const QDate today = Now().date();
  if (today.day() == 1) return;
  // Without a serial number the month could not be recorded.
  if (!SerialNumberKnown()) return;
  int lastMonth = 0;
  int lastYear = 0;
  GetLastXMLProcessedMonth(lastMonth, lastYear);
  const QDate previous = today.addMonths(-1);
  if (previous.month() == lastMonth && previous.year() == lastYear) return;

  CurrentExportMonth = {previous.month(), previous.year()};
  QString serial;
  TFiscalOperationResult result;
  try {
    FExporter = Automation().CreateAutomaticExporter();
    const IFiscalDevicePtr device = FiscalDevice();
    FExporter->SetFiscalDevice(device);
    const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
    result = DeviceCall("GetSerialNumber", [&] { return device->GetSerialNumber(serial); });
  } catch (...) {
    result = FiscalResultFromTaskError(QStringLiteral("GetSerialNumber"), std::current_exception());
  }
  if (!result.Success) {
    AddHistoryLine(QStringLiteral("XML Email system: ") + result.ErrorMessage, TLogLevel::llError);
    return;
  }

  FWeAreCheckingIfWeNeedToSendXML = true;
  QPointer<TForm1> self(this);
  FServices.RunTask([self, exporter = FExporter, serial, month = CurrentExportMonth] {
    bool rangeOk = false;
    QString rangeError;
    try {
      rangeOk = exporter->SetXMLRangeMonth(month.Month, month.Year, rangeError);
    } catch (...) {
      rangeOk = false;
      rangeError = TaskErrorText(std::current_exception());
    }
    QueueToMainThread([self, exporter, serial, month, rangeOk, rangeError] {
      if (self) self->MonthRangeDone(exporter, serial, month, rangeOk, rangeError);
    });
  });
}

void TForm1::MonthRangeDone(std::shared_ptr<IMonthlyXmlExporter> AExporter, const QString& ASerialNumber,
                            MonthYearStructure AMonth, bool ARangeOk, const QString& ARangeError) {
  if (ARangeOk) {
    StartMonthlyXMLExport(std::move(AExporter), ASerialNumber, AMonth);
    return;
  }
  FWeAreCheckingIfWeNeedToSendXML = false;
  if (!AExporter->NoZReportsInRange()) {
    AddHistoryLine(QStringLiteral("XML Email system: SetXMLRangeMonth ") + ARangeError, TLogLevel::llError);
    return;
  }
  QString error;
  bool mailed = false;
  try {
    mailed = Automation().GenerateXMLNoZMail(ASerialNumber, AMonth.Month, AMonth.Year, error);
  } catch (...) {
    error = TaskErrorText(std::current_exception());
  }
  if (mailed) {
    AddHistoryLine(QStringLiteral("XML Email system: Luna ") + MonthText(AMonth) +
                       QStringLiteral(" fără rapoarte Z, email trimis"),
                   TLogLevel::llOK);
    const QString recordError = RecordMailedMonth(AMonth);
    if (!recordError.isEmpty())
      AddHistoryLine(QStringLiteral("XML Email system: ") + recordError, TLogLevel::llError);
  } else {
    AddHistoryLine(QStringLiteral("XML Email system: ") + error + QStringLiteral(" Luna ") + MonthText(AMonth),
                   TLogLevel::llError);
  }
}

void TForm1::StartMonthlyXMLExport(std::shared_ptr<IMonthlyXmlExporter> AExporter,
                                   const QString& ASerialNumber, MonthYearStructure AMonth) {
  AddHistoryLine(QStringLiteral("XML Email system: Start generare Email luna ") + MonthText(AMonth),
                 TLogLevel::llInfo);
  QPointer<TForm1> self(this);
  // The callbacks hold the exporter only weakly: it owns them.
  std::weak_ptr<IMonthlyXmlExporter> weakExporter = AExporter;
  AExporter->SetOnProgress([](const TAnafZExportProgress&) {});
  AExporter->SetOnError([self, AMonth](int, const QString& AMessage) {
    if (!self) return;
    self->AddHistoryLine(QStringLiteral("XML Email system: ") + AMessage + QStringLiteral(" Luna ") +
                             MonthText(AMonth),
                         TLogLevel::llError);
    self->FWeAreCheckingIfWeNeedToSendXML = false;
  });
  AExporter->SetOnCompleted([self, weakExporter, ASerialNumber, AMonth](TAnafZExportCompletedKind AKind) {
    if (!self) return;
    self->FWeAreCheckingIfWeNeedToSendXML = false;
    if (AKind != TAnafZExportCompletedKind::ekSuccess) return;
    const std::shared_ptr<IMonthlyXmlExporter> exporter = weakExporter.lock();
    if (!exporter) return;
    self->FWeAreCheckingIfWeNeedToSendXML = true;
    self->FServices.RunTask([self, exporter, automation = self->FServices.Automation, ASerialNumber, AMonth] {
      QString pdfPath;
      QString dukError;
      try {
        if (!automation->GenerateA4200(exporter->FinalDestinationFolder(), pdfPath, dukError)) pdfPath.clear();
      } catch (...) {
        pdfPath.clear();
        dukError = TaskErrorText(std::current_exception());
      }
      QueueToMainThread([self, exporter, ASerialNumber, AMonth, pdfPath, dukError] {
        if (self) self->MonthlyMailStep(exporter, ASerialNumber, AMonth, pdfPath, dukError);
      });
    });
  });
  AExporter->Start();
}

void TForm1::MonthlyMailStep(std::shared_ptr<IMonthlyXmlExporter> AExporter, const QString& ASerialNumber,
                             MonthYearStructure AMonth, const QString& APdfPath, const QString& ADukError) {
  if (!ADukError.isEmpty())
    AddHistoryLine(QStringLiteral("Declarația A4200 nu a putut fi generată: ") + ADukError, TLogLevel::llError);
  QString error;
  bool mailed = false;
  try {
    mailed = Automation().GenerateXMLMail(ASerialNumber, *AExporter, APdfPath, ADukError, error);
  } catch (...) {
    error = TaskErrorText(std::current_exception());
  }
  if (mailed) {
    AddHistoryLine(QStringLiteral("XML Email system: Luna ") + MonthText(AMonth), TLogLevel::llOK);
    const QString recordError = RecordMailedMonth(AMonth);
    if (!recordError.isEmpty())
      AddHistoryLine(QStringLiteral("XML Email system: ") + recordError, TLogLevel::llError);
  } else {
    AddHistoryLine(QStringLiteral("XML Email system: ") + error + QStringLiteral(" Luna ") + MonthText(AMonth),
                   TLogLevel::llError);
  }
  FWeAreCheckingIfWeNeedToSendXML = false;
}

// ---- The online timer --------------------------------------------------------------------

void TForm1::TimerVornakOnlineTimer() { ButtonSyncLocalEJClick(); }

void TForm1::ButtonSyncLocalEJClick() {
  if (!CurrentProfile().CanUseVornakOnline) return;
  if (!Automation().GetCloudStatus().Link) return;
  if (!FOnlineFileQueue) {
    AddHistoryLine(QStringLiteral("Vornak Online: local file queue is not initialized."), TLogLevel::llError);
    ShowOnlineError(QStringLiteral("Vornak Online: coada locala nu este initializata."));
    return;
  }
  if (Automation().QueueSynchronizing(*FOnlineFileQueue)) return;
  if (Automation().UploadActivityRunning()) return;
  if (FWeAreInError) return;
  if (IsDeviceAccessSuspended()) return;
  if (!DeviceLock().TryAcquire()) return;
  IFiscalDevicePtr device;
  QString serial;
  {
    TTakenLock taken(DeviceLock());
    if (InZOperationsDelay()) return;
    device = FiscalDeviceOrNull();
    if (!device) return;
    bool fiscalized = false;
    if (!DeviceCall("IsFiscalized", [&] { return device->IsFiscalized(fiscalized); }).Success ||
        !fiscalized)
      return;
    const TFiscalOperationResult result =
        DeviceCall("GetSerialNumber", [&] { return device->GetSerialNumber(serial); });
    if (!result.Success || serial.trimmed().isEmpty()) {
      AddHistoryLine(QStringLiteral("Vornak Online: casa de marcat nu are seria citită."), TLogLevel::llError);
      ShowOnlineError(QStringLiteral("Vornak Online: casa de marcat nu are seria citita."));
      return;
    }
  }
  try {
    FOnlineFileQueue->SetFiscalDevice(device);
    FOnlineFileQueue->SetConnectedSerialNumber(serial);
  } catch (const std::exception& e) {
    AddHistoryLine(QStringLiteral("Vornak Online: ") + QString::fromUtf8(e.what()), TLogLevel::llError);
    return;
  }
  FOnlineFileQueue->SetOnSyncProgress(
      [this](TVornakOnlineFileQueue* ASender, int ACurrent, int ATotal, const QString& AText) {
        HandleLocalEJSyncProgress(ASender, ACurrent, ATotal, AText);
      });
  ButtonSyncLocalEJ->setEnabled(false);
  ResetOnlineProgress();
  Automation().StartBatchedLocalEJSyncAndUpload(FOnlineFileQueue.get());
}
