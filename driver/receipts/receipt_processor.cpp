#include "driver/receipts/receipt_processor.h"

#include <exception>
#include <functional>

#include "driver/link/fiscal_device.h"
#include "driver/link/singleton.h"

namespace {

// The single instance; destroyed when the library is unloaded, which stops
// the monitor and the export.
std::unique_ptr<ReceiptProcessor> instance;
std::once_flag initFlag;

// An 8-bit exception text as UTF-16, each byte widened by itself.
std::u16string Widened(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

}  // namespace

ReceiptProcessor& ReceiptProcessor::getInstance(ProcessingCallback callback) {
  std::call_once(initFlag, [callback] { instance = std::make_unique<ReceiptProcessor>(callback); });
  return *instance;
}

ReceiptProcessor::ReceiptProcessor(ProcessingCallback callback) : m_callback(callback) {
  MakeServices(std::make_unique<FileProcessor>(), []() -> FiscalDevice& { return Singleton<FiscalDevice>::instance(); });
}

ReceiptProcessor::ReceiptProcessor(ProcessingCallback callback, FiscalDevice& fiscalDevice,
                                   CommandDecoder& commandDecoder, std::u16string reportFolder)
    : FileProcessor(fiscalDevice, commandDecoder, reportFolder), m_callback(callback) {
  MakeServices(std::make_unique<FileProcessor>(fiscalDevice, commandDecoder, reportFolder),
               [&fiscalDevice]() -> FiscalDevice& { return fiscalDevice; });
}

ReceiptProcessor::~ReceiptProcessor() {
  StopFolderMonitor();
  StopExport();
}

void ReceiptProcessor::Notify(EProcessingEvent event, const std::u16string& text) const {
  if (m_callback != nullptr) m_callback(event, text.c_str());
}

void ReceiptProcessor::EmptyTexts() {
  m_error.clear();
  m_lastCommand.clear();
  m_lastCommandHex.clear();
  m_information.clear();
  m_errorOut.assign({});
  m_lastCommandOut.assign({});
  m_lastCommandHexOut.assign({});
  m_informationOut.assign({});
  m_exportMessage.assign({});
  m_exportMessage2.assign({});
}

void ReceiptProcessor::PublishReceiptTexts(const char** error, const char** lastCommand, const char** lastCommandHex,
                                           const char** information) {
  const char* e = m_errorOut.assign(m_error);
  const char* c = m_lastCommandOut.assign(m_lastCommand);
  const char* h = m_lastCommandHexOut.assign(m_lastCommandHex);
  const char* i = m_informationOut.assign(m_information);
  if (error != nullptr) *error = e;
  if (lastCommand != nullptr) *lastCommand = c;
  if (lastCommandHex != nullptr) *lastCommandHex = h;
  if (information != nullptr) *information = i;
}

void ReceiptProcessor::PublishExportTexts(const std::u16string& message, const char16_t** out,
                                          const char16_t** out2) {
  const char16_t* first = m_exportMessage.assign(message);
  const char16_t* second = m_exportMessage2.get();
  if (out != nullptr) *out = first;
  if (out2 != nullptr) *out2 = second;
}

bool ReceiptProcessor::IRP2(const char16_t** message) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::u16string reason;
  if (StartFolderMonitor(reason)) return true;
  const char16_t* text = m_monitorMessage.assign(reason);
  if (message != nullptr) *message = text;
  return false;
}

bool ReceiptProcessor::IRP3() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  StopFolderMonitor();
  return true;
}

bool ReceiptProcessor::RunReceipt(const std::function<bool()>& load, const char* unknownError, const char** error,
                                  const char** lastCommand, const char** lastCommandHex, const char** information) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  EmptyTexts();
  bool result = false;
  try {
    result = load();
  } catch (const std::exception& e) {
    m_error = e.what();
    result = false;
  } catch (...) {
    m_error = unknownError;
    result = false;
  }
  PublishReceiptTexts(error, lastCommand, lastCommandHex, information);
  return result;
}

