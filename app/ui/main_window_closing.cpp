// The close query and the closing sequence.
#include "app/ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>

#include "app/foundation/u_app_logger.h"
#include "app/ui/scan_thread_host.h"
#include "app/ui/tray_helper.h"

void TForm1::closeEvent(QCloseEvent* AEvent) {
  if (!FExitReady) ExitApplication();
  if (FExitReady)
    AEvent->accept();
  else
    AEvent->ignore();
}

void TForm1::ExitApplication() {
  // A second request while closing does nothing.
  if (FExitRequested) return;
  FExitRequested = true;
  FExiting->store(true);

  // The local HTTP API takes no more requests.
  if (FHttpApi) FHttpApi->Stop();

  // Timers and background work stand aside from here on, for good.
  SuspendDeviceAccess();
  TimerRefreshStatus->stop();
  Timer_Check_Documents->stop();
  TimerVornakOnline->stop();
  TimerReconnect->stop();
  TimerScanFolderLook->stop();
  ShowBusyRectangle(QStringLiteral("Se finalizeaza operatiile cu casa de marcat..."), false);

  // The register's part of the receipt in progress is always finished; no
  // time limit (the register's own time-outs bound it). A thread away from
  // the register that does not end (it waits in a call that never returns:
  // a folder on a share that no longer answers, also while it writes the
  // answers of a receipt the journal already holds) holds nothing the
  // device or the journal need: the program ends without it.
  if (ScanThread) {
    ShowBusyRectangle(QStringLiteral("Se finalizeaza bonul in curs..."), false);
    TerminateScanThread(ToDoApplicationExit);
    const std::int64_t start = NowMs();
    std::int64_t lastAtDevice = start;
    // The thread's own way out (its journal saved, its end told) takes real
    // time, whatever the window's clock says: the wait is that long on both.
    using TRealClock = std::chrono::steady_clock;
    TRealClock::time_point lastAtDeviceReal = TRealClock::now();
    bool restored = false;
    while (ScanThread) {
      PumpMessages();
      if (!ScanThread) break;
      if (!restored && NowMs() - start > ExitRestoreAfterMs && !isVisible()) {
        restored = true;
        Tray->FromTray();
      }
      if (ScanThread->AtDevice()) {
        lastAtDevice = NowMs();
        lastAtDeviceReal = TRealClock::now();
        continue;
      }
      const bool inReceipt = ScanThread->InReceipt();
      const std::int64_t bound = inReceipt ? ExitScanAfterDeviceWaitMs : ExitScanOutsideReceiptWaitMs;
      if (NowMs() - lastAtDevice > bound && TRealClock::now() - lastAtDeviceReal > std::chrono::milliseconds(bound)) {
        AppLog(QStringLiteral("Iesire aplicatie"),
               inReceipt ? QStringLiteral("Scanarea bonurilor nu s-a oprit (asteapta sistemul de fisiere dupa "
                                          "dialogul cu casa de marcat; bonul in curs se incheie la pornirea "
                                          "urmatoare, din lista bonurilor trimise), iesire.")
                         : QStringLiteral("Scanarea bonurilor nu s-a oprit (asteapta sistemul de fisiere, nu un "
                                          "bon), iesire."),
               acGeneral, alWarning);
        ScanThread = nullptr;
        FScanLeftAtExit = true;
        TScanThreadHost::Abandon(std::move(FScanThreadHost));
      }
    }
  }

  if (DeviceBusyWithBackgroundWork()) {
    ShowBusyRectangle(QStringLiteral("Se asteapta operatiile in curs cu casa de marcat..."), false);
    const std::int64_t start = NowMs();
    while (DeviceBusyWithBackgroundWork() && NowMs() - start < ExitBackgroundWaitMs) PumpMessages();
    if (DeviceBusyWithBackgroundWork())
      AppLog(QStringLiteral("Iesire aplicatie"),
             QStringLiteral("Operatii in fundal neterminate dupa 30 s (Z/XML/raport/EJ), iesire."),
             acGeneral, alWarning);
  }

  // Once obtained, the device lock stays taken until the process ends, so
  // no other thread reaches the device any more.
  TCashRegisterLock& lock = DeviceLock();
  const std::int64_t start = NowMs();
  bool obtained = lock.TryAcquire();
  while (!obtained && NowMs() - start < ExitLockWaitMs) {
    PumpMessages();
    obtained = lock.TryAcquire();
  }
  if (!obtained)
    AppLog(QStringLiteral("Iesire aplicatie"),
           QStringLiteral("Casa de marcat inca ocupata dupa asteptare (FCrit), iesire."), acGeneral,
           alWarning);
  // Without the scan thread, which still holds the device: its port is
  // closed here, the register free for the next start.
  if (FScanLeftAtExit && obtained && FFiscalDevice) {
    try {
      FFiscalDevice->Disconnect();
    } catch (...) {
    }
  }

  FExitReady = true;
  QCoreApplication::exit(0);
}
