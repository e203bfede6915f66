#pragma once
// The export window as the main window's "Export XML" button reaches it:
// the device it exports from, then a modal show over the dimmed main
// window. The window itself belongs to the tax-export services; the
// program hands it to the main window through this interface, so that
// tests put a recording double in its place.
#include "app/foundation/fiscal_device_intf.h"

class IXmlExportWindow {
 public:
  virtual ~IXmlExportWindow() = default;
  // The device the next export reads (the window's FiscalDevice).
  virtual void SetFiscalDevice(IFiscalDevicePtr ADevice) = 0;
  // Shows the window with ShowModalDimmed and returns its modal result.
  virtual int ShowModalDimmed() = 0;
};

class TF_XML_Export;

// The program's export window: made at the first call (after the main
// window, like the program's other windows), the same one after that.
IXmlExportWindow* ProgramXmlExportWindow();
// The window behind it: null before the first call and after the end.
TF_XML_Export* ProgramXmlExportForm();
// Frees the window at the program's end.
void FreeXmlExportWindow();
