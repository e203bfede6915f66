#include "app/devices/fiscal_device_factory.h"

#include <memory>

#include "app/devices/fiscal_device_celdra.h"
#include "app/devices/fiscal_device_daisy.h"
#include "app/foundation/program_exceptions.h"

IFiscalDevicePtr CreateFiscalDevice(TFiscalDeviceKind AKind) {
  switch (AKind) {
    case TFiscalDeviceKind::fdkCeldra:
      return std::make_shared<TCeldraFiscalDevice>();
    case TFiscalDeviceKind::fdkDaisy:
      return std::make_shared<TDaisyFiscalDevice>();
    case TFiscalDeviceKind::fdkDatecs:
      // The Datecs device class joins here when its driver is built; until
      // then the kind is refused like any other without a driver.
      break;
  }
  throw ENotSupportedException(QStringLiteral("Unsupported fiscal device kind."));
}
