// The receipt-processing exports IRP1 to IRP12. Each obtains the
// process-wide processor (IRP1 with its callback, the others with none) and
// forwards to it. No exception leaves an export: when even the processor
// cannot be made, IRP4 and IRP5 give false with the reason as their error
// text (the other three texts empty), IRP2, IRP6 and IRP7 give false with
// the reason as their message, IRP9 to IRP12 give false writing nothing,
// and IRP1, IRP3 and IRP8 do nothing more.
#include <exception>
#include <mutex>
#include <string>

#include "driver/include/celdra.h"
#include "driver/receipts/receipt_processor.h"

namespace {

// The texts of a processor that could not be made; valid until the next
// such failure.
std::mutex fallbackLock;
OutText<char> fallbackError(256);
OutText<char16_t> fallbackMessage(256);
const char* const kEmpty = "";
const char16_t* const kEmptyWide = u"";

std::string CreationError() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception ReceiptProcessor!";
  }
}

bool ReceiptFailure(const char** error, const char** lastCommand, const char** lastCommandHex,
                    const char** information) {
  const std::string text = CreationError();
  const std::lock_guard<std::mutex> lock(fallbackLock);
  const char* e = fallbackError.assign(text);
  if (error != nullptr) *error = e;
  for (const char** out : {lastCommand, lastCommandHex, information})
    if (out != nullptr) *out = kEmpty;
  return false;
}

bool MessageFailure(const char16_t** message, const char16_t** message2) {
  const std::string text = CreationError();
  std::u16string wide;
  for (char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  const std::lock_guard<std::mutex> lock(fallbackLock);
  const char16_t* m = fallbackMessage.assign(wide);
  if (message != nullptr) *message = m;
  if (message2 != nullptr) *message2 = kEmptyWide;
  return false;
}

}  // namespace

extern "C" {

CELDRA_API bool IRP1(ProcessingCallback callback) noexcept {
  try {
    ReceiptProcessor::getInstance(callback);
  } catch (...) {
  }
  return true;
}

CELDRA_API bool IRP2(const char16_t** message, const char**, const char**, const char**) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP2(message);
  } catch (...) {
    return MessageFailure(message, nullptr);
  }
}

CELDRA_API bool IRP3(void) noexcept {
  try {
    ReceiptProcessor::getInstance(nullptr).IRP3();
  } catch (...) {
  }
  return true;
}

CELDRA_API bool IRP4(const char16_t* path, const char** error, const char** lastCommand, const char** lastCommandHex,
                     const char** information) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP4(path, error, lastCommand, lastCommandHex, information);
  } catch (...) {
    return ReceiptFailure(error, lastCommand, lastCommandHex, information);
  }
}

CELDRA_API bool IRP5(const char* receiptText, const char** error, const char** lastCommand,
                     const char** lastCommandHex, const char** information) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP5(receiptText, error, lastCommand, lastCommandHex,
                                                       information);
  } catch (...) {
    return ReceiptFailure(error, lastCommand, lastCommandHex, information);
  }
}

CELDRA_API bool IRP6(const char16_t* folder, const char16_t* startDate, const char16_t* endDate,
                     const char16_t** message, const char16_t** message2) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP6(folder, startDate, endDate, message, message2);
  } catch (...) {
    return MessageFailure(message, message2);
  }
}

CELDRA_API bool IRP7(const char16_t* folder, int32_t firstZ, int32_t lastZ, const char16_t** message,
                     const char16_t** message2) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP7(folder, firstZ, lastZ, message, message2);
  } catch (...) {
    return MessageFailure(message, message2);
  }
}

CELDRA_API void IRP8(void) noexcept {
  try {
    ReceiptProcessor::getInstance(nullptr).IRP8();
  } catch (...) {
  }
}

CELDRA_API bool IRP9(int32_t* stage, int32_t* ownCancel, int32_t* salesSent, int32_t* failure) noexcept {
  try {
    ReceiptProcessor::getInstance(nullptr).IRP9(stage, ownCancel, salesSent, failure);
    return true;
  } catch (...) {
    return false;
  }
}

CELDRA_API bool IRP10(int32_t* lastReceipt, int32_t* documents) noexcept {
  try {
    return ReceiptProcessor::getInstance(nullptr).IRP10(lastReceipt, documents);
  } catch (...) {
    return false;
  }
}

CELDRA_API bool IRP11(int32_t* verdict, int32_t* closedAtPlace, ReceiptCheckFiguresRes* figures) noexcept {
  try {
    ReceiptProcessor::getInstance(nullptr).IRP11(verdict, closedAtPlace, figures);
    return true;
  } catch (...) {
    return false;
  }
}

CELDRA_API bool IRP12(int32_t* leftOpen, int32_t* sales, double* amount) noexcept {
  try {
    ReceiptProcessor::getInstance(nullptr).IRP12(leftOpen, sales, amount);
    return true;
  } catch (...) {
    return false;
  }
}

}  // extern "C"
