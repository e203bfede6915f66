// The IFD exports of the fiscal receipt commands: each passes its arguments
// unchanged to the FiscalDevice method of the same name, inside the common
// frame. 16-bit texts become the methods' wide texts; enumerations arrive as
// their 32-bit values.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

namespace {

// Where a subtotal's amount goes when the caller passed no place for it.
double& AmountOut(double* amount, double& ignored) { return amount != nullptr ? *amount : ignored; }

// An optional VAT class: a copy of the caller's value, or null.
class VatClassIn {
 public:
  explicit VatClassIn(const uint32_t* vatClass) : m_given(vatClass != nullptr) {
    if (m_given) m_value = OptionVATClass{*vatClass};
  }
  operator const OptionVATClass*() const { return m_given ? &m_value : nullptr; }

 private:
  bool m_given;
  OptionVATClass m_value{};
};

}  // namespace

extern "C" {

CELDRA_API bool IFD52(double operatorNumber, const char16_t* password, uint32_t printType,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD52">(
      [&](FiscalDevice& d) {
        return d.IFD52(operatorNumber, WideText(password), OptionFiscalReceiptPrintType{printType});
      },
      message);
}

CELDRA_API bool IFD18(double operatorNumber, const char16_t* password, uint32_t printType, const char16_t* text1,
                      const char16_t* text2, const char16_t* text3, const char16_t* text4, const char16_t* text5,
                      const char16_t* text6, const char16_t* text7, const char** message) noexcept {
  return executeFiscalOperation<"IFD18">(
      [&](FiscalDevice& d) {
        return d.IFD18(operatorNumber, WideText(password), OptionCustomerReceiptPrintType{printType},
                       WideText(text1), WideText(text2), WideText(text3), WideText(text4), WideText(text5),
                       WideText(text6), WideText(text7));
      },
      message);
}

