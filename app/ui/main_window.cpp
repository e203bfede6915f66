#include "app/ui/main_window.h"

#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <clocale>

#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "app/devices/datecs/datecs_serial_transport.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_outbox_thread.h"
#include "app/services/online/u_vornak_online_link.h"
#include "app/ui/answering_folder_picker.h"
#include "app/ui/scan_thread_host.h"
#include "app/widgets/main_form.h"
#include "app/widgets/u_question_form.h"
#include "app/ui/start_with_windows.h"
#include "app/ui/tray_helper.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "app/ui/u_toast_notifier.h"

namespace {

// The e-mail sender threads the window started. They end with the process
// and are never freed; this list keeps them reachable until then.
std::vector<TEmailSenderThread*>& MailThreadsOfTheProcess() {
  static auto* threads = new std::vector<TEmailSenderThread*>();
  return *threads;
}

// The services with the program's own in place of those not given.
TMainWindowServices MainWindowServicesWithDefaults(TMainWindowServices AServices) {
  TMainWindowServices& s = AServices;
  if (!s.NowMs)
    s.NowMs = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  if (!s.Pump) s.Pump = [] { ::PumpMessages(); };
  if (!s.DeviceLock) s.DeviceLock = &GlobalCashRegisterLock();
  if (!s.MeasureText)
    s.MeasureText = [](const QString& AText, const QFont& AFont, int AWidth) {
      return MeasureWrappedTextHeight(AText, AFont, AWidth, 10000);
    };
  if (!s.CreateDevice) s.CreateDevice = DefaultFiscalDeviceFactory();
  if (!s.RunTask)
    s.RunTask = [](std::function<void()> ATask) { QThreadPool::globalInstance()->start(std::move(ATask)); };
  if (!s.ComPorts) s.ComPorts = [] { return CreateComPortList(); };
  if (!s.Ask) s.Ask = [](const QString& ATitle, const QString& AText) { return TFQuestionForm::Ask(ATitle, AText); };
  if (!s.ScanFolderLook) s.ScanFolderLook = std::make_shared<TScanFolderLook>();
  if (!s.CreateScanThread) s.CreateScanThread = DefaultScanThreadFactory(s.ScanFolderLook);
  if (!s.RestartWait) s.RestartWait = [](int AMs) { QThread::msleep(static_cast<unsigned long>(AMs)); };
  if (!s.FolderPicker) s.FolderPicker = AnsweringFolderPicker();
  if (!s.CreateHttpApi) s.CreateHttpApi = DefaultHttpApiFactory();
  if (!s.CreateCardApi) s.CreateCardApi = DefaultCardApiFactory();
  if (!s.Now) s.Now = [] { return QDateTime::currentDateTime(); };
  if (!s.Inform)
    s.Inform = [](const QString& ATitle, const QString& AText, double AFontSize) {
      TFQuestionForm::Inform(ATitle, AText, AFontSize);
    };
  if (!s.CashDialog) s.CashDialog = [] { return F_Numeric_input_form(); };
  return AServices;
}

}  // namespace

