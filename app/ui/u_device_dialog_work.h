#pragma once
// How the device dialogs (the logo and footer editors) do their device
// work: a task off the main thread waits for the device lock, runs the
// device calls, turns an escaping error into a failed result with its
// message, gives the lock back and queues its completion to the main
// thread without waiting. A completion that arrives after its dialog has
// gone does nothing.
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"

#include <QString>

#include <functional>

class QObject;

// What the dialogs run their work with; empty members get the defaults.
struct TDeviceDialogServices {
  // Runs work off the main thread (default: the application's thread pool).
  std::function<void(std::function<void()>)> RunTask;
  // The device lock the work waits for (default: the global one).
  TCashRegisterLock* DeviceLock = nullptr;
};

// AServices with every empty member set to its default.
TDeviceDialogServices WithDefaultDialogServices(TDeviceDialogServices AServices);

// Where a dialog reports what it did: the text and whether it is an error.
using TDialogLogProc = std::function<void(const QString& AText, bool AIsError)>;

// Runs AWork through AServices.RunTask inside the device lock; an error
// escaping it becomes a failed result of AOperation. ADone gets the result
// on the main thread, unless AGuard has been destroyed by then.
void RunDeviceDialogWork(const TDeviceDialogServices& AServices, QObject* AGuard,
                         const QString& AOperation, std::function<TFiscalOperationResult()> AWork,
                         std::function<void(const TFiscalOperationResult&)> ADone);
