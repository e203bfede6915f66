#pragma once
// What the main window's Z-report and monthly-export automation and its
// report recipients reach outside the window: the recipient lists, the
// report mails, the automatic tax export, the A4200 validator, the online
// link and its journal queue, and the address dialog. The window holds one
// object of each interface (TMainWindowServices); the defaults are the
// program's own services, tests give recording doubles.
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/tax_export/u_anaf_z_exporter.h"
#include "app/services/email/u_email_report_settings.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "app/services/online/u_vornak_online_link.h"
#include "app/services/tax_export/xml_export_archive.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// The automatic monthly export as the window drives it. Its callbacks run on
// the main thread; SetXMLRangeMonth may run on any thread.
class IMonthlyXmlExporter : public IXmlExportArchive {
 public:
  virtual void SetFiscalDevice(IFiscalDevicePtr ADevice) = 0;
  virtual bool SetXMLRangeMonth(int AMonth, int AYear, QString& AErrorMessage) = 0;
  virtual bool NoZReportsInRange() const = 0;
  virtual QString FinalDestinationFolder() const = 0;
  virtual void SetOnProgress(TOnAnafZExportProgress AHandler) = 0;
  virtual void SetOnError(TOnAnafZExportError AHandler) = 0;
  virtual void SetOnCompleted(TOnAnafZExportCompleted AHandler) = 0;
  virtual void Start() = 0;
};

// The tax exporter behind that interface.
std::shared_ptr<IMonthlyXmlExporter> WrapAnafZExporter(std::unique_ptr<TAnafZExporter> AExporter);

// The services of the automation. Every member may be called from any
// thread unless its comment says otherwise. The base class is the program's
// own; a double overrides what it records.
class TReportAutomationServices {
 public:
  virtual ~TReportAutomationServices() = default;

  // The active recipients of the daily Z report and of the monthly export.
  virtual QStringList ActiveDailyZEmails();
  virtual QStringList ActiveMonthlyXMLEmails();
  // The report mails (see u_email_generator.h); the export mail is the
  // automatic one, to the monthly recipients.
  virtual bool GenerateZMail(const QString& ASerial, int AZNumber, const QString& AZText,
                             QString& AErrorMessage);
  virtual bool GenerateXMLMail(const QString& ASerial, IXmlExportArchive& AExporter,
                               const QString& APdfPath, const QString& ADukError,
                               QString& AErrorMessage);
  virtual bool GenerateXMLNoZMail(const QString& ASerial, int AMonth, int AYear,
                                  QString& AErrorMessage);
  // A new automatic exporter (main thread).
  virtual std::shared_ptr<IMonthlyXmlExporter> CreateAutomaticExporter();
  // The folder of the cached signed files ("DailyXML").
  virtual QString DailyXMLPath();
  // The validator: its update and the A4200 declaration (both block).
  virtual bool UpdateDUK(QString& AMessage);
  // Where the validator's update runs at start-up (default: the
  // application's thread pool).
  virtual void RunValidatorUpdate(std::function<void()> ATask);
  virtual bool GenerateA4200(const QString& AExportFolder, QString& APdfPath, QString& AErrorMessage);
  // The online link (main thread).
  virtual TVornakCloudStatus GetCloudStatus();
  virtual bool UploadActivityRunning();
  virtual void StartBatchedLocalEJSyncAndUpload(TVornakOnlineFileQueue* AQueue);
  // The online journal queue the window keeps (main thread, at creation;
  // raising means none can be made), and whether it is synchronising.
  virtual std::unique_ptr<TVornakOnlineFileQueue> CreateOnlineQueue();
  virtual bool QueueSynchronizing(const TVornakOnlineFileQueue& AQueue);
};

// The address dialog of a report recipient (main thread).
class IRecipientDialog {
 public:
  virtual ~IRecipientDialog() = default;
  // A new recipient: true with ANewItem filled, false when cancelled.
  virtual bool CreateNew(QWidget* AOwner, TEmailReportItem& ANewItem) = 0;
  // Edits *AItem in place: true when saved, false when cancelled.
  virtual bool EditExisting(QWidget* AOwner, TEmailReportItem* AItem) = 0;
};

// The program's address dialog (TF_Alter_Email).
std::shared_ptr<IRecipientDialog> DefaultRecipientDialog();

// The current month and year, as the monthly export records them.
struct MonthYearStructure {
  int Month = 0;
  int Year = 0;
};

// Whether the wait after a new Z report still runs: AMinutes above 0, a
// time the Z was first seen, and ANow before it plus the minutes.
bool ZOperationsDelayRunning(int AMinutes, const QDateTime& AZSeenAt, const QDateTime& ANow);
