#include "driver/tcp/tcp_readiness_wait.h"

#include "driver/link/cfg.h"
#include "driver/link/fiscal_device.h"
#include "driver/tcp/lan_settings.h"

namespace tcp {
namespace {

constexpr StatusPing kWaitingForPassword = 'P';
constexpr StatusPing kOtherConnection = 0x60;

bool Fail(FiscalDevice& device, const char* text) {
  device.ReportError(text);
  return false;
}

bool FailWithStatus(FiscalDevice& device, StatusPing status) {
  device.GetPingCodeDescription(status);
  return false;
}

}  // namespace

bool WaitForDeviceReady(FiscalDevice& device) {
  CommandEngine& engine = device.engine();
  device.ReportError("");
  // Limits are reached with >=: the busy limit is only looked at on busy
  // answers, so a device alternating busy and silence can step past it.
  int pings = 0;       // ping rounds completed
  int unanswered = 0;  // pings that failed other than by code 8, since the last busy answer
  int lanBusy = 0;     // 'P' and 0x60 answers over TCP
  for (;;) {
    const int type = CFG::CONNECTION_TYPE.get();
    const bool overTcp = type == CONNECTION_WIFI || type == CONNECTION_LAN;
    StatusPing status = 0;
    const int code = device.Ping(status);
    if (code == CommandEngine::kSuccess) {
      if (status == FiscalDevice::kStatusReady) return true;
      const bool tcpBusy = status == kWaitingForPassword || status == kOtherConnection;
      if (status != FiscalDevice::kStatusBusy && !(tcpBusy && overTcp)) return FailWithStatus(device, status);
      if (tcpBusy) ++lanBusy;
      if (pings >= CFG::PING_MAX_RETRY.get()) return FailWithStatus(device, status);
      unanswered = 0;
      if (lanBusy >= CFG::PING_MAX_RETRY_LAN_BUSY.get()) return FailWithStatus(device, status);
    } else if (code == CommandEngine::kConnectFailed) {
      std::string text = engine.getExceptionString();
      const int now = CFG::CONNECTION_TYPE.get();
      if (now == CONNECTION_BLUETOOTH || now > CONNECTION_LAN) text += "Verificati daca casa este pornita!";
      device.ReportError(text);
      return false;
    } else {
      ++unanswered;
      switch (CFG::CONNECTION_TYPE.get()) {
        case CONNECTION_SERIAL:
          engine.disconnectDevice();
          if (!engine.isDeviceAvailable()) return Fail(device, engine.getExceptionString());
          if (unanswered == CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.get()) {
            return Fail(device, "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
          }
          break;
        case CONNECTION_BLUETOOTH:
          if (engine.isDeviceAvailable()) {
            if (unanswered == CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.get()) {
              return Fail(device,
                          "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa este in REG "
                          "OPER!");
            }
          } else {
            engine.disconnectDevice();
            if (unanswered == CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.get()) {
              return Fail(device, "Nu se poate comunica prin Bluetooth cu casa de marcat. Conexiunea este instabila!");
            }
          }
          break;
        case CONNECTION_WIFI:
        case CONNECTION_LAN:
          engine.disconnectDevice();
          if (!engine.isDeviceAvailable()) return Fail(device, engine.getExceptionString());
          if (unanswered == CFG::PING_MAX_RETRY_NO_ANSWER_LAN.get()) {
            return Fail(device, "Nu se poate comunica prin TCP/IP cu casa de marcat. Conexiunea este instabila!");
          }
          break;
        default:
          return Fail(device,
                      "Mod indisponibil.Se poate comunica cu casa de marcat doar prin Bluetooth, Serial si TCP/IP!");
      }
    }
    const int interval = CFG::PING_INTERVAL.get();
    if (interval > 0) device.PauseBetweenPings(interval);
    ++pings;
  }
}

}  // namespace tcp
