#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>

#include <chrono>
#include <clocale>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_settings.h"
#include "app/services/u_vornak_online_link.h"
#include "app/ui/main_form.h"
#include "app/ui/start_with_windows.h"
#include "app/ui/tray_helper.h"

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
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint), FServices(std::move(AServices)) {
  RegisterApplicationMainForm(this);
  FArguments = FServices.Arguments ? *FServices.Arguments : QCoreApplication::arguments().mid(1);

  BuildStructure();

  // Numbers and dates are formatted the program's way from the start.
  ApplyDateFormat();
  ApplyDateFormat();

  // The first navigation item is selected; the status column is empty until
  // the first device result.
  MainMenuListBox->setCurrentRow(0);
  TabStatus->setCurrentWidget(TabNothing);
  ScanThread = nullptr;
  FToDoAfterDriverStop = ToDoNothing;
  DriverStoppedManualy = false;

  // The navigation pane starts collapsed.
  CloseNavigationPane();

  // The notification-area icon, with the window's caption as its tip.
  Tray = new TTrayHelper(this);
  Tray->SetTrayAvailability(FServices.TrayAvailable);
  Tray->Install(this, windowTitle());

  FPrinterIsBusy = false;
  FWeAreInError = true;
  FWeAreInCheckingNewVersion = false;
  FLastSeenZ = -1;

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
  // The online link's address and signing key come from the settings.
  TVornakOnlineLink::ConfigureFromSettings();

  ApplyResidentStart();

  {
    const QSignalBlocker blocker(CheckStartWithWindows);
    CheckStartWithWindows->setChecked(IsStartWithWindowsEnabled());
  }
}

TForm1::~TForm1() {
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

void TForm1::ApplyResidentStart() {
  for (const QString& argument : FArguments) {
    if (argument.compare(QLatin1String("AUTO_START_REZIDENT"), Qt::CaseInsensitive) != 0) continue;
    if (!IsConnectionConfigured()) continue;
    ShouldBeShown = false;
    Tray->ToTray();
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

void TForm1::PumpMessages() {
  if (FServices.Pump)
    FServices.Pump();
  else
    ::PumpMessages();
}

std::int64_t TForm1::NowMs() const {
  if (FServices.NowMs) return FServices.NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TCashRegisterLock& TForm1::DeviceLock() const {
  return FServices.DeviceLock ? *FServices.DeviceLock : GlobalCashRegisterLock();
}
