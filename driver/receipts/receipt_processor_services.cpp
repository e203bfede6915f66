// The folder monitor and the tax-authority export behind IRP2, IRP3 and
// IRP6 to IRP8. This build has neither yet: the starts refuse with a text
// that says so, and the stops have nothing to stop.
#include "driver/receipts/receipt_processor.h"

namespace {

const char16_t* const kNoFolderMonitor =
    u"Monitorizarea directorului nu este disponibila in aceasta versiune a bibliotecii!";
const char16_t* const kNoExport = u"Exportul Anaf nu este disponibil in aceasta versiune a bibliotecii!";

}  // namespace

bool ReceiptProcessor::StartFolderMonitor(std::u16string& message) {
  message = kNoFolderMonitor;
  return false;
}

void ReceiptProcessor::StopFolderMonitor() {}

bool ReceiptProcessor::StartExportByDate(const char16_t*, const char16_t*, const char16_t*,
                                         std::u16string& message) {
  message = kNoExport;
  return false;
}

bool ReceiptProcessor::StartExportByZ(const char16_t*, std::int32_t, std::int32_t, std::u16string& message) {
  message = kNoExport;
  return false;
}

void ReceiptProcessor::StopExport() {}
