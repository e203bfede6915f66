#include "app/ui/u_device_dialog_work.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <mutex>
#include <utility>

#include "app/foundation/u_main_thread.h"

TDeviceDialogServices WithDefaultDialogServices(TDeviceDialogServices AServices) {
  if (!AServices.RunTask)
    AServices.RunTask = [](std::function<void()> ATask) {
      QThreadPool::globalInstance()->start(std::move(ATask));
    };
  if (!AServices.DeviceLock) AServices.DeviceLock = &GlobalCashRegisterLock();
  return AServices;
}

void RunDeviceDialogWork(const TDeviceDialogServices& AServices, QObject* AGuard,
                         const QString& AOperation, std::function<TFiscalOperationResult()> AWork,
                         std::function<void(const TFiscalOperationResult&)> ADone) {
  const TDeviceDialogServices services = WithDefaultDialogServices(AServices);
  QPointer<QObject> guard(AGuard);
  TCashRegisterLock* lock = services.DeviceLock;
  services.RunTask([guard, lock, AOperation, work = std::move(AWork), done = std::move(ADone)] {
    TFiscalOperationResult result;
    {
      std::lock_guard hold(*lock);
      try {
        result = work();
      } catch (...) {
        result = FiscalResultFromException(AOperation, std::current_exception());
      }
    }
    QueueToMainThread([guard, result, done] {
      if (guard) done(result);
    });
  });
}
