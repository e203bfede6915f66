// The IFD exports of the link itself: IFD80 closes the link, IFD85 probes
// the device once. Both run inside the common frame, readiness wait first.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

extern "C" {

CELDRA_API bool IFD80(const char** message) noexcept {
  return executeFiscalOperation<"IFD80">([](FiscalDevice& device) { return device.IFD80(); }, message);
}

CELDRA_API bool IFD85(const char** message) noexcept {
  return executeFiscalOperation<"IFD85">([](FiscalDevice& device) { return device.IFD85(); }, message);
}

}  // extern "C"
