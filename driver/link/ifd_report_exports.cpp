// The IFD exports of the printed reports: daily (X or Z), department, the
// report of command 0x7F, special events, diagnostics, and the fiscal-memory
// reports by Z numbers or dates, with or without payments.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

extern "C" {

CELDRA_API bool IFD65(uint32_t zeroing, const char** message) noexcept {
  return executeFiscalOperation<"IFD65">(
      [&](FiscalDevice& device) { return device.IFD65(static_cast<OptionZeroing>(zeroing)); }, message);
}

CELDRA_API bool IFD36(uint32_t zeroing, const char** message) noexcept {
  return executeFiscalOperation<"IFD36">(
      [&](FiscalDevice& device) { return device.IFD36(static_cast<OptionZeroing>(zeroing)); }, message);
}

CELDRA_API bool IFD79(uint32_t zeroing, const char** message) noexcept {
  return executeFiscalOperation<"IFD79">(
      [&](FiscalDevice& device) { return device.IFD79(static_cast<OptionZeroing>(zeroing)); }, message);
}

CELDRA_API bool IFD5(const char** message) noexcept {
  return executeFiscalOperation<"IFD5">([](FiscalDevice& device) { return device.IFD5(); }, message);
}

CELDRA_API bool IFD57(const char** message) noexcept {
  return executeFiscalOperation<"IFD57">([](FiscalDevice& device) { return device.IFD57(); }, message);
}

CELDRA_API bool IFD86(double firstZ, double lastZ, const char** message) noexcept {
  return executeFiscalOperation<"IFD86">([&](FiscalDevice& device) { return device.IFD86(firstZ, lastZ); },
                                         message);
}

CELDRA_API bool IFD87(const char16_t* startDate, const char16_t* endDate, const char** message) noexcept {
  return executeFiscalOperation<"IFD87">(
      [&](FiscalDevice& device) { return device.IFD87(WideText(startDate), WideText(endDate)); }, message);
}

CELDRA_API bool IFD88(double firstZ, double lastZ, const char** message) noexcept {
  return executeFiscalOperation<"IFD88">([&](FiscalDevice& device) { return device.IFD88(firstZ, lastZ); },
                                         message);
}

CELDRA_API bool IFD89(const char16_t* startDate, const char16_t* endDate, const char** message) noexcept {
  return executeFiscalOperation<"IFD89">(
      [&](FiscalDevice& device) { return device.IFD89(WideText(startDate), WideText(endDate)); }, message);
}

CELDRA_API bool IFD90(double firstZ, double lastZ, const char** message) noexcept {
  return executeFiscalOperation<"IFD90">([&](FiscalDevice& device) { return device.IFD90(firstZ, lastZ); },
                                         message);
}

CELDRA_API bool IFD91(const char16_t* startDate, const char16_t* endDate, const char** message) noexcept {
  return executeFiscalOperation<"IFD91">(
      [&](FiscalDevice& device) { return device.IFD91(WideText(startDate), WideText(endDate)); }, message);
}

CELDRA_API bool IFD92(double firstZ, double lastZ, const char** message) noexcept {
  return executeFiscalOperation<"IFD92">([&](FiscalDevice& device) { return device.IFD92(firstZ, lastZ); },
                                         message);
}

CELDRA_API bool IFD93(const char16_t* startDate, const char16_t* endDate, const char** message) noexcept {
  return executeFiscalOperation<"IFD93">(
      [&](FiscalDevice& device) { return device.IFD93(WideText(startDate), WideText(endDate)); }, message);
}

}  // extern "C"
