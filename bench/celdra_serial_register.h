#pragma once
// The Celdra device object over the built driver library and the library
// world's device on a pseudo-terminal, with its fiscal receipt commands and
// its basic information read, for benchmarks of the receipt road.
// CELDRA32_LIBRARY_PATH is the built library's path.
#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace benchceldra {

// AOnOpen runs as the device receives the command that opens a receipt
// ('0'); an answer it gives replaces the device's own. Null when the device
// cannot be reached.
inline IFiscalDevicePtr SerialCeldraDevice(std::function<std::optional<testsupport::Reply>()> AOnOpen) {
  testsupport::CeldraLibraryWorld& world = testsupport::World();
  testsupport::AddFiscalReceiptCommands(world.serial);
  const testsupport::CeldraHandler open =
      world.serial.withDevice([](testsupport::CeldraDevice& d) { return d.handler('0'); });
  world.serial.setHandler('0', [open, AOnOpen](const testsupport::CeldraFrame& f,
                                               testsupport::CeldraDeviceState& s) {
    if (std::optional<testsupport::Reply> reply = AOnOpen()) return *reply;
    return open(f, s);
  });
  QString error;
  if (!TCeldraCashRegister::SetConnection(QString::fromStdString(world.serial.portPath()),
                                          QStringLiteral("115200"), error))
    return IFiscalDevicePtr();
  auto celdra = std::make_shared<TCeldraFiscalDevice>();
  TFiscalBasicInfo info;
  if (!celdra->RefreshBasicInfo(info).Success) return IFiscalDevicePtr();
  return IFiscalDevicePtr(celdra);
}

}  // namespace benchceldra
