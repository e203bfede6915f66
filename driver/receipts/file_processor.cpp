#include "driver/receipts/file_processor.h"

#include <optional>

#include "driver/link/utf8_text.h"

namespace {

bool StartsWithUtf16(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

FileProcessor::FileProcessor() = default;

FileProcessor::FileProcessor(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder, std::u16string reportFolder)
    : m_fiscal(fiscalDevice, commandDecoder),
      m_nonFiscal(fiscalDevice, commandDecoder),
      m_report(std::move(reportFolder)) {}

std::u16string FileProcessor::FileName(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool FileProcessor::LoadReceiptFromFile(const char16_t* path, std::string& error, std::string& lastCommand,
                                        std::string& lastCommandHex, std::string& information) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ClearTexts();

  const std::u16string widePath = path == nullptr ? std::u16string() : std::u16string(path);
  const std::u16string name = FileName(widePath);
  // A path without a UTF-8 form (a lone surrogate) names no file here.
  const std::string fsPath = Utf16ToUtf8(widePath).value_or(std::string());
  const bool result = InternalLoadReceiptFromFile(name, fsPath);
  try {
    m_report.GenerateCurrentReceiptReport(name, result, m_error);
  } catch (...) {
    m_error += " Error generating receipt report!";
  }
  CopyTexts(result, error, lastCommand, lastCommandHex, information);
  return result;
}

bool FileProcessor::InternalLoadReceiptFromFile(const std::u16string& name, const std::string& path) {
  m_fileRead.reset();
  m_lastReceipt = nullptr;
  m_nameRefused = false;
  if (StartsWithUtf16(name, u"nf_")) {
    m_lastReceipt = &m_nonFiscal;
    const bool result = m_nonFiscal.LoadReceiptFromFile(path, m_error, m_lastCommand, m_lastCommandHex, m_information);
    m_fileRead = m_nonFiscal.fileRead();
    return result;
  }
  if (StartsWithUtf16(name, u"display_")) {
    m_error += "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.";
    m_nameRefused = true;
    return false;
  }
  m_lastReceipt = &m_fiscal;
  const bool result = m_fiscal.LoadReceiptFromFile(path, m_error, m_lastCommand, m_lastCommandHex, m_information);
  m_fileRead = m_fiscal.fileRead();
  return result;
}

bool FileProcessor::LoadFiscalReceiptFromStream(const char* text, std::string& error, std::string& lastCommand,
                                                std::string& lastCommandHex, std::string& information) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ClearTexts();
  m_lastReceipt = &m_fiscal;
  m_nameRefused = false;
  const bool result = m_fiscal.LoadReceiptFromStream(text, m_error, m_lastCommand, m_lastCommandHex, m_information);
  CopyTexts(result, error, lastCommand, lastCommandHex, information);
  return result;
}

void FileProcessor::ClearTexts() {
  m_error.clear();
  m_lastCommand.clear();
  m_lastCommandHex.clear();
  m_information.clear();
}

void FileProcessor::CopyTexts(bool result, std::string& error, std::string& lastCommand, std::string& lastCommandHex,
                              std::string& information) const {
  if (!result) {
    error = m_error;
    lastCommand = m_lastCommand;
    lastCommandHex = m_lastCommandHex;
  }
  information = m_information;
}
