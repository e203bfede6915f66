#pragma once
// The window in which the user exports the device's signed tax files by
// month, by date range or by Z interval into a folder of their choice. It
// drives a TAnafZExporter and shows its progress; after a successful export
// a done panel generates the A4200 declaration in the background and lets
// the user mail the export to one address, open the declaration or open
// the export folder.
//
// The window lives as long as the program: the opener sets FiscalDevice
// and shows it modally. Range setting and the A4200 run go on background
// tasks; their results come back to the main thread and are dropped once
// the window has been closed (or the export they belong to replaced).
//
// The export folder may lie on a share that stops answering: the window
// never looks at it on its own thread. Its look at the remembered folder
// when shown, and the making of the folders when an export starts, run on
// a look thread of the window's own, the window waiting for nothing; a
// folder that does not answer is said under "Start Export" and no export
// is started into it (the export's files are written on its run's own
// thread).
//
// Main thread only.
#include "app/devices/celdra/i_receipt_processor.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/utils_ex.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/tax_export/u_anaf_z_exporter.h"
#include "app/widgets/u_dialog_boxes.h"
#include "app/widgets/u_dialog_frame.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class TSegmentedButtons;

class TF_XML_Export : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 640;
  static constexpr int DesignHeight = 480;
  static constexpr double BoxFontSize = 13;
  static constexpr int PrepareTimerMs = 1000;
  static constexpr int MailTimerMs = 500;
  static constexpr int MailWaitSeconds = 60;
  // Modal results: "Închide" on the done panel, and the title-bar button.
  static constexpr int ResultDone = 1;
  static constexpr int ResultClosed = -1;

  // What the window works with; every empty member takes the program's own.
  struct TServices {
    IDialogBoxesPtr Boxes;                      // the boxes (caption "Export XML")
    // "..." (default: the system dialog; the program gives the picker that
    // never looks at a path on the window's thread).
    std::shared_ptr<IFolderPicker> FolderPicker;
    std::function<QDateTime()> Now;             // local time: today, the prepare seconds, the mail wait
    std::function<void(const QUrl&)> OpenUrl;   // files and folders (QDesktopServices::openUrl)
    // Runs a task in the background (default: the global thread pool).
    std::function<void(std::function<void()>)> RunInBackground;
    // The driver library's IRP1, called with no callback when the window
    // closes.
    std::function<bool(IReceiptProcessor::TProcessingCallback)> StartReceiptProcessor;
  };

  explicit TF_XML_Export(QWidget* AParent = nullptr, TServices AServices = {});
  ~TF_XML_Export() override;

  const IFiscalDevicePtr& FiscalDevice() const { return FFiscalDevice; }
  void SetFiscalDevice(IFiscalDevicePtr ADevice) { FFiscalDevice = std::move(ADevice); }
  TXMLRangeType ReportsRangeType() const { return FReportsRangeType; }
  void SetReportsRangeType(TXMLRangeType AType);

  // The exporter of the last export (null before the first Start).
  const std::shared_ptr<TAnafZExporter>& Exporter() const { return FExporter; }

  void ResetVisualComponents();
  void FormShow();
  void FormClose();
  void CloseApplicationButtonClick();
  void ButonRaportDupaLunaClick();
  void ButonRaportDupaDataClick();
  void ButonRaportDupaZClick();
  void ButtonChangePathClick();
  void StartButton_Click();
  void StopButtonClick();
  // What the two timers do at each tick (tests call them directly).
  void PrepareTimerTimer();
  void MailTimerTimer();
  // The done panel's buttons and its address field.
  void ButtonSendMailClick();
  void ButtonViewA4200Click();
  void ButtonOpenFolderClick();
  void ButtonCloseDoneClick();
  void UpdateSendButton();

  // Controls, under their names.
  QPushButton* ButonRaportDupaLuna = nullptr;
  QPushButton* ButonRaportDupaData = nullptr;
  QPushButton* ButonRaportDupaZ = nullptr;
  QStackedWidget* TabControlReportRange = nullptr;
  QWidget* TabReportsByMonth = nullptr;
  QWidget* TabReportsByDate = nullptr;
  QWidget* TabReportsByZ = nullptr;
  QLineEdit* MonthEdit = nullptr;
  QLineEdit* YearEdit = nullptr;
  QDateEdit* DateEditReportStart = nullptr;
  QDateEdit* DateEditReportStop = nullptr;
  QLineEdit* EditStartZ = nullptr;
  QLineEdit* EditStopZ = nullptr;
  QWidget* KeyboardPanel = nullptr;
  QLineEdit* EditPath = nullptr;
  QPushButton* ButtonChangePath = nullptr;
  QStackedWidget* TabControl1 = nullptr;
  QWidget* TabStartExport = nullptr;
  QWidget* TabExporting = nullptr;
  QPushButton* StartButton = nullptr;
  // Under "Start Export": the folder being looked at, or that it does not
  // answer.
  QLabel* LabelFolderState = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* LabelStatusExport = nullptr;
  QPushButton* StopButton = nullptr;

  // The done panel.
  QWidget* FDonePanel = nullptr;
  QLabel* FLabelDoneTitle = nullptr;
  QLabel* FLabelA4200 = nullptr;
  QComboBox* FComboEmail = nullptr;
  QPushButton* FButtonSendMail = nullptr;
  QLabel* FLabelMail = nullptr;
  QPushButton* FButtonViewA4200 = nullptr;
  QPushButton* FButtonOpenFolder = nullptr;
  QPushButton* FButtonCloseDone = nullptr;

  QTimer* FPrepareTimer = nullptr;
  QTimer* FMailTimer = nullptr;

  // The state the done panel keeps (read by tests).
  const QString& A4200Pdf() const { return FA4200Pdf; }
  const QString& A4200Error() const { return FA4200Error; }
  const QString& MailFolder() const { return FMailFolder; }

  // What the window says of an export folder that does not answer.
  static QString FolderNotAnsweringText(const QString& AFolder);

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  // What the window is doing; Start and Trimite act only in their state.
  // Checking: the export folder is looked at before anything starts.
  enum class TStage { Choosing, Checking, Preparing, Exporting, Done };
  // An export's request, read from the fields.
  struct TRequest {
    TXMLRangeType Type = TXMLRangeType::MonthRange;
    int Month = 0;
    int Year = 0;
    QDateTime Start;
    QDateTime Stop;
    int StartZ = 0;
    int StopZ = 0;
  };

  void FormCreate();
  void BuildRangeArea(QWidget* AArea);
  void BuildDonePanel();
  void FillAddressList();
  void Inform(const QString& AText);
  void SetCloseButtonVisible(bool AVisible);
  void SetLabelText(QLabel* ALabel, const QString& AText, std::uint32_t AColor);
  // Runs AWork (values only) on the folder look's thread, on AFolder;
  // AEnded then runs on the window's thread, unless the window has been
  // closed or shown again meanwhile.
  void RunOnFolder(const QString& AFolder, std::function<void()> AWork,
                   std::function<void(bool AEnded, const TScanFolderAnswer& AWhy)> AEnded);
  void SayFolder(const QString& AText, bool AError);
  void SayFolderNotAnswering(const QString& AFolder, const TScanFolderAnswer& AWhy);
  void StartExport(const QString& AFolder, const TRequest& ARequest);
  void RangeResult(unsigned ASession, const std::shared_ptr<TAnafZExporter>& AExporter, bool AOk,
                   const QString& AMessage);
  void ExportProgress(const TAnafZExportProgress& AProgress);
  void ExportError(int AZ, const QString& AMessage);
  void ExportCompleted(TAnafZExportCompletedKind AKind);
  void ShowDonePanel();
  void A4200Result(unsigned ASession, const QString& APdf, const QString& AError);
  QDateTime Now() const;

  TServices FServices;
  // The look thread of the export folder.
  TScanFolderLookPtr FFolderLook;
  // Stop pressed before the run began (while its folder was made).
  bool FStopAsked = false;
  bool FClosing = false;
  bool FShown = false;
  TStage FStage = TStage::Choosing;
  std::shared_ptr<TAnafZExporter> FExporter;
  IFiscalDevicePtr FFiscalDevice;
  TXMLRangeType FReportsRangeType = TXMLRangeType::MonthRange;
  TSegmentedButtons* FRangeButtons = nullptr;
  QDateTime FPrepareStart;
  QString FMailFolder;
  QString FMailAddress;
  QDateTime FMailStart;
  QString FA4200Pdf;
  QString FA4200Error;
  // Moves on at every showing, closing and start: a background result or
  // an exporter callback of an earlier one is dropped.
  unsigned FSession = 0;
};
