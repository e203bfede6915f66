#pragma once
// The two HTTP listeners the main window owns, as it uses them: the local
// HTTP API and the legacy card-payment interface (VornakCard). Both are made
// through factories the window holds, so that tests record what the window
// does with them; the program's factories give the real servers.
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/intake/scan_sinks.h"
#include "app/services/http_api/u_vornak_http_server.h"

#include <QString>

#include <functional>
#include <memory>

class IVornakHttpApi {
 public:
  virtual ~IVornakHttpApi() = default;
  // Listens on AHost and APort; false with the reason.
  virtual bool Start(const QString& AHost, int APort, QString& AError) = 0;
  virtual void Stop() = 0;
  // Whether its stop left request threads in calls that never returned
  // (a folder on a share that stopped answering): it is then never freed.
  virtual bool LeftBusy() const { return false; }
  virtual bool IsActive() const = 0;
  virtual QString Host() const = 0;
  virtual int Port() const = 0;
  // The driver's state and the device it belongs to.
  virtual void SetState(const TVornakApiState& AState, IFiscalDevicePtr ADevice) = 0;
  // How "/api/v1/processing/start" and "stop" reach the window.
  virtual void SetProcessingControl(TVornakProcessingControl AControl) = 0;
  // The scan folder's look its routes read (before Start).
  virtual void SetScanFolderLook(TScanFolderLookPtr) {}
};

class IVornakCardApi {
 public:
  virtual ~IVornakCardApi() = default;
  virtual bool Start(const QString& AHost, int APort, QString& AError) = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
  virtual QString Host() const = 0;
  virtual int Port() const = 0;
};

// Make a server with its log procedure; a factory may give none.
using TVornakHttpApiFactory = std::function<std::unique_ptr<IVornakHttpApi>(TLogProc AOnLog)>;
using TVornakCardApiFactory =
    std::function<std::unique_ptr<IVornakCardApi>(TLegacyCardLogProc AOnLog)>;

// The local HTTP API of the program (TVornakHttpServer).
TVornakHttpApiFactory DefaultHttpApiFactory();
// The legacy card-payment interface (TBankPosVornakCardServer).
TVornakCardApiFactory DefaultCardApiFactory();
