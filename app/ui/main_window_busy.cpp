// The busy overlay, the device-access suspension and the toast shortcuts.
#include "app/ui/main_window.h"

#include "app/services/online/u_vornak_online_link.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Hides the overlay when it goes out of scope, also when the wait raises.
class TBusyOverlayGuard {
 public:
  explicit TBusyOverlayGuard(TForm1& AForm) : FForm(AForm) {}
  ~TBusyOverlayGuard() { FForm.HideBusyRectangle(); }
  TBusyOverlayGuard(const TBusyOverlayGuard&) = delete;
  TBusyOverlayGuard& operator=(const TBusyOverlayGuard&) = delete;

 private:
  TForm1& FForm;
};

}  // namespace

void TForm1::ShowBusyRectangle(const QString& ABusyText, bool AWithCanceButton) {
  BusyLabel->setText(ABusyText);
  BusyCancel->setVisible(AWithCanceButton);
  BusyCancel->setEnabled(AWithCanceButton);
  BusyRect->show();
  BusyRect->raise();
  // Painted now, before the caller goes on with its long operation.
  if (isVisible()) BusyRect->repaint();
}

void TForm1::HideBusyRectangle() { BusyRect->hide(); }

bool TForm1::LocalEJBatchInFlight() const { return TVornakOnlineLink::LocalEJBatchInFlight(); }

bool TForm1::DeviceBusyWithBackgroundWork() const {
  // A connection with the stored settings counts too: one that had not yet
  // had its turn must not connect a device object a test or detection has
  // since disconnected or replaced.
  return FWeAreCheckingForNewZReports || FWeAreCheckingIfWeNeedToSendXML ||
         FInterfaceReportRunning || LocalEJBatchInFlight() || FDeviceConnecting;
}

bool TForm1::SuspendDeviceAccessAndWait() {
  SuspendDeviceAccess();
  if (DeviceBusyWithBackgroundWork()) {
    ShowBusyRectangle(
        QStringLiteral("Se asteapta finalizarea operatiilor in curs cu casa de marcat..."), false);
    TBusyOverlayGuard overlay(*this);
    // The background work reports its end through calls queued to the main
    // thread, which the pumping runs.
    const std::int64_t start = NowMs();
    while (DeviceBusyWithBackgroundWork() && NowMs() - start < SuspendWaitMs) PumpMessages();
  }
  if (DeviceBusyWithBackgroundWork()) {
    ResumeDeviceAccess();
    ShowWarningToast(QStringLiteral("Casa ocupată"),
                     QStringLiteral("Casa de marcat este ocupată (raport Z, export XML sau "
                                    "sincronizare Vornak Online în curs). Încercați din nou în "
                                    "câteva momente."));
    return false;
  }
  return true;
}

void TForm1::ShowToast(const QString& ATitle, const QString& AText, int ASeverity,
                       int AAutoCloseMs) {
  if (FServices.Toasts) FServices.Toasts->Show(QString(), ATitle, AText, ASeverity, AAutoCloseMs);
}

void TForm1::ShowErrorToast(const QString& ATitle, const QString& AText) {
  ShowToast(ATitle, AText, 2, 0);
}

void TForm1::ShowWarningToast(const QString& ATitle, const QString& AText) {
  ShowToast(ATitle, AText, 1, 8000);
}
