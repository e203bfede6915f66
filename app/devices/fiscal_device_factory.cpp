#include "app/devices/fiscal_device_factory.h"

#include <memory>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/program_exceptions.h"

IFiscalDevicePtr CreateFiscalDevice(TFiscalDeviceKind AKind) {
  switch (AKind) {
    case TFiscalDeviceKind::fdkCeldra:
      return std::make_shared<TCeldraFiscalDevice>();
    case TFiscalDeviceKind::fdkDaisy:
      return std::make_shared<TDaisyFiscalDevice>();
    case TFiscalDeviceKind::fdkDatecs:
      return std::make_shared<TDatecsFiscalDevice>();
  }
  throw ENotSupportedException(QStringLiteral("Unsupported fiscal device kind."));
}
