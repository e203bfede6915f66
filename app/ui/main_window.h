#pragma once
// TForm1: the program's main window and the owner of its long-lived
// services. It is borderless, 851 x 600, with its own title strip, a
// navigation pane on the left (collapsed to 60 pixels, opened by Button1)
// and the pages of MainTabControl beside it; the busy overlay BusyRect
// covers it all while a long device operation runs.
//
// The unit is split by concern:
//   main_window.cpp             creation, showing, destruction, date format
//   main_window_build.cpp       the controls, pages and timers (structure)
//   main_window_navigation.cpp  navigation pane and page choice, title strip
//   main_window_busy.cpp        busy overlay, device-access suspension, toasts
//   main_window_history.cpp     the history panel
//   main_window_connection.cpp  the device object, connecting, the editor
//   main_window_status.cpp      the status column and its refresh
//   main_window_processing.cpp  receipt processing, the HTTP listeners
//   main_window_closing.cpp     the close query and the closing sequence
//   main_window_settings.cpp    the settings page's handlers
//   main_window_bankpos.cpp     the card-terminal page
//   main_window_vat.cpp         the VAT rates and departments
//   main_window_device_settings.cpp  the family settings of the
//                               cash-register settings page
//   main_window_reports.cpp     the operation runner, the quick operations
//                               and the reports page (built in
//                               main_window_reports_build.cpp)
// Each control, page and timer carries its member name as objectName;
// navigation items carry theirs as item data (Qt::UserRole).
//
// Everything here runs on the main thread.
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/intake/scan_sinks.h"
#include "app/devices/device_windows.h"
#include "app/ui/interface_report.h"
#include "app/widgets/elided_wrap_label.h"
#include "app/widgets/u_form_helpers.h"
#include "app/foundation/utils_ex.h"
#include "app/ui/main_window_automation.h"
#include "app/ui/main_window_device_factory.h"
#include "app/ui/main_window_servers.h"
#include "app/ui/main_window_online.h"
#include "app/ui/u_form_event_log.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QProgressBar;
class QFrame;
class QLineEdit;
class QScrollArea;
class QSlider;
class QTableWidget;
class QLabel;
class QListWidget;
class QMenu;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class TEmailSenderThread;
class TFolderScanThread;
class TBankPosTabView;
class TScanThreadHost;
class TTrayHelper;
class TF_Numeric_input_form;
class IXmlExportWindow;
class TSegmentedButtons;
class QProgressBar;
class THttpQueryThread;
class THttpDownloadProgress;

// What follows the end of the folder-scan thread.
enum TToDoAfterDriverStop { ToDoNothing, ToDoAutoDetect, ToDoApplicationExit };

// Runs the calls queued for the main thread, waiting at most 50 ms for one,
// then the pending window events.
void PumpMessages();

// What the window works with besides the settings store. Every member has a
// default, filled in when the window is made; tests replace them.
struct TMainWindowServices {
  // Where toasts go; null drops them.
  IToastSinkPtr Toasts;
  // Monotonic milliseconds that the closing and suspension waits read.
  std::function<std::int64_t()> NowMs;
  // One round of the waits' message pumping (default: PumpMessages).
  std::function<void()> Pump;
  // The device lock the closing sequence takes (default: the global one).
  TCashRegisterLock* DeviceLock = nullptr;
  // Whether the desktop has a notification area (default: Qt's answer).
  std::function<bool()> TrayAvailable;
  // The command-line arguments after the program name (default: the
  // application's).
  std::optional<QStringList> Arguments;
  // The height of a text laid out word-wrapped (default: its font's
  // metrics); the history panel sizes its lines with it.
  TTextHeightMeasure MeasureText;
  // A new device object of a kind (default: DefaultFiscalDeviceFactory).
  TFiscalDeviceFactory CreateDevice;
  // Runs work off the main thread (default: the application's thread pool).
  std::function<void(std::function<void()>)> RunTask;
  // The serial ports the editor offers (default: CreateComPortList).
  std::function<QStringList()> ComPorts;
  // The detection window and the device help; without them the editor
  // offers no detection, the help boxes stay empty and the work-mode
  // buttons hidden.
  std::shared_ptr<IAutoDetectWindow> Detection;
  std::shared_ptr<IFiscalDeviceHelpView> Help;
  // A yes/no question: 6 yes, 7 no, 2 closed (default: TFQuestionForm::Ask).
  std::function<int(const QString& ATitle, const QString& AText)> Ask;
  // The folder-scan thread (default: the program's, with its answer
  // files); raising means the thread cannot be created.
  using TScanThreadFactory = std::function<std::unique_ptr<TFolderScanThread>(
      TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AIntervalMs,
      const QString& AScanFolder, IHistorySinkPtr AOnLog, IToastSinkPtr AToasts)>;
  TScanThreadFactory CreateScanThread;
  // The one look at the scan folder (default: the program's, on the
  // setting "ScanFolder"): the window never looks at the scan folder's
  // path itself, and gives the look to the scan thread and the local API.
  TScanFolderLookPtr ScanFolderLook;
  // The wait before an ended scan thread is started again (default: the
  // main thread sleeps).
  std::function<void(int AMs)> RestartWait;
  // The scan folder's picker (default: AnsweringFolderPicker, which never
  // looks at a path on the window's thread).
  std::shared_ptr<IFolderPicker> FolderPicker;
  // The local HTTP API and the legacy card-payment interface (defaults:
  // DefaultHttpApiFactory, DefaultCardApiFactory).
  TVornakHttpApiFactory CreateHttpApi;
  TVornakCardApiFactory CreateCardApi;
  // The e-mail sender thread, started by the window (default: the
  // program's); a factory may give none, and raising means it cannot be
  // made.
  std::function<TEmailSenderThread*()> CreateMailThread;
  // What the event-log window reads (default: the event store and the
  // system clock).
  TEventLogServices EventLog;
  // The wall clock: today's date of the report dates and the pending-Z
  // rule (default: the system's).
  std::function<QDateTime()> Now;
  // The information box (default: TFQuestionForm::Inform).
  std::function<void(const QString& ATitle, const QString& AText, double AFontSize)> Inform;
  // The cash in/out dialog, the one made at start-up (default:
  // F_Numeric_input_form).
  std::function<TF_Numeric_input_form*()> CashDialog;
  // The export window, made at its place among the program's windows when
  // it is not yet; empty: the program has none and "Export XML" stays
  // disabled.
  std::function<IXmlExportWindow*()> XmlExportWindow;

