// The IFD exports of the binary readouts: signed files, journal ranges and
// selections, fiscal-memory reports as data and the fiscal-memory content.
//
// The block comes back through data and length, in place inside the device
// object's reply storage, valid until the next device command. A readout
// that does not succeed leaves null and 0 there, also when it is refused
// before the command runs (busy, readiness wait); a journal selection that
// is printed rather than read leaves both as the caller had them. Null data
// or length pointers are allowed: the block is then not handed out.
#include "driver/include/celdra.h"
#include "driver/link/ifd_export_frame.h"

namespace {

// The caller's two outputs, or places of our own when a pointer is null.
struct BlockOutputs {
  BlockOutputs(const unsigned char** data, uint32_t* length)
      : data(data != nullptr ? *data : m_data), length(length != nullptr ? *length : m_length) {}
  void clear() {
    data = nullptr;
    length = 0;
  }

 private:
  const unsigned char* m_data = nullptr;
  unsigned int m_length = 0;

 public:
  const unsigned char*& data;
  unsigned int& length;
};

}  // namespace

extern "C" {

CELDRA_API bool IFD11(double z, const unsigned char** data, uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD11">(
      [&](FiscalDevice& device) { return device.IFD11(z, out.data, out.length); }, message);
}

CELDRA_API bool IFD10(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD10">(
      [&](FiscalDevice& device) { return device.IFD10(firstZ, lastZ, out.data, out.length); }, message);
}

CELDRA_API bool IFD9(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                     const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD9">(
      [&](FiscalDevice& device) { return device.IFD9(firstZ, lastZ, out.data, out.length); }, message);
}

CELDRA_API bool IFD4(double firstDocument, double lastDocument, const unsigned char** data, uint32_t* length,
                     const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD4">(
      [&](FiscalDevice& device) { return device.IFD4(firstDocument, lastDocument, out.data, out.length); },
      message);
}

CELDRA_API bool IFD61(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD61">(
      [&](FiscalDevice& device) {
        return device.IFD61(WideText(startDate), WideText(endDate), out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD46(const unsigned char** data, uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD46">([&](FiscalDevice& device) { return device.IFD46(out.data, out.length); },
                                         message);
}

CELDRA_API bool IFD94(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstZ,
                      double lastZ, const unsigned char** data, uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  if (storage == STORAGE_REPORT_READ) out.clear();
  return executeFiscalOperation<"IFD94">(
      [&](FiscalDevice& device) {
        return device.IFD94(static_cast<OptionStorageReport>(storage), flagsReceipts, flagsReports, firstZ, lastZ,
                            out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD95(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports,
                      const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  if (storage == STORAGE_REPORT_READ) out.clear();
  return executeFiscalOperation<"IFD95">(
      [&](FiscalDevice& device) {
        return device.IFD95(static_cast<OptionStorageReport>(storage), flagsReceipts, flagsReports,
                            WideText(startDate), WideText(endDate), out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD96(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports,
                      double firstDocument, double lastDocument, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  BlockOutputs out(data, length);
  if (storage == STORAGE_REPORT_READ) out.clear();
  return executeFiscalOperation<"IFD96">(
      [&](FiscalDevice& device) {
        return device.IFD96(static_cast<OptionStorageReport>(storage), flagsReceipts, flagsReports, firstDocument,
                            lastDocument, out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD17(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD17">(
      [&](FiscalDevice& device) { return device.IFD17(firstZ, lastZ, out.data, out.length); }, message);
}

CELDRA_API bool IFD42(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD42">(
      [&](FiscalDevice& device) { return device.IFD42(firstZ, lastZ, out.data, out.length); }, message);
}

CELDRA_API bool IFD78(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD78">(
      [&](FiscalDevice& device) {
        return device.IFD78(WideText(startDate), WideText(endDate), out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD77(const char16_t* startDate, const char16_t* endDate, const unsigned char** data,
                      uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD77">(
      [&](FiscalDevice& device) {
        return device.IFD77(WideText(startDate), WideText(endDate), out.data, out.length);
      },
      message);
}

CELDRA_API bool IFD49(const unsigned char** data, uint32_t* length, const char** message) noexcept {
  BlockOutputs out(data, length);
  out.clear();
  return executeFiscalOperation<"IFD49">([&](FiscalDevice& device) { return device.IFD49(out.data, out.length); },
                                         message);
}

}  // extern "C"
