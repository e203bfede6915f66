#pragma once
// The main window's device factory until the program's own factory of all
// three families lands: kind 0 gives the Celdra device object; a kind
// whose driver is not part of the program yet raises "Unsupported fiscal
// device kind.".
//
// And how work run off the main thread reports a raised error: a failed
// result whose ErrorCode is the error type's fixed name ("Exception" for
// any other error) and whose ErrorMessage is its message.
#include "app/foundation/fiscal_device_intf.h"

#include <exception>
#include <functional>

using TFiscalDeviceFactory = std::function<IFiscalDevicePtr(TFiscalDeviceKind AKind)>;

TFiscalDeviceFactory DefaultFiscalDeviceFactory();

TFiscalOperationResult FiscalResultFromTaskError(const QString& AOperation, std::exception_ptr AError);
