// The folder monitor and the tax-authority export behind IRP2, IRP3 and
// IRP6 to IRP8.
#include "driver/link/cfg.h"
#include "driver/receipts/receipt_processor.h"

namespace {

std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

void ReceiptProcessor::MakeServices(std::unique_ptr<FileProcessor> monitorFiles, ExportAnaf::DeviceProvider device) {
  m_monitorFiles = std::move(monitorFiles);
  FileProcessor& files = *m_monitorFiles;
  m_directory = std::make_unique<DirectoryProcessor>(
      std::u16string(CFG::DIRECTOR_SURSA), m_callback,
      [&files](const std::u16string& path, std::string& error, std::optional<FileIdentity>& read) {
        std::string lastCommand;
        std::string lastCommandHex;
        std::string information;
        const bool result = files.LoadReceiptFromFile(path.c_str(), error, lastCommand, lastCommandHex, information);
        read = files.lastFileRead();
        return result;
      });
  m_export = std::make_unique<ExportAnaf>(m_callback, std::move(device));
}

bool ReceiptProcessor::StartFolderMonitor(std::u16string& message) {
  const char16_t* reason = nullptr;
  if (m_directory->start(reason)) return true;
  message = Text(reason);
  return false;
}

void ReceiptProcessor::StopFolderMonitor() {
  if (m_directory) m_directory->stop();
}

bool ReceiptProcessor::StartExportByDate(const char16_t* folder, const char16_t* startDate, const char16_t* endDate,
                                         std::u16string& message) {
  return m_export->IRP6(Text(folder), Text(startDate), Text(endDate), message);
}

bool ReceiptProcessor::StartExportByZ(const char16_t* folder, std::int32_t firstZ, std::int32_t lastZ,
                                      std::u16string& message) {
  return m_export->IRP7(Text(folder), firstZ, lastZ, message);
}

void ReceiptProcessor::StopExport() {
  if (m_export) m_export->IRP8();
}
