#include "driver/receipts/receipt_report.h"

#include <fstream>
#include <optional>

#include "driver/link/cfg.h"
#include "driver/link/utf8_text.h"

ReceiptReport::ReceiptReport() {
  for (std::size_t i = 0; i < CFG::kFolderSize && CFG::DIRECTOR_RASPUNS[i] != 0; ++i)
    m_folder.push_back(CFG::DIRECTOR_RASPUNS[i]);
}

ReceiptReport::ReceiptReport(std::u16string folder) : m_folder(std::move(folder)) {}

std::string ReceiptReport::ReportBytes(bool success, const std::string& error) {
  const std::string content = success ? std::string("BONOK = 1\n") : "BONOK = 0\r\n" + error + "\n";
  std::string bytes;
  bytes.reserve(content.size() + 8);
  for (char c : content) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

void ReceiptReport::GenerateCurrentReceiptReport(const std::u16string& fileName, bool success,
                                                 const std::string& error) const {
  // An empty folder would put the file at the root of the file system.
  if (m_folder.empty()) return;
  const std::optional<std::string> folder = Utf16ToUtf8(m_folder);
  const std::optional<std::string> name = Utf16ToUtf8(fileName);
  if (!folder || !name || name->empty()) return;
  std::ofstream out(*folder + "/" + *name, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return;
  const std::string bytes = ReportBytes(success, error);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
}
