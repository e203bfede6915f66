#include "app/devices/celdra/i_receipt_processor.h"

#include "app/devices/celdra/driver_library.h"

namespace IReceiptProcessor {

namespace {
TDriverExportGroup& Group() {
  static TDriverExportGroup group;
  return group;
}
}  // namespace

bool IRP1(TProcessingCallback callback) {
  static TDriverExport<TIRP1> bound(Group(), "IRP1");
  return bound.Get()(callback);
}

bool IRP5(const char* receiptText, const char** error, const char** lastCommand,
          const char** lastCommandHex, const char** information) {
  static TDriverExport<TIRP5> bound(Group(), "IRP5");
  return bound.Get()(receiptText, error, lastCommand, lastCommandHex, information);
}

bool IRP9(std::int32_t* stage, std::int32_t* ownCancel, std::int32_t* salesSent,
          std::int32_t* failure) {
  static TDriverExport<TIRP9> bound(Group(), "IRP9");
  return bound.Get()(stage, ownCancel, salesSent, failure);
}

bool IRP10(std::int32_t* lastReceipt, std::int32_t* documents) {
  static TDriverExport<TIRP10> bound(Group(), "IRP10");
  return bound.Get()(lastReceipt, documents);
}

bool IRP11(std::int32_t* verdict, std::int32_t* closedAtPlace, TReceiptCheckFigures* figures) {
  static TDriverExport<TIRP11> bound(Group(), "IRP11");
  return bound.Get()(verdict, closedAtPlace, figures);
}

bool IRP12(std::int32_t* leftOpen, std::int32_t* sales, double* amount) {
  static TDriverExport<TIRP12> bound(Group(), "IRP12");
  return bound.Get()(leftOpen, sales, amount);
}

}  // namespace IReceiptProcessor
