#pragma once
// The one place where the program picks the device class for a device kind.
#include "app/foundation/fiscal_device_intf.h"

// A new device object of that kind behind the device interface; each call
// makes a fresh object. A kind without a driver raises
// ENotSupportedException "Unsupported fiscal device kind.".
IFiscalDevicePtr CreateFiscalDevice(TFiscalDeviceKind AKind);
