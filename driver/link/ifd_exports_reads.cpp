// The IFD exports of the identity, status and daily register reads. Each
// runs its FiscalDevice method inside the common export frame; records and
// texts are filled in reply order and texts stay valid until the next device
// command.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"
#include "driver/link/ifd_out_argument.h"

extern "C" {

CELDRA_API bool IFD51(StatusRes* status, const char** message) noexcept {
  return executeFiscalOperation<"IFD51">([&](FiscalDevice& device) { return device.IFD51(Out(status)); }, message);
}

CELDRA_API bool IFD72(const char** version, const char** message) noexcept {
  return executeFiscalOperation<"IFD72">([&](FiscalDevice& device) { return device.IFD72(Out(version)); }, message);
}

CELDRA_API bool IFD25(const char** serialNumber, const char** message) noexcept {
  return executeFiscalOperation<"IFD25">([&](FiscalDevice& device) { return device.IFD25(Out(serialNumber)); },
                                         message);
}

CELDRA_API bool IFD40(VATNumRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD40">([&](FiscalDevice& device) { return device.IFD40(Out(result)); }, message);
}

CELDRA_API bool IFD22(VATratesRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD22">([&](FiscalDevice& device) { return device.IFD22(Out(result)); }, message);
}

CELDRA_API bool IFD39(uint32_t line, HeaderRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD39">([&](FiscalDevice& device) { return device.IFD39(static_cast<OptionHeaderLine>(line), Out(result)); },
                                         message);
}

CELDRA_API bool IFD97(double department, DepartmentRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD97">([&](FiscalDevice& device) { return device.IFD97(department, Out(result)); },
                                         message);
}

CELDRA_API bool IFD82(double operatorNumber, OperatorNamePasswordRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD82">(
      [&](FiscalDevice& device) { return device.IFD82(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD81(LastAndTotalReceiptNumRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD81">([&](FiscalDevice& device) { return device.IFD81(Out(result)); }, message);
}

CELDRA_API bool IFD83(CurrentReceiptInfoRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD83">([&](FiscalDevice& device) { return device.IFD83(Out(result)); }, message);
}

CELDRA_API bool IFD84(LastDailyReportInfoRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD84">([&](FiscalDevice& device) { return device.IFD84(Out(result)); }, message);
}

CELDRA_API bool IFD21(const char16_t* date, int32_t* zNumber, const char** message) noexcept {
  return executeFiscalOperation<"IFD21">(
      [&](FiscalDevice& device) { return device.IFD21(WideText(date), Out(zNumber)); }, message);
}

CELDRA_API bool IFD68(const char16_t* date, int32_t* zNumber, const char** message) noexcept {
  return executeFiscalOperation<"IFD68">(
      [&](FiscalDevice& device) { return device.IFD68(WideText(date), Out(zNumber)); }, message);
}

CELDRA_API bool IFD1(DailyAvailableAmountsRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD1">([&](FiscalDevice& device) { return device.IFD1(Out(result)); }, message);
}

CELDRA_API bool IFD70(GeneralDailyRegistersRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD70">([&](FiscalDevice& device) { return device.IFD70(Out(result)); }, message);
}

CELDRA_API bool IFD69(DailyRARes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD69">([&](FiscalDevice& device) { return device.IFD69(Out(result)); }, message);
}

CELDRA_API bool IFD76(DailyPORes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD76">([&](FiscalDevice& device) { return device.IFD76(Out(result)); }, message);
}

CELDRA_API bool IFD23(DailyReceivedSalesAmountsRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD23">([&](FiscalDevice& device) { return device.IFD23(Out(result)); }, message);
}

CELDRA_API bool IFD37(DailyCountersRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD37">([&](FiscalDevice& device) { return device.IFD37(Out(result)); }, message);
}

CELDRA_API bool IFD45(DailyCurrencyRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD45">([&](FiscalDevice& device) { return device.IFD45(Out(result)); }, message);
}

CELDRA_API bool IFD63(double operatorNumber, DailyGeneralRegistersByOperatorRes* result,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD63">(
      [&](FiscalDevice& device) { return device.IFD63(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD38(double operatorNumber, DailyRAbyOperatorRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD38">(
      [&](FiscalDevice& device) { return device.IFD38(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD26(double operatorNumber, DailyPObyOperatorRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD26">(
      [&](FiscalDevice& device) { return device.IFD26(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD44(double operatorNumber, DailyReceivedSalesAmountsByOperatorRes* result,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD44">(
      [&](FiscalDevice& device) { return device.IFD44(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD19(double operatorNumber, DailyCountersByOperatorRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD19">(
      [&](FiscalDevice& device) { return device.IFD19(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD74(double operatorNumber, DailyReturnedChangeAmountsByOperatorRes* result,
                      const char** message) noexcept {
  return executeFiscalOperation<"IFD74">(
      [&](FiscalDevice& device) { return device.IFD74(operatorNumber, Out(result)); }, message);
}

CELDRA_API bool IFD6(const char16_t* operatorNumber, CurrencyAmountsByOperatorRes* result,
                     const char** message) noexcept {
  return executeFiscalOperation<"IFD6">(
      [&](FiscalDevice& device) { return device.IFD6(WideText(operatorNumber), Out(result)); }, message);
}

CELDRA_API bool IFD41(DailyAmountsByVATRes* result, const char** message) noexcept {
  return executeFiscalOperation<"IFD41">([&](FiscalDevice& device) { return device.IFD41(Out(result)); }, message);
}

}  // extern "C"