void PumpMessages() {
  // The timer only bounds the wait: a queued call or any other event ends
  // it sooner.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(50);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

TForm1::TForm1(TMainWindowServices AServices, QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint), FServices(MainWindowServicesWithDefaults(std::move(AServices))) {
  RegisterApplicationMainForm(this);
  FArguments = FServices.Arguments ? *FServices.Arguments : QCoreApplication::arguments().mid(1);

  BuildStructure();
  BuildBankPosPage();
  InitAutomation();

  // The history's title opens the whole event log.
  Label20->setCursor(Qt::PointingHandCursor);
  Label20->setToolTip(QStringLiteral("Deschide jurnalul aplicației (toate evenimentele, cu filtre)"));

  // Numbers and dates are formatted the program's way from the start.
  ApplyDateFormat();

  // The report choices, yesterday's dates and the report kinds' hint.
  InitReportsPage();

  // The first navigation item is selected; the status column is empty until
  // the first device result.
  MainMenuListBox->setCurrentRow(0);
  TabStatus->setCurrentWidget(TabNothing);

  // The navigation pane starts collapsed.
  CloseNavigationPane();

  // The notification-area icon, with the window's caption as its tip, and
  // its menu's processing entries doing what the start/stop button does.
  Tray = new TTrayHelper(this);
  Tray->IsProcessing = [this] { return GetDriverStarted(); };
  Tray->OnStartProcessing = [this] {
    if (!GetDriverStarted()) StartProcessingOnRequest();
  };
  Tray->OnStopProcessing = [this] {
    if (GetDriverStarted()) ButtonStartStopDriverClick();
  };
  Tray->SetTrayAvailability(FServices.TrayAvailable);
  Tray->Install(this, windowTitle());
  // The title strip offers the icon's menu while there is no notification
  // area, also when one comes or goes later.
  connect(Tray, &TTrayHelper::TrayAvailabilityChanged, this, [this] { UpdateWindowMenu(); });
  UpdateWindowMenu();

  // Toasts appear as cards in this window while it is active.
  TToastNotifier::SetHostForm(this);

  // In error until the first good status: the items that need a device
  // start disabled.
  UpdateNavigationItems();

  // The Datecs transport's busy reports go to the history.
  DatecsBusyNotifier::Set(DatecsBusyProc());

  // An older driver's settings, taken over once before they are loaded.
  RunLegacyMigrationAtCreation();

  // "settings.ini" into the settings store. Reading writes the file back
  // with every default; a folder that cannot be written must not keep the
  // window from opening, so the failure is logged and the defaults stay.
  try {
    LoadSettings();
  } catch (const std::exception& e) {
    AppLog(QStringLiteral("Setari"),
           QStringLiteral("Fisierul settings.ini nu a putut fi citit: ") + QString::fromUtf8(e.what()),
           acGeneral, alError);
  }
  // A fresh install has no scan folder yet: the default one is made here.
  EnsureDefaultScanFolder();
  // The scan folder as the settings name it, looked at from now on.
  FServices.ScanFolderLook->LookNow();
  TimerScanFolderLook->start();
  // The online link's address and signing key come from the settings.
  TVornakOnlineLink::ConfigureFromSettings();
  // The validator's update runs in the background.
  StartValidatorUpdate();

  LoadSettingsIntoControls();
  FillRecipientsGrid();

  // Connect with the stored settings; without them the program offers
  // nothing but the connection editor.
  if (IsConnectionConfigured()) {
    InitCommunicationWithCurrentSettings(true);
  } else {
    Button1->hide();
    MainMenuListBox->hide();
    ShowConnectionEditor();
  }

  SetDriverStarted(false);
  ApplyResidentStart();
  AnnounceRefusedScanFolder();

  {
    const QSignalBlocker blocker(CheckStartWithWindows);
    CheckStartWithWindows->setChecked(IsStartWithWindowsEnabled());
  }

  SetVatEditMode(false);
  SetDepartmentEditMode(false);
  InitOnlinePanel();
  CreateOnlineFileQueue();
  StartMailThread();
  StartHttpApi();
  // The card terminals; the count starts or stops the legacy card-payment
  // interface.
  FBankPosView->Refresh(0);
}

void TForm1::StartMailThread() {
  try {
    if (FServices.CreateMailThread) {
      MailThread = FServices.CreateMailThread();
    } else {
      EnsureMailFolders();
      MailThread = new TEmailSenderThread();
      MailThreadsOfTheProcess().push_back(MailThread);
    }
    if (MailThread) MailThread->Start();
  } catch (const std::exception& e) {
    MailThread = nullptr;
    AddHistoryLine(QStringLiteral("MailThread:") + QString::fromUtf8(e.what()), TLogLevel::llError);
  }
}

TForm1::~TForm1() {
  OnlinePanelDestroy();
  // The listeners go first, each field cleared before its object.
  std::unique_ptr<IVornakHttpApi> httpApi = std::move(FHttpApi);
  // One whose request threads still wait in calls that never returned is
  // theirs to the end of the process, which is at hand.
  if (httpApi && httpApi->LeftBusy()) static_cast<void>(httpApi.release());
  httpApi.reset();
  std::unique_ptr<IVornakCardApi> cardApi = std::move(FBankPosVornakCardApi);
  cardApi.reset();
  // The scan thread has ended in the closing sequence; a window freed
  // without it (tests) stops it after the receipt in progress.
  ScanThread = nullptr;
  FScanThreadHost.reset();
  // The e-mail sender ends with the process; it is only told to stop.
  if (MailThread) MailThread->Terminate();
  if (TInFormToastHost* host = TToastNotifier::Host(); host && host->Form() == this)
    TToastNotifier::SetHostForm(nullptr);
  delete Tray;
  Tray = nullptr;
  UnregisterApplicationMainForm(this);
}

bool TForm1::CanShow() {
  const bool result = ShouldBeShown;
  ShouldBeShown = true;
  return result;
}

void TForm1::setVisible(bool AVisible) {
  if (AVisible && !isVisible() && !CanShow()) return;
  QWidget::setVisible(AVisible);
}

void TForm1::showEvent(QShowEvent* AEvent) {
  ApplyFormShadow(this);
  UpdateWindowMenu();
  UpdateStartStopButton();
  StartVersionCheck();
  QWidget::showEvent(AEvent);
}

void TForm1::ApplyResidentStart() {
  for (const QString& argument : FArguments) {
    if (argument.compare(QLatin1String("AUTO_START_REZIDENT"), Qt::CaseInsensitive) != 0) continue;
    if (!IsConnectionConfigured()) continue;
    // The window's first showing is refused: it stays in the notification
    // area. A desktop without one shows it minimised instead, within reach
    // (it goes to the notification area once one appears).
    if (Tray->TrayAvailable()) ShouldBeShown = false;
    Tray->ToTray();
    // At logon the scan folder's share may come later, or not answer yet:
    // processing waits for it.
    SetDriverStarted(true, true);
  }
}

void TForm1::ShowConnectionEditor() { ShowPage(TabConfigureConnection); }

void TForm1::ApplyDateFormat() {
  // QApplication sets the C library's locale from the environment, which
  // under a Romanian locale gives C functions (and the driver library) a
  // decimal comma. Switched back once, on the main thread, before any
  // worker formats numbers: setlocale is not safe while other threads use
  // the locale.
  static bool numericLocaleSet = false;
  if (!numericLocaleSet) {
    std::setlocale(LC_NUMERIC, "C");
    numericLocaleSet = true;
  }
  QLocale::setDefault(QLocale::c());
}

void TForm1::PumpMessages() { FServices.Pump(); }

std::int64_t TForm1::NowMs() const { return FServices.NowMs(); }

TCashRegisterLock& TForm1::DeviceLock() const { return *FServices.DeviceLock; }
