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

// One readout export: the outputs are cleared first when clearFirst, then
// read(device, data, length) runs in the export frame with the caller's
// outputs (or places of our own for null pointers).
template <ifd::ExportName Name, typename Read>
bool ReadBlock(const unsigned char** data, uint32_t* length, bool clearFirst, const char** message,
               Read&& read) noexcept {
  BlockOutputs out(data, length);
  if (clearFirst) out.clear();
  return executeFiscalOperation<Name>([&](FiscalDevice& device) { return read(device, out.data, out.length); },
                                      message);
}

}  // namespace

extern "C" {

CELDRA_API bool IFD11(double z, const unsigned char** data, uint32_t* length, const char** message) noexcept {
  return ReadBlock<"IFD11">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD11(z, block, size);
  });
}

CELDRA_API bool IFD10(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD10">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD10(firstZ, lastZ, block, size);
  });
}

CELDRA_API bool IFD9(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                     const char** message) noexcept {
  return ReadBlock<"IFD9">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD9(firstZ, lastZ, block, size);
  });
}

CELDRA_API bool IFD4(double firstDocument, double lastDocument, const unsigned char** data, uint32_t* length,
                     const char** message) noexcept {
  return ReadBlock<"IFD4">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD4(firstDocument, lastDocument, block, size);
  });
}

CELDRA_API bool IFD61(const char16_t* startDate, const char16_t* endDate, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD61">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD61(WideText(startDate), WideText(endDate), block, size);
  });
}

CELDRA_API bool IFD46(const unsigned char** data, uint32_t* length, const char** message) noexcept {
  return ReadBlock<"IFD46">(data, length, true, message,
                            [&](FiscalDevice& device, auto& block, auto& size) { return device.IFD46(block, size); });
}

CELDRA_API bool IFD94(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstZ,
                      double lastZ, const unsigned char** data, uint32_t* length, const char** message) noexcept {
  return ReadBlock<"IFD94">(data, length, storage == STORAGE_REPORT_READ, message,
                            [&](FiscalDevice& device, auto& block, auto& size) {
                              return device.IFD94(static_cast<OptionStorageReport>(storage), flagsReceipts,
                                                  flagsReports, firstZ, lastZ, block, size);
                            });
}

CELDRA_API bool IFD95(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports,
                      const char16_t* startDate, const char16_t* endDate, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD95">(data, length, storage == STORAGE_REPORT_READ, message,
                            [&](FiscalDevice& device, auto& block, auto& size) {
                              return device.IFD95(static_cast<OptionStorageReport>(storage), flagsReceipts,
                                                  flagsReports, WideText(startDate), WideText(endDate), block, size);
                            });
}

CELDRA_API bool IFD96(uint32_t storage, unsigned char flagsReceipts, unsigned char flagsReports, double firstDocument,
                      double lastDocument, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD96">(data, length, storage == STORAGE_REPORT_READ, message,
                            [&](FiscalDevice& device, auto& block, auto& size) {
                              return device.IFD96(static_cast<OptionStorageReport>(storage), flagsReceipts,
                                                  flagsReports, firstDocument, lastDocument, block, size);
                            });
}

CELDRA_API bool IFD17(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD17">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD17(firstZ, lastZ, block, size);
  });
}

CELDRA_API bool IFD42(double firstZ, double lastZ, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD42">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD42(firstZ, lastZ, block, size);
  });
}

CELDRA_API bool IFD78(const char16_t* startDate, const char16_t* endDate, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD78">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD78(WideText(startDate), WideText(endDate), block, size);
  });
}

CELDRA_API bool IFD77(const char16_t* startDate, const char16_t* endDate, const unsigned char** data, uint32_t* length,
                      const char** message) noexcept {
  return ReadBlock<"IFD77">(data, length, true, message, [&](FiscalDevice& device, auto& block, auto& size) {
    return device.IFD77(WideText(startDate), WideText(endDate), block, size);
  });
}

CELDRA_API bool IFD49(const unsigned char** data, uint32_t* length, const char** message) noexcept {
  return ReadBlock<"IFD49">(data, length, true, message,
                            [&](FiscalDevice& device, auto& block, auto& size) { return device.IFD49(block, size); });
}

}  // extern "C"
