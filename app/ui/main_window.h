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
//   main_window_closing.cpp     the close query and the closing sequence
//   main_window_settings.cpp    the settings page's handlers
// Each control, page and timer carries its member name as objectName;
// navigation items carry theirs as item data (Qt::UserRole).
//
// Everything here runs on the main thread.
#include "app/foundation/u_criticals.h"
#include "app/services/scan_sinks.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class TFolderScanThread;
class TTrayHelper;

// What follows the end of the folder-scan thread.
enum TToDoAfterDriverStop { ToDoNothing, ToDoAutoDetect, ToDoApplicationExit };

// Runs the calls queued for the main thread, waiting at most 50 ms for one,
// then the pending window events.
void PumpMessages();

// What the window works with besides the settings store. Every member has a
// default; tests replace them.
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
};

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

  // Timer intervals.
  static constexpr int RefreshStatusIntervalMs = 1000;
  static constexpr int CheckDocumentsIntervalMs = 30000;
  static constexpr int VornakOnlineIntervalMs = 5000;

  // Waits of the closing sequence and of the device-access suspension.
  static constexpr std::int64_t ExitRestoreAfterMs = 2000;
  static constexpr std::int64_t ExitBackgroundWaitMs = 30000;
  static constexpr std::int64_t ExitLockWaitMs = 10000;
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

  // Navigation and the title strip.
  void MainMenuListBoxItemClick(QListWidgetItem* AItem);
  void Button1Click();
  bool NavigationPaneOpen() const { return FPaneOpen; }
  void CloseApplicationButtonClick();
  QListWidgetItem* NavigationItem(const QString& AName) const;
  QWidget* ActivePage() const;

  // The settings page.
  void CheckStartWithWindowsChange();

  // Controls.
  QFrame* TitleRectangle = nullptr;
  QLabel* TitleLabel = nullptr;
  QToolButton* CloseApplicationButton = nullptr;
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
  QStackedWidget* TabStatus = nullptr;
  QWidget* TabComActiva = nullptr;
  QWidget* TabComEroare = nullptr;
  QWidget* TabNothing = nullptr;
  QFrame* BusyRect = nullptr;
  QFrame* BusyPanel = nullptr;
  QLabel* BusyLabel = nullptr;
  QPushButton* BusyCancel = nullptr;
  QCheckBox* CheckStartWithWindows = nullptr;
  QTimer* TimerRefreshStatus = nullptr;
  QTimer* Timer_Check_Documents = nullptr;
  QTimer* TimerVornakOnline = nullptr;
  TTrayHelper* Tray = nullptr;

  // Fields, with their initial values; the issue that builds a field's
  // owner uses it.
  bool FOnlineHidden = false;
  bool Fisdriverstarted = false;
  bool FWeAreInError = true;  // until the first good status
  bool FFiscalized = false;
  bool FWeAreCheckingForNewZReports = false;
  int FLastSeenZ = -1;
  bool FWeAreCheckingIfWeNeedToSendXML = false;
  bool FWeAreInCheckingNewVersion = false;
  bool FPrinterIsBusy = false;
  TFolderScanThread* ScanThread = nullptr;
  TToDoAfterDriverStop FToDoAfterDriverStop = ToDoNothing;
  bool DriverStoppedManualy = false;
  bool FInterfaceReportRunning = false;
  bool FExitRequested = false;
  bool FExitReady = false;
  // False refuses the next showing of the window (the resident start).
  bool ShouldBeShown = true;

 protected:
  // The close query: every close request runs the closing sequence.
  void closeEvent(QCloseEvent* AEvent) override;
  // Moving the borderless window by its title strip.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // Structure (main_window_build.cpp).
  void BuildStructure();
  void BuildTitleStrip();
  void BuildNavigationPane();
  void BuildPages();
  void BuildStatusColumn();
  void BuildSettingsPage();
  void BuildBusyOverlay();
  void BuildTimers();
  QListWidgetItem* AddNavigationItem(const QString& AName, const QString& AText);

  // Creation steps (main_window.cpp).
  void ApplyResidentStart();

  // Navigation pane (main_window_navigation.cpp).
  void OpenNavigationPane();
  void CloseNavigationPane();
  void MainMultiViewStartShowing();
  void MainMultiViewStartHiding();
  void ShowPage(QWidget* APage);
  void SelectNavigationItemOfActivePage();
  void TitleRectangleMouseDown();

  void ShowToast(const QString& ATitle, const QString& AText, int ASeverity, int AAutoCloseMs);
  bool LocalEJBatchInFlight() const;
  std::int64_t NowMs() const;
  TCashRegisterLock& DeviceLock() const;

  TMainWindowServices FServices;
  QStringList FArguments;
  bool FPaneOpen = false;
};