CELDRA_API bool IFD20(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD20">(
      [&](FiscalDevice& d) {
        return d.IFD20(WideText(name), OptionVATClass{vatClass}, price, quantity, discountPercentage, discountValue,
                       atValue, category, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD3(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                     const double* discountPercentage, const double* discountValue, const double* atValue,
                     const double* category, const char16_t* text1, const char16_t* text2,
                     const char** message) noexcept {
  return executeFiscalOperation<"IFD3">(
      [&](FiscalDevice& d) {
        return d.IFD3(WideText(name), OptionVATClass{vatClass}, price, quantity, discountPercentage, discountValue,
                      atValue, category, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD54(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const double* department, const char16_t* text1,
                      const char16_t* text2, const char** message) noexcept {
  return executeFiscalOperation<"IFD54">(
      [&](FiscalDevice& d) {
        return d.IFD54(WideText(name), OptionVATClass{vatClass}, price, quantity, discountPercentage, discountValue,
                       atValue, category, department, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD27(const char16_t* name, uint32_t vatClass, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const double* department, const char16_t* text1,
                      const char16_t* text2, const char** message) noexcept {
  return executeFiscalOperation<"IFD27">(
      [&](FiscalDevice& d) {
        return d.IFD27(WideText(name), OptionVATClass{vatClass}, price, quantity, discountPercentage, discountValue,
                       atValue, category, department, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD15(const char16_t* name, double price, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const double* category,
                      const double* department, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD15">(
      [&](FiscalDevice& d) {
        return d.IFD15(WideText(name), price, quantity, discountPercentage, discountValue, atValue, category,
                       department, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD64(const char16_t* name, double price, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const double* category,
                      const double* department, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD64">(
      [&](FiscalDevice& d) {
        return d.IFD64(WideText(name), price, quantity, discountPercentage, discountValue, atValue, category,
                       department, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD24(const char16_t* name, uint32_t vatClass, double price, const char16_t* quantity,
                      const double* discountPercentage, const double* discountValue, const double* atValue,
                      const double* category, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD24">(
      [&](FiscalDevice& d) {
        return d.IFD24(WideText(name), OptionVATClass{vatClass}, price, WideText(quantity), discountPercentage,
                       discountValue, atValue, category, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD73(const char16_t* name, double department, double price, const double* quantity,
                      const double* discountPercentage, const double* discountValue, const double* category,
                      const double* atValue, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD73">(
      [&](FiscalDevice& d) {
        return d.IFD73(WideText(name), department, price, quantity, discountPercentage, discountValue, category,
                       atValue, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD34(const char16_t* name, double department, double price, const double* quantity,
                      const uint32_t* vatClass, const double* discountPercentage, const double* discountValue,
                      const double* category, const double* atValue, const char16_t* text1, const char16_t* text2,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD34">(
      [&](FiscalDevice& d) {
        return d.IFD34(WideText(name), department, price, quantity, VatClassIn(vatClass), discountPercentage,
                       discountValue, category, atValue, WideText(text1), WideText(text2));
      },
      message);
}

CELDRA_API bool IFD12(uint32_t sign, double number, const double* quantity, const double* discountPercentage,
                      const double* discountValue, const double* atValue, const char** message) noexcept {
  return executeFiscalOperation<"IFD12">(
      [&](FiscalDevice& d) {
        return d.IFD12(OptionSign{sign}, number, quantity, discountPercentage, discountValue, atValue);
      },
      message);
}

CELDRA_API bool IFD67(uint32_t printing, uint32_t display, const double* discountValue,
                      const double* discountPercentage, double* amount, const char** message) noexcept {
  return executeFiscalOperation<"IFD67">(
      [&](FiscalDevice& d) {
        double ignored = 0;
        return d.IFD67(OptionPrinting{printing}, OptionDisplay{display}, discountValue, discountPercentage,
                       AmountOut(amount, ignored));
      },
      message);
}

CELDRA_API bool IFD31(uint32_t printing, uint32_t display, const double* discountValue, const uint32_t* vatClass,
                      double* amount, const char** message) noexcept {
  return executeFiscalOperation<"IFD31">(
      [&](FiscalDevice& d) {
        double ignored = 0;
        return d.IFD31(OptionPrinting{printing}, OptionDisplay{display}, discountValue, VatClassIn(vatClass),
                       AmountOut(amount, ignored));
      },
      message);
}

CELDRA_API bool IFD7(uint32_t type, uint32_t display, const double* discountValue, const double* discountPercentage,
                     double* amount, const char** message) noexcept {
  return executeFiscalOperation<"IFD7">(
      [&](FiscalDevice& d) {
        double ignored = 0;
        return d.IFD7(OptionType{type}, OptionDisplay{display}, discountValue, discountPercentage,
                      AmountOut(amount, ignored));
      },
      message);
}

CELDRA_API bool IFD13(uint32_t paymentType, const char** message) noexcept {
  return executeFiscalOperation<"IFD13">(
      [&](FiscalDevice& d) { return d.IFD13(OptionPaymentType{paymentType}); }, message);
}

CELDRA_API bool IFD47(uint32_t paymentType, double amount, const char** message) noexcept {
  return executeFiscalOperation<"IFD47">(
      [&](FiscalDevice& d) { return d.IFD47(OptionPaymentType{paymentType}, amount); }, message);
}

CELDRA_API bool IFD33(const char** message) noexcept {
  return executeFiscalOperation<"IFD33">([](FiscalDevice& d) { return d.IFD33(); }, message);
}

CELDRA_API bool IFD75(const char** message) noexcept {
  return executeFiscalOperation<"IFD75">([](FiscalDevice& d) { return d.IFD75(); }, message);
}

CELDRA_API bool IFD14(const char** message) noexcept {
  return executeFiscalOperation<"IFD14">([](FiscalDevice& d) { return d.IFD14(); }, message);
}

}  // extern "C"