bool ReceiptProcessor::RunExport(const std::function<bool(std::u16string&)>& start, const char16_t* unknownError,
                                 const char16_t** message, const char16_t** message2) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  EmptyTexts();
  std::u16string text;
  bool result = false;
  try {
    result = start(text);
  } catch (const std::exception& e) {
    text = Widened(e.what());
    result = false;
  } catch (...) {
    text = unknownError;
    result = false;
  }
  PublishExportTexts(text, message, message2);
  return result;
}

bool ReceiptProcessor::IRP4(const char16_t* path, const char** error, const char** lastCommand,
                            const char** lastCommandHex, const char** information) {
  return RunReceipt(
      [&] { return LoadReceiptFromFile(path, m_error, m_lastCommand, m_lastCommandHex, m_information); },
      "Unknown exception ProcessSingleReceipt wchar_t!", error, lastCommand, lastCommandHex, information);
}

bool ReceiptProcessor::IRP5(const char* receiptText, const char** error, const char** lastCommand,
                            const char** lastCommandHex, const char** information) {
  return RunReceipt(
      [&] { return LoadFiscalReceiptFromStream(receiptText, m_error, m_lastCommand, m_lastCommandHex, m_information); },
      "Unknown exception ProcessSingleReceipt stream!", error, lastCommand, lastCommandHex, information);
}

bool ReceiptProcessor::IRP6(const char16_t* folder, const char16_t* startDate, const char16_t* endDate,
                            const char16_t** message, const char16_t** message2) {
  return RunExport([&](std::u16string& text) { return StartExportByDate(folder, startDate, endDate, text); },
                   u"Unknown exception ExportAnaf_DupaData!", message, message2);
}

bool ReceiptProcessor::IRP7(const char16_t* folder, std::int32_t firstZ, std::int32_t lastZ,
                            const char16_t** message, const char16_t** message2) {
  return RunExport([&](std::u16string& text) { return StartExportByZ(folder, firstZ, lastZ, text); },
                   u"Unknown exception ExportAnaf_DupaZ!", message, message2);
}

void ReceiptProcessor::IRP8() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  StopExport();
}

void ReceiptProcessor::IRP9(std::int32_t* stage, std::int32_t* ownCancel, std::int32_t* salesSent,
                            std::int32_t* failure) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const Receipt::Attempt attempt = lastAttempt();
  if (stage != nullptr) *stage = attempt.stage;
  if (ownCancel != nullptr) *ownCancel = attempt.ownCancel;
  if (salesSent != nullptr) *salesSent = attempt.salesSent;
  if (failure != nullptr) *failure = attempt.failure;
}

bool ReceiptProcessor::IRP10(std::int32_t* lastReceipt, std::int32_t* documents) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const Receipt::Attempt attempt = lastAttempt();
  if (attempt.stage == IRP_STAGE_NOTHING || attempt.placeReceipt < 0 || attempt.placeDocuments < 0) return false;
  if (lastReceipt != nullptr) *lastReceipt = attempt.placeReceipt;
  if (documents != nullptr) *documents = attempt.placeDocuments;
  return true;
}

void ReceiptProcessor::IRP11(std::int32_t* verdict, std::int32_t* closedAtPlace, ReceiptCheckFiguresRes* figures) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const Receipt::Attempt attempt = lastAttempt();
  if (verdict != nullptr) *verdict = attempt.verdict;
  if (closedAtPlace != nullptr) *closedAtPlace = attempt.closedAtPlace ? 1 : 0;
  if (figures != nullptr) *figures = attempt.figures;
}

void ReceiptProcessor::IRP12(std::int32_t* leftOpen, std::int32_t* sales, double* amount) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const Receipt::Attempt attempt = lastAttempt();
  if (leftOpen != nullptr) *leftOpen = attempt.leftOpen;
  if (sales != nullptr) *sales = attempt.leftOpen == IRP_LEFT_OPEN_NONE ? -1 : attempt.leftOpenSales;
  if (amount != nullptr) *amount = attempt.leftOpen == IRP_LEFT_OPEN_NONE ? 0 : attempt.leftOpenAmount;
}
