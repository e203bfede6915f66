#pragma once
// What the main window's online panel reaches besides its own controls: the
// online link (its state, its upload and its listeners) and the online
// services window. The program hands the real ones to the window; tests put
// doubles in their place whose state and events they set themselves.
//
// Main thread only.
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/online/u_vornak_online_link.h"

#include <QString>

#include <memory>

// The online link as the panel uses it. The program's own forwards every
// call to TVornakOnlineLink; its events arrive on the main thread.
class IOnlinePanelLink {
 public:
  virtual ~IOnlinePanelLink() = default;

  virtual TVornakCloudStatus GetCloudStatus() = 0;
  virtual TVornakOnlineLinkState LinkState() = 0;
  virtual TVornakOnlineLinkError LastLinkError() = 0;
  virtual TVornakUploadState UploadState() = 0;
  virtual QString UploadMessage() = 0;
  virtual int UploadTotalCount() = 0;
  virtual bool UploadAllSynced() = 0;
  virtual bool UploadActivityRunning() = 0;
  // Whether the link has its address and signing key.
  virtual bool IsConfigured() = 0;

  // Registering the same owner again replaces its handlers.
  virtual void RegisterListener(const TVornakOnlineLinkListener& AListener) = 0;
  virtual void UnregisterListener(const void* AOwner) = 0;
  virtual void SetDevice(const QString& ASerialNumber, TFiscalDeviceKind AKind) = 0;
  virtual void Cancel() = 0;
  virtual void RefreshStatus() = 0;
};

// The program's online link (TVornakOnlineLink).
std::shared_ptr<IOnlinePanelLink> ProgramOnlinePanelLink();

// The online services window as the panel opens it: the device it shows,
// then a modal show over the dimmed main window.
class IOnlineServicesWindow {
 public:
  virtual ~IOnlineServicesWindow() = default;
  virtual void SetFiscalDevice(IFiscalDevicePtr ADevice) = 0;
  // Shows the window with ShowModalDimmed and returns its modal result.
  virtual int ShowModalDimmed() = 0;
};

// The program's online services window: made at the first call (after the
// main window, like the program's other windows), the same one after that.
IOnlineServicesWindow* ProgramOnlineServicesWindow();
// Frees the window at the program's end.
void FreeOnlineServicesWindow();
