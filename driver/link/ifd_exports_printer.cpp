// The IFD exports of the non-fiscal receipt and printer commands, each one
// FiscalDevice method inside the common export frame.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

extern "C" {

CELDRA_API bool IFD66(double operatorNumber, const char16_t* password, uint32_t printType,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD66">(
      [&](FiscalDevice& device) {
        return device.IFD66(operatorNumber, WideText(password), static_cast<OptionNonFiscalPrintType>(printType));
      },
      message);
}

CELDRA_API bool IFD30(const char** message) noexcept {
  return executeFiscalOperation<"IFD30">([](FiscalDevice& device) { return device.IFD30(); }, message);
}

CELDRA_API bool IFD50(const char16_t* text, const char** message) noexcept {
  return executeFiscalOperation<"IFD50">([&](FiscalDevice& device) { return device.IFD50(WideText(text)); }, message);
}

CELDRA_API bool IFD35(uint32_t codeType, double length, const char16_t* data, const char** message) noexcept {
  return executeFiscalOperation<"IFD35">(
      [&](FiscalDevice& device) { return device.IFD35(static_cast<OptionCodeType>(codeType), length, WideText(data)); },
      message);
}

CELDRA_API bool IFD16(double operatorNumber, const char16_t* password, double amount, const char16_t* text,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD16">(
      [&](FiscalDevice& device) { return device.IFD16(operatorNumber, WideText(password), amount, WideText(text)); },
      message);
}

CELDRA_API bool IFD8(const char** message) noexcept {
  return executeFiscalOperation<"IFD8">([](FiscalDevice& device) { return device.IFD8(); }, message);
}

CELDRA_API bool IFD32(const char** message) noexcept {
  return executeFiscalOperation<"IFD32">([](FiscalDevice& device) { return device.IFD32(); }, message);
}

CELDRA_API bool IFD59(const char** message) noexcept {
  return executeFiscalOperation<"IFD59">([](FiscalDevice& device) { return device.IFD59(); }, message);
}

}  // extern "C"
