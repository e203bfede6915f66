// The IFD exports that program the device: parameters, header and footer
// lines, command 'H', payment names, VAT rates and departments.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

extern "C" {

CELDRA_API bool IFD2(double number, uint32_t printLogo, uint32_t autoOpenDrawer, uint32_t autoCut,
                     uint32_t externalDisplay, uint32_t enableCurrency, uint32_t usbHost,
                     const char** message) noexcept {
  return executeFiscalOperation<"IFD2">(
      [&](FiscalDevice& device) {
        return device.IFD2(number, static_cast<OptionPrintLogo>(printLogo),
                           static_cast<OptionAutoOpenDrawer>(autoOpenDrawer), static_cast<OptionAutoCut>(autoCut),
                           static_cast<OptionExternalDispManagement>(externalDisplay),
                           static_cast<OptionEnableCurrency>(enableCurrency), static_cast<OptionUSBHost>(usbHost));
      },
      message);
}

CELDRA_API bool IFD29(uint32_t line, const char16_t* text, const char** message) noexcept {
  return executeFiscalOperation<"IFD29">(
      [&](FiscalDevice& device) { return device.IFD29(static_cast<OptionHeaderLine>(line), WideText(text)); },
      message);
}

CELDRA_API bool IFD53(const char16_t* text, const char** message) noexcept {
  return executeFiscalOperation<"IFD53">([&](FiscalDevice& device) { return device.IFD53(WideText(text)); },
                                         message);
}

CELDRA_API bool IFD56(uint32_t payment, const char16_t* name, double* rate, const char** message) noexcept {
  return executeFiscalOperation<"IFD56">(
      [&](FiscalDevice& device) {
        return device.IFD56(static_cast<OptionPaymentNum>(payment), WideText(name), rate);
      },
      message);
}

CELDRA_API bool IFD58(uint32_t line, const char16_t* text, const char** message) noexcept {
  return executeFiscalOperation<"IFD58">(
      [&](FiscalDevice& device) { return device.IFD58(static_cast<OptionFooterLine>(line), WideText(text)); },
      message);
}

CELDRA_API bool IFD60(const char16_t* password, double rateA, double rateB, double rateC, double rateD,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD60">(
      [&](FiscalDevice& device) { return device.IFD60(WideText(password), rateA, rateB, rateC, rateD); }, message);
}

CELDRA_API bool IFD62(double department, const char16_t* name, uint32_t vatClass, double* price, uint32_t* priceKind,
                      double* category, const char16_t* trailingText, const char** message) noexcept {
  return executeFiscalOperation<"IFD62">(
      [&](FiscalDevice& device) {
        OptionDepPrice kind{};
        if (priceKind != nullptr) kind = static_cast<OptionDepPrice>(*priceKind);
        return device.IFD62(department, WideText(name), static_cast<OptionVATClass>(vatClass), price,
                            priceKind != nullptr ? &kind : nullptr, category, WideText(trailingText));
      },
      message);
}

}  // extern "C"