  // ---- Z-report and monthly-export automation, report recipients ----
  // The services the automation drives (default: the program's own).
  std::shared_ptr<TReportAutomationServices> Automation;
  // The recipient address dialog (default: TF_Alter_Email).
  std::shared_ptr<IRecipientDialog> RecipientDialog;
  // Online panel and tax-authority panel.
  // The online link the panel follows (default: the program's).
  std::shared_ptr<IOnlinePanelLink> OnlineLink;
  // The online services window, made at its place among the program's
  // windows when it is not yet (default: ProgramOnlineServicesWindow).
  std::function<IOnlineServicesWindow*()> OnlineServicesWindow;
};

// The program's folder-scan thread with its post-processing; given the
// scan folder's look, it is made without looking at the scan folder.
TMainWindowServices::TScanThreadFactory DefaultScanThreadFactory(TScanFolderLookPtr ALook = nullptr);

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Look and geometry.
  static constexpr int ClientWidth = 851;
  static constexpr int ClientHeight = 600;
  static constexpr int TitleHeight = 40;
  static constexpr int NavigationCollapsedWidth = 60;
  static constexpr int NavigationOpenedWidth = 220;
  static constexpr int NavigationItemHeight = 60;
  // The main page: its left part beside the status column.
  static constexpr int StatusColumnWidth = 262;
  static constexpr int MainPageLeft = 16;
  static constexpr int MainPageWidth = 468;
  static constexpr int HistoryTop = 244;
  // The intake state box under the driver state box (its height follows
  // its text; the parts below move down by it while it shows).
  static constexpr int IntakeStateTop = 176;
  static constexpr int IntakeStateHeight = 86;

  // Timer intervals.
  static constexpr int RefreshStatusIntervalMs = 1000;
  static constexpr int CheckDocumentsIntervalMs = 30000;
  static constexpr int VornakOnlineIntervalMs = 5000;
  static constexpr int ReconnectIntervalMs = 5000;
  static constexpr int ScanFolderLookIntervalMs = 500;
  // How long a start waits for its turn at the scan folder's look (a look
  // that does not answer ends it after TScanFolderLook::kNotAnsweringMs).
  static constexpr int StartLookWaitMs = 30000;

  // Waits of the closing sequence and of the device-access suspension.
  static constexpr std::int64_t ExitRestoreAfterMs = 2000;
  static constexpr std::int64_t ExitBackgroundWaitMs = 30000;
  static constexpr std::int64_t ExitLockWaitMs = 10000;
  // How long the closing sequence waits for a scan thread that is in no
  // receipt (it waits in a call that does not return: a folder on a share
  // that no longer answers) before the program ends without it.
  static constexpr std::int64_t ExitScanOutsideReceiptWaitMs = 3000;
  // How long it waits for one whose receipt is past the register (its
  // journal, its answers, its move, on a share that may not answer): the
  // next start finishes it from the journal.
  static constexpr std::int64_t ExitScanAfterDeviceWaitMs = 5000;
  static constexpr std::int64_t SuspendWaitMs = 20000;

  // Creates the window and runs the creation handler. The first window
  // created becomes the application's main form.
  explicit TForm1(TMainWindowServices AServices = {}, QWidget* AParent = nullptr);
  // The destruction handler.
  ~TForm1() override;

  // Asked before the window is shown: ShouldBeShown, which is then set
  // again, so one refusal is used up by one showing.
  bool CanShow();
  // Refuses a showing when CanShow says no.
  void setVisible(bool AVisible) override;

  // Ends the program in an orderly way: the closing sequence.
  void ExitApplication();
  void ShowConnectionEditor();
  // Makes the program format and parse numbers locale-free ("." as the
  // decimal separator); dates are written and read as "dd.MM.yyyy".
  static void ApplyDateFormat();
  // One round of the waits' message pumping (the injected one in tests).
  void PumpMessages();

  // Whether the reports page can be shown; AReason tells why not.
  bool CanShowReports(QString& AReason) const;

  // Busy overlay and device-access suspension.
  void ShowBusyRectangle(const QString& ABusyText, bool AWithCanceButton);
  void HideBusyRectangle();
  bool DeviceBusyWithBackgroundWork() const;
  // True: device access is suspended for the caller, who calls
  // ResumeDeviceAccess once when done. False: nothing is suspended.
  bool SuspendDeviceAccessAndWait();
  void ShowErrorToast(const QString& ATitle, const QString& AText);
  void ShowWarningToast(const QString& ATitle, const QString& AText);
  // Saves the settings, all or none. A failure is told under ATitle (a
  // program folder that cannot be written: with the folder and the way
  // out), in the history and in a box (AAskedByUser) or a toast, and false
  // comes back: the caller keeps what was in use, nothing is taken as
  // saved.
  bool SaveSettingsOrTell(const QString& ATitle, const std::vector<std::pair<QString, QString>>& AValues,
                          bool AAskedByUser = true);
  // A list of report recipients that could not be saved, told the same way.
  void RecipientsNotSaved(const std::exception& AError);

  // Navigation and the title strip.
  void MainMenuListBoxItemClick(QListWidgetItem* AItem);
  void Button1Click();
  bool NavigationPaneOpen() const { return FPaneOpen; }
  void CloseApplicationButtonClick();
  // Without a notification area the title strip offers the icon's menu
  // (open, start or stop processing, exit); with one, the button is hidden.
  // Asked again at every showing of the window.
  void UpdateWindowMenu();
  void WindowMenuAboutToShow();
  void WindowMenuCommand(int AId);
  QListWidgetItem* NavigationItem(const QString& AName) const;
  QWidget* ActivePage() const;

  // The settings page.
  void CheckStartWithWindowsChange();

  // The device and its connection (main_window_connection.cpp).
  TFiscalDeviceKind CurrentDeviceKind() const;
  TFiscalDeviceProfile CurrentProfile() const;
  TFiscalConnectionKind CurrentConnectionKind() const;
  TFiscalDeviceKind ComboDeviceKind() const;
  TFiscalDeviceProfile ComboProfile() const;
  bool ComboKindIsUnknown() const;
  TFiscalConnectionKind ComboConnectionKind() const;
  // The one device object, for the kind the settings name: an object of
  // another kind is disconnected and replaced. May raise when no object
  // can be made for the kind.
  IFiscalDevicePtr FiscalDevice();
  // FiscalDevice, or null when no object can be made for the kind.
  IFiscalDevicePtr FiscalDeviceOrNull();
  // The stored settings as the device takes them.
  TFiscalConnectionSettings StoredConnectionSettings() const;
  void InitCommunicationWithCurrentSettings(bool ATabChange);
  // While processing is on and the last connection failed: connects again
  // with the stored settings, under the device lock.
  void TimerReconnectTimer();
  void TestSaveAndApplyInterfaceCommSettings();
  void LoadSettingsIntoControls();
  void FillTcpFields();
  void UpdateConnectionFields();
  void Button4Click();
  void Button6Click();
  void ButtonEditareConexiuneClick();
  bool DeviceConnecting() const { return FDeviceConnecting; }
  bool DeviceConnected() const { return FDeviceConnected; }
  bool ConnectionTestRunning() const { return FConnectionTestRunning; }

  // Receipt processing and the HTTP listeners (main_window_processing.cpp).
  // AWaitForFolder (the resident start at logon): a scan folder that is
  // not there yet, or does not answer, is waited for by processing, not
  // refused.
  void SetDriverStarted(bool AValue, bool AWaitForFolder = false);
  bool GetDriverStarted() const { return Fisdriverstarted; }
  // The path in EditPath, stored as "ScanFolder" when it is an existing
  // folder that is not one of the program's own (ScanFolderRefusal); else
  // false with the reason. Looked at by the scan folder's look, never
  // here; with AWaitForFolder, one missing or not answering passes.
  bool CheckScanFolder(QString& AErrorMessage, bool AWaitForFolder = false);
  // Creates the default scan folder ("Bonuri" in the program's folder) when
  // the stored "ScanFolder" is that folder and it is missing, so that a
  // fresh install can start processing. A folder the user chose is never
  // created here.
  void EnsureDefaultScanFolder();
  // A stored scan folder the scan may never read (ScanFolderRefusal), met
  // at the start of the program: the history and a toast name it, so that
  // an installation set up before it was refused (a "Raspuns" folder)
  // learns why nothing prints. Said once, by the resident start's refusal
  // when there is one.
  void AnnounceRefusedScanFolder();
  // The refusal of a forbidden scan folder, as every start gives it: a
  // history line and the "Printare oprita" toast (5 s; with the window
  // hidden, until it is clicked).
  void ReportScanFolderRefusal(const QString& ARefusal);
  void TerminateScanThread(TToDoAfterDriverStop AToDoAtEnd);
  void ScanThreadTerminated();
  void ButtonStartStopDriverClick();
  // Why processing may not start now (empty: it may): no connection is
  // configured, or the connection is being edited or tested.
  QString ProcessingStartRefusal() const;
  // A start asked by the user (the button, the notification-area menu, the
  // window menu): refused with the reason, the window brought forward, when
  // ProcessingStartRefusal says so; otherwise SetDriverStarted(true).
  void StartProcessingOnRequest();
  // Processing stops and starts again with the device object then in use:
  // once the scan thread has ended (after its receipt in progress) and no
  // connection test runs. A stop request meanwhile cancels it.
  void RestartProcessingForNewDevice();
  bool ProcessingRestartPending() const { return FRestartProcessing; }
  // The automatic start after a scan thread ended by itself waits, with
  // processing off, while ProcessingStartRefusal refuses a start; it comes
  // once that refusal is gone (the test done, the connection page left),
  // unless a stop was asked or closing began meanwhile.
  bool AutomaticRestartWaiting() const { return FAutomaticRestartWaiting; }
  void StartWaitingRestartWhenAllowed();
  void ButtonChangePathClick();
  void UpdateStartStopButton();
  // The main page's one display of what the intake does: under the driver
  // state box, while files are not taken as they come, a box with the
  // state's title and its reason ("Bonurile nu se preiau" and why); it goes
  // when files are taken again. The quick operations and the history move
  // down while it shows. The scan thread's changes (ScanThreadIntakeState)
  // and a start refused over the scan folder come here.
  void ShowIntakeState(TIntakeState AState, const QString& AReason);
  // The same with what holds the queue: its cause, what to do and the
  // files waiting (the title tells how many, the text what to do). While
  // the scan folder's look says the folder does not answer, that is shown
  // instead (TimerScanFolderLookTimer).
  void ShowIntakeReport(const TIntakeReport& AReport);
  TIntakeState IntakeState() const { return FIntakeState; }
  const TIntakeReport& IntakeReportShown() const { return FIntakeShown; }
  // Every ScanFolderLookIntervalMs: what the scan folder's look says now,
  // on the main page.
  void TimerScanFolderLookTimer();
  TScanFolderLookPtr ScanFolderLook() const { return FServices.ScanFolderLook; }
  // The running scan thread's state sink: queued to the main thread, and
  // dropped once that thread is no longer the one running.
  IIntakeStateSinkPtr ScanThreadIntakeState(int AGeneration);
  void StartHttpApi();
  void UpdateHttpApiState();
  void UpdateBankPosVornakCardApi(int ATerminalCount);
  TLogProc ScanThreadLog();
  TLogProc HttpApiLog();
  TLegacyCardLogProc CardApiLog();
  TVornakProcessingControl HttpApiProcessingControl();
  IVornakHttpApi* HttpApi() const { return FHttpApi.get(); }
  IVornakCardApi* CardApi() const { return FBankPosVornakCardApi.get(); }
  static constexpr std::uint32_t ScanIntervalMs = 500;
  static constexpr int RestartAfterMs = 2000;

  // The status column (main_window_status.cpp).
  void TimerRefreshStatusTimer();
  void RefreshAndPresentStatus();
  void PresentGoodStatus(const TFiscalStatus& AStatus);
  void PresentGoodConnection();
  void PresentCommError(const QString& AMessage, TFiscalCommErrorKind AKind);
  // With the window hidden, a wait that lasts more than a minute (the
  // register silent or out of paper, receipts not taken or held) is told
  // by a notice and by the notification-area icon; AMs is a steady clock's
  // milliseconds.
  void WatchWaitWhileHidden(qint64 AMs);
  void BuildErrorHelp(TFiscalCommErrorKind AKind);
  // The help topic the error page shows for an error of that kind.
  static TFiscalHelpTopicId ErrorHelpTopic(TFiscalCommErrorKind AKind);
  void RefreshDeviceIdentity();
  void UpdateNavigationItems();
  void SetNavigationItemEnabled(QListWidgetItem* AItem, bool AEnabled);
  static bool NavigationItemEnabled(const QListWidgetItem* AItem);
  void UpdateQuickOperations();
  void SwitchPrintQRSwitch();
  void LabelSerialNumberDblClick();
  void SetPrinterIsBusy(bool AValue);
  bool PrinterIsBusy() const { return FPrinterIsBusy; }
  bool StatusRefreshRunning() const { return FStatusRefreshRunning; }
  // The opacity a navigation item is drawn with (item data).
  static constexpr int NavigationOpacityRole = Qt::UserRole + 1;

  // The history panel (main thread): the event stored, then the line shown.
  void AddHistoryLine(const QString& AMessage, TLogLevel ALevel,
                      const QString& AAttachment = QString());
  // The same from any thread: queued to the main thread without waiting;
  // nothing once the window is gone.
  void HistoryLog(const QString& AMessage, TLogLevel ALevel, const QString& AAttachment = QString());
  // The history as the folder-scan thread and other services take it.
  IHistorySinkPtr HistorySink();
  TLogProc HistoryLogProc();
  void HistoryLabelMouseEnter();
  void HistoryLabelMouseLeave();
  // The Datecs transport's busy report (any thread): blocked, an error line
  // "Casa de marcat nu răspunde (blocată): " + text; else the text as an
  // information line.
  void DatecsBusyNotify(const QString& AText, bool ABlocked);
  // The same as a procedure for the transport (made on the main thread,
  // called from any).
  std::function<void(const QString&, bool)> DatecsBusyProc();
  void OpenEventLog();
  // Most lines the history panel keeps.
  static constexpr int HistoryMaxLines = 100;

  // The operation runner, the quick operations and the reports page
  // (main_window_reports.cpp).
  // Runs one device operation on a pool task under the device lock; ABtn
  // (may be null) stays disabled until its completion.
  void RunOpAsync(const QString& AOpName, QWidget* ABtn, std::function<TFiscalOperationResult()> AWork);
  // The one receiver of the runner's next completion; cleared once served.
  TSimpleOpDoneEvent OnSimpleOpDone;
  // Runs the report chosen on the reports page on the main thread; the
  // caller holds the device lock. Public for the export window.
  bool ExecuteInterfaceReport(bool AShouldPrint, QString& AErrorMessage);
  TReportType ReportType() const { return FReportType; }
  void SetReportType(TReportType AValue);
  TReportRange ReportsRangeType() const { return FReportsRangeType; }
  void SetReportsRangeType(TReportRange AValue);
  // The reports page's choices as a report request.
  TInterfaceReportRequest InterfaceReportRequest() const;
  // Shows the payment report's button exactly when the family offers it.
  void UpdateReportTypeAvailability();
  void Button3Click();
  void Button7Click();
  void Button9Click();
  void Button10Click();
  void Button8Click();
  // The end of Export XML's fiscalisation check (main thread).
  void XmlExportCheckDone(IFiscalDevicePtr ADevice, bool AFiscalized);
  void ButonRaportDupaDataClick();
  void ButonRaportDupaZClick();
  void ButonRaportDupaBonClick();
  void ButonRaportDocumenteClick();
  void ButonRaportCoteTVAClick();
  void ButonRaportIncasariClick();
  void StartZEditClick();
  void BtnTipRaportInfoClick();
  void ButonPrintareRaportClick();
  void ButonAfisareRaportInMemoClick();
  void BusyCancelClick();
  bool ReportPrinting() const { return FReportPrinting; }

  // Controls.
  QFrame* TitleRectangle = nullptr;
  QLabel* TitleLabel = nullptr;
  QToolButton* CloseApplicationButton = nullptr;
  QToolButton* WindowMenuButton = nullptr;
  QMenu* WindowMenu = nullptr;
  QFrame* MainMultiView = nullptr;
  QFrame* MultiViewBackground = nullptr;
  QToolButton* Button1 = nullptr;
  QListWidget* MainMenuListBox = nullptr;
  QListWidgetItem* MVItemHome = nullptr;
  QListWidgetItem* MVItemReports = nullptr;
  QListWidgetItem* MVItemEmail = nullptr;
  QListWidgetItem* MVItemSettings = nullptr;
  QListWidgetItem* MVItemCashRegisterSettings = nullptr;
  QListWidgetItem* MVItemBankPos = nullptr;
  QStackedWidget* MainTabControl = nullptr;
  QWidget* TabMain = nullptr;
  QWidget* TabConfigureConnection = nullptr;
  QWidget* TabReports = nullptr;
  QWidget* TabSettings = nullptr;
  QWidget* TabCashRegisterSettings = nullptr;
  QWidget* TabEmail = nullptr;
  QWidget* TabBankPos = nullptr;
  // The card-terminal page's view (the grid of terminals and its buttons).
  TBankPosTabView* BankPosView() const { return FBankPosView.get(); }
  QStackedWidget* TabStatus = nullptr;
  QWidget* TabComActiva = nullptr;
  QWidget* TabComEroare = nullptr;
  QWidget* TabNothing = nullptr;
  QFrame* BusyRect = nullptr;
  QFrame* BusyPanel = nullptr;
  QLabel* BusyLabel = nullptr;
  QPushButton* BusyCancel = nullptr;
  QCheckBox* CheckStartWithWindows = nullptr;
  QLabel* Label20 = nullptr;
  QListWidget* ListBoxMainLog = nullptr;
  // The main page: the scan folder and the start/stop button.
  QLineEdit* EditPath = nullptr;
  QPushButton* ButtonChangePath = nullptr;
  QPushButton* ButtonStartStopDriver = nullptr;
  // The main page: the driver state box and the quick operations.
  QFrame* GroupDriverState = nullptr;
  QPushButton* ButtonEditareConexiune = nullptr;
  QWidget* LayoutQuickOperations = nullptr;
  QPushButton* Button3 = nullptr;   // "Raport X"
  QPushButton* Button7 = nullptr;   // "Raport Z"
  QPushButton* Button9 = nullptr;   // "Depunere numerar"
  QPushButton* Button10 = nullptr;  // "Retragere numerar"
  QPushButton* Button8 = nullptr;   // "Export XML"
  QFrame* RectPrintQR = nullptr;
  // The intake state box (ShowIntakeState).
  QFrame* RectIntakeState = nullptr;
  QLabel* LabelIntakeStateTitle = nullptr;
  TElidedWrapLabel* LabelIntakeState = nullptr;
  // How many files wait (right of the title), and what to do (under the
  // reason).
  QLabel* LabelIntakeWaiting = nullptr;
  TElidedWrapLabel* LabelIntakeToDo = nullptr;
  QCheckBox* SwitchPrintQR = nullptr;
  // The reports page.
  QPushButton* ButonRaportDupaData = nullptr;
  QPushButton* ButonRaportDupaZ = nullptr;
  QPushButton* ButonRaportDupaBon = nullptr;
  QStackedWidget* TabControlReportRange = nullptr;
  QWidget* TabReportsByDate = nullptr;
  QWidget* TabReportsByZNumber = nullptr;
  QWidget* TabReportsByBillNumber = nullptr;
  QDateEdit* DateEditReportStart = nullptr;
  QDateEdit* DateEditReportStop = nullptr;
  QLineEdit* StartZEdit = nullptr;
  QLineEdit* StopZEdit = nullptr;
  QLineEdit* StartBonEdit = nullptr;
  QLineEdit* StopBonEdit = nullptr;
  QPushButton* ButonRaportDocumente = nullptr;
  QPushButton* ButonRaportCoteTVA = nullptr;
  QPushButton* ButonRaportIncasari = nullptr;
  QStackedWidget* TabControlReportType = nullptr;
  QWidget* TabShortDetailed = nullptr;
  QWidget* TabDocumentsIncluded = nullptr;
  QCheckBox* Switch1 = nullptr;  // checked: "Detaliat pe fiecare raport Z"
  QCheckBox* CheckBoxInclZ = nullptr;
  QCheckBox* CheckBoxInclFiscale = nullptr;
  QCheckBox* CheckBoxInclNeFiscale = nullptr;
  QPushButton* BtnTipRaportInfo = nullptr;
  QPushButton* ButonPrintareRaport = nullptr;
  QPushButton* ButonAfisareRaportInMemo = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  // The connection editor.
  QComboBox* ComboCashRegisterType = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* SerialComboLabel = nullptr;
  QComboBox* ComboComPorts = nullptr;
  QLabel* SerialSpeedLabel = nullptr;
  QComboBox* ComboComSpeeds = nullptr;
  QLabel* TcpIpLabel = nullptr;
  QLineEdit* IpEdit = nullptr;
  QLabel* TcpPortLabel = nullptr;
  QLineEdit* PortEdit = nullptr;
  QLabel* TcpPasswordLabel = nullptr;
  QLineEdit* TcpPasswordEdit = nullptr;
  QPushButton* Button2 = nullptr;  // "Testeaza si salveaza datele de conexiune"
  QPushButton* Button4 = nullptr;  // "Auto detectare"
  QScrollArea* HelpConnectBox = nullptr;
  QPushButton* Button6 = nullptr;  // the work-mode help
  // The status column.
  QFrame* GoodStatusRestange = nullptr;
  QLabel* Label3 = nullptr;             // model
  QLabel* LabelSerialNumber = nullptr;
  QLabel* LabelCIF = nullptr;
  QLabel* Label9 = nullptr;             // header text
  QLabel* LabelCommStatus = nullptr;    // "Imprimanta proceseaza ..."
  QFrame* RectangleAlert = nullptr;
  QLabel* LabelAlertTitle = nullptr;
  QLabel* LabelStatusErrors = nullptr;
  QFrame* BadStatusRectangle = nullptr;
  QLabel* LabelBadStatus = nullptr;
  TElidedWrapLabel* CommErrorMessageLabel = nullptr;
  QStackedWidget* TabErrorType = nullptr;
  QWidget* TbErrRegOp = nullptr;
  QWidget* TbErrPaper = nullptr;
  QWidget* TbCable = nullptr;
  QScrollArea* HelpWrongModeBox = nullptr;
  QPushButton* ButonHelpRegOper = nullptr;
  QScrollArea* HelpNoPaperBox = nullptr;
  QScrollArea* HelpNoConnectionBox = nullptr;
  QTimer* TimerRefreshStatus = nullptr;
  QTimer* Timer_Check_Documents = nullptr;
  QTimer* TimerVornakOnline = nullptr;
  QTimer* TimerReconnect = nullptr;
  QTimer* TimerScanFolderLook = nullptr;
  TTrayHelper* Tray = nullptr;

  // Fields, with their initial values; the issue that builds a field's
  // owner uses it.
  bool FOnlineHidden = false;
  bool Fisdriverstarted = false;
  bool FWeAreInError = true;  // until the first good status
  bool FFiscalized = false;
  bool FWeAreCheckingForNewZReports = false;
  bool FWeAreCheckingIfWeNeedToSendXML = false;
  bool FWeAreInCheckingNewVersion = false;
  bool FPrinterIsBusy = false;
  TFolderScanThread* ScanThread = nullptr;
  TToDoAfterDriverStop FToDoAfterDriverStop = ToDoNothing;
  bool DriverStoppedManualy = false;
  bool FInterfaceReportRunning = false;
  // Export XML waits for the device off the main thread.
  bool FXmlExportCheckRunning = false;
  TReportRange FReportsRangeType = TReportRange::DateRange;
  TReportType FReportType = TReportType::EJournal;
  bool FZIntervalInterfaceChangedByUser = false;
  TSegmentedButtons* FReportTypeButtons = nullptr;
  TSegmentedButtons* FReportRangeButtons = nullptr;
  TFiscalDeviceKind FErrorHelpKind = TFiscalDeviceKind::fdkCeldra;
  bool FErrorHelpBuilt = false;
  bool FErrorHelpPortBusy = false;
  bool FDeviceConnecting = false;
  // The last connection with the stored settings succeeded.
  bool FDeviceConnected = false;
  // The message of the last failed connection, told once while it repeats.
  QString FLastConnectionFailure;
  bool FConnectionTestRunning = false;
  bool FUpdatingPrintQR = false;
  IFiscalDevicePtr FFiscalDevice;
  TFiscalBasicInfo FDeviceBasicInfo;
  TFiscalStatus FLastStatus;
  bool FLastStatusRead = false;
  TFiscalCommErrorKind FLastCommErrorKind = TFiscalCommErrorKind::cekOther;
  // The e-mail sender thread; it ends with the process.
  TEmailSenderThread* MailThread = nullptr;
  bool FExitRequested = false;
  // Set with FExitRequested, for the work of other threads: a connection
  // still waiting for the device lock then gives up.
  std::shared_ptr<std::atomic<bool>> FExiting = std::make_shared<std::atomic<bool>>(false);
  bool FExitReady = false;
  // The closing sequence went on without the scan thread.
  bool FScanLeftAtExit = false;
  // False refuses the next showing of the window (the resident start).
  bool ShouldBeShown = true;

  // ---- Z-report and monthly-export automation, report recipients ----
  // (main_window_automation.cpp, main_window_recipients.cpp)
  // The document timer's tick: the gate of a Z pass.
  void Timer_Check_DocumentsTimer();
  // Starts one Z pass on a pool task.
  void CheckAndProcessZReports();
  // The wait after a new Z report, in whole minutes, never negative.
  int GetZOperationsDelayMinutes() const;
  // True while the wait after the last new Z report runs.
  bool InZOperationsDelay() const;
  // After a Z pass with new reports: the previous month's export, when due.
  void CheckAndProcessXMLReports();
  void StartMonthlyXMLExport(std::shared_ptr<IMonthlyXmlExporter> AExporter,
                             const QString& ASerialNumber, MonthYearStructure AMonth);
  // The online timer's tick, and the gate and start of the journal
  // synchronisation and upload.
  void TimerVornakOnlineTimer();
  void ButtonSyncLocalEJClick();
  // The last Z number a pass saw and when it was first seen (invalid: no
  // wait); read under the device lock.
  int LastSeenZ() const;
  QDateTime ZSeenAt() const;
  // The online journal queue made at creation (null when none could be).
  TVornakOnlineFileQueue* OnlineFileQueue() const { return FOnlineFileQueue.get(); }
  // The month the running or last monthly export covers.
  MonthYearStructure CurrentExportMonth;
  // The report recipients' page.
  void FillRecipientsGrid();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void StringGridEmailsCellDblClick(int ARow, int AColumn);
  QFrame* RectangleRecipients = nullptr;     // "Adrese email care primesc rapoarte"
  QTableWidget* StringGridEmails = nullptr;
  // Shown above the grid while report e-mails have no server to go to.
  QLabel* LabelMailNotConfigured = nullptr;
  QToolButton* SpeedButton1 = nullptr;       // add
  QToolButton* SpeedButton2 = nullptr;       // delete
  QFrame* Rectangle16 = nullptr;             // "Setări trimitere rapoarte", hidden
  // Online panel (main_window_online_panel.cpp) and tax-authority panel
  // (main_window_anaf_panel.cpp) of the status column.
  void RegisterOnlineListener();
  void OnlineReportsButtonClick();
  // The device hand-over after a connection; the caller holds the device
  // lock.
  void UpdateOnlineDevice();
  void ShowOnlineError(const QString& AMessage);
  void ResetOnlineProgress();   // the reset of ProgressBarVornakOnline
  // From the queue's worker thread: copies and queues to the main thread.
  void HandleLocalEJSyncProgress(TVornakOnlineFileQueue* ASender, int ACurrentDocCount,
                                 int ATotalDocCount, const QString& AMessageText);
  void RefreshOnlinePanel();
  // The "no link" page: "Activează Vornak Online" is offered only while the
  // link has its address and key; otherwise the page says what to fill in.
  void UpdateOnlineActivation();
  void ShowOnlinePage(QWidget* APage);
  void RefreshOnlineStatus();
  void HandleOnlineStateChanged(TVornakOnlineLinkState ANewState);
  void HandleOnlineStatusChanged(const TVornakCloudStatus& AStatus);
  void HandleOnlineError(const TVornakOnlineLinkError& AError);
  void HandleOnlineUploadChanged(TVornakUploadState AState, const QString& ACurrentFile,
                                 const QString& AMessage, int ASentCount, int ATotalCount);
  void RefreshAnafTransmission();
  void PresentAnafTransmission(const TFiscalAnafTransmission& AInfo);
  void BtnRefreshAnafClick();
  void BtnAnafInfoClick();
  // The details box's text for a state.
  static QString AnafDetailsText(const TFiscalAnafTransmission& AInfo);
  // A new connection: the tax-authority panel hidden and forgotten.
  void ClearAnafTransmission();
  // The good status asks for a read when a minute has passed.
  void RefreshAnafTransmissionWhenDue();
  const TFiscalAnafTransmission& AnafInfo() const { return FAnafInfo; }
  bool AnafReading() const { return FAnafReading; }
  QDateTime AnafLastCheck() const { return FAnafLastCheck; }
  // Colours, opaque ARGB.
  static constexpr std::uint32_t kOnlineNavy = 0xFF000080;
  static constexpr std::uint32_t kOnlineGreen = 0xFF008000;
  static constexpr std::uint32_t kOnlineRed = 0xFFFF0000;
  static constexpr std::uint32_t kAnafGoodBack = 0xFFF3FAF3;
  static constexpr std::uint32_t kAnafGoodText = 0xFF00813B;
  static constexpr std::uint32_t kAnafPendingBack = 0xFFFFF8EC;
  static constexpr std::uint32_t kAnafPendingText = 0xFFB36B00;
  static constexpr std::uint32_t kAnafBadBack = 0xFFFDF1F1;
  static constexpr std::uint32_t kAnafBadText = 0xFFC43535;
  QFrame* LayoutOnline = nullptr;       // "Rapoarte online"
  QStackedWidget* TabOnlineStaus = nullptr;
  QWidget* TNoLink = nullptr;
  QWidget* TChecking = nullptr;
  QWidget* TSyncing = nullptr;
  QWidget* TSynced = nullptr;
  QWidget* TErrorLink = nullptr;
  QPushButton* ButtonActivateVornakOnline = nullptr;
  QLabel* LabelNoLink = nullptr;
  QLabel* LabelAflaMaiMulte = nullptr;
  QLabel* LabelUploadProgress = nullptr;
  QProgressBar* ProgressBarVornakOnline = nullptr;
  QLabel* LabelEroareLink = nullptr;
  QLabel* OnlineStatusText = nullptr;   // in the history header, hidden
  QPushButton* ButtonSyncLocalEJ = nullptr;  // hidden; its click is the online tick
  QFrame* LayoutAnaf = nullptr;
  QFrame* RectangleAnaf = nullptr;
  QLabel* LabelAnafTitle = nullptr;
  QLabel* LabelAnafDetails = nullptr;
  QPushButton* BtnAnafInfo = nullptr;
  QPushButton* BtnRefreshAnaf = nullptr;
  // VAT rates, departments and the device settings page
  // (main_window_vat.cpp, main_window_device_settings.cpp).
  // The VAT rates and departments.
  void ReadAndSetVatRatesOnInterface();
  void ReadAndSetDepartmentsOnInterface();
  bool VatEditMode() const { return FVatEditMode; }
  void SetVatEditMode(bool AValue);
  bool DepartmentEditMode() const;
  void SetDepartmentEditMode(bool AValue);
  void ButtonEditVATClick();
  void Button5Click();
  void Button11Click();
  void GridDepartamenteEditingDone(int ARow, int AColumn);
  void BtnSalvareModificariDepartClick();
  // Rows and columns of the departments grid.
  static constexpr int DepartmentRows = 20;
  static constexpr int DepIdColumn = 0;
  static constexpr int DepNameColumn = 1;
  static constexpr int DepModificatColumn = 2;
  // The longest department name the device takes.
  static constexpr int DepartmentNameLength = 30;
  // The device settings page and the driver page's total correction.
  void FillFiscalDeviceSettings();
  void ShowFamilySettingsPage();
  void ReadReceiptLayoutAsync();
  void ReadLogoPrintingAsync();
  void TrackPrintQualityChange();
  void LayoutControlChange();
  void ButtonApplyLayoutClick();
  void CheckDaisyLogoPrintChange();
  void CheckPostponedPrintingChange();
  void ButtonLogoClick();
  void ButtonFooterClick();
  void CheckAutoCorrectTotalsChange();
  // The current kind is Daisy and receipts print their QR code as the logo.
  bool DaisyQrAsLogoActive() const;
  // The Daisy logo controls as QR printing allows them (UpdateQuickOperations).
  void UpdateDaisyLogoControls();
  // The two check boxes from the settings (LoadSettingsIntoControls).
  void LoadDeviceSettingsIntoControls();
  QWidget* VATBox = nullptr;
  QLineEdit* VAT_A_Edit = nullptr;
  QLineEdit* VAT_B_Edit = nullptr;
  QLineEdit* VAT_C_Edit = nullptr;
  QLineEdit* VAT_D_Edit = nullptr;
  QLineEdit* VAT_E_Edit = nullptr;
  QStackedWidget* VATTabControl = nullptr;
  QWidget* VATNonEditTAB = nullptr;
  QWidget* VATEditModeTab = nullptr;
  QPushButton* ButtonEditVAT = nullptr;      // "Modifică"
  QLabel* LabelVatPassword = nullptr;        // "Parola"
  QLineEdit* Edit1 = nullptr;                // the password
  QPushButton* Button5 = nullptr;            // "Salvează"
  QPushButton* Button11 = nullptr;           // "Anulează"
  QTableWidget* GridDepartamente = nullptr;
  QPushButton* BtnSalvareModificariDepart = nullptr;
  QWidget* DeviceSettingsBox = nullptr;      // "Setari casă de marcat"
  QStackedWidget* RegisterSettingsTabs = nullptr;
  QWidget* TabRegCeldra = nullptr;
  QWidget* TabRegDatecs = nullptr;
  QWidget* TabRegDaisy = nullptr;
  QCheckBox* CheckPostponedPrinting = nullptr;
  QLabel* LabelPrintQuality = nullptr;
  QSlider* TrackPrintQuality = nullptr;
  QCheckBox* CheckEmptyLineAfterTotal = nullptr;
  QCheckBox* CheckDoubleHeightTotal = nullptr;
  QCheckBox* CheckBoldPayments = nullptr;
  QCheckBox* CheckItemsCount = nullptr;
  QCheckBox* CheckLogoPrint = nullptr;
  QLabel* LabelLayoutStatus = nullptr;
  QPushButton* ButtonApplyLayout = nullptr;
  QPushButton* ButtonLogoDatecs = nullptr;
  QPushButton* ButtonFooterDatecs = nullptr;
  QCheckBox* CheckDaisyLogoPrint = nullptr;
  QLabel* LabelDaisySettings = nullptr;
  QPushButton* ButtonLogoDaisy = nullptr;
  QPushButton* ButtonFooterDaisy = nullptr;
  QCheckBox* CheckAutoCorrectTotals = nullptr;  // on TabSettings
  bool FVatEditMode = false;
  TFiscalReceiptLayout FLoadedLayout;
  bool FLayoutLoaded = false;
  bool FLogoPrintingLoaded = false;
  // A logo-printing write runs: the check box stays disabled until it ends.
  bool FLogoPrintingWriting = false;
  // Self-update: the version check, the update strip and the takeover of an
  // older driver's settings (main_window_update.cpp,
  // main_window_migration.cpp).
  void StartVersionCheck();
  void FinishedVersionCheck(THttpQueryThread* ASender);
  void ButtonUpdateClick();
  QFrame* UpdateRectangle = nullptr;
  QLabel* LabelUpdate = nullptr;
  QPushButton* ButtonUpdate = nullptr;
  QProgressBar* UpdateProgressBar = nullptr;
  QString FAnnouncedUpdateVersion;
  QString FAnnouncedUpdateSha256;

 protected:
  // The close query: every close request runs the closing sequence.
  void closeEvent(QCloseEvent* AEvent) override;
  // Showing: the window's shadow.
  void showEvent(QShowEvent* AEvent) override;
  // Moving the borderless window by its title strip.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // Structure (main_window_build.cpp).
  void BuildStructure();
  void BuildTitleStrip();
  void BuildNavigationPane();
  void BuildPages();
  void BuildStatusColumn();
  void BuildMainPage();
  void BuildConnectionEditor();
  void BuildStatusPages();
  void BuildScanFolderControls();
  void BuildSettingsPage();
  void BuildBusyOverlay();
  void BuildTimers();
  void BuildBankPosPage();
  void BuildReportsPage();
  void WireQuickOperations();
  // Creation: the report choices and dates, the hint of the report kinds.
  void InitReportsPage();
  QListWidgetItem* AddNavigationItem(const QString& AName, const QString& AText);

  // Creation steps (main_window.cpp).
  void ApplyResidentStart();
  void StartMailThread();

  // Navigation pane (main_window_navigation.cpp).
  void OpenNavigationPane();
  void CloseNavigationPane();
  void MainMultiViewStartShowing();
  void MainMultiViewStartHiding();
  void ShowPage(QWidget* APage);
  void SelectNavigationItemOfActivePage();
  void TitleRectangleMouseDown();

  // Connection work (main_window_connection.cpp).
  // ARetry: a connection of the reconnect timer. Under the device lock.
  void ConnectWithStoredSettings(bool ATabChange, bool ARetry);
  void ConnectionDone(const TFiscalOperationResult& AResult, IFiscalDevicePtr ADevice,
                      const TFiscalConnectionSettings& ASettings, bool ATabChange, bool ARetry = false);
  void ConnectionTestDone(const TFiscalOperationResult& AResult, IFiscalDevicePtr ADevice,
                          const TFiscalConnectionSettings& ASettings,
                          const TFiscalDeviceProfile& AProfile);
  void FillComPorts(const QString& ASelect, bool AAddMissing);
  void ShowHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic);
  // The status read's presentation on the main thread.
  void StatusReadDone(const TFiscalOperationResult& AResult, const TFiscalStatus& AStatus,
                      TFiscalCommErrorKind AKind);

  // The height of one history line's message.
  int HistoryLineHeight(const QString& AMessage) const;
  // The width of every history line: the list's inside less the vertical
  // scroll bar's, whether the bar shows yet or not.
  int HistoryLineWidth() const;

  void ShowToast(const QString& ATitle, const QString& AText, int ASeverity, int AAutoCloseMs);
  bool LocalEJBatchInFlight() const;
  std::int64_t NowMs() const;
  TCashRegisterLock& DeviceLock() const;

  // Operations and reports (main_window_reports.cpp).
  void ShowCashDialog(int AOperation);
  void ShowReportText(const QString& AText);
  QDateTime Now() const;
  void InformBox(const QString& ATitle, const QString& AText, double AFontSize);
  // A report is being printed from the reports page.
  bool FReportPrinting = false;

  bool FStatusRefreshRunning = false;
  std::unique_ptr<TScanThreadHost> FScanThreadHost;
  int FScanThreadGeneration = 0;
  // Processing starts again once the scan thread has ended and the
  // connection test is done (RestartProcessingForNewDevice).
  bool FRestartProcessing = false;
  // Stopped by the user, shown stopped at once, while the scan thread still
  // ends (its receipt in progress, or a call on a share that does not
  // answer): what it says of the intake is no longer shown.
  bool FScanEnding = false;
  // Started again meanwhile: processing starts once that thread has ended.
  bool FStartWhenScanEnded = false;
  void ShowStoppedWhileScanEnds();
  // A forbidden scan folder has been named in the history during this run.
  bool FScanFolderRefusalReported = false;
  TIntakeState FIntakeState = TIntakeState::isTaking;
  // What the window and the scan thread say of the intake, and what the
  // page shows (the look's word put over it).
  TIntakeReport FIntakeSaid;
  TIntakeReport FIntakeShown;
  // The scan folder the history was told does not answer (empty: none).
  QString FNotAnsweringSaid;
  void PresentIntakeState();
  // The wait the page shows now (empty Title: none): its title, and what
  // the page says of it; the wait's text is "Title: Said".
  struct TWaitShown {
    QString Title;
    QString Said;
    QString Text() const { return Said.isEmpty() ? Title : Title + QStringLiteral(": ") + Said; }
  };
  TWaitShown CurrentWait() const;
  QString CurrentWaitText() const { return CurrentWait().Text(); }
  // The way out the page gives for the wait it shows ("Ce este de făcut: "
  // and what to do), from where the page takes it; empty when it gives none.
  QString CurrentWayOut() const;
  // The notice of a wait told while the window is hidden, ATitle its
  // title: the wait and its way out, as the toast window shows them whole;
  // where it cannot, the wait's title and the way out (the window, opened
  // from the notice, says the rest).
  static QString HiddenWaitNotice(const QString& ATitle, const TWaitShown& AWait, const QString& AWayOut);
  static constexpr qint64 HiddenWaitNoticeMs = 60000;
  QString FWaitSeen;
  qint64 FWaitSinceMs = 0;
  bool FWaitTold = false;
  bool FWaitIconShown = false;
  QElapsedTimer FWaitClock;
  // The main page's parts below the driver state box, placed for the
  // intake state box shown or not.
  void PlaceMainPageParts();
  void RestartProcessingWhenReady();
  // An automatic restart waits for the start conditions
  // (StartWaitingRestartWhenAllowed).
  bool FAutomaticRestartWaiting = false;
  std::unique_ptr<IVornakHttpApi> FHttpApi;
  std::unique_ptr<IVornakCardApi> FBankPosVornakCardApi;
  std::unique_ptr<TBankPosTabView> FBankPosView;
  TMainWindowServices FServices;
  QStringList FArguments;
  bool FPaneOpen = false;

  // ---- Z-report and monthly-export automation, report recipients ----
  struct TZPassResult;
  struct TZSeen;
  void InitAutomation();
  void BuildEmailPage();
  void StartValidatorUpdate();
  void CreateOnlineFileQueue();
  TReportAutomationServices& Automation() const { return *FServices.Automation; }
  void ZPassDone(const TZPassResult& APass);
  void MonthRangeDone(std::shared_ptr<IMonthlyXmlExporter> AExporter, const QString& ASerialNumber,
                      MonthYearStructure AMonth, bool ARangeOk, const QString& ARangeError);
  void MonthlyMailStep(std::shared_ptr<IMonthlyXmlExporter> AExporter, const QString& ASerialNumber,
                       MonthYearStructure AMonth, const QString& APdfPath, const QString& ADukError);
  // FLastSeenZ and FZSeenAt, shared with the Z pass's task.
  std::shared_ptr<TZSeen> FZSeen;
  std::shared_ptr<IMonthlyXmlExporter> FExporter;
  std::unique_ptr<TVornakOnlineFileQueue> FOnlineFileQueue;
  // Online panel and tax-authority panel.
  void BuildOnlinePanel();
  void BuildAnafPanel();
  // The window's destruction: the listener removed, the panels quiet.
  void OnlinePanelDestroy();
  void SetOnlineStatusLine(const QString& AText, std::uint32_t AColor);
  void OnlineStatusLineRefresh();
  void AnafReadDone(int AGeneration, bool ABusy, const TFiscalOperationResult& AResult,
                    const TFiscalAnafTransmission& AInfo);
  IOnlinePanelLink& OnlineLink() const;
  void InitOnlinePanel();
  // Keeps the device's alert box clear of the two panels below it.
  void ArrangeStatusColumnPanels();
  int FAlertTop = 0;  // where the alert box was built
  // Set once the destruction begins; the queue's thread reads it.
  std::atomic<bool> FOnlineDestroying{false};
  // Counts new connections, so that a read begun before one is not shown.
  int FAnafGeneration = 0;
  bool FAnafReading = false;
  QDateTime FAnafLastCheck;    // invalid: read at the next opportunity
  QDateTime FAnafLastWarning;  // invalid: never warned
  TFiscalAnafTransmission FAnafInfo;
  // VAT rates, departments and the device settings page.
  void BuildCashRegisterSettingsPage();
  void BuildVatBox();
  void BuildDepartmentsGrid();
  void BuildDeviceSettingsBox();
  // The layout controls, in their order, and the layout they show.
  QList<QWidget*> LayoutControls() const;
  void SetLayoutControlsEnabled(bool AEnabled);
  TFiscalReceiptLayout LayoutFromControls() const;
  void UpdateLayoutApplyState();
  // The Daisy logo height stored for the current serial number (0: none).
  int StoredLogoHeight() const;
  // The device object for background work; null with the reason in
  // AFailure when none can be made.
  IFiscalDevicePtr DeviceForWork(const QString& AOperation, TFiscalOperationResult& AFailure);
  // Self-update and the takeover of an older driver's settings.
  void BuildUpdateStrip();
  // The update strip ends left of the title strip's buttons.
  void PlaceUpdateStrip();
  void ShowUpdateStrip(bool AVisible);
  void ShowUpdateFailure(const QString& AMessage);
  void SetUpdateLabelText(const QString& AText);
  qreal FUpdateLabelPointSize = 0;
  void RunLegacyMigrationAtCreation();
  std::shared_ptr<THttpDownloadProgress> FUpdateProgress;
};
